/*
 * Wires the main window's parameter-file actions: save, load, examine a file, the parameter tree
 * and the communication view. Saving sends a disable and waits for it, then makes sure the
 * database is complete. Both waits run in nested event loops that keep the link served, and only
 * then is the file written. Loading, and the preview's "load ticked", go through one download
 * dialog kept on the main window, which does its own disabling and waiting in its timer. The
 * shared state is a function-static folder used by every file dialog, plus a heap struct that
 * holds the lazily created secondary windows.
 */
#include "gui/paramfiles/ParamFileMenus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include "gui/link/CommDriveLink.h"
#include "gui/paramfiles/FrmParamDownload.h"
#include "gui/paramfiles/FrmParameterPreview.h"
#include "gui/views/FrmDebug.h"
#include "gui/views/FrmParameterTree.h"
#include "gui/workspace/Main.h"
#include "link/Commands.h"
#include "link/TextCodec.h"
#include "model/DriveModel.h"
#include "paramfiles/ParamFile.h"

namespace zeb7::gui {

namespace {

constexpr const char* kFilter = "ZEB7 Parameters (*.kvtp)";

// Both parameter file dialogs start here; a chosen file's folder becomes it.
// The program's own folder, unless it cannot take files (an installed program
// lives in /usr/bin): then the user's documents folder.
QString& ParamFolder() {
  // The initializer runs once on first use; the returned reference lets callers overwrite the
  // folder afterwards.
  static QString folder = [] {
    const QString own = QCoreApplication::applicationDirPath();
    if (QFileInfo(own).isWritable()) return own;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !docs.isEmpty() && QDir(docs).exists() ? docs : QDir::homePath();
  }();
  return folder;
}

zeb7::TCommInterface* CommOf(TMainForm& main) {
  // Only a TCommDriveLink exposes a comm interface. Any other link, or none, gives null, which the
  // download dialog reports as no connection.
  auto* link = dynamic_cast<TCommDriveLink*>(main.Link());
  return link ? &link->Comm() : nullptr;
}

// Runs the event loop (which serves the link's hand-overs) until `done` or `ms` passed.
bool WaitServing(const std::function<bool()>& done, int ms, const std::function<void(int)>& progress = {}) {
  QElapsedTimer t;
  t.start();
  // Each pass runs a nested loop for at most 100 ms, so done is checked about ten times a second.
  // Progress is the elapsed share: ms 30000 after 15000 ms gives 50. max guards the division.
  while (!done() && t.elapsed() < ms) {
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    if (progress) progress(static_cast<int>(t.elapsed() * 100 / std::max(ms, 1)));
  }
  // done is checked again after the loop, so a condition met during the last slice still counts as
  // success.
  return done();
}

void SendDisable(TMainForm& main) {
  if (main.DriveModel()) main.DriveModel()->ExchVars.SendCommand(zeb7::kDriveCmdDisable);
}

// Up to 40 times, 100 ms apart, until the drive reports itself disabled.
void WaitDisabled(TMainForm& main) {
  zeb7::TDriveModel* m = main.DriveModel();
  if (!m) return;
  // Disable is re-sent on each pass, and the loop stops as soon as the drive reports itself
  // disabled. Nothing is returned, and callers continue either way.
  for (int i = 0; i < 40 && m->Status.DownButton() != zeb7::dbDisableDrive; ++i) {
    SendDisable(main);
    WaitServing([m] { return m->Status.DownButton() == zeb7::dbDisableDrive; }, 100);
  }
}

QString OpenParamFile(TMainForm& main, const QString& title) {
  QFileDialog dlg(&main, title, ParamFolder(), kFilter);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix("kvtp");
  // Cancel, or no selected file, returns an empty string, which callers treat as nothing to do.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  const QString file = dlg.selectedFiles().front();
  // The chosen file's folder becomes the start folder for later open and save dialogs.
  ParamFolder() = QFileInfo(file).absolutePath();
  return file;
}

// Each window is created on first use and then reused; a null pointer means not yet created.
struct TParamWindows {
  TFormParameterPreview* preview = nullptr;
  TFormParameterTree* tree = nullptr;
  TFormDebug* debug = nullptr;
};

// Asks before writing a file made for another drive; false when the user declines.
bool ConfirmTypePlate(TMainForm& main, const QString& file) {
  zeb7::TDriveModel* m = main.DriveModel();
  std::vector<std::string> lines;
  std::string error;
  if (!m || !zeb7::ReadFileLines(file.toStdString(), lines, error)) return true;  // the dialog reports it
  const auto diff = zeb7::TypePlateDifferences(lines, *m);
  if (diff.empty()) return true;
  QString text = "The type plate of this file differs from the connected drive's:\n";
  // At most eight differences are listed, so a very different file does not produce an oversized
  // box.
  for (size_t i = 0; i < diff.size() && i < 8; ++i) text += "\n" + QString::fromStdString(zeb7::Latin1ToUtf8(diff[i]));
  text += "\n\nLoad the parameters anyway?";
  // No is the default button, so pressing Enter declines the load.
  return QMessageBox::question(&main, "Load Parameters", text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

TParamDownloadDlg& DownloadDialog(TMainForm& main) {
  // The dialog is created once and kept on the main window. Its CommProvider looks the link up
  // again at each start.
  if (!main.ParamDownloadDlg) {
    main.ParamDownloadDlg = new TParamDownloadDlg(main.DriveModel(), &main);
    main.ParamDownloadDlg->CommProvider = [&main] { return CommOf(main); };
  }
  return *main.ParamDownloadDlg;
}

void StartDownload(TMainForm& main, const QString& file, std::optional<std::set<int32_t>> keys = std::nullopt) {
  if (!ConfirmTypePlate(main, file)) return;
  TParamDownloadDlg& dlg = DownloadDialog(main);
  dlg.show();
  dlg.raise();
  dlg.StartParameterDownload(file, std::move(keys));
}

}  // namespace

QString ParameterFileFolder() { return ParamFolder(); }
void SetParameterFileFolder(const QString& folder) { ParamFolder() = folder; }

bool LoadParametersFrom(TMainForm& main, const QString& file) {
  TParamDownloadDlg& dlg = DownloadDialog(main);
  dlg.show();
  dlg.raise();
  dlg.StartParameterDownload(file);
  // Busy is false when the start failed at once (for example an unreadable file or no link), so
  // the return tells whether a download is now running.
  return dlg.Busy();
}

bool ParameterDownloadRunning(const TMainForm& main) {
  return main.ParamDownloadDlg && main.ParamDownloadDlg->Busy();
}

zeb7::TDownloadSummary LastParameterDownload(const TMainForm& main) {
  return main.ParamDownloadDlg ? main.ParamDownloadDlg->Summary() : zeb7::TDownloadSummary{};
}

bool SaveParametersTo(TMainForm& main, const QString& file, QString& error, int completeLimitMs) {
  zeb7::TDriveModel* m = main.DriveModel();
  if (!m) {
    error = "No drive data model";
    return false;
  }
  // Saving needs every parameter. A search is started and waited for up to completeLimitMs.
  if (!zeb7::DatabaseComplete(*m)) {
    m->ProjectState.SearchParams();
    QProgressDialog progress("Reading every parameter from the drive ...", "Cancel", 0, 100, &main);
    progress.setWindowModality(Qt::WindowModal);
    // The progress dialog appears only if the wait lasts longer than 300 ms.
    progress.setMinimumDuration(300);
    bool cancelled = false;
    const bool complete = WaitServing(
        [&] {
          cancelled = progress.wasCanceled();
          return cancelled || zeb7::DatabaseComplete(*m);
        },
        completeLimitMs, [&](int pct) { progress.setValue(std::min(pct, 99)); });
    // Timeout and cancel both leave the file unwritten.
    if (!complete || cancelled) {
      error = "The drive did not deliver every parameter: the parameters were not saved";
      return false;
    }
  }
  std::string why;
  if (!zeb7::WriteParameterFile(*m, file.toStdString(), why)) {
    error = QString::fromStdString(why);
    return false;
  }
  return true;
}

void ConnectParameterFileMenus(TMainForm& main) {
  // The lambdas below capture w as a raw pointer; it lives until the main window is destroyed.
  auto* w = new TParamWindows;
  QObject::connect(&main, &QObject::destroyed, [w] { delete w; });

  main.SaveParametersas1->setEnabled(true);
  QObject::connect(main.SaveParametersas1, &QAction::triggered, &main, [&main] {
    // The disable goes out before the file dialog opens; WaitDisabled then confirms it once a file
    // has been chosen.
    SendDisable(main);
    QFileDialog dlg(&main, "Save Parameters", ParamFolder(), kFilter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix("kvtp");
    // An existing file is replaced without asking.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // Pre-fills the name box with the pattern, so the dialog opens listing parameter files.
    dlg.selectFile("*.kvtp");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QString file = dlg.selectedFiles().front();
    ParamFolder() = QFileInfo(file).absolutePath();
    WaitDisabled(main);
    QString error;
    if (!SaveParametersTo(main, file, error)) QMessageBox::critical(&main, "Save Parameters", error);
  });

  main.LoadParameters1->setEnabled(true);
  QObject::connect(main.LoadParameters1, &QAction::triggered, &main, [&main] {
    SendDisable(main);
    const QString file = OpenParamFile(main, "Load Parameters");
    if (file.isEmpty()) return;
    StartDownload(main, file);  // disabling and waiting run in the dialog's timer
  });

  main.ExamineParameterFile1->setEnabled(true);
  QObject::connect(main.ExamineParameterFile1, &QAction::triggered, &main, [&main, w] {
    const QString file = OpenParamFile(main, "Examine Parameter file");
    if (file.isEmpty()) return;
    if (!w->preview) {
      w->preview = new TFormParameterPreview(main.DriveModel(), &main);
      w->preview->OnLoadTicked = [&main](const QString& f, const std::set<int32_t>& keys) {
        // An empty set would write nothing, so the user is told and no download starts.
        if (keys.empty()) {
          QMessageBox::information(&main, "Parameter Preview", "No ticked parameter can be written to the drive.");
          return;
        }
        SendDisable(main);
        StartDownload(main, f, keys);
      };
    }
    w->preview->show();
    w->preview->raise();
    w->preview->DisplayParameterFile(file);
  });

  // Any earlier handlers of Parameters1 are removed so that only the one below runs.
  QObject::disconnect(main.Parameters1, &QAction::triggered, nullptr, nullptr);
  main.Parameters1->setEnabled(true);
  QObject::connect(main.Parameters1, &QAction::triggered, &main, [&main, w] {
    // A search starts at each open, so the tree is rebuilt from the newest data the model holds.
    if (main.DriveModel()) main.DriveModel()->ProjectState.SearchParams();
    if (!w->tree) w->tree = new TFormParameterTree(main.DriveModel(), &main);
    w->tree->Rebuild();
    w->tree->show();
    w->tree->raise();
  });

  main.ShowCommunication1->setEnabled(true);
  QObject::connect(main.ShowCommunication1, &QAction::triggered, &main, [&main, w] {
    if (!w->debug) {
      w->debug = new TFormDebug(&main);
      // The communication view resolves the link through CommOf when it needs it, as the download
      // dialog does.
      w->debug->CommProvider = [&main] { return CommOf(main); };
    }
    w->debug->show();
    w->debug->raise();
  });
}

}  // namespace zeb7::gui
