/*
 * Runs the built programs through a shell with stdout and stderr sent to files in a temporary
 * directory, then times the run and reads the files back. RunProgram builds one command line;
 * RunCtl only picks the zeb7ctl path for it. ReadJsonLines and CountLines read log files line by
 * line, without keeping anything between calls.
 */
#include "Programs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "TempDir.h"

namespace zeb7::test {

std::string SimProgram() { return std::string(ZEB7_BINARY_DIR) + "/sim/zeb7-sim"; }
std::string CtlProgram() { return std::string(ZEB7_BINARY_DIR) + "/cli/zeb7ctl"; }

ProgramResult RunProgram(const std::string& program, const std::string& args, int timeoutSeconds,
                         const std::string& cacheHome) {
  TempDir dir("zeb7run");
  const std::string out = dir.File("out"), err = dir.File("err");
  const std::string cache = cacheHome.empty() ? dir.File("cache") : cacheHome;
  // Only the cache path is quoted here. Program and args go in as shell words, and `timeout` ends
  // the command after timeoutSeconds.
  const std::string cmd = "XDG_CACHE_HOME='" + cache + "' timeout " + std::to_string(timeoutSeconds) + " " +
                          program + " " + args + " >" + out + " 2>" + err;
  ProgramResult r;
  const auto t0 = std::chrono::steady_clock::now();
  const int st = std::system(cmd.c_str());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // rc is -1 only when the shell itself ended by a signal. For a command the shell ran, rc is
  // whatever status the shell passes on.
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

ProgramResult RunCtl(const std::string& args, int timeoutSeconds, const std::string& cacheHome) {
  return RunProgram(CtlProgram(), args, timeoutSeconds, cacheHome);
}

std::vector<nlohmann::json> ReadJsonLines(const std::string& path, size_t from) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  std::string line;
  for (size_t n = 0; std::getline(in, line); ++n)
    if (n >= from) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return lines;
}

size_t CountLines(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

}  // namespace zeb7::test
