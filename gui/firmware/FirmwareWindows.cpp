/*
 * Wires the firmware download and flash upload windows into the main window. AttachFirmwareWindows
 * creates both windows and loads their settings from the settings file. It then hooks the download
 * window's backup callbacks to the main window's parameter functions, and connects the two menu
 * actions, which hand each window the current comm link whenever it is opened.
 * DetachFirmwareWindows closes both windows, saves their settings and drops their link; it does
 * nothing unless both exist.
 */
#include "gui/firmware/FirmwareWindows.h"

#include <QAction>

#include "gui/firmware/FrmDown.h"
#include "gui/firmware/FrmUpload.h"
#include "gui/link/CommDriveLink.h"
#include "gui/paramfiles/FrmParamDownload.h"
#include "gui/paramfiles/ParamFileMenus.h"
#include "gui/workspace/Main.h"
#include "link/Commands.h"
#include "model/DriveModel.h"
#include "paramfiles/ParamFile.h"
#include "workspace/IniFiles.h"
#include "workspace/Settings.h"

namespace zeb7::gui {

namespace {
TCommInterface* CommOf(TMainForm& main) {
  // Only a TCommDriveLink has a comm interface; any other link, or none, gives nullptr. For the
  // download window that means no logic and a "No connection" warning when it is shown.
  auto* link = dynamic_cast<TCommDriveLink*>(main.Link());
  return link ? &link->Comm() : nullptr;
}
}  // namespace

void AttachFirmwareWindows(TMainForm& main) {
  main.FormDownload = new TFormDownload(&main);
  main.FormUpload = new TFormUpload(&main);
  {
    // Scoped so the ini object goes away once both windows have read it.
    TIniFile ini(SettingsFileName());
    main.FormDownload->GetSettings(ini);
    main.FormUpload->GetSettings(ini);
  }
  main.FormDownload->OnFlashModifiedExit = [&main] { main.RereadParametersClick(); };
  // The flush at opening would drop the queued writes of a parameter download.
  main.FormDownload->ParameterDownloadRunning = [&main] { return ParameterDownloadRunning(main); };
  auto& backup = main.FormDownload->Backup;
  // A backup is offered only when the project has been fully read and the parameter database is
  // complete.
  backup.DatabaseSynchronised = [&main] {
    zeb7::TDriveModel* m = main.DriveModel();
    return m && m->ProjectState.ProjState() == zeb7::statDone && zeb7::DatabaseComplete(*m);
  };
  backup.Folder = [] { return ParameterFileFolder(); };
  backup.Save = [&main](const QString& file, QString& error) { return SaveParametersTo(main, file, error); };
  backup.Load = [&main](const QString& file) { return LoadParametersFrom(main, file); };
  backup.DownloadResult = [&main] { return LastParameterDownload(main); };
  backup.WriteToFlash = [&main] {
    if (main.DriveModel()) main.DriveModel()->ExchVars.SendCommand(zeb7::kDriveCmdWriteFlash);
  };
  backup.Note = [&main](const QString& line) {
    if (main.ParamDownloadDlg) main.ParamDownloadDlg->AppendLog(line);
  };
  main.FirmwareUpdateTool1->setEnabled(true);
  QObject::connect(main.FirmwareUpdateTool1, &QAction::triggered, &main, [&main] {
    // The link is looked up on every click, so a link changed since the last opening is picked up;
    // SetComm keeps the running logic when the link is the same.
    main.FormDownload->SetComm(CommOf(main));
    main.FormDownload->ShowForm();
  });
  main.UploadControllerFlash1->setEnabled(true);
  QObject::connect(main.UploadControllerFlash1, &QAction::triggered, &main, [&main] {
    main.FormUpload->SetComm(CommOf(main));
    main.FormUpload->show();
    main.FormUpload->raise();
  });
}

void DetachFirmwareWindows(TMainForm& main) {
  if (!main.FormDownload || !main.FormUpload) return;
  // A forced close, so no close query or question can hold up the program's exit.
  main.FormDownload->ProgramExit();
  main.FormUpload->hide();
  TIniFile ini(SettingsFileName());
  main.FormDownload->SaveSettings(ini);
  main.FormUpload->SaveSettings(ini);
  // Dropping the link also destroys the download logic and the calls it has queued.
  main.FormDownload->SetComm(nullptr);
  main.FormUpload->SetComm(nullptr);
}

}  // namespace zeb7::gui
