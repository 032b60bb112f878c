/*
 * Implements the serial port over POSIX termios: Open configures an exclusively locked raw 8N1
 * descriptor, the read, write and query calls use it, and Close releases it. Line errors are found
 * by comparing the driver's interrupt counters with the snapshot from Open or the last query, so
 * each change is reported once. WaitReadable polls the descriptor together with a wake signal, so
 * the worker's wait can be cut short. DescribeOpenError turns errno values into reasons shown to
 * the user.
 */
#include "link/SerialPort.h"

#include "link/WakeSignal.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace zeb7 {

namespace {

// Only these rates map to termios constants; any other rate makes Open fail before the device is
// touched.
bool BaudConstant(int32_t baud, speed_t& speed) {
  switch (baud) {
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    case 460800: speed = B460800; return true;
    case 921600: speed = B921600; return true;
    default: return false;
  }
}

// Finds the group owning the device for the permission message, falling back to dialout when stat
// or the group lookup fails.
std::string GroupOf(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) == 0) {
    if (const struct group* g = ::getgrgid(st.st_gid)) return g->gr_name;
  }
  return "dialout";
}

}  // namespace

std::string DescribeOpenError(int err, const std::string& device) {
  switch (err) {
    case EACCES:
    case EPERM:
      // The message names the fix: the owning group is dialout on Debian.
      return "permission denied; add the user to the group " + GroupOf(device) +
             " (sudo adduser $USER " + GroupOf(device) + ", then log in again)";
    case EBUSY:
    // Open maps flock's EWOULDBLOCK to EBUSY before calling this.
    case EWOULDBLOCK:
      return "device busy; close the program holding the port; a modem manager may probe new ports";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device";
    case ENOTTY:
      return "not a serial device";
    default:
      // Any other errno gets the system's own text.
      return std::strerror(err);
  }
}

TPosixSerialPort::~TPosixSerialPort() { Close(); }

bool TPosixSerialPort::Open(const std::string& device, int32_t baud, std::string& reason) {
  // Closing first means a reopen never leaves the previous descriptor open.
  Close();
  speed_t speed = B0;
  if (!BaudConstant(baud, speed)) {
    reason = "baud rate " + std::to_string(baud) + " not supported";
    return false;
  }
  // O_NOCTTY keeps the device from becoming the controlling terminal; non-blocking mode is cleared
  // again below, once the device is configured.
  const int h = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (h < 0) {
    reason = DescribeOpenError(errno, device);
    return false;
  }
  // Closes the descriptor on every failure path, because fd is set only after success, so a failed
  // Open leaves the object closed.
  auto fail = [&](int err) {
    reason = DescribeOpenError(err, device);
    ::close(h);
    return false;
  };
  // A second opener holding the lock gets EWOULDBLOCK, which is reported as busy.
  if (::flock(h, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  (void)::ioctl(h, TIOCEXCL);

  struct termios tio {};
  if (::tcgetattr(h, &tio) != 0) return fail(errno);
  ::cfmakeraw(&tio);
  // Raw 8-bit input with no software flow control, parity checking, stripping or marking; breaks
  // are ignored.
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
  tio.c_iflag |= IGNBRK;
  // 8 data bits, no parity, one stop bit, no hardware flow control, modem status ignored and no
  // hangup on close.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // With VMIN and VTIME both zero, read returns at once with whatever is there, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(h, TCSANOW, &tio) != 0) return fail(errno);

  // Writes stay synchronous: a would-block write would count as a short
  // write and reopen the port.
  const int flags = ::fcntl(h, F_GETFL);
  if (flags < 0 || ::fcntl(h, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);

  // Handshake lines inactive; pseudo-terminals have none, which is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(h, TIOCMBIC, &lines);
  ::tcflush(h, TCIOFLUSH);

  // Published only after all configuration has succeeded.
  fd = h;
  struct serial_icounter_struct ic {};
  // Not every driver supports TIOCGICOUNT; without it LineErrors always reports none.
  fHasCounters = ::ioctl(fd, TIOCGICOUNT, &ic) == 0;
  if (fHasCounters) aLastCounters = {ic.buf_overrun, ic.overrun, ic.parity, ic.frame, ic.brk};
  return true;
}

void TPosixSerialPort::Close() {
  // The exchange makes a second Close a no-op, and a concurrent WaitReadable sees -1.
  const int h = fd.exchange(-1);
  if (h < 0) return;
  // The exclusive flag outlives our descriptor while the peer keeps the
  // terminal open (a pseudo-terminal), and would make our own reopen fail.
  (void)::ioctl(h, TIOCNXCL);
  ::close(h);
}

uint32_t TPosixSerialPort::LineErrors() {
  if (!fHasCounters) return 0;
  struct serial_icounter_struct ic {};
  // A failing counter query reports no errors and keeps the old snapshot.
  if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) return 0;
  const std::array<int32_t, 5> now = {ic.buf_overrun, ic.overrun, ic.parity, ic.frame, ic.brk};
  static constexpr uint32_t kFlags[5] = {ceRxOver, ceOverrun, ceRxParity, ceFrame, ceBreak};
  uint32_t errors = 0;
  // Each changed counter sets its flag once, whatever the difference: frame errors going from 3 to
  // 5 set ceFrame.
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] != aLastCounters[i]) errors |= kFlags[i];
  aLastCounters = now;
  return errors;
}

