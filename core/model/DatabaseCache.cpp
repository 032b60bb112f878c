/*
 * Manages a folder of cache files, one per key, named by TCacheKey::FileName. Load reads and
 * parses a file. It checks that the stored key matches the requested one, then sets the file's
 * modification time to now. That time serves as the last-use stamp, which Trim and List sort on.
 * Store creates the folder and writes atomically, then trims the oldest entries beyond MaxEntries
 * or MaxBytes. It always spares the file it just wrote.
 */
#include "model/DatabaseCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace zeb7 {

namespace {

constexpr std::string_view kSuffix = ".zdb";

// The name must be longer than the suffix, so a file named only ".zdb" is not an entry.
bool IsEntryName(std::string_view name) {
  return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

struct TFileInfo {
  std::string path;
  uintmax_t bytes = 0;
  time_t used = 0;
  long usedNs = 0;
};

// A missing folder yields an empty list. With AT_SYMLINK_NOFOLLOW, symbolic links are skipped
// along with every other non-regular file.
std::vector<TFileInfo> EntryFiles(const std::string& dir) {
  std::vector<TFileInfo> files;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return files;
  while (const dirent* e = ::readdir(d)) {
    if (!IsEntryName(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({dir + "/" + e->d_name, static_cast<uintmax_t>(st.st_size), st.st_mtim.tv_sec,
                     st.st_mtim.tv_nsec});
  }
  ::closedir(d);
  return files;
}

// Creates each prefix that ends before a '/', then the whole path. Starting at 1 skips the empty
// prefix of an absolute path, and EEXIST is accepted at each step.
bool MakeDirectories(const std::string& dir, std::string& error) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create \"" + part + "\": " + ErrnoText(errno);
      return false;
    }
  }
  struct stat st {};
  // EEXIST is also returned for a plain file, so the final stat confirms that a folder is really
  // there.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "\"" + dir + "\" is not a folder";
    return false;
  }
  return true;
}

}  // namespace

std::string TDatabaseCache::DefaultDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zeb7";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
  else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') home = pw->pw_dir;
  if (home.empty()) return {};
  return home + "/.cache/zeb7";
}

TDatabaseCache::TLookup TDatabaseCache::Load(const TCacheKey& key, TCacheEntry& entry, std::string& error) const {
  const std::string path = PathOf(key);
  struct stat st {};
  // Only ENOENT counts as a miss; any other stat failure goes on to the read, whose error is then
  // reported.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return TLookup::Miss;
  std::string bytes;
  if (!ReadRegularFile(path, kMaxCacheFileBytes, bytes, error)) return TLookup::Refused;
  std::string why;
  if (!ParseCacheEntry(bytes, entry, why)) {
    error = "\"" + path + "\": " + why;
    return TLookup::Refused;
  }
  // A file under this name whose stored key differs is refused rather than used.
  if (!(entry.Key == key)) {
    error = "\"" + path + "\": it belongs to another drive";
    return TLookup::Refused;
  }
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // used now: the last to be dropped
  return TLookup::Hit;
}

bool TDatabaseCache::Store(const TCacheEntry& entry, std::string& error) const {
  if (dir_.empty()) {
    error = "no folder for the database cache";
    return false;
  }
  if (!MakeDirectories(dir_, error)) return false;
  const std::string path = PathOf(entry.Key);
  if (!WriteFileAtomically(path, SerializeCacheEntry(entry), error)) return false;
  // The new file is passed as `keep`, so trimming never drops it, even when it alone exceeds
  // MaxBytes.
  Trim(path);
  return true;
}

void TDatabaseCache::Remove(const TCacheKey& key) const { ::unlink(PathOf(key).c_str()); }

// Sorted oldest first; ties are broken by nanoseconds, then by path. Removal stops once both
// bounds hold: with 66 entries and MaxEntries 64, the two oldest go.
void TDatabaseCache::Trim(const std::string& keep) const {
  std::vector<TFileInfo> files = EntryFiles(dir_);
  std::sort(files.begin(), files.end(), [](const TFileInfo& a, const TFileInfo& b) {
    if (a.used != b.used) return a.used < b.used;
    if (a.usedNs != b.usedNs) return a.usedNs < b.usedNs;
    return a.path < b.path;
  });
  uintmax_t total = 0;
  for (const auto& f : files) total += f.bytes;
  size_t count = files.size();
  for (const auto& f : files) {
    if (count <= MaxEntries && total <= MaxBytes) break;
    // Skipping `keep` leaves count and total unchanged, so the loop can end still above the
    // bounds.
    if (f.path == keep) continue;
    // Another program may have dropped it already; either way it is gone.
    ::unlink(f.path.c_str());
    --count;
    total -= f.bytes;
  }
}

std::vector<TDatabaseCache::TListed> TDatabaseCache::List() const {
  std::vector<TFileInfo> files = EntryFiles(dir_);
  std::sort(files.begin(), files.end(), [](const TFileInfo& a, const TFileInfo& b) {
    if (a.used != b.used) return a.used > b.used;
    if (a.usedNs != b.usedNs) return a.usedNs > b.usedNs;
    return a.path < b.path;
  });
  std::vector<TListed> out;
  for (const auto& f : files) {
    TListed l;
    l.Path = f.path;
    l.Bytes = f.bytes;
    l.LastUsed = f.used;
    std::string bytes, error;
    TCacheEntry e;
    if (!ReadRegularFile(f.path, kMaxCacheFileBytes, bytes, error)) {
      l.Problem = error;
    } else if (!ParseCacheEntry(bytes, e, error)) {
      l.Problem = error;
    } else if (f.path.substr(f.path.rfind('/') + 1) != e.Key.FileName()) {
      l.Problem = "it belongs to another drive than its name says";
    } else {
      l.Entry = std::move(e);
    }
    out.push_back(std::move(l));
  }
  return out;
}

int TDatabaseCache::Clear(std::string& error) const {
  int removed = 0;
  for (const auto& f : EntryFiles(dir_)) {
    // A file that has already vanished is neither counted nor an error; any other failure stops
    // the loop, and files removed before it stay removed.
    if (::unlink(f.path.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      error = "cannot remove \"" + f.path + "\": " + ErrnoText(errno);
      return -1;
    }
  }
  return removed;
}

}  // namespace zeb7
