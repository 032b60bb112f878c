// dump: synchronise and print the whole parameter database as text, CSV or JSON.
#include "DriveSession.h"
#include "link/TextCodec.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace zeb7ctl {

namespace {

// One parameter's snapshot, with its texts already converted to UTF-8 and its value kept both raw
// and formatted.
struct Row {
  int32_t key, target, index;
  int64_t raw;
  std::string caption, value, group, control, name, properties;
  uint16_t checksum;
  int32_t type, userClass;
};

// Quotes a field only when it contains a comma, a quote, CR or LF, and doubles each inner quote:
// a"b,c becomes "a""b,c".
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int runDump(const GlobalOptions& opts, const std::string& format) {
  std::unique_ptr<DriveSession> session;
  // A non-zero code means the failure has already been reported, so it is passed straight on as
  // the exit code.
  if (int rc = openSynchronisedSession(opts, session)) return rc;
  std::string why;
  // Descriptors taken from the cache have no values until the drive has been read, so the dump
  // waits for them.
  if (!session->awaitDriveValues(why)) {
    std::cerr << "zeb7ctl: reading the values: " << why << "\n";
    return kExitFailure;
  }
  auto& params = session->model().ParameterList;
  std::vector<Row> rows;
  for (int pos = 0; pos < params.Count(); ++pos) {
    zeb7::TParameter* p = params.At(pos);
    const auto& d = p->P;
    rows.push_back({p->Key(), d.iMyTarget, d.iMyIndex, p->i64Value, zeb7::Latin1ToUtf8(d.sCaption), formatValue(p->i64Value, d.iTypeNr),
                    zeb7::Latin1ToUtf8(p->sGroupName()), zeb7::Latin1ToUtf8(d.sControl),
                    zeb7::Latin1ToUtf8(d.sFirmwareName), zeb7::Latin1ToUtf8(d.sControlProperties), d.wChecksum,
                    d.iTypeNr, d.iUserClass});
  }
  if (format == "json") {
    auto arr = nlohmann::json::array();
    for (const auto& r : rows) {
      nlohmann::json value;
      // Negative type numbers are floats, so the formatted text is parsed back into a JSON number;
      // other types use the raw integer.
      if (r.type < 0)
        value = std::stod(r.value);
      else
        value = r.raw;
      arr.push_back({{"key", r.key},           {"target", r.target},     {"index", r.index},
                     {"caption", r.caption},   {"value", value},         {"group", r.group},
                     {"control", r.control},   {"firmwareName", r.name}, {"checksum", r.checksum},
                     {"properties", r.properties}, {"type", r.type},     {"userClass", r.userClass}});
    }
    std::cout << arr.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else if (format == "csv") {
    // The CSV row carries the key alone, without target and index, and leaves value, checksum,
    // type and user class unquoted.
    std::cout << "key,caption,value,group,control,firmware name,checksum,properties,type,user class\n";
    for (const auto& r : rows)
      std::cout << r.key << "," << csvField(r.caption) << "," << r.value << "," << csvField(r.group) << ","
                << csvField(r.control) << "," << csvField(r.name) << "," << r.checksum << ","
                << csvField(r.properties) << "," << r.type << "," << r.userClass << "\n";
  } else {
    for (const auto& r : rows) {
      char key[48];
      // The key is right-aligned to seven places and followed by target.index, as in "   1234
      // (1.5)".
      std::snprintf(key, sizeof key, "%7d (%d.%d)", r.key, r.target, r.index);
      char cs[8];
      // The 16-bit checksum always fits in four hex digits plus the terminator.
      std::snprintf(cs, sizeof cs, "%04X", r.checksum);
      std::cout << key << "  " << r.name << "  \"" << r.caption << "\" = " << r.value << "  group \"" << r.group
                << "\"  " << r.control << "  checksum " << cs << "  properties \"" << r.properties << "\"  type "
                << r.type << "  user class " << r.userClass << "\n";
    }
  }
  return kExitOk;
}

const VerbRegistrar registrar{Verb{[](CLI::App& app, const GlobalOptions& opts) {
  auto* sc = app.add_subcommand("dump", "synchronise and print every parameter of the drive");
  auto format = std::make_shared<std::string>("text");
  sc->add_option("--format", *format, "text, csv or json")->check(CLI::IsMember({"text", "csv", "json"}));
  // `opts` is captured by reference, so the options object must still exist when the runner is
  // called.
  return std::function<int()>([&opts, format] { return runDump(opts, *format); });
}}};

}  // namespace

}  // namespace zeb7ctl
