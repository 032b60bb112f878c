#pragma once
// A parameter's value as the display of its control kind shows it, for
// places that show values without a display window: tables, the parameter
// tree, the data logger and its files. The display cores do the arithmetic
// (factor, decimals, hexadecimal mask, choice items), so a value reads the
// same on a sheet and in a list.
//
// Deliberately unlike a display window: a text is never cut to the window's
// digit cells (123456 in a five-digit display reads "123456", not "99999"),
// and a negative value keeps its sign in an unsigned display. A list that
// shows a clamped or sign-less number would show a wrong value.
#include <cstdint>
#include <memory>
#include <string>

#include "displays/DisplayKinds.h"
#include "model/UParam.h"

namespace zeb7 {

class TDisplayCore;

struct TParamValue {
  // UTF-8, without unit: "12.34", "-0.05", "$1A2F", "Fast", "[x] Brake on".
  std::string Text;
  // UTF-8: "V", "rpm", "HEX" for a hexadecimal display, "" for choices.
  std::string Unit;
  // The value the text stands for, for charts: the display's value (factor
  // applied) of a numeric display, the raw value of a choice or lamp.
  double Number = 0;
  // Text is a plain number ("-0.05", "17", "nan"); false for hexadecimal,
  // choice and lamp texts.
  bool IsNumber = true;

  // "12.34 V", or the text alone when there is no unit.
  std::string WithUnit() const;
};

// One value of the parameter `param` (its control kind, control properties
// and type number decide). A parameter whose control kind has no display
// class, or whose descriptor is still empty, shows its raw value in decimal
// (the single-precision number for a negative type number).
TParamValue ParamValueText(const TDispParam& param, int64_t raw);

// The same for a stream of values of one parameter (the logger): keeps one
// display core instead of building one per value.
class TParamValueFormatter {
 public:
  explicit TParamValueFormatter(const TDispParam& param);
  ~TParamValueFormatter();
  TParamValueFormatter(TParamValueFormatter&&) noexcept;
  TParamValueFormatter& operator=(TParamValueFormatter&&) noexcept;

  TParamValue Format(int64_t raw);
  // The text of a Number that Format gave, without the raw value: for
  // stores that keep numbers only (the logger's memory).
  std::string TextOf(double number);
  TDisplayClass Class() const { return class_; }
  // The unit every value of this parameter carries ("" for choices).
  const std::string& Unit() const { return unit_; }

 private:
  TDisplayClass class_ = dcNone;
  bool float_ = false;
  std::unique_ptr<TDisplayCore> core_;
  std::string unit_;
};

}  // namespace zeb7