bool TPosixSerialPort::Query(bool transmit, int32_t& count, uint32_t& errors) {
  count = 0;
  errors = 0;
  if (fd < 0) return true;
  int n = 0;
  // On failure the errno value is passed back in errors.
  if (::ioctl(fd, transmit ? TIOCOUTQ : FIONREAD, &n) != 0) {
    errors = static_cast<uint32_t>(errno);
    return false;
  }
  count = n;
  errors = LineErrors();
  return true;
}

int32_t TPosixSerialPort::Read(uint8_t* buffer, int32_t maxLength) {
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, buffer, static_cast<size_t>(maxLength));
  // No data or an interrupted call counts as zero bytes, not as an error.
  if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
  return static_cast<int32_t>(n);
}

bool TPosixSerialPort::ReadAvailable(uint8_t* buffer, int32_t maxLength, int32_t& count, uint32_t& errors) {
  count = 0;
  errors = 0;
  if (fd < 0) return true;
  // VMIN = VTIME = 0: returns at once with what is there, one call instead
  // of asking for the count first.
  const ssize_t n = maxLength > 0 ? ::read(fd, buffer, static_cast<size_t>(maxLength)) : 0;
  if (n < 0) {
    if (errno != EAGAIN && errno != EINTR) {
      errors = static_cast<uint32_t>(errno);
      return false;
    }
  } else {
    count = static_cast<int32_t>(n);
  }
  errors = LineErrors();
  return true;
}

int32_t TPosixSerialPort::Write(const uint8_t* buffer, int32_t length) {
  if (fd < 0) return -1;
  int32_t done = 0;
  // Short writes continue from where they stopped, until everything is written.
  while (done < length) {
    const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(length - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error after partial progress returns the bytes already written.
      return done > 0 ? done : -1;
    }
    // A zero-byte write ends the loop with a short count.
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

void TPosixSerialPort::Purge() {
  if (fd >= 0) ::tcflush(fd, TCIOFLUSH);
}

bool TPosixSerialPort::WaitReadable(uint32_t maxMs, const TWakeSignal* wake) {
  const int h = fd;
  // poll ignores an entry with a negative descriptor, so a null wake or a closed port simply drops
  // out of the wait.
  const int w = wake ? wake->Fd() : -1;
  struct pollfd p[2] = {{h, POLLIN, 0}, {w, POLLIN, 0}};
  const int r = ::poll(p, 2, static_cast<int>(maxMs));
  // A timeout, a poll error or a port closed meanwhile means nothing to read.
  if (r <= 0 || h < 0) return false;
  // A hung-up or failed device reports at once: let the next read find out,
  // but do not let its endless readiness turn into spinning.
  if (p[0].revents & ~POLLIN) {
    // At most 5 ms: a maxMs of 2 sleeps 2 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(maxMs, 5)));
    return true;
  }
  return (p[0].revents & POLLIN) != 0;
}

}  // namespace zeb7
