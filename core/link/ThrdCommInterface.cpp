// The link's facade for its users: the send queue, the port, the callbacks, and
// suspending or ending the worker.
#include "link/ThrdComm.h"

namespace zeb7 {

namespace {

// How long Terminate waits for the worker to report Finished, and how long Suspend waits for it to
// report that it is pausing; both waits go through WaitServing.
constexpr uint32_t kTerminateWaitMs = 300;
constexpr uint32_t kSuspendWaitMs = 1000;

}  // namespace

// The worker gets the queue and the size counter of this object, so the Post and Flush methods
// below and the worker share one queue.
TCommInterface::TCommInterface(TMainThreadExecutor& executor, TLinkClock& clock, std::unique_ptr<TSerialPort> port)
    : CommThread(std::make_unique<TCommThread>(SendQueue, iSendQueueSize, executor, clock, std::move(port))) {}

// The worker is stopped and waited for before it is destroyed, and the queue is freed only after
// that, so the worker's thread is stopped before the telegrams go away.
TCommInterface::~TCommInterface() {
  Terminate();
  CommThread.reset();
  SendQueue.FreeAll();
}

void TCommInterface::WaitForTermination(uint32_t ms) {
  // There is no wait when the worker never started or while InsideHandOver reports true. Otherwise
  // WaitServing waits up to `ms` until Finished reports true.
  if (!CommThread->Started() || CommThread->InsideHandOver()) return;
  CommThread->WaitServing(ms, [this] { return CommThread->Finished(); });
}

void TCommInterface::Terminate() {
  CommThread->Terminate();
  WaitForTermination(kTerminateWaitMs);
}

void TCommInterface::Suspend() {
  // The flag is set and the worker woken before any check, so the request stands even when the
  // worker has not started yet. In that case Resume clears it before the first start.
  CommThread->ThreadPausingRequest = true;
  CommThread->WakeUp();
  if (!CommThread->Started() || CommThread->Terminated() || CommThread->InsideHandOver()) return;
  CommThread->WaitServing(kSuspendWaitMs, [this] { return CommThread->ThreadIsPausing.load(); });
}

void TCommInterface::Resume() {
  CommThread->ThreadPausingRequest = false;
  // Start runs only for a worker that never started, so Resume also serves as its first start.
  if (!CommThread->Started()) CommThread->Start();
}

bool TCommInterface::OpenCom() {
  // The worker is woken after Open, whether or not it succeeded, so it looks at the device's new
  // state.
  const bool ok = CommThread->Comm().Open();
  CommThread->WakeUp();
  return ok;
}
void TCommInterface::CloseCom() {
  CommThread->WakeUp();  // out of its wait on the device being closed
  CommThread->Comm().Close();
}
bool TCommInterface::Opened() const { return CommThread->Comm().Opened(); }
int32_t TCommInterface::ComPort() const { return CommThread->Comm().Port(); }
void TCommInterface::SetComPort(int32_t value) {
  CommThread->WakeUp();
  // As in CloseCom, the worker is woken before the port changes under it.
  CommThread->Comm().SetPort(value);
}
TPortTable& TCommInterface::PortTable() { return CommThread->Comm().PortTable(); }

// Ownership passes to the queue as a raw pointer. Queued telegrams are freed by FreeAll in
// FlushSendQueue and the destructor.
void TCommInterface::PostTelegram(std::unique_ptr<TTelegram> tele) { PostTelegram(tele.release()); }

void TCommInterface::PostTelegram(TTelegram* tele) {
  // A null telegram is ignored; nothing is queued and the worker is not notified.
  if (!tele) return;
  SendQueue.FifoIn(tele);
  // iSendQueueSize is refreshed after every insert, so the shared counter follows the queue.
  iSendQueueSize = SendQueue.Count();
  CommThread->NotifyPosted();
}

void TCommInterface::PostPriorityTelegram(std::unique_ptr<TTelegram> tele) { PostPriorityTelegram(tele.release()); }

void TCommInterface::PostPriorityTelegram(TTelegram* tele) {
  if (!tele) return;
  // A priority telegram goes in at the front, not the back. iPriorityPosted counts these for the
  // worker until a flush resets it.
  SendQueue.LifoIn(tele);
  ++CommThread->iPriorityPosted;
  iSendQueueSize = SendQueue.Count();
  CommThread->NotifyPosted();
}

// The worker's iFetchedAhead count is added to what is still queued.
int32_t TCommInterface::GetSendQueueSize() const { return SendQueue.Count() + CommThread->iFetchedAhead; }

void TCommInterface::FlushSendQueue() {
  // The telegrams still queued are freed here at once. The flag and the wake-up pass the flush on
  // to the worker.
  SendQueue.FreeAll();
  CommThread->iPriorityPosted = 0;
  iSendQueueSize = 0;
  CommThread->fFlushSendQueue = true;
  CommThread->WakeUp();
}

void TCommInterface::PauseCommunication(bool doPause) {
  // Unlike Suspend, only the flag is set and the worker woken; nothing waits for the worker to
  // react.
  CommThread->fPauseCommunication = doPause;
  CommThread->WakeUp();
}

// Each Add/Remove pair forwards to the worker's function list for one kind: receive, ack, nak or
// missing ack.
void TCommInterface::AddReceiveFunction(const TTelegramFunction& fn) { CommThread->AddFunction(TCommThread::skReceive, fn); }
void TCommInterface::RemoveReceiveFunction(const TTelegramFunction& fn) { CommThread->RemoveFunction(TCommThread::skReceive, fn); }
void TCommInterface::AddAckFunction(const TTelegramFunction& fn) { CommThread->AddFunction(TCommThread::skAck, fn); }
void TCommInterface::RemoveAckFunction(const TTelegramFunction& fn) { CommThread->RemoveFunction(TCommThread::skAck, fn); }
void TCommInterface::AddNakFunction(const TTelegramFunction& fn) { CommThread->AddFunction(TCommThread::skNak, fn); }
void TCommInterface::RemoveNakFunction(const TTelegramFunction& fn) { CommThread->RemoveFunction(TCommThread::skNak, fn); }
void TCommInterface::AddMissingAckFunction(const TTelegramFunction& fn) { CommThread->AddFunction(TCommThread::skMissingAck, fn); }
void TCommInterface::RemoveMissingAckFunction(const TTelegramFunction& fn) {
  CommThread->RemoveFunction(TCommThread::skMissingAck, fn);
}
void TCommInterface::AddIdleFunction(const TWakeUpFunction& fn) { CommThread->AddIdleFunction(fn); }
void TCommInterface::RemoveIdleFunction(const TWakeUpFunction& fn) { CommThread->RemoveIdleFunction(fn); }
void TCommInterface::SetOnErrorMessage(TMessageFunction fn) { CommThread->SetOnErrorMessage(std::move(fn)); }
void TCommInterface::SetOnDebugMessage(TMessageFunction fn) { CommThread->SetOnDebugMessage(std::move(fn)); }
void TCommInterface::SetFrameObserver(TCommThread::TFrameObserver fn) {
  CommThread->SetFrameObserver(std::move(fn));
}

}  // namespace zeb7
