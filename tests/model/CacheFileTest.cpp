// Cache entries as files: what is written reads back, anything else is refused
// with a reason, and the folder stays within its bounds, dropping the least
// recently used entry first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "TempDir.h"
#include "model/DatabaseCache.h"

namespace zeb7 {
namespace {

// Builds an entry whose lists agree with its key: 2 drive modes, 2 groups, 1 type plate line and
// `params` parameters. Different checksums give different keys, and so different files in the
// folder tests.
TCacheEntry SampleEntry(uint32_t checksum = 0xC0FFEE01, int params = 3) {
  TCacheEntry e;
  e.Key = {0x01234567, checksum, 2, 2, 1, params};
  e.TypePlate = {{0, 0x1234, "Serial 0042"}};
  e.GroupNames = {{0, 0x2000, "Drive"}, {1, 0x2001, "Motor \xE9t\xE9"}};  // Latin-1 as received
  e.GroupDescriptions = {{0, 0, ""}, {1, 0x2002, "What moves"}};          // a refused description is empty
  e.GroupParents = {{0, 0x2003, ""}, {1, 0x2004, "Drive"}};
  e.DriveModes = {{1, 0x3000, "Speed"}};
  // Each parameter's index equals its position and its checksum is 0x4000 plus that index.
  // Captions are longer than two characters and the control kind is upper case, because the
  // consistency cases refuse anything else.
  for (int i = 0; i < params; ++i)
    e.Parameters.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(0x4000 + i), static_cast<uint8_t>(i % 2),
                            static_cast<int8_t>(i == 1 ? -1 : 0), static_cast<uint8_t>(i % 3), "NAME" + std::to_string(i),
                            "NUMERIC", "Caption " + std::to_string(i), "5|2|1"});
  return e;
}

void ExpectSame(const TCacheEntry& a, const TCacheEntry& b) {
  EXPECT_EQ(a.Key, b.Key);
  // ASSERT_EQ inside the lambda returns from the lambda only. A size mismatch skips that one list,
  // and the comparison goes on with the next.
  auto same = [](const std::vector<TCachedString>& x, const std::vector<TCachedString>& y) {
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].Index, y[i].Index);
      EXPECT_EQ(x[i].Checksum, y[i].Checksum);
      EXPECT_EQ(x[i].Caption, y[i].Caption);
    }
  };
  same(a.TypePlate, b.TypePlate);
  same(a.GroupNames, b.GroupNames);
  same(a.GroupDescriptions, b.GroupDescriptions);
  same(a.GroupParents, b.GroupParents);
  same(a.DriveModes, b.DriveModes);
  ASSERT_EQ(a.Parameters.size(), b.Parameters.size());
  for (size_t i = 0; i < a.Parameters.size(); ++i) {
    const auto &p = a.Parameters[i], &q = b.Parameters[i];
    EXPECT_EQ(p.Checksum, q.Checksum);
    EXPECT_EQ(p.Group, q.Group);
    EXPECT_EQ(p.Type, q.Type);
    EXPECT_EQ(p.UserClass, q.UserClass);
    EXPECT_EQ(p.FirmwareName, q.FirmwareName);
    EXPECT_EQ(p.Control, q.Control);
    EXPECT_EQ(p.Caption, q.Caption);
    EXPECT_EQ(p.Properties, q.Properties);
  }
}

TEST(CacheFile, WhatIsWrittenReadsBackAndEveryDamageIsRefused) {
  const TCacheEntry e = SampleEntry();
  const std::string bytes = SerializeCacheEntry(e);
  TCacheEntry back;
  std::string error;
  ASSERT_TRUE(ParseCacheEntry(bytes, back, error)) << error;
  ExpectSame(e, back);

  // Every proper prefix must fail, down to the empty string at n = 0, so a file cut off at any
  // byte is refused.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ParseCacheEntry(bytes.substr(0, n), back, error)) << "cut at " << n;
  // One extra byte at the end is refused as well, so the length must match exactly.
  EXPECT_FALSE(ParseCacheEntry(bytes + '\0', back, error));
  // Flipping the lowest bit of any single byte must be refused, header bytes included.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string bad = bytes;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_FALSE(ParseCacheEntry(bad, back, error)) << "bit flipped in byte " << i;
  }
  std::string newer = bytes;
  // Byte 8 is the format number. The error must name the unknown number it found.
  newer[8] = 9;
  EXPECT_FALSE(ParseCacheEntry(newer, back, error));
  EXPECT_NE(error.find("format 9"), std::string::npos) << error;
  // Text with sections and CRLF lines is refused with a fixed message rather than a parse error.
  EXPECT_FALSE(ParseCacheEntry("[Global]\r\n0Version=1\r\n", back, error));
  EXPECT_EQ(error, "not a database cache file");
}

