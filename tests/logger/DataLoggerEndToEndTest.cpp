// The data logger against the virtual drive: values changed on the drive show
// as steps, status messages and errors as events (once), and a drive that
// stops answering leaves a complete recording that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "SimDrive.h"
#include "TempDir.h"
#include "link/ThrdComm.h"
#include "logger/DataLogger.h"
#include "model/DriveModel.h"

namespace zeb7 {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

class LoggedDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = test::StartSimServer();
    comm_ = std::make_unique<TCommInterface>(exec_);
    comm_->PortTable().SetEntry(1, sim_->devicePath());
    comm_->SetComPort(1);
    comm_->SetOnErrorMessage([](const std::string&) {});
    model_.Run(*comm_);
    ASSERT_TRUE(comm_->OpenCom());
    comm_->Resume();
    model_.ProjectState.Reset();
    model_.ProjectState.Restart();
    model_.ProjectState.SearchParams();
    ASSERT_TRUE(Serve([&] { return model_.ProjectState.fAllParametersRead(); }, 60000));
    logger_ = std::make_unique<TDataLogger>(model_);
  }
  void TearDown() override {
    logger_.reset();
    comm_.reset();
    sim_.reset();
  }
  // Serves the link (and the logger's timer) until `done` or `ms` pass.
  bool Serve(const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      exec_.WaitAndProcess(5);
      if (logger_) logger_->Tick();
    }
    return true;
  }
  int32_t Key(const char* name, int target = 0) {
    TParameter* p = model_.ParameterList.GetParameterByName(name, target);
    return p ? p->Key() : -1;
  }
  void Log(const std::vector<const char*>& names) {
    for (const char* n : names) {
      std::string why;
      ASSERT_TRUE(logger_->AddParameter(Key(n), why)) << n << ": " << why;
    }
  }
  bool AllHave(uint64_t values) {
    for (size_t i = 0; i < logger_->ChannelCount(); ++i)
      if (logger_->Channel(i).ValuesReceived() < values) return false;
    return true;
  }
  size_t EventsWith(const std::string& label) {
    size_t n = 0;
    for (size_t i = 0; i < logger_->Events().Size(); ++i) n += logger_->Events()[i].Label() == label;
    return n;
  }

  TQueueExecutor exec_;
  std::unique_ptr<sim::SimServer> sim_;
  std::unique_ptr<TCommInterface> comm_;
  TDriveModel model_;
  std::unique_ptr<TDataLogger> logger_;
  test::TempDir dir_{"zeb7logger"};
};

TEST_F(LoggedDrive, ADriveValueStepsWithinARoundAndMessagesAndErrorsArriveOnce) {
  Log({"NACT", "KPN", "MAINSV", "TEMP", "AIN1", "MICONT", "XACT", "DIN"});
  const std::string csv = dir_.File("log.csv");
  std::string error;
  logger_->Start();
  ASSERT_TRUE(logger_->StartRecording(csv, error)) << error;
  ASSERT_TRUE(Serve([&] { return AllHave(3); }, 10000));
  TLogChannel& kpn = logger_->Channel(1);
  EXPECT_EQ(kpn.TextOf(kpn.Samples().Back().Value), "2.500");
  EXPECT_EQ(logger_->Channel(5).TextOf(logger_->Channel(5).Samples().Back().Value), "4.50");
  EXPECT_EQ(logger_->Channel(5).Unit(), "A");

  const uint64_t before = kpn.ValuesReceived();
  ASSERT_EQ(sim_->control(R"({"op":"set-value","target":0,"index":15,"value":-1234})"), "");
  ASSERT_TRUE(Serve([&] { return kpn.Samples().Back().Value == -1.234; }, 5000));
  // Answers to the requests already on their way (queue, window and the one
  // fetched ahead: about one round of eight) may still carry the old value.
  EXPECT_LE(kpn.ValuesReceived() - before, 2u);

  ASSERT_EQ(sim_->control(R"({"op":"message","text":"Homing done"})"), "");
  ASSERT_EQ(sim_->control(R"({"op":"raise-error","controller":"Overcurrent","runtime":"Stopped"})"), "");
  ASSERT_TRUE(Serve([&] { return EventsWith("runtime error: Stopped") && EventsWith("message: Homing done"); }, 5000));
  // The error texts are asked again and again while their bits are set: still one event each.
  const uint64_t seen = kpn.ValuesReceived();
  ASSERT_TRUE(Serve([&] { return kpn.ValuesReceived() > seen + 20; }, 10000));
  EXPECT_EQ(EventsWith("message: Homing done"), 1u);
  EXPECT_EQ(EventsWith("controller error: Overcurrent"), 1u);
  EXPECT_EQ(EventsWith("runtime error: Stopped"), 1u);
  ASSERT_TRUE(logger_->StopRecording(error)) << error;

  // The file: a row per round, the step in the KPN column, the events as rows of their own.
  auto lines = Lines(test::ReadFile(csv));
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "time_s,NACT,KPN,MAINSV,TEMP,AIN1,MICONT,XACT,DIN,event");
  std::vector<std::string> kpnColumn, events;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 10u) << lines[i];
    if (!f[9].empty()) events.push_back(f[9]);
    else if (!f[2].empty()) kpnColumn.push_back(f[2]);
  }
  ASSERT_FALSE(kpnColumn.empty());
  EXPECT_EQ(kpnColumn.front(), "2.500");
  EXPECT_EQ(kpnColumn.back(), "-1.234");
  auto step = std::find(kpnColumn.begin(), kpnColumn.end(), "-1.234");
  EXPECT_TRUE(std::all_of(kpnColumn.begin(), step, [](auto& s) { return s == "2.500"; }));
  EXPECT_TRUE(std::all_of(step, kpnColumn.end(), [](auto& s) { return s == "-1.234"; }));
  EXPECT_EQ(std::count(events.begin(), events.end(), "message: Homing done"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "controller error: Overcurrent"), 1);
  // Complete rounds: in most rows every parameter has its value.
  size_t full = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto f = Fields(lines[i]);
    full += std::none_of(f.begin() + 1, f.begin() + 9, [](auto& s) { return s.empty(); });
  }
  EXPECT_GT(full, (lines.size() - 1) * 3 / 4);
}

