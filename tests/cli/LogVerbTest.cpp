// zeb7ctl log against the built-in virtual drive: the CSV a user gets, the
// names and paths refused before anything is recorded, and Ctrl-C.
#include <gtest/gtest.h>

#include <sstream>

#include "Programs.h"
#include "TempDir.h"

namespace {

using zeb7::test::ReadFile;
using zeb7::test::RunCtl;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(LogVerb, RecordsRoundsOfDisplayValuesWithTimesSinceTheStart) {
  zeb7::test::TempDir dir("zeb7ctl-log");
  const std::string csv = dir.File("speed.csv");
  auto r = RunCtl("--simulate log KPN MICONT PWMFREQ --duration 1 --csv " + csv);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;  // data goes to the file, messages to stderr
  EXPECT_NE(r.err.find("rows"), std::string::npos) << r.err;
  auto lines = Lines(ReadFile(csv));
  ASSERT_GT(lines.size(), 5u);
  EXPECT_EQ(lines[0], "time_s,KPN,MICONT,PWMFREQ,event");
  double last = -1;
  size_t full = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const double t = std::stod(lines[i]);
    EXPECT_GE(t, last);
    EXPECT_LT(t, 2.0);
    last = t;
    if (lines[i].find("message:") != std::string::npos) continue;
    // The first and last round may be partial; a value is always the display's text.
    std::istringstream row(lines[i].substr(lines[i].find(',') + 1));
    const char* want[] = {"2.500", "4.50", "8 kHz"};
    std::string cell;
    for (const char* w : want) {
      std::getline(row, cell, ',');
      if (!cell.empty()) {
        EXPECT_EQ(cell, w) << lines[i];
      }
    }
    full += lines[i].substr(lines[i].find(',')) == ",2.500,4.50,8 kHz,";
  }
  EXPECT_GE(full, lines.size() - 3);
}

TEST(LogVerb, UnknownNamesAndUnwritablePathsAreRefusedBeforeRecording) {
  zeb7::test::TempDir dir("zeb7ctl-log-bad");
  const std::string csv = dir.File("x.csv");
  auto r = RunCtl("--simulate log NREF NOSUCH --csv " + csv);
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("target 0 has no parameter NOSUCH"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(csv).empty());
  // The encoder's parameter exists on target 1 only.
  r = RunCtl("--simulate log ENCPOS --csv " + csv);
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("target 0 has no parameter ENCPOS"), std::string::npos) << r.err;
  r = RunCtl("--simulate log NREF NREF --csv " + csv);
  EXPECT_EQ(r.rc, 2);
  // Paths: refused before the drive is even asked.
  r = RunCtl("--simulate log NREF --csv " + dir.File("missing/x.csv"));
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("missing/x.csv"), std::string::npos) << r.err;
  r = RunCtl("--simulate log NREF --csv " + dir.Path().string());
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  r = RunCtl("log NREF --csv " + csv);  // no drive
  EXPECT_EQ(r.rc, 2);
  // With a target that has it, the same name records.
  r = RunCtl("--simulate log ENCPOS --target 1 --duration 0.3 --csv " + csv);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Lines(ReadFile(csv)).at(0), "time_s,ENCPOS,event");
}

TEST(LogVerb, CtrlCEndsWithACompleteFile) {
  zeb7::test::TempDir dir("zeb7ctl-log-int");
  const std::string csv = dir.File("run.csv");
  // Interrupted once the file holds rows (bounded wait), as a user would press Ctrl-C.
  const std::string script = zeb7::test::CtlProgram() + " --simulate log TEMP AIN1 --csv " + csv +
                             " & pid=$!; n=0; until [ $(wc -l < " + csv +
                             " 2>/dev/null || echo 0) -ge 4 ] || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); done;"
                             " kill -INT $pid; wait $pid";
  auto r = zeb7::test::RunProgram("sh", "-c '" + script + "'", 60);
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string text = ReadFile(csv);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto lines = Lines(text);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "time_s,TEMP,AIN1,event");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 3) << lines[i];
}

}  // namespace
