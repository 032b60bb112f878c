#pragma once
// The virtual drive's life between the PC's requests: while enabled the axis runs
// a slow speed profile towards its setpoint and back, and it coasts to a stop when
// disabled; current and temperature follow the speed, the DC-link voltage ripples,
// digital inputs toggle now and then and a status message arrives occasionally.
// Time runs in whole ticks, so one seed and one tick count give the same values
// (the drive commands of the PC being the same).
//
// The motion finds its parameters by firmware name (target 0: NACT, NREF, MNMAX,
// IACT, ILIM, TEMP, UDC, MAINSV, AIN1, XACT, DIN, DOUT, READY, FAULT, WARN, STATE;
// target 1: ENCPOS, BRKSTATE, FANSPEED); a description without one of them simply
// has that part stand still.
#include "DriveDescription.h"

#include <chrono>
#include <cstdint>

namespace zeb7::sim {

class DriveMotion {
 public:
  static constexpr std::chrono::milliseconds kTick{50};
  static constexpr double kTickSeconds = 0.05;
  // A drive left unasked for longer than this skips the rest instead of catching up.
  static constexpr uint64_t kMaxCatchUpTicks = 1200;

  explicit DriveMotion(uint64_t seed);

  // One tick (the caller holds the drive's mutex).
  void Step(DriveDescription& d);
  // The ticks that fit into `elapsed` since the motion began and have not run yet.
  void AdvanceTo(DriveDescription& d, std::chrono::nanoseconds elapsed);
  uint64_t Ticks() const { return ticks_; }

  // The speed setpoint of the profile `seconds` into an enabled run, for a
  // setpoint `target` (rpm): up, hold, down, a pause, half the speed backwards.
  static double ProfileSetpoint(double seconds, double target);
  static constexpr double kProfileSeconds = 24.0;

 private:
  struct Bound;
  void Step(DriveDescription& d, const Bound& b);
  uint64_t Next();   // the seeded generator
  double Uniform();  // 0 .. 1
  double Noise();    // -1 .. 1

  uint64_t state_;
  uint64_t ticks_ = 0;      // ticks run
  uint64_t timeTicks_ = 0;  // ticks the elapsed time asked for (skips included)
  double speed_ = 0;        // rpm
  double current_ = 0;      // A
  double temperature_ = 0;  // degrees C; taken from the drive at the first tick
  bool temperatureKnown_ = false;
  double position_ = 0;     // increments
  double ripplePhase_ = 0;
  double profileTime_ = 0;  // seconds into the profile, while enabled
  bool wasEnabled_ = false;
  bool wasError_ = false;
  uint64_t nextMessage_ = 0;   // tick of the next occasional status message
  uint64_t limitUntil_ = 0;    // tick at which a passed limit switch opens again
  int limitBit_ = 0;
};

// The data recorders of a living drive: each recorder holds a step response
// (recorder 0 a speed step with current, voltage and position; 1 a current step;
// 2 a position step; 3 a lightly damped speed step).
int16_t stepResponseSample(int recorder, int channel, int point);

}  // namespace zeb7::sim
