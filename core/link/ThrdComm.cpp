#include "link/ThrdComm.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string_view>

#include "link/TextCodec.h"

namespace zeb7 {

namespace {

constexpr uint32_t kAnswerTimeoutMs = 200;
constexpr uint32_t kPauseSleepMs = 50;
constexpr uint32_t kReopenSleepMs = 200;
constexpr int32_t kWindow = 3;
// Answers handed to the main thread together at most. While the window can be
// refilled from what the worker already holds, an answer waits for the next
// one (at most kHoldMs), so that one hand-over serves several: hand-overs and
// thread switches, not the work, are what the link costs in processor time.
constexpr size_t kAnswerBatch = 2;
constexpr uint32_t kHoldMs = 8;
// Telegrams fetched beyond the window's room, so that an answer held back can
// be followed on the line without a hand-over.
constexpr int32_t kFetchAhead = static_cast<int32_t>(kAnswerBatch) - 1;
constexpr int32_t kAgeLimit = 6;
constexpr int32_t kTransmitQueueLimit = 100;
// With nothing to send, the idle function is asked again after this long even
// when nothing else wakes the worker.
constexpr uint32_t kIdleRecallMs = 10;
// The longest wait for bytes, posts or wake-ups.
constexpr uint32_t kMaxWaitMs = 200;
// Frames decoded in one receive step at most (a buffer of 401 bytes holds fewer).
constexpr int32_t kMaxFramesPerStep = 64;

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(n, sizeof buf - 1));
}

