// The atomic writer's housekeeping: what killed writers left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "platform/AtomicFile.h"

namespace zeb7 {
namespace {

namespace fs = std::filesystem;

// A process id that is certainly not running: a child that has been reaped.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

void Touch(const fs::path& p) { std::ofstream(p) << "half a file"; }

TEST(AtomicFile, ASuccessfulWriteRemovesWhatKilledWritersOfTheSameFileLeft) {
  test::TempDir dir("atomic");
  const fs::path file = dir.File("params.kvtp");
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(::getppid());  // our parent runs while we do
  const fs::path stale = file.string() + ".tmp" + dead + "_3";
  const fs::path live = file.string() + ".tmp" + alive + "_0";
  const fs::path otherFile = dir.File("other.kvtp.tmp" + dead + "_1");
  const fs::path notOurs = file.string() + ".tmp" + dead + "_x";
  for (const auto& p : {stale, live, otherFile, notOurs}) Touch(p);

  std::string error;
  ASSERT_TRUE(WriteFileAtomically(file.string(), "new content", error)) << error;
  EXPECT_FALSE(fs::exists(stale)) << "left by a writer that no longer runs";
  EXPECT_TRUE(fs::exists(live)) << "another running program may still be saving";
  EXPECT_TRUE(fs::exists(otherFile)) << "belongs to another file";
  EXPECT_TRUE(fs::exists(notOurs)) << "not a name the writer makes";
}

}  // namespace
}  // namespace zeb7
