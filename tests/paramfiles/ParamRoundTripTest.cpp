// save-params and load-params of zeb7ctl as a user runs them, against a virtual
// drive in this process whose own state is the reference: save, change the
// drive, load, and every THUMB/CHECK/RADIO value on the drive equals the file.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "Programs.h"
#include "SimDrive.h"
#include "TempDir.h"
#include "link/Commands.h"
#include "link/TextCodec.h"
#include "paramfiles/ParamFile.h"

using namespace zeb7;
using namespace zeb7::test;

namespace {

bool Written(const sim::SimParameter& p) {
  // Only THUMB, CHECK and RADIO parameters are compared, with case ignored.
  const std::string k = AsciiUpper(p.sControl);
  return k == "THUMB" || k == "CHECK" || k == "RADIO";
}

// (target, firmware name) -> value, as the drive holds it.
std::map<std::pair<int, std::string>, int64_t> DriveValues(sim::SimServer& s) {
  // The drive's state is read under its own mutex, so the values are not taken while the simulated
  // server is changing them.
  std::lock_guard lock(s.drive().mutex());
  std::map<std::pair<int, std::string>, int64_t> out;
  const auto& d = s.drive().description();
  for (int t = 0; t < 10; ++t)
    for (const auto& p : d.targets[size_t(t)].parameters)
      if (d.targets[size_t(t)].present && Written(p)) out[{t, p.sFirmwareName}] = p.value;
  return out;
}

// Every written parameter moved to another allowed value.
void ChangeEveryValue(sim::SimServer& s) {
  std::lock_guard lock(s.drive().mutex());
  for (auto& t : s.drive().description().targets)
    for (auto& p : t.parameters) {
      if (!Written(p)) continue;
      // The value flips between the allowed minimum and maximum. With min 0 and max 64, a value of
      // 0 becomes 64 and any other value becomes 0. Without a minimum, lo is 0, and without a
      // maximum, hi is lo + 1.
      const int64_t lo = p.minValue.value_or(0), hi = p.maxValue.value_or(lo + 1);
      p.value = p.value == lo ? hi : lo;
    }
}

std::map<std::pair<int, std::string>, int64_t> FileValues(const std::string& path) {
  std::vector<std::string> lines;
  std::vector<TParamLine> values;
  std::string error;
  // The file is read back with the same reader that load-params uses, keyed by target and name, so
  // it can be compared with the drive map.
  EXPECT_TRUE(ReadFileLines(path, lines, error)) << error;
  EXPECT_TRUE(ReadParametersSection(lines, values, error)) << error;
  std::map<std::pair<int, std::string>, int64_t> out;
  for (const auto& v : values) out[{v.Target, v.Name}] = v.Value;
  return out;
}

// Save, then check the file against the drive. Change every value, then load, and the drive must
// equal the file again. 180 is the run limit passed to RunCtl.
void RoundTrip(sim::SimOptions options) {
  auto server = StartSimServer(options);
  TempDir dir("paramroundtrip");
  const std::string file = dir.File("drive.kvtp");
  const std::string port = "--port " + server->devicePath();
  const auto before = DriveValues(*server);
  ProgramResult save = RunCtl(port + " save-params " + file, 180);
  ASSERT_EQ(save.rc, 0) << save.err;
  const auto saved = FileValues(file);
  EXPECT_EQ(saved, before);

  ChangeEveryValue(*server);
  // This guard makes the final equality meaningful: at least one value must have changed.
  ASSERT_NE(DriveValues(*server), saved);
  ProgramResult load = RunCtl(port + " load-params " + file, 180);
  ASSERT_EQ(load.rc, 0) << load.out << load.err;
  EXPECT_NE(load.out.find("Loading File " + file + "..."), std::string::npos) << load.out;
  // The summary must report every saved value as written, with nothing limited, refused, lost or
  // obsolete.
  EXPECT_NE(load.out.find("Parameter Download Done\nwritten=" + std::to_string(saved.size()) +
                          " limited=0 refused=0 lost=0 obsolete=0\n"),
            std::string::npos)
      << load.out;
  EXPECT_EQ(DriveValues(*server), saved);
}

}  // namespace

TEST(ParamRoundTrip, SaveChangeLoadRestoresEveryValue) { RoundTrip({}); }

TEST(ParamRoundTrip, SurvivesDroppedAndCorruptAnswers) {
  sim::SimOptions o;
  // Five percent of answers are dropped and five percent corrupted, with a fixed seed so the run
  // repeats. The load must still end with lost=0.
  o.faults.drop = 0.05;
  o.faults.corrupt = 0.05;
  o.faults.seed = 7;
  RoundTrip(o);
}

