/*
 * Tests TDriveStatus on telegrams made by hand. Status answers set the status word, the latest
 * message number, the drive buttons and the parameter sets; MakeTelegram then chooses which
 * message or error text to ask for next. Error and message answers fill the message list, the
 * error texts and the event sinks. Button clicks and renames leave only command codes, which the
 * fixture collects from SendCommand.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "model/DriveStatus.h"

namespace zeb7 {
namespace {

using test::Answer;

class DriveStatusTest : public ::testing::Test {
 protected:
  // Every command code the status sends goes into `sent` instead of onto a link.
  DriveStatusTest() : s(targets) { s.SendCommand = [this](uint16_t c) { sent.push_back(c); }; }
  // Word 0 holds the status bits, word 2 the newest message number, and byte 5 the second status
  // byte. The tests with lengths 5, 6, 10 and 11 show that the answer's length decides which of
  // these the status takes.
  TTelegram Status(uint16_t status, uint16_t latest, int length, uint8_t status2 = 0) {
    TTelegram t = Answer(kCmdStatus, 0, length);
    tdata::SetWord(t, 0, status);
    tdata::SetWord(t, 2, latest);
    t.baData[5] = status2;
    return t;
  }
  // The status message numbers asked over `calls` producer calls.
  std::vector<int> Poll(int calls) {
    std::vector<int> asked;
    for (int i = 0; i < calls; ++i) {
      TTelegram t;
      if (s.MakeTelegram(t)) asked.push_back(t.bCommand == kCmdStatusMessage ? s.wLastStatusMsgRequested.load() : -t.bCommand);
    }
    return asked;
  }
  TTargetInfoArray targets;
  TDriveStatus s;
  std::vector<uint16_t> sent;
};

TEST_F(DriveStatusTest, OnlyTheSevenNewestMessagesAreFetched) {
  s.HandleStatusTelegram(Status(0, 20, 6));
  // Newest is 20, so only 20 - 6 = 14 through 20 are asked. A round of six calls asks at most one
  // message, so 42 calls cover the seven.
  EXPECT_EQ(Poll(42), (std::vector<int>{14, 15, 16, 17, 18, 19, 20}));
  TTelegram t;
  // The newest number (3) has fallen below the last one asked (9). The next request then starts
  // over at message 0 and carries one data byte.
  s.wLastStatusMsgRequested = 9;
  s.HandleStatusTelegram(Status(0, 3, 6));
  s.iStatusPollStep = 0;
  ASSERT_TRUE(s.MakeTelegram(t));
  EXPECT_EQ(s.wLastStatusMsgRequested, 0);
  EXPECT_EQ(t.bLength, 1);
  EXPECT_EQ(t.baData[0], 0);
}

TEST_F(DriveStatusTest, SixCallsAskEachKindAtMostOnce) {
  // Bits 8 and 9 of the status word each add one text request, seen as commands 6 and 7. Only one
  // message (44) fits in a round of six calls.
  s.HandleStatusTelegram(Status(0x0300, 50, 6));
  std::vector<int> asked = Poll(6);
  EXPECT_EQ(asked, (std::vector<int>{44, -6, -7}));
  // with nothing new the step advances within the call, so a round takes five calls
  s.wLastStatusMsgRequested = 50;
  s.iStatusPollStep = 0;
  EXPECT_EQ(Poll(5), (std::vector<int>{-6, -7}));
  EXPECT_EQ(Poll(5), (std::vector<int>{-6, -7}));
  s.HandleStatusTelegram(Status(0x0200, 50, 6));
  // With only bit 9 set, a round asks only for command 7.
  EXPECT_EQ(Poll(4), (std::vector<int>{-7}));
}

TEST_F(DriveStatusTest, MessagesAreShownOnceAndTheListKeepsThirtyOneLines) {
  // Word 0 is the message number and the text starts at byte 2. A second answer with the same
  // number adds no line.
  TTelegram m = Answer(kCmdStatusMessage, 0, 8);
  tdata::SetWord(m, 0, 12);
  tdata::SetText(m, 2, "Hello", 255);
  s.HandleErrorTelegram(m);
  s.HandleErrorTelegram(m);
  ASSERT_EQ(s.Messages().size(), 1u);
  EXPECT_EQ(s.Messages().front(), "12: Hello");
  for (int i = 0; i < 40; ++i) s.ShowStatusMessage("line " + std::to_string(i));
  EXPECT_EQ(s.Messages().size(), 31u);
  EXPECT_EQ(s.Messages().back(), "line 39");
  EXPECT_EQ(s.Messages().front(), "line 9");
}

TEST_F(DriveStatusTest, RefusedRequestsReadAsTheirOwnContent) {
  // a refused status message request carries its slot and no text
  TTelegram req;
  s.HandleStatusTelegram(Status(0, 11, 6));
  s.wLastStatusMsgRequested = 10;
  s.iStatusPollStep = 0;
  ASSERT_TRUE(s.MakeTelegram(req));
  // A refused request comes back with the request's own bytes as its content. The line then shows
  // what the request carried in place of a number (3 here) and empty text.
  req.ttType = ttNak;
  s.HandleErrorTelegram(req);
  ASSERT_EQ(s.Messages().size(), 1u);
  EXPECT_EQ(s.Messages().back(), "3: ");
  // a refused status request clears the status and puts every drive button up
  s.HandleStatusTelegram(Status(0, 0, 6, 0x03));
  TTelegram statusReq = Answer(kCmdStatus, 0, 0);
  statusReq.ttType = ttNak;
  s.HandleStatusTelegram(statusReq);
  EXPECT_EQ(s.DownButton(), dbNone);
  EXPECT_EQ(s.wLatestStatusMessage, 0);
}

TEST_F(DriveStatusTest, ErrorTextsFollowTheirStatusBits) {
  // The text is 60 characters but the answer is 47 long, so 47 are kept.
  TTelegram e = Answer(kCmdControllerError, 0, 47);
  tdata::SetText(e, 0, std::string(60, 'x'), 255);
  s.HandleStatusTelegram(Status(0x0100, 0, 6));
  s.HandleErrorTelegram(e);
  EXPECT_EQ(s.ControllerError(), std::string(47, 'x'));
  s.HandleStatusTelegram(Status(0, 0, 6));
  EXPECT_EQ(s.ControllerError(), std::string(47, 'x')) << "kept until an answer arrives with the bit clear";
  // The error answer that comes after the bit went clear is what empties the text.
  s.HandleErrorTelegram(e);
  EXPECT_EQ(s.ControllerError(), "");
}

TEST_F(DriveStatusTest, EventsReportEachMessageOnceAndAnErrorOncePerTimeItsBitIsSet) {
  std::vector<std::string> events;
  // Each event arrives as its kind and its text. The sink that throws is added second, and it must
  // not stop the handler or the first sink from getting later events.
  const int id = s.AddEventSink([&](TDriveEventKind k, const std::string& text) {
    events.push_back(std::to_string(k) + text);
  });
  s.AddEventSink([](TDriveEventKind, const std::string&) { throw std::runtime_error("a broken observer"); });
  TTelegram m = Answer(kCmdStatusMessage, 0, 8);
  tdata::SetWord(m, 0, 4);
  tdata::SetText(m, 2, "Ready", 47);
  s.HandleErrorTelegram(m);
  s.HandleErrorTelegram(m);  // the same number again
  TTelegram e = Answer(kCmdRuntimeError, 0, 8);
  tdata::SetText(e, 0, "Stopped", 47);
  s.HandleStatusTelegram(Status(0x0200, 4, 6));
  s.HandleErrorTelegram(e);
  s.HandleErrorTelegram(e);  // asked again while the bit stays set
  s.HandleStatusTelegram(Status(0, 4, 6));
  s.HandleStatusTelegram(Status(0x0200, 4, 6));
  s.HandleErrorTelegram(e);  // the same text, but a new error
  // Kind 0 is a message and kind 2 a runtime error. The second "Stopped" counts because the bit
  // went clear and was set again in between.
  EXPECT_EQ(events, (std::vector<std::string>{"0Ready", "2Stopped", "2Stopped"}));
  s.RemoveEventSink(id);
  s.HandleStatusTelegram(Status(0, 4, 6));
  s.HandleStatusTelegram(Status(0x0200, 4, 6));
  s.HandleErrorTelegram(e);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(DriveStatusTest, DriveButtonsFollowTheStatusBytes) {
  // Second byte 0x01 puts "Control by ATA" down and turns the action buttons off. With 0x03,
  // "Enable" is down.
  s.HandleStatusTelegram(Status(0, 0, 6, 0x01));
  EXPECT_EQ(s.DownButton(), dbControlByATA);
  EXPECT_FALSE(s.ActionButtonsEnabled());
  s.HandleStatusTelegram(Status(0, 0, 6, 0x03));
  EXPECT_EQ(s.DownButton(), dbEnableDrive);
  // Status bit 0 with second byte 0 puts "Disable" down. Adding 0x04 puts no button down and turns
  // the caption into a red reset prompt.
  s.HandleStatusTelegram(Status(0x0001, 0, 6, 0x00));
  EXPECT_EQ(s.DownButton(), dbDisableDrive);
  EXPECT_EQ(s.DisableCaption(), "Disable Drive");
  EXPECT_TRUE(s.ActionButtonsEnabled());
  s.HandleStatusTelegram(Status(0x0001, 0, 6, 0x04));
  EXPECT_EQ(s.DownButton(), dbNone);
  EXPECT_EQ(s.DisableCaption(), "Reset Drive Error");
  EXPECT_EQ(s.DisableCaptionColour(), kColourRed);
  // A five-byte answer puts no button down and turns the actions off.
  s.HandleStatusTelegram(Status(0, 0, 5));
  EXPECT_EQ(s.DownButton(), dbNone);
  EXPECT_FALSE(s.ActionButtonsEnabled());
  TTelegram other = Status(0, 0, 6, 0x00);
  other.bTarget = 1;
  s.HandleStatusTelegram(other);
  EXPECT_EQ(s.DownButton(), dbNone) << "only target 0 counts";
}

TEST_F(DriveStatusTest, ParameterSetsTakeActiveSetAndValidMaskAsSent) {
  // Byte 11 is the active set (5). The word at byte 12 is the valid mask: 0x0021 has bits 0 and 5
  // set, so those sets are green and set 1 is red.
  TTelegram t = Status(0, 0, 11, 0);
  t.baData[11] = 5;
  tdata::SetWord(t, 12, 0x0021);
  s.HandleStatusTelegram(t);
  EXPECT_EQ(s.ParamSetDown(), 5);
  EXPECT_EQ(s.ParamSetColour(0), kColourGreen);
  EXPECT_EQ(s.ParamSetColour(5), kColourGreen);
  EXPECT_EQ(s.ParamSetColour(1), kColourRed);
  s.HandleStatusTelegram(Status(0, 0, 10, 0));
  EXPECT_EQ(s.ParamSetDown(), 0);
  EXPECT_EQ(s.ParamSetColour(5), kColourGreen) << "a short answer keeps the mask";
}

TEST_F(DriveStatusTest, ButtonsSendTheirCommandCodes) {
  s.ClickEnableDrive();
  s.ClickDisableDrive();
  s.ClickControlByATA();
  s.ClickWriteFlash();
  s.ClickParamSet(3);
  s.DeleteParamSetConfirmed();
  // Expected codes: enable 3, disable 2, ATA 1, flash 4, set n gives n * 256 + 8 (here 776), and
  // delete 12.
  EXPECT_EQ(sent, (std::vector<uint16_t>{3, 2, 1, 4, 3 * 256 + 8, 12}));
  sent.clear();
  targets[0].ParamVersion = 17;
  EXPECT_EQ(s.RenameDefault(), "17");
  EXPECT_FALSE(s.RenameParamVersion("256"));
  EXPECT_FALSE(s.RenameParamVersion("abc"));
  EXPECT_FALSE(s.RenameParamVersion("-1"));
  EXPECT_FALSE(s.RenameParamVersion(""));
  // The rename accepts only 0 to 255 in decimal, with leading blanks allowed. It is sent as
  // version * 256 + 10, so 255 gives 65290.
  EXPECT_TRUE(s.RenameParamVersion(" 255"));
  EXPECT_EQ(sent, (std::vector<uint16_t>{255 * 256 + 10}));
}

}  // namespace
}  // namespace zeb7
