// Values of parameters as their displays show them, outside a display window.
#include <gtest/gtest.h>

#include <cmath>

#include "displays/DisplayMath.h"
#include "displays/ParamValueText.h"

namespace zeb7 {
namespace {

TDispParam Param(const std::string& control, const std::string& props, int32_t typeNr = 0) {
  TDispParam p;
  p.sControl = control;
  p.sControlProperties = props;
  p.iTypeNr = typeNr;
  return p;
}

TEST(ParamValueText, NumericTakesFactorDecimalsAndUnitWithoutTheCellLimit) {
  TParamValue v = ParamValueText(Param("NUMERIC", "-5|2|0.01|V"), 1234);
  EXPECT_EQ(v.Text, "12.34");
  EXPECT_EQ(v.Unit, "V");
  EXPECT_EQ(v.WithUnit(), "12.34 V");
  EXPECT_DOUBLE_EQ(v.Number, 12.34);
  EXPECT_TRUE(v.IsNumber);
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "-5|2|0.01|V"), -5).Text, "-0.05");
  // A five-digit unsigned display would show 99999 and drop the sign.
  EXPECT_EQ(ParamValueText(Param("THUMB", "5|0|1|rpm"), 123456).Text, "123456");
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "5|0|1|rpm"), -12).Text, "-12");
  // Decimals are rounded as the display rounds (halves to even).
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "4|1|0.25"), 1).Text, "0.2");
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "4|1|0.25"), 3).Text, "0.8");
  // Beyond twelve digits the text is written out, not clamped.
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "5|0"), int64_t(1) << 50).Text, "1125899906842624");
}

TEST(ParamValueText, ReusedFormatterDropsTheStaleSignAtZero) {
  TParamValueFormatter f(Param("NUMERIC", "-5|2|0.01|V"));
  EXPECT_EQ(f.Unit(), "V");
  EXPECT_EQ(f.Format(-5).Text, "-0.05");
  EXPECT_EQ(f.Format(0).Text, "0.00");
  EXPECT_EQ(f.Format(250).Text, "2.50");
  EXPECT_EQ(f.Format(250).Text, "2.50");  // the same value again
}

TEST(ParamValueText, HexadecimalFloatingPointAndSinglePrecisionParameters) {
  TParamValue hex = ParamValueText(Param("NUMERIC", "4x"), 0x12A2F);
  EXPECT_EQ(hex.Text, "$2A2F");  // the display's four nibbles
  EXPECT_EQ(hex.Unit, "HEX");
  EXPECT_FALSE(hex.IsNumber);
  EXPECT_DOUBLE_EQ(hex.Number, 0x2A2F);

  const int64_t raw375 = SingleToRaw(3.75f);
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "-6|2|1|A", -1), raw375).Text, "3.75");
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "-6|1|2|A", -1), raw375).Text, "7.5");
  EXPECT_EQ(ParamValueText(Param("NUMERIC", "6f|0|1|Nm", -1), raw375).Text, "3.75");
  TParamValue nan = ParamValueText(Param("NUMERIC", "-6|2", -1), SingleToRaw(std::nanf("")));
  EXPECT_EQ(nan.Text, "nan");
  EXPECT_TRUE(std::isnan(nan.Number));
  // No display class (descriptor not read yet, or an unknown kind): the raw value.
  EXPECT_EQ(ParamValueText(Param("", ""), -7).Text, "-7");
  EXPECT_EQ(ParamValueText(Param("GAUGE", "5|2"), 1234).Text, "1234");
  EXPECT_EQ(ParamValueText(Param("", "", -1), SingleToRaw(-0.5f)).Text, "-0.5");
}

TEST(ParamValueText, ChoicesAndLampsShowTheirItemTexts) {
  TParamValueFormatter radio(Param("RADIO", "Off|Slow|Fast"));
  EXPECT_EQ(radio.Format(2).Text, "Fast");
  EXPECT_FALSE(radio.Format(2).IsNumber);
  EXPECT_DOUBLE_EQ(radio.Format(2).Number, 2);
  EXPECT_EQ(radio.Format(5).Text, "5");  // no item: the number, not the last choice
  EXPECT_EQ(radio.Format(0).Text, "Off");
  EXPECT_EQ(radio.Unit(), "");

  EXPECT_EQ(ParamValueText(Param("check", "Brake \xF6" "ffnen"), 7).Text, "[x] Brake \xC3\xB6" "ffnen");  // UTF-8
  EXPECT_EQ(ParamValueText(Param("CHECK", "Brake"), 0).Text, "[ ] Brake");
  EXPECT_EQ(ParamValueText(Param("LEDARRAY", "RG|A|B|C"), 5).Text, "A, C");
  EXPECT_EQ(ParamValueText(Param("LEDARRAY", "RG|A|B|C"), 0).Text, "-");
  EXPECT_EQ(ParamValueText(Param("LEDRADIO", "GR|Ready|Fault"), 1).Text, "Fault");
  EXPECT_EQ(ParamValueText(Param("LED", "G|Enabled"), 1).Text, "(*) Enabled");
}

}  // namespace
}  // namespace zeb7
