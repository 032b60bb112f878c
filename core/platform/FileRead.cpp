/*
 * Opens a user-picked path without blocking and checks with fstat that it is a regular file, then
 * reads it whole in 64 KiB chunks up to a byte limit. ReadRegularFile builds on OpenRegularFile
 * and closes the descriptor on every path. On failure the output is empty and the error names the
 * file.
 */
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.h"

namespace zeb7 {

int OpenRegularFile(const std::string& path, std::string& error) {
  // Non-blocking, so that a pipe without a writer cannot hold the opening.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open \"" + path + "\": " + ErrnoText(errno);
    return -1;
  }
  struct stat st {};
  std::string why;
  // fstat on the descriptor checks the very file that was opened, not one put at the path later.
  if (::fstat(fd, &st) != 0) why = ErrnoText(errno);
  else if (S_ISDIR(st.st_mode)) why = "it is a directory";
  else if (!S_ISREG(st.st_mode)) why = "not a regular file";
  if (!why.empty()) {
    ::close(fd);
    error = "cannot open \"" + path + "\": " + why;
    return -1;
  }
  // Regular files never block; the flag only mattered for the opening.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error) {
  bytes.clear();
  const int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read \"" + path + "\": " + ErrnoText(errno);
      break;
    }
    if (n == 0) {
      ::close(fd);
      return true;
    }
    // Checked before appending, so bytes never grows past maxBytes. A limit of 64 << 20 reads
    // "larger than 64 MB", and 1000 reads "larger than 1000 bytes"; megabytes are rounded down.
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      error = "cannot open \"" + path + "\": larger than " +
              (maxBytes >= (1u << 20) ? std::to_string(maxBytes >> 20) + " MB" : std::to_string(maxBytes) + " bytes");
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // A failed read leaves bytes empty, never holding part of the file.
  bytes.clear();
  return false;
}

}  // namespace zeb7
