// Reading the files the user picks: what is not a plain file is refused
// before it can block the opening or feed the reader without end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "platform/FileRead.h"

namespace zeb7 {
namespace {

TEST(FileRead, PipesDevicesFoldersAndOversizedFilesAreRefusedAtOnce) {
  test::TempDir dir("fileread");
  const std::string fifo = dir.File("params.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  struct {
    std::string path;
    size_t max;
    const char* why;
  } refused[] = {{fifo, 1024, "not a regular file"},
                 {"/dev/zero", 1024, "not a regular file"},
                 {dir.Path().string(), 1024, "it is a directory"},
                 {dir.File("missing.txt"), 1024, "No such file"},
                 {dir.Write("big.txt", std::string(1025, 'x')), 1024, "larger than 1024 bytes"},
                 {dir.Write("huge.txt", std::string((1u << 20) + 1, 'x')), 1u << 20, "larger than 1 MB"}};
  for (const auto& r : refused) {
    std::string bytes = "old", error;
    EXPECT_FALSE(ReadRegularFile(r.path, r.max, bytes, error)) << r.path;
    EXPECT_NE(error.find(r.why), std::string::npos) << error;
    EXPECT_NE(error.find(r.path), std::string::npos) << error;
    EXPECT_TRUE(bytes.empty());
  }
  std::string error;
  EXPECT_EQ(OpenRegularFile(fifo, error), -1);

  std::string bytes;
  const std::string exact(1024, 'y');
  ASSERT_TRUE(ReadRegularFile(dir.Write("exact.txt", exact), 1024, bytes, error)) << error;
  EXPECT_EQ(bytes, exact);
  ASSERT_TRUE(ReadRegularFile(dir.Write("empty.txt", ""), 1024, bytes, error)) << error;
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace zeb7
