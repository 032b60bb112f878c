/*
 * Turns the program's argument list into a TCommandLine. Parsing stops at the first error, leaving
 * its message in `error`. After the loop, it checks options that conflict or that need --simulate.
 */
#include "gui/workspace/CommandLine.h"

#include <charconv>

namespace zeb7::gui {

namespace {
// Case-insensitive check for a ".json" suffix: "DRIVE.JSON" matches. Strings shorter than five
// characters never match.
bool EndsWithJson(const std::string& s) {
  if (s.size() < 5) return false;
  std::string tail = s.substr(s.size() - 5);
  for (auto& c : tail) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return tail == ".json";
}
}  // namespace

const char* CommandLineUsage() {
  return "usage: zeb7 [PROJECT.kvt] [--port DEVICE | --simulate [DRIVE.json] [--fast] [--static] [--seed N]] [--no-cache]\n"
         "  --port DEVICE        use DEVICE for the configured COM port number in this run\n"
         "  --simulate [FILE]    start a virtual drive (described by FILE) and connect to it;\n"
         "                       it answers at the speed of a 115200-baud line\n"
         "  --fast               the virtual drive answers at once (for tests)\n"
         "  --static             the virtual drive's values stand still (for tests)\n"
         "  --seed N             seed of the virtual drive's moving values (default 1)\n"
         "  --no-cache           read a known drive in full, not from the database cache\n"
         "  --version            print the version and exit\n";
}

// Options with a value take it either as the next argument or after "=". substr(7) drops "--seed="
// or "--port=", which are seven characters each.
TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  bool seedGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else if (a == "--fast") {
      cl.fast = true;
    } else if (a == "--static") {
      cl.staticDrive = true;
    } else if (a == "--seed" || a.rfind("--seed=", 0) == 0) {
      std::string n;
      if (a == "--seed") {
        // "--seed" as the last argument leaves n empty, which fails the check below.
        if (i + 1 < args.size()) n = args[++i];
      } else {
        n = a.substr(7);
      }
      uint64_t v = 0;
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
      // from_chars must consume the whole string, so "12x", "-3" and "" are all rejected.
      if (n.empty() || ec != std::errc() || end != n.data() + n.size()) {
        cl.error = "--seed needs a whole number";
        return cl;
      }
      cl.seed = v;
      seedGiven = true;
    } else if (a == "--no-cache") {
      cl.noCache = true;
    } else if (a == "--port" || a.rfind("--port=", 0) == 0) {
      std::string dev;
      if (a == "--port") {
        if (i + 1 >= args.size()) {
          cl.error = "--port needs a device path";
          return cl;
        }
        dev = args[++i];
      } else {
        dev = a.substr(7);
      }
      if (dev.empty()) {
        cl.error = "--port needs a device path";
        return cl;
      }
      cl.port = dev;
    } else if (a == "--simulate" || a.rfind("--simulate=", 0) == 0) {
      cl.simulate = true;
      // "--simulate=" is 11 characters. Without "=", the next argument is taken only if it ends in
      // .json, so in "--simulate Demo.kvt" the file stays the project file.
      if (a != "--simulate") cl.simulateDrive = a.substr(11);
      else if (i + 1 < args.size() && EndsWithJson(args[i + 1])) cl.simulateDrive = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      cl.error = "unknown option " + a;
      return cl;
    } else if (cl.projectFile.empty()) {
      cl.projectFile = a;
    } else {
      cl.error = "more than one project file: " + a;
      return cl;
    }
  }
  // Only the first conflict found is reported.
  if (cl.simulate && !cl.port.empty()) cl.error = "--port and --simulate exclude each other";
  else if (cl.fast && !cl.simulate) cl.error = "--fast needs --simulate";
  else if (cl.staticDrive && !cl.simulate) cl.error = "--static needs --simulate";
  else if (seedGiven && !cl.simulate) cl.error = "--seed needs --simulate";
  return cl;
}

}  // namespace zeb7::gui
