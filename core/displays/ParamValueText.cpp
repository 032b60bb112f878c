/*
 * Turns a parameter's raw value into the text and number a display window would show, without a
 * window. A formatter builds from the descriptor a display core of the class its control keyword
 * names, feeds it each raw value and reads the result back: numeric cells through NumericValue,
 * radio and LED choices through ChoiceValue, other classes through the display's own value text.
 * Parameters without a display class are written as plain decimal, or as a float from their bits.
 * TextOf turns an already scaled number into text in the same format.
 */
#include "displays/ParamValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "displays/DisplayCore.h"
#include "displays/DisplayMath.h"
#include "displays/NumericCore.h"
#include "displays/SelectionCore.h"
#include "link/TextCodec.h"

namespace zeb7 {
namespace {

std::string Decimal(int64_t v) { return std::to_string(v); }

// Shortest text that reads back as the same single-precision number.
std::string ShortestFloat(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  char buf[32];
  // to_chars without a precision writes the shortest text that reads back the same; the "nan"
  // fallback covers a failed conversion.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

double ParseNumber(const std::string& s) {
  double d = 0;
  // d stays 0 when the text does not start with a number, so "-" alone or a leading "+" parse as
  // 0.
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

// A numeric display's cells as one number: blanks dropped, "+" dropped, and a
// "-" kept only before a non-zero digit (the display keeps its last sign at 0).
std::string CellsAsNumber(const std::string& shown) {
  // " -  0.00" gives "0.00", " - 12.50" gives "-12.50", and ".5" becomes "0.5".
  std::string digits;
  bool negative = false, nonZero = false;
  for (char c : shown) {
    if (c == '-') negative = true;
    else if ((c >= '0' && c <= '9') || c == '.') {
      digits += c;
      if (c >= '1' && c <= '9') nonZero = true;
    }
  }
  if (digits.empty()) digits = "0";
  if (digits[0] == '.') digits.insert(0, "0");
  return negative && nonZero ? "-" + digits : digits;
}

TParamValue NumericValue(TNumericDisplayCore& n, bool isFloat) {
  TParamValue v;
  v.Unit = Latin1ToUtf8(n.UnitText());
  const long double value = n.Value();
  // Infinite and nan values bypass the cells, which cannot show them.
  if (isFloat && !std::isfinite(value)) {
    v.Text = ShortestFloat(static_cast<float>(value));
    v.Number = static_cast<double>(value);
    return v;
  }
  switch (n.Zahlenformat()) {
    case kFormatHex: {
      // The cells' "$" and blanks are dropped and one "$" put in front; Number holds the parsed
      // value, but IsNumber is false.
      std::string hex;
      for (char c : n.ShownText())
        if (c != '$' && c != ' ') hex += c;
      v.Text = "$" + hex;
      v.Number = static_cast<double>(std::strtoull(hex.c_str(), nullptr, 16));
      v.IsNumber = false;
      return v;
    }
    case kFormatFloat:
      v.Text = ShortestFloat(ToSingle(value));
      break;
    default: {
      const int32_t f = n.Decimals();
      // q is the value in units of the last decimal: 12.5 with 1 decimal gives 125.
      const int64_t q = ExtendedToInt64(value * Pow10l(f));
      // A q beyond kMaxDigits nines cannot fit in the cells, so it is printed from q with the same
      // number of decimals.
      if (AbsClamped(q) > static_cast<uint64_t>(AllNines(kMaxDigits))) {
        // Beyond the widest display: the same rounding, written out.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*Lf", static_cast<int>(f), static_cast<long double>(q) / Pow10l(f));
        v.Text = buf;
      } else {
        v.Text = CellsAsNumber(n.ShownText());
      }
      break;
    }
  }
  // Number is read back from the text, so it carries the display's rounding.
  v.Number = ParseNumber(v.Text);
  return v;
}

TParamValue ChoiceValue(TDisplayCore& core, int64_t raw) {
  TParamValue v;
  v.IsNumber = false;
  v.Number = static_cast<double>(raw);
  switch (core.Class()) {
    case dcRadio: {
      const auto& buttons = static_cast<const TRadioCore&>(core).Buttons();
      // The display keeps its last choice for a value without an item; a list shows the number.
      if (raw >= 0 && raw < static_cast<int64_t>(buttons.size()))
        v.Text = Latin1ToUtf8(buttons[static_cast<size_t>(raw)].Text);
      else
        v.Text = Decimal(raw);
      break;
    }
    case dcLedRadio:
    case dcLedArray: {
      const auto& l = static_cast<const TLedRadioCore&>(core);
      // Lit LEDs are listed by label, joined with ", "; none lit gives "-".
      for (size_t i = 0; i < l.Labels().size(); ++i) {
        if (!l.LedLit(static_cast<int32_t>(i))) continue;
        if (!v.Text.empty()) v.Text += ", ";
        v.Text += Latin1ToUtf8(l.Labels()[i].Text);
      }
      if (v.Text.empty()) v.Text = "-";
      break;
    }
    default:
      v.Text = Latin1ToUtf8(DisplayValueText(core));
      break;
  }
  return v;
}

}  // namespace

std::string TParamValue::WithUnit() const { return Unit.empty() ? Text : Text + " " + Unit; }

TParamValueFormatter::TParamValueFormatter(const TDispParam& param)
    : class_(DisplayClassForParameter(param.sControl)), float_(param.iTypeNr < 0) {
  if (IsNumericClass(class_)) {
    auto n = std::make_unique<TNumericDisplayCore>();
    n->LocalParam.iTypeNr = param.iTypeNr;
    n->SetControlProperties(param.sControlProperties);
    // Non-hex cores get a sign and the widest digit count, so a value is not limited by one
    // window's size.
    if (n->Zahlenformat() != kFormatHex) {
      // The hexadecimal mask is the meaning of a bit field; decimal cells only limit the space.
      n->SetMitVorzeichen(true);
      n->SetDigits(kMaxDigits);
    }
    unit_ = Latin1ToUtf8(n->UnitText());
    core_ = std::move(n);
  } else if (HasParameter(class_)) {
    core_ = CreateDisplayCore(class_);
    core_->LocalParam.iTypeNr = param.iTypeNr;
    core_->SetControlProperties(param.sControlProperties);
  }
}

TParamValueFormatter::~TParamValueFormatter() = default;
TParamValueFormatter::TParamValueFormatter(TParamValueFormatter&&) noexcept = default;
TParamValueFormatter& TParamValueFormatter::operator=(TParamValueFormatter&&) noexcept = default;

TParamValue TParamValueFormatter::Format(int64_t raw) {
  if (!core_) {
    TParamValue v;
    if (float_) {
      const float f = RawToSingle(raw);
      v.Text = ShortestFloat(f);
      v.Number = static_cast<double>(f);
    } else {
      v.Text = Decimal(raw);
      v.Number = static_cast<double>(raw);
    }
    return v;
  }
  // SetRawValue may report no change, but the core still holds the value just given, so reading it
  // back is right either way.
  core_->SetRawValue(raw);
  if (IsNumericClass(class_)) return NumericValue(static_cast<TNumericDisplayCore&>(*core_), float_);
  return ChoiceValue(*core_, raw);
}

std::string TParamValueFormatter::TextOf(double number) {
  if (std::isnan(number) || std::isinf(number)) return ShortestFloat(static_cast<float>(number));
  if (!core_) {
    if (float_) return ShortestFloat(static_cast<float>(number));
    return Decimal(static_cast<int64_t>(std::llround(number)));
  }
  // Non-numeric classes round the number to a raw value and format that.
  if (!IsNumericClass(class_)) return Format(static_cast<int64_t>(std::llround(number))).Text;
  const auto& n = static_cast<const TNumericDisplayCore&>(*core_);
  char buf[64];
  switch (n.Zahlenformat()) {
    case kFormatHex:
      // Hexadecimal is padded with zeros to the display's digit count.
      std::snprintf(buf, sizeof buf, "$%0*llX", static_cast<int>(n.Digits()),
                    static_cast<unsigned long long>(std::llround(number)));
      return buf;
    case kFormatFloat:
      return ShortestFloat(static_cast<float>(number));
    default:
      // -0.0 compares equal to 0 and is replaced by +0.
      if (number == 0) number = 0;  // no "-0.00"
      std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(n.Decimals()), number);
      return buf;
  }
}

// Builds a new formatter, and with it a new core, on each call.
TParamValue ParamValueText(const TDispParam& param, int64_t raw) { return TParamValueFormatter(param).Format(raw); }

}  // namespace zeb7
