/*
 * Stores one database cache entry as a binary file and reads it back with checks.
 * SerializeCacheEntry writes the key, five string lists and the parameter descriptors through a
 * little-endian Writer. It then wraps that body in a header and a checksum trailer.
 * ParseCacheEntry checks the layers in order: magic, format number, exact length and checksum. It
 * then decodes the body with a bounded Reader and tests every count, index and text before it
 * touches the caller's entry.
 */
#include "model/CacheFile.h"

#include <algorithm>
#include <cstdio>

#include "link/TextCodec.h"

namespace zeb7 {

namespace {

// Layout (little-endian): magic, format, body length, body, FNV-1a of the body.
constexpr std::string_view kMagic{"ZEB7DBC\n", 8};
// Eight magic bytes, then the 32-bit format and the 32-bit body length.
constexpr size_t kHeaderBytes = 16;
// The trailer is only the 32-bit checksum of the body.
constexpr size_t kTrailerBytes = 4;
// The version answer's counts are signed 16-bit words.
constexpr int32_t kMaxCount = 32767;
// Descriptor and string answers carry at most 255 data bytes.
constexpr size_t kMaxText = 255;
// The database ignores descriptor texts shorter than this, so no complete
// descriptor can hold one.
constexpr size_t kMinDescriptorText = 3;

// XOR each byte in, then multiply by the prime, wrapping modulo 2^32.
uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

class Writer {
 public:
  // Each wider write is built from this one, low byte first: U16(0x1234) appends 0x34, then 0x12.
  void U8(uint8_t v) { out.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // Longer strings are cut to 255 bytes, so a 300-byte caption is stored and read back as its
  // first 255 bytes.
  void Text(const std::string& s) {
    const size_t n = std::min(s.size(), kMaxText);
    U16(static_cast<uint16_t>(n));
    out.append(s, 0, n);
  }
  std::string out;
};

// Every read is bounded; a short body leaves `ok` false and reads zeros.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  // Past the end, every later read also returns 0, so callers test `ok` once after a group of
  // reads.
  uint8_t U8() {
    if (pos_ >= b_.size()) {
      ok = false;
      return 0;
    }
    return static_cast<uint8_t>(b_[pos_++]);
  }
  uint16_t U16() {
    // The low byte is read in its own statement because the order of two U8() calls inside one
    // expression is unspecified.
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string Text() {
    const size_t n = U16();
    // pos_ never passes b_.size(), so the subtraction cannot wrap; a failed read does not advance.
    if (n > kMaxText || n > b_.size() - pos_) {
      ok = false;
      return {};
    }
    std::string s(b_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // Lets the parser reject bytes left over after the last parameter.
  bool AtEnd() const { return pos_ == b_.size(); }
  bool ok = true;

 private:
  std::string_view b_;
  size_t pos_ = 0;
};

void WriteStrings(Writer& w, const std::vector<TCachedString>& list) {
  w.U32(static_cast<uint32_t>(list.size()));
  for (const auto& s : list) {
    w.I32(s.Index);
    w.U16(s.Checksum);
    w.Text(s.Caption);
  }
}

// Indices strictly ascending below `count`; `exact` asks for all of 0..count-1.
bool ReadStrings(Reader& r, int32_t count, bool exact, std::vector<TCachedString>& list) {
  const uint32_t n = r.U32();
  // With exact set, count 12 needs n == 12, and the ascending-index rule then forces the indices
  // 0..11.
  if (!r.ok || n > static_cast<uint32_t>(count) || (exact && n != static_cast<uint32_t>(count))) return false;
  list.clear();
  int32_t last = -1;
  for (uint32_t i = 0; i < n; ++i) {
    TCachedString s;
    s.Index = r.I32();
    s.Checksum = r.U16();
    s.Caption = r.Text();
    // `last` starts at -1 so index 0 may come first; 0, 2, 1 fails at 1 because 1 <= 2.
    if (!r.ok || s.Index <= last || s.Index >= count) return false;
    last = s.Index;
    list.push_back(std::move(s));
  }
  return true;
}

bool DescriptorTextOk(const std::string& s) { return s.size() >= kMinDescriptorText; }

}  // namespace

// The longest name is 8+1+8 hex characters plus four "-x" fields of at most 11 digits each, plus
// ".zdb": 73 characters, well within 96.
std::string TCacheKey::FileName() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%08x-%08x-d%d-g%d-t%d-p%d.zdb", Version, Checksum, DriveModeCount, GroupCount,
                TypePlateCount, ParamCount);
  return buf;
}

std::string SerializeCacheEntry(const TCacheEntry& e) {
  // The body is built first so that its length and checksum are known when the header and trailer
  // are written.
  Writer body;
  body.U32(e.Key.Version);
  body.U32(e.Key.Checksum);
  body.I32(e.Key.DriveModeCount);
  body.I32(e.Key.GroupCount);
  body.I32(e.Key.TypePlateCount);
  body.I32(e.Key.ParamCount);
  // This order must match the ReadStrings calls in ParseCacheEntry.
  for (const auto* list : {&e.TypePlate, &e.GroupNames, &e.GroupDescriptions, &e.GroupParents, &e.DriveModes})
    WriteStrings(body, *list);
  body.U32(static_cast<uint32_t>(e.Parameters.size()));
  for (const auto& p : e.Parameters) {
    body.U16(p.Index);
    body.U16(p.Checksum);
    body.U8(p.Group);
    // The signed type travels as a byte; the parser casts it back, so -1 goes out as 0xFF and
    // returns as -1.
    body.U8(static_cast<uint8_t>(p.Type));
    body.U8(p.UserClass);
    body.Text(p.FirmwareName);
    body.Text(p.Control);
    body.Text(p.Caption);
    body.Text(p.Properties);
  }
  Writer file;
  file.out.assign(kMagic);
  file.U32(kCacheFormat);
  file.U32(static_cast<uint32_t>(body.out.size()));
  file.out += body.out;
  file.U32(Fnv1a(body.out));
  return file.out;
}

bool ParseCacheEntry(std::string_view bytes, TCacheEntry& entry, std::string& error) {
  if (bytes.size() < kHeaderBytes || bytes.substr(0, kMagic.size()) != kMagic) {
    error = "not a database cache file";
    return false;
  }
  Reader head(bytes.substr(kMagic.size(), kHeaderBytes - kMagic.size()));
  const uint32_t format = head.U32();
  const uint32_t length = head.U32();
  if (format != kCacheFormat) {
    error = "written in format " + std::to_string(format) + ", this program reads format " +
            std::to_string(kCacheFormat);
    return false;
  }
  // The size is at least 16 here, so the first subtraction cannot wrap; a 100-byte file must
  // declare a length of 80.
  if (bytes.size() - kHeaderBytes < kTrailerBytes || length != bytes.size() - kHeaderBytes - kTrailerBytes) {
    error = "truncated or extended";
    return false;
  }
  const std::string_view bodyBytes = bytes.substr(kHeaderBytes, length);
  Reader trailer(bytes.substr(kHeaderBytes + length));
  if (trailer.U32() != Fnv1a(bodyBytes)) {
    error = "damaged (its checksum does not match)";
    return false;
  }

  // The checksum only tells that the file is as it was written; what follows
  // checks that it was written by a program that knew what it wrote.
  error = "inconsistent";
  // Each failure below returns with `error` still "inconsistent"; only success clears it.
  Reader r(bodyBytes);
  // The body is decoded into a local entry, so the caller's entry stays unchanged on any failure.
  TCacheEntry e;
  e.Key.Version = r.U32();
  e.Key.Checksum = r.U32();
  e.Key.DriveModeCount = r.I32();
  e.Key.GroupCount = r.I32();
  e.Key.TypePlateCount = r.I32();
  e.Key.ParamCount = r.I32();
  for (int32_t c : {e.Key.DriveModeCount, e.Key.GroupCount, e.Key.TypePlateCount, e.Key.ParamCount})
    if (c < 0 || c > kMaxCount) return false;
  // An entry without parameters is refused.
  if (e.Key.ParamCount < 1) return false;
  if (!ReadStrings(r, e.Key.TypePlateCount, true, e.TypePlate) ||
      !ReadStrings(r, e.Key.GroupCount, true, e.GroupNames) ||
      !ReadStrings(r, e.Key.GroupCount, true, e.GroupDescriptions) ||
      !ReadStrings(r, e.Key.GroupCount, true, e.GroupParents) ||
      !ReadStrings(r, e.Key.DriveModeCount, false, e.DriveModes))
    return false;
  const uint32_t n = r.U32();
  // The parameter count must equal the key's ParamCount.
  if (!r.ok || n != static_cast<uint32_t>(e.Key.ParamCount)) return false;
  e.Parameters.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    TCachedParameter p;
    p.Index = r.U16();
    p.Checksum = r.U16();
    p.Group = r.U8();
    p.Type = static_cast<int8_t>(r.U8());
    p.UserClass = r.U8();
    p.FirmwareName = r.Text();
    p.Control = r.Text();
    p.Caption = r.Text();
    p.Properties = r.Text();
    // Parameters must be dense and in order (Index equals position). Each text needs the minimum
    // length, and Control must already be upper-case.
    if (!r.ok || p.Index != i || p.UserClass > 2 || !DescriptorTextOk(p.FirmwareName) ||
        !DescriptorTextOk(p.Control) || !DescriptorTextOk(p.Caption) || !DescriptorTextOk(p.Properties) ||
        AsciiUpper(p.Control) != p.Control)
      return false;
    e.Parameters.push_back(std::move(p));
  }
  // Any bytes after the last parameter make the file inconsistent.
  if (!r.AtEnd()) return false;
  error.clear();
  entry = std::move(e);
  return true;
}

}  // namespace zeb7
