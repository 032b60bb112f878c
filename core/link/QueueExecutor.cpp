// The main thread's side of the worker's hand-overs: a queue of calls that the
// worker waits on until the main thread has run them.
#include <algorithm>
#include <exception>
#include <vector>

#include "link/ThrdComm.h"

namespace zeb7 {

// The worker waits on the task's own lock, not on the queue's: the main thread
// then never wakes into a lock that the worker is holding to start its wait.
struct TQueueExecutor::TTask {
  std::function<void()> Fn;
  std::atomic<bool> fStarted{false};  // set under the queue's lock
  std::mutex Lock;
  std::condition_variable Wake;
  bool fDone = false;  // under Lock
  std::exception_ptr Exception;
};

TQueueExecutor::TQueueExecutor() : FMainThread(std::this_thread::get_id()) {}

TQueueExecutor::~TQueueExecutor() = default;

bool TQueueExecutor::IsMainThread() const { return FMainThread.load() == std::this_thread::get_id(); }

void TQueueExecutor::SetMainThread() { FMainThread = std::this_thread::get_id(); }

bool TQueueExecutor::RunSync(const std::function<void()>& fn, const std::atomic<bool>& abort) {
  if (IsMainThread()) {
    fn();
    return true;
  }
  auto task = std::make_shared<TTask>();
  task->Fn = fn;
  {
    std::lock_guard lock(FLock);
    if (abort) return false;
    FQueue.push_back(task);
  }
  FMainWake.notify_one();
  if (Notify) Notify();
  for (;;) {
    {
      std::unique_lock lock(task->Lock);
      task->Wake.wait(lock, [&] { return task->fDone || (abort && !task->fStarted); });
      if (task->fDone) break;
    }
    // Aborted: withdrawn unless the main thread has just taken it.
    std::lock_guard lock(FLock);
    if (!task->fStarted) {
      FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), task), FQueue.end());
      return false;
    }
  }
  if (task->Exception) std::rethrow_exception(task->Exception);
  return true;
}

void TQueueExecutor::ProcessPending() {
  for (;;) {
    std::shared_ptr<TTask> task;
    {
      std::lock_guard lock(FLock);
      if (FQueue.empty()) return;
      task = FQueue.front();
      FQueue.pop_front();
      task->fStarted = true;
    }
    try {
      task->Fn();
    } catch (...) {
      task->Exception = std::current_exception();
    }
    {
      std::lock_guard lock(task->Lock);
      task->fDone = true;
    }
    task->Wake.notify_one();
  }
}

void TQueueExecutor::WakeWaiters() {
  std::vector<std::shared_ptr<TTask>> waiting;
  {
    std::lock_guard lock(FLock);
    waiting.assign(FQueue.begin(), FQueue.end());
  }
  for (const auto& task : waiting) {
    { std::lock_guard lock(task->Lock); }
    task->Wake.notify_one();
  }
}

bool TQueueExecutor::WaitAndProcess(uint32_t ms) {
  bool any = false;
  {
    std::unique_lock lock(FLock);
    any = FMainWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !FQueue.empty(); });
  }
  if (any) ProcessPending();
  return any;
}

}  // namespace zeb7
