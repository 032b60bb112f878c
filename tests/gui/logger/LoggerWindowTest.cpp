// The "Data Logger" window on the real main window, model and link against
// the virtual drive: parameters dropped and picked, a recording whose
// exported span is the same file, pictures, and the paths a user gets wrong.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "GuiTestUtil.h"
#include "SimServer.h"
#include "gui/displays/DisplayWin.h"
#include "gui/link/CommDriveLink.h"
#include "gui/logger/FrmDataLogger.h"
#include "gui/logger/LogChart.h"
#include "gui/logger/ParamPicker.h"
#include "gui/views/FrmTabelle.h"
#include "gui/workspace/Main.h"
#include "logger/DataLogger.h"
#include "model/DriveModel.h"

using namespace zeb7::gui;
using namespace zeb7::gui::test;

namespace {

// Each test gets a main window with its own model, linked through a TCommDriveLink to a freshly
// started simulated drive, and the logger window opened through the main window's "DataLogger1"
// action.
class LoggerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<SettingsFile>("[Com-Settings]\r\nPort-Nr=4\r\n");
    sim_ = std::make_unique<zeb7::sim::SimServer>(zeb7::sim::defaultDrive(), zeb7::sim::SimOptions{});
    sim_->start();
    model_ = std::make_unique<zeb7::TDriveModel>();
    // The main window calls this factory when it needs a link; the lambda captures this, so it
    // reads form_ and model_ when called, not when created.
    form_ = std::make_unique<TMainForm>(
        [this]() -> std::unique_ptr<TDriveLink> { return std::make_unique<TCommDriveLink>(form_.get(), *model_); },
        model_.get());
    // Points the main window's connection at the simulator; the wait below lasts until the whole
    // parameter set has been read, up to 30 s.
    form_->SetCommandLineDevice(sim_->devicePath());
    form_->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return model_->ProjectState.fAllParametersRead(); }, 30000));
    // The logger window is reached the way a user would, through the menu action, then found by
    // its object name; both lookups are asserted so a renamed action or form fails here.
    auto* entry = form_->findChild<QAction*>("DataLogger1");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    win_ = form_->findChild<TFrmDataLogger*>("FrmDataLogger");
    ASSERT_NE(win_, nullptr);
    ASSERT_TRUE(win_->isVisible());
  }
  void TearDown() override {
    // The form and its link refer to the model, so the form goes first; the simulator stops last,
    // once nothing talks to it.
    form_.reset();
    model_.reset();
    sim_->stop();
  }
  // Looks a parameter up by firmware name and returns its key; the name must exist in the model,
  // as the result is dereferenced.
  int32_t Key(const char* name) { return model_->ParameterList.GetParameterByName(name, 0)->Key(); }
  // Sends a drag-enter and then a drop carrying the payload under the given MIME format straight
  // to the window, in the order a real drag delivers them; the stack mime object lives through
  // both events.
  void Drop(const char* format, const QByteArray& data) {
    QMimeData mime;
    mime.setData(format, data);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win_, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win_, &drop);
  }
  zeb7::TDataLogger& Logger() { return *win_->Logger(); }

  std::unique_ptr<SettingsFile> settings_;
  std::unique_ptr<zeb7::sim::SimServer> sim_;
  std::unique_ptr<zeb7::TDriveModel> model_;
  std::unique_ptr<TMainForm> form_;
  TFrmDataLogger* win_ = nullptr;
  zeb7::test::TempDir dir_{"zeb7_logwin"};
};

