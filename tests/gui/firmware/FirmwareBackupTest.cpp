// The firmware window inside the real main window against the virtual drive: the
// parameter backup around programming, and the refusal during a parameter download.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <mutex>

#include "GuiTestUtil.h"
#include "Programs.h"
#include "SimServer.h"
#include "gui/firmware/FrmDown.h"
#include "gui/link/CommDriveLink.h"
#include "gui/paramfiles/FrmParamDownload.h"
#include "gui/paramfiles/ParamFileMenus.h"
#include "gui/workspace/Main.h"
#include "link/Commands.h"
#include "model/DriveModel.h"
#include "workspace/IniFiles.h"

using namespace zeb7::gui;
using namespace zeb7::gui::test;

namespace {

// 512 bytes at 0x3000 as Intel HEX.
std::string Image() {
  // Starts with an extended linear address record whose upper address bits are zero, so the 16-bit
  // offsets in the data records are the absolute addresses.
  std::string s = ":020000040000FA\r\n";
  // 32 data records of 16 bytes each cover 0x3000 to 0x31FF; the last record starts at 0x31F0.
  for (unsigned a = 0x3000; a < 0x3200; a += 16) {
    char line[64];
    // The record checksum covers the byte count (16), both address bytes and the record type (00,
    // which adds nothing); for a = 0x3000 the sum starts at 16 + 0x30 + 0x00 = 0x40.
    unsigned sum = 16 + (a >> 8) + (a & 0xFF);
    // The 64-byte buffer holds the 9-character prefix, 32 hex digits, 2 checksum digits, CR LF and
    // the terminator: 46 bytes.
    int n = std::snprintf(line, sizeof line, ":10%04X00", a);
    for (unsigned i = 0; i < 16; ++i) {
      // A pattern that changes with the address, so different parts of the image hold different
      // bytes; at 0x3000 the bytes run 00, 05, 0A, and so on.
      const unsigned b = (a + i * 5) & 0xFF;
      n += std::snprintf(line + n, sizeof line - n, "%02X", b);
      sum += b;
    }
    // The two's complement of the low byte of the sum; the outer mask turns a low byte of 0 into a
    // checksum of 00 rather than 0x100.
    std::snprintf(line + n, sizeof line - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    s += line;
  }
  // The end-of-file record closes the image.
  return s + ":00000001FF\r\n";
}

// Runs the real main window against a simulated drive served on a device path, with a settings
// file and a parameter folder beside it, and writes the firmware image after the first
// synchronisation.
class FirmwareInMainWindow : public ::testing::Test {
 protected:
  // The simulation is started before the form so its device path exists when the form is given it;
  // the factory lambda builds each link from the form and the model, so both must outlive any link
  // it makes.
  void SetUp() override {
    settings_ = std::make_unique<SettingsFile>("[Com-Settings]\r\nPort-Nr=4\r\n");
    folder_ = std::filesystem::path(settings_->Path()).parent_path() / "params";
    std::filesystem::create_directories(folder_);
    logPath_ = (folder_.parent_path() / "sim.log").string();
    zeb7::sim::SimOptions opt;
    opt.logPath = logPath_;
    sim_ = std::make_unique<zeb7::sim::SimServer>(zeb7::sim::defaultDrive(), opt);
    sim_->start();
    model_ = std::make_unique<zeb7::TDriveModel>();
    form_ = std::make_unique<TMainForm>(
        [this]() -> std::unique_ptr<TDriveLink> { return std::make_unique<TCommDriveLink>(form_.get(), *model_); },
        model_.get());
    form_->SetCommandLineDevice(sim_->devicePath());
    SetParameterFileFolder(QString::fromStdString(folder_.string()));
    form_->show();
    // No test starts before the backup part of the firmware window reports the database as
    // synchronised, which can take up to a minute.
    ASSERT_TRUE(Synchronised());
    image_ = (folder_.parent_path() / "fw.hex").string();
    std::ofstream(image_, std::ios::binary) << Image();
  }
  // The form goes before the model it was handed, and the simulation stops only after both are
  // gone.
  void TearDown() override {
    form_.reset();
    model_.reset();
    sim_->stop();
  }

  TFormDownload& Window() { return *form_->FormDownload; }
  bool Synchronised(int ms = 60000) {
    return QTest::qWaitFor([this] { return Window().Backup.DatabaseSynchronised(); }, ms);
  }
  // The drive's own value of a parameter of target 0.
  int64_t DriveValue(const std::string& name) {
    std::lock_guard lock(sim_->drive().mutex());
    for (const auto& p : sim_->drive().description().targets[0].parameters)
      if (p.sFirmwareName == name) return p.value;
    return -1;
  }
  // The index is looked up under the lock, and the lock is released before the control request is
  // sent. The request expects an empty reply on success.
  void SetDriveValue(const std::string& name, int64_t value) {
    int index = -1;
    {
      std::lock_guard lock(sim_->drive().mutex());
      const auto& ps = sim_->drive().description().targets[0].parameters;
      for (size_t i = 0; i < ps.size(); ++i)
        if (ps[i].sFirmwareName == name) index = int(i);
    }
    ASSERT_EQ(sim_->control(R"({"op":"set-value","target":0,"index":)" + std::to_string(index) +
                            R"(,"value":)" + std::to_string(value) + "}"),
              "");
  }
  // Positions in the drive's log of value writes and of the write-to-flash command (target 0).
  struct Requests {
    // -1 means no such request was logged.
    int lastValueWrite = -1, writeFlash = -1;
  };
  // Positions are 1-based line numbers in the log, with every line counted, discarded ones too, so
  // the two fields can be compared; later matches overwrite earlier ones, so each holds the last
  // occurrence.
  Requests Logged() {
    Requests r;
    int i = 0;
    for (const auto& j : zeb7::test::ReadJsonLines(logPath_)) {
      ++i;
      if (j.is_discarded() || j.value("dir", "") != "request" || j.value("target", -1) != 0) continue;
      const int cmd = j.value("command", 0);
      const std::string d = j.value("data", "");
      if (cmd == zeb7::kCmdSetValue) r.lastValueWrite = i;
      // The first two data bytes are read as a little-endian 16-bit drive command: data "0A00…"
      // becomes "000A", which is 10.
      if (cmd == zeb7::kCmdDriveCommand && d.size() >= 4 && std::stoi(d.substr(2, 2) + d.substr(0, 2), nullptr, 16) ==
                                                                 zeb7::kDriveCmdWriteFlash)
        r.writeFlash = i;
    }
    return r;
  }
  // RUN ALL from the menu entry, then Exit Service Mode; returns once the window has closed.
  void ProgramAndExit(const std::function<void()>& beforeExit = {}) {
    form_->FirmwareUpdateTool1->trigger();
    ASSERT_TRUE(Window().isVisible());
    Window().EditFilename->setText(QString::fromStdString(image_));
    Window().ButtonRunAll->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window().LabelSpiStatus->text() == "disconnected"; }, 60000))
        << Window().Memo1->toPlainText().toStdString();
    ASSERT_EQ(Window().LabelFlashStatus->text(), "PROGRAMMED");
    if (beforeExit) beforeExit();
    Window().ButtonExitServiceMode->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window().isVisible(); }, 20000));
  }
  std::vector<std::string> ParameterFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) out.push_back(e.path().string());
    return out;
  }

  std::unique_ptr<SettingsFile> settings_;
  std::filesystem::path folder_;
  std::string logPath_, image_;
  std::unique_ptr<zeb7::sim::SimServer> sim_;
  std::unique_ptr<zeb7::TDriveModel> model_;
  std::unique_ptr<TMainForm> form_;
};

