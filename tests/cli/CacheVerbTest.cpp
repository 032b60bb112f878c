// zeb7ctl on a known drive: get, set and dump take the descriptors from the
// database cache and every value from the drive; --no-cache reads everything;
// cache list and clear show and remove the entries; two programs filling the
// cache at once leave whole files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "Programs.h"
#include "SimDrive.h"
#include "TempDir.h"
#include "link/Commands.h"

namespace {

using Result = zeb7::test::ProgramResult;

// Descriptor and string requests in the drive's log from line `from` on
// (type plate lines confirmed by their checksum alone do not count).
int DescriptorRequestsSince(const std::string& log, size_t from) {
  static const std::set<int> kRequests = {zeb7::kCmdGetFirmwareName, zeb7::kCmdGetControl, zeb7::kCmdGetCaption,
                                          zeb7::kCmdGetProperties,   zeb7::kCmdGroupName,  zeb7::kCmdDriveMode,
                                          zeb7::kCmdGroupDescription, zeb7::kCmdGroupParent};
  int n = 0;
  for (const auto& l : zeb7::test::ReadJsonLines(log, from)) {
    if (l.is_discarded() || l.value("dir", "") != "request") continue;
    const int cmd = l.value("command", 0);
    if (kRequests.count(cmd) || (cmd == zeb7::kCmdTypePlate && l.value("data", "").substr(4, 2) != "01")) ++n;
  }
  return n;
}

class CacheVerbs : public ::testing::Test {
 protected:
  void SetUp() override {
    zeb7::sim::SimOptions o;
    o.logPath = log;
    drive = zeb7::test::StartSimServer(o);
  }
  // zeb7ctl on the drive with the test's cache folder; `from` marks where its requests start.
  Result Ctl(const std::string& args, size_t& from) {
    from = zeb7::test::CountLines(log);
    return zeb7::test::RunCtl("--port " + drive->devicePath() + " " + args, 90, home.Path().string());
  }
  Result Cache(const std::string& args) { return zeb7::test::RunCtl("cache " + args, 30, home.Path().string()); }

  zeb7::test::TempDir dir{"zeb7ctl-cache"};
  zeb7::test::TempDir home{"zeb7ctl-cachehome"};
  std::string log = dir.File("drive.log");
  std::unique_ptr<zeb7::sim::SimServer> drive;
};

TEST_F(CacheVerbs, KnownDriveIsReadFromTheCacheAndItsValuesFromTheDrive) {
  size_t from = 0;
  Result r = Ctl("get MKT", from);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "0.85\n");
  EXPECT_GT(DescriptorRequestsSince(log, from), 0);

  r = Ctl("get MKT", from);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "0.85\n");
  EXPECT_EQ(DescriptorRequestsSince(log, from), 0);
  EXPECT_EQ(r.err, "");

  // values are the drive's, whatever the cache holds
  r = Ctl("set MKT 1.25", from);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "1.25\n");
  EXPECT_EQ(DescriptorRequestsSince(log, from), 0);
  Result cached = Ctl("dump --format csv", from);
  ASSERT_EQ(cached.rc, 0) << cached.err;
  EXPECT_EQ(DescriptorRequestsSince(log, from), 0);
  Result full = Ctl("--no-cache dump --format csv", from);
  ASSERT_EQ(full.rc, 0) << full.err;
  EXPECT_GT(DescriptorRequestsSince(log, from), 0);
  EXPECT_EQ(cached.out, full.out);
  EXPECT_NE(cached.out.find(",1.25,"), std::string::npos) << cached.out;

  Result list = Cache("list --format json");
  ASSERT_EQ(list.rc, 0) << list.err;
  const auto entries = nlohmann::json::parse(list.out);
  ASSERT_EQ(entries.size(), 2u);
  std::set<std::string> firmware;
  for (const auto& e : entries) firmware.insert(e.value("firmware", ""));
  EXPECT_TRUE(firmware.count("ZEB1-234567")) << list.out;
  list = Cache("list");
  EXPECT_NE(list.out.find("firmware ZEB1-234567, global checksum 0x"), std::string::npos) << list.out;

  Result clear = Cache("clear");
  ASSERT_EQ(clear.rc, 0) << clear.err;
  EXPECT_NE(clear.err.find("removed 2 entries"), std::string::npos) << clear.err;
  list = Cache("list");
  EXPECT_EQ(list.out, "");
  EXPECT_NE(list.err.find(": 0 entries"), std::string::npos) << list.err;
}

TEST_F(CacheVerbs, TwoProgramsFillingTheCacheAtOnceLeaveWholeFiles) {
  const std::string ctl = zeb7::test::CtlProgram();
  const std::string both = "'" + ctl + " --simulate info >/dev/null & a=$!; " + ctl +
                           " --simulate info >/dev/null & b=$!; wait $a; ra=$?; wait $b; exit $((ra | $?))'";
  for (int round = 0; round < 2; ++round) {
    Result r = zeb7::test::RunProgram("sh -c", both, 90, home.Path().string());
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  Result list = Cache("list --format json");
  ASSERT_EQ(list.rc, 0) << list.err;
  const auto entries = nlohmann::json::parse(list.out);
  EXPECT_EQ(entries.size(), 2u) << list.out;
  for (const auto& e : entries) EXPECT_FALSE(e.contains("problem")) << e.dump();
  for (const auto& f : std::filesystem::recursive_directory_iterator(home.Path()))
    if (f.is_regular_file()) {
      EXPECT_EQ(f.path().extension(), ".zdb") << f.path() << " left behind";
    }
}

}  // namespace
