// A parameter's value as its display shows it, for any descriptor the drive
// may send (control kind, properties, type) and any raw value; and the
// logger's CSV rows built from the texts.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "displays/ParamValueText.h"
#include "logger/LogCsv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kKinds[] = {"NUMERIC", "THUMB", "CHECK", "RADIO", "LED", "LEDRADIO", "LEDARRAY", "WIN", ""};
  if (size < 10) return 0;
  zeb7::TDispParam p;
  p.sControl = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  p.iTypeNr = (data[1] & 1) ? -1 : 0;
  std::int64_t raw = 0;
  std::memcpy(&raw, data + 2, sizeof raw);
  p.sControlProperties.assign(reinterpret_cast<const char*>(data + 10), size - 10);
  zeb7::TParamValueFormatter f(p);
  const zeb7::TParamValue v = f.Format(raw);
  const zeb7::TParamValue again = f.Format(raw);
  // The same raw value reads the same however often it comes.
  if (v.Text != again.Text || v.Unit != again.Unit) __builtin_trap();
  // What the logger keeps (the number) gives back the text it recorded.
  const std::string stored = f.TextOf(v.Number);
  int digits = 0;
  for (char c : v.Text) digits += c >= '0' && c <= '9';
  if (v.IsNumber && digits <= 15 && std::fabs(v.Number) < 1e12 && stored != v.Text) __builtin_trap();
  std::string out;
  zeb7::TLogRowBuilder rows(2);
  rows.Value(0, 0.5, v.Text, out);
  rows.Value(1, 0.6, v.WithUnit(), out);
  rows.Event(0.7, p.sControlProperties, out);
  if (out.empty() || out.back() != '\n') __builtin_trap();
  return 0;
}
