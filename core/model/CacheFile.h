#pragma once
// One entry of the database cache: what a target's version answer names
// (the key) and the strings and parameter descriptors read for it, in a
// small binary file with a format number and a checksum. Values are never
// part of it: they always come from the drive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb7 {

// Everything the version answer tells about a target's tables. A drive whose
// descriptors or group tables change must change its global checksum, so an
// entry is only ever used for exactly this key.
struct TCacheKey {
  uint32_t Version = 0;
  uint32_t Checksum = 0;
  int32_t DriveModeCount = 0;
  int32_t GroupCount = 0;
  int32_t TypePlateCount = 0;
  int32_t ParamCount = 0;

  bool operator==(const TCacheKey&) const = default;
  // "01234567-89abcdef-d4-g12-t3-p600.zdb"
  std::string FileName() const;
};

struct TCachedString {
  int32_t Index = 0;
  uint16_t Checksum = 0;  // as the drive sent it
  std::string Caption;    // Latin-1, as received
};

struct TCachedParameter {
  uint16_t Index = 0;
  uint16_t Checksum = 0;
  uint8_t Group = 0;
  int8_t Type = 0;
  uint8_t UserClass = 0;
  std::string FirmwareName, Control, Caption, Properties;  // Latin-1; Control upper-cased
};

struct TCacheEntry {
  TCacheKey Key;
  std::vector<TCachedString> TypePlate, GroupNames, GroupDescriptions, GroupParents, DriveModes;
  std::vector<TCachedParameter> Parameters;  // indices 0 .. ParamCount - 1, in order
};

inline constexpr uint32_t kCacheFormat = 1;
// A file larger than this is not one of ours.
inline constexpr size_t kMaxCacheFileBytes = 64u << 20;

std::string SerializeCacheEntry(const TCacheEntry& entry);

// Reads and checks a whole file. False with `error` saying why ("not a
// database cache file", "written in format 7, this program reads format 1",
// "damaged", ...) for anything that is not a complete, consistent entry.
bool ParseCacheEntry(std::string_view bytes, TCacheEntry& entry, std::string& error);

}  // namespace zeb7