TEST_F(LoggedDrive, ADriveThatStopsAnsweringLeavesACompleteRecordingThatSaysSo) {
  Log({"KPN", "TEMP"});
  logger_->SilenceSeconds = 0.5;
  const std::string csv = dir_.File("vanish.csv");
  std::string error;
  logger_->Start();
  ASSERT_TRUE(logger_->StartRecording(csv, error)) << error;
  ASSERT_TRUE(Serve([&] { return logger_->RecordedRows() >= 5; }, 10000));
  sim_->stop();  // the drive is gone; the port stays open
  ASSERT_TRUE(Serve([&] { return EventsWith("link: no answer from the drive") == 1; }, 5000));
  // Flushed within a second, without the recording being stopped.
  ASSERT_TRUE(Serve([&] { return test::ReadFile(csv).find("link: no answer") != std::string::npos; }, 3000));
  const std::string text = test::ReadFile(csv);
  auto lines = Lines(text);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(lines[0], "time_s,KPN,TEMP,event");
  EXPECT_EQ(lines.back().substr(lines.back().find(',')), ",,,link: no answer from the drive");
  size_t values = 0;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    auto f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 4u) << lines[i];
    values += f[1] == "2.500";
  }
  EXPECT_GE(values, 4u);
  ASSERT_TRUE(logger_->StopRecording(error)) << error;
  EXPECT_EQ(test::ReadFile(csv), text);  // nothing was held back
  EXPECT_EQ(EventsWith("link: no answer from the drive"), 1u);
}

TEST_F(LoggedDrive, LoggingGoesOnThroughAChangedDescriptorAndARereadDatabase) {
  Log({"KPN", "TEMP"});
  logger_->Start();
  ASSERT_TRUE(Serve([&] { return AllHave(2); }, 10000));
  TLogChannel& kpn = logger_->Channel(0);
  // The drive gives the gain another factor and decimals: the values follow the new descriptor.
  ASSERT_EQ(sim_->control(R"({"op":"set-descriptor","target":0,"index":15,"properties":"-5|1|0.01|%"})"), "");
  ASSERT_TRUE(Serve([&] { return kpn.TextOf(kpn.Samples().Back().Value) == "25.0"; }, 15000));
  EXPECT_EQ(kpn.Unit(), "%");
  // "Re-read Parameters": the database is freed and read again; the logger is polled again.
  model_.ProjectState.Reset();
  model_.ProjectState.Restart();
  model_.ProjectState.SearchParams();
  ASSERT_TRUE(Serve([&] { return model_.ProjectState.fAllParametersRead(); }, 60000));
  const uint64_t before = kpn.ValuesReceived();
  ASSERT_TRUE(Serve([&] { return kpn.ValuesReceived() > before + 3; }, 10000));
  EXPECT_TRUE(kpn.Attached());
  EXPECT_TRUE(logger_->Channel(1).Attached());
  logger_->Stop();
  EXPECT_FALSE(kpn.Attached());
  TParameter* p = model_.ParameterList.GetParameterByName("TEMP", 0);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->MyDisplayWins.empty());  // no longer polled
  EXPECT_EQ(model_.ParameterList.HousekeepingIntervalMs, 0);  // the cycle as before
}

}  // namespace
}  // namespace zeb7
