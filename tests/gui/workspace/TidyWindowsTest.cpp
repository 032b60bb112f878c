// Where windows open and what a newcomer finds: tool windows inside the main
// window below its menu bar, at their remembered places (moved back onto the
// screen when those lie off it), shortcuts, and F1 at the right chapter.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>
#include <QTextBrowser>

#include "GuiTestUtil.h"
#include "gui/scope/FrmOscill.h"
#include "gui/workspace/About.h"
#include "gui/workspace/DataFiles.h"
#include "gui/workspace/Guidance.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/ManualWindow.h"
#include "gui/workspace/ProjFile.h"
#include "gui/workspace/WindowPlacement.h"
#include "workspace/IniFiles.h"
#include "workspace/ManualText.h"
#include "workspace/WindowGeometry.h"

using namespace zeb7::gui;
using namespace zeb7::gui::test;

namespace {

// Returns the first visible top-level widget with that objectName. Hidden windows are skipped, so
// a window hidden earlier in a test is not found again.
QWidget* Window(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

class TidyWindows : public ::testing::Test {
 protected:
  // Each test brings its own settings text. The main form gets a default LinkFactory and a
  // TWindowPlacement, and sits at 0,0 with a size of 1000x700, which gives the placement checks
  // fixed numbers.
  void Start(const std::string& settings) {
    settings_ = std::make_unique<SettingsFile>(settings);
    form_ = std::make_unique<TMainForm>(TMainForm::LinkFactory{});
    placement_ = new TWindowPlacement(form_.get());
    form_->resize(1000, 700);
    form_->move(0, 0);
    form_->show();
  }
  // Triggers the menu action and polls up to 5 s for the window to become visible; it returns
  // null, and the test fails, if the window never does.
  QWidget* Open(QAction* a, const char* window) {
    a->trigger();
    QWidget* w = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (w = Window(window)) != nullptr; }, 5000)) << window;
    return w;
  }
  std::unique_ptr<SettingsFile> settings_;
  std::unique_ptr<TMainForm> form_;
  TWindowPlacement* placement_ = nullptr;
};

}  // namespace

// The settings place FormDatabase2 at 30,140 with a size of 450x260, and FormTypePlate at
// -5000,-5000, far off any screen. FormDatabase has no entry, so it opens below the menu bar and
// inside the main frame. The parameter tree then opens one kCascadeStep down and right of it.
TEST_F(TidyWindows, ToolWindowsOpenBelowTheMenuCascadedOrWhereTheyWereLeft) {
  Start("[Window-FormDatabase2]\r\nLeft=30\r\nTop=140\r\nWidth=450\r\nHeight=260\r\n"
        "[Window-FormTypePlate]\r\nLeft=-5000\r\nTop=-5000\r\nWidth=400\r\nHeight=300\r\n");
  // The bottom edge of the menu bar in global coordinates, the lowest y any tool window may start
  // at.
  const int menuBottom = form_->menuBar()->mapToGlobal(QPoint(0, form_->menuBar()->height())).y();
  const QRect mainArea = form_->frameGeometry();

  QWidget* db = Open(form_->ShowDatabase1, "FormDatabase");
  ASSERT_TRUE(db);
  EXPECT_GE(db->y(), menuBottom) << "never over the menu bar";
  EXPECT_TRUE(mainArea.contains(QRect(db->pos(), db->size()))) << "inside the main window";
  QWidget* tree = Open(form_->Parameters1, "FormParameterTree");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->pos(), db->pos() + QPoint(zeb7::kCascadeStep, zeb7::kCascadeStep)) << "cascaded";

  QWidget* groups = Open(form_->ShowGroups1, "FormDatabase2");
  ASSERT_TRUE(groups);
  EXPECT_EQ(QRect(groups->pos(), groups->size()), QRect(30, 140, 450, 260)) << "where it was left";
  QWidget* plate = Open(form_->TypePlate1, "FormTypePlate");
  ASSERT_TRUE(plate);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(QRect(plate->pos(), plate->size())))
      << "a place off every screen comes back onto it: " << plate->x() << "," << plate->y();

  // Moved and closed: the place is kept in the window's own section.
  db->move(50, 200);
  db->hide();
  zeb7::TIniFile ini(settings_->Path());
  EXPECT_EQ(zeb7::ReadWindowRect(ini, "FormDatabase"), (zeb7::TWinRect{50, 200, db->width(), db->height()}));
  db->show();
  EXPECT_EQ(db->pos(), QPoint(50, 200));
}

// With empty settings, the first ShowMain maximises the window. Its normal width is four fifths of
// the first screen's width, or the minimum width if that is larger; a 1920-pixel screen gives
// 1536. Closing stores the rectangle with the maximised flag.
TEST_F(TidyWindows, TheMainWindowStartsSensiblySizedAndComesBackOnScreen) {
  settings_ = std::make_unique<SettingsFile>("");
  {
    TMainForm first(TMainForm::LinkFactory{});
    auto* placement = new TWindowPlacement(&first);
    placement->ShowMain();
    EXPECT_TRUE(first.isMaximized()) << "the first start opens maximised";
    const zeb7::TWinRect screen = TWindowPlacement::Screens().front();
    const QRect normal = first.normalGeometry();
    EXPECT_EQ(normal.width(), std::max(screen.Width * 4 / 5, first.minimumWidth()))
        << "over a size that leaves the desktop in sight";
    first.ProjectFiles->boDataModified = false;  // nothing to ask at exit
    first.close();
  }
  zeb7::TIniFile ini(settings_->Path());
  bool maximized = false;
  EXPECT_FALSE(zeb7::ReadWindowRect(ini, "MainForm", &maximized).Empty());
  EXPECT_TRUE(maximized);

  // An off-screen rectangle written by hand: the window must open unmaximised, at its stored size
  // limited to the available screen area, and at a position on the screen.
  zeb7::WriteWindowRect(ini, "MainForm", {-9000, 40, 900, 600});
  TMainForm again(TMainForm::LinkFactory{});
  (new TWindowPlacement(&again))->ShowMain();
  EXPECT_FALSE(again.isMaximized());
  const QRect screenNow = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(again.size(), QSize(std::min(900, screenNow.width()), std::min(600, screenNow.height())));
  EXPECT_TRUE(screenNow.contains(again.pos())) << again.x() << "," << again.y();
  again.ProjectFiles->boDataModified = false;
}

