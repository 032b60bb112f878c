// Database cache files: reading never crashes or hangs, refuses with a reason,
// and what it accepts writes back byte for byte. The input is tried as a whole
// file and, so that the fuzzer gets past the checksum, as the body of a file
// with a correct header and checksum around it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/CacheFile.h"

namespace {

void Check(std::string_view bytes) {
  zeb7::TCacheEntry entry;
  std::string error;
  if (zeb7::ParseCacheEntry(bytes, entry, error)) {
    if (zeb7::SerializeCacheEntry(entry) != bytes) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
}

void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(input);
  std::string file("ZEB7DBC\n", 8);
  PutU32(file, zeb7::kCacheFormat);
  PutU32(file, static_cast<uint32_t>(size));
  file.append(input);
  uint32_t h = 2166136261u;  // FNV-1a over the body
  for (unsigned char c : input) h = (h ^ c) * 16777619u;
  PutU32(file, h);
  Check(file);
  return 0;
}
