#pragma once
// The folder of database cache entries, one file per key: found, written
// atomically (two programs filling it at once leave whole files), and kept
// within a number of entries and bytes by dropping the least recently used.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "model/CacheFile.h"

namespace zeb7 {

class TDatabaseCache {
 public:
  explicit TDatabaseCache(std::string directory) : dir_(std::move(directory)) {}

  // $XDG_CACHE_HOME/zeb7 when that variable holds an absolute path, else
  // $HOME/.cache/zeb7; "" when there is no home to put it in.
  static std::string DefaultDirectory();

  const std::string& Directory() const { return dir_; }
  std::string PathOf(const TCacheKey& key) const { return dir_ + "/" + key.FileName(); }

  enum class TLookup { Hit, Miss, Refused };
  // Hit: `entry` is the one stored for `key` (and counts as just used).
  // Miss: nothing stored. Refused: a file is there but cannot be used;
  // `error` names it and says why.
  TLookup Load(const TCacheKey& key, TCacheEntry& entry, std::string& error) const;
  // Creates the folder if need be, replaces the entry's file atomically, then
  // drops the least recently used entries beyond the bounds.
  bool Store(const TCacheEntry& entry, std::string& error) const;
  void Remove(const TCacheKey& key) const;

  struct TListed {
    std::string Path;
    std::optional<TCacheEntry> Entry;  // absent when the file cannot be used
    std::string Problem;               // why not
    uintmax_t Bytes = 0;
    time_t LastUsed = 0;
  };
  // Every entry file, most recently used first.
  std::vector<TListed> List() const;
  // Removes every entry file; the number removed, or -1 with `error`.
  int Clear(std::string& error) const;

  size_t MaxEntries = 64;
  uintmax_t MaxBytes = uintmax_t(64) << 20;

 private:
  void Trim(const std::string& keep) const;

  std::string dir_;
};

}  // namespace zeb7
