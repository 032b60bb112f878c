#include "DriveMotion.h"

#include "VirtualDrive.h"
#include "link/Commands.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

namespace zeb7::sim {

namespace {

// Raw units of the parameters the motion writes, as the built-in drive shows them.
constexpr double kCurrentRaw = 100;   // IACT, ILIM: 0.01 A
constexpr double kTenths = 10;        // TEMP (0.1 C), UDC and MAINSV (0.1 V)
constexpr double kAnalogRaw = 1000;   // AIN1: mV
constexpr double kIncPerRev = 4096;   // XACT, ENCPOS
constexpr double kHomeWindow = 2048;  // the home switch is on this close to a marker
constexpr double kHomeSpacing = 65536;
constexpr double kSpeedLag = 0.15;    // s, speed loop
constexpr double kCoastRpmPerSecond = 4000;
constexpr double kThermalSeconds = 40;
constexpr double kWarnTemperature = 55;

const char* const kMessages[] = {
    "Fan speed adjusted",       "Encoder signal ok",     "Heat sink temperature normal",
    "Speed loop settled",       "DC link voltage normal", "Brake test passed",
    "Parameter checksum ok",    "Cooling air filter due",
};

SimParameter* Find(SimTarget& t, const char* name) {
  for (auto& p : t.parameters)
    if (p.sFirmwareName == name) return &p;
  return nullptr;
}

double Number(const SimParameter* p, double fallback) {
  if (!p) return fallback;
  if (p->iType < 0) return std::bit_cast<float>(uint32_t(p->value));
  return double(p->value);
}

void SetRaw(SimParameter* p, double v) {
  if (!p) return;
  if (p->iType < 0) {
    p->value = int64_t(int32_t(std::bit_cast<uint32_t>(float(v))));
    return;
  }
  const int64_t r = std::llround(std::clamp(v, -9.0e15, 9.0e15));
  p->value = p->wide ? r : int64_t(int32_t(uint32_t(uint64_t(r))));
}

void SetBit(SimParameter* p, int bit, bool on) {
  if (!p) return;
  int64_t v = p->value;
  v = on ? (v | (int64_t(1) << bit)) : (v & ~(int64_t(1) << bit));
  p->value = v;
}

}  // namespace

struct DriveMotion::Bound {
  SimParameter *nact, *nref, *mnmax, *iact, *ilim, *temp, *udc, *mainsv, *ain1, *xact, *din, *dout, *ready,
      *fault, *warn, *state, *encpos, *brkstate, *fanspeed;
  explicit Bound(DriveDescription& d) {
    SimTarget& a = d.targets[0];
    SimTarget& b = d.targets[1];
    nact = Find(a, "NACT"), nref = Find(a, "NREF"), mnmax = Find(a, "MNMAX"), iact = Find(a, "IACT");
    ilim = Find(a, "ILIM"), temp = Find(a, "TEMP"), udc = Find(a, "UDC"), mainsv = Find(a, "MAINSV");
    ain1 = Find(a, "AIN1"), xact = Find(a, "XACT"), din = Find(a, "DIN"), dout = Find(a, "DOUT");
    ready = Find(a, "READY"), fault = Find(a, "FAULT"), warn = Find(a, "WARN"), state = Find(a, "STATE");
    encpos = Find(b, "ENCPOS"), brkstate = Find(b, "BRKSTATE"), fanspeed = Find(b, "FANSPEED");
  }
};

DriveMotion::DriveMotion(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}

// splitmix64: small, fast, and the same on every platform (unlike std:: distributions).
uint64_t DriveMotion::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double DriveMotion::Uniform() { return double(Next() >> 11) * 0x1.0p-53; }
double DriveMotion::Noise() { return 2 * Uniform() - 1; }

double DriveMotion::ProfileSetpoint(double t, double target) {
  t = std::fmod(std::max(t, 0.0), kProfileSeconds);
  const double back = -target / 2;
  auto ramp = [](double t, double t0, double t1, double from, double to) {
    return from + (to - from) * (t - t0) / (t1 - t0);
  };
  if (t < 3) return ramp(t, 0, 3, 0, target);
  if (t < 9) return target;
  if (t < 12) return ramp(t, 9, 12, target, 0);
  if (t < 14) return 0;
  if (t < 16) return ramp(t, 14, 16, 0, back);
  if (t < 20) return back;
  if (t < 22) return ramp(t, 20, 22, back, 0);
  return 0;
}

void DriveMotion::AdvanceTo(DriveDescription& d, std::chrono::nanoseconds elapsed) {
  const uint64_t want = elapsed.count() <= 0 ? 0 : uint64_t(elapsed / kTick);
  if (want <= timeTicks_) return;
  const uint64_t n = std::min(want - timeTicks_, kMaxCatchUpTicks);
  timeTicks_ = want;
  const Bound b(d);
  for (uint64_t i = 0; i < n; ++i) Step(d, b);
}

void DriveMotion::Step(DriveDescription& d) { Step(d, Bound(d)); }

void DriveMotion::Step(DriveDescription& d, const Bound& b) {
  constexpr double dt = kTickSeconds;
  SimStatus& s = d.status;
  const bool error = (s.wControllerStatus & kStatusDriveError) && (s.bStatus2 & kStatus2DriveErrorFlag);
  const bool enabled = (s.bStatus2 & kStatus2DriveEnabled) && !error;
  if (enabled != wasEnabled_) {
    pushStatusMessage(s, enabled ? "Drive enabled" : "Drive disabled");
    profileTime_ = 0;
  }
  wasEnabled_ = enabled;
  wasError_ = error;

  // Speed: the profile while enabled, coasting to a stop otherwise.
  const double maxSpeed = std::max(1.0, std::abs(Number(b.mnmax, 6000)));
  const double target = std::clamp(Number(b.nref, 1500), -maxSpeed, maxSpeed);
  double setpoint = 0;
  const double before = speed_;
  if (enabled) {
    setpoint = ProfileSetpoint(profileTime_, target);
    profileTime_ = std::fmod(profileTime_ + dt, kProfileSeconds);
    speed_ += (setpoint - speed_) * (1 - std::exp(-dt / kSpeedLag));
  } else {
    speed_ -= std::copysign(std::min(std::abs(speed_), kCoastRpmPerSecond * dt), speed_);
  }
  const double accel = (speed_ - before) / dt;
  const double jitter = Noise();
  SetRaw(b.nact, enabled || std::abs(speed_) > 0.5 ? speed_ + jitter * (1 + 0.002 * std::abs(target)) : 0);

  // Current: friction and load grow with the speed, acceleration needs more.
  const double iLimit = std::max(0.1, Number(b.ilim, 1000) / kCurrentRaw);
  const double friction = std::abs(speed_) > 1 ? std::copysign(0.3 + 1.2 * std::abs(speed_) / maxSpeed, speed_) : 0;
  const double currentNoise = Noise();
  current_ = enabled ? std::clamp(friction + accel / 2000 + 0.02 * currentNoise, -iLimit, iLimit) : 0;
  SetRaw(b.iact, current_ * kCurrentRaw);

  // Temperature follows the current slowly.
  if (!temperatureKnown_) {
    temperature_ = b.temp ? Number(b.temp, 400) / kTenths : 40;
    temperatureKnown_ = true;
  }
  const double settled = 40 + 8 * std::abs(current_);
  temperature_ += (settled - temperature_) * dt / kThermalSeconds;
  SetRaw(b.temp, temperature_ * kTenths);

  // DC link: rectified mains, sagging and rippling with the load.
  const double mains = Number(b.mainsv, 2300) / kTenths;
  ripplePhase_ = std::fmod(ripplePhase_ + 2.39996322972865332, 2 * std::numbers::pi);  // golden angle
  const double udcNoise = Noise();
  const double udc = mains * std::numbers::sqrt2 - 1.2 * std::abs(current_) +
                     (1.5 + 0.8 * std::abs(current_)) * std::sin(ripplePhase_) + 0.2 * udcNoise;
  SetRaw(b.udc, udc * kTenths);

  // The speed reference as an analog input.
  const double analogNoise = Noise();
  SetRaw(b.ain1, (setpoint / maxSpeed * 10 + 0.003 * analogNoise) * kAnalogRaw);

  // Position, wrapping as a 32-bit counter does.
  position_ += speed_ / 60 * kIncPerRev * dt;
  position_ = std::remainder(position_, 4294967296.0);
  SetRaw(b.xact, position_);
  SetRaw(b.encpos, position_);

  // Inputs: enable and fault follow the drive, start toggles, a limit switch is
  // passed now and then, the home switch closes near every marker.
  if (ticks_ == 0) {  // the axis starts between its limit switches
    SetBit(b.din, 2, false);
    SetBit(b.din, 3, false);
  }
  const double startDraw = Uniform(), limitDraw = Uniform();
  const uint64_t limitPick = Next();
  SetBit(b.din, 0, enabled);
  if (startDraw < 1.0 / 120) SetBit(b.din, 1, !(b.din && (b.din->value & 2)));
  if (limitUntil_ && ticks_ >= limitUntil_) {
    SetBit(b.din, limitBit_, false);
    limitUntil_ = 0;
  }
  if (!limitUntil_ && limitDraw < 1.0 / 900) {
    limitBit_ = 2 + int(limitPick & 1);
    limitUntil_ = ticks_ + 20;
    SetBit(b.din, limitBit_, true);
    pushStatusMessage(s, limitBit_ == 2 ? "Limit switch + passed" : "Limit switch - passed");
  }
  SetBit(b.din, 4, std::abs(std::remainder(position_, kHomeSpacing)) < kHomeWindow);
  SetBit(b.din, 5, error);

  const bool warm = temperature_ > kWarnTemperature;
  SetBit(b.dout, 0, !error);
  SetBit(b.dout, 1, enabled);
  SetBit(b.dout, 2, warm);
  SetBit(b.dout, 3, error);
  SetRaw(b.ready, !error);
  SetRaw(b.fault, error);
  SetRaw(b.warn, warm);
  SetRaw(b.state, error ? 3 : !enabled ? 0 : std::abs(speed_) > 10 ? 2 : 1);
  SetRaw(b.brkstate, enabled);
  SetRaw(b.fanspeed, std::clamp(20 + (temperature_ - 35) * 8, 20.0, 100.0));

  // Now and then a message of the drive's own.
  const uint64_t gap = Next();
  const uint64_t pick = Next();
  if (ticks_ >= nextMessage_) {
    if (nextMessage_ != 0) pushStatusMessage(s, kMessages[pick % std::size(kMessages)]);
    nextMessage_ = ticks_ + 400 + gap % 800;  // 20 to 60 seconds
  }
  ++ticks_;
}

namespace {

// Unit step response of a second-order loop, `t` in recorder points after the step.
double StepResponse(double t, double zeta, double wn) {
  if (t <= 0) return 0;
  if (zeta >= 1) return 1 - (1 + wn * t) * std::exp(-wn * t);
  const double root = std::sqrt(1 - zeta * zeta);
  const double wd = wn * root;
  return 1 - std::exp(-zeta * wn * t) * (std::cos(wd * t) + zeta / root * std::sin(wd * t));
}

// Its slope per point.
double StepSlope(double t, double zeta, double wn) {
  if (t <= 0) return 0;
  if (zeta >= 1) return wn * wn * t * std::exp(-wn * t);
  const double root = std::sqrt(1 - zeta * zeta);
  return wn / root * std::exp(-zeta * wn * t) * std::sin(wn * root * t);
}

// Its integral up to t (in points).
double StepArea(double t, double zeta, double wn) {
  double sum = 0;
  for (int k = 1; k <= int(t); ++k) sum += StepResponse(k, zeta, wn);
  return sum;
}

// Measurement noise, the same for every read of a sample.
double SampleNoise(int recorder, int channel, int point) {
  uint32_t x = uint32_t(recorder) * 0x9E3779B1u ^ uint32_t(channel) * 0x85EBCA77u ^ uint32_t(point) * 0xC2B2AE3Du;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  return double(x % 2001) / 1000.0 - 1.0;
}

}  // namespace

int16_t stepResponseSample(int recorder, int channel, int point) {
  constexpr int kStep = 32;  // the step comes here; before it the loop rests
  const double t = point - kStep;
  const double n = SampleNoise(recorder, channel, point);
  double v = 0;
  switch (recorder) {
    case 0: {  // speed step 0 -> 1000 rpm
      constexpr double z = 0.45, w = 0.12;
      const double y = StepResponse(t, z, w);
      switch (channel) {
        case 0: v = t >= 0 ? 1000 : 0; break;                                 // speed setpoint
        case 1: v = 1000 * y + 4 * n; break;                                  // actual speed
        case 2: v = (t >= 0 ? 300 * y : 0) + 9000 * StepSlope(t, z, w) + 15 * n; break;  // current
        case 3: v = 325 - 0.01 * (300 * y + 9000 * StepSlope(t, z, w)) + 0.5 * n; break;  // DC link, V
        case 4: v = 5 * StepArea(t, z, w); break;                             // position
        case 5: v = (t >= 0 ? 1000 : 0) - 1000 * y + 4 * n; break;           // speed error
        case 6: v = 1000; break;                                              // current limit
        case 7: v = 412 + 0.05 * std::max(t, 0.0) + n; break;                 // temperature
        case 8: v = point >= 16 ? 1000 : 0; break;                            // enable input
        default: v = 1000 * StepResponse(t, 0.7, 0.08); break;                // filtered speed
      }
      break;
    }
    case 1: {  // current step 0 -> 20.00 A
      constexpr double z = 0.7, w = 0.5;
      const double y = StepResponse(t, z, w);
      switch (channel) {
        case 0: v = t >= 0 ? 2000 : 0; break;
        case 1: v = 2000 * y + 10 * n; break;
        case 2: v = (t >= 0 ? 500 + 3000 * (1 - y) : 0) + 20 * n; break;  // voltage command
        default: v = (t >= 0 ? 2000 : 0) - 2000 * y + 10 * n; break;
      }
      break;
    }
    case 2: {  // position step 0 -> 10000 increments, critically damped
      constexpr double z = 1.0, w = 0.08;
      switch (channel) {
        case 0: v = t >= 0 ? 10000 : 0; break;
        case 1: v = 10000 * StepResponse(t, z, w); break;
        default: v = 10000 * StepSlope(t, z, w) * 10 + 5 * n; break;  // speed
      }
      break;
    }
    default: {  // lightly damped speed step
      constexpr double z = 0.2, w = 0.15;
      v = channel == 0 ? (t >= 0 ? 1000 : 0) : 1000 * StepResponse(t, z, w) + 3 * n;
      break;
    }
  }
  return int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace zeb7::sim
