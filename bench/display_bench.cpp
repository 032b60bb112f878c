// A sheet with 200 display windows of mixed classes bound to a paced zeb7-sim
// drive, offscreen. Prints figures only; the last line is
//   displays=200 answers=<n> shown=<n> shown_ratio=<r> longest_stall_ms=<ms> open_1000_s=<s>
// answers: value answers for displayed parameters during the measuring time;
// shown: those whose value the window held right after the answer; the
// longest gap between ticks of a 10 ms timer beyond its 10 ms, with the event
// loop sleeping whenever it is idle; the time to open a project of 1000
// displays. The measuring starts once the sheet is painted and every display
// has its first value. The line before adds the number of gaps over 20 ms,
// the most processor time the main thread used between two ticks, how much of
// the longest gap it waited for a processor (a loaded machine) and the
// longest gap while the sheet got its first values.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

#include "SimProcess.h"
#include "gui/displays/DisplayWin.h"
#include "gui/link/CommDriveLink.h"
#include "gui/workspace/DisplayList.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/ProjFile.h"
#include "gui/workspace/ScrollingTabSheet.h"
#include "gui/workspace/Startup.h"
#include "model/DriveModel.h"

namespace {

// Sits last in a parameter's display list: sees every value answer after the
// real window got it.
class Probe : public zeb7::IDisplayWin {
 public:
  Probe(zeb7::gui::TDisplayWin* w, long& answers, long& shown, size_t& reached)
      : w_(w), answers_(answers), shown_(shown), reached_(reached) {}
  void SetRawValue(int64_t raw) override {
    ++answers_;
    if (!seen_) ++reached_;
    seen_ = true;
    const zeb7::TDisplayCore& c = w_->Core();
    if (c.StoredRawValue() == raw || c.GetRawValue() == raw) ++shown_;
  }
  int64_t GetRawValue() const override { return 0; }
  const zeb7::TDispParam& GetLocalParam() const override { return w_->Core().LocalParam; }
  void SetDispWinState(zeb7::TDispWinState) override {}
  void UpdateDisplayWinFromParameter(const zeb7::TDispParam&, zeb7::TDisplayList&) override {}

