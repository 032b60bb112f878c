// The logger's CSV: rows per polling round, events as rows of their own, and
// files that cannot be written or run full.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "TempDir.h"
#include "logger/LogCsv.h"

namespace zeb7 {
namespace {

TEST(LogCsvRows, OneRowPerRoundEventsApartAndFieldsQuoted) {
  std::string out;
  TLogRowBuilder rows(3);
  rows.Value(0, 0.0004, "1.00", out);
  rows.Value(1, 0.010, "Fast", out);
  rows.Value(2, 0.020, "a,\"b\"", out);  // the round is complete: the row goes
  EXPECT_EQ(out, "0.000,1.00,Fast,\"a,\"\"b\"\"\",\n");
  out.clear();
  rows.Value(0, 1.5, "2.00", out);
  rows.Value(0, 2.5, "3.00", out);  // the second parameter never answered: its cell stays empty
  EXPECT_EQ(out, "1.500,2.00,,,\n");
  out.clear();
  rows.Event(2.6, "message: Ready, set", out);  // the open row first
  EXPECT_EQ(out, "2.500,3.00,,,\n2.600,,,,\"message: Ready, set\"\n");
  out.clear();
  rows.Finish(out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(rows.Rows(), 4u);
  EXPECT_EQ(LogCsvHeader({"NACT", "TEMP"}), "time_s,NACT,TEMP,event\n");
}

TEST(LogCsvFile, PathsThatCannotTakeARecordingAreRefusedAtOnce) {
  test::TempDir dir("zeb7logcsv");
  TLogCsvFile f;
  std::string error;
  EXPECT_FALSE(f.Open(dir.File("missing/log.csv"), {"A"}, error));
  EXPECT_NE(error.find("missing/log.csv"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(f.Open(dir.Path().string(), {"A"}, error));  // a folder
  EXPECT_FALSE(error.empty());
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  error.clear();
  EXPECT_FALSE(f.Open(fifo, {"A"}, error));  // no reader: refused, not waited for
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(f.IsOpen());

  // A good path gets its header before any value.
  const std::string good = dir.File("log.csv");
  ASSERT_TRUE(f.Open(good, {"A", "B"}, error)) << error;
  EXPECT_EQ(test::ReadFile(good), "time_s,A,B,event\n");
  f.Value(0, 0.5, "7");
  ASSERT_TRUE(f.Close(error));
  EXPECT_EQ(test::ReadFile(good), "time_s,A,B,event\n0.500,7,,\n");
}

// The size limit of a process makes writes fail past it, as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = old_;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int);
};

TEST(LogCsvFile, AFullDiskStopsTheRecordingWithWholeRowsKept) {
  test::TempDir dir("zeb7logfull");
  const std::string path = dir.File("log.csv");
  TLogCsvFile f;
  std::string error;
  ASSERT_TRUE(f.Open(path, {"SPEED", "CURRENT"}, error)) << error;
  bool failed = false;
  {
    FileSizeLimit limit(1000);
    for (int round = 0; round < 200 && !failed; ++round) {
      f.Value(0, round * 0.01, std::to_string(round * 3));
      f.Value(1, round * 0.01 + 0.005, "12.50");
      if (round % 7 == 6) failed = !f.Flush(error);  // about once a second
    }
  }
  ASSERT_TRUE(failed);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(f.IsOpen());
  // What was written is readable: the header and whole rows only.
  const std::string text = test::ReadFile(path);
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), 1000u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.rfind("time_s,SPEED,CURRENT,event\n", 0), 0u);
  size_t lines = 0;
  for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; ++p) ++lines;
  EXPECT_GT(lines, 10u);
  f.Value(0, 9, "1");  // nothing happens after the failure
  EXPECT_EQ(test::ReadFile(path), text);
}

}  // namespace
}  // namespace zeb7
