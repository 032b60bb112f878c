/*
 * Finds the settings file and reads the COM port choices from an ini file the caller has opened.
 * SettingsFileName builds the path from the environment and creates its folder. ReadPortNr and
 * ReadComPortTable only read from the TCustomIniFile given, and both keep to port numbers 1 to
 * settings::kMaxComPort.
 */
#include "workspace/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "workspace/IniFiles.h"

namespace zeb7 {

std::string SettingsFileName() {
  if (const char* own = std::getenv("ZEB7_SETTINGS"); own && *own) return own;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  }
  // Without a base the folder is relative to the working directory.
  if (!base.empty() && base.back() != '/') base += '/';
  std::string dir = base + "ZEB7";
  std::error_code ec;
  // The error_code overload keeps a failure from throwing, and ec is then ignored.
  std::filesystem::create_directories(dir, ec);
  return dir + "/Zeb7Setup.ini";
}

int ReadPortNr(const TCustomIniFile& ini, std::string* problem) {
  if (problem) problem->clear();
  // A missing key gives COM1 with no problem text, while a stored 0 or 21 gives COM1 with one.
  if (!ini.ValueExists(settings::kComSection, settings::kPortNr)) return 1;
  // The default 0 lies outside 1..kMaxComPort, so a value that reads as the default also ends at
  // COM1.
  const int n = ini.ReadInteger(settings::kComSection, settings::kPortNr, 0);
  if (n >= 1 && n <= settings::kMaxComPort) return n;
  if (problem)
    *problem = std::string("Settings: ") + settings::kComSection + "/" + settings::kPortNr + "=" +
               ini.ReadString(settings::kComSection, settings::kPortNr, "") + " is not a COM port from 1 to " +
               std::to_string(settings::kMaxComPort) + "; COM1 is used";
  return 1;
}

std::map<int, std::string> ReadComPortTable(const TCustomIniFile& ini) {
  std::map<int, std::string> table;
  for (int n = 1; n <= settings::kMaxComPort; ++n) {
    std::string dev = ini.ReadString(settings::kComPortsSection, "COM" + std::to_string(n), "");
    if (!dev.empty()) table[n] = dev;
  }
  return table;
}

}  // namespace zeb7
