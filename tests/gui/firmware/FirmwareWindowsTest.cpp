// The firmware windows on the offscreen platform, against the virtual drive in process.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QApplication>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "SimDrive.h"
#include "SimFlash.h"
#include "TempDir.h"
#include "gui/firmware/FrmDown.h"
#include "gui/firmware/FrmUpload.h"
#include "gui/link/QtExecutor.h"
#include "workspace/IniFiles.h"

using namespace zeb7;
using namespace zeb7::gui;

namespace {

// Builds one Intel HEX record line: byte count, 16-bit address, record type, the data bytes, then
// a checksum equal to the two's complement of the low byte of all those fields summed. Example:
// Record(0, {0x00, 0x00}, 4) sums 2 + 0 + 0 + 4 = 6, so the checksum is 0x100 - 6 = 0xFA and the
// line is ":020000040000FA\r\n". buf's 16 bytes hold the widest piece written, eight hex digits
// and a terminator.
std::string Record(uint32_t address16, const std::vector<uint8_t>& data, int type = 0) {
  char buf[16];
  unsigned sum = unsigned(data.size()) + (address16 >> 8) + (address16 & 0xFF) + unsigned(type);
  std::string s = ":";
  std::snprintf(buf, sizeof buf, "%02X%04X%02X", unsigned(data.size()), address16, type);
  s += buf;
  for (auto b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += buf;
    sum += b;
  }
  // The outer & 0xFF turns a byte sum of zero into checksum 00 instead of 0x100.
  std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return s + buf + "\r\n";
}

class FirmwareWindows : public ::testing::Test {
 protected:
  // Points port 1 of the comm interface at the simulated drive's device, so every test starts with
  // an open, resumed link; the assert stops the test if the port cannot be opened.
  void SetUp() override {
    server = test::StartSimServer();
    executor = std::make_unique<TQtExecutor>(&context);
    comm = std::make_unique<TCommInterface>(*executor);
    comm->PortTable().SetEntry(1, server->devicePath());
    comm->SetComPort(1);
    ASSERT_TRUE(comm->OpenCom());
    comm->Resume();
  }
  void TearDown() override {
    // comm was built on a reference to *executor, so it is released first; the other order would
    // leave comm holding a reference to a destroyed executor.
    comm.reset();
    executor.reset();
  }
  // Writes a 1024-byte image at 0x3000 as 64 records of 16 bytes, preceded by an extended linear
  // address record whose upper address is 0 and closed by the end-of-file record; returns the path
  // dir.Write gives back. Each byte is the low byte of its record's address + 3 * i, so byte 5 of
  // the first record is uint8_t(0x3000 + 15) = 0x0F.
  std::string Image() {
    std::string s = Record(0, {0x00, 0x00}, 4);
    for (uint32_t a = 0x3000; a < 0x3000 + 1024; a += 16) {
      std::vector<uint8_t> d(16);
      for (int i = 0; i < 16; ++i) d[i] = uint8_t(a + i * 3);
      s += Record(a, d);
    }
    return dir.Write("fw.hex", s + ":00000001FF\r\n");
  }

