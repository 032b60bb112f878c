/*
 * Tests of the parameter list's request cycle and answer handling, run without a link.
 * MakeTelegram is called directly to see which request the cycle would send next, and
 * HandleTelegram is fed built answers. Complete gives a parameter all four descriptor answers with
 * checksum 0x55; tests then add a value answer or set the state directly to reach full
 * verification. Most tests mark targets absent up front, so housekeeping requests for them stay
 * out of the sequence. A few tests attach a FakeLink to see what ExchVars posts for a value write.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.h"

namespace zeb7 {
namespace {

using test::DescriptorAnswer;
using test::FakeDisplay;
using test::ValueAnswer;

class ParamTest : public ::testing::Test {
 protected:
  // A parameter with a complete descriptor (checksum 0x55) and a display window.
  TParameter& Complete(int index, int target, FakeDisplay* win = nullptr) {
    TParameter& p = m.ParameterList.GetParameter(index, target);
    m.ParameterList.HandleTelegram(DescriptorAnswer(kCmdGetFirmwareName, target, index, 0x55, 1, 0, "SPEED"));
    m.ParameterList.HandleTelegram(DescriptorAnswer(kCmdGetControl, target, index, 0x55, 1, 0, "NUMERIC"));
    m.ParameterList.HandleTelegram(DescriptorAnswer(kCmdGetCaption, target, index, 0x55, 1, 0, "Speed"));
    m.ParameterList.HandleTelegram(DescriptorAnswer(kCmdGetProperties, target, index, 0x55, 1, 0, "5|2"));
    if (win) p.AddDisplay(win);
    return p;
  }
  // Next fails the test if the cycle had nothing to send on this call.
  TTelegram Next() {
    TTelegram t;
    EXPECT_TRUE(m.ParameterList.MakeTelegram(t));
    return t;
  }
  TDriveModel m;
};

TEST_F(ParamTest, CycleAsksVersionsThenStatusThenParameters) {
  // Targets 0 and 1 are present and one parameter exists, so the cycle shows both targets'
  // requests of each housekeeping kind, then the parameter's first descriptor field.
  for (int t = 0; t < 10; ++t) m.TargetInfo[t].fNotPresent = t >= 2;
  m.ParameterList.GetParameter(0, 0);
  std::vector<std::pair<int, int>> seen;
  // Calls that return false are skipped, with up to 100 attempts to collect six requests.
  for (int i = 0; i < 100 && seen.size() < 6; ++i) {
    TTelegram t;
    if (m.ParameterList.MakeTelegram(t)) seen.emplace_back(t.bCommand, t.bTarget);
  }
  // the sixth request shows that the cycle wrapped (a signed comparison with the count)
  std::vector<std::pair<int, int>> want = {{3, 0}, {3, 1}, {4, 0}, {4, 1}, {12, 0}, {3, 0}};
  EXPECT_EQ(seen, want);
}

TEST_F(ParamTest, HousekeepingIntervalLeavesTheLineToTheValuesBetweenVersionAndStatusRequests) {
  for (int t = 0; t < 10; ++t) m.TargetInfo[t].fNotPresent = t >= 2;
  FakeDisplay win;
  Complete(0, 0, &win).State = ParamStateAllOK;
  Complete(1, 0, &win).State = ParamStateAllOK;
  // The two displayed, verified parameters get every turn once the single housekeeping pass is
  // over.
  m.ParameterList.HousekeepingIntervalMs = 60000;  // nothing is due twice within this test
  std::vector<int> commands;
  for (int i = 0; i < 12; ++i) commands.push_back(Next().bCommand);
  // Versions and status once, then values only; the skipped positions never
  // make a call come back empty-handed.
  std::vector<int> want = {10, 3, 3, 4, 4, 10, 10, 10, 10, 10, 10, 10};
  EXPECT_EQ(commands, want);
  m.ParameterList.HousekeepingIntervalMs = 0;  // once per cycle again
  // With the interval at 0, housekeeping runs every cycle. Two targets times two kinds give 4
  // housekeeping requests, plus 2 values make a cycle of 6, so 12 emitted requests contain 8.
  int housekeeping = 0, emitted = 0;
  for (int i = 0; i < 200 && emitted < 12; ++i) {
    TTelegram t;
    if (!m.ParameterList.MakeTelegram(t)) continue;
    ++emitted;
    housekeeping += t.bCommand < 10;
  }
  EXPECT_EQ(housekeeping, 8);  // 4 of every 6
}

TEST_F(ParamTest, AbsentTargetSeenBeforeIsProbedOnceWithoutRetry) {
  // Every target is absent, but only target 1 has been seen before, so it alone is probed, with
  // command 3 and no retries.
  for (auto& ti : m.TargetInfo) ti.fNotPresent = true;
  m.TargetInfo[1].fVersionSeen = true;
  std::vector<TTelegram> probes;
  for (int i = 0; i < 100; ++i) {
    TTelegram t;
    if (m.ParameterList.MakeTelegram(t)) probes.push_back(t);
  }
  ASSERT_FALSE(probes.empty());
  for (const auto& t : probes) {
    EXPECT_EQ(t.bCommand, 3);
    EXPECT_EQ(t.bTarget, 1);
    EXPECT_EQ(t.iRetry, 0);
  }
  // one probe per tenth cycle: TargetToCheck moves on at every wrap
  EXPECT_LE(probes.size(), 100u / 21u / 10u + 1u);
}

TEST_F(ParamTest, DescriptorIsReadFieldByFieldThenValuesOnlyWhileDisplayed) {
  // With every target absent there is no housekeeping, and only parameter 7 on target 2 is asked
  // for.
  for (auto& ti : m.TargetInfo) ti.fNotPresent = true;
  TParameter& p = m.ParameterList.GetParameter(7, 2);
  std::vector<int> cmds;
  // the next parameter request, answered the way the drive would
  auto answerNext = [&] {
    for (int i = 0; i < 1000; ++i) {
      TTelegram t;
      // Requests below 10 are skipped; each parameter request must be 3 bytes and name index 7.
      if (!m.ParameterList.MakeTelegram(t) || t.bCommand < 10) continue;
      EXPECT_EQ(t.bTarget, 2);
      EXPECT_EQ(t.bLength, 3);
      EXPECT_EQ(t.baData[0], 7);
      // Commands 12 to 15 select their text by command minus 12, and each answer carries group 3
      // and type -2.
      static const char* texts[] = {"FW_NAME", "numeric", "Caption", "1|2"};
      if (t.bCommand >= 12)
        m.ParameterList.HandleTelegram(DescriptorAnswer(t.bCommand, 2, 7, 0x99, 3, -2, texts[t.bCommand - 12]));
      if (t.bCommand == kCmdGetValue) m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 2, 7, 0x99, 5));
      return static_cast<int>(t.bCommand);
    }
    return -1;
  };
  for (int i = 0; i < 6; ++i) cmds.push_back(answerNext());
  // After the four fields and one value read, the sixth call finds nothing to send.
  EXPECT_EQ(cmds.back(), -1) << "an undisplayed, verified parameter is not polled";
  cmds.pop_back();
  EXPECT_EQ(cmds, (std::vector<int>{12, 13, 14, 15, 10}));
  EXPECT_EQ(p.ParamState(), ParamStateAllOK);
  EXPECT_EQ(p.P.iTypeNr, -2);
  EXPECT_EQ(p.P.iGroupNr, 3);
  FakeDisplay win;
  // A display makes the parameter polled again, and fUseGetParamValue2 switches the poll to
  // command 11.
  p.AddDisplay(&win);
  EXPECT_EQ(answerNext(), 10);
  p.fUseGetParamValue2 = true;
  EXPECT_EQ(answerNext(), 11);
}

TEST_F(ParamTest, UserClassFollowsLetterCaseAndKindIsUpperCased) {
  struct Case {
    const char* text;
    int cls;
  } cases[] = {{"Numeric", 1}, {"numeric", 2}, {"NUMERIC", 0}, {"nUMERIC", 0}, {"Th", 0}};
  int index = 0;
  for (const auto& c : cases) {
    TParameter& p = m.ParameterList.GetParameter(index, 0);
    m.ParameterList.HandleTelegram(DescriptorAnswer(kCmdGetControl, 0, index, 1, 0, 0, c.text));
    // Texts shorter than three characters are rejected, leaving ControlOK clear and the group at
    // -1.
    if (std::string(c.text).size() < 3) {
      EXPECT_EQ(p.ParamState() & ControlOK, 0) << c.text;
      EXPECT_EQ(p.P.iGroupNr, -1) << "a short text changes nothing, not even the group";
    } else {
      EXPECT_EQ(p.P.iUserClass, c.cls) << c.text;
      EXPECT_EQ(p.P.sControl, "NUMERIC") << c.text;
    }
    ++index;
  }
}

// Value checksum 0x56 differs from the descriptor's 0x55. Three mismatches in a row are tolerated
// and a match resets the count; only the fourth consecutive one clears the state so the descriptor
// is read again. The window sees only 3 and 4, never the mismatched 9.
TEST_F(ParamTest, FourthChecksumMismatchInARowRereadsDescriptor) {
  FakeDisplay win;
  TParameter& p = Complete(1, 0, &win);
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 1, 0x55, 3));
  ASSERT_EQ(p.ParamState(), ParamStateAllOK);
  for (int i = 0; i < 3; ++i) m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 1, 0x56, 9));
  EXPECT_EQ(p.ParamState(), ParamStateAllOK);
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 1, 0x55, 4));  // a match resets the count
  for (int i = 0; i < 3; ++i) m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 1, 0x56, 9));
  EXPECT_EQ(p.ParamState(), ParamStateAllOK);
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 1, 0x56, 9));
  EXPECT_EQ(p.ParamState(), 0);
  EXPECT_EQ(win.values, (std::vector<int64_t>{3, 4}));
}

// The broken window throws on each value, yet the second window still receives both. A 12-byte
// answer carries the full 64-bit value, while an 8-byte one carries 32 bits, so 0xFFFFFFFE
// sign-extends to -2.
TEST_F(ParamTest, WideAndSignExtendedValuesReachWindowsAndBrokenWindowsAreSkipped) {
  FakeDisplay broken, win;
  broken.throwOnValue = true;
  TParameter& p = Complete(2, 0, &broken);
  p.AddDisplay(&win);
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 2, 0x55, 0x123456789ALL, 12));
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 2, 0x55, 0x00000000FFFFFFFELL, 8));
  EXPECT_EQ(win.values, (std::vector<int64_t>{0x123456789ALL, -2}));
  EXPECT_EQ(p.iValue, -2);
  // a value answer too short to carry a value shows nothing
  TTelegram shortAnswer = ValueAnswer(kCmdGetValue, 0, 2, 0x55, 77, 6);
  m.ParameterList.HandleTelegram(shortAnswer);
  EXPECT_EQ(win.values.size(), 2u);
}

TEST_F(ParamTest, WriteTogglesValueCommandSoStaleReadsAreNotShown) {
  test::FakeLink link;
  m.ExchVars.SetLink(&link);
  FakeDisplay win;
  TParameter& p = Complete(3, 1, &win);
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 1, 3, 0x55, 1));
  win.local = p.Descriptor();
  win.rawToSend = -5;
  // The write posts command 20, marked critical, in 12 bytes: the index, checksum 0x55 at byte 2,
  // and the 64-bit value, whose top byte for -5 is 0xFF. It also switches polling to the second
  // value command.
  m.ExchVars.SendeNeuenWert(&win);
  auto sent = link.Take();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->bCommand, 20);
  EXPECT_TRUE(sent->fCritical);
  EXPECT_EQ(sent->bLength, 12);
  EXPECT_EQ(sent->baData[2], 0x55);
  EXPECT_EQ(sent->baData[11], 0xFF);  // -5 as 64 bits
  EXPECT_TRUE(p.fUseGetParamValue2);
  win.values.clear();
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 1, 3, 0x55, 1));   // read sent before the write
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdSetValue, 1, 3, 0x55, -5));  // echo of the write
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue2, 1, 3, 0x55, -5));
  // The stale GetValue answer of 1 is not shown; the echo and the GetValue2 answer both show -5.
  EXPECT_EQ(win.values, (std::vector<int64_t>{-5, -5}));
}

TEST_F(ParamTest, StaleWindowChecksumRequestsVerificationAndSendsNothing) {
  test::FakeLink link;
  m.ExchVars.SetLink(&link);
  FakeDisplay win;
  TParameter& p = Complete(4, 0, &win);
  m.ParameterList.HandleTelegram(ValueAnswer(kCmdGetValue, 0, 4, 0x55, 1));
  win.local = p.Descriptor();
  // The window's checksum 0x54 differs from the parameter's 0x55, so nothing is sent and the
  // parameter's state drops to 0 for verification.
  win.local.wChecksum = 0x54;
  m.ExchVars.SendeNeuenWert(&win);
  EXPECT_TRUE(link.posted.empty());
  EXPECT_EQ(p.ParamState(), 0);
}

TEST_F(ParamTest, BackOffOfTenRefusalsSkipsTwentyOneTimes) {
  for (auto& ti : m.TargetInfo) ti.fNotPresent = true;
  TParameter& p = m.ParameterList.GetParameter(0, 0);
  // Ten refusals raise iNakCounter to 500. The counter drops by one on each of the parameter's
  // turns, 21 turns down to 479, before a descriptor request goes out. An acknowledge then sets
  // iAckCounter to 200.
  for (int i = 0; i < 10; ++i) m.ParameterList.HandleTelegram(test::Refusal(kCmdGetValue, 0, 0));
  EXPECT_EQ(p.iNakCounter, 500);
  int skipped = 0;
  TTelegram t;
  while (!m.ParameterList.MakeTelegram(t)) ++skipped;
  // with one parameter a call looks at two positions: count the parameter's turns
  EXPECT_EQ(p.iNakCounter, 479);
  EXPECT_EQ(t.bCommand, 12);
  m.ParameterList.HandleTelegram(test::Refusal(kCmdGetValue, 0, 0, ttAck));
  EXPECT_EQ(p.iAckCounter, 200);
  EXPECT_GT(skipped, 0);
}

TEST_F(ParamTest, FirmwareNameChangeDropsOtherWindowsAndChangedDescriptorUpdatesTheRest) {
  FakeDisplay same, other;
  same.local.sFirmwareName = "SPEED";
  other.local.sFirmwareName = "TORQUE";
  TParameter& p = m.ParameterList.GetParameter(5, 0);
  // These windows are attached before the descriptor arrives.
  p.AddDisplay(&same);
  p.AddDisplay(&other);
  Complete(5, 0);
  // The window whose firmware name differs from SPEED is dropped and marked not verified; the
  // matching one is updated once and takes checksum 0x55.
  EXPECT_EQ(other.state, dwsNotVerified);
  EXPECT_EQ(p.MyDisplayWins, TDisplayList{&same});
  EXPECT_EQ(same.updates, 1);
  EXPECT_EQ(same.local.wChecksum, 0x55);
  EXPECT_EQ(p.P.wChecksum, 0x55);
}

TEST_F(ParamTest, IndexIsReadUnsignedAndGroupNameLookupCreatesNothing) {
  // An acknowledge for index 0xFFFF creates the parameter with the index read as 65535, which
  // gives the key target * 65536 + index.
  m.ParameterList.HandleTelegram(test::Refusal(kCmdGetValue, 1, 0xFFFF, ttAck));
  ASSERT_NE(m.ParameterList.Find(65535, 1), nullptr);
  EXPECT_EQ(m.ParameterList.Find(65535, 1)->Key(), 1 * 65536 + 65535);
  // -1 & 0xFFFF is 65535 on target 0, which was never created.
  EXPECT_EQ(m.ParameterList.Find(-1 & 0xFFFF, 0), nullptr);

  TParameter& p = m.ParameterList.GetParameter(0, 3);
  // Reading the group name adds no entry to target 3's group name list.
  EXPECT_EQ(p.sGroupName(), "");
  EXPECT_EQ(m.Strings.GroupNameLists[3]->Count(), 0);
  m.Strings.GroupNameLists[3]->SetControllerString(2, "Motor");
  p.P.iGroupNr = 2;
  EXPECT_EQ(p.sGroupName(), "Motor");
}

TEST_F(ParamTest, LookupsByNameReturnTheLastMatchInKeyOrder) {
  for (int i : {4, 9}) {
    TParameter& p = m.ParameterList.GetParameter(i, 0);
    p.P.sFirmwareName = "X";
    p.P.iGroupNr = 1;
  }
  TDispParam d;
  // By name on target 0 and group 1, the display lookup returns index 9, while GetParameterByName
  // returns index 4. A wrong target and a missing index both give null and create nothing, so the
  // count stays at 2.
  TDisplayList* list = m.ParameterList.DispGetParamByName("X", 0, 1, d);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(d.iMyIndex, 9);
  EXPECT_EQ(m.ParameterList.GetParameterByName("X", 0)->P.iMyIndex, 4);
  EXPECT_EQ(m.ParameterList.DispGetParamByName("X", 1, 1, d), nullptr);
  EXPECT_EQ(m.ParameterList.DispGetParamByIndex(3, 0, d), nullptr);
  EXPECT_EQ(m.ParameterList.Count(), 2);
}

}  // namespace
}  // namespace zeb7
