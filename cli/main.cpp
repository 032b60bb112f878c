/*
 * Builds the command line from registered verbs: each verb's setup adds its subcommand and returns
 * a runner, main parses, sets the options that depend on the parse, and runs the runner of the
 * subcommand given. Exit codes come from that runner, from CLI11 for help and version, or are
 * kExitUsage.
 */
#include "Verb.h"
#include "Zeb7Version.h"

#include <cstdio>
#include <iostream>

namespace zeb7ctl {
// A function-local static is built on first use, so verbs registering from other files' static
// initialisers find it constructed whatever the initialisation order.
std::vector<Verb>& verbRegistry() {
  static std::vector<Verb> verbs;
  return verbs;
}
}  // namespace zeb7ctl

int main(int argc, char** argv) {
  using namespace zeb7ctl;
  CLI::App app{"zeb7ctl - service tool for the drive family"};
  app.set_version_flag("--version", std::string("zeb7ctl ") + zeb7::versionString());
  app.require_subcommand(1);
  GlobalOptions opts;
  auto* portOpt = app.add_option("--port", opts.port, "serial device of the drive");
  auto* simOpt = app.add_option("--simulate", opts.simulateDrive,
                                "run against the built-in virtual drive (optionally DRIVE.json)")
                     ->expected(0, 1);
  portOpt->excludes(simOpt);
  bool noCache = false;
  app.add_flag("--no-cache", noCache, "read the whole parameter database from the drive, not from the cache");

  std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
  // Subcommands added by one setup are found by comparing the lists before and after it, and each
  // one gets that setup's runner.
  for (auto& v : verbRegistry()) {
    auto before = app.get_subcommands({});
    auto run = v.setup(app, opts);
    auto after = app.get_subcommands({});
    for (auto* sc : after)
      if (std::find(before.begin(), before.end(), sc) == before.end()) runners.emplace_back(sc, run);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    // Exit code 0 (help, --version) keeps CLI11's result; every other parse error becomes
    // kExitUsage.
    return e.get_exit_code() == 0 ? rc : kExitUsage;
  }
  // --simulate may be given without a value, so its count, not the string, tells whether it was
  // used.
  opts.simulate = simOpt->count() > 0;
  opts.cache = !noCache;
  for (auto& [sc, run] : runners)
    if (sc->parsed()) {
      try {
        return run();
      } catch (const std::exception& e) {
        std::cerr << "zeb7ctl: " << e.what() << "\n";
        return kExitFailure;
      }
    }
  // Reached only when no subcommand with a runner was parsed.
  return kExitUsage;
}