  test::TempDir dir{"zeb7fwgui"};
  // The executor is bound to this object; members are destroyed in reverse order, so context
  // outlives executor and comm even without TearDown.
  QObject context;
  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<TQtExecutor> executor;
  std::unique_ptr<TCommInterface> comm;
};

TEST_F(FirmwareWindows, ProgrammingWindowShowsItsControlsAndRunsAll) {
  TFormDownload w;
  EXPECT_EQ(w.windowTitle(), "Firmware Maintenance");
  EXPECT_EQ(w.LabelSpiStatus->text(), "Not connected");
  EXPECT_EQ(w.LabelFlashStatus->text(), "- ??? -");
  EXPECT_EQ(w.EditFromAddr->text(), "0x00000000");
  EXPECT_EQ(w.ButtonRunAll->text(), "&RUN ALL");
  EXPECT_EQ(w.ButtonExitServiceMode->text(), "E&xit Service Mode");
  EXPECT_EQ(w.TCTarget->tabText(2), "FPGA");
  // Accepts any message box that is top-level when the event loop next runs, such as the one
  // ShowForm opens when it refuses; without this the modal box would wait for a user and the test
  // would hang.
  QTimer::singleShot(0, [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top)) box->accept();
  });
  EXPECT_FALSE(w.ShowForm());  // no link yet

  // The priority set here is checked again after the window closes, so leaving the window must
  // give it back.
  comm->SetPriority(tpLower);
  w.SetComm(comm.get());
  // Reports no parameter download running, the other condition ShowForm checks before it opens.
  w.ParameterDownloadRunning = [] { return false; };
  ASSERT_TRUE(w.ShowForm());
  EXPECT_TRUE(w.ButtonRunAll->isEnabled());
  EXPECT_FALSE(w.ButtonProgram->isEnabled());
  EXPECT_FALSE(w.ButtonDisconnect->isEnabled());
  w.EditFilename->setText(QString::fromStdString(Image()));
  // RUN ALL works through the whole sequence on its own; the wait ends only when the SPI status
  // reaches "disconnected", and the memo is printed if 30 s pass.
  w.ButtonRunAll->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.LabelSpiStatus->text() == "disconnected"; }, 30000))
      << w.Memo1->toPlainText().toStdString();
  EXPECT_NE(w.Memo1->toPlainText().indexOf("verified 1024 bytes"), -1);
  EXPECT_EQ(w.LabelFlashStatus->text(), "PROGRAMMED");
  EXPECT_EQ(w.EditFromAddr->text(), "0x00.3000");  // the automatic erase range
  EXPECT_EQ(w.ProgressBar1->value(), 0);  // the disconnect starts the bar anew
  EXPECT_TRUE(w.ButtonRunAll->isEnabled());
  EXPECT_FALSE(w.ButtonErase->isEnabled());
  {
    std::lock_guard lock(server->drive().mutex());
    // The simulator's flash is read under the drive's own mutex; byte 0x3005 must hold 0x0F, the
    // image pattern's value for that address.
    EXPECT_EQ(sim::simFlash(server->drive()).target(kFlashTargetSTR710)->bytes[0x3000 + 5], uint8_t(0x3000 + 15));
  }
  // Closing asks for normal mode first; the window goes once the drive is there.
  w.close();
  EXPECT_TRUE(w.isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 10000));
  // Closing restores the priority that was set before SetComm.
  EXPECT_EQ(comm->Priority(), tpLower);
}

// At program exit the window closes its logic and lets go of it while the logic's
// last view changes are still queued: they must go with the logic, not run on it.
TEST_F(FirmwareWindows, QueuedViewChangesGoWithTheLogic) {
  TFormDownload w;
  w.SetComm(comm.get());
  w.ParameterDownloadRunning = [] { return false; };
  ASSERT_TRUE(w.ShowForm());
  // Waits for the separator line so the start-up output is on screen before the queued changes
  // below are added.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Memo1->toPlainText().contains("----------------"); }, 10000));
  w.Logic()->ConnectClick();  // "connecting..." is queued
  w.ProgramExit();            // the normal mode's line and controls are queued
  w.SetComm(nullptr);
  // The text is taken after the logic is let go; if any queued change still ran, processEvents
  // would alter it and the comparison fails.
  const QString shown = w.Memo1->toPlainText();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Memo1->toPlainText(), shown);
  // SetComm(nullptr) also drops the logic object.
  EXPECT_EQ(w.Logic(), nullptr);
}

TEST_F(FirmwareWindows, ProgrammingWindowRefusedWhileAParameterDownloadRuns) {
  TFormDownload w;
  w.SetComm(comm.get());
  w.ParameterDownloadRunning = [] { return true; };
  QTimer::singleShot(0, [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top)) box->accept();
  });
  // The accepted box is the refusal; ShowForm returns false and the window never shows.
  EXPECT_FALSE(w.ShowForm());
  EXPECT_FALSE(w.isVisible());
}