// The two modal windows are answered in order: the name proposed for the backup is accepted, then
// the offer to load it back is answered Yes.
TEST_F(FirmwareInMainWindow, BackupIsSavedBeforeProgrammingThenLoadedBackAndWrittenToFlash) {
  QString proposed, offer;
  ModalScript script({[&](QWidget* m) {
                        auto* d = qobject_cast<QInputDialog*>(m);
                        ASSERT_NE(d, nullptr);
                        proposed = d->textValue();
                        d->accept();
                      },
                      [&](QWidget* m) {
                        auto* q = qobject_cast<QMessageBox*>(m);
                        ASSERT_NE(q, nullptr);
                        offer = q->text();
                        q->button(QMessageBox::Yes)->click();
                      }});
  // The new firmware starts from other values (read again only after the window has closed).
  ProgramAndExit([&] {
    SetDriveValue("MNMAX", 1111);
    SetDriveValue("MPOLES", 2);
  });
  // The proposal: a dated name in the parameter folder; the file holds the drive's values.
  EXPECT_TRUE(proposed.startsWith(QString::fromStdString(folder_.string()) + "/ParamBackup_"))
      << proposed.toStdString();
  EXPECT_TRUE(proposed.endsWith(".kvtp"));
  const std::string saved = zeb7::test::ReadFile(proposed.toStdString());
  // The backup holds the value from before the change to 1111.
  EXPECT_NE(saved.find("0 Motor MNMAX 6000\r\n"), std::string::npos);
  EXPECT_EQ(ParameterFiles(), std::vector<std::string>{proposed.toStdString()});  // no temporary left
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done() == 2; }, 60000));
  EXPECT_TRUE(offer.contains(proposed)) << offer.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window().BackupState().Pending(); }, 60000));
  // Both values are back to those saved before programming, so the backup was loaded after the
  // window closed.
  EXPECT_EQ(DriveValue("MNMAX"), 6000);
  EXPECT_EQ(DriveValue("MPOLES"), 4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Logged().writeFlash > 0; }, 10000));
  const Requests r = Logged();
  EXPECT_GT(r.writeFlash, r.lastValueWrite);  // the flash gets the values loaded
  ASSERT_NE(form_->ParamDownloadDlg, nullptr);
  EXPECT_TRUE(form_->ParamDownloadDlg->LogLines().contains("Write Parameters to Flash sent to the drive"))
      << form_->ParamDownloadDlg->LogLines().join("\n").toStdString();
  EXPECT_EQ(script.titles, (std::vector<QString>{"Save Parameters", "Firmware Maintenance"}));
}

