#pragma once
// The parameter backup around flash programming. Before a connect takes the
// drive from normal mode into service mode, its parameters may be saved to a
// file; once programming has changed the flash, the drive is back in normal
// mode and its database has been read again, that file may be loaded back and
// the drive told to write its parameters to flash (new firmware usually starts
// from its defaults). This class decides when to offer what and what follows;
// the window asks the user and does the file work. Main thread only.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "firmware/FrmDownLogic.h"

namespace zeb7 {

// Keys in the "Download" section of the settings file, 1 = on (the default).
inline constexpr const char* kBackupSaveKey = "SaveParamsBefore";
inline constexpr const char* kBackupRestoreKey = "LoadParamsAfter";

// "ParamBackup_YYYYMMDD_HHMMSS.kvtp" (local time) in `folder`; "_2", "_3", ...
// before the extension while `taken` says the name exists (default: on disk).
std::string BackupFileName(const std::string& folder, std::time_t when,
                           const std::function<bool(const std::string&)>& taken = {});

// Whether the firmware window's state and the drive's last service state
// (0: none heard yet) put the drive in normal mode.
bool DriveInNormalMode(TDownloadState state, uint8_t serviceState);

class TParamBackup {
 public:
  enum TAction {
    baNone,
    baReread,        // have the drive's parameters read again
    baOfferRestore,  // ask whether to load File() back
    baGiveUp,        // the database did not come back in time: File() is not loaded
    baWriteFlash,    // tell the drive to write its parameters to flash
  };
  // How long the database may take to be read again after programming.
  static constexpr uint32_t kDatabaseLimitMs = 120000;

  bool SaveBefore = true;
  bool RestoreAfter = true;

  // A connect to service mode is about to start: offer to save first?
  bool OfferSave(TDownloadState state, uint8_t serviceState, bool databaseSynchronised) const;
  // The file now holds the drive's parameters; it replaces any earlier backup.
  void Saved(const std::string& file);
  // No backup for this programming (declined, failed, or the window closed
  // without the drive in normal mode).
  void Forget();

  // The window closed with the drive in normal mode. `programmed`: a
  // programming was completed since the window opened; `rereadRequested`: the
  // parameters are being read again already.
  TAction NormalModeReached(bool programmed, bool rereadRequested, uint32_t nowMs);
  // While waiting for the database: baOfferRestore once it is synchronised.
  TAction Poll(bool databaseSynchronised, uint32_t nowMs);
  void RestoreAnswered(bool load);
  // The download of the backup ended; the flash is written only when values
  // were written and none was refused or lost.
  TAction DownloadEnded(int valuesWritten, bool allConfirmed);

  const std::string& File() const { return file_; }
  bool Pending() const { return step_ != stIdle; }
  bool WaitingForDatabase() const { return step_ == stWaitDatabase; }
  bool Loading() const { return step_ == stLoading; }

 private:
  enum TStep { stIdle, stSaved, stWaitDatabase, stOffered, stLoading };
  TStep step_ = stIdle;
  std::string file_;
  uint32_t since_ = 0;
};

}  // namespace zeb7