TEST_F(TidyWindows, ShortcutsAndTheManualAtTheChapterOfTheWindowInFront) {
  Start("");
  EXPECT_EQ(form_->New1->shortcut(), QKeySequence(QKeySequence::New));
  EXPECT_EQ(form_->Open1->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_EQ(form_->Save1->shortcut(), QKeySequence(QKeySequence::Save));
  EXPECT_EQ(form_->SaveAs1->shortcut(), QKeySequence("Ctrl+Shift+S"));
  EXPECT_EQ(form_->Exit1->shortcut(), QKeySequence("Ctrl+Q"));
  EXPECT_EQ(form_->RereadParameters->shortcut(), QKeySequence("F5"));
  // The F1 action is found by its objectName, since it has no member of its own on the form.
  auto* f1 = form_->findChild<QAction*>("ManualAction");
  ASSERT_TRUE(f1);
  EXPECT_EQ(f1->shortcut(), QKeySequence(QKeySequence::HelpContents));
  // Triggering F1 must not make the hidden Help menu visible.
  EXPECT_TRUE(form_->Help1->menuAction()->isVisible() == false) << "the hidden Help menu stays hidden";

  // Returns the chapter of the visible manual window, or an empty string when none is shown.
  auto chapterShown = [] {
    auto* m = qobject_cast<TManualWindow*>(Window("ManualWindow"));
    return m ? m->CurrentChapter() : QString();
  };
  EXPECT_EQ(ChapterForActiveWindow(form_.get()), "sheets-and-displays.md");
  f1->trigger();  // the main window in front
  // Only the start of the chapter is checked; the page must also have text.
  EXPECT_TRUE(chapterShown().startsWith("sheets-and-displays.md")) << chapterShown().toStdString();
  EXPECT_FALSE(qobject_cast<TManualWindow*>(Window("ManualWindow"))->Browser->toPlainText().isEmpty());
  Window("ManualWindow")->hide();

  // The oscillogram window's "&Hilfe": help topic 300, the oscilloscope chapter.
  form_->FormOsci->show();
  EXPECT_EQ(ChapterForActiveWindow(form_->FormOsci), "oscilloscope.md");
  form_->FormOsci->Hilfe1->trigger();
  EXPECT_EQ(chapterShown(), "oscilloscope.md");
  Window("ManualWindow")->hide();

  // A section of a page: the page scrolls to its heading.
  TManualWindow* manual = OpenManual(*form_, "parameters.md#the-type-plate");
  manual->resize(600, 200);
  ASSERT_TRUE(manual->ScrollToHeading("the-type-plate"));
  EXPECT_GT(manual->Browser->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(manual->Browser->textCursor().block().text().startsWith("The type plate"));
  EXPECT_FALSE(manual->ScrollToHeading("no-such-heading"));
  manual->hide();

  // The About box links to the contents.
  form_->About1->trigger();
  // The signal is emitted directly, as if the link in the About box had been clicked.
  emit form_->AboutBox->ManualLink->linkActivated("index.md");
  EXPECT_EQ(chapterShown(), "index.md");
}

// Every chapter a window's F1 leads to is in the manual, at a heading that exists.
TEST(ManualChapters, EveryWindowsChapterAndAnchorExists) {
  // Each window's chapter may carry "#anchor". The file part must open from the manual folder, and
  // any anchor must appear among the heading anchors of that file's text.
  const QString dir = ManualDir();
  ASSERT_FALSE(dir.isEmpty()) << "the manual is found from the build tree";
  for (const char* window : {"MainForm", "FormParameterTree", "FormDatabase", "FormDatabase2", "FormTypePlate",
                             "ParamDownloadDlg", "FormParameterPreview", "FormDownload", "FormUpload", "FormOsci",
                             "RecorderUpload", "FormPrnt2", "FormPreview", "FormDebug", "SerialPortDlg",
                             "FrmProjectState", "FrmDebugWin", "AboutBox", "FrmDataLogger", "ParamPicker",
                             "MessageLogWindow"}) {
    const QString chapter = ChapterOfWindow(window);
    QFile f(dir + "/" + chapter.section('#', 0, 0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << window << ": " << chapter.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    // Chapters without an anchor only need their file to exist.
    if (!chapter.contains('#')) continue;
    const std::string anchor = chapter.section('#', 1).toStdString();
    const auto anchors = zeb7::HeadingAnchors(text.toStdString());
    EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end()) << window << ": no heading " << anchor;
  }
  EXPECT_EQ(ChapterOfTopic(kOscilloscopeHelpTopic), "oscilloscope.md");
}
