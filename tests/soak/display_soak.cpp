// GUI soak, run by hand (tests/soak/display-soak.sh): the real main window,
// offscreen, against a paced zeb7-sim child that drops, corrupts and delays
// answers. A project of 200 displays of mixed classes on four sheets (one
// group box each) is saved and opened, then polled for --minutes while the
// project is saved again every minute. One line per minute:
//   minute N: rss_kb values displays silent refreshes stall_ms gap_ms good repeated bad nak
//             posted answered given_up reported in_flight sent sim_requests ...
// (the link's counters since start, the rest since polling of the opened
// project began; stall_ms is the event loop's longest stall less the time the
// machine kept the main thread waiting for a processor, gap_ms the stall as seen).
// Ends 1 on a hang (a display without a value for a whole minute, an
// event-loop stall over --stall-limit-ms), on resident memory growing more
// than --rss-growth-kb after --warmup minutes, or on a lost telegram: once
// polling stops, every request the model posted must have been answered or
// given up to the missing-acknowledge callbacks, and each give-up reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "SimProcess.h"
#include "gui/displays/DisplayWin.h"
#include "gui/link/CommDriveLink.h"
#include "gui/workspace/DisplayList.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/ProjFile.h"
#include "gui/workspace/ScrollingTabSheet.h"
#include "gui/workspace/Startup.h"
#include "model/DriveModel.h"
#include "workspace/ProjectDocument.h"

namespace {

using zeb7::gui::TDisplayWin;

constexpr int kDisplays = 200;
constexpr int kSheets = 4;
constexpr int kPerSheet = kDisplays / kSheets;
constexpr int kInGroupBox = 10;  // of each sheet's displays
constexpr const char* kNoResponse = "Transmitting Telegram: No Response";

struct Options {
  int minutes = 30;
  int warmup = 2;
  long rssGrowthKb = 2048;
  int stallLimitMs = 2000;
  std::string seed = "13";
  std::string delayMs = "400";
};

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The calling thread's time spent runnable but waiting for a processor: a
// stall of the event loop that this explains is the machine's, not ours.
class RunQueueWait {
 public:
  RunQueueWait() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~RunQueueWait() {
    if (fd_ >= 0) ::close(fd_);
  }
  double Ms() const {
    char buf[128] = {};
    if (fd_ < 0 || ::pread(fd_, buf, sizeof buf - 1, 0) <= 0) return 0;
    unsigned long long running = 0, waiting = 0;
    std::sscanf(buf, "%llu %llu", &running, &waiting);
    return waiting / 1e6;
  }

 private:
  int fd_;
};

// Between the model and the link: counts every telegram the model posts.
class CountingLink : public zeb7::ITelegramLink {
 public:
  explicit CountingLink(zeb7::TCommInterface& comm) : comm_(comm) {}
  bool Opened() const override { return comm_.Opened(); }
  int GetSendQueueSize() const override { return comm_.GetSendQueueSize(); }
  void PostTelegram(std::unique_ptr<zeb7::TTelegram> t) override {
    ++posted;
    comm_.PostTelegram(std::move(t));
  }
  std::atomic<long> posted{0};

 private:
  zeb7::TCommInterface& comm_;
};

// Counts the virtual drive's --log lines, read from a FIFO.
struct SimCounts {
  long requests = 0, answers = 0, dropped = 0, corrupted = 0, delayed = 0;
  SimCounts operator-(const SimCounts& o) const {
    return {requests - o.requests, answers - o.answers, dropped - o.dropped, corrupted - o.corrupted,
            delayed - o.delayed};
  }
};

struct SimLog {
  std::atomic<long> requests{0}, answers{0}, dropped{0}, corrupted{0}, delayed{0};
  SimCounts Counts() const { return {requests, answers, dropped, corrupted, delayed}; }
  std::thread reader;
  std::string fifo;
  ~SimLog() { Join(); }
  // After the drive has gone; a reader still waiting for a writer is let go.
  void Join() {
    if (!reader.joinable()) return;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    reader.join();
  }
  void Start(const std::string& path) {
    fifo = path;
    reader = std::thread([this] {
      std::ifstream in(fifo);
      std::string line;
      while (std::getline(in, line)) {
        if (line.find("\"dir\":\"request\"") != std::string::npos) {
          ++requests;
          continue;
        }
        if (line.find("\"dir\":\"answer\"") == std::string::npos) continue;
        ++answers;
        if (line.find("drop") != std::string::npos) ++dropped;
        if (line.find("corrupt") != std::string::npos) ++corrupted;
        if (line.find("delay") != std::string::npos) ++delayed;
      }
    });
  }
};

// Runs the event loop until `done` or `ms` have passed; false on the deadline.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  if (done()) return true;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || clock.elapsed() > ms) loop.quit();
  });
  poll.start(20);
  loop.exec();
  return done();
}

