/*
 * Makes the self-pipe of TWakeSignal and raises and clears it. fRaised makes only the first Raise
 * since the last Clear write a byte, and Clear drains whatever is in the pipe.
 */
#include "link/WakeSignal.h"

#include <fcntl.h>
#include <unistd.h>

namespace zeb7 {

namespace {
bool MakeNonBlockingPipe(int fd[2]) {
  if (::pipe(fd) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    const int fl = ::fcntl(fd[i], F_GETFL);
    const int fdl = ::fcntl(fd[i], F_GETFD);
    if (fl < 0 || fdl < 0 || ::fcntl(fd[i], F_SETFL, fl | O_NONBLOCK) != 0 ||
        ::fcntl(fd[i], F_SETFD, fdl | FD_CLOEXEC) != 0) {
      ::close(fd[0]);
      ::close(fd[1]);
      // On any failure both ends are closed and set to -1, which Raise, Clear and Fd treat as no
      // pipe.
      fd[0] = fd[1] = -1;
      return false;
    }
  }
  return true;
}
}  // namespace

TWakeSignal::TWakeSignal() { MakeNonBlockingPipe(aFd); }

TWakeSignal::~TWakeSignal() {
  for (int fd : aFd)
    if (fd >= 0) ::close(fd);
}

void TWakeSignal::Raise() {
  if (fRaised.exchange(true) || aFd[1] < 0) return;
  const char b = 1;
  (void)!::write(aFd[1], &b, 1);  // a full pipe is raised already
}

void TWakeSignal::Clear() {
  if (!fRaised.exchange(false) || aFd[0] < 0) return;
  char buf[64];
  while (::read(aFd[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace zeb7
