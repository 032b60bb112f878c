/*
 * Gives the main window its standard shortcuts, status-bar tooltips and ways into the manual.
 * OpenManual keeps to one manual window, found again by object name among the main window's direct
 * children. ChapterForActiveWindow climbs from the active widget through its parents to find a
 * window with a known chapter. AttachGuidance adds an application-wide F1 action and routes the
 * About box link and the oscillogram window's help to OpenManual.
 */
#include "gui/workspace/Guidance.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QString>

#include "gui/scope/FrmOscill.h"
#include "gui/workspace/About.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/ManualWindow.h"

namespace zeb7::gui {

TManualWindow* OpenManual(TMainForm& main, const QString& chapter) {
  // A direct child named "ManualWindow" is reused, so repeated F1 presses do not stack new
  // windows.
  auto* w = main.findChild<TManualWindow*>("ManualWindow", Qt::FindDirectChildrenOnly);
  if (!w) w = new TManualWindow(&main);
  w->ShowChapter(chapter);
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

QString ChapterForActiveWindow(const QWidget* active) {
  for (const QWidget* w = active; w; w = w->parentWidget()) {
    // Plain child widgets are skipped; only windows carry a chapter.
    if (!w->isWindow()) continue;
    const QString chapter = ChapterOfWindow(w->objectName());
    // "index.md" is read as an unknown window, so the search moves on to the owner. The About box
    // is the exception, since "index.md" is its real chapter.
    if (chapter != "index.md" || w->objectName() == "AboutBox") return chapter;
  }
  // Fallback when no window in the chain maps to a chapter.
  return "index.md";
}

void AttachGuidance(TMainForm& main) {
  main.New1->setShortcut(QKeySequence::New);
  main.Open1->setShortcut(QKeySequence::Open);
  main.Save1->setShortcut(QKeySequence::Save);
  main.SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  main.Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  main.RereadParameters->setShortcut(QKeySequence(Qt::Key_F5));

  main.Panel4->setToolTip("Firmware of the drive (target 0)");
  main.Panel3->setToolTip("Messages of the link and the program; a hint while the mouse rests on a menu entry");

  // F1 anywhere in the program: the chapter of the window in front.
  auto* help = new QAction("Manual", &main);
  help->setObjectName("ManualAction");
  help->setShortcut(QKeySequence::HelpContents);
  // ApplicationShortcut makes F1 work from every window of the program, not only while the main
  // window has focus.
  help->setShortcutContext(Qt::ApplicationShortcut);
  main.addAction(help);
  QObject::connect(help, &QAction::triggered, &main, [&main] {
    QWidget* active = QApplication::activeWindow();
    if (active && active->objectName() == "ManualWindow") return;  // already reading it
    // With no active window, the main window's chapter is used.
    OpenManual(main, ChapterForActiveWindow(active ? active : &main));
  });

  if (main.AboutBox) {
    main.AboutBox->ManualLink->setText("<a href=\"index.md\">User manual</a> (F1)");
    QObject::connect(main.AboutBox->ManualLink, &QLabel::linkActivated, &main,
                     [&main](const QString&) { OpenManual(main, "index.md"); });
  }
  if (main.FormOsci)
    main.FormOsci->OnHelp = [&main](int topic) { OpenManual(main, ChapterOfTopic(topic)); };
}

}  // namespace zeb7::gui
