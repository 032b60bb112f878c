#pragma once
// Arithmetic of the data logger's strip chart, without painting: the time
// window shown (span, pause, scroll, zoom), wall-clock ticks from tenths of a
// second to days, value ranges and ticks per curve, and the decimation of
// many samples into one minimum/maximum per pixel column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logger/LogStore.h"

namespace zeb7 {

// ----- the time window

inline constexpr double kMinViewSpan = 1.0;         // zoomed in the furthest
inline constexpr double kMaxViewSpan = 24 * 3600.0;  // a day

// The visible time window [End - Span, End] on the logger's time base. While
// following, End is the newest time; pausing freezes it, scrolling and
// zooming move it.
class TChartView {
 public:
  double Span() const { return span_; }
  double End() const { return end_; }
  double Start() const { return end_ - span_; }
  bool Following() const { return following_; }

  // Clamped to kMinViewSpan..kMaxViewSpan; keeps End.
  void SetSpan(double seconds);
  // The newest time: moves the window while following.
  void Advance(double now);
  void Pause() { following_ = false; }
  // Follows again from `now`.
  void Resume(double now);
  // Moves by `seconds` (negative: back in time); pauses. The window never
  // starts before `oldest` nor ends after `now`, which resumes following.
  void Scroll(double seconds, double oldest, double now);
  // Shows exactly [start, end] (the span clamped), paused.
  void Show(double start, double end);
  // Multiplies the span by `factor` around time `anchor`, which keeps its
  // place on the screen; pauses unless the window still ends at `now`.
  void Zoom(double factor, double anchor, double now);

 private:
  double span_ = 60;
  double end_ = 0;
  bool following_ = true;
};

// Pixel column of time t in a plot of `width` pixels showing [t0, t1]
// (fractional, not clamped), and back.
double TimeToX(double t, double t0, double t1, int32_t width);
double XToTime(double x, double t0, double t1, int32_t width);

// ----- the time axis

// The smallest of the round steps (0.1 s ... 1 week) that gives at most
// `maxTicks` ticks over `span` seconds.
double TimeTickStep(double span, int32_t maxTicks);

struct TTimeTick {
  double Time = 0;    // logger time
  std::string Label;  // wall-clock text
};
// Ticks over [t0, t1] at wall-clock multiples of the step (whole minutes,
// hours, local midnight ...). `wallAtZero` is the wall-clock time (seconds
// since 1970) of logger time 0, `utcOffset` the local zone's offset.
std::vector<TTimeTick> TimeTicks(double t0, double t1, int32_t maxTicks, double wallAtZero, int32_t utcOffset);
// A tick label: "10:22:33.5" (steps below a second), "10:22:30", "10:22"
// (steps from a minute), "14.12." (steps from a day); a tick at local
// midnight with a step below a day reads "14.12. 00:00".
std::string TimeTickLabel(double wall, double step, int32_t utcOffset);
// "2026-12-14 10:22:33.125", for the cursor and the files.
std::string WallClockText(double wall, int32_t utcOffset);
// The local zone's offset from UTC at that time, in seconds.
int32_t LocalUtcOffset(double wall);

// ----- the value axis

struct TValueRange {
  double Min = -1;
  double Max = 1;
};
// A range for data from lo to hi with 5 % room on each side; a flat line
// gets +-1 around it (+-10 % of a large value); no data (NaN) gives -1..1.
TValueRange PaddedRange(double lo, double hi);
// Tick values within the range, at a step chosen as the oscillogram's.
std::vector<double> ValueTicks(const TValueRange& r, int32_t maxTicks, double* step = nullptr);
// The oscillogram's tick label of a value.
std::string ValueTickLabel(double v);
// Pixel row of a value in a plot area from `top` to `bottom`.
double ValueToY(double v, const TValueRange& r, int32_t top, int32_t bottom);

// ----- decimation

// One pixel column: the samples that fall into it.
struct TColumn {
  int32_t X = 0;
  double Min = 0, Max = 0;      // smallest and largest value
  double First = 0, Last = 0;   // first and last value, to join the neighbours
};

struct TDecimated {
  std::vector<TColumn> Columns;  // ascending X, only columns that hold samples
  // The samples just outside [t0, t1], so the line runs to the plot's edges.
  bool HasBefore = false, HasAfter = false;
  TLogSample Before, After;
  // Range of the values inside [t0, t1] (NaN when none).
  double Min, Max;
  // Samples and summary blocks looked at: the cost of the decimation.
  size_t Visited = 0;
};

// Decimates the samples of [t0, t1] into `width` columns. NaN values are
// skipped. Whole summary blocks that fall into one column are taken at once,
// so an hour of samples costs a few thousand steps.
TDecimated Decimate(const TSampleRing& ring, double t0, double t1, int32_t width);

}  // namespace zeb7
