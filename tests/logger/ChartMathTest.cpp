// The strip chart's arithmetic: time window, wall-clock ticks from tenths of
// a second to days, value ticks, decimation and the cursor's nearest sample.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "logger/ChartMath.h"

namespace zeb7 {
namespace {

// 2026-12-14 10:22:33 UTC, a Monday.
constexpr double kWall = 1797243753.0;

TEST(ChartTicks, StepsGrowFromTenthsOfASecondToDaysAndLandOnWallClockMultiples) {
  EXPECT_DOUBLE_EQ(TimeTickStep(1, 10), 0.1);
  EXPECT_DOUBLE_EQ(TimeTickStep(10, 10), 1);
  EXPECT_DOUBLE_EQ(TimeTickStep(60, 8), 10);
  EXPECT_DOUBLE_EQ(TimeTickStep(3600, 8), 600);
  EXPECT_DOUBLE_EQ(TimeTickStep(24 * 3600, 8), 3 * 3600);
  EXPECT_DOUBLE_EQ(TimeTickStep(30 * 86400, 8), 7 * 86400);

  // 10 s shown from logger time 100.5 (wall 10:24:13.5 ..): whole seconds, labelled.
  auto t = TimeTicks(100.5, 110.5, 10, kWall, 0);
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t.front().Label, "10:24:14");
  EXPECT_NEAR(t.front().Time, 101, 1e-6);
  EXPECT_EQ(t.back().Label, "10:24:23");

  // A second zoomed: tenths.
  t = TimeTicks(0.05, 1.05, 10, kWall, 0);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().Label, "10:22:33.1");

  // An hour in a zone two hours ahead: ten-minute ticks on the local clock.
  t = TimeTicks(0, 3600, 8, kWall, 7200);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t.front().Label, "12:30");
  EXPECT_NEAR(t.front().Time, 7 * 60 + 27, 1e-6);

  // A day crosses local midnight: the midnight tick carries the date.
  t = TimeTicks(0, 86400, 8, kWall, 0);
  bool midnight = false;
  for (const auto& tick : t) midnight = midnight || tick.Label == "15.12. 00:00";
  EXPECT_TRUE(midnight);
  // Days.
  t = TimeTicks(0, 20 * 86400, 10, kWall, 0);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().Label, "15.12.");

  EXPECT_EQ(WallClockText(kWall + 0.1256, 0), "2026-12-14 10:22:33.126");
  EXPECT_TRUE(TimeTicks(5, 5, 10, kWall, 0).empty());
  EXPECT_TRUE(TimeTicks(0, NAN, 10, kWall, 0).empty());
}

TEST(ChartValues, RangesArePaddedAndTicksFollowTheOscillogram) {
  TValueRange r = PaddedRange(0, 100);
  EXPECT_DOUBLE_EQ(r.Min, -5);
  EXPECT_DOUBLE_EQ(r.Max, 105);
  r = PaddedRange(5, 5);  // a constant value still gets a scale
  EXPECT_DOUBLE_EQ(r.Min, 4);
  EXPECT_DOUBLE_EQ(r.Max, 6);
  r = PaddedRange(2300, 2300);
  EXPECT_DOUBLE_EQ(r.Min, 2070);
  r = PaddedRange(NAN, NAN);
  EXPECT_DOUBLE_EQ(r.Min, -1);

  double step = 0;
  auto ticks = ValueTicks({0, 100}, 7, &step);
  EXPECT_NEAR(step, 10, 1e-6);
  EXPECT_EQ(ticks.size(), 11u);
  EXPECT_EQ(ValueTickLabel(ticks[5]), "50.0");
  // Tiny values still get ticks of their own size.
  ticks = ValueTicks({0.00001, 0.00005}, 4, &step);
  EXPECT_NEAR(step, 0.00001, 1e-12);
  EXPECT_GE(ticks.size(), 4u);
  EXPECT_DOUBLE_EQ(ValueToY(0, {0, 100}, 10, 110), 110);
  EXPECT_DOUBLE_EQ(ValueToY(100, {0, 100}, 10, 110), 10);
}

// The brute-force decimation the summary blocks must agree with.
std::vector<TColumn> Expected(const TSampleRing& r, double t0, double t1, int32_t w) {
  std::vector<TColumn> out;
  for (size_t i = 0; i < r.Size(); ++i) {
    if (r[i].Time < t0 || r[i].Time > t1 || std::isnan(r[i].Value)) continue;
    const double scale = w / (t1 - t0);
    int32_t x = static_cast<int32_t>(std::clamp(std::floor((r[i].Time - t0) * scale), 0.0, w - 1.0));
    if (out.empty() || out.back().X != x) out.push_back({x, r[i].Value, r[i].Value, r[i].Value, r[i].Value});
    out.back().Min = std::min(out.back().Min, r[i].Value);
    out.back().Max = std::max(out.back().Max, r[i].Value);
    out.back().Last = r[i].Value;
  }
  return out;
}

