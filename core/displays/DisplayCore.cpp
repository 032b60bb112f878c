/*
 * Holds the state that every display window shares: the shown parameter's descriptor in
 * LocalParam, its raw and scaled values, the caption and group label, and the bounds it is laid
 * out in. Setters store their value and end in RefreshDisplay or Changed, which counts the refresh
 * and calls OnChanged, so a view redraws from the core after each change. Values are kept both as
 * the drive's raw integer and as that number times the conversion factor; float parameters keep
 * single-precision bits as raw. WriteRecord and ReadRecord move the state to and from a project
 * item, and CreateDisplayCore builds the core for a display class.
 */
#include "displays/DisplayCore.h"

#include <cstdio>

#include "displays/DisplayMath.h"
#include "displays/NumericCore.h"
#include "displays/SelectionCore.h"
#include "link/TextCodec.h"
#include "workspace/ProjectDocument.h"

namespace zeb7 {

// A width without a font: 7 pixels per character for captions and 6 otherwise, so "SPEED" as a
// caption measures 35.
int32_t EstimatedTextWidth(std::string_view latin1, TFontRole role) {
  return static_cast<int32_t>(latin1.size()) * (role == frCaption ? 7 : 6);
}

// Only a verified window has no marker; not valid shows a cross, and every other state a question
// mark.
TStateMarker MarkerOf(TDispWinState state) {
  if (state == dwsVerified) return smNone;
  if (state == dwsNotValid) return smCross;
  return smQuestion;
}

// Index and target -1 mark a core that shows no parameter yet.
TDisplayCore::TDisplayCore(TDisplayClass cls) : class_(cls) {
  LocalParam.iMyIndex = -1;
  LocalParam.iMyTarget = -1;
  LocalParam.sControl = ControlKeyword(cls);
}

TDisplayCore::~TDisplayCore() = default;

// An unchanged state returns false and calls nothing; a change calls OnChanged directly, without
// counting a refresh.
bool TDisplayCore::SetDispWinState(TDispWinState s) {
  if (s == state_) return false;
  state_ = s;
  if (OnChanged) OnChanged();
  return true;
}

// For floats the raw bits become a single, are scaled and rounded back to single, and that shown
// value is what is compared, so two raws giving the same shown number count as no change. Integers
// compare the raw itself.
bool TDisplayCore::SetRawValue(int64_t raw) {
  if (IsFloatParam()) {
    float v = ToSingle(static_cast<long double>(RawToSingle(raw)) * fUmrechnungsfaktor_);
    if (static_cast<long double>(v) == fValue_) return false;
    fValue_ = v;
    // What is kept is the bits of the scaled single, not the raw that came in.
    i64RawValue_ = SingleToRaw(v);
  } else {
    if (raw == i64RawValue_) return false;
    i64RawValue_ = raw;
    fValue_ = static_cast<long double>(raw) * fUmrechnungsfaktor_;
  }
  RefreshDisplay();
  return true;
}

int64_t TDisplayCore::GetRawValue() const {
  // The float raw is rebuilt from the shown value each time.
  if (IsFloatParam()) return SingleToRaw(ToSingle(fValue_));
  return i64RawValue_;
}

// x is the shown value, divided by the factor to get the raw: with factor 0.5, x = 12 gives raw 24
// for an integer parameter.
bool TDisplayCore::SetValue(long double x) {
  int64_t raw = IsFloatParam() ? SingleToRaw(ToSingle(x / fUmrechnungsfaktor_))
                               : ExtendedToInt64(x / fUmrechnungsfaktor_);
  // Only the raw is compared, so a different x that maps to the same raw changes nothing.
  if (raw == i64RawValue_) return false;
  fValue_ = x;
  i64RawValue_ = raw;
  RefreshDisplay();
  return true;
}

void TDisplayCore::SetUmrechnungsfaktor(double f) {
  fUmrechnungsfaktor_ = f;
  // With fIstEingabe_ set the shown value is kept and the raw recomputed; otherwise the raw is
  // kept and the shown value rescaled, so raw 100 with a new factor of 0.5 shows 50.
  if (fIstEingabe_)
    i64RawValue_ = ExtendedToInt64(fValue_ / f);
  else
    fValue_ = static_cast<long double>(i64RawValue_) * f;
  RefreshDisplay();
}

// The factor in thousandths, rounded: 0.1 gives 100.
int32_t TDisplayCore::FactorThousandths() const { return RoundI(static_cast<long double>(fUmrechnungsfaktor_) * 1000); }

void TDisplayCore::SetEinheit(std::string unit) {
  fEinheit_ = std::move(unit);
  RefreshDisplay();
}

void TDisplayCore::SetZahlenformat(uint8_t format) {
  fZahlenformat_ = format;
  RefreshDisplay();
}

// After this call LocalParam.sCaption and myCaption_ hold the same text; LabelText reads
// myCaption_.
void TDisplayCore::SetCaption(std::string latin1) {
  LocalParam.sCaption = latin1;
  myCaption_ = std::move(latin1);
  Changed();
}

// Target 2 and caption "Speed" give "<2> Speed".
std::string TDisplayCore::LabelText() const {
  return "<" + std::to_string(LocalParam.iMyTarget) + "> " + myCaption_;
}

std::string TDisplayCore::LabelTextUtf8() const { return Latin1ToUtf8(LabelText()); }

void TDisplayCore::SetTarget(int32_t target) {
  LocalParam.iMyTarget = target;
  // Setting the caption again fires Changed, so the label's target prefix is redrawn.
  SetCaption(myCaption_);
}

void TDisplayCore::SetGroupName(std::string latin1) {
  LocalParam.sGroupName = std::move(latin1);
  BreakGroupName();
  RefreshDisplay();
}

std::string TDisplayCore::GroupSubNameUtf8(int i) const {
  // Only indexes 0 to 2 exist; any other gives an empty string.
  return (i >= 0 && i < 3) ? Latin1ToUtf8(groupSubNames_[i]) : std::string();
}

// Splits the group label, upper-cased and without anything up to its last '#', into at most three
// lines that each fit in the height less 20 pixels; each pass keeps the longest prefix that fits,
// cut at the first space or else the first hyphen when that falls within it, and text left after
// three lines is dropped.
void TDisplayCore::BreakGroupName() {
  groupSubNames_ = {};
  const std::string& g = LocalParam.sGroupName;
  size_t hash = g.rfind('#');
  std::string text = AsciiUpper(hash == std::string::npos ? std::string_view(g) : std::string_view(g).substr(hash + 1));
  const int32_t avail = bounds_.Height - 20;
  for (int i = 0; i < 3; ++i) {
    if (TextWidth(text, frGroup) <= avail) {
      groupSubNames_[i] = text;
      break;
    }
    // The longest prefix that fits; widths grow with the prefix, so halving
    // measures a few prefixes instead of every one.
    size_t n = 0, hi = text.size();
    while (n < hi) {
      // mid rounds up, so n = mid always moves and the loop ends; n is then the longest fitting
      // prefix length, possibly 0.
      const size_t mid = n + (hi - n + 1) / 2;
      if (TextWidth(std::string_view(text).substr(0, mid), frGroup) <= avail) n = mid;
      else hi = mid - 1;
    }
    auto firstOf = [&](char c) {
      size_t p = text.find(c);
      return p == std::string::npos ? size_t(0) : p + 1;  // 1-based, 0 for none
    };
    // b, 1-based, counts as a break only from 2 up to n + 1, allowing the break character just
    // past the fitting prefix; "MOTOR CONTROL" with n = 8 gives b = 6, the line "MOTOR", and
    // "CONTROL" left for the next pass.
    size_t b = firstOf(' ');
    if (b < 2 || b > n + 1) b = firstOf('-');
    if (b < 2 || b > n + 1) {
      // Without a usable break the line is cut at n characters; with n at 0 nothing is taken and
      // the next pass sees the same text.
      groupSubNames_[i] = text.substr(0, n);
      text.erase(0, n);
    } else {
      groupSubNames_[i] = text.substr(0, std::min(n, b - 1));
      text.erase(0, b);
    }
  }
}

void TDisplayCore::SetControlProperties(std::string props) {
  LocalParam.sControlProperties = std::move(props);
  RefreshDisplay();
}

TDisplayLook TDisplayCore::Look() const {
  TDisplayLook l;
  // User class 1 gets a thin frame, class 2 a thin gray frame with a plain caption; other classes
  // keep the look's defaults.
  if (LocalParam.iUserClass == 1) {
    l.FramePenWidth = 1;
  } else if (LocalParam.iUserClass == 2) {
    l.BoldCaption = false;
    l.Gray = true;
    l.FramePenWidth = 1;
  }
  return l;
}

void TDisplayCore::SetBounds(const TRect& r) {
  // A move alone only stores the rectangle; breaking the group name, Layout and the refresh run
  // only when width or height change.
  bool resized = r.Width != bounds_.Width || r.Height != bounds_.Height;
  bounds_ = r;
  if (!resized) return;
  BreakGroupName();
  Layout();
  RefreshDisplay();
}

void TDisplayCore::MoveTo(int32_t left, int32_t top) {
  bounds_.Left = left;
  bounds_.Top = top;
}

// The width is the label's width plus 8 pixels each side, at least optimalWidth_, snapped to the
// raster; a core from a project file keeps a width it already has when that is wider. The height
// comes from optimalHeight_ alone.
void TDisplayCore::OptimalSize() {
  int32_t w = TextWidth(LabelText(), frCaption) + 2 * 8;
  int32_t target = NearestRaster(std::max(w, optimalWidth_), true);
  TRect r = bounds_;
  if (!(createdFromIniFile_ && r.Width >= target)) r.Width = target;
  r.Height = NearestRaster(optimalHeight_, true);
  SetBounds(r);
}

void TDisplayCore::SetTextWidth(TTextWidth f) {
  textWidth_ = std::move(f);
  BreakGroupName();
  Layout();
  RefreshDisplay();
}

int32_t TDisplayCore::TextWidth(std::string_view latin1, TFontRole role) const {
  // Without a measuring function the character estimate is used, so layout works without a font.
  return textWidth_ ? textWidth_(latin1, role) : EstimatedTextWidth(latin1, role);
}

void TDisplayCore::RefreshDisplay() { Changed(); }

void TDisplayCore::Changed() {
  // refreshCount_ rises once per refresh whether or not OnChanged is set.
  ++refreshCount_;
  if (OnChanged) OnChanged();
}

// Group name is compared here but not target; DiffersFrom compares target but not group name.
// Caption and firmware name are in neither, and the control keyword is compared ignoring case in
// both.
bool TDisplayCore::MatchesDescriptor(const TDispParam& p) const {
  const TDispParam& l = LocalParam;
  return l.wChecksum == p.wChecksum && l.iMyIndex == p.iMyIndex && l.iGroupNr == p.iGroupNr &&
         l.sGroupName == p.sGroupName && l.iTypeNr == p.iTypeNr && AsciiUpper(l.sControl) == AsciiUpper(p.sControl) &&
         l.sControlProperties == p.sControlProperties && l.iUserClass == p.iUserClass;
}

bool TDisplayCore::DiffersFrom(const TDispParam& p) const {
  const TDispParam& l = LocalParam;
  return l.wChecksum != p.wChecksum || l.iMyIndex != p.iMyIndex || l.iGroupNr != p.iGroupNr ||
         l.iTypeNr != p.iTypeNr || AsciiUpper(l.sControl) != AsciiUpper(p.sControl) ||
         l.sControlProperties != p.sControlProperties || l.iUserClass != p.iUserClass ||
         l.iMyTarget != p.iMyTarget;
}

// The group, caption and properties go through their setters so the group name is broken again and
// refreshes fire; sControl is not taken, so the core keeps its class's keyword.
void TDisplayCore::TakeDescriptor(const TDispParam& p) {
  LocalParam.iGroupNr = p.iGroupNr;
  LocalParam.iTypeNr = p.iTypeNr;
  LocalParam.sFirmwareName = p.sFirmwareName;
  LocalParam.wChecksum = p.wChecksum;
  LocalParam.iMyIndex = p.iMyIndex;
  LocalParam.iUserClass = p.iUserClass;
  LocalParam.iMyTarget = p.iMyTarget;
  SetCaption(p.sCaption);
  SetGroupName(p.sGroupName);
  SetControlProperties(p.sControlProperties);
}

// Only the bounds, with SetBounds' re-layout on a size change, the measuring function and the
// language are copied; descriptor and values stay.
void TDisplayCore::Assign(const TDisplayCore& src) {
  SetBounds(src.bounds_);
  textWidth_ = src.textWidth_;
  language_ = src.language_;
}

std::string TDisplayCore::DebugQueryText() const {
  return std::string(DispWinStateName(state_)) + "; " + myCaption_ + "; " + LocalParam.sGroupName + "; " +
         LocalParam.sControlProperties + "; ";
}

void TDisplayCore::WriteRecord(TProjectItem& rec) const {
  rec.Class = class_;
  rec.Index = LocalParam.iMyIndex;
  rec.FwName = LocalParam.sFirmwareName;
  rec.Checksum = LocalParam.wChecksum;
  rec.Group = LocalParam.sGroupName;
  rec.GroupNr = LocalParam.iGroupNr;
  rec.TypeNr = LocalParam.iTypeNr;
  rec.UserClass = LocalParam.iUserClass;
  rec.Target = LocalParam.iMyTarget;
  rec.Caption = myCaption_;
  rec.ControlProperties = LocalParam.sControlProperties;
  rec.Height = bounds_.Height;
  rec.Width = bounds_.Width;
  rec.Top = bounds_.Top;
  rec.Left = bounds_.Left;
  // After a write the core counts as read from a project file, so a later OptimalSize keeps a
  // wider width.
  createdFromIniFile_ = true;
}

void TDisplayCore::ReadRecord(const TProjectItem& rec) {
  LocalParam.iMyIndex = rec.Index;
  LocalParam.sFirmwareName = rec.FwName;
  LocalParam.wChecksum = rec.Checksum;
  LocalParam.iGroupNr = rec.GroupNr;
  LocalParam.iTypeNr = rec.TypeNr;
  LocalParam.iUserClass = rec.UserClass;
  SetTarget(rec.Target);
  SetGroupName(rec.Group);
  SetCaption(rec.Caption);
  SetControlProperties(rec.ControlProperties);
  createdFromIniFile_ = true;
  // Bounds come last, so a size change breaks the group name just read.
  SetBounds(TRect{rec.Left, rec.Top, rec.Width, rec.Height});
}

std::unique_ptr<TDisplayCore> CreateDisplayCore(TDisplayClass cls) {
  switch (cls) {
    case dcDisplayWin: return std::make_unique<TDisplayCore>(dcDisplayWin);
    case dcNumeric: return std::make_unique<TNumericDisplayCore>();
    case dcThumbWheel: return std::make_unique<TThumbWheelCore>();
    case dcCheck: return std::make_unique<TCheckCore>();
    case dcRadio: return std::make_unique<TRadioCore>();
    case dcLedArray: return std::make_unique<TLedArrayCore>();
    case dcLedRadio: return std::make_unique<TLedRadioCore>();
    case dcLed: return std::make_unique<TLedCore>();
    case dcNone: case dcSheet: break;
  }
  // dcNone, dcSheet and any value outside the switch get no core.
  return nullptr;
}

const char* DeleteMenuText(TLanguage l) { return l == LangGerman ? "&L\xC3\xB6schen" : "&Delete"; }
const char* DeleteQuestionText(TLanguage l) {
  return l == LangGerman ? "Element wirklich l\xC3\xB6schen?" : "Are you shure to delete?";
}

}  // namespace zeb7