int NiceOf(TThreadPriority p) {
  switch (p) {
    case tpIdle: return 19;
    case tpLowest: return 10;
    case tpLower: return 5;
    case tpNormal: return 0;
    case tpHigher: return -5;
    case tpHighest: return -10;
    case tpTimeCritical: return -15;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ident order

int CompareIdent(uint8_t a, uint8_t b) { return static_cast<int8_t>(static_cast<uint8_t>(a - b)); }

// ---------------------------------------------------------------------------
// TCommThread

TCommThread::TCommThread(TTelegramQueue& sendQueue, std::atomic<int32_t>& sendQueueSize,
                         TMainThreadExecutor& executor, TLinkClock& clock, std::unique_ptr<TSerialPort> port)
    : FSendQueue(sendQueue),
      piSendQueueSize(sendQueueSize),
      FExecutor(executor),
      FClock(clock),
      FComm(std::make_unique<TComm32>(std::move(port), clock)),
      TelHistoryList([](const TTelegram* a, const TTelegram* b) { return CompareIdent(a->bIdent, b->bIdent); },
                     [](const TTelegram* a, const uint8_t& key) { return CompareIdent(a->bIdent, key); }, false),
      TelRepeatList([](const TTelegram* a, const TTelegram* b) { return CompareIdent(a->bIdent, b->bIdent); },
                    [](const TTelegram* a, const uint8_t& key) { return CompareIdent(a->bIdent, key); }, true) {
  FComm->ComMessageFunction = [this](const std::string& s) { Error(s); };
  FComm->WaitFunction = [this](uint32_t ms) { PortWait(ms); };
}

TCommThread::~TCommThread() {
  Terminate();
  Join();
  FComm->Close();
  FreeHistoryAndRepeats();
  FPrefetched.clear();
}

void TCommThread::Start() {
  if (FThread.joinable()) return;
  FTerminated = false;
  FThread = std::thread([this] { Execute(); });
}

void TCommThread::Terminate() {
  FTerminated = true;
  FWake.Raise();
  FExecutor.WakeWaiters();
}

void TCommThread::Join() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TCommThread::RunCycle() {
  if (FThread.joinable()) return;
  Cycle();
}

void TCommThread::Execute() {
  FFinished = false;
  FNativeId = static_cast<int>(::syscall(SYS_gettid));
  SetPriority(FPriority);
  fCheckTimeout = false;
  while (!FTerminated) Cycle();
  FFinished = true;
  FExecutor.WakeWaiters();
}

void TCommThread::SetPriority(TThreadPriority p) {
  FPriority = p;
  // Raising needs privileges; a refusal keeps the current priority.
  if (const int tid = FNativeId) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(p));
}

// --- waiting ---------------------------------------------------------------

void TCommThread::WorkerSleep(uint32_t ms) {
  // In slices, so that termination is noticed quickly.
  while (ms > 0 && !FTerminated) {
    const uint32_t slice = std::min<uint32_t>(ms, 10);
    FClock.Sleep(slice);
    ms -= slice;
  }
}

void TCommThread::WaitServing(uint32_t ms, const std::function<bool()>& done) {
  const uint32_t start = FClock.Tick();
  for (;;) {
    FExecutor.ProcessPending();
    if (done && done()) return;
    const uint32_t elapsed = FClock.Tick() - start;
    if (elapsed >= ms) return;
    FClock.Sleep(std::min<uint32_t>(2, ms - elapsed));
  }
}

void TCommThread::PortWait(uint32_t ms) {
  if (FExecutor.IsMainThread())
    WaitServing(ms, nullptr);
  else
    WorkerSleep(ms);
}

bool TCommThread::Synchronize(const std::function<void()>& fn) {
  return FExecutor.RunSync(
      [&] {
        struct Depth {
          std::atomic<int>& d;
          explicit Depth(std::atomic<int>& x) : d(x) { ++d; }
          ~Depth() { --d; }
        } depth(FHandOverDepth);
        fn();
      },
      FTerminated);
}

// --- messages --------------------------------------------------------------

void TCommThread::Deliver(const TMessageFunction& sink, const std::string& s) {
  if (!sink) return;
  Synchronize([&] {
    // A failing sink must not take the loop down with it.
    try {
      sink(s);
    } catch (...) {
    }
  });
}

void TCommThread::Error(const std::string& s) {
  if (fInIdle && !FExecutor.IsMainThread()) {
    FDeferredMessages.emplace_back(false, s);
    return;
  }
  if (!FExecutor.IsMainThread()) FlushAnswers(false);  // in the order things happened
  TMessageFunction sink;
  {
    std::lock_guard lock(FSlotLock);
    sink = OnErrorMessage;
  }
  Deliver(sink, s);
}

bool TCommThread::DebugEnabled() const {
  std::lock_guard lock(FSlotLock);
  return static_cast<bool>(OnDebugMessage);
}

void TCommThread::Debug(const std::string& s) {
  if (fInIdle && !FExecutor.IsMainThread()) {
    FDeferredMessages.emplace_back(true, s);
    return;
  }
  if (!FExecutor.IsMainThread()) FlushAnswers(false);
  TMessageFunction sink;
  {
    std::lock_guard lock(FSlotLock);
    sink = OnDebugMessage;
  }
  Deliver(sink, s);
}

void TCommThread::SetOnErrorMessage(TMessageFunction fn) {
  std::lock_guard lock(FSlotLock);
  OnErrorMessage = std::move(fn);
}

void TCommThread::SetOnDebugMessage(TMessageFunction fn) {
  std::lock_guard lock(FSlotLock);
  OnDebugMessage = std::move(fn);
}

uint32_t TCommThread::Tick4() const { return FClock.Tick() % 10000; }

void TCommThread::SetFrameObserver(TFrameObserver fn) {
  std::lock_guard lock(FSlotLock);
  fFrameObserved = static_cast<bool>(fn);
  OnFrame = std::move(fn);
}

void TCommThread::ObserveFrame(bool transmitted, const TTelegram& tele) {
  if (!fFrameObserved) return;
  TFrameObserver fn;
  {
    std::lock_guard lock(FSlotLock);
    fn = OnFrame;
  }
  if (!fn) return;
  std::array<uint8_t, kMaxEncodedTelegram> wire;
  const int32_t n = EncodeTelegram(tele, wire.data(), static_cast<int32_t>(wire.size()));
  try {
    fn(transmitted, tele, wire.data(), n > 0 ? static_cast<size_t>(n) : 0, FClock.Tick());
  } catch (...) {
    // an observer's fault must not stop the link
  }
}

std::string TCommThread::TransmitLine(const TTelegram& t) const {
  const auto& d = t.baData;
  return Format("%4u: TRANSMIT:  Id: %3d; Target: %d; Cmd: %3d; Data: %2X %2X %2X %2X %2X %2X %2X %2X ...", Tick4(),
                t.bIdent, t.bTarget, t.bCommand, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

// --- slot tables -------------------------------------------------------------

void TCommThread::AddFunction(TSlotKind kind, const TTelegramFunction& fn) {
  if (!fn) return;
  std::lock_guard lock(FSlotLock);
  auto& slots = FSlots[kind];
  for (const auto& s : slots)
    if (s && s.Key == fn.Key) return;
  for (auto& s : slots) {
    if (!s) {
      s = fn;
      return;
    }
  }
  // All slots taken: dropped without notice.
}

void TCommThread::RemoveFunction(TSlotKind kind, const TTelegramFunction& fn) {
  {
    std::lock_guard lock(FSlotLock);
    for (auto& s : FSlots[kind])
      if (s && s.Key == fn.Key) s = {};
  }
  // Wait for a call of this kind running on another thread; the lock is
  // recursive, so a callback removing itself does not wait for itself.
  std::lock_guard call(FCallLocks[kind]);
}

void TCommThread::AddIdleFunction(const TWakeUpFunction& fn) {
  if (!fn) return;
  std::lock_guard lock(FSlotLock);
  auto& slots = FIdleSlots;
  if (slots[0] && slots[0].Key == fn.Key) return;
  for (int32_t i = 1; i < kCallbackSlots; ++i)
    if (slots[i] && slots[i].Key == fn.Key) slots[i] = {};
  int32_t firstEmpty = kCallbackSlots - 1;
  for (int32_t i = 0; i < kCallbackSlots - 1; ++i) {
    if (!slots[i]) {
      firstEmpty = i;
      break;
    }
  }
  // Shifting into slot 10 loses what was there when slots 0..9 were full.
  for (int32_t i = firstEmpty; i > 0; --i) slots[i] = slots[i - 1];
  slots[0] = fn;
  FWake.Raise();  // the new top is asked at once, not after the recall time
}

void TCommThread::RemoveIdleFunction(const TWakeUpFunction& fn) {
  {
    std::lock_guard lock(FSlotLock);
    auto& slots = FIdleSlots;
    for (int32_t i = 0; i < kCallbackSlots;) {
      if (slots[i] && slots[i].Key == fn.Key) {
        for (int32_t j = i; j < kCallbackSlots - 1; ++j) slots[j] = slots[j + 1];
        slots[kCallbackSlots - 1] = {};
      } else {
        ++i;
      }
    }
  }
  // An idle call in flight in the worker finishes before removal returns.
  std::lock_guard call(FIdleCallLock);
}

TTelegramFunction TCommThread::Slot(TSlotKind kind, int32_t index) const {
  std::lock_guard lock(FSlotLock);
  return index >= 0 && index < kCallbackSlots ? FSlots[kind][index] : TTelegramFunction{};
}

TWakeUpFunction TCommThread::IdleSlot(int32_t index) const {
  std::lock_guard lock(FSlotLock);
  return index >= 0 && index < kCallbackSlots ? FIdleSlots[index] : TWakeUpFunction{};
}

bool TCommThread::CallIdle() {
  bool posted = false;
  {
    std::lock_guard call(FIdleCallLock);
    TWakeUpFunction fn;
    {
      std::lock_guard lock(FSlotLock);
      fn = FIdleSlots[0];
    }
    if (!fn) return false;
    const int32_t before = piSendQueueSize;
    struct InIdle {
      bool& f;
      explicit InIdle(bool& x) : f(x) { f = true; }
      ~InIdle() { f = false; }
    } inIdle(fInIdle);
    fn.Fn();
    posted = piSendQueueSize > before;
  }
  if (!posted) FIdleDue = FClock.Tick() + kIdleRecallMs;
  // Outside the call lock, so that a removal waiting for the idle call cannot
  // block the main thread that these messages need.
  std::vector<std::pair<bool, std::string>> messages;
  messages.swap(FDeferredMessages);
  for (const auto& [debug, text] : messages) debug ? Debug(text) : Error(text);
  return posted;
}

bool TCommThread::IdleFill() {
  bool posted = false;
  for (int32_t i = Room(); i > 0 && CallIdle(); --i) posted = true;
  return posted;
}

bool TCommThread::WindowBlocked() const {
  return TelRepeatList.Count() > 0 || (TelHistoryList.Count() > 0 && TelHistoryList.At(0)->fCritical);
}

int32_t TCommThread::Room() const {
  if (WindowBlocked()) return 0;
  return std::max<int32_t>(0, kWindow - TelHistoryList.Count() - static_cast<int32_t>(FPrefetched.size()));
}

int32_t TCommThread::FetchRoom() const {
  // Nothing is taken behind a critical telegram: it waits for an empty window.
  if (WindowBlocked() || (!FPrefetched.empty() && FPrefetched.back()->fCritical)) return 0;
  return std::max<int32_t>(
      0, kWindow + kFetchAhead - TelHistoryList.Count() - static_cast<int32_t>(FPrefetched.size()));
}

bool TCommThread::WouldFetch() const { return FetchRoom() > 0; }

void TCommThread::PrefetchedChanged() {
  // Fetched ahead of their turn, they still count as queued; a critical
  // telegram waiting for an empty window is the link's own.
  const bool criticalWaits = !FPrefetched.empty() && FPrefetched.front()->fCritical;
  iFetchedAhead = static_cast<int32_t>(FPrefetched.size()) - (criticalWaits ? 1 : 0);
}

void TCommThread::RequeueBehindPriority() {
  const int32_t priority = iPriorityPosted.exchange(0);
  if (priority == 0) return;
  // Telegrams fetched ahead go back behind the ones posted with priority
  // since, which would have overtaken them in the queue.
  std::vector<TTelegram*> first;
  for (int32_t i = 0; i < priority; ++i)
    if (TTelegram* t = FSendQueue.FifoOut2()) first.push_back(t);
  while (!FPrefetched.empty() && !FPrefetched.back()->fCritical) {
    FSendQueue.LifoIn(FPrefetched.back().release());
    FPrefetched.pop_back();
  }
  for (auto it = first.rbegin(); it != first.rend(); ++it) FSendQueue.LifoIn(*it);
  PrefetchedChanged();
}

// A flush takes what was sent or fetched before it was asked for. It is applied
// at the start of a cycle and before every fetch: a telegram posted after the
// flush, fetched and sent in the same cycle, must not be freed with the rest.
void TCommThread::ApplyFlush() {
  if (!fFlushSendQueue.exchange(false)) return;
  FreeHistoryAndRepeats();
  // Fetched but never sent counts as queued, except a critical telegram
  // waiting for its turn: the flush keeps that one.
  while (FPrefetched.size() > 1 || (!FPrefetched.empty() && !FPrefetched.front()->fCritical)) FPrefetched.pop_back();
  PrefetchedChanged();
}

void TCommThread::FetchOnMainThread() {
  ApplyFlush();
  RequeueBehindPriority();
  // As many as the window takes now, so that they leave in one cycle; a
  // critical telegram ends the fetch, it waits for an empty window anyway.
  for (int32_t n = std::max<int32_t>(FetchRoom(), FPrefetched.empty() ? 1 : 0); n > 0; --n) {
    std::unique_ptr<TTelegram> t(FSendQueue.FifoOut2());
    if (!t) break;
    const bool critical = t->fCritical;
    FPrefetched.push_back(std::move(t));
    if (critical) break;
  }
  PrefetchedChanged();
  piSendQueueSize = FSendQueue.Count();
}

bool TCommThread::RunCallbacks(TSlotKind kind, const TTelegram& tele) {
  auto copy = std::make_unique<TTelegram>(tele);
  bool handled = false;
  std::lock_guard call(FCallLocks[kind]);
  for (int32_t i = 0; i < kCallbackSlots && !handled; ++i) {
    TTelegramFunction fn;
    {
      std::lock_guard lock(FSlotLock);
      fn = FSlots[kind][i];
    }
    if (!fn) continue;
    if (kind == skReceive) {
      try {
        handled = fn.Fn(copy);
      } catch (const std::exception& e) {
        Error(std::string("Thread: OnReceiveFuncs ") + e.what());
        handled = true;  // the dispatch ends; no fall-through message
      } catch (...) {
        Error("Thread: OnReceiveFuncs unknown exception");
        handled = true;
      }
    } else {
      handled = fn.Fn(copy);
    }
    // A callback that took the copy handled it, whatever it returned.
    if (!copy) handled = true;
  }
  // Whatever the callbacks left is freed with `copy`.
  return handled;
}

void TCommThread::ReportUnhandled(TSlotKind kind) {
  if (kind == skNak) Error("Negative Response");
  if (kind == skMissingAck) Error("Transmitting Telegram: No Response");
}

void TCommThread::Dispatch(TSlotKind kind, const TTelegram& tele) {
  FlushAnswers(false);  // in the order things happened
  bool handled = true;
  Synchronize([&] { handled = RunCallbacks(kind, tele); });
  if (!handled) ReportUnhandled(kind);
}

bool TCommThread::HoldAnswers() {
  if (FAnswers.empty() || FAnswers.size() >= kAnswerBatch || TelHistoryList.Count() == 0) return false;
  // A refusal or a stray frame may change what the callbacks want sent next.
  if (FAnswers.back().Kind == skNak || !FAnswers.back().Matched) return false;
  const uint32_t now = FClock.Tick();
  if (!fHolding) {
    // Only while the line can be kept busy without the main thread.
    if (FPrefetched.empty() || FPrefetched.front()->fCritical || WindowBlocked()) return false;
    fHolding = true;
    FHoldUntil = now + kHoldMs;
  }
  return TickAfter(FHoldUntil, now);
}

void TCommThread::FlushAnswers(bool prefetch) {
  fHolding = false;
  if (FAnswers.empty()) return;
  std::vector<TAnswer> batch;
  batch.swap(FAnswers);
  std::vector<TSlotKind> unhandled;
  Synchronize([&] {
    // After the callbacks, which may have posted: the fetch sees the queue
    // exactly as a separate hand-over right after this one would.
    struct Prefetch {
      TCommThread& t;
      bool on;
      ~Prefetch() {
        if (on && t.FSendQueue.Count() > 0) t.FetchOnMainThread();
      }
    } fetchAfter{*this, prefetch};
    for (const TAnswer& a : batch)
      if (a.Matched && !RunCallbacks(a.Kind, a.Tele)) unhandled.push_back(a.Kind);
  });
  for (TSlotKind kind : unhandled) ReportUnhandled(kind);
  if (!DebugEnabled()) return;
  for (const TAnswer& a : batch) Debug(AnswerLine(a));
}

// --- the loop ------------------------------------------------------------------

void TCommThread::UpdateCounts() {
  iHistCount = TelHistoryList.Count();
  iRepeatCount = TelRepeatList.Count();
}

void TCommThread::FreeHistoryAndRepeats() {
  TelRepeatList.FreeAll();
  TelHistoryList.FreeAll();
  UpdateCounts();
}

void TCommThread::Cycle() {
  if (!FAnswers.empty() && (ThreadPausingRequest || fPauseCommunication || !FComm->Opened())) FlushAnswers(false);
  if (ThreadPausingRequest) {
    ThreadIsPausing = true;
    WorkerSleep(kPauseSleepMs);
    return;
  }
  ThreadIsPausing = false;
  try {
    ApplyFlush();
    if (!FComm->Opened()) {
      WorkerSleep(kReopenSleepMs);
      CallIdle();
      if (!FTerminated) FComm->Open();
      return;
    }
    if (fPauseCommunication) {
      WorkerSleep(kPauseSleepMs);
      return;
    }
    const bool received = ReceiveStep();
    const bool sent = SendStep();
    if (TimeoutExpired()) TimeoutStep();
    if (!received && !sent) WaitForWork();
  } catch (const std::exception& e) {
    Error(std::string("Thread: ") + e.what());
  } catch (...) {
    Error("Thread: unknown exception");
  }
}

void TCommThread::WaitForWork() {
  const uint32_t now = FClock.Tick();
  uint32_t wait = kMaxWaitMs;
  auto until = [&](uint32_t due) { wait = std::min(wait, TickAfter(due, now) ? due - now : 0); };
  if (fCheckTimeout) until(lTimeoutLimit + 1);  // expired once the tick is past the limit
  if (fHolding) until(FHoldUntil);
  const bool canSend = FPrefetched.empty() && Room() > 0;
  if (canSend) {
    if (IdleSlot(0)) until(FIdleDue);
    // Posts raise the wake signal from now on; a post made just before is
    // seen here (both sides use sequentially consistent atomics).
    fWantsPosts = true;
    if (piSendQueueSize > 0) wait = 0;
  }
  if (wait > 0 && !FWake.Raised() && !FTerminated) FComm->WaitForInput(wait, &FWake);
  fWantsPosts = false;
  FWake.Clear();
}

bool TCommThread::ReceiveStep() {
  bool any = false;
  for (int32_t n = 0; n < kMaxFramesPerStep; ++n) {
    const TDecodeError result = FComm->ReceiveTelegram(RecTele);
    if (result == deMissingChars) break;
    any = true;
    switch (result) {
      case deChecksum: Error("Received Checksum Error"); break;
      case deWrongHeader: Error("Received Format Error"); break;
      case deTooLong: Error("Receive: Telegram too long"); break;
      default: TakeAnswer(RecTele); break;
    }
  }
  if (!HoldAnswers()) FlushAnswers(WouldFetch());
  return any;
}

void TCommThread::TakeAnswer(TTelegram& rec) {
  const TTelegramType type = rec.ttType;
  ObserveFrame(false, rec);  // before matching fills in the request's data
  if (type == ttNak) ++iNak;
  TAnswer a;
  a.Tick = Tick4();
  a.Matched = MatchAnswer(rec);
  a.Kind = type == ttNormal ? skReceive : (type == ttAck ? skAck : skNak);
  a.Tele.Assign(rec);
  FAnswers.push_back(std::move(a));
}

std::string TCommThread::AnswerLine(const TAnswer& a) const {
  const TTelegram& t = a.Tele;
  const auto& d = t.baData;
  const uint32_t tick = a.Tick;
  if (t.ttType == ttNormal) {
    if (!a.Matched) return Format("R: Data;  Id: %3d; Target: %d; Cmd: %3d UNKNOWN", t.bIdent, t.bTarget, t.bCommand);
    std::string text;
    for (int32_t i = 0; i < t.bLength; ++i) {
      if (d[i] < 0x10)
        text += ' ';
      else  // telegram texts are 8-bit Windows-1252; the program works in UTF-8
        text += Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(&d[i]), 1));
    }
    return Format("%4u: R: Data;  Id: %3d; Target: %d; Cmd: %3d; Data: %2X %2X %2X %2X %2X %2X %2X %2X ...(%s)", tick,
                  t.bIdent, t.bTarget, t.bCommand, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], text.c_str());
  }
  if (t.ttType == ttAck) {
    if (!a.Matched) return Format("%4u: R: Ack;   Id: %3d UNKNOWN", tick, t.bIdent);
    return Format("%4u: R: Ack;   Id: %3d; Target: %d; Cmd: %3d", tick, t.bIdent, t.bTarget, t.bCommand);
  }
  if (!a.Matched) return Format("%4u: R: Nak;   Id: %3d; UNKNOWN", tick, t.bIdent);
  return Format("%4u: R: Nak;   Id: %3d; Target: %d; Cmd: %3d", tick, t.bIdent, t.bTarget, t.bCommand);
}

