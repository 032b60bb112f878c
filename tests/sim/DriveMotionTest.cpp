/*
 * Tests the simulated drive's motion model: a seeded DriveMotion is stepped tick by tick over a
 * DriveDescription, changing parameter values and status messages that the tests read back by
 * firmware name. The helpers switch the enable bits, record what every tick leaves visible and
 * build request telegrams for a VirtualDrive to answer as it would over the link. The tests cover
 * five things: a seed must reproduce its run, an enabled axis follows its speed profile and coasts
 * to zero once disabled, inputs and messages change now and then, catch-up is capped, and recorder
 * uploads depend on whether a motion is attached.
 */
#include "DriveMotion.h"
#include "SimServer.h"
#include "VirtualDrive.h"
#include "WaitFor.h"
#include "link/Commands.h"
#include "link/TelegramData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zeb7;
using namespace zeb7::sim;
using namespace std::chrono_literals;

namespace {

// A linear search of one target's parameters. A missing name is recorded as a test failure and
// yields 0, so the calling test goes on instead of stopping. Target 1 is used for FANSPEED and
// BRKSTATE.
int64_t ValueOf(const DriveDescription& d, const std::string& name, int target = 0) {
  for (const auto& p : d.targets[target].parameters)
    if (p.sFirmwareName == name) return p.value;
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

// Both enable bits are set or cleared together. The uint8_t cast keeps the complemented mask
// within bStatus2's byte.
void Enable(DriveDescription& d, bool on) {
  if (on) d.status.bStatus2 |= kStatus2DriveEnabled | kStatus2EnabledByProgram;
  else d.status.bStatus2 &= uint8_t(~(kStatus2DriveEnabled | kStatus2EnabledByProgram));
}

std::vector<std::string> MessageTexts(const DriveDescription& d) {
  std::vector<std::string> out;
  for (const auto& m : d.status.messages) out.push_back(m.text);
  return out;
}

// What the PC could see after every tick of a run of `ticks`, enabled throughout.
std::vector<int64_t> Life(uint64_t seed, int ticks) {
  DriveDescription d = defaultDrive();
  DriveMotion motion(seed);
  Enable(d, true);
  std::vector<int64_t> seen;
  for (int i = 0; i < ticks; ++i) {
    motion.Step(d);
    // Each tick appends ten values: eight of target 0, FANSPEED of target 1 and the latest message
    // number. Two runs compare equal only if every one of these matched on every tick.
    for (const char* n : {"NACT", "IACT", "TEMP", "UDC", "AIN1", "XACT", "DIN", "STATE"})
      seen.push_back(ValueOf(d, n));
    seen.push_back(ValueOf(d, "FANSPEED", 1));
    seen.push_back(latestStatusMessage(d.status));
  }
  return seen;
}

// The data bytes go to the front of baData and bLength counts them; ident 1 and type ttNormal are
// fixed.
TTelegram Request(uint8_t cmd, std::vector<uint8_t> data, uint8_t target = 0) {
  TTelegram t;
  t.ttType = ttNormal;
  t.bIdent = 1;
  t.bCommand = cmd;
  t.bTarget = target;
  t.bLength = uint8_t(data.size());
  std::copy(data.begin(), data.end(), t.baData.begin());
  return t;
}

int ParameterIndex(const DriveDescription& d, const std::string& name) {
  const auto& ps = d.targets[0].parameters;
  for (size_t i = 0; i < ps.size(); ++i)
    if (ps[i].sFirmwareName == name) return int(i);
  return -1;
}

}  // namespace

// 600 ticks is 30 s at 20 ticks a second (40 ticks take 2 s below).
TEST(DriveMotion, TheSameSeedGivesTheSameLifeAnotherSeedAnother) {
  const auto a = Life(7, 600), b = Life(7, 600), c = Life(8, 600);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(DriveMotion, AnEnabledAxisRunsItsProfileAndCoastsToAStopWhenDisabled) {
  DriveDescription d = defaultDrive();
  DriveMotion motion(1);
  const int64_t target = ValueOf(d, "NREF");
  ASSERT_GT(target, 100);
  const int64_t coldTemp = ValueOf(d, "TEMP");

  // Two seconds while disabled must leave the motor standing.
  for (int i = 0; i < 40; ++i) motion.Step(d);
  EXPECT_EQ(ValueOf(d, "NACT"), 0) << "a disabled drive stands";
  EXPECT_EQ(ValueOf(d, "IACT"), 0);

  Enable(d, true);
  int64_t lowestUdc = INT64_MAX, highestUdc = INT64_MIN;
  for (int i = 0; i < 120; ++i) {  // 6 s: up the ramp and into the hold
    motion.Step(d);
    lowestUdc = std::min(lowestUdc, ValueOf(d, "UDC"));
    highestUdc = std::max(highestUdc, ValueOf(d, "UDC"));
  }
  // A 2% band: NREF 1000 would accept 980 to 1020.
  EXPECT_NEAR(double(ValueOf(d, "NACT")), double(target), 0.02 * double(target));
  EXPECT_GT(ValueOf(d, "IACT"), 0) << "a turning motor draws current";
  EXPECT_EQ(ValueOf(d, "STATE"), 2) << "Running";
  EXPECT_EQ(ValueOf(d, "DIN") & 1, 1) << "the enable input follows the drive";
  EXPECT_EQ(ValueOf(d, "BRKSTATE", 1), 1) << "the brake is open";
  EXPECT_GT(highestUdc - lowestUdc, 10) << "the DC link ripples (0.1 V units)";
  // In 0.1 V units, 3100 to 3400 is 310 V to 340 V, and a ripple above 10 is more than 1 V.
  EXPECT_GT(lowestUdc, 3100);
  EXPECT_LT(highestUdc, 3400);
  EXPECT_NE(ValueOf(d, "XACT"), 0) << "the axis moved";

  // Half the speed backwards later in the profile.
  int64_t lowestSpeed = 0;
  for (int i = 0; i < 240; ++i) {
    motion.Step(d);
    lowestSpeed = std::min(lowestSpeed, ValueOf(d, "NACT"));
  }
  // The most negative speed must come within 3% of minus half NREF.
  EXPECT_NEAR(double(lowestSpeed), -0.5 * double(target), 0.03 * double(target));

  for (int i = 0; i < 600; ++i) motion.Step(d);  // half a minute of warming up
  EXPECT_GT(ValueOf(d, "TEMP"), coldTemp) << "the heat sink warms with the current";

  Enable(d, false);
  for (int i = 0; i < 20; ++i) motion.Step(d);  // one second
  EXPECT_EQ(ValueOf(d, "NACT"), 0);
  EXPECT_EQ(ValueOf(d, "IACT"), 0);
  EXPECT_EQ(ValueOf(d, "STATE"), 0) << "Off";
  EXPECT_EQ(ValueOf(d, "DIN") & 1, 0);
  const auto texts = MessageTexts(d);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Drive enabled"), texts.end());
  // Disabling must add its message last, after the earlier enable message.
  EXPECT_EQ(texts.back(), "Drive disabled");
}

TEST(DriveMotion, InputsToggleAndMessagesArriveNowAndThen) {
  DriveDescription d = defaultDrive();
  DriveMotion motion(3);
  const uint16_t firstMessage = latestStatusMessage(d.status);
  int startToggles = 0;
  // Mask 2 tracks DIN's second input; each change of it between ticks counts as one toggle.
  int64_t lastStart = ValueOf(d, "DIN") & 2;
  for (int i = 0; i < 2400; ++i) {  // two minutes
    motion.Step(d);
    const int64_t start = ValueOf(d, "DIN") & 2;
    startToggles += start != lastStart;
    lastStart = start;
  }
  EXPECT_GE(startToggles, 4);
  EXPECT_LE(startToggles, 60) << "now and then, not all the time";
  // The message numbers are subtracted to count the messages added during the two minutes.
  const int newMessages = latestStatusMessage(d.status) - firstMessage;
  EXPECT_GE(newMessages, 2);
  EXPECT_LE(newMessages, 12);
  for (const auto& m : d.status.messages) EXPECT_LE(m.text.size(), size_t(kMaxStatusTextChars));
}

TEST(DriveMotion, ADriveLeftAloneCatchesUpABoundedWay) {
  DriveDescription d = defaultDrive();
  DriveMotion motion(1);
  // The target time is measured from the motion's start: 2 s gives 40 ticks, and repeating 2 s
  // gives none. Ten hours would be 720000 ticks, but only kMaxCatchUpTicks more are run.
  motion.AdvanceTo(d, 2s);
  EXPECT_EQ(motion.Ticks(), 40u);
  motion.AdvanceTo(d, 2s);
  EXPECT_EQ(motion.Ticks(), 40u) << "no tick twice";
  motion.AdvanceTo(d, std::chrono::hours(10));
  EXPECT_EQ(motion.Ticks(), 40u + DriveMotion::kMaxCatchUpTicks);
}

TEST(DriveMotion, RecordersOfALivingDriveHoldStepResponses) {
  // Speed step of recorder 0: still before the step, overshoot, then settled.
  EXPECT_EQ(stepResponseSample(0, 0, 0), 0);
  // Channel 0 of recorder 0 goes from 0 at the first point to 1000 at the last. Channel 1 starts
  // near 0, peaks above 1100 and ends within 15 of 1000.
  EXPECT_EQ(stepResponseSample(0, 0, 255), 1000);
  EXPECT_NEAR(stepResponseSample(0, 1, 10), 0, 5);
  int16_t peak = 0;
  for (int p = 0; p < 256; ++p) peak = std::max(peak, stepResponseSample(0, 1, p));
  EXPECT_GT(peak, 1100) << "an underdamped loop overshoots";
  EXPECT_NEAR(stepResponseSample(0, 1, 255), 1000, 15);
  // The position step is critically damped: it never passes its target.
  for (int p = 0; p < 256; ++p) EXPECT_LE(stepResponseSample(2, 1, p), 10000);

  // Through the upload commands: a living drive answers the step, a static one its old curves.
  for (bool living : {false, true}) {
    VirtualDrive drive(defaultDrive());
    if (living) drive.setMotion(std::make_unique<DriveMotion>(1));
    ASSERT_EQ(drive.answer(Request(kCmdUploadStart, {0, 0})).ttType, ttAck);
    // The answer's samples start at byte 4, two bytes each, so channel 1's value is at byte 6. It
    // is compared with point 200 of the chosen curve.
    TTelegram a = drive.answer(Request(kCmdUploadBlock, {0, 0, 200, 0}));
    ASSERT_EQ(a.ttType, ttNormal);
    EXPECT_EQ(int16_t(tdata::Word(a, 4 + 2 * 1)),
              living ? stepResponseSample(0, 1, 200) : recorderSample(0, 1, 200));
  }
}

TEST(DriveMotion, ALivingServerMovesTheSpeedOnceEnabled) {
  SimOptions opt;
  opt.living = true;
  // The living option attaches a motion that ticks on its own; WaitFor therefore allows up to 5 s
  // for the speed to rise.
  SimServer server(defaultDrive(), opt);
  VirtualDrive& drive = server.drive();
  const int nact = ParameterIndex(drive.description(), "NACT");
  ASSERT_GE(nact, 0);
  auto speed = [&] {
    // The parameter index is sent low byte first, and the value is read as a double word at byte
    // 4.
    TTelegram a = drive.answer(Request(kCmdGetValue, {uint8_t(nact), uint8_t(nact >> 8)}));
    return int32_t(tdata::DWord(a, 4));
  };
  TTelegram enable = Request(kCmdDriveCommand, {});
  tdata::SetWord(enable, 0, kDriveCmdEnable);
  tdata::SetWord(enable, 2, 1);
  // Request was built with no data, so the two words set afterwards need bLength set to 4.
  enable.bLength = 4;
  ASSERT_EQ(drive.answer(enable).ttType, ttAck);
  EXPECT_TRUE(test::WaitFor([&] { return speed() > 100; }, 5s));

  SimServer still(defaultDrive(), {});
  EXPECT_EQ(still.drive().motion(), nullptr) << "servers are static unless asked";
}
