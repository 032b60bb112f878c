// The main window's side of projects and sheets: the project handlers given to
// TProjectFiles, the sheet menu, the recent projects and the display debug list.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <filesystem>

#include "gui/link/DriveLink.h"
#include "gui/views/FrmDebugWin.h"
#include "gui/workspace/Broadcast.h"
#include "gui/workspace/DisplayList.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/ProjFile.h"
#include "gui/workspace/ScrollingTabSheet.h"
#include "model/DriveModel.h"
#include "workspace/ProjectDocument.h"
#include "workspace/Settings.h"

namespace zeb7::gui {

namespace {
// Busy cursor for the scope.
struct TBusy {
  // Qt keeps override cursors on a stack, so nested busy scopes each push and pop one, and an
  // exception leaving the scope still restores the cursor.
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

// The debug window is created first because the DebugLine hook writes into it. Workspace is built
// before ProjectFiles exists, so the DataModified hook tests ProjectFiles before using it.
void TMainForm::CreateWorkspace() {
  FrmDebugWin = new TFrmDebugWin(this);
  TWorkspaceHooks hooks;
  hooks.DataModified = [this] {
    if (ProjectFiles) ProjectFiles->DataModified();
  };
  hooks.Message = [this](const QString& s) { MessageFunction(s); };
  hooks.SearchParams = [this] {
    if (model_.SearchParams) model_.SearchParams();
  };
  hooks.DebugLine = [this](const QString& s) { FrmDebugWin->AddLine(s); };
  Workspace = new TWorkspace(PageControl1, this, driveModel_, std::move(hooks));
  // The constructor takes the handlers in the order New, Save, Open. The open handler passes the
  // error string by address, so a failure goes back to TProjectFiles instead of to the status
  // line.
  ProjectFiles = new TProjectFiles(
      this, zeb7::kProjectExtension, "Untitled", [] { return zeb7::SettingsFileName(); },
      [this](const std::string& f) { return DoProjectNew(f); },
      [this](const std::string& f, std::string& e) { return DoProjectSave(f, e); },
      [this](const std::string& f, std::string& e) { return DoProjectOpen(f, &e); });
  // After each new, open or save, the recent list is read again from the settings file.
  ProjectFiles->OnChanged = [this] { FillRecentMenu(); };
  ProjectFiles->OnMessage = [this](const std::string& s) { MessageFunction(QString::fromStdString(s)); };

  for (QAction* a : {New1, Open1, Save1, SaveAs1}) a->setEnabled(true);
  connect(New1, &QAction::triggered, this, [this] { ProjectFiles->NewFile(); });
  connect(Open1, &QAction::triggered, this, [this] { ProjectFiles->OpenFile(); });
  connect(Save1, &QAction::triggered, this, [this] { ProjectFiles->SaveFile(); });
  connect(SaveAs1, &QAction::triggered, this, [this] { ProjectFiles->SaveFileAs(); });
  // The submenu is only added when a "File1" menu exists; FillRecentMenu tests RecentProjects1
  // before it uses it.
  if (QMenu* file = menuBar()->findChild<QMenu*>("File1")) {
    RecentProjects1 = new QMenu("Recent projects", file);
    RecentProjects1->setObjectName("RecentProjects1");
    file->insertMenu(Exit1, RecentProjects1);
    file->insertSeparator(Exit1);
  }
  FillRecentMenu();

  DebugDisplays1->setEnabled(true);
  connect(DebugDisplays1, &QAction::triggered, this, [this] { DebugDisplays1Click(); });

  // The sheet popup is rebuilt from nothing; "Add Element..." stays hidden, but it still adds to
  // the active sheet if it is triggered.
  PopupMenu1->clear();
  QAction* addElement = PopupMenu1->addAction("Add Element...");
  addElement->setVisible(false);
  connect(addElement, &QAction::triggered, this, [this] {
    if (TScrollingTabSheet* s = Workspace->ActiveSheet()) Workspace->AddNewElement(s->ScrollBox);
  });
  PopupMenu1->addSeparator();
  connect(PopupMenu1->addAction("Add Sheet"), &QAction::triggered, this, [this] { Workspace->AddSheet1Click(); });
  connect(PopupMenu1->addAction("Caption..."), &QAction::triggered, this, [this] { Workspace->Caption1Click(); });
  connect(PopupMenu1->addAction("Remove Sheet"), &QAction::triggered, this,
          [this] { Workspace->RemoveSheet1Click(); });
  PopupMenu1->addSeparator();
  connect(PopupMenu1->addAction("Move &Left"), &QAction::triggered, this, [this] { Workspace->MoveLeft1Click(); });
  connect(PopupMenu1->addAction("Move &Right"), &QAction::triggered, this, [this] { Workspace->MoveRight1Click(); });
}

// Rebuilt from the settings file on each call. For the list ["a", "b"] the entries read "&1 a" and
// "&2 b", so keys 1 and 2 pick them. Each path is captured by value. With no entries, the submenu
// is disabled.
void TMainForm::FillRecentMenu() {
  if (!RecentProjects1) return;
  RecentProjects1->clear();
  const QStringList files = ProjectFiles->RecentProjects();
  for (int i = 0; i < files.size(); ++i) {
    const QString f = files[i];
    QAction* a = RecentProjects1->addAction(QString("&%1 %2").arg(i + 1).arg(f));
    connect(a, &QAction::triggered, this, [this, f] { ProjectFiles->OpenRecent(f); });
  }
  RecentProjects1->setEnabled(!files.isEmpty());
}

void TMainForm::LoadStartupProject() { ProjectFiles->LoadStartupProject(projectArgument_); }

// The window title shows only the file name: "/x/y/pump" gives TitleText() + " [pump]".
void TMainForm::ShowProjectTitle(const std::string& file) {
  setWindowTitle(TitleText() + " [" + QString::fromStdString(std::filesystem::path(file).filename().string()) + "]");
}

// Any exception in the reset or rebuild makes the new project fail with false; TBusy still
// restores the cursor.
bool TMainForm::DoProjectNew(const std::string& file) {
  TBusy busy;
  try {
    if (model_.Reset) model_.Reset();
    Workspace->Clear();
    Workspace->NewWorkspace();
    ShowProjectTitle(file);
    if (model_.Restart) model_.Restart();
    if (model_.SearchParams) model_.SearchParams();
    return true;
  } catch (...) {
    return false;
  }
}

bool TMainForm::DoProjectOpen(const std::string& file, std::string* error) {
  // The file is read before anything is touched, so a read failure leaves the workspace, the title
  // and the link as they were.
  zeb7::TProjectReadResult read = zeb7::ReadProjectFile(file);
  // What the reader and the building of the windows skipped or repaired.
  QStringList lines;
  for (const std::string& m : read.Messages) lines << QString::fromStdString(m);
  if (!read.Ok) {  // nothing touched yet
    if (error) *error = read.Error;
    else MessageFunction(QString::fromStdString(read.Error));
    return false;
  }
  TBusy busy;
  // No new request goes out while the workspace is rebuilt; answers are
  // dispatched in this thread, so none reaches a half-built sheet.
  if (link_) {
    link_->FlushSendQueue();
    link_->Suspend();
  }
  bool ok = true;
  try {
    if (model_.Reset) model_.Reset();
    Workspace->Clear();
    Workspace->Build(read.Doc, &lines);
    ShowProjectTitle(file);
  } catch (...) {
    ok = false;
  }
  // The skipped lines are reported, and the link is resumed and the model restarted, on both
  // paths, so a build that threw does not leave the link suspended.
  ReportProjectLines(lines, file);
  if (link_) link_->Resume();
  if (model_.Reset) model_.Reset();
  if (model_.Restart) model_.Restart();
  if (model_.SearchParams) model_.SearchParams();
  Modify1->setChecked(false);  // loaded displays start outside design mode
  return ok;
}

void TMainForm::ReportProjectLines(const QStringList& lines, const std::string& file) {
  // A thoroughly broken file must not bury the status bar (nor take ages to
  // join): the first lines, then how many more.
  constexpr int kShown = 20;
  for (int i = 0; i < lines.size() && i < kShown; ++i) MessageFunction(lines[i]);
  if (lines.size() > kShown)
    MessageFunction(QString("%1 more problems in %2")
                        .arg(lines.size() - kShown)
                        .arg(QString::fromStdString(std::filesystem::path(file).filename().string())));
}

// Only std::exception-derived errors are turned into text in `error`; the title changes only after
// a save that succeeded.
bool TMainForm::DoProjectSave(const std::string& file, std::string& error) {
  TBusy busy;
  bool ok = false;
  try {
    ok = zeb7::SaveProjectFile(file, Workspace->Document(), error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (ok) ShowProjectTitle(file);
  return ok;
}

void TMainForm::DebugDisplays1Click() {
  try {
    // The memo is cleared before the broadcast, so the lines that the displays send back through
    // the DebugLine hook fill a fresh list. Exceptions are swallowed, so the menu action never
    // throws.
    FrmDebugWin->Memo1->clear();
    FrmDebugWin->show();
    FrmDebugWin->raise();
    BroadcastMessage(WM_REFRESH_DISPLAYS, 0, 3);
  } catch (...) {
  }
}

}  // namespace zeb7::gui
