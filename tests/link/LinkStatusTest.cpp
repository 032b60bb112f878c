// The link's state as the status field shows it, from sampled observations,
// and the bounded message log behind it.
#include <gtest/gtest.h>

#include <chrono>

#include "link/LinkStatus.h"
#include "link/MessageLog.h"

namespace zeb7 {

void PrintTo(TLinkState s, std::ostream* os) { *os << TLinkStatus::StateName(s); }

namespace {

// Feeds samples a tenth of a second apart, as the window's timer does.
struct Line {
  TLinkStatus status;
  TLinkSample s;
  Line() {
    status.SetPort("/dev/ttyUSB0");
    s.Opened = true;
  }
  TLinkState Step(int ms = 100) {
    s.Tick += static_cast<uint32_t>(ms);
    status.Update(s);
    return status.State();
  }
  // Answers keep coming for `ms`.
  TLinkState Answer(int ms = 100) {
    for (int t = 0; t < ms; t += 100) {
      s.Good += 3;
      Step();
    }
    return status.State();
  }
  TLinkState Silence(int ms) {
    for (int t = 0; t < ms; t += 100) Step();
    return status.State();
  }
};

TEST(LinkStatus, FirstConnectionIsReadUntilTheDriveIsIdentified) {
  Line l;
  EXPECT_EQ(l.status.Text(), "Not connected");
  EXPECT_EQ(l.Step(), lsConnecting);
  EXPECT_EQ(l.Answer(), lsReading);
  EXPECT_EQ(l.status.Text(), "Reading the drive on /dev/ttyUSB0 ...");
  // The database is read, but no version answer came since answers started.
  l.s.Synchronised = true;
  EXPECT_EQ(l.Answer(), lsReading);
  ++l.s.VersionAnswers;
  EXPECT_EQ(l.Answer(), lsOnline);
  l.status.SetFirmwareName("ZEB1-23456");
  EXPECT_EQ(l.status.Text(), "Online: ZEB1-23456 on /dev/ttyUSB0");
  EXPECT_EQ(l.status.Tone(), ltGood);
  EXPECT_EQ(l.status.InputRefusal(), "");
  // A drive that never answers: connecting, then no answer.
  Line mute;
  EXPECT_EQ(mute.Silence(TLinkStatus::kNoAnswerMs), lsConnecting);
  EXPECT_EQ(mute.Silence(200), lsNoAnswer);
  EXPECT_EQ(mute.status.Text(), "No answer from the drive on /dev/ttyUSB0");
  EXPECT_EQ(mute.status.Tone(), ltBad);
}

TEST(LinkStatus, LostDriveIsReconnectingUntilIdentifiedAgain) {
  Line l;
  l.s.Synchronised = true;
  l.Answer(300);
  ++l.s.VersionAnswers;
  ASSERT_EQ(l.Answer(), lsOnline);

  // The worker reopens the port after an answer timeout: a short close is no loss.
  l.s.Opened = false;
  EXPECT_EQ(l.Step(), lsOnline);
  l.s.Opened = true;
  EXPECT_EQ(l.Answer(), lsOnline);
  // Nothing asked (the polling stopped): silence is no loss either.
  l.s.Pending = false;
  EXPECT_EQ(l.Silence(3000), lsOnline);
  l.s.Pending = true;

  // Answers stop while requests wait: no answer, then the device goes.
  EXPECT_EQ(l.Silence(TLinkStatus::kNoAnswerMs), lsOnline);
  EXPECT_EQ(l.Silence(200), lsNoAnswer);
  l.s.Opened = false;
  EXPECT_EQ(l.Silence(TLinkStatus::kReopenGraceMs + 100), lsCannotOpen);
  EXPECT_EQ(l.status.Text(), "Cannot open /dev/ttyUSB0");
  EXPECT_EQ(l.status.InputRefusal(), TLinkStatus::kNotSentNoLink);

  // Back: answers come, but the drive must answer its version again first.
  l.s.Opened = true;
  EXPECT_EQ(l.Step(), lsConnecting);
  EXPECT_EQ(l.Answer(), lsReconnecting);
  EXPECT_EQ(l.status.Text(), "Reconnecting to the drive on /dev/ttyUSB0 ...");
  EXPECT_EQ(l.status.InputRefusal(), "");  // each display waits for its own value
  EXPECT_EQ(l.Answer(1000), lsReconnecting);
  ++l.s.VersionAnswers;
  EXPECT_EQ(l.Answer(), lsOnline);

  // Offline and back online: identified again as well.
  l.s.Offline = true;
  EXPECT_EQ(l.Step(), lsOffline);
  EXPECT_EQ(l.status.Text(), "Offline: /dev/ttyUSB0 released");
  EXPECT_EQ(l.status.InputRefusal(), TLinkStatus::kNotSentNoLink);
  l.s.Offline = false;
  EXPECT_EQ(l.Answer(200), lsReconnecting);
  ++l.s.VersionAnswers;
  EXPECT_EQ(l.Answer(), lsOnline);
}

TEST(LinkStatus, VirtualDriveAndDesignModeAreNamed) {
  Line l;
  l.status.SetVirtualDrive(true);
  l.s.Synchronised = true;
  l.Answer(300);
  ++l.s.VersionAnswers;
  ASSERT_EQ(l.Answer(), lsOnline);
  l.status.SetFirmwareName("ZEB1-23456");
  EXPECT_EQ(l.status.Text(), "Online: ZEB1-23456 (virtual drive)");
  l.status.SetDesignMode(true);
  EXPECT_EQ(l.status.Text(), "[Design mode] Online: ZEB1-23456 (virtual drive)");
  EXPECT_EQ(l.status.Tone(), ltDesign);
  EXPECT_EQ(l.status.InputRefusal(), TLinkStatus::kNotSentDesignMode);
  l.status.SetDesignMode(false);
  l.s.HasLink = false;
  EXPECT_EQ(l.Step(), lsNoLink);
  EXPECT_EQ(l.status.InputRefusal(), TLinkStatus::kNotSentNoLink);
}

TEST(MessageLog, KeepsTheLastLinesAndCountsRepeats) {
  using namespace std::chrono;
  TMessageLog log;
  const auto t0 = system_clock::now();
  log.Add("");
  EXPECT_EQ(log.Count(), 0u);
  log.Add("Error opening /dev/ttyUSB0", t0);
  log.Add("Transmitting Telegram: No Response", t0 + 100ms);
  log.Add("Error opening /dev/ttyUSB0", t0 + 200ms);  // alternating with another: counted
  ASSERT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.Lines()[0].Count, 2u);
  const std::string first = TMessageLog::Format(log.Lines()[0]);
  EXPECT_NE(first.find("  Error opening /dev/ttyUSB0 (2 times, last "), std::string::npos) << first;
  EXPECT_EQ(first[2], ':');

  for (int i = 0; i < 600; ++i) log.Add("line " + std::to_string(i));
  ASSERT_EQ(log.Count(), TMessageLog::kMaxLines);
  EXPECT_EQ(log.Lines().front().Text, "line 100");
  EXPECT_EQ(log.Lines().back().Text, "line 599");
  const std::string text = log.Text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 500);
  // Older than the recent lines: a line of its own again.
  log.Add("line 100");
  EXPECT_EQ(log.Lines().back().Text, "line 100");
  const uint64_t rev = log.Revision();
  log.Clear();
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_NE(log.Revision(), rev);
}

}  // namespace
}  // namespace zeb7
