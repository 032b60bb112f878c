#pragma once
// The drive status side of the main window as plain state: the status answer,
// status messages and error texts with their request producer, which drive
// button is down, which buttons are enabled, the parameter-set bar and the
// command codes the buttons send. A front end renders it.
#include "link/Commands.h"
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/C167Comm.h"
#include "model/TargetInfo.h"

namespace zeb7 {

// Command codes and drive command words: link/Commands.h.

// Caption colours as the main window uses them ($00BBGGRR).
inline constexpr uint32_t kColourBlack = 0x000000;
inline constexpr uint32_t kColourGreen = 0x008000;
inline constexpr uint32_t kColourRed = 0x0000FF;

enum TDriveButton : uint8_t { dbNone, dbEnableDrive, dbDisableDrive, dbControlByATA };

// What the drive reported, once each: a new status message, or an error text
// that arrived while its status bit is set (again after the bit was clear).
enum TDriveEventKind : uint8_t { deStatusMessage, deControllerError, deRuntimeError };
// The text as the drive sent it (8-bit code page).
using TDriveEventSink = std::function<void(TDriveEventKind kind, const std::string& text)>;

class TDriveStatus {
 public:
  static constexpr int kMaxMessageLines = 31;
  static constexpr int kParamSets = 16;

  explicit TDriveStatus(TTargetInfoArray& targets) : targets_(targets) {}

  // How drive commands leave (bound to TDMExchVars::SendCommand).
  std::function<void(uint16_t command)> SendCommand;
  // Called after every handled answer, so a front end can repaint.
  std::function<void()> OnChanged;

  // Observers of drive events beside the main window (the data logger); main thread.
  int AddEventSink(TDriveEventSink sink);
  void RemoveEventSink(int id);

  // Request producer, asked first by the idle poller (worker thread).
  bool MakeTelegram(TTelegram& tele);
  // Command 4; only answers from target 0 are used.
  void HandleStatusTelegram(const TTelegram& tele);
  // Commands 5, 6, 7.
  void HandleErrorTelegram(const TTelegram& tele);
  // Appends a line, keeping at most 31 (30 old ones plus the new one).
  void ShowStatusMessage(const std::string& line);

  // Fed every answer the dispatcher routes. A value the drive took (command
  // 20 answered) lives in its RAM only, lost at its next power-off, until it
  // acknowledges "Write Parameters to Flash" (drive command 4).
  void NoteAnswer(const TTelegram& tele);
  bool ValuesNotInFlash() const { return valuesNotInFlash_; }

  // Button handlers; the drive buttons ignore clicks while the status handler moves them.
  void ClickControlByATA();
  void ClickDisableDrive();
  void ClickEnableDrive();
  void ClickWriteFlash();
  void ClickParamSet(int tag);
  // The rename dialog: pre-filled text, validation of an entry (0..255, else
  // the dialog shows "???" and asks again), and sending a valid number.
  std::string RenameDefault() const;
  static std::optional<int> ParseParamVersion(std::string_view entry);
  bool RenameParamVersion(std::string_view entry);
  // After the user confirmed "Delete actual parameter set in flash ?".
  void DeleteParamSetConfirmed();

  // Rendered state.
  TDriveButton DownButton() const { return downButton_; }
  // "Disable Drive" in normal black, or "Reset Drive Error" in bold red.
  const std::string& DisableCaption() const { return disableCaption_; }
  bool DisableCaptionAlert() const { return disableAlert_; }
  uint32_t DisableCaptionColour() const { return disableAlert_ ? kColourRed : kColourBlack; }
  // "Delete Parameter Set", "Rename Param. Version", "Write Parameters to Flash".
  bool ActionButtonsEnabled() const { return downButton_ == dbDisableDrive; }
  // The parameter-set button that is down (-1: none), and each button's caption colour.
  int ParamSetDown() const { return bActiveParamPage < kParamSets ? bActiveParamPage : -1; }
  uint32_t ParamSetColour(int tag) const;
  const std::deque<std::string>& Messages() const { return messages_; }
  // Texts as received (8-bit code page); convert with Cp1252ToUtf8 for display.
  const std::string& ControllerError() const { return controllerError_; }
  const std::string& RuntimeError() const { return runtimeError_; }
  bool NoUserInput() const { return boNoUserInput; }

  std::atomic<uint16_t> wControllerStatus{0};
  uint16_t wDriveMode = 0;
  uint8_t bControllerStatus2 = 0;
  uint8_t bActiveParamPage = 0;
  uint16_t uValidParamSets = 0;
  std::atomic<uint16_t> wLatestStatusMessage{0};
  std::atomic<uint16_t> wLastStatusMsgRequested{0};
  uint16_t wLastStatusMsgRead = 0;
  std::atomic<int> iStatusPollStep{0};
  // Status answers taken from target 0 so far.
  uint32_t iStatusAnswers = 0;

 private:
  void Send(uint16_t command);
  void Changed();
  void Report(TDriveEventKind kind, const std::string& text);

  TTargetInfoArray& targets_;
  bool boNoUserInput = false;
  TDriveButton downButton_ = dbNone;
  std::string disableCaption_ = "Disable Drive";
  bool disableAlert_ = false;
  std::deque<std::string> messages_;
  std::string controllerError_;
  std::string runtimeError_;
  // An error text was reported since its status bit was last seen clear.
  bool controllerErrorReported_ = false, runtimeErrorReported_ = false;
  std::vector<std::pair<int, TDriveEventSink>> eventSinks_;
  int nextSinkId_ = 1;
  std::atomic<bool> valuesNotInFlash_{false};
};

}  // namespace zeb7
