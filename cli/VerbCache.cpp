// cache list|clear: the database cache of known drives (their strings and
// parameter descriptors by firmware version and global checksum).
#include "Verb.h"
#include "model/DatabaseCache.h"
#include "model/FrmProjectDatabase.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <iostream>

namespace zeb7ctl {

namespace {

// Formats a checksum as eight upper-case hex digits after "0x", so 255 becomes "0x000000FF"; the
// ten characters and the terminator fit the 16-byte buffer.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Uses localtime_r into a local tm rather than the shared static one; "YYYY-MM-DD HH:MM:SS" is 19
// characters and fits the 32-byte buffer.
std::string localTime(time_t t) {
  char buf[32];
  struct tm tm {};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// When the path has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole string is
// returned; "/x/a.json" gives "a.json".
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Each listed entry has either a readable Entry, whose key fields are shown, or a Problem text
// saying why it is unusable; both formats carry the same fields.
int runList(const zeb7::TDatabaseCache& cache, const std::string& format) {
  const auto entries = cache.List();
  if (format == "json") {
    auto arr = nlohmann::json::array();
    for (const auto& l : entries) {
      nlohmann::json j = {{"file", fileName(l.Path)}, {"bytes", l.Bytes}, {"lastUsed", localTime(l.LastUsed)}};
      if (l.Entry) {
        const auto& k = l.Entry->Key;
        j["firmware"] = zeb7::TFrmProjectState::FirmwareName(k.Version);
        j["version"] = k.Version;
        j["checksum"] = k.Checksum;
        j["parameters"] = k.ParamCount;
        j["groups"] = k.GroupCount;
        j["typePlateLines"] = k.TypePlateCount;
        j["driveModes"] = k.DriveModeCount;
      } else {
        j["problem"] = l.Problem;
      }
      arr.push_back(std::move(j));
    }
    // The replace handler turns invalid UTF-8 in any string into replacement characters instead of
    // letting dump throw.
    std::cout << arr.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    for (const auto& l : entries) {
      std::cout << fileName(l.Path) << ": ";
      if (l.Entry) {
        const auto& k = l.Entry->Key;
        std::cout << "firmware " << zeb7::TFrmProjectState::FirmwareName(k.Version) << ", global checksum "
                  << hex(k.Checksum) << ", parameters " << k.ParamCount << ", groups " << k.GroupCount
                  << ", type plate lines " << k.TypePlateCount << ", drive modes " << k.DriveModeCount;
      } else {
        std::cout << "unusable (" << l.Problem << ")";
      }
      std::cout << ", " << l.Bytes << " bytes, last used " << localTime(l.LastUsed) << "\n";
    }
  }
  // The count goes to stderr so that stdout holds only the listing, which keeps the JSON output
  // parseable; one entry reads "1 entry", zero reads "0 entries".
  std::cerr << "database cache " << cache.Directory() << ": " << entries.size() << " entr"
            << (entries.size() == 1 ? "y" : "ies") << "\n";
  return kExitOk;
}

int runClear(const zeb7::TDatabaseCache& cache) {
  std::string error;
  // Clear returns how many entries it removed, or a negative number with `error` filled in.
  const int removed = cache.Clear(error);
  if (removed < 0) {
    std::cerr << "zeb7ctl: " << error << "\n";
    return kExitFailure;
  }
  std::cerr << "removed " << removed << " entr" << (removed == 1 ? "y" : "ies") << " from " << cache.Directory()
            << "\n";
  return kExitOk;
}

// A namespace-scope object, so the verb is added to the registry during static initialisation,
// before main parses the command line.
const VerbRegistrar registrar{Verb{[](CLI::App& app, const GlobalOptions&) {
  auto* sc = app.add_subcommand("cache", "show or remove the cached descriptors of known drives");
  sc->require_subcommand(1);
  auto* list = sc->add_subcommand("list", "one line per known drive target");
  // The option writes into this string after setup has returned, so it lives in a shared_ptr that
  // the runner lambda also holds.
  auto format = std::make_shared<std::string>("text");
  list->add_option("--format", *format, "text or json")->check(CLI::IsMember({"text", "json"}));
  auto* clear = sc->add_subcommand("clear", "remove every entry (the next connection reads everything)");
  return std::function<int()>([list, clear, format] {
    // The cache folder is resolved only when the verb runs; an empty result means there is no home
    // folder.
    const std::string dir = zeb7::TDatabaseCache::DefaultDirectory();
    if (dir.empty()) {
      std::cerr << "zeb7ctl: no home folder, so no database cache\n";
      return int(kExitFailure);
    }
    zeb7::TDatabaseCache cache(dir);
    // Because exactly one subcommand is required, one of these branches normally runs; the usage
    // code is only a fallback.
    if (clear->parsed()) return runClear(cache);
    if (list->parsed()) return runList(cache, *format);
    return int(kExitUsage);
  });
}}};

}  // namespace

}  // namespace zeb7ctl