bool TCommThread::MatchAnswer(TTelegram& rec) {
  lTimeoutLimit = FClock.Tick() + kAnswerTimeoutMs;
  fCheckTimeout = true;
  const int32_t idx = TelHistoryList.IndexOf2(rec.bIdent);
  if (idx < 0) {
    ++iBad;
    return false;
  }
  TTelegram* entry = TelHistoryList.At(idx);
  if (rec.ttType == ttAck || rec.ttType == ttNak) {
    const TTelegramType type = rec.ttType;
    rec.Assign(*entry);
    rec.ttType = type;
  } else {
    rec.pOwner = entry->pOwner;
  }
  if (entry->bTarget != rec.bTarget && DebugEnabled()) Debug("Different Target");
  TelHistoryList.AtFree(idx);
  ++iGood;
  // Older telegrams were overtaken by this answer.
  for (int32_t i = idx - 1; i >= 0; --i) {
    TTelegram* older = TelHistoryList.At(i);
    if (++older->iAge >= kAgeLimit) {
      TelHistoryList.AtDelete(i);
      TelRepeatList.Insert(older);
    }
  }
  UpdateCounts();
  return true;
}

bool TCommThread::SendStep() {
  // Everything the window takes now leaves in this cycle: a fetch brings as
  // many telegrams as there is room for.
  bool attempted = false;
  for (;;) {
    const TSendResult r = SendOne();
    if (r == srNothing) break;
    attempted = true;
    if (r != srSent) break;
  }
  return attempted;
}

