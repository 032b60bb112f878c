#pragma once
// The new/open/save/save-as/close dialogue of project files, the project
// remembered in the settings file and the last four projects.
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>

class QFileDialog;
class QWidget;

namespace zeb7::gui {

inline constexpr const char* kRecentSection = "Recent Projects";
inline constexpr int kRecentCount = 4;

class TProjectFiles : public QObject {
  Q_OBJECT
 public:
  using NewHandler = std::function<bool(const std::string& file)>;
  // Return false with the reason in `error` (empty: nothing to tell). A failed
  // open must leave the workspace as it was.
  using OpenHandler = std::function<bool(const std::string& file, std::string& error)>;
  using SaveHandler = std::function<bool(const std::string& file, std::string& error)>;

  TProjectFiles(QWidget* owner, std::string defaultFileExt, std::string defaultFileName,
                std::function<std::string()> winIniName, NewHandler onProjectNew, SaveHandler onProjectSave,
                OpenHandler onProjectOpen);

  void DataModified() { boDataModified = true; }
  // New, Open and a recent project ask the save question first.
  bool NewFile();
  bool OpenFile();
  bool SaveFile();
  bool SaveFileAs();
  // No without asking when nothing changed; Cancel also when the save the
  // user asked for did not happen (Save As cancelled, or the save failed),
  // so the action that asked goes no further and nothing is lost.
  QMessageBox::StandardButton QuerySave();
  // The start-up path: a missing file becomes a new project of that name.
  // A file that cannot be opened changes nothing and is named on OnMessage.
  bool LoadProject(std::string name);
  // The user's path (Open, a recent project): a missing, unreadable or
  // foreign file changes nothing (workspace, name, title, settings, recent
  // list) and is named in a message box.
  bool OpenProject(const std::string& name);
  bool NewProject();
  // `argument`: the first command-line argument, empty when none. A file
  // that cannot be opened never becomes the start-up project: a new one does.
  bool LoadStartupProject(const std::string& argument);
  // Opens one of the recent projects (after the save question).
  bool OpenRecent(const QString& file);
  QStringList RecentProjects() const;

  std::string sProjectFileName;
  // The project that ships with the program (the demo). It is opened as a
  // template: "&Save" asks for a place, and the shipped file is never written
  // nor remembered. With boShippedAtStart it opens at start when the user has
  // no project of their own to open (none remembered, or that one is missing).
  std::string sShippedProject;
  bool boShippedAtStart = false;
  bool boTemplate = false;  // the project open is the shipped one
  bool boNewProject = false;
  bool boDataModified = false;
  std::string sDefaultFileName, sDefaultFileExt;

  // After a new, open or save: the window title and the recent list follow.
  std::function<void()> OnChanged;
  // A status line (start-up problems, which get no box).
  std::function<void(const std::string&)> OnMessage;

 private:
  // Opens an existing file; on failure everything is as before and `error`
  // says why.
  bool TryOpen(const std::string& name, std::string& error);
  enum class TLoad { Opened, Missing, Failed };
  TLoad Load(std::string name);
  void Remember();
  bool IsTemplateFile(const std::string& file) const;
  void AddRecent(const std::string& file);
  bool Save(const std::string& file);
  QFileDialog* MakeDialog(bool save) const;
  static std::string RunDialog(QFileDialog* dlg, std::string* folder);

  QWidget* owner_;
  std::function<std::string()> winIniName_;
  NewHandler onProjectNew_;
  OpenHandler onProjectOpen_;
  SaveHandler onProjectSave_;
  std::string openDirectory_;  // where the open dialog starts
};

}  // namespace zeb7::gui
