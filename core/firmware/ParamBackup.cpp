/*
 * Decides the parameter backup around flash programming as a small state machine. Saved arms it,
 * and NormalModeReached moves it on to waiting for the database. Poll then offers the restore or
 * gives up after kDatabaseLimitMs, and RestoreAnswered and DownloadEnded finish it. Each of these
 * acts only in its own step and otherwise returns baNone or does nothing. The free helpers build a
 * backup file name that is not yet taken and judge whether the drive is in normal mode.
 */
#include "firmware/ParamBackup.h"

#include <cstdio>
#include <filesystem>

#include "link/Commands.h"

namespace zeb7 {

std::string BackupFileName(const std::string& folder, std::time_t when,
                           const std::function<bool(const std::string&)>& taken) {
  std::tm local{};
  // localtime_r (POSIX) converts to local time without shared static state.
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  const std::filesystem::path base = std::filesystem::path(folder) / ("ParamBackup_" + std::string(stamp));
  auto exists = [&taken](const std::string& s) {
    if (taken) return taken(s);
    std::error_code ec;
    // On an error this overload returns false, so a name that cannot be checked counts as free.
    return std::filesystem::exists(s, ec);
  };
  std::string name = base.string() + ".kvtp";
  // Two backups within one second must not overwrite each other.
  for (int n = 2; exists(name) && n < 1000; ++n) name = base.string() + "_" + std::to_string(n) + ".kvtp";
  return name;
}

bool DriveInNormalMode(TDownloadState state, uint8_t serviceState) {
  // The top bit is masked off; 0 means nothing has been reported yet and is accepted.
  const uint8_t low = serviceState & 0x7F;
  if (low != 0 && low != kServiceNormalMode) return false;
  // After a failed connect the drive may still be in normal mode; only its own
  // report says so.
  return state == dlsNormalMode || (state == dlsError && low == kServiceNormalMode);
}

bool TParamBackup::OfferSave(TDownloadState state, uint8_t serviceState, bool databaseSynchronised) const {
  return SaveBefore && databaseSynchronised && DriveInNormalMode(state, serviceState);
}

void TParamBackup::Saved(const std::string& file) {
  file_ = file;
  step_ = stSaved;
}

void TParamBackup::Forget() { step_ = stIdle; }

TParamBackup::TAction TParamBackup::NormalModeReached(bool programmed, bool rereadRequested, uint32_t nowMs) {
  if (step_ != stSaved) return baNone;
  if (!programmed || !RestoreAfter) {
    Forget();
    return baNone;
  }
  step_ = stWaitDatabase;
  since_ = nowMs;
  return rereadRequested ? baNone : baReread;
}

TParamBackup::TAction TParamBackup::Poll(bool databaseSynchronised, uint32_t nowMs) {
  if (step_ != stWaitDatabase) return baNone;
  if (!RestoreAfter) {
    Forget();
    return baNone;
  }
  if (databaseSynchronised) {
    step_ = stOffered;
    return baOfferRestore;
  }
  // The unsigned subtraction stays right across a wrap of the millisecond counter: a start at
  // 4294960000 and now = 5000 give 12296 ms.
  if (nowMs - since_ > kDatabaseLimitMs) {
    Forget();
    return baGiveUp;
  }
  return baNone;
}

void TParamBackup::RestoreAnswered(bool load) {
  if (step_ == stOffered) step_ = load ? stLoading : stIdle;
}

TParamBackup::TAction TParamBackup::DownloadEnded(int valuesWritten, bool allConfirmed) {
  if (step_ != stLoading) return baNone;
  step_ = stIdle;
  // Zero values written, or any value unconfirmed, ends the backup without writing to flash.
  return valuesWritten > 0 && allConfirmed ? baWriteFlash : baNone;
}

}  // namespace zeb7
