/*
 * Shows a check display as a QCheckBox whose bounds, Latin-1 text and checked state come from the
 * display core. A user click goes to the core first, and the input callback runs only when the
 * core's Click returns true.
 */
#include "gui/displays/DispCheckWin.h"

#include <QPointer>

namespace zeb7::gui {

TDispCheckWin::TDispCheckWin(QWidget* parent, zeb7::TDriveModel* model)
    : TDisplayWin(parent, model, zeb7::dcCheck) {
  CheckBox = new QCheckBox(this);
  CheckBox->setObjectName("CheckBox");
  connect(CheckBox, &QCheckBox::clicked, this, [this](bool c) { UserClicked(c); });
  SyncFromCore();
}

void TDispCheckWin::UserClicked(bool checked) {
  // This flag is set while UpdateControls changes the box, so those changes are not handled as
  // clicks.
  if (fNoUserClick) return;
  // The core's Click may delete this window, so QPointer checks that it still exists before any
  // member is touched.
  QPointer<TDispCheckWin> self(this);
  const bool send = Check().Click(checked);
  if (!self) return;
  UpdateControls();
  if (send && Binding().OnEingabe) Binding().OnEingabe();
}

void TDispCheckWin::UpdateControls() {
  if (!CheckBox) return;
  fNoUserClick = true;
  const zeb7::TRect r = Check().BoxBounds();
  SetBounds(CheckBox, QRect(r.Left, r.Top, std::max(0, r.Width), r.Height));
  const std::string& t = Check().Text();
  const QString text = QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
  // The text is set only when it changed.
  if (CheckBox->text() != text) CheckBox->setText(text);
  CheckBox->setChecked(Check().Checked());
  fNoUserClick = false;
}

}  // namespace zeb7::gui