// Files whose checksum is right but whose content no complete synchronisation
// could have written.
TEST(CacheFile, InconsistentContentIsRefused) {
  // Each case spoils the entry before serialising it, so the file's checksum is right and only the
  // consistency check can refuse it. Every case expects the same message.
  const std::vector<std::pair<const char*, std::function<void(TCacheEntry&)>>> cases = {
      {"fewer parameters than the key", [](TCacheEntry& e) { e.Parameters.pop_back(); }},
      {"an index out of order", [](TCacheEntry& e) { std::swap(e.Parameters[0], e.Parameters[1]); }},
      {"a two-character caption", [](TCacheEntry& e) { e.Parameters[1].Caption = "ab"; }},
      {"a control kind in lower case", [](TCacheEntry& e) { e.Parameters[0].Control = "Numeric"; }},
      {"user class 3", [](TCacheEntry& e) { e.Parameters[2].UserClass = 3; }},
      {"a group name missing", [](TCacheEntry& e) { e.GroupNames.pop_back(); }},
      {"a drive mode beyond the count", [](TCacheEntry& e) { e.DriveModes[0].Index = 2; }},
      {"no parameters at all", [](TCacheEntry& e) {
         // Key and list agree at zero, yet the entry is still refused, so an entry needs at least
         // one parameter.
         e.Key.ParamCount = 0;
         e.Parameters.clear();
       }},
      {"a negative group count", [](TCacheEntry& e) { e.Key.GroupCount = -1; }},
  };
  for (const auto& [what, spoil] : cases) {
    TCacheEntry e = SampleEntry();
    spoil(e);
    TCacheEntry back;
    std::string error;
    EXPECT_FALSE(ParseCacheEntry(SerializeCacheEntry(e), back, error)) << what;
    EXPECT_EQ(error, "inconsistent") << what;
  }
}

// Access and modification times are both set to `when`. The distinct times 1001 to 1003 fix which
// entry counts as least recently used, even though the stores happen within the same second.
void SetUsed(const std::string& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(DatabaseCacheFolder, StaysWithinItsBoundsDroppingTheLeastRecentlyUsed) {
  test::TempDir dir("zeb7cachefolder");
  // None of these folders exist yet.
  TDatabaseCache cache(dir.File("deep/er/zeb7"));  // made when first written
  cache.MaxEntries = 3;
  std::string error;
  for (uint32_t c = 1; c <= 3; ++c) {
    ASSERT_TRUE(cache.Store(SampleEntry(c), error)) << error;
    SetUsed(cache.PathOf(SampleEntry(c).Key), 1000 + c);
  }
  // The folder that Store creates must be open to its owner only (0700).
  EXPECT_EQ(std::filesystem::status(dir.File("deep/er/zeb7")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // using the oldest makes the second the one to go
  TCacheEntry e;
  // Loading entry 1 makes it the most recently used, so entry 2 (time 1002) becomes the oldest.
  // Storing a fourth entry past MaxEntries = 3 then drops entry 2.
  ASSERT_EQ(cache.Load(SampleEntry(1).Key, e, error), TDatabaseCache::TLookup::Hit);
  ASSERT_TRUE(cache.Store(SampleEntry(4), error)) << error;
  auto exists = [&](uint32_t c) { return std::filesystem::exists(cache.PathOf(SampleEntry(c).Key)); };
  EXPECT_TRUE(exists(1));
  EXPECT_FALSE(exists(2));
  EXPECT_TRUE(exists(3));
  EXPECT_TRUE(exists(4));
  EXPECT_EQ(cache.Load(SampleEntry(2).Key, e, error), TDatabaseCache::TLookup::Miss);

  // the byte bound: room for one big entry, not for a small one beside it
  const uintmax_t big = SerializeCacheEntry(SampleEntry(10, 400)).size();
  // The limit is one 400-parameter entry plus 10 bytes, so entries 1, 3 and 4 must all go to make
  // room.
  cache.MaxBytes = big + 10;
  ASSERT_TRUE(cache.Store(SampleEntry(10, 400), error)) << error;
  EXPECT_EQ(cache.List().size(), 1u) << "the small ones made room";
  // The big entry is made old. When the second big one cannot fit beside it, the old one is
  // dropped and the new one kept.
  SetUsed(cache.PathOf(SampleEntry(10, 400).Key), 1000);
  ASSERT_TRUE(cache.Store(SampleEntry(11, 400), error)) << error;
  const auto listed = cache.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Path, cache.PathOf(SampleEntry(11, 400).Key)) << "the one just written stays";

  // the listing names what is wrong with a file; clearing leaves other files alone
  dir.Write("deep/er/zeb7/" + SampleEntry(12).Key.FileName(), "not a cache file");
  dir.Write("deep/er/zeb7/notes.txt", "mine");
  const auto all = cache.List();
  ASSERT_EQ(all.size(), 2u);
  int unusable = 0;
  for (const auto& l : all)
    if (!l.Entry) {
      ++unusable;
      EXPECT_EQ(l.Problem, "not a database cache file");
    }
  EXPECT_EQ(unusable, 1);
  // Clear removes the two cache-named files and returns 2; notes.txt is left alone.
  EXPECT_EQ(cache.Clear(error), 2);
  EXPECT_TRUE(cache.List().empty());
  EXPECT_TRUE(std::filesystem::exists(dir.File("deep/er/zeb7/notes.txt")));
}

TEST(DatabaseCacheFolder, DefaultFolderFollowsTheCacheHome) {
  const char* savedXdg = std::getenv("XDG_CACHE_HOME");
  const char* savedHome = std::getenv("HOME");
  // The values are copied into strings first, because setenv may invalidate the pointers getenv
  // returned. Both variables are restored at the end because they belong to the whole process.
  const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
  ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
  // An absolute XDG_CACHE_HOME gets "zeb7" appended.
  EXPECT_EQ(TDatabaseCache::DefaultDirectory(), "/somewhere/cache/zeb7");
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored, as the convention says
  ::setenv("HOME", "/home/tech", 1);
  // Both a relative and an unset XDG_CACHE_HOME fall back to HOME/.cache/zeb7.
  EXPECT_EQ(TDatabaseCache::DefaultDirectory(), "/home/tech/.cache/zeb7");
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(TDatabaseCache::DefaultDirectory(), "/home/tech/.cache/zeb7");
  if (savedXdg) ::setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
  if (savedHome) ::setenv("HOME", home.c_str(), 1);
  else ::unsetenv("HOME");
}

}  // namespace
}  // namespace zeb7
