/*
 * Keeps the drive status state the main window shows, fed by answers the dispatcher routes. The
 * idle poller calls MakeTelegram, which steps through requests for pending status messages and
 * error texts. HandleStatusTelegram decodes the status answer. It updates the bits MakeTelegram
 * reads, the button state and the parameter-set bar. HandleErrorTelegram stores message and error
 * texts and reports each once to the event sinks. Both handlers end by calling OnChanged, and the
 * click handlers send drive commands through SendCommand.
 */
#include "model/DriveStatus.h"

#include <charconv>

#include "link/TelegramData.h"

namespace zeb7 {

namespace {
constexpr int kMaxTextChars = kMaxStatusTextChars;
constexpr uint16_t kBitDriveError = kStatusDriveError;
constexpr uint16_t kBitControllerErrorText = kStatusControllerErrorText;
constexpr uint16_t kBitRuntimeErrorText = kStatusRuntimeErrorText;
constexpr uint8_t kStatus2Enabled = kStatus2DriveEnabled;
constexpr uint8_t kStatus2ByThisProgram = kStatus2EnabledByProgram;
constexpr uint8_t kStatus2DriveError = kStatus2DriveErrorFlag;
}  // namespace

// Exceptions from the repaint callback are swallowed so that a front-end failure cannot abort
// answer handling.
void TDriveStatus::Changed() {
  try {
    if (OnChanged) OnChanged();
  } catch (...) {
  }
}

// Ids start at 1 and only grow, so a removed id is never handed out again.
int TDriveStatus::AddEventSink(TDriveEventSink sink) {
  eventSinks_.emplace_back(nextSinkId_, std::move(sink));
  return nextSinkId_++;
}

void TDriveStatus::RemoveEventSink(int id) {
  std::erase_if(eventSinks_, [id](const auto& s) { return s.first == id; });
}

void TDriveStatus::Report(TDriveEventKind kind, const std::string& text) {
  const auto sinks = eventSinks_;  // a sink may remove itself
  for (const auto& [id, sink] : sinks) {
    try {
      if (sink) sink(kind, text);
    } catch (...) {
    }
  }
}

// Steps 0 to 2 may each produce one request, and steps 3 and 4 produce none. When no request is
// pending, the counter goes 0→3→4→5, and the call at 5 resets it to 0 and returns false.
bool TDriveStatus::MakeTelegram(TTelegram& tele) {
  int step = iStatusPollStep;
  if (step > 4) {
    iStatusPollStep = 0;
    return false;
  }
  bool emitted = false;
  if (step == 0) {
    const uint16_t latest = wLatestStatusMessage;
    uint16_t requested = wLastStatusMsgRequested;
    if (latest != requested) {
      // Catches up at most six messages behind: latest 20, requested 10 jumps to 14; latest 12,
      // requested 10 steps to 11.
      if (latest > requested)
        requested = latest - requested > 6 ? static_cast<uint16_t>(latest - 6) : static_cast<uint16_t>(requested + 1);
      else
        requested = 0;  // the drive restarted its numbering
      wLastStatusMsgRequested = requested;
      tele.bCommand = kCmdStatusMessage;
      tele.bTarget = 0;
      tele.bLength = 1;
      // Only the low three bits of the message number go in the request.
      tele.baData[0] = static_cast<uint8_t>(requested % 8);
      emitted = true;
    } else {
      step = 1;
    }
  }
  if (!emitted && step == 1) {
    if (wControllerStatus & kBitControllerErrorText) {
      tele.bCommand = kCmdControllerError;
      tele.bTarget = 0;
      tele.bLength = 0;
      emitted = true;
    } else {
      step = 2;
    }
  }
  if (!emitted && step == 2) {
    if (wControllerStatus & kBitRuntimeErrorText) {
      tele.bCommand = kCmdRuntimeError;
      tele.bTarget = 0;
      tele.bLength = 0;
      emitted = true;
    }
  }
  // once per call, whatever steps were passed within it
  iStatusPollStep = step + 1;
  return emitted;
}

// Answers from other targets are ignored. Bytes 0–1 hold the controller status, 2–3 the latest
// message number, and 4 the drive mode.
void TDriveStatus::HandleStatusTelegram(const TTelegram& tele) {
  if (tele.bTarget != 0) return;
  ++iStatusAnswers;
  wControllerStatus = tdata::Word(tele, 0);
  wLatestStatusMessage = tdata::Word(tele, 2);
  wDriveMode = tdata::Byte(tele, 4);
  // A clear bit re-arms reporting, so the next text under a newly set bit is reported again.
  if (!(wControllerStatus & kBitControllerErrorText)) controllerErrorReported_ = false;
  if (!(wControllerStatus & kBitRuntimeErrorText)) runtimeErrorReported_ = false;
  if (tele.bLength < 6) {
    downButton_ = dbNone;
  } else {
    bControllerStatus2 = tdata::Byte(tele, 5);
    // Set while the buttons are being moved so that the click handlers ignore input meanwhile.
    boNoUserInput = true;
    // A drive error needs both the status bit and the second-status flag; only then does the
    // button become "Reset Drive Error".
    if ((wControllerStatus & kBitDriveError) && (bControllerStatus2 & kStatus2DriveError)) {
      downButton_ = dbNone;
      disableCaption_ = "Reset Drive Error";
      disableAlert_ = true;
    } else {
      disableCaption_ = "Disable Drive";
      disableAlert_ = false;
      if (!(bControllerStatus2 & kStatus2Enabled))
        downButton_ = dbDisableDrive;
      else if (bControllerStatus2 & kStatus2ByThisProgram)
        downButton_ = dbEnableDrive;
      else
        downButton_ = dbControlByATA;
    }
    boNoUserInput = false;
  }
  // An answer with at most 10 data bytes selects parameter page 0.
  if (tele.bLength <= 10) {
    bActiveParamPage = 0;
  } else {
    bActiveParamPage = tdata::Byte(tele, 11);
    // read as they stand in the telegram, even when bLength stops at byte 11
    uValidParamSets = tdata::Word(tele, 12);
  }
  Changed();
}

uint32_t TDriveStatus::ParamSetColour(int tag) const {
  // Bit `tag` of the valid-set mask: set is green, clear is red.
  return (uValidParamSets >> (tag % 32)) & 1u ? kColourGreen : kColourRed;
}

void TDriveStatus::HandleErrorTelegram(const TTelegram& tele) {
  switch (tele.bCommand) {
    case kCmdStatusMessage: {
      const uint16_t number = tdata::Word(tele, 0);
      // A repeated answer for the same number is shown and reported only once.
      if (number != wLastStatusMsgRead) {
        wLastStatusMsgRead = number;
        const std::string text = tdata::Text(tele, 2, kMaxTextChars);
        ShowStatusMessage(std::to_string(number) + ": " + text);
        Report(deStatusMessage, text);
      }
      break;
    }
    case kCmdControllerError:
      // Text that arrives while its status bit is clear is stored as empty and is not reported.
      controllerError_ = (wControllerStatus & kBitControllerErrorText) ? tdata::Text(tele, 0, kMaxTextChars) : "";
      if (!controllerError_.empty() && !controllerErrorReported_) {
        controllerErrorReported_ = true;
        Report(deControllerError, controllerError_);
      }
      break;
    case kCmdRuntimeError:
      runtimeError_ = (wControllerStatus & kBitRuntimeErrorText) ? tdata::Text(tele, 0, kMaxTextChars) : "";
      if (!runtimeError_.empty() && !runtimeErrorReported_) {
        runtimeErrorReported_ = true;
        Report(deRuntimeError, runtimeError_);
      }
      break;
    default:
      return;
  }
  Changed();
}

void TDriveStatus::ShowStatusMessage(const std::string& line) {
  while (static_cast<int>(messages_.size()) >= kMaxMessageLines) messages_.pop_front();
  messages_.push_back(line);
}

void TDriveStatus::NoteAnswer(const TTelegram& tele) {
  // A refused or abandoned request changes nothing.
  if (tele.ttType == ttNak) return;  // refused, or given up
  if (tele.bCommand == kCmdSetValue) {
    valuesNotInFlash_ = true;
  } else if (tele.bCommand == kCmdDriveCommand && tele.bLength >= 2 && tdata::Word(tele, 0) == kDriveCmdWriteFlash) {
    valuesNotInFlash_ = false;
  }
}

void TDriveStatus::Send(uint16_t command) {
  if (SendCommand) SendCommand(command);
}

void TDriveStatus::ClickControlByATA() {
  if (!boNoUserInput) Send(kDriveCmdControlByATA);
}
void TDriveStatus::ClickDisableDrive() {
  if (!boNoUserInput) Send(kDriveCmdDisable);
}
void TDriveStatus::ClickEnableDrive() {
  if (!boNoUserInput) Send(kDriveCmdEnable);
}
void TDriveStatus::ClickWriteFlash() {
  if (!boNoUserInput) Send(kDriveCmdWriteFlash);
}
void TDriveStatus::ClickParamSet(int tag) { Send(SelectParamSetCommand(tag)); }

std::string TDriveStatus::RenameDefault() const { return std::to_string(targets_[0].ParamVersion); }

std::optional<int> TDriveStatus::ParseParamVersion(std::string_view entry) {
  while (!entry.empty() && static_cast<unsigned char>(entry.front()) <= ' ') entry.remove_prefix(1);
  while (!entry.empty() && static_cast<unsigned char>(entry.back()) <= ' ') entry.remove_suffix(1);
  if (!entry.empty() && entry.front() == '+') entry.remove_prefix(1);
  int v = 0;
  auto [ptr, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), v);
  if (entry.empty() || ec != std::errc() || ptr != entry.data() + entry.size() || v < 0 || v > 255)
    return std::nullopt;
  return v;
}

bool TDriveStatus::RenameParamVersion(std::string_view entry) {
  auto v = ParseParamVersion(entry);
  if (!v) return false;
  Send(ParamVersionCommand(*v));
  return true;
}

void TDriveStatus::DeleteParamSetConfirmed() { Send(kDriveCmdDeleteParamSet); }

}  // namespace zeb7
