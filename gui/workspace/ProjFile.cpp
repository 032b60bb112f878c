#include "gui/workspace/ProjFile.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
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
// Where a template is saved first: the user's documents, else the home folder.
std::string UserFolder() {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return (!docs.isEmpty() && QDir(docs).exists() ? docs : QDir::homePath()).toStdString();
}
}  // namespace

TProjectFiles::TProjectFiles(QWidget* owner, std::string defaultFileExt, std::string defaultFileName,
                             std::function<std::string()> winIniName, NewHandler onProjectNew,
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
  if (boTemplate) {  // the shipped file is no project of the user's
    if (OnChanged) OnChanged();
    return;
  }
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

bool TProjectFiles::TryOpen(const std::string& name, std::string& error) {
  const std::string oldName = sProjectFileName;
  const bool oldNew = boNewProject, oldModified = boDataModified, oldTemplate = boTemplate;
  // Repairs made while the file is read mark the opened project modified.
  boDataModified = false;
  if (onProjectOpen_ && onProjectOpen_(name, error)) {
    sProjectFileName = name;
    boNewProject = false;
    // The shipped demo, however it was opened, is never written nor remembered.
    boTemplate = IsTemplateFile(name);
    openDirectory_ = boTemplate ? UserFolder() : DirOf(name);
    if (!boTemplate) AddRecent(name);
    Remember();
    return true;
  }
  sProjectFileName = oldName;
  boNewProject = oldNew;
  boDataModified = oldModified;
  boTemplate = oldTemplate;
  if (error.empty()) error = "Cannot open " + name;
  return false;
}

TProjectFiles::TLoad TProjectFiles::Load(std::string name) {
  const std::string dir = DirOf(name);
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(dir, ec)) {
    QMessageBox::warning(owner_, QString(),
                         QString::fromStdString("Directory " + dir + " does not exist!\nThe active directory will be used"));
    name = Absolute(FileNameOf(name));
  }
  openDirectory_ = DirOf(name);
  if (!fs::exists(fs::symlink_status(name, ec))) {
    // No file yet: a new project of that name, saved under it later.
    sProjectFileName = name;
    boTemplate = false;
    boNewProject = true;
    boDataModified = false;
    Remember();
    return TLoad::Missing;
  }
  std::string error;
  if (TryOpen(name, error)) return TLoad::Opened;
  if (OnMessage) OnMessage(error);
  else QMessageBox::warning(owner_, QString(), QString::fromStdString(error));
  return TLoad::Failed;
}

bool TProjectFiles::LoadProject(std::string name) { return Load(std::move(name)) == TLoad::Opened; }

bool TProjectFiles::OpenProject(const std::string& name) {
  std::string error;
  if (TryOpen(name, error)) return true;
  QMessageBox::warning(owner_, QString(), QString::fromStdString(error));
  return false;
}

bool TProjectFiles::NewProject() {
  boTemplate = false;
  boNewProject = true;
  std::error_code ec;
  sProjectFileName = zeb7::FirstFreeUntitled(fs::current_path(ec).string());
  const bool ok = onProjectNew_ && onProjectNew_(sProjectFileName);
  // An empty new project holds nothing to lose: no save question for it.
  boDataModified = false;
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
    std::error_code missing;
    if (boShippedAtStart && (file.empty() || !fs::exists(Absolute(file), missing)) && IsFile(sShippedProject)) {
      std::string error;
      if (TryOpen(sShippedProject, error)) return true;
    }
    if (file.empty()) return NewProject();
    file = Absolute(file);
  }
  switch (Load(file)) {
    case TLoad::Opened: return true;
    case TLoad::Missing: return false;
    case TLoad::Failed: break;
  }
  // Saved later, the new project must not overwrite the file that failed.
  return NewProject();
}

bool TProjectFiles::IsTemplateFile(const std::string& file) const {
  std::error_code ec;
  return !sShippedProject.empty() && fs::equivalent(file, sShippedProject, ec);
}

bool TProjectFiles::NewFile() {
  if (QuerySave() == QMessageBox::Cancel) return false;
  return NewProject();
}

bool TProjectFiles::OpenFile() {
  const std::string file = RunDialog(MakeDialog(false), &openDirectory_);
  if (file.empty()) return false;
  if (QuerySave() == QMessageBox::Cancel) return false;
  return OpenProject(file);
}

bool TProjectFiles::OpenRecent(const QString& file) {
  if (QuerySave() == QMessageBox::Cancel) return false;
  return OpenProject(file.toStdString());
}

bool TProjectFiles::Save(const std::string& file) {
  std::string error;
  if (onProjectSave_ && onProjectSave_(file, error)) return true;
  if (error.empty()) error = "The project could not be saved.";
  QMessageBox::warning(owner_, QString(), QString::fromStdString("Cannot save " + file + ":\n" + error));
  return false;
}

bool TProjectFiles::SaveFile() {
  if (boTemplate || !IsFile(sProjectFileName)) return SaveFileAs();
  if (!Save(sProjectFileName)) return false;
  boDataModified = false;
  AddRecent(sProjectFileName);
  Remember();
  return true;
}

bool TProjectFiles::SaveFileAs() {
  QFileDialog* dlg = MakeDialog(true);
  dlg->setDirectory(QString::fromStdString(boTemplate ? UserFolder() : DirOf(sProjectFileName)));
  dlg->selectFile(QString::fromStdString(FileNameOf(sProjectFileName)));
  const std::string file = RunDialog(dlg, nullptr);
  if (file.empty()) return false;
  if (IsTemplateFile(file)) {
    QMessageBox::warning(owner_, QString(),
                         QString::fromStdString("Cannot save " + file +
                                                ":\nThe demo project that comes with the program is not changed; "
                                                "choose another file."));
    return false;
  }
  if (!Save(file)) return false;
  sProjectFileName = file;
  boTemplate = false;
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
  // Esc and the window's close button answer Cancel. Yes with a save that
  // did not happen (its Save As cancelled, or failed): the work is not kept,
  // so the action that asked must not go on.
  if (answer == QMessageBox::Yes && !SaveFile()) return QMessageBox::Cancel;
  return answer == QMessageBox::Yes || answer == QMessageBox::No ? answer : QMessageBox::Cancel;
}

}  // namespace zeb7::gui
