// The data logger: 8 parameters of the paced virtual drive for 20 s, then
// 8 x 1 h of synthetic samples in the "Data Logger" window, offscreen. Prints
// figures only; the last line is
//   values=8 samples_per_s=<n> utilisation=<u> longest_stall_ms=<ms> rss_mb=<mb>
// samples_per_s: values of the logged parameters per second; utilisation:
// that rate over the rate of value answers the same line carries when it
// does nothing but read values back to back (measured first); longest_stall:
// the longest gap between ticks of a 10 ms timer beyond its 10 ms while the
// window shows the whole hour, follows, zooms, scrolls and reads the cursor,
// with new values arriving; rss: the process's resident memory at the end.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <time.h>

#include "SimProcess.h"
#include "gui/logger/FrmDataLogger.h"
#include "gui/logger/LogChart.h"
#include "link/Commands.h"
#include "link/ThrdComm.h"
#include "logger/DataLogger.h"
#include "model/DriveModel.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// How long this thread has waited for a processor while it could have run;
// -1 where the kernel keeps no such figure.
double RunQueueWaitMs() {
  std::ifstream in("/proc/thread-self/schedstat");
  unsigned long long running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return -1;
  return waiting / 1e6;
}

double RssMb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// Value answers per second when the link reads values back to back.
double ReferenceRate(zeb7::TCommInterface& comm, zeb7::TQueueExecutor& exec, double seconds) {
  int answered = 0;
  const void* owner = &answered;
  auto mine = zeb7::TelegramFunction(&answered, [&](std::unique_ptr<zeb7::TTelegram>& t) {
    if (t->pOwner != owner) return false;
    if (t->ttType == zeb7::ttNormal) ++answered;
    return true;
  });
  comm.AddReceiveFunction(mine);
  comm.AddNakFunction(mine);
  comm.AddMissingAckFunction(mine);
  int posted = 0;
  auto post = [&] {
    while (comm.GetSendQueueSize() < 5) {
      auto t = std::make_unique<zeb7::TTelegram>(owner);
      t->bCommand = zeb7::kCmdGetValue;
      t->bTarget = 0;
      t->bLength = 3;
      t->SetData(0, posted++ % 8);
      comm.PostTelegram(std::move(t));
    }
  };
  // Warm up, then count.
  for (auto t0 = std::chrono::steady_clock::now(); Seconds(t0) < 0.5;) {
    post();
    exec.WaitAndProcess(2);
  }
  const int before = answered;
  const auto t0 = std::chrono::steady_clock::now();
  while (Seconds(t0) < seconds) {
    post();
    exec.WaitAndProcess(2);
  }
  const double rate = (answered - before) / Seconds(t0);
  comm.RemoveReceiveFunction(mine);
  comm.RemoveNakFunction(mine);
  comm.RemoveMissingAckFunction(mine);
  comm.FlushSendQueue();
  // Let the answers on their way arrive before the model takes over.
  for (auto t1 = std::chrono::steady_clock::now(); Seconds(t1) < 0.3;) exec.WaitAndProcess(5);
  return rate;
}

