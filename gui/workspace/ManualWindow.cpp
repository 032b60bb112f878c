/*
 * Maps a window's object name or a help topic number to a Markdown chapter of the manual, and
 * shows that chapter in a separate window built around a QTextBrowser with Contents, Back and
 * Forward buttons. ShowChapter splits "file#anchor", checks that the file exists under the manual
 * folder from ManualDir, loads it as Markdown, then scrolls to the matching heading. Links to a
 * section of another page are followed by the browser itself; the sourceChanged handler then
 * scrolls to the heading on the next turn of the event loop. When the folder or file is missing, a
 * label in the window says so and the browser is left as it was.
 */
#include "gui/workspace/ManualWindow.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/workspace/DataFiles.h"
#include "workspace/ManualText.h"

namespace zeb7::gui {

// Built once; names not in the table fall back to "index.md". For example, "FormDatabase2" gives
// "parameters.md#the-parameter-tables".
QString ChapterOfWindow(const QString& objectName) {
  static const QHash<QString, QString> chapters = {
      {"MainForm", "sheets-and-displays.md"},
      {"FormParameterTree", "parameters.md#the-parameter-tree"},
      {"FormDatabase", "parameters.md#the-parameter-tables"},
      {"FormDatabase2", "parameters.md#the-parameter-tables"},
      {"FormTypePlate", "parameters.md#the-type-plate"},
      {"ParamDownloadDlg", "parameters.md#loading-a-parameter-file-into-the-drive"},
      {"FormParameterPreview", "parameters.md#examining-a-parameter-file"},
      {"FormDownload", "firmware.md#programming-firmware"},
      {"FormUpload", "firmware.md#reading-the-flash-back"},
      {"FormOsci", "oscilloscope.md"},
      {"RecorderUpload", "oscilloscope.md"},
      {"FormPrnt2", "oscilloscope.md#printing"},
      {"FormPreview", "oscilloscope.md#printing"},
      {"FrmDataLogger", "data-logger.md"},
      {"ParamPicker", "data-logger.md"},
      {"MessageLogWindow", "troubleshooting.md"},
      {"FormDebug", "monitor.md"},
      {"SerialPortDlg", "getting-started.md#the-serial-port"},
      {"FrmProjectState", "projects-and-settings.md#the-program-state-window"},
      {"FrmDebugWin", "projects-and-settings.md#the-program-state-window"},
      {"AboutBox", "index.md"},
  };
  return chapters.value(objectName, "index.md");
}

QString ChapterOfTopic(int topic) {
  // Only the oscilloscope topic has its own chapter; every other number gives the contents page.
  return topic == kOscilloscopeHelpTopic ? QString("oscilloscope.md") : QString("index.md");
}

// dir_ comes from ManualDir(); when it is empty, ShowChapter reports the manual as not installed.
TManualWindow::TManualWindow(QWidget* parent) : QWidget(parent, Qt::Window), dir_(ManualDir()) {
  setObjectName("ManualWindow");
  setWindowTitle("ZEB7 Manual");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout;
  auto button = [this, bar](const QString& text, const QString& name) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(name);
    bar->addWidget(b);
    return b;
  };
  ButtonContents = button("Contents", "ButtonContents");
  ButtonBack = button("Back", "ButtonBack");
  ButtonForward = button("Forward", "ButtonForward");
  bar->addStretch();
  lay->addLayout(bar);
  Missing = new QLabel(this);
  Missing->setObjectName("Missing");
  Missing->setWordWrap(true);
  Missing->setVisible(false);
  lay->addWidget(Missing);
  Browser = new QTextBrowser(this);
  Browser->setObjectName("Browser");
  // Links inside the manual load in the browser; external ones are left to the anchorClicked
  // handler below.
  Browser->setOpenLinks(true);
  Browser->setOpenExternalLinks(false);
  Browser->setSearchPaths({dir_});
  lay->addWidget(Browser, 1);
  ButtonBack->setEnabled(false);
  ButtonForward->setEnabled(false);
  connect(ButtonContents, &QToolButton::clicked, this, [this] { ShowChapter("index.md"); });
  connect(ButtonBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
  connect(ButtonForward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
  connect(Browser, &QTextBrowser::backwardAvailable, ButtonBack, &QWidget::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, ButtonForward, &QWidget::setEnabled);
  // A link to a section of a page: the page loads, then scrolls to the heading.
  connect(Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
    // The scroll waits one turn of the event loop, so it runs after the browser has finished with
    // the new source.
    if (url.hasFragment()) QTimer::singleShot(0, this, [this, f = url.fragment()] { ScrollToHeading(f); });
  });
  // Links out of the manual (web pages, mail) go to the desktop's programs.
  connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // Only absolute, non-file URLs such as https pages or mail leave the manual; relative links
    // like "firmware.md" stay in the browser.
    if (!url.isLocalFile() && !url.isRelative() && url.scheme() != "file") QDesktopServices::openUrl(url);
  });
  resize(720, 640);
}

bool TManualWindow::ShowChapter(const QString& chapter) {
  // "parameters.md#the-parameter-tree" gives the file "parameters.md" and the anchor
  // "the-parameter-tree"; "index.md" gives an empty anchor. The anchor is everything after the
  // first '#'.
  const QString file = chapter.section('#', 0, 0);
  const QString anchor = chapter.contains('#') ? chapter.section('#', 1) : QString();
  const QString path = dir_.isEmpty() ? QString() : dir_ + "/" + file;
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    Missing->setText("The manual is not installed: " + (dir_.isEmpty() ? QString("share/doc/zeb7/manual") : path) +
                     " is missing. Install the zeb7 package again, or read docs/manual in the source.");
    Missing->setVisible(true);
    return false;
  }
  Missing->setVisible(false);
  QUrl url = QUrl::fromLocalFile(path);
  if (!anchor.isEmpty()) url.setFragment(anchor);
  Browser->setSource(url, QTextDocument::MarkdownResource);
  if (!anchor.isEmpty()) ScrollToHeading(anchor);
  return true;
}

// Walks the blocks in document order, skips non-headings (level 0), and takes the first heading
// whose computed anchor matches. It moves the cursor there and sets the scroll bar to the block's
// top in document coordinates. With no match it returns false and the view does not move.
bool TManualWindow::ScrollToHeading(const QString& anchor) {
  QTextDocument* doc = Browser->document();
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b.blockFormat().headingLevel() == 0) continue;
    if (QString::fromStdString(zeb7::HeadingAnchor(b.text().toStdString())) != anchor) continue;
    Browser->setTextCursor(QTextCursor(b));
    Browser->verticalScrollBar()->setValue(static_cast<int>(doc->documentLayout()->blockBoundingRect(b).top()));
    return true;
  }
  return false;
}

// Gives the same "file#anchor" form that ShowChapter takes: a source
// ".../parameters.md#the-type-plate" gives "parameters.md#the-type-plate".
QString TManualWindow::CurrentChapter() const {
  const QUrl url = Browser->source();
  QString name = QFileInfo(url.toLocalFile()).fileName();
  if (url.hasFragment()) name += "#" + url.fragment();
  return name;
}

}  // namespace zeb7::gui
