/*
 * Runs the flash download as a state machine shared by two threads. The buttons, CloseQuery and
 * Close ask for states through SetState in the main thread. OnIdle, on the link's worker, turns
 * each Start state into its Wait state and posts the matching telegrams. The answer, NAK and
 * missing-ack callbacks move the Wait states on to Connected, Erased, Programmed, NormalMode or
 * Error. Every change goes through Transition, a compare-exchange that also does the logging,
 * labels and control enabling; FDoRunAll makes Transition chain connect, erase, program and
 * disconnect. FPostLock keeps a Cancel or an error flush from landing between the idle function's
 * state read and its posts.
 */
#include "firmware/FrmDownLogic.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>

#include "firmware/ChkInput.h"
#include "link/TelegramData.h"

namespace zeb7 {

namespace {

// Output longer than 255 characters is cut off by snprintf, since the buffer holds 256 bytes
// including the terminator.
template <class... A>
std::string Format(const char* fmt, A... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// The millisecond count is cut to 32 bits, so it wraps about every 49.7 days; the unsigned
// subtraction in IdleWait still gives the right elapsed time across a wrap, as long as the
// interval is shorter than that.
uint32_t SteadyTick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Seconds IdleWait allows for a connect or disconnect answer, and below for the normal-mode
// answer, before it gives up.
constexpr uint32_t kConnectSeconds = 10;
constexpr uint32_t kNormalModeSeconds = 3;
// The read-back asks for 64-byte windows at multiples of 64.
constexpr uint32_t kReadWindowMask = ~static_cast<uint32_t>(kFlashBlockBytes - 1);

}  // namespace

// The array must list the names in the enum's order; any value outside it reads "?".
const char* DownloadStateName(TDownloadState s) {
  static const char* const kNames[] = {"dlsNormalMode",        "dlsStartConnect",   "dlsWaitForConnect",
                                       "dlsConnected",         "dlsStartDisconnect", "dlsWaitForDisconnect",
                                       "dlsDisconnected",      "dlsErasing",        "dlsWaitForErasure",
                                       "dlsErased",            "dlsProgramming",    "dlsWaitForProgramming",
                                       "dlsProgrammed",        "dlsStartNormalMode", "dlsWaitNormalMode",
                                       "dlsError",             "dlsVerifying",      "dlsWaitForVerify"};
  const int i = static_cast<int>(s);
  return i >= 0 && i < static_cast<int>(std::size(kNames)) ? kNames[i] : "?";
}

// The output is cleared first, so every flag a case does not set stays false.
bool ControlsFor(TDownloadState s, TControlEnable& e) {
  e = {};
  switch (s) {
    case dlsNormalMode:
    case dlsDisconnected:
    case dlsError:
      e.RunAll = e.Connect = e.File = e.Tabs = e.Cancel = true;
      return true;
    case dlsStartConnect:
    case dlsWaitForConnect:
    case dlsStartDisconnect:
    case dlsWaitForDisconnect:
    case dlsWaitNormalMode:
      e.File = e.Cancel = true;
      return true;
    case dlsConnected:
      e.File = e.Cancel = e.Disconnect = e.Program = e.Erase = true;
      return true;
    case dlsErasing:
    case dlsWaitForErasure:
    case dlsProgramming:
    case dlsWaitForProgramming:
    case dlsVerifying:
    case dlsWaitForVerify:
      e.Cancel = true;
      return true;
    case dlsErased:
      e.File = e.Cancel = e.Disconnect = e.Program = true;
      return true;
    case dlsProgrammed:
      e.File = e.Cancel = e.Disconnect = true;
      return true;
    case dlsStartNormalMode:
      // Returning false tells Transition to post nothing, so the controls keep whatever they
      // showed before.
      return false;
  }
  return false;
}

// Exact, case-sensitive comparison with the target names; "dsp" gives -1.
int FlashTargetIndex(const std::string& name) {
  for (int i = 0; i < kFlashTargetCount; ++i)
    if (name == kFlashTargetNames[i]) return i;
  return -1;
}

// The default tick is the steady clock; tests replace it through SetTick.
TDownloadLogic::TDownloadLogic(TCommInterface& comm, IDownloadView& view, TPostFunction post)
    : FComm(comm), FView(view), FPost(std::move(post)), FTick(SteadyTick), FReader(comm) {
  for (int i = 0; i < kFlashTargetCount; ++i) aFromAddr[i] = aToAddr[i] = "0x000000";
}

// Close removes the callbacks that hold this object, so the link does not call a destroyed object.
TDownloadLogic::~TDownloadLogic() {
  if (FShown) Close();
}

// --- output, always through the main thread ----------------------------------------

void TDownloadLogic::Post(std::function<void()> fn) {
  // Without a post function, every view update is silently dropped.
  if (FPost) FPost(std::move(fn));
}
void TDownloadLogic::Log(const std::string& s) {
  // The text is captured by value because the call runs later on the main thread; capturing this
  // means the object must still exist when it runs.
  Post([this, s] { FView.LogMessage(s); });
}
void TDownloadLogic::SpiLabel(const std::string& s) {
  Post([this, s] { FView.SetSpiLabel(s); });
}
void TDownloadLogic::FlashLabel(const std::string& s) {
  Post([this, s] { FView.SetFlashLabel(s); });
}
void TDownloadLogic::CommStatus(const std::string& s) {
  SpiLabel(s);
  Log(s);
}
void TDownloadLogic::FlashStatus(const std::string& s) {
  FlashLabel(s);
  Log(s);
}
void TDownloadLogic::Progress(int p) {
  Post([this, p] { FView.SetProgress(p); });
}

// --- state ---------------------------------------------------------------------------

bool TDownloadLogic::Transition(TDownloadState from, TDownloadState v) {
  // Fails when nothing would change, or when the state is no longer `from` (another thread moved
  // it first). During RUN ALL a requested state is redirected: Connected becomes Erasing, Erased
  // becomes Programming, Programmed becomes StartDisconnect. The first switch reports the
  // requested state and the second reports the stored one, so a connect under RUN ALL logs
  // "connected" and then "erasing...".
  if (from == v) return false;
  TDownloadState target = v;
  const bool runAll = FDoRunAll;
  if (runAll) {
    if (v == dlsConnected) target = dlsErasing;
    if (v == dlsErased) target = dlsProgramming;
    if (v == dlsProgrammed) target = dlsStartDisconnect;
  }
  if (!FState.compare_exchange_strong(from, target)) return false;

  // Set from the requested value, so a Programmed that RUN ALL redirects to StartDisconnect still
  // counts as programmed.
  if (v == dlsProgrammed) FProgrammed = true;
  switch (v) {
    case dlsNormalMode: Log("----------------"); break;
    case dlsConnected: CommStatus("connected"); break;
    case dlsDisconnected: CommStatus("disconnected"); break;
    case dlsErased: FlashStatus("erased"); break;
    case dlsProgrammed: FlashStatus("programmed"); break;
    case dlsError: CommStatus("ERROR"); break;
    default: break;
  }
  // During RUN ALL only Cancel is offered; a Disconnected or Error ends the chain and the table of
  // the new state applies again.
  bool enableByTable = !runAll;
  if (runAll) {
    TControlEnable onlyCancel;
    onlyCancel.Cancel = true;
    Post([this, onlyCancel] { FView.EnableControls(onlyCancel); });
    if (v == dlsDisconnected || v == dlsError) {
      FDoRunAll = false;
      enableByTable = true;  // the chain has ended: the controls of the state apply
    }
  }
  TControlEnable e;
  if (enableByTable && ControlsFor(target, e)) Post([this, e] { FView.EnableControls(e); });
  switch (target) {
    case dlsStartConnect: CommStatus("connecting..."); break;
    case dlsStartDisconnect: CommStatus("disconnecting..."); break;
    case dlsErasing:
      FlashStatus("erasing...");
      // Marked as soon as an erase or programming starts, whether or not it succeeds, so Exit
      // Service Mode reports a possibly changed flash.
      FFlashModified = true;
      break;
    case dlsProgramming:
      FlashStatus("programming...");
      FFlashModified = true;
      FVerified = false;
      FProgrammed = false;
      break;
    case dlsVerifying: FlashStatus("verifying..."); break;
    case dlsStartNormalMode: CommStatus("resetting system..."); break;
    default: break;
  }
  return true;
}

// Retries when another thread changes the state between the load and the compare-exchange; it
// returns once the state equals v or one transition from the current value has succeeded, even if
// RUN ALL redirected it.
void TDownloadLogic::SetState(TDownloadState v) {
  for (;;) {
    const TDownloadState cur = FState.load();
    if (cur == v || Transition(cur, v)) return;
  }
}

// --- lifecycle -----------------------------------------------------------------------

void TDownloadLogic::RegisterCallbacks() {
  FComm.AddReceiveFunction(TelegramFunction(this, &TDownloadLogic::OnFlashTelegram));
  FComm.AddMissingAckFunction(TelegramFunction(this, &TDownloadLogic::OnMissingAck));
  FComm.AddNakFunction(TelegramFunction(this, &TDownloadLogic::OnNak));
  FComm.AddIdleFunction(WakeUpFunction(this, &TDownloadLogic::OnIdle));
}

void TDownloadLogic::RemoveCallbacks() {
  // Removes the same four functions RegisterCallbacks added, starting with the idle function.
  FComm.RemoveIdleFunction(WakeUpFunction(this, &TDownloadLogic::OnIdle));
  FComm.RemoveReceiveFunction(TelegramFunction(this, &TDownloadLogic::OnFlashTelegram));
  FComm.RemoveMissingAckFunction(TelegramFunction(this, &TDownloadLogic::OnMissingAck));
  FComm.RemoveNakFunction(TelegramFunction(this, &TDownloadLogic::OnNak));
}

bool TDownloadLogic::Show(bool parameterDownloadRunning) {
  if (parameterDownloadRunning) {
    Log("A parameter download is running; wait until it has finished.");
    return false;
  }
  FDoRunAll = false;
  FState = dlsStartConnect;  // so that the next line reports and enables as for a fresh start
  SetState(dlsNormalMode);
  FTeleCounter = 0;
  FProgrammed = false;
  FRefusedCloses = 0;
  Progress(0);
  // The priority is saved only on the first Show, so a repeated Show does not store tpHigher as
  // the value to restore.
  if (!FShown) FSavedPriority = FComm.Priority();
  FComm.SetPriority(tpHigher);
  RegisterCallbacks();
  // Drops whatever other users still had queued before flash telegrams start.
  FComm.FlushSendQueue();
  FShown = true;
  return true;
}

TDownloadLogic::TCloseAnswer TDownloadLogic::CloseQuery() {
  // Each refusal asks the drive for normal mode again; with kRefusalsBeforeAsking at 3, the first
  // two calls give caRefused and the third gives caAskUser.
  if (FState == dlsNormalMode) return caClose;
  SetState(dlsStartNormalMode);
  return ++FRefusedCloses >= kRefusalsBeforeAsking ? caAskUser : caRefused;
}

void TDownloadLogic::Close() {
  {
    // Waits until the idle function has finished its posts, so the switch to normal mode does not
    // land in the middle of its state handling.
    std::lock_guard lock(FPostLock);
    FDoRunAll = false;
    SetState(dlsNormalMode);
  }
  RemoveCallbacks();
  FReader.Clear();
  FImage.Clear();
  // The priority is restored only if Show had saved it.
  if (FShown) FComm.SetPriority(FSavedPriority);
  FShown = false;
  FRefusedCloses = 0;
  TControlEnable e;
  e.RunAll = e.Connect = e.File = e.Tabs = e.Cancel = true;
  Post([this, e] { FView.EnableControls(e); });
}

// --- image and erase setup -----------------------------------------------------------

bool TDownloadLogic::LoadHexFile() {
  // The loader's messages are collected first and then logged through the post function, in their
  // original order.
  const std::string& name = aFilename[iTab];
  std::vector<std::string> lines;
  const bool ok = FImage.LoadHexFile(name, [&lines](const std::string& s) { lines.push_back(s); });
  for (const auto& s : lines) Log(s);
  if (!ok) return false;
  if (FImage.DataList().empty()) {
    // Nothing to program: the erase range would run from 0x7FFFFFFF down to 0.
    Log("File " + name + " holds no data!");
    return false;
  }
  return true;
}

// Mode 0 takes the erase range from the loaded image and shows it, mode 1 takes the typed
// addresses, and any other mode (2 is the erase-all in PostErase) needs no range.
bool TDownloadLogic::CheckEraseSetup() {
  switch (aErasureMode[iTab]) {
    case 0: {
      if (!LoadHexFile()) return false;
      FLowerErase = static_cast<int32_t>(FImage.uLowerProgAddr());
      FUpperErase = static_cast<int32_t>(FImage.uUpperProgAddr());
      aFromAddr[iTab] = "0x" + AddrToHex(FImage.uLowerProgAddr(), 6);
      aToAddr[iTab] = "0x" + AddrToHex(FImage.uUpperProgAddr(), 6);
      const std::string from = aFromAddr[iTab], to = aToAddr[iTab];
      Post([this, from, to] { FView.ShowEraseRange(from, to); });
      return true;
    }
    case 1: {
      int32_t from = 0, to = 0;
      // Both typed addresses must lie in 0..0xFFFFFF and the end must not be below the start;
      // "0x1000" to "0x0FFF" is rejected as an end address.
      if (!ParseNumber(aFromAddr[iTab], from) || from < 0 || from > 0xFFFFFF) {
        Log("\"Start Address\": Invalid number");
        return false;
      }
      if (!ParseNumber(aToAddr[iTab], to) || to < 0 || to > 0xFFFFFF || to < from) {
        Log("\"End Address\": Invalid number");
        return false;
      }
      FLowerErase = from;
      FUpperErase = to;
      return true;
    }
    default:
      return true;
  }
}

// --- buttons -------------------------------------------------------------------------

void TDownloadLogic::ConnectClick() {
  // The hook can refuse, and then the state stays as it is.
  if (BeforeServiceMode && !BeforeServiceMode()) return;
  FDoRunAll = false;
  SetState(dlsStartConnect);
}

bool TDownloadLogic::EraseClick() {
  if (!CheckEraseSetup()) return false;
  // The mode is copied at the click, so PostErase uses the mode this erase began with even if the
  // tab's setting changes later.
  FEraseMode = aErasureMode[iTab];
  SetState(dlsErasing);
  return true;
}

bool TDownloadLogic::ProgramClick() {
  // The file is read again on each click, so programming uses the file as it is now.
  if (!LoadHexFile()) return false;
  SetState(dlsProgramming);
  return true;
}

void TDownloadLogic::DisconnectClick() { SetState(dlsStartDisconnect); }

void TDownloadLogic::CancelClick() {
  // The lock keeps the idle function from posting blocks between the state change and the flush.
  std::lock_guard lock(FPostLock);
  const TDownloadState s = FState;
  if (s == dlsNormalMode || s == dlsDisconnected) return;
  FDoRunAll = false;
  SetState(dlsStartDisconnect);
  // Blocks still queued would go on being programmed.
  FlushLocked();
}

bool TDownloadLogic::RunAllClick() {
  // The second LoadHexFile loads the image for modes 1 and 2 as well, since only mode 0 loads it
  // inside CheckEraseSetup.
  if (!CheckEraseSetup() || !LoadHexFile()) return false;
  if (BeforeServiceMode && !BeforeServiceMode()) return false;
  FEraseMode = aErasureMode[iTab];
  RegisterCallbacks();
  FComm.FlushSendQueue();
  // Set before the state change, so Transition already redirects the answers of this run.
  FDoRunAll = true;
  SetState(dlsStartConnect);
  return true;
}

void TDownloadLogic::ExitServiceModeClick() {
  // The callback runs once per modification, because the flag is cleared after it.
  if (FFlashModified) {
    if (OnFlashModifiedExit) OnFlashModifiedExit();
    FFlashModified = false;
  }
  Post([this] { FView.CloseWindow(); });
}

// Every caller holds FPostLock. It drops the queued telegrams and any read-back in progress.
void TDownloadLogic::FlushLocked() {
  FComm.FlushSendQueue();
  FReader.Clear();
}

// --- telegrams -----------------------------------------------------------------------

void TDownloadLogic::PostSimple(uint8_t command, uint8_t target, int retries) {
  // The telegram's owner is this object, which is how Mine recognises its answers; retries default
  // to 8.
  auto t = std::make_unique<TTelegram>(this);
  t->bCommand = command;
  t->bTarget = target;
  t->iRetry = retries;
  FComm.PostTelegram(std::move(t));
}

void TDownloadLogic::PostErase() {
  auto t = std::make_unique<TTelegram>(this);
  t->bTarget = static_cast<uint8_t>(FTargetFlash.load());
  t->fCritical = true;
  // Mode 2 erases the whole target without a payload; otherwise the payload is the lower and upper
  // erase addresses as two dwords, 8 bytes in all.
  if (FEraseMode == 2) {
    t->bCommand = kCmdFlashEraseAll;
  } else {
    t->bCommand = kCmdFlashErase;
    t->bLength = 8;
    tdata::SetDWord(*t, 0, static_cast<uint32_t>(FLowerErase));
    tdata::SetDWord(*t, 4, static_cast<uint32_t>(FUpperErase));
  }
  FComm.PostTelegram(std::move(t));
}

void TDownloadLogic::PostProgramBlocks() {
  for (const TDownloadObject& b : FImage.DataList()) {
    // Cancel takes the lock for its flush; a block is never queued behind it.
    if (FState != dlsWaitForProgramming) return;
    auto t = std::make_unique<TTelegram>(this);
    t->bCommand = kCmdFlashProgram;
    t->bTarget = static_cast<uint8_t>(FTargetFlash.load());
    // Four address bytes plus the block's data, so a 64-byte block is sent with length 68.
    t->bLength = static_cast<uint8_t>(4 + b.bLength);
    tdata::SetDWord(*t, 0, b.uAddress);
    std::copy(b.baData.begin(), b.baData.begin() + b.bLength, t->baData.begin() + 4);
    FComm.PostTelegram(std::move(t));
  }
}

// The read-back reader sees every telegram first; false passes other owners' telegrams on to other
// receivers.
bool TDownloadLogic::OnFlashTelegram(std::unique_ptr<TTelegram>& tele) {
  if (!tele) return false;
  if (FReader.OnTelegram(tele)) return true;
  if (!Mine(*tele)) return false;
  if (tele->bCommand >= kCmdFlashState && tele->bCommand <= kCmdFlashProgram)
    OnFlashAnswer(*tele);
  else if (tele->bCommand >= kCmdServiceConnect && tele->bCommand <= kCmdNormalMode)
    OnServiceAnswer(*tele);
  return true;
}

void TDownloadLogic::OnFlashAnswer(const TTelegram& t) {
  if (t.bLength < kFlashAnswerLength) return;  // no stale bytes of an earlier answer
  FFlashState = t.baData[0];
  // The error byte is read as signed, so 0xFF shows as -1.
  FFlashError = static_cast<int8_t>(t.baData[2]);
  const int32_t id = tdata::SignedWord(t, 4);
  switch (t.baData[0]) {
    case kFlashStateError: {
      FlashLabel(Format("FLASH ERROR %d, ID = 0x%X", int(FFlashError.load()), static_cast<unsigned>(id)));
      // The flash label above is posted before the lock, so the error shows even while the idle
      // function holds the lock.
      std::lock_guard lock(FPostLock);
      SetState(dlsError);
      FlushLocked();  // the rest of the image must not be programmed after an error
      break;
    }
    case kFlashStateErasing: FlashLabel("erasing..."); break;
    case kFlashStateErased:
      FlashLabel("erased");
      Transition(dlsWaitForErasure, dlsErased);
      break;
    case kFlashStateProgramming: FlashLabel("programing..."); break;
    case kFlashStateBlockProgrammed: {
      // Only confirmations of program blocks during the wait count; a late one
      // after a Cancel or an error must not complete a programming.
      if (t.bCommand != kCmdFlashProgram || FState != dlsWaitForProgramming) break;
      // Counts confirmed blocks; progress shows every 20th. With 250 blocks, block 20 gives 8% and
      // block 40 gives 16%, and block 250 ends the wait.
      const int32_t n = ++FTeleCounter;
      const int32_t total = static_cast<int32_t>(FImage.DataList().size());
      if (n == total) {
        // With verification on, the read-back runs before anything reports success.
        if (fVerify) {
          Transition(dlsWaitForProgramming, dlsVerifying);
        } else if (Transition(dlsWaitForProgramming, dlsProgrammed)) {
          Progress(100);
          FlashLabel("PROGRAMMED");
        }
      } else if (n % 20 == 0) {
        FlashLabel("programming...");
        Progress(total > 0 ? static_cast<int>(std::lround(100.0 * n / total)) : 0);
      }
      break;
    }
    default: break;
  }
}

void TDownloadLogic::OnServiceAnswer(const TTelegram& t) {
  if (t.bLength < 1) return;
  FServiceState = t.baData[0];
  // The top bit is masked off before the state is matched.
  switch (t.baData[0] & 0x7F) {
    case kServiceNormalMode:
      SpiLabel("Normal Mode");
      // The window closes only if this answer ended the wait for normal mode, not on a normal-mode
      // answer in any other state.
      if (Transition(dlsWaitNormalMode, dlsNormalMode)) Post([this] { FView.CloseWindow(); });
      break;
    case kServiceDisconnected:
      SpiLabel("disconnected");
      // Disconnected is accepted from normal mode as well as from the wait for disconnect.
      if (!Transition(dlsNormalMode, dlsDisconnected)) Transition(dlsWaitForDisconnect, dlsDisconnected);
      break;
    case kServiceConnecting: SpiLabel("connecting..."); break;
    case kServiceConnected:
      SpiLabel("CONNECTED");
      Transition(dlsWaitForConnect, dlsConnected);
      break;
    case kServiceSpiError: SpiLabel("SPI COMM. ERROR"); break;
    default: break;
  }
}

bool TDownloadLogic::OnMissingAck(std::unique_ptr<TTelegram>& tele) {
  if (!tele) return false;
  if (FReader.OnMissingAck(tele)) return true;
  if (!Mine(*tele)) return false;
  // The state does not change here; a wait that gets no answer ends through IdleWait's timeout.
  ++FLost;
  {
    std::lock_guard lock(FPostLock);
    FComm.FlushSendQueue();
  }
  Log(Format("No Response (cmd = %d)!", int(tele->bCommand)));
  return true;
}

bool TDownloadLogic::OnNak(std::unique_ptr<TTelegram>& tele) {
  if (!tele) return false;
  if (FReader.OnNak(tele)) return true;
  if (!Mine(*tele)) return false;
  const uint8_t cmd = tele->bCommand;
  // Only a refused erase or program block ends the wait with an error; other refused commands are
  // reported as unhandled.
  if (cmd != kCmdFlashErase && cmd != kCmdFlashEraseAll && cmd != kCmdFlashProgram) return false;
  // A refused erase or block is never confirmed: the wait for it would never end,
  // and the rest of the image must not be programmed without it.
  const std::string why = Format("Negative Response (cmd = %d)!", int(cmd));
  Log(why);
  std::lock_guard lock(FPostLock);
  const TDownloadState s = FState;
  // The error, label and flush happen only if this call made the change, so two NAKs report once.
  if ((s == dlsWaitForErasure || s == dlsWaitForProgramming) && Transition(s, dlsError)) {
    FlashLabel(why);
    FlushLocked();
  }
  return true;
}

// --- the idle function (worker thread) ----------------------------------------------

void TDownloadLogic::IdleWait(TDownloadState s, uint32_t seconds) {
  // The elapsed milliseconds are turned into seconds and compared with the limit; with 10 seconds,
  // 10001 ms times out and 10000 ms does not. Until then each idle call asks for the service state
  // again.
  if ((FTick() - FStartTick) * 0.001 > seconds) {
    if (s == dlsWaitNormalMode) {
      // The close is attempted again: normal mode is asked for once more.
      Transition(s, dlsStartNormalMode);
      return;
    }
    if (Transition(s, dlsError)) {
      FlushLocked();
      Log("Timeout!");
    }
    return;
  }
  PostSimple(kCmdServiceState, 0, 10);
}

// Indexes the read windows by start address and checks every image byte against its window. A
// block at 0x103C with 8 bytes reads its first four bytes from window 0x1000 at offsets 60 to 63
// and the rest from window 0x1040.
bool TDownloadLogic::CompareReadBack(std::string& why) const {
  // The blocks are copied into a local vector, so the map's pointers stay valid for the whole
  // comparison.
  const std::vector<TPacket> blocks = FReader.Blocks();
  std::map<uint32_t, const TPacket*> byAddress;
  for (const auto& p : blocks) byAddress[static_cast<uint32_t>(p.iAddr)] = &p;
  for (const TDownloadObject& b : FImage.DataList()) {
    const TPacket* window = nullptr;
    for (int i = 0; i < b.bLength; ++i) {
      const uint64_t at = uint64_t{b.uAddress} + static_cast<uint64_t>(i);
      const uint32_t start = static_cast<uint32_t>(at) & kReadWindowMask;
      if (!window || static_cast<uint32_t>(window->iAddr) != start) {
        auto it = byAddress.find(start);
        window = it == byAddress.end() ? nullptr : it->second;
      }
      // An address past 32 bits, a missing window or a window that never got data all count as not
      // read back.
      if (at > 0xFFFFFFFFu || !window || !window->Initialized) {
        why = Format("Verify: block 0x%X was not read back", b.uAddress);
        return false;
      }
      const uint8_t got = window->baData[static_cast<uint32_t>(at) - start];
      if (got != b.baData[i]) {
        why = Format("Verify error at 0x%X: 0x%02X <> 0x%02X", static_cast<uint32_t>(at), got, b.baData[i]);
        return false;
      }
    }
  }
  return true;
}

// The first call moves to the wait and starts the reads; later calls step the reader until it
// finishes.
void TDownloadLogic::IdleVerify(TDownloadState s) {
  if (s == dlsVerifying) {
    if (!Transition(s, dlsWaitForVerify)) return;
    // Windows aligned to the read size: a block that starts less than 64 bytes
    // before the end of the flash would ask for bytes past it, which the drive refuses.
    std::vector<uint32_t> addresses;
    addresses.reserve(FImage.DataList().size());
    for (const auto& b : FImage.DataList()) {
      const uint64_t last = uint64_t{b.uAddress} + b.bLength - 1;
      // A block at 0x103C with 8 bytes ends at 0x1043 and asks for windows 0x1000 and 0x1040.
      for (uint64_t a = b.uAddress & kReadWindowMask; a <= last && a <= 0xFFFFFFFFu; a += kFlashBlockBytes)
        addresses.push_back(static_cast<uint32_t>(a));
    }
    FReader.Start(FTargetFlash, addresses);
    return;
  }
  bool repeated = false;
  const auto step = FReader.Step(repeated);
  if (step == TFlashBlockReader::rsWaiting) {
    if (repeated) Log("Repeat...");
    return;
  }
  if (step == TFlashBlockReader::rsIdle) return;
  FReader.PostEnd();
  std::string why;
  // Only a complete read whose bytes all match counts as verified; a refusal names the refused
  // address.
  const bool ok = step == TFlashBlockReader::rsComplete && CompareReadBack(why);
  if (step == TFlashBlockReader::rsRefused) why = Format("Verify: the drive refused to read 0x%X", FReader.RefusedAddress());
  FReader.Clear();
  if (ok) {
    FVerified = true;
    Log(Format("verified %llu bytes", static_cast<unsigned long long>(FImage.ByteCount())));
    // Programmed is reported only if no Cancel or error has changed the state during the
    // read-back.
    if (Transition(s, dlsProgrammed)) {
      Progress(100);
      FlashLabel("PROGRAMMED");
    }
  } else if (Transition(s, dlsError)) {
    FlashStatus(why);
  }
}

void TDownloadLogic::OnIdle() {
  try {
    // Posting with the port closed would queue a request every 200 ms; posting
    // while ours are still queued would pile them up.
    if (!FComm.Opened() || FComm.GetSendQueueSize() > 0) return;
    // Held from the state read until all posts of this call are queued; Cancel and error flushes
    // wait for it.
    std::lock_guard lock(FPostLock);
    const TDownloadState s = FState;
    if (IdleStateRead) IdleStateRead(s);
    // The modulo keeps an out-of-range tab from indexing past the target table.
    const uint8_t tab = static_cast<uint8_t>(kFlashTargets[static_cast<size_t>(iTab) % kFlashTargetCount]);
    switch (s) {
      case dlsStartConnect:
      case dlsStartDisconnect:
      case dlsStartNormalMode: {
        const TDownloadState next = s == dlsStartConnect      ? dlsWaitForConnect
                                    : s == dlsStartDisconnect ? dlsWaitForDisconnect
                                                              : dlsWaitNormalMode;
        // The start time is set before the transition, so IdleWait never sees the wait state with
        // an old start time.
        FStartTick = FTick();
        // If the state changed since the read, for example through a Cancel, nothing is posted.
        if (!Transition(s, next)) return;
        FTargetFlash = tab;
        FTeleCounter = 0;
        Progress(0);
        if (s == dlsStartConnect) {
          auto t = std::make_unique<TTelegram>(this);
          t->bCommand = kCmdServiceConnect;
          t->bLength = 1;
          // The connect request carries the target number as its single byte.
          t->baData[0] = tab;
          FComm.PostTelegram(std::move(t));
        } else {
          PostSimple(s == dlsStartDisconnect ? kCmdServiceDisconnect : kCmdNormalMode, 0);
        }
        break;
      }
      case dlsWaitForConnect:
      case dlsWaitForDisconnect: IdleWait(s, kConnectSeconds); break;
      case dlsWaitNormalMode: IdleWait(s, kNormalModeSeconds); break;
      case dlsErasing:
        if (!Transition(s, dlsWaitForErasure)) return;
        PostSimple(kCmdFlashState, static_cast<uint8_t>(FTargetFlash.load()), 10);
        PostErase();
        break;
      case dlsProgramming:
        FStartTick = FTick();
        // The counter is reset before the wait state is reached, so confirmations are counted from
        // zero.
        FTeleCounter = 0;
        if (!Transition(s, dlsWaitForProgramming)) return;
        PostSimple(kCmdFlashState, static_cast<uint8_t>(FTargetFlash.load()), 10);
        PostProgramBlocks();
        break;
      case dlsVerifying:
      case dlsWaitForVerify: IdleVerify(s); break;
      case dlsWaitForErasure:
      case dlsErased:
      case dlsWaitForProgramming:
      case dlsProgrammed:
        // While waiting or finished, both flash and service state are polled on each idle call
        // with an empty queue.
        PostSimple(kCmdFlashState, static_cast<uint8_t>(FTargetFlash.load()), 10);
        PostSimple(kCmdServiceState, 0, 10);
        break;
      case dlsNormalMode:
      case dlsConnected:
      case dlsDisconnected:
      case dlsError: PostSimple(kCmdServiceState, 0, 10); break;
    }
  } catch (...) {
    // A failed post is not worth ending the worker's cycle for.
  }
}

}  // namespace zeb7
