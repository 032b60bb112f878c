/*
 * Builds the program icon from images embedded as Qt resources, and the non-modal About dialog
 * that displays it with name, version and manual labels.
 */
#include "gui/workspace/About.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The resources sit in a static library: without this the linker may drop them.
static void InitAboutResources() { Q_INIT_RESOURCE(About); }

namespace zeb7::gui {

QIcon ProgramIcon() {
  // The function-local static runs the resource registration exactly once, on the first call,
  // before any ":/" path is read.
  static const bool loaded = (InitAboutResources(), true);
  (void)loaded;
  QIcon icon;
  // Three sizes, so Qt can pick the nearest one for each use, such as the 64-pixel logo below.
  for (const char* size : {"32", "64", "256"})
    icon.addFile(QString(":/zeb7/zeb7-%1.png").arg(size));
  return icon;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About ZEB7.exe");
  setModal(false);
  setWindowIcon(ProgramIcon());
  auto* lay = new QVBoxLayout(this);
  Logo = new QLabel(this);
  Logo->setObjectName("Logo");
  Logo->setPixmap(ProgramIcon().pixmap(64, 64));
  ProductName = new QLabel(this);
  ProductName->setObjectName("ProductName");
  QFont f = ProductName->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  ProductName->setFont(f);
  Version = new QLabel(this);
  Version->setObjectName("Version");
  ManualLink = new QLabel(this);
  ManualLink->setObjectName("ManualLink");
  ManualLink->setTextFormat(Qt::RichText);
  ManualLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  lay->addWidget(Logo);
  lay->addWidget(ProductName);
  lay->addWidget(Version);
  lay->addWidget(ManualLink);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(OKButton);
  lay->addLayout(row);
  // OK hides the box instead of closing it, so the same dialog can be shown again later.
  connect(OKButton, &QPushButton::clicked, this, &QWidget::hide);
}

}  // namespace zeb7::gui
