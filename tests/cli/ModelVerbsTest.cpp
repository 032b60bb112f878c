// info, dump, get, set and command of zeb7ctl against the built-in virtual drive.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "Programs.h"
#include "TempDir.h"

namespace {

using zeb7::test::ReadFile;
using Result = zeb7::test::ProgramResult;

// Runs zeb7ctl with only the given arguments, so each test below reads as the command line a user
// would type.
Result run(const std::string& args) { return zeb7::test::RunCtl(args); }

// A function-local static, so every drive file of this test program lands in one folder, created
// on first use and kept until the program exits.
zeb7::test::TempDir& tempDir() {
  static zeb7::test::TempDir dir("zeb7ctl-verbs");
  return dir;
}

// The built-in drive description, changed by `edit`, in a file.
template <class Edit>
std::string driveFile(const std::string& name, Edit edit) {
  // The file is named after `name`, so each call writes its own description and different edits
  // never overwrite each other.
  const std::string path = tempDir().File(name + ".json");
  // EXPECT_EQ only records a failed simulator run and goes on, so the parse below then meets
  // whatever the redirect left in the file.
  EXPECT_EQ(std::system((zeb7::test::SimProgram() + " --dump-drive >" + path).c_str()), 0);
  nlohmann::json d = nlohmann::json::parse(ReadFile(path));
  edit(d);
  // Rewrites the same path with the edited JSON, which the caller then hands to `--simulate`.
  std::ofstream(path) << d.dump();
  return path;
}

}  // namespace

TEST(ModelVerbs, InfoShowsBothTargetsWithTypePlateAndStatus) {
  Result r = run("--simulate info");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("target 0: firmware ZEB1-234567"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("target 1: firmware"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("target 2:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("L1 : \"Serial number 0042-1977\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("drive status: disabled"), std::string::npos) << r.out;
}

TEST(ModelVerbs, DumpListsEveryDescriptorInEachFormat) {
  Result json = run("--simulate dump --format json");
  ASSERT_EQ(json.rc, 0) << json.err;
  auto rows = nlohmann::json::parse(json.out);
  // Every row's key packs target and index; for example, target 1 index 3 gives 65536 + 3 = 65539.
  ASSERT_EQ(rows.size(), 48u);  // every parameter of the built-in drive's two targets
  for (const auto& row : rows) {
    EXPECT_FALSE(row["firmwareName"].get<std::string>().empty());
    EXPECT_EQ(row["key"].get<int>(), row["target"].get<int>() * 65536 + row["index"].get<int>());
  }
  // Row 8 being MKT depends on the order in which dump lists the descriptors.
  EXPECT_EQ(rows[8]["firmwareName"], "MKT");
  EXPECT_DOUBLE_EQ(rows[8]["value"].get<double>(), 0.85);
  Result csv = run("--simulate dump --format csv");
  ASSERT_EQ(csv.rc, 0) << csv.err;
  // 49 newlines are one per descriptor plus one more line, which with 48 JSON rows leaves room for
  // exactly one header.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 49);
  // An unknown format is refused as a usage error (exit 2).
  EXPECT_EQ(run("--simulate dump --format xml").rc, 2);
}

TEST(ModelVerbs, SetWritesThroughTheDriveAndReportsItsAnswer) {
  Result r = run("--simulate set MKT 1.25");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "1.25\n");
  r = run("--simulate set MAINSV 99999999999");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The answer printed is the drive's, not the argument, so an out-of-range request shows the
  // clamped value.
  EXPECT_EQ(r.out, "4800\n") << "the drive limits the value and answers what is in force";
  r = run("--simulate get FANSPEED --target 1");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "62.5\n");
}

TEST(ModelVerbs, BadNamesValuesAndCommandsAreRefusedWithTheRightCode) {
  // Exit 1 marks a run that failed against the drive or its names; exit 2 marks arguments refused
  // before that, including `info` with neither `--simulate` nor `--port`.
  EXPECT_EQ(run("--simulate get NOPE").rc, 1);
  EXPECT_EQ(run("--simulate set MAINSV abc").rc, 2);
  EXPECT_EQ(run("--simulate command param-set 16").rc, 2);
  EXPECT_EQ(run("--simulate command fly").rc, 2);
  EXPECT_EQ(run("info").rc, 2);
  Result r = run("--port /nonexistent/tty info");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("/nonexistent/tty"), std::string::npos) << r.err;
}

TEST(ModelVerbs, CommandReachesEveryPresentTarget) {
  // The reply line must count both targets the built-in drive has as acknowledging.
  Result r = run("--simulate command param-version 7");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("command 1802"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("to 2 target(s): acknowledged 2"), std::string::npos) << r.out;
}

TEST(ModelVerbs, SilentAndRefusingDrivesEndWithinBoundedTime) {
  // targets 2..9 do not answer at all: they are left out after a short wait
  const std::string silent = driveFile("silent", [](nlohmann::json& d) {
    // Adds targets 2 to 9 as absent and silent; the 30-second bound checks that their wait is
    // short rather than a full timeout each.
    for (int t = 2; t < 10; ++t) d["targets"].push_back({{"target", t}, {"present", false}, {"absent", "silent"}});
  });
  Result r = run("--simulate " + silent + " info");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("target 1: firmware"), std::string::npos) << r.out;
  EXPECT_LT(r.seconds, 30);
  // nothing present: a clear message and exit 1
  const std::string none = driveFile("none", [](nlohmann::json& d) {
    // The targets still answer but none is present, which must end differently from a drive that
    // does not answer at all.
    for (auto& t : d["targets"]) t["present"] = false;
  });
  r = run("--simulate " + none + " dump");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("reports no target"), std::string::npos) << r.err;
  // nothing answers at all
  const std::string mute = driveFile("mute", [](nlohmann::json& d) {
    // Here every target is both absent and silent, so no reply arrives; the same time bound
    // applies.
    for (auto& t : d["targets"]) {
      t["present"] = false;
      t["absent"] = "silent";
    }
  });
  r = run("--simulate " + mute + " info");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("does not answer"), std::string::npos) << r.err;
  EXPECT_LT(r.seconds, 30);
}
