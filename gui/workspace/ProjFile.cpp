#include "gui/workspace/ProjFile.h"

#include <QFileDialog>
#include <QPointer>
#include <filesystem>

#include "workspace/IniFiles.h"
#include "workspace/ProjectDocument.h"
#include "workspace/Settings.h"

namespace zeb7::gui {

namespace fs = std::filesystem;

namespace {
std::string Absolute(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}
std::string DirOf(const std::string& p) { return fs::path(p).parent_path().string(); }
std::string FileNameOf(const std::string& p) { return fs::path(p).filename().string(); }
bool IsFile(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}
}  // namespace

TProjectFiles::TProjectFiles(QWidget* owner, std::string defaultFileExt, std::string defaultFileName,
                             std::function<std::string()> winIniName, OpenHandler onProjectNew,
                             SaveHandler onProjectSave, OpenHandler onProjectOpen)
    : QObject(owner),
      sDefaultFileName(std::move(defaultFileName)),
      sDefaultFileExt(std::move(defaultFileExt)),
      owner_(owner),
      winIniName_(std::move(winIniName)),
      onProjectNew_(std::move(onProjectNew)),
      onProjectOpen_(std::move(onProjectOpen)),
      onProjectSave_(std::move(onProjectSave)) {}

// Made for each use: a file dialog watches its folder and sorts every file in
// it by type in the main thread for as long as it exists, which stalled the
// sheets whenever files changed beside the project.
QFileDialog* TProjectFiles::MakeDialog(bool save) const {
  const QString filter = QString::asprintf("Project Files (*.%s)", sDefaultFileExt.c_str());
  auto* dlg = new QFileDialog(owner_, QString(), QString::fromStdString(openDirectory_), filter);
  dlg->setObjectName(save ? "SaveDialog1" : "OpenDialog1");
  dlg->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!save) dlg->setFileMode(QFileDialog::ExistingFile);
  dlg->setDefaultSuffix(QString::fromStdString(sDefaultFileExt));
  dlg->setOption(QFileDialog::DontUseNativeDialog);
  return dlg;
}

// The chosen file, empty when cancelled; `folder` keeps where the user went.
std::string TProjectFiles::RunDialog(QFileDialog* d, std::string* folder) {
  QPointer<QFileDialog> dlg(d);
  std::string file;
  const bool accepted = dlg->exec() == QDialog::Accepted;
  if (!dlg) return file;  // the owner went meanwhile, and the dialog with it
  if (accepted && !dlg->selectedFiles().isEmpty()) file = dlg->selectedFiles().first().toStdString();
  if (folder) *folder = dlg->directory().absolutePath().toStdString();
  delete dlg.data();
  return file;
}

void TProjectFiles::Remember() {
  TIniFile ini(winIniName_());
  ini.WriteString(settings::kProjectSection, settings::kProjectFile, sProjectFileName);
  if (OnChanged) OnChanged();
}

QStringList TProjectFiles::RecentProjects() const {
  TIniFile ini(winIniName_());
  QStringList out;
  for (int i = 1; i <= kRecentCount; ++i) {
    const std::string f = ini.ReadString(kRecentSection, "File" + std::to_string(i), "");
    if (!f.empty()) out << QString::fromStdString(f);
  }
  return out;
}

void TProjectFiles::AddRecent(const std::string& file) {
  QStringList list = RecentProjects();
  const QString f = QString::fromStdString(file);
  list.removeAll(f);
  list.prepend(f);
  while (list.size() > kRecentCount) list.removeLast();
  TIniFile ini(winIniName_());
  ini.EraseSection(kRecentSection);
  for (int i = 0; i < list.size(); ++i)
    ini.WriteString(kRecentSection, "File" + std::to_string(i + 1), list[i].toStdString());
}

bool TProjectFiles::LoadProject(std::string name) {
  boNewProject = false;
  boDataModified = false;
  const std::string dir = DirOf(name);
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(dir, ec)) {
    QMessageBox::warning(owner_, QString(),
                         QString::fromStdString("Directory " + dir + " does not exist!\nThe active directory will be used"));
    name = Absolute(FileNameOf(name));
  }
  sProjectFileName = name;
  bool ok = false;
  openDirectory_ = DirOf(name);
  if (IsFile(name) && onProjectOpen_ && onProjectOpen_(name)) {
    AddRecent(name);
    ok = true;
  } else {
    boNewProject = true;
  }
  Remember();
  return ok;
}

bool TProjectFiles::NewProject() {
  boNewProject = true;
  boDataModified = true;
  std::error_code ec;
  sProjectFileName = zeb7::FirstFreeUntitled(fs::current_path(ec).string());
  const bool ok = onProjectNew_ && onProjectNew_(sProjectFileName);
  Remember();
  return ok;
}

bool TProjectFiles::LoadStartupProject(const std::string& argument) {
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  std::string file;
  if (!argument.empty()) {
    file = zeb7::ProjectFileFromArgument(argument, cwd);
  } else {
    TIniFile ini(winIniName_());
    file = ini.ReadString(settings::kProjectSection, settings::kProjectFile, "");
    if (file.empty()) return NewProject();
    file = Absolute(file);
  }
  return LoadProject(file);
}

bool TProjectFiles::NewFile() { return NewProject(); }

bool TProjectFiles::OpenFile() {
  const std::string file = RunDialog(MakeDialog(false), &openDirectory_);
  if (file.empty()) return false;
  if (QuerySave() == QMessageBox::Cancel) return false;
  sProjectFileName = file;
  return LoadProject(file);
}

bool TProjectFiles::OpenRecent(const QString& file) {
  if (QuerySave() == QMessageBox::Cancel) return false;
  return LoadProject(file.toStdString());
}

bool TProjectFiles::Save(const std::string& file, bool tellFailure) {
  lastSaveError_.clear();
  std::string error;
  if (onProjectSave_ && onProjectSave_(file, error)) return true;
  lastSaveError_ = error.empty() ? "The project could not be saved." : error;
  if (tellFailure)
    QMessageBox::warning(owner_, QString(), QString::fromStdString("Cannot save " + file + ":\n" + lastSaveError_));
  return false;
}

bool TProjectFiles::SaveFile() {
  if (!IsFile(sProjectFileName)) return SaveFileAs();
  if (!Save(sProjectFileName, true)) return false;
  boDataModified = false;
  AddRecent(sProjectFileName);
  Remember();
  return true;
}

bool TProjectFiles::SaveFileAs() {
  lastSaveError_.clear();
  QFileDialog* dlg = MakeDialog(true);
  dlg->setDirectory(QString::fromStdString(DirOf(sProjectFileName)));
  dlg->selectFile(QString::fromStdString(FileNameOf(sProjectFileName)));
  const std::string file = RunDialog(dlg, nullptr);
  if (file.empty()) return false;
  if (!Save(file, true)) return false;
  sProjectFileName = file;
  boDataModified = false;
  boNewProject = false;
  AddRecent(file);
  Remember();
  return true;
}

QMessageBox::StandardButton TProjectFiles::QuerySave() {
  if (!boDataModified) return QMessageBox::No;
  const auto answer = QMessageBox::question(
      owner_, QString(), QString::fromStdString("Save changes to project " + FileNameOf(sProjectFileName) + " ?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Yes && !SaveFile() && !lastSaveError_.empty()) {
    // The user wanted the work kept and it was not: do not go on.
    return QMessageBox::Cancel;
  }
  return answer;
}

}  // namespace zeb7::gui
