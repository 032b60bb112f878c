#pragma once
// The main window's parameter file and inspection entries: "Sa&ve Parameters
// as...", "Load &Parameters...", "Exa&mine Parameter file...", "&Parameters"
// (the tree) and "&Show Communication". Connected once after the menus exist.
#include <QString>

#include "paramfiles/ParamDownload.h"

namespace zeb7::gui {

class TMainForm;

void ConnectParameterFileMenus(TMainForm& main);

// The save command without its dialog: waits (serving the link) until the
// database is complete, then writes. False with `error` when the drive does
// not finish or the file cannot be written.
bool SaveParametersTo(TMainForm& main, const QString& file, QString& error, int completeLimitMs = 30000);

// The folder both parameter file dialogs start in: the last one chosen.
QString ParameterFileFolder();
void SetParameterFileFolder(const QString& folder);

// Loads a file into the drive through the download dialog, without the type
// plate question (for a file just saved from this drive, whose type plate a
// firmware update may have changed). False when the download did not start.
bool LoadParametersFrom(TMainForm& main, const QString& file);
// A download is disabling the drive, waiting for the database or writing.
bool ParameterDownloadRunning(const TMainForm& main);
// The outcome of the last download that finished (empty when none did).
zeb7::TDownloadSummary LastParameterDownload(const TMainForm& main);

}  // namespace zeb7::gui
