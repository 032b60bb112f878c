#pragma once
// The built programs as a user runs them from a shell.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zeb7::test {

std::string SimProgram();  // zeb7-sim of this build
std::string CtlProgram();  // zeb7ctl of this build

struct ProgramResult {
  int rc = -1;  // exit status, -1 when killed by a signal
  std::string out, err;
  double seconds = 0;
};

// Runs `program args` through the shell (args are shell words, quoted by the
// caller), ended after `timeoutSeconds`, with stdout and stderr captured apart.
// The program's cache folder (XDG_CACHE_HOME) is `cacheHome`, or when that is
// empty a fresh one that goes with the run: no test reads or fills the user's
// database cache, nor one that another run filled, unless it says so.
ProgramResult RunProgram(const std::string& program, const std::string& args, int timeoutSeconds = 90,
                         const std::string& cacheHome = "");
// zeb7ctl with `args`.
ProgramResult RunCtl(const std::string& args, int timeoutSeconds = 90, const std::string& cacheHome = "");

// A file of JSON lines (the virtual drive's --log) from line `from` on; a line
// that is no JSON is returned as a discarded value so a test sees it.
std::vector<nlohmann::json> ReadJsonLines(const std::string& path, size_t from = 0);
// The number of lines in a file (0 when it cannot be read), without parsing them.
size_t CountLines(const std::string& path);

}  // namespace zeb7::test