void Pause(int ms) {
  WaitUntil([] { return false; }, ms);
}

bool Synchronised(zeb7::TDriveModel& model) {
  auto lock = model.Lock();
  return model.ProjectState.fAllParametersRead() && !model.ProjectState.fUpdateInProgress();
}

// The displays that have a parameter, in the workspace's order.
std::vector<TDisplayWin*> ParameterDisplays(zeb7::gui::TWorkspace& ws) {
  ws.RebuildDisplayList();
  std::vector<TDisplayWin*> out;
  for (const auto& p : ws.DisplayList)
    if (auto* w = qobject_cast<TDisplayWin*>(p.data()); w && zeb7::HasParameter(w->DisplayClass())) out.push_back(w);
  return out;
}

void BuildProject(zeb7::gui::TWorkspace& ws) {
  for (int s = 0; s < kSheets; ++s) {
    zeb7::gui::TScrollingTabSheet* sheet = s == 0 ? ws.Sheet(0) : ws.AddSheet1Click();
    QWidget* content = sheet->ScrollBox;
    TDisplayWin* box = ws.CreateElement(zeb7::dcDisplayWin, content, QString("Box %1").arg(s + 1));
    box->Core().SetBounds({8, 8, 2 * 176 + 16, 5 * 48 + 32});
    box->ApplyCoreBounds();
    box->SetDesignMode(false);
    for (int i = 0; i < kPerSheet; ++i) {
      const int index = s * kPerSheet + i;
      if (i < kInGroupBox)
        ws.CreateNewDisplayWin(box, zeb7::ParamKey(index, 0), 24 + (i / 2) * 48, 8 + (i % 2) * 176);
      else
        ws.CreateNewDisplayWin(content, zeb7::ParamKey(index, 0), 320 + ((i - kInGroupBox) / 8) * 88,
                               8 + ((i - kInGroupBox) % 8) * 176);
    }
  }
}

