/*
 * Implements WriteFileAtomically with POSIX calls: write to a temporary, flush it, rename it over
 * the target. The temporary is named "<target>.tmp<pid>_<n>" in the target's own directory, so the
 * rename stays within one file system. After a successful rename the directory is flushed, and
 * RemoveStaleTemporaries deletes that target's temporaries whose process has ended; TempOwner
 * reads them back by the same name pattern. A target that exists but is not a regular file skips
 * all of this and is written in place.
 */
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zeb7 {

// The text is copied at once, before a later strerror call can reuse its buffer.
std::string ErrnoText(int err) { return std::strerror(err); }

namespace {

// Loops because write may take fewer bytes than asked; EINTR is retried, and a zero return is
// reported as EIO so the loop cannot spin forever.
bool WriteAll(int fd, std::string_view data, int& err) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {
      err = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// "a.ini" gives ".", "/a.ini" gives "/", "/d/a.ini" gives "/d".
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is only durable once the directory entry is on the disk too.
void SyncDirectory(const std::string& path) {
  // A directory that cannot be opened or synced is passed over: the rename has already happened
  // and the write still counts as done.
  const int dfd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The pid and a counter give each attempt its own name: "/d/a.ini", pid 1234 and counter 7 give
// "/d/a.ini.tmp1234_7".
std::string TempName(const std::string& finalPath, long pid, unsigned n) {
  return finalPath + ".tmp" + std::to_string(pid) + "_" + std::to_string(n);
}

// The process id in "<name>.tmp<pid>_<n>", or 0 when `entry` is no such name.
long TempOwner(const std::string& entry, const std::string& name) {
  const std::string prefix = name + ".tmp";
  // The entry must be longer than the prefix, so "a.ini.tmp" alone is no temporary.
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = entry.substr(prefix.size());
  const auto us = rest.find('_');
  // Both parts must be non-empty digits: "a.ini.tmp_7", "a.ini.tmp12_" and "a.ini.tmp1x_7" give 0.
  if (us == 0 || us == std::string::npos || us + 1 == rest.size()) return 0;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != us && (rest[i] < '0' || rest[i] > '9')) return 0;
  // At most nine pid digits keep stol inside long's range; "a.ini.tmp1234_7" for name "a.ini"
  // gives 1234.
  if (us > 9) return 0;
  return std::stol(rest.substr(0, us));
}

// A writer killed between creating its temporary file and the rename leaves
// the file behind; nobody else ever removes it. Files of processes that still
// run (another instance saving the same file) are left alone.
void RemoveStaleTemporaries(const std::string& finalPath) {
  const std::string dir = DirectoryOf(finalPath);
  const auto slash = finalPath.rfind('/');
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const long pid = TempOwner(e->d_name, name);
    // This process's own temporaries are skipped; another thread of it may be writing one.
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH
    // counts as ended.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  struct stat st {};
  // stat follows links, so exists and inPlace describe the file a link points to.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const bool inPlace = exists && !S_ISREG(st.st_mode);
  std::string finalPath = path;
  if (exists && !inPlace) {
    // With the link resolved, the rename replaces the file it points to and the link itself stays.
    if (char* p = ::realpath(path.c_str(), nullptr)) {
      finalPath = p;
      std::free(p);
    }
  }
  std::string temp = finalPath;
  int fd = -1;
  if (inPlace) {
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    // The process-wide atomic counter keeps threads from choosing the same name. EEXIST retries up
    // to 100 times; any other error stops at once.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = TempName(finalPath, ::getpid(), counter++);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    error = "cannot create " + Quoted(path) + ": " + ErrnoText(errno);
    return false;
  }
  // A new file is created 0666 less the umask; copying the old mode bits keeps the replaced file's
  // permissions.
  if (exists && !inPlace) ::fchmod(fd, st.st_mode & 07777);

  int err = 0;
  bool ok = WriteAll(fd, bytes, err);
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // a file with missing bytes.
  if (ok && !inPlace && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  // A failed close counts as a failed write, because some file systems report write errors only
  // there.
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    error = "cannot write " + Quoted(path) + ": " + ErrnoText(err);
    if (!inPlace) ::unlink(temp.c_str());
    return false;
  }
  if (!inPlace) {
    // rename swaps the directory entry in one step, so readers see either the old file or the
    // whole new one.
    if (::rename(temp.c_str(), finalPath.c_str()) != 0) {
      error = "cannot replace " + Quoted(path) + ": " + ErrnoText(errno);
      ::unlink(temp.c_str());
      return false;
    }
    SyncDirectory(finalPath);
    RemoveStaleTemporaries(finalPath);
  }
  return true;
}

}  // namespace zeb7