TCommThread::TSendResult TCommThread::SendOne() {
  // The window rules first: they need no system call, and while they hold
  // nothing would be sent whatever the transmit queue holds.
  if (TelHistoryList.Count() >= kWindow) return srNothing;
  if (TelHistoryList.Count() > 0 && TelHistoryList.At(0)->fCritical) return srNothing;
  if (FOutBound > kTransmitQueueLimit) FOutBound = FComm->GetOutCount();
  if (FOutBound > kTransmitQueueLimit) {
    // Reported once per episode, not on every cycle while it drains.
    if (!fOverflowReported) Error("Transmit buffer overflow");
    fOverflowReported = true;
    return srNothing;
  }
  fOverflowReported = false;

  std::unique_ptr<TTelegram> tele;
  if (TelRepeatList.Count() > 0) {
    tele.reset(TelRepeatList.At(0));
    TelRepeatList.AtDelete(0);
    UpdateCounts();
    if (--tele->iRetry <= 0) {
      ++iBad;
      Dispatch(skMissingAck, *tele);
      return srNothing;
    }
    if (DebugEnabled()) Debug("Repeat Transmission:");
    ++iRepeated;
  } else {
    bool posted = false;
    if (iPriorityPosted > 0 && !FPrefetched.empty() && !FPrefetched.front()->fCritical) {
      // Fetched again, so that the telegram posted with priority leaves first.
      if (!FAnswers.empty() && FSendQueue.Count() > 0)
        FlushAnswers(true);
      else
        Synchronize([&] { FetchOnMainThread(); });
    }
    if (FPrefetched.empty()) {
      // Answers held back go first: their callbacks may post, and the idle
      // function must see what they changed.
      if (!FAnswers.empty()) FlushAnswers(WouldFetch());
    }
    if (FPrefetched.empty()) {
      if (piSendQueueSize == 0) posted = IdleFill();
      if (piSendQueueSize > 0) Synchronize([&] { FetchOnMainThread(); });
      if (FPrefetched.empty()) return posted ? srOther : srNothing;
    }
    if (FPrefetched.front()->fCritical && TelHistoryList.Count() > 0) return srNothing;
    tele = std::move(FPrefetched.front());
    FPrefetched.pop_front();
  }
  struct Counted {  // recounted once the telegram is in a list of its own
    TCommThread& t;
    ~Counted() { t.PrefetchedChanged(); }
  } counted{*this};

  ++bId;
  tele->ttType = ttNormal;
  tele->bIdent = bId;
  if (!FComm->SendTelegram(*tele)) {
    Error("Telegram transmittet...ERROR");
    TelRepeatList.Insert(tele.release());
    --bId;
    UpdateCounts();
    return srOther;
  }
  lTimeoutLimit = FClock.Tick() + kAnswerTimeoutMs;
  fCheckTimeout = true;
  FOutBound += FComm->SentLength();
  tele->iAge = 0;
  ObserveFrame(true, *tele);
  const std::string line = DebugEnabled() ? TransmitLine(*tele) : std::string();
  TTelegram* raw = tele.release();
  // An ident still unanswered after a full circle cannot happen with the
  // window of three; should it, the telegram is repeated rather than lost.
  if (!TelHistoryList.Insert(raw)) TelRepeatList.Insert(raw);
  UpdateCounts();
  if (!line.empty()) Debug(line);
  return srSent;
}

bool TCommThread::TimeoutExpired() {
  if (!fCheckTimeout) return false;
  const uint32_t now = FClock.Tick();
  if (!TickAfter(now, lTimeoutLimit)) return false;
  lTimeoutLimit = now + kAnswerTimeoutMs;
  return true;
}

void TCommThread::TimeoutStep() {
  if (TelHistoryList.Count() == 0) return;
  if (FComm->Opened()) {
    FComm->Close();
    FComm->Open();
  }
  while (TelHistoryList.Count() > 0) {
    TTelegram* t = TelHistoryList.At(0);
    TelHistoryList.AtDelete(0);
    TelRepeatList.Insert(t);
  }
  UpdateCounts();
}

}  // namespace zeb7