int Run(const Options& opt, const std::filesystem::path& dir) {
  const std::string fifo = (dir / "sim.log").string();
  if (::mkfifo(fifo.c_str(), 0600) != 0) {
    std::perror("mkfifo");
    return 1;
  }
  SimLog simLog;
  simLog.Start(fifo);  // the drive opens its log before it names its device
  auto drive = std::make_unique<zeb7::sim::SimProcess>(
      ZEB7_SIM_PATH,
      std::vector<std::string>{"--pace", "--generate", "200,0", "--drop", "0.05", "--corrupt", "0.05", "--delay",
                               "0.05", "--delay-ms", opt.delayMs, "--seed", opt.seed, "--log", fifo});
  zeb7::TDriveModel model;
  std::unique_ptr<zeb7::gui::TMainForm> form;
  form = std::make_unique<zeb7::gui::TMainForm>(
      [&]() -> std::unique_ptr<zeb7::gui::TDriveLink> {
        return std::make_unique<zeb7::gui::TCommDriveLink>(form.get(), model);
      },
      &model);
  form->SetCommandLineDevice(drive->devicePath());
  form->resize(1600, 1000);
  form->show();
  QElapsedTimer setup;
  setup.start();
  if (!WaitUntil([&] { return Synchronised(model); }, 600000)) {
    std::printf("soak: FAILED: not synchronised after 10 minutes\n");
    return 1;
  }
  zeb7::gui::TWorkspace& ws = *form->Workspace;
  BuildProject(ws);
  const std::string project = (dir / "soak.kvt").string();
  std::string error;
  if (!form->DoProjectSave(project, error) || !form->DoProjectOpen(project)) {
    std::printf("soak: FAILED: project save or open: %s\n", error.c_str());
    return 1;
  }
  // Opening starts the synchronisation afresh; the displays get values once it ends.
  if (!WaitUntil([&] { return Synchronised(model) && int(ParameterDisplays(ws).size()) == kDisplays; }, 600000)) {
    std::printf("soak: FAILED: %zu displays after opening the project\n", ParameterDisplays(ws).size());
    return 1;
  }
  std::printf("soak: synchronised, project of %d displays saved and opened in %.1f s\n", kDisplays,
              setup.elapsed() / 1000.0);

  // Accounting starts on an empty link: polling stops, what is in flight ends.
  auto* link = static_cast<zeb7::gui::TCommDriveLink*>(form->Link());
  zeb7::TCommInterface& comm = link->Comm();
  std::atomic<long> transmitted{0};
  comm.SetFrameObserver([&](bool tx, const zeb7::TTelegram&, const uint8_t*, size_t, uint32_t) {
    if (tx) ++transmitted;
  });
  auto linkEmpty = [&] { return comm.GetSendQueueSize() == 0 && comm.HistCount() == 0 && comm.RepeatCount() == 0; };
  // Empty twice, 300 ms apart, with nothing sent between: nothing was waiting in the worker either.
  auto drained = [&](int ms) {
    QElapsedTimer clock;
    clock.start();
    long before = -1;
    while (clock.elapsed() < ms) {
      if (linkEmpty() && transmitted == before) return true;
      before = linkEmpty() ? transmitted.load() : -1;
      Pause(300);
    }
    return false;
  };
  link->StopExchange();
  if (!drained(60000)) {
    std::printf("soak: FAILED: the link did not empty after polling stopped\n");
    return 1;
  }
  // From here on the drive's requests are compared with what the link sent.
  transmitted = 0;
  const SimCounts sim0 = simLog.Counts();
  CountingLink counting(comm);
  std::atomic<long> givenUp{0}, reported{0};
  std::map<std::string, long> messages;
  comm.AddMissingAckFunction(zeb7::TelegramFunction(&givenUp, [&](std::unique_ptr<zeb7::TTelegram>&) {
    ++givenUp;
    return false;  // left unhandled, so the link reports it
  }));
  link->SetErrorSink([&](const std::string& s) {
    if (s == kNoResponse) ++reported;
    ++messages[s];
    form->MessageFunction(QString::fromStdString(s));
  });
  link->Suspend();  // no idle call between registering the poller and counting its posts
  link->StartExchange();
  model.ExchVars.SetLink(&counting);
  const long good0 = comm.Good();
  link->Resume();

  // The longest gap between ticks of a 10 ms timer, less the time the main
  // thread waited for a processor meanwhile; and the longest gap as it was.
  QElapsedTimer tick;
  double stall = 0, gapMax = 0;
  RunQueueWait runQueue;
  double waited = runQueue.Ms();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double gap = tick.nsecsElapsed() / 1e6 - 10.0, w = runQueue.Ms();
    tick.restart();
    stall = std::max(stall, gap - (w - waited));
    gapMax = std::max(gapMax, gap);
    waited = w;
  });
  QTimer sheets;
  QObject::connect(&sheets, &QTimer::timeout, [&] {
    form->PageControl1->setCurrentIndex((form->PageControl1->currentIndex() + 1) % form->PageControl1->count());
  });
  // A database update has every display verify itself again: counted per
  // minute, with the synchronisation's log saying why.
  std::atomic<long> refreshes{0};
  const int subscription = model.Context.Broadcaster.Subscribe([&](int msg, int64_t) {
    if (msg == zeb7::WM_REFRESH_DISPLAYS) ++refreshes;
  });
  size_t logged = model.ProjectState.Lines().size();
  std::map<TDisplayWin*, uint64_t> seen;
  for (TDisplayWin* w : ParameterDisplays(ws)) seen[w] = w->Binding().ValuesReceived();
  long baseRss = 0, maxGrowth = 0;
  int status = 0;
  tick.start();
  ticker.start(10);
  sheets.start(15000);
  for (int minute = 1; minute <= opt.minutes; ++minute) {
    stall = gapMax = 0;
    tick.restart();
    waited = runQueue.Ms();
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    // A minute's values per display; a display replaced meanwhile counts from zero.
    std::map<TDisplayWin*, uint64_t> now;
    long values = 0, silent = 0;
    for (TDisplayWin* w : ParameterDisplays(ws)) {
      const uint64_t n = w->Binding().ValuesReceived();
      auto it = seen.find(w);
      const uint64_t before = it != seen.end() && it->second <= n ? it->second : 0;
      values += long(n - before);
      if (n == before) ++silent;
      now[w] = n;
    }
    seen.swap(now);
    // The save is the user's own wait, reported apart from the stalls.
    QElapsedTimer saving;
    saving.start();
    std::string saveError;
    const bool saved = form->DoProjectSave(project, saveError);
    const double saveMs = saving.nsecsElapsed() / 1e6;
    const zeb7::TProjectReadResult reread = zeb7::ReadProjectFile(project);
    const long rss = ResidentKb();
    if (minute == opt.warmup) baseRss = rss;
    if (minute > opt.warmup) maxGrowth = std::max(maxGrowth, rss - baseRss);
    const long answered = comm.Good() - good0;
    const SimCounts sim = simLog.Counts() - sim0;
    std::printf(
        "minute %d: rss_kb=%ld values=%ld displays=%zu silent=%ld refreshes=%ld stall_ms=%.0f gap_ms=%.0f "
        "good=%d repeated=%d bad=%d nak=%d posted=%ld answered=%ld given_up=%ld reported=%ld in_flight=%ld sent=%ld "
        "sim_requests=%ld sim_answers=%ld sim_dropped=%ld sim_corrupted=%ld sim_delayed=%ld project=%s save_ms=%.0f\n",
        minute, rss, values, seen.size(), silent, refreshes.exchange(0), stall, gapMax, comm.Good(), comm.Repeated(),
        comm.Bad(), comm.Nak(), counting.posted.load(), answered, givenUp.load(), reported.load(),
        counting.posted - answered - givenUp, transmitted.load(), sim.requests, sim.answers, sim.dropped, sim.corrupted,
        sim.delayed, saved && reread.Ok ? "saved" : "FAILED", saveMs);
    // What the synchronisation logged meanwhile (a database update says why).
    {
      auto lock = model.Lock();
      const auto& lines = model.ProjectState.Lines();
      for (size_t i = logged; i < lines.size(); ++i) std::printf("  log: %s\n", lines[i].c_str());
      logged = lines.size();
    }
    std::fflush(stdout);
    if (silent > 0 || int(seen.size()) != kDisplays || stall > opt.stallLimitMs || !saved || !reread.Ok) status = 1;
  }
  ticker.stop();
  sheets.stop();

  // Polling stops; whatever is still in flight is answered or given up within the retries.
  link->StopExchange();
  const bool settled =
      WaitUntil([&] { return linkEmpty() && counting.posted == (comm.Good() - good0) + givenUp; }, 60000);
  const long answered = comm.Good() - good0;
  const long lost = counting.posted - answered - givenUp;
  std::printf("soak: posted=%ld answered=%ld given_up=%ld reported=%ld lost=%ld\n", counting.posted.load(), answered,
              givenUp.load(), reported.load(), lost);
  if (!settled || lost != 0 || reported != givenUp) status = 1;
  std::printf("soak: rss growth after minute %d: %ld kB (limit %ld)\n", opt.warmup, maxGrowth, opt.rssGrowthKb);
  if (maxGrowth > opt.rssGrowthKb) status = 1;
  for (const auto& [text, count] : messages) std::printf("soak: message x%ld: %s\n", count, text.c_str());

  model.Context.Broadcaster.Unsubscribe(subscription);
  comm.RemoveMissingAckFunction(zeb7::TelegramFunction(&givenUp, nullptr));
  model.ExchVars.SetLink(nullptr);
  form->ProjectFiles->boDataModified = false;
  form->close();
  form.reset();
  drive.reset();  // ends the drive, which closes its log
  simLog.Join();
  // The drive saw no more requests than were sent (it may see fewer: a port
  // reopened after a timeout discards what it had not read).
  const long simRequests = (simLog.Counts() - sim0).requests;
  std::printf("soak: frames sent=%ld, requests the drive decoded=%ld\n", transmitted.load(), simRequests);
  if (simRequests > transmitted) status = 1;
  std::printf("soak: %s\n", status == 0 ? "ok" : "FAILED");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--minutes")
      opt.minutes = std::stoi(v);
    else if (a == "--warmup")
      opt.warmup = std::stoi(v);
    else if (a == "--rss-growth-kb")
      opt.rssGrowthKb = std::stol(v);
    else if (a == "--stall-limit-ms")
      opt.stallLimitMs = std::stoi(v);
    else if (a == "--seed")
      opt.seed = v;
    else if (a == "--delay-ms")
      opt.delayMs = v;
    else {
      std::fprintf(stderr,
                   "usage: display_soak [--minutes N] [--warmup N] [--rss-growth-kb N] [--stall-limit-ms N] "
                   "[--seed N] [--delay-ms N]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const auto dir = std::filesystem::temp_directory_path() / ("zeb7_soak_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("ZEB7_SETTINGS", (dir / "Zeb7Setup.ini").c_str(), 1);
  QApplication app(argc, argv);
  zeb7::gui::InitProgram();
  int rc = 1;
  try {
    rc = Run(opt, dir);
  } catch (const std::exception& e) {
    std::printf("soak: FAILED: %s\n", e.what());
  }
  std::filesystem::remove_all(dir);
  return rc;
}