// Any modal window that appears is rejected, and its title is recorded; the test expects none.
TEST_F(FirmwareInMainWindow, SwitchedOffNothingIsSavedOrLoadedAndTheChoiceIsKept) {
  ModalScript unexpected({[](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); }});
  Window().CheckSaveParams->setChecked(false);
  Window().CheckLoadParams->setChecked(false);
  ProgramAndExit();
  EXPECT_FALSE(Window().BackupState().Pending());
  ASSERT_TRUE(Synchronised());  // the parameters are read again all the same
  EXPECT_TRUE(unexpected.titles.empty());
  EXPECT_TRUE(ParameterFiles().empty());
  // -1: no write-to-flash command was ever logged for target 0.
  EXPECT_EQ(Logged().writeFlash, -1);

  zeb7::TIniFile ini(settings_->Path());
  Window().SaveSettings(ini);
  EXPECT_EQ(ini.ReadInteger("Download", "SaveParamsBefore", -1), 0);
  EXPECT_EQ(ini.ReadInteger("Download", "LoadParamsAfter", -1), 0);
  // A fresh window starts with saving switched on, so reading the settings must be what switches
  // it off.
  TFormDownload again;
  EXPECT_TRUE(again.CheckSaveParams->isChecked());
  again.GetSettings(ini);
  EXPECT_FALSE(again.CheckSaveParams->isChecked());
  EXPECT_FALSE(again.CheckLoadParams->isChecked());
}

TEST_F(FirmwareInMainWindow, RefusedWhileAParameterDownloadRunsAndOpensAfterIt) {
  const std::string file = (folder_ / "f.kvtp").string();
  // A parameter file with a single value, different from the drive's 6000, so the end of the
  // download can be checked below.
  std::ofstream(file, std::ios::binary) << "[Parameters]\r\n0 Motor MNMAX 4321\r\n";
  ASSERT_TRUE(LoadParametersFrom(*form_, QString::fromStdString(file)));
  ASSERT_TRUE(ParameterDownloadRunning(*form_));
  QString refusal;
  ModalScript script({[&](QWidget* m) {
    auto* q = qobject_cast<QMessageBox*>(m);
    ASSERT_NE(q, nullptr);
    refusal = q->text();
    q->accept();
  }});
  // The refusal appears within the trigger call, while the download is still running.
  form_->FirmwareUpdateTool1->trigger();  // still within the download: nothing ran in between
  EXPECT_EQ(script.titles, std::vector<QString>{"Firmware Maintenance"});
  EXPECT_EQ(refusal, "A parameter download is running. Open the firmware tool when it has finished.");
  EXPECT_FALSE(Window().isVisible());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !ParameterDownloadRunning(*form_); }, 30000));
  // The refusal did not disturb the download: the value from the file reached the drive.
  EXPECT_EQ(DriveValue("MNMAX"), 4321);
  form_->FirmwareUpdateTool1->trigger();
  EXPECT_TRUE(Window().isVisible());
  Window().close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Window().isVisible(); }, 10000));
}

}  // namespace
