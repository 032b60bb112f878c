// The status bar's link field and the message log behind it, on the main
// window with a link that the test moves by hand.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "FakeDriveLink.h"
#include "GuiTestUtil.h"
#include "gui/link/LinkStatusField.h"
#include "gui/link/LinkWatch.h"
#include "gui/link/MessageLogWindow.h"
#include "gui/workspace/Main.h"

using namespace zeb7::gui;
using namespace zeb7::gui::test;

namespace {

class LinkField : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<SettingsFile>("");
    link_.awaiting = false;  // an idle line: the state holds however slow the test runs
    form_ = std::make_unique<TMainForm>([this] { return std::make_unique<FakeDriveLink>(link_); });
    form_->show();
  }
  QString Field() const { return form_->LinkStatusField->text(); }
  // Two looks at a line on which answers keep arriving.
  void Answers() {
    for (int i = 0; i < 2; ++i) {
      link_.good += 5;
      form_->LinkWatch->Sample();
    }
  }

  FakeDriveLink::Shared link_;
  std::unique_ptr<SettingsFile> settings_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(LinkField, SaysWhatTheLinkDoesAndLogsEveryChange) {
  form_->LinkWatch->Sample();
  EXPECT_EQ(Field(), "Connecting to the drive on /dev/null ...");
  EXPECT_EQ(form_->LinkStatusField->Tone(), zeb7::ltBusy);
  Answers();
  EXPECT_EQ(Field(), "Online: drive on /dev/null");
  EXPECT_EQ(form_->LinkStatusField->Tone(), zeb7::ltGood);
  EXPECT_TRUE(form_->LinkStatusField->toolTip().startsWith("Online: drive on /dev/null"));

  form_->Modify1->trigger();
  EXPECT_EQ(Field(), "[Design mode] Online: drive on /dev/null");
  EXPECT_EQ(form_->LinkWatch->InputRefusal(), "Not sent: design mode is on (Service > Modify)");
  form_->Modify1->trigger();
  EXPECT_EQ(Field(), "Online: drive on /dev/null");

  form_->Offline1->trigger();
  EXPECT_EQ(Field(), "Offline: /dev/null released");
  EXPECT_EQ(form_->LinkWatch->InputRefusal(), "Not sent: no connection to the drive");
  // Back online, the device is gone.
  link_.openable.clear();
  form_->Offline1->trigger();
  EXPECT_EQ(Field(), "Cannot open /nonexistent/tty1");
  EXPECT_EQ(form_->LinkStatusField->Tone(), zeb7::ltBad);

  const std::string log = form_->LinkWatch->MessageLog().Text();
  for (const char* line : {"Link: Connecting to the drive on /dev/null ...", "Link: Online: drive on /dev/null",
                           "Link: Offline: /dev/null released", "=== OFFLINE ===",
                           "Link: Cannot open /nonexistent/tty1"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
}

TEST_F(LinkField, ClickOpensTheMessagesWithTimesReadyToCopy) {
  const QString longLine = "Error opening /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0: "
                           "Device or resource busy";
  form_->MessageFunction(longLine);
  form_->MessageFunction("Transmitting Telegram: No Response");
  form_->MessageFunction(longLine);
  // The status cell cuts a long line: its tooltip holds all of it.
  EXPECT_TRUE(form_->Panel3->toolTip().contains(longLine));

  ASSERT_FALSE(form_->MessageLogWindow->isVisible());
  QTest::mouseClick(form_->LinkStatusField, Qt::LeftButton);
  ASSERT_TRUE(form_->MessageLogWindow->isVisible());
  const QString shown = form_->MessageLogWindow->Memo->toPlainText();
  EXPECT_TRUE(shown.contains(longLine + " (2 times, last ")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Transmitting Telegram: No Response"));
  // Each line starts with its time.
  const QString first = shown.split('\n').first();
  EXPECT_EQ(first.indexOf(':'), 2) << first.toStdString();

  // New lines appear while the window is open.
  form_->MessageFunction("Not sent: no connection to the drive");
  EXPECT_TRUE(form_->MessageLogWindow->Memo->toPlainText().endsWith("Not sent: no connection to the drive"));

  QApplication::clipboard()->clear();
  form_->MessageLogWindow->CopyButton->click();
  EXPECT_EQ(QApplication::clipboard()->text(), form_->MessageLogWindow->Memo->toPlainText());
  form_->MessageLogWindow->CloseButton->click();
  EXPECT_FALSE(form_->MessageLogWindow->isVisible());
}

}  // namespace
