#pragma once
// Ends the worker's wait on the serial device early from any thread: a
// self-pipe, so that one poll() waits for received bytes and for a wake-up
// (a posted telegram, a request flag, termination) alike.
#include <atomic>

namespace zeb7 {

class TWakeSignal {
 public:
  TWakeSignal();
  ~TWakeSignal();
  TWakeSignal(const TWakeSignal&) = delete;
  TWakeSignal& operator=(const TWakeSignal&) = delete;

  // Any thread. Writes to the pipe only when not raised already, so a burst
  // of posts costs one system call.
  void Raise();
  // The waiting thread, after its wait: empties the pipe.
  void Clear();
  bool Raised() const { return fRaised.load(); }
  // Readable while raised; -1 when no pipe could be made (waits then simply
  // run to their time-out).
  int Fd() const { return aFd[0]; }

 private:
  int aFd[2] = {-1, -1};
  std::atomic<bool> fRaised{false};
};

}  // namespace zeb7
