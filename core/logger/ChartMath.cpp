/*
 * Computes the strip chart's geometry, without painting. TChartView keeps the visible window and
 * whether it follows the newest time. The time-axis functions pick a round step and place ticks at
 * local wall-clock multiples of it. The value-axis functions pad ranges and use the oscillogram's
 * TickStep and TickLabel. Decimate reduces a TSampleRing to one min/max column per pixel. Times
 * are logger seconds; adding wallAtZero and a UTC offset gives local seconds, which gmtime_r
 * breaks down without applying any zone again.
 */
#include "logger/ChartMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "scope/COscill.h"

namespace zeb7 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Round steps of the time axis, in seconds.
constexpr double kTimeSteps[] = {0.1,  0.2,  0.5,   1,     2,     5,     10,    15,    30,     60,     120,
                                 300,  600,  900,   1800,  3600,  7200,  10800, 21600, 43200,  86400,  172800,
                                 604800};

// The input is already local time, so gmtime_r does the breakdown and the zone is never applied
// twice. floor sends negative fractions to the earlier second.
std::tm BrokenDown(double localSeconds) {
  const std::time_t t = static_cast<std::time_t>(std::floor(localSeconds));
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// A 1-2-5 step for ranges too narrow for the oscillogram's step rule.
double SmallStep(double range, int32_t maxTicks) {
  // With maxTicks 5 and a range of 0.00003: raw is 6e-6 and p is 1e-6. The multiples 1, 2 and 5
  // are too small, and 10 gives a step of 1e-5. A maxTicks below 1 counts as 1.
  const double raw = range / std::max(1, maxTicks);
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

}  // namespace

// ------------------------------------------------------------------ time window

void TChartView::SetSpan(double seconds) {
  // Non-finite spans are ignored and the old span stays.
  if (!std::isfinite(seconds)) return;
  span_ = std::clamp(seconds, kMinViewSpan, kMaxViewSpan);
}

void TChartView::Advance(double now) {
  if (following_) end_ = now;
}

void TChartView::Resume(double now) {
  following_ = true;
  end_ = now;
}

void TChartView::Scroll(double seconds, double oldest, double now) {
  if (!std::isfinite(seconds)) return;
  following_ = false;
  end_ += seconds;
  // The window's start is held at `oldest`. With span 60, end 100, a scroll of -80 and oldest 30,
  // end becomes 20; its start of -40 is before 30, so end becomes 90.
  if (end_ - span_ < oldest) end_ = oldest + span_;
  if (end_ >= now) Resume(now);
}

void TChartView::Show(double start, double end) {
  // Empty, reversed or non-finite windows are ignored.
  if (!std::isfinite(start) || !std::isfinite(end) || !(end > start)) return;
  following_ = false;
  SetSpan(end - start);
  // End is taken from start plus the clamped span, so the start stays. Show(0, 100000) gives span
  // 86400 and end 86400.
  end_ = start + span_;
}

void TChartView::Zoom(double factor, double anchor, double now) {
  if (!(factor > 0) || !std::isfinite(factor) || !std::isfinite(anchor)) return;
  const double oldSpan = span_;
  SetSpan(span_ * factor);
  if (following_) {
    end_ = now;  // zooming while following keeps the newest value at the right edge
    return;
  }
  // frac is the anchor's place across the old window. With the window 40..100, anchor 70 and
  // factor 0.5, frac is 0.5 and the new span is 30. End becomes 85, so the window is 55..85 with
  // 70 still in the middle.
  const double frac = oldSpan > 0 ? (anchor - (end_ - oldSpan)) / oldSpan : 1.0;
  end_ = anchor - frac * span_ + span_;
  if (end_ >= now) Resume(now);
}

double TimeToX(double t, double t0, double t1, int32_t width) {
  // An empty or reversed window maps every time to column 0.
  return t1 > t0 ? (t - t0) / (t1 - t0) * width : 0.0;
}

double XToTime(double x, double t0, double t1, int32_t width) {
  return width > 0 ? t0 + x / width * (t1 - t0) : t0;
}

// ------------------------------------------------------------------ time axis

double TimeTickStep(double span, int32_t maxTicks) {
  // For a span of 3600 s and 10 ticks, 300 s would give 12 ticks, so the step is 600 s. For 10
  // weeks and 5 ticks, the fallback gives two weeks.
  maxTicks = std::max(1, maxTicks);
  for (double s : kTimeSteps)
    if (span / s <= maxTicks) return s;
  // Beyond a week per tick: whole weeks.
  return std::ceil(span / maxTicks / kTimeSteps[std::size(kTimeSteps) - 1]) * kTimeSteps[std::size(kTimeSteps) - 1];
}

std::vector<TTimeTick> TimeTicks(double t0, double t1, int32_t maxTicks, double wallAtZero, int32_t utcOffset) {
  std::vector<TTimeTick> ticks;
  if (!(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1)) return ticks;
  const double step = TimeTickStep(t1 - t0, maxTicks);
  const double base = wallAtZero + utcOffset;  // local wall-clock time of logger time 0
  // The rounding is done on local wall time, so ticks fall on local whole minutes, hours and
  // midnights. The 1e-9 keeps a tick lying exactly on t0 despite floating-point error. A window
  // starting at 10:22:33 with a 60 s step gets its first tick at 10:23:00.
  const double first = std::ceil((base + t0) / step - 1e-9);
  for (double k = first;; k += 1) {
    const double t = k * step - base;
    // The loop stops at 1001 ticks.
    if (t > t1 + 1e-9 || ticks.size() > 1000) break;
    ticks.push_back({t, TimeTickLabel(wallAtZero + t, step, utcOffset)});
  }
  return ticks;
}

std::string TimeTickLabel(double wall, double step, int32_t utcOffset) {
  const double local = wall + utcOffset;
  char buf[48];
  if (step < 1) {
    // Rounding to tenths before splitting lets 59.96 s carry into the next minute as .0, instead
    // of printing seconds 59 with a tenth digit of 10.
    const long long tenths = std::llround(local * 10);
    const std::tm tm = BrokenDown(static_cast<double>(tenths / 10));
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%lld", tm.tm_hour, tm.tm_min, tm.tm_sec, tenths % 10);
    return buf;
  }
  const std::tm tm = BrokenDown(std::round(local));
  // A step of a day or more shows only the date. Steps from a minute show hours and minutes,
  // except at local midnight, where the date is shown instead.
  if (step >= 86400) {
    std::snprintf(buf, sizeof buf, "%02d.%02d.", tm.tm_mday, tm.tm_mon + 1);
  } else if (step >= 60) {
    if (tm.tm_hour == 0 && tm.tm_min == 0)
      std::snprintf(buf, sizeof buf, "%02d.%02d. 00:00", tm.tm_mday, tm.tm_mon + 1);
    else
      std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return buf;
}

std::string WallClockText(double wall, int32_t utcOffset) {
  const long long ms = std::llround((wall + utcOffset) * 1000);
  // This is floor division for negative times, so the milliseconds stay within 0..999. With ms =
  // -1500, secs is -2 and the remainder 500.
  const long long secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const std::tm tm = BrokenDown(static_cast<double>(secs));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03lld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms - secs * 1000);
  return buf;
}

int32_t LocalUtcOffset(double wall) {
  const std::time_t t = static_cast<std::time_t>(wall);
  std::tm tm{};
  // If localtime_r fails, the offset is 0. tm_gmtoff includes daylight saving at that instant.
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// ------------------------------------------------------------------ value axis

TValueRange PaddedRange(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  if (lo > hi) std::swap(lo, hi);
  // The flatness test is relative to the size of the values. lo = hi = 50 gives 45..55, and lo =
  // hi = 3 gives 2..4. Non-finite input gives the default -1..1.
  if (hi - lo <= std::max(std::fabs(hi), std::fabs(lo)) * 1e-12) {
    const double d = std::fabs(lo) > 10 ? std::fabs(lo) * 0.1 : 1.0;
    return {lo - d, hi + d};
  }
  // A range of 0..100 becomes -5..105.
  const double pad = (hi - lo) * 0.05;
  return {lo - pad, hi + pad};
}

std::vector<double> ValueTicks(const TValueRange& r, int32_t maxTicks, double* stepOut) {
  std::vector<double> out;
  if (!(r.Max > r.Min) || !std::isfinite(r.Min) || !std::isfinite(r.Max)) return out;
  double lo = r.Min, hi = r.Max;
  double step;
  if (hi - lo >= 0.0001) {
    auto s = TickStep(lo, hi, std::max(1, maxTicks));
    // Ranges narrower than 0.0001 skip TickStep. A missing or non-positive result from TickStep
    // also falls back to SmallStep.
    step = s && *s > 0 ? *s : SmallStep(r.Max - r.Min, maxTicks);
  } else {
    step = SmallStep(hi - lo, maxTicks);
  }
  if (stepOut) *stepOut = step;
  // The step is still reported through stepOut when more than 1000 ticks would be needed, but no
  // ticks are returned.
  if (!(step > 0) || (r.Max - r.Min) / step > 1000) return out;
  for (double k = std::ceil(r.Min / step - 1e-9); k * step <= r.Max + step * 1e-9; k += 1) {
    const double v = k * step;
    // A value within rounding error of zero is stored as exactly 0, so its label is a clean zero.
    out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  }
  return out;
}

std::string ValueTickLabel(double v) { return TickLabel(v); }

double ValueToY(double v, const TValueRange& r, int32_t top, int32_t bottom) {
  // A flat or reversed range puts every value in the middle. Otherwise Min maps to `bottom` and
  // Max to `top`.
  if (!(r.Max > r.Min)) return (top + bottom) / 2.0;
  return bottom - (v - r.Min) / (r.Max - r.Min) * (bottom - top);
}

// ------------------------------------------------------------------ decimation

TDecimated Decimate(const TSampleRing& ring, double t0, double t1, int32_t width) {
  TDecimated d;
  d.Min = d.Max = kNaN;
  if (width <= 0 || !(t1 > t0) || ring.Empty()) return d;
  const size_t i0 = ring.LowerBound(t0);
  size_t i1 = ring.LowerBound(t1);
  while (i1 < ring.Size() && ring[i1].Time <= t1) ++i1;
  if (i0 > 0) {
    d.HasBefore = true;
    d.Before = ring[i0 - 1];
  }
  if (i1 < ring.Size()) {
    d.HasAfter = true;
    d.After = ring[i1];
  }
  const double scale = width / (t1 - t0);
  auto column = [&](double t) {
    // The column is clamped, so a sample exactly at t1 lands in column width-1.
    const double x = std::floor((t - t0) * scale);
    return static_cast<int32_t>(std::clamp(x, 0.0, static_cast<double>(width - 1)));
  };
  // A run of samples in the same column widens that column's Min and Max and updates its Last.
  // First is set only when the column is created.
  auto take = [&](int32_t x, double mn, double mx, double first, double last) {
    if (std::isnan(mn)) return;  // nothing but NaN
    if (d.Columns.empty() || d.Columns.back().X != x) {
      d.Columns.push_back({x, mn, mx, std::isnan(first) ? mn : first, std::isnan(last) ? mx : last});
      return;
    }
    TColumn& c = d.Columns.back();
    c.Min = std::min(c.Min, mn);
    c.Max = std::max(c.Max, mx);
    if (!std::isnan(last)) c.Last = last;
  };
  d.Columns.reserve(static_cast<size_t>(std::min<size_t>(static_cast<size_t>(width), i1 - i0)));
  TSampleRing::TBlock b;
  for (size_t i = i0; i < i1;) {
    ++d.Visited;
    // The fast path applies when a whole summary block lies within [i0, i1) and its first and last
    // times fall into one column. The whole block is then merged in one step; otherwise samples
    // are taken one by one. Visited counts blocks and single samples alike.
    if (i + TSampleRing::kBlock <= i1 && ring.WholeBlockAt(i, b)) {
      const int32_t x = column(ring[i].Time);
      if (x == column(b.LastTime)) {
        take(x, b.Min, b.Max, ring[i].Value, b.LastValue);
        i += TSampleRing::kBlock;
        continue;
      }
    }
    const TLogSample& s = ring[i];
    take(column(s.Time), s.Value, s.Value, s.Value, s.Value);
    ++i;
  }
  // Min and Max over the columns stay NaN when no column holds a value.
  for (const TColumn& c : d.Columns) {
    if (std::isnan(d.Min) || c.Min < d.Min) d.Min = c.Min;
    if (std::isnan(d.Max) || c.Max > d.Max) d.Max = c.Max;
  }
  return d;
}

}  // namespace zeb7