TEST_F(FirmwareWindows, SettingsPerTargetSurviveTabChangesAndExit) {
  // One [DownloadN] or [UploadN] section per target tab plus a Target key for the selected tab;
  // tab 0 has no section, so its erase start falls back to "0x000000".
  const std::string file = dir.Write("setup.ini",
                                     "[Download]\r\nTarget=1\r\n[Download1]\r\nH0=/x/dsp.hex\r\nEraseFrom=0x100\r\n"
                                     "EraseTo=0x200\r\nEraseMode=1\r\n[Upload2]\r\nReadFrom=0x200000\r\nSize=4\r\n");
  TIniFile ini(file);
  TFormDownload d;
  d.GetSettings(ini);
  EXPECT_EQ(d.TCTarget->currentIndex(), 1);
  EXPECT_EQ(d.EditFilename->text(), "/x/dsp.hex");
  EXPECT_TRUE(d.ErasureModes[1]->isChecked());
  // Switching tabs keeps the edits of the tab left and loads those of the tab entered: 0x42 typed
  // on tab 0 survives a trip to tab 1, which shows its own 0x100.
  d.TCTarget->setCurrentIndex(0);
  EXPECT_EQ(d.EditFromAddr->text(), "0x000000");
  d.EditFromAddr->setText("0x42");
  d.TCTarget->setCurrentIndex(1);
  EXPECT_EQ(d.EditFromAddr->text(), "0x100");
  d.TCTarget->setCurrentIndex(0);
  EXPECT_EQ(d.EditFromAddr->text(), "0x42");

  TFormUpload u;
  u.GetSettings(ini);
  u.TCTarget->setCurrentIndex(2);
  EXPECT_EQ(u.EditStartAddr->text(), "0x200000");
  EXPECT_EQ(u.EditkBytes->text(), "4");
  // Both windows save into the same file; the second TIniFile reads it anew, so tab 0 is now the
  // selected target with 0x42, tab 1's file name is unchanged and Upload remembers tab 2.
  d.SaveSettings(ini);
  u.SaveSettings(ini);
  TIniFile again(file);
  EXPECT_EQ(again.ReadInteger("Download", "Target", -1), 0);
  EXPECT_EQ(again.ReadString("Download0", "EraseFrom", ""), "0x42");
  EXPECT_EQ(again.ReadString("Download1", "H0", ""), "/x/dsp.hex");
  EXPECT_EQ(again.ReadString("Upload2", "Size", ""), "4");
  EXPECT_EQ(again.ReadInteger("Upload", "Target", -1), 2);
}

TEST_F(FirmwareWindows, UploadWindowReadsIntoAHexFileAndRejectsBadRanges) {
  TFormUpload u;
  EXPECT_EQ(u.windowTitle(), "Upload Controller Data");
  EXPECT_EQ(u.ButtonDump->text(), "START UPLOAD");
  u.SetComm(comm.get());
  u.show();
  u.TCTarget->setCurrentIndex(1);
  // 0x1000001 is refused for target tab 1: the field turns red and no upload starts, so the button
  // stays enabled.
  u.EditStartAddr->setText("0x1000001");
  u.ButtonDump->click();
  EXPECT_TRUE(u.EditStartAddr->styleSheet().contains("red"));
  EXPECT_TRUE(u.ButtonDump->isEnabled());
  u.EditStartAddr->setText("0x100000");
  // 2 kBytes from 0x100000 is 2 * 1024 = 2048 bytes, the count reported below; Done stays disabled
  // while the upload runs.
  u.EditkBytes->setText("2");
  u.EditFilename->setText(QString::fromStdString(dir.File("dsp.hex")));
  u.ButtonDump->click();
  EXPECT_FALSE(u.EditStartAddr->styleSheet().contains("red"));
  EXPECT_FALSE(u.ButtonDone->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return u.Memo1->toPlainText().contains("Done!"); }, 30000))
      << u.Memo1->toPlainText().toStdString();
  EXPECT_TRUE(u.ButtonDone->isEnabled());
  EXPECT_TRUE(u.Memo1->toPlainText().contains("2048 bytes written"));
  // The file ends with the end-of-file record, 11 characters plus CR LF, so it starts at size -
  // 13.
  EXPECT_EQ(test::ReadFile(dir.File("dsp.hex")).rfind(":00000001FF\r\n"), test::ReadFile(dir.File("dsp.hex")).size() - 13);
}

}  // namespace