TEST(ParamRoundTrip, ObsoleteLinesAndLimitedValuesAreReported) {
  auto server = StartSimServer();
  TempDir dir("paramload");
  const std::string file = dir.Write("f.kvtp",
                                     "[Parameters]\r\n"
                                     "0 Motor MPOLES 1000\r\n"  // clamped by the drive to 64
                                     "0 Motor GONE 5\r\n"
                                     "0 Motor MNMAX 1234\r\n"
                                     "[Parameters_Extended]\r\n");
  ProgramResult r = RunCtl("--port " + server->devicePath() + " load-params " + file, 120);
  // A value clamped by the drive counts as limited, not as a failure, so the exit code stays 0.
  EXPECT_EQ(r.rc, 0) << r.out << r.err;  // limited values are confirmed by the drive
  EXPECT_NE(r.out.find("Parameter Motor/GONE could not be updated (obsolete)\n1 Parameters were obsolete\n"),
            std::string::npos)
      << r.out;
  // MNMAX is written, MPOLES is limited and GONE is obsolete.
  EXPECT_NE(r.out.find("written=1 limited=1 refused=0 lost=0 obsolete=1"), std::string::npos) << r.out;
  const auto v = DriveValues(*server);
  EXPECT_EQ(v.at({0, "MPOLES"}), 64);
  EXPECT_EQ(v.at({0, "MNMAX"}), 1234);
}

TEST(ParamRoundTrip, NonIntegerValueWritesNothing) {
  auto server = StartSimServer();
  const auto before = DriveValues(*server);
  TempDir dir("paramload");
  const std::string file = dir.Write("f.kvtp", "[Parameters]\r\n0 Motor MNMAX 1234\r\n0 Motor MPOLES 4.5\r\n");
  ProgramResult r = RunCtl("--port " + server->devicePath() + " load-params " + file, 60);
  // A non-integer value fails the whole file before any write, so even the valid MNMAX line leaves
  // the drive unchanged, and the exit code is 2.
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("\"4.5\" is not an integer value"), std::string::npos) << r.err;
  EXPECT_EQ(DriveValues(*server), before);
  // A missing file, or no --port at all, also gives exit code 2.
  EXPECT_EQ(RunCtl("--port " + server->devicePath() + " load-params " + dir.File("missing.kvtp")).rc, 2);
  EXPECT_EQ(RunCtl("load-params " + file).rc, 2);  // no drive given
}

TEST(ParamRoundTrip, RefusedWritesFailTheLoad) {
  auto server = StartSimServer();
  server->drive().setHandler(kCmdSetValue,
                             [](sim::VirtualDrive&, const TTelegram&, TTelegram& ans) { ans.ttType = ttNak; });
  TempDir dir("paramload");
  const std::string file = dir.Write("f.kvtp", "[Parameters]\r\n0 Motor MNMAX 1234\r\n0 Motor MPOLES 4\r\n");
  ProgramResult r = RunCtl("--port " + server->devicePath() + " load-params " + file, 120);
  EXPECT_EQ(r.rc, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Parameter Motor/MNMAX was refused by the drive"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("written=0 limited=0 refused=2 lost=0 obsolete=0"), std::string::npos) << r.out;
}

TEST(ParamRoundTrip, ADriveThatStaysEnabledGetsNoValues) {
  auto server = StartSimServer();
  int writes = 0;
  auto& d = server->drive();
  {
    std::lock_guard lock(d.mutex());
    d.description().status.bStatus2 |= 0x01;  // enabled
  }
  // Drive commands are acknowledged but the drive stays enabled.
  d.setHandler(kCmdDriveCommand, [](sim::VirtualDrive&, const TTelegram&, TTelegram& ans) { ans.ttType = ttAck; });
  d.setHandler(kCmdSetValue, [&writes](sim::VirtualDrive&, const TTelegram&, TTelegram& ans) {
    ++writes;
    ans.ttType = ttNak;
  });
  TempDir dir("paramload");
  const std::string file = dir.Write("f.kvtp", "[Parameters]\r\n0 Motor MNMAX 1234\r\n");
  ProgramResult r = RunCtl("--port " + server->devicePath() + " load-params " + file, 120);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("did not report itself disabled"), std::string::npos) << r.err;
  // The write counter is changed inside the handler run by the server, so it is read under the
  // drive's mutex.
  std::lock_guard lock(server->drive().mutex());
  EXPECT_EQ(writes, 0);
}