// Runs the event loop, sleeping while idle, until `done` or `ms` pass.
void Wait(const std::function<bool()>& done, int ms) {
  if (done()) return;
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
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const char* secs = std::getenv("ZEB7_BENCH_SECONDS");
  const double measure = secs && *secs ? std::atof(secs) : 20.0;
  const char* names[8] = {"NACT", "NREF", "MAINSV", "TEMP", "AIN1", "MICONT", "XACT", "KPN"};

  // ---- 1. the line: 8 logged parameters of the paced drive
  double samplesPerSecond = 0, utilisation = 0, reference = 0;
  {
    zeb7::sim::SimProcess drive(ZEB7_SIM_PATH, {"--pace", "--static"});
    zeb7::TQueueExecutor exec;
    zeb7::TCommInterface comm(exec);
    comm.PortTable().SetEntry(1, drive.devicePath());
    comm.SetComPort(1);
    comm.SetOnErrorMessage([](const std::string&) {});
    if (!comm.OpenCom()) {
      std::fprintf(stderr, "cannot open %s\n", drive.devicePath().c_str());
      return 1;
    }
    comm.Resume();
    reference = ReferenceRate(comm, exec, 3.0);
    zeb7::TDriveModel model;
    model.Run(comm);
    model.ProjectState.Reset();
    model.ProjectState.Restart();
    model.ProjectState.SearchParams();
    const auto syncStart = std::chrono::steady_clock::now();
    while (!model.ProjectState.fAllParametersRead() && Seconds(syncStart) < 120) {
      exec.WaitAndProcess(5);
      // Targets that never answer are given up after a while, as the programs do.
      if (Seconds(syncStart) > 3)
        for (auto& ti : model.TargetInfo)
          if (!ti.fVersionSeen) ti.fNotPresent = true;
    }
    std::printf("synchronised_s=%.1f reference_answers_per_s=%.1f\n", Seconds(syncStart), reference);
    zeb7::TDataLogger logger(model);
    for (const char* n : names) {
      std::string why;
      zeb7::TParameter* p = model.ParameterList.GetParameterByName(n, 0);
      if (!p || !logger.AddParameter(p->Key(), why)) std::fprintf(stderr, "%s: %s\n", n, why.c_str());
    }
    logger.Start();
    for (auto t0 = std::chrono::steady_clock::now(); Seconds(t0) < 1.0;) exec.WaitAndProcess(5);
    uint64_t before = 0;
    for (size_t i = 0; i < logger.ChannelCount(); ++i) before += logger.Channel(i).ValuesReceived();
    const auto t0 = std::chrono::steady_clock::now();
    while (Seconds(t0) < measure) {
      exec.WaitAndProcess(5);
      logger.Tick();
    }
    uint64_t after = 0;
    for (size_t i = 0; i < logger.ChannelCount(); ++i) after += logger.Channel(i).ValuesReceived();
    samplesPerSecond = double(after - before) / Seconds(t0);
    utilisation = reference > 0 ? samplesPerSecond / reference : 0;
    std::printf("logged_values=%llu measured_s=%.1f status_answers=%u\n", static_cast<unsigned long long>(after - before),
                measure, model.Status.iStatusAnswers);
    logger.Stop();
    model.Stop();
  }

  // ---- 2. the window: 8 x 1 h of samples, shown, followed, zoomed, scrolled
  QApplication app(argc, argv);
  zeb7::TDriveModel model;
  for (int i = 0; i < 8; ++i) {
    zeb7::TParameter& p = model.ParameterList.GetParameter(i, 0);
    p.P.sFirmwareName = names[i];
    p.P.sCaption = std::string("Synthetic ") + names[i];
    p.P.sControl = "NUMERIC";
    p.P.sControlProperties = "-6|2|0.01|V";
    p.State = zeb7::ParamStateAllOK;
  }
  zeb7::gui::TFrmDataLogger win(model, nullptr);
  for (int i = 0; i < 8; ++i) win.AddKey(zeb7::ParamKey(i, 0));
  win.resize(1400, 800);
  win.ComboKeep->setCurrentIndex(1);  // 4 h
  win.show();
  zeb7::TDataLogger& logger = *win.Logger();
  const int perChannel = 250000;  // 8 x 250000 = 2 million points in the hour
  const double rate = perChannel / 3600.0;
  const double start = logger.Now() - 3600;
  QElapsedTimer fill;
  fill.start();
  int filled = 0;
  // Filled in slices, so the window stays responsive meanwhile.
  QTimer filler;
  QObject::connect(&filler, &QTimer::timeout, [&] {
    const int end = std::min(perChannel, filled + 5000);
    for (int k = filled; k < end; ++k)
      for (size_t c = 0; c < 8; ++c)
        logger.AddValue(c, start + k / rate, static_cast<int64_t>(10000 * std::sin(k / 3000.0 + c) + (k % 97)));
    filled = end;
  });
  filler.start(0);
  Wait([&] { return filled >= perChannel; }, 600000);
  filler.stop();
  const double fillSeconds = fill.nsecsElapsed() / 1e9;

  // Measure: the whole hour on screen, live values arriving, the user at work.
  zeb7::gui::TLogChart& chart = *win.Chart();
  win.ComboSpan->setCurrentIndex(5);  // 1 h
  int64_t live = 0;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    for (size_t c = 0; c < 8; ++c) logger.AddValue(c, logger.Now(), live % 1000);
    ++live;
  });
  feeder.start(14);
  int step = 0;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    const QPoint at(200 + (step * 37) % 900, 300);
    chart.SetCursorTime(chart.View().Start() + chart.View().Span() * (at.x() - 100) / 1200.0);
    if (step % 10 == 3) {
      QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, step % 20 < 10 ? 120 : -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&chart, &wheel);
    }
    if (step % 25 == 7) chart.View().Scroll(-chart.View().Span() / 3, logger.Oldest(), logger.Now());
    if (step % 25 == 20) chart.View().Resume(logger.Now());
    ++step;
  });
  user.start(50);
  QElapsedTimer tick;
  double stall = 0, busy = 0, stallWaiting = 0;
  double cpuAtTick = ThreadCpuMs(), waitAtTick = RunQueueWaitMs();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double late = tick.nsecsElapsed() / 1e6 - 10.0;
    // What the main thread computed since the last tick, and how long it
    // waited for a processor: on a loaded machine the gap is mostly waiting.
    const double cpu = ThreadCpuMs(), waited = RunQueueWaitMs();
    if (late > stall) {
      stall = late;
      stallWaiting = waited - waitAtTick;
    }
    busy = std::max(busy, cpu - cpuAtTick);
    cpuAtTick = cpu;
    waitAtTick = waited;
    tick.restart();
  });
  // The decimation of the whole hour alone, and one paint of it.
  QElapsedTimer decimation;
  decimation.start();
  size_t visited = 0;
  for (size_t c = 0; c < logger.ChannelCount(); ++c)
    visited += zeb7::Decimate(logger.Channel(c).Samples(), chart.View().Start(), chart.View().End(), 1100).Visited;
  const double decimateMs = decimation.nsecsElapsed() / 1e6;
  std::printf("hour_decimate_ms=%.1f visited=%zu\n", decimateMs, visited);
  // One paint of the whole hour, timed on its own.
  QElapsedTimer paint;
  paint.start();
  chart.repaint();
  const double paintMs = paint.nsecsElapsed() / 1e6;
  // Settle (the first paint of the hour), then measure.
  Wait([] { return false; }, 500);
  tick.start();
  ticker.start(10);
  stall = busy = stallWaiting = 0;
  Wait([] { return false; }, 5000);
  ticker.stop();
  user.stop();
  feeder.stop();
  size_t points = 0;
  for (size_t c = 0; c < logger.ChannelCount(); ++c) points += logger.Channel(c).Samples().Size();
  std::printf("window_points=%zu fill_s=%.1f memory_mb=%.1f hour_paint_ms=%.1f longest_busy_ms=%.1f "
              "longest_stall_waiting_for_cpu_ms=%.1f\n",
              points, fillSeconds, logger.MemoryBytes() / 1e6, paintMs, busy, stallWaiting);
  std::printf("values=8 samples_per_s=%.1f utilisation=%.3f longest_stall_ms=%.1f rss_mb=%.1f\n", samplesPerSecond,
              utilisation, stall, RssMb());
  return 0;
}