TEST(ChartDecimation, KeepsEveryMinimumAndMaximumAndVisitsFewSamples) {
  TSampleRing ring;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1, 1);
  // An hour at 20 samples a second, with one spike of each sign hidden among them.
  const int n = 3600 * 20;
  for (int i = 0; i < n; ++i) {
    double v = std::sin(i / 1500.0) * 100 + noise(rng);
    if (i == 23457) v = 1e6;
    if (i == 60001) v = -1e6;
    if (i == 40000) v = NAN;  // a value that could not be converted
    ring.Add(i / 20.0, v);
  }
  ring.TrimBefore(10.01);  // the oldest block is cut in the middle
  for (int w : {1, 800, 5000}) {
    for (auto [t0, t1] : {std::pair{0.0, 3600.0}, std::pair{1000.5, 1200.25}, std::pair{3000.0, 3000.5}}) {
      SCOPED_TRACE(std::to_string(w) + " " + std::to_string(t0));
      TDecimated d = Decimate(ring, t0, t1, w);
      auto e = Expected(ring, t0, t1, w);
      ASSERT_EQ(d.Columns.size(), e.size());
      for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(d.Columns[i].X, e[i].X);
        EXPECT_EQ(d.Columns[i].Min, e[i].Min);
        EXPECT_EQ(d.Columns[i].Max, e[i].Max);
        EXPECT_EQ(d.Columns[i].First, e[i].First);
        EXPECT_EQ(d.Columns[i].Last, e[i].Last);
      }
    }
  }
  TDecimated all = Decimate(ring, 0, 3600, 800);
  EXPECT_EQ(all.Max, 1e6);
  EXPECT_EQ(all.Min, -1e6);
  EXPECT_LT(all.Visited, static_cast<size_t>(n / 3));  // mostly blocks, not every sample
  EXPECT_FALSE(all.HasBefore);
  TDecimated part = Decimate(ring, 1000, 1001, 100);
  EXPECT_TRUE(part.HasBefore);
  EXPECT_TRUE(part.HasAfter);
  EXPECT_LT(part.Before.Time, 1000);
  EXPECT_GT(part.After.Time, 1001);
  EXPECT_TRUE(Decimate(ring, 5000, 6000, 100).Columns.empty());
  EXPECT_TRUE(Decimate(ring, 10, 10, 100).Columns.empty());
}

TEST(ChartCursor, NearestSampleAndEventAndTheTimeWindow) {
  TSampleRing ring;
  for (double t : {1.0, 2.0, 4.0}) ring.Add(t, t * 10);
  ring.Add(3.0, 99);  // late stamp: kept in order at the last time
  EXPECT_EQ(ring.Size(), 4u);
  EXPECT_EQ(ring[3].Time, 4.0);
  EXPECT_EQ(ring.Nearest(0), 0u);
  EXPECT_EQ(ring.Nearest(1.6), 1u);
  EXPECT_EQ(ring.Nearest(2.9), 1u);
  EXPECT_EQ(ring.Nearest(3.1), 2u);
  EXPECT_EQ(ring.Nearest(100), 3u);
  EXPECT_EQ(TSampleRing().Nearest(1), 0u);

  TEventLog events;
  events.Add({5, leMessage, "Ready"});
  events.Add({9, leControllerError, "Overcurrent"});
  EXPECT_EQ(events.Nearest(6.9), 0u);
  EXPECT_EQ(events.Nearest(7.1), 1u);
  EXPECT_EQ(events[1].Label(), "controller error: Overcurrent");
  events.TrimBefore(6);
  EXPECT_EQ(events.Size(), 1u);

  TChartView v;
  v.SetSpan(10);
  v.Advance(100);
  EXPECT_DOUBLE_EQ(v.Start(), 90);
  v.Scroll(-50, 20, 100);  // back in time: paused
  EXPECT_FALSE(v.Following());
  EXPECT_DOUBLE_EQ(v.End(), 50);
  v.Advance(200);
  EXPECT_DOUBLE_EQ(v.End(), 50);
  v.Scroll(-1000, 20, 200);  // not before the oldest value
  EXPECT_DOUBLE_EQ(v.Start(), 20);
  v.Zoom(2, 25, 200);  // the anchor keeps its place
  EXPECT_DOUBLE_EQ(v.Span(), 20);
  EXPECT_DOUBLE_EQ(v.Start(), 15);
  v.Scroll(1000, 20, 200);  // beyond now: follows again
  EXPECT_TRUE(v.Following());
  EXPECT_DOUBLE_EQ(v.End(), 200);
  v.SetSpan(1e9);
  EXPECT_DOUBLE_EQ(v.Span(), kMaxViewSpan);
  v.Zoom(1e-9, 150, 200);
  EXPECT_DOUBLE_EQ(v.Span(), kMinViewSpan);
  EXPECT_DOUBLE_EQ(TimeToX(XToTime(333, 10, 20, 800), 10, 20, 800), 333);
}

}  // namespace
}  // namespace zeb7