 private:
  zeb7::gui::TDisplayWin* w_;
  long& answers_;
  long& shown_;
  size_t& reached_;  // probes that saw an answer
  bool seen_ = false;
};

// Runs the event loop, sleeping while there is nothing to do, as the program
// does, until `done` or `ms` have passed. A loop that polls without sleeping
// would be the busiest thread on the machine and be scheduled last, and its
// own waiting would count as stalls of the windows.
bool Wait(const std::function<bool()>& done, int ms) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check, deadline;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  check.start(20);
  deadline.setSingleShot(true);
  deadline.start(ms);
  loop.exec();
  return done();
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// How long this thread has waited for a processor while it could have run
// (Linux scheduler statistics); -1 where they are not kept.
double RunQueueWaitMs() {
  std::ifstream in("/proc/thread-self/schedstat");
  unsigned long long running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return -1;
  return waiting / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zeb7_dbench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("ZEB7_SETTINGS", (dir / "Zeb7Setup.ini").c_str(), 1);
  QApplication app(argc, argv);
  zeb7::gui::InitProgram();

  zeb7::sim::SimProcess drive(ZEB7_SIM_PATH, {"--pace", "--generate", "200,0"});
  zeb7::TDriveModel model;
  std::unique_ptr<zeb7::gui::TMainForm> form;
  form = std::make_unique<zeb7::gui::TMainForm>(
      [&]() -> std::unique_ptr<zeb7::gui::TDriveLink> {
        return std::make_unique<zeb7::gui::TCommDriveLink>(form.get(), model);
      },
      &model);
  form->SetCommandLineDevice(drive.devicePath());
  form->resize(1600, 1000);
  form->show();
  if (!Wait([&] { return model.ProjectState.fAllParametersRead(); }, 180000)) std::printf("not synchronised\n");

  zeb7::gui::TWorkspace& ws = *form->Workspace;
  QWidget* sheet = ws.Sheet(0)->ScrollBox;
  std::vector<zeb7::gui::TDisplayWin*> wins;
  for (int i = 0; i < 200; ++i)
    if (auto* w = ws.CreateNewDisplayWin(sheet, zeb7::ParamKey(i, 0), 8 + (i / 10) * 88, 8 + (i % 10) * 152))
      wins.push_back(w);
  long answers = 0, shown = 0;
  size_t reached = 0;
  std::vector<std::unique_ptr<Probe>> probes;
  {
    auto lock = model.Lock();
    for (auto* w : wins) {
      zeb7::TParameter* p = model.ParameterList.Find(w->Core().LocalParam.iMyIndex, 0);
      if (!p) continue;
      probes.push_back(std::make_unique<Probe>(w, answers, shown, reached));
      p->AddDisplay(probes.back().get());
    }
  }

  QElapsedTimer tick;
  double stall = 0, busy = 0, stallWaiting = 0;
  int stalls = 0;  // gaps of more than 20 ms
  double cpuAtTick = ThreadCpuMs(), waitAtTick = RunQueueWaitMs();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double late = tick.nsecsElapsed() / 1e6 - 10.0;
    // What the main thread itself computed since the last tick, and how long
    // it waited for a processor; the rest of a gap it slept or waited for a lock.
    const double cpu = ThreadCpuMs(), waited = RunQueueWaitMs();
    if (late > stall) {
      stall = late;
      stallWaiting = waited - waitAtTick;
    }
    if (late > 20) ++stalls;
    busy = std::max(busy, cpu - cpuAtTick);
    cpuAtTick = cpu;
    waitAtTick = waited;
    tick.restart();
  });
  const char* secs = std::getenv("ZEB7_BENCH_SECONDS");
  const int measureMs = (secs && *secs ? std::atoi(secs) : 10) * 1000;
  tick.start();
  ticker.start();
  // The new sheet is laid out and painted, and every display gets its first
  // value, before the polling is measured.
  Wait([&] { return reached >= probes.size(); }, 30000);
  const double settleStall = stall;
  stall = busy = stallWaiting = 0;
  stalls = 0;
  answers = shown = 0;
  Wait([] { return false; }, measureMs);
  ticker.stop();
  {
    auto lock = model.Lock();
    for (auto& pr : probes) model.ParameterList.RemoveDisplay(pr.get());
  }

  // 1000 displays: five of each parameter.
  for (int round = 1; round < 5; ++round)
    for (int i = 0; i < 200; ++i)
      ws.CreateNewDisplayWin(sheet, zeb7::ParamKey(i, 0), 8 + (round * 20 + i / 10) * 88, 8 + (i % 10) * 152);
  const std::string file = (dir / "big.kvt").string();
  std::string error;
  if (!form->DoProjectSave(file, error)) std::printf("save failed: %s\n", error.c_str());
  ws.RebuildDisplayList();
  const int saved = ws.DisplayList.size();
  QElapsedTimer open;
  open.start();
  const bool opened = form->DoProjectOpen(file);
  const double openSeconds = open.nsecsElapsed() / 1e9;
  ws.RebuildDisplayList();
  std::printf("saved_entries=%d opened=%d entries_after_open=%lld measured_s=%.1f stalls_over_20ms=%d "
              "longest_busy_ms=%.1f longest_stall_waiting_for_cpu_ms=%.1f first_values_longest_stall_ms=%.1f\n",
              saved, opened ? 1 : 0, static_cast<long long>(ws.DisplayList.size()), measureMs / 1000.0, stalls, busy,
              stallWaiting, settleStall);

  form->ProjectFiles->boDataModified = false;
  form->close();
  form.reset();
  std::filesystem::remove_all(dir);
  std::printf("displays=%zu answers=%ld shown=%ld shown_ratio=%.3f longest_stall_ms=%.1f open_1000_s=%.3f\n",
              wins.size(), answers, shown, answers ? double(shown) / double(answers) : 0.0, stall, openSeconds);
  return 0;
}