TEST_F(LoggerWindow, DroppedAndPickedParametersAreRecordedAndTheExportedSpanIsTheSameFile) {
  // From a table, from a display, from the list with the database's filter.
  Drop(kParamKeyMimeType, QByteArray::number(Key("KPN")));
  Drop(kDisplayParamMimeType, QByteArray::number(Key("TNN")));
  // A payload that is not a number adds nothing: the channel count below is 3, KPN, TNN and
  // MICONT.
  Drop(kParamKeyMimeType, "not a key");
  TParamPicker picker(model_.get(), win_);
  picker.FilterEdit->setText("continuous");  // matches the caption "Continuous current"
  ASSERT_EQ(picker.List->topLevelItemCount(), 1);
  EXPECT_EQ(picker.List->topLevelItem(0)->text(1), "MICONT");
  picker.List->topLevelItem(0)->setSelected(true);
  // Adds the one picked row; each AddKey must succeed.
  for (int32_t key : picker.SelectedKeys()) EXPECT_TRUE(win_->AddKey(key));
  EXPECT_FALSE(win_->AddKey(Key("KPN")));  // once is enough
  EXPECT_NE(win_->LabelStatus->text().indexOf("KPN is logged already"), -1) << win_->LabelStatus->text().toStdString();
  ASSERT_EQ(Logger().ChannelCount(), 3u);
  EXPECT_EQ(win_->Legend->topLevelItemCount(), 3);
  // The legend's column 3 holds the third channel's unit.
  EXPECT_EQ(win_->Legend->topLevelItem(2)->text(3), "A");

  const std::string csv = dir_.File("rec.csv");
  ASSERT_TRUE(win_->StartRecordingTo(QString::fromStdString(csv)));
  EXPECT_TRUE(win_->ButtonRecord->isChecked());
  // Channels cannot be removed while a recording runs.
  EXPECT_FALSE(win_->ButtonRemove->isEnabled());
  // Values that change while recording, and a message from the drive.
  for (int step = 0; step < 3; ++step) {
    // Each step waits for five more values of channel 0 before setting index 15 of target 0 to
    // 1000 + step, so every value is recorded for a while; an empty reply from control means the
    // simulator accepted the command.
    const uint64_t seen = Logger().Channel(0).ValuesReceived();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logger().Channel(0).ValuesReceived() >= seen + 5; }, 10000));
    ASSERT_EQ(sim_->control(R"({"op":"set-value","target":0,"index":15,"value":)" + std::to_string(1000 + step) + "}"), "");
  }
  ASSERT_EQ(sim_->control(R"({"op":"message","text":"Limit switch"})"), "");
  // The last value set, 1002, reads back on channel 0 as 1.002.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Logger().Channel(0).Samples().Back().Value == 1.002; }, 10000));
  auto limitSwitch = [&] {
    const zeb7::TEventLog& ev = Logger().Events();
    return ev.Size() > 0 && ev[ev.Size() - 1].Label() == "message: Limit switch";
  };
  // The recording goes on until the message is logged and more than 20 rows are written.
  ASSERT_TRUE(QTest::qWaitFor([&] { return limitSwitch() && Logger().RecordedRows() > 20; }, 10000));
  win_->StopRecording();
  // start and end bound the recording; showing exactly that span on the chart makes the export
  // cover the same rows.
  const double start = Logger().RecordingStart(), end = Logger().Now();
  EXPECT_FALSE(win_->ButtonRecord->isChecked());

  // The span of the recording, exported from the chart: the same rows, byte for byte.
  win_->Chart()->View().Show(start, end);
  const std::string exported = dir_.File("export.csv");
  ASSERT_TRUE(win_->ExportCsvTo(QString::fromStdString(exported)));
  const std::string recorded = zeb7::test::ReadFile(csv);
  EXPECT_NE(recorded.find("message: Limit switch"), std::string::npos);
  EXPECT_NE(recorded.find(",1.002,"), std::string::npos);
  EXPECT_EQ(zeb7::test::ReadFile(exported), recorded);

  // Pictures of the same span.
  const std::string png = dir_.File("span.png"), pdf = dir_.File("span.pdf");
  ASSERT_TRUE(win_->ExportPngTo(QString::fromStdString(png)));
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  // Scans pixel by pixel until one matches the first curve's colour, which proves the curve was
  // drawn into the PNG.
  bool blue = false;  // the first curve's colour
  for (int y = 0; y < image.height() && !blue; y += 1)
    for (int x = 0; x < image.width() && !blue; x += 1) blue = image.pixelColor(x, y) == TLogChart::CurveColor(0);
  EXPECT_TRUE(blue);
  ASSERT_TRUE(win_->ExportPdfTo(QString::fromStdString(pdf)));
  // rfind at position 0 only tests whether the file begins with "%PDF".
  EXPECT_EQ(zeb7::test::ReadFile(pdf).rfind("%PDF", 0), 0u);

  // The cursor reads every curve and the nearest event.
  win_->Chart()->SetCursorTime(end - 0.01);
  const QStringList texts = win_->Chart()->CursorTexts();
  // Five texts: indexes 1 to 3 the three curves, index 4 the nearest event; index 0 is not checked
  // here. MICONT shows its value with the unit.
  ASSERT_EQ(texts.size(), 5);
  EXPECT_EQ(texts[1], "KPN: 1.002");
  EXPECT_EQ(texts[3], "MICONT: 4.50 A");
  EXPECT_TRUE(texts[4].startsWith("message: Limit switch at ")) << texts[4].toStdString();
}

TEST_F(LoggerWindow, WrongPathsAndChangesWhileRecordingAreRefusedWithAWord) {
  ASSERT_TRUE(win_->AddKey(Key("TEMP")));
  // A path in a folder that does not exist is refused; nothing starts and the status names the
  // path.
  EXPECT_FALSE(win_->StartRecordingTo(QString::fromStdString(dir_.File("no/such/folder.csv"))));
  EXPECT_FALSE(win_->ButtonRecord->isChecked());
  EXPECT_NE(win_->LabelStatus->text().indexOf("no/such/folder.csv"), -1);
  // Closes any message boxes the refusal left as children of the window.
  for (QMessageBox* box : win_->findChildren<QMessageBox*>()) box->close();
  ASSERT_TRUE(win_->StartRecordingTo(QString::fromStdString(dir_.File("ok.csv"))));
  EXPECT_FALSE(win_->AddKey(Key("KPN")));
  EXPECT_NE(win_->LabelStatus->text().indexOf("Stop the recording"), -1);
  win_->Legend->setCurrentItem(win_->Legend->topLevelItem(0));
  // The logger itself refuses the removal too while recording, not just the window's button.
  EXPECT_FALSE(Logger().RemoveChannel(0));
  // Closing the window keeps a recording going.
  QTest::keyClick(win_, Qt::Key_Escape);
  EXPECT_FALSE(win_->isVisible());
  const uint64_t rows = Logger().RecordedRows();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Logger().RecordedRows() > rows + 3; }, 10000));
  win_->StopRecording();
  EXPECT_FALSE(Logger().Running());  // hidden and not recording: the line is free again
  // The CSV begins with a header: time, the one channel TEMP, and an event column.
  EXPECT_EQ(zeb7::test::ReadFile(dir_.File("ok.csv")).rfind("time_s,TEMP,event\n", 0), 0u);
}

}  // namespace
