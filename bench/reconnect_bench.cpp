// Reconnecting to a known drive: the big drive (600 + 50 parameters) paced at
// 115200 baud is synchronised once in full, filling a database cache in a
// scratch folder; then a new link with a new data model connects to the same
// drive and synchronises from the cache. Then zeb7ctl, started as a process
// with the same cache, reads one value. Prints figures only; the last line is
//   params=<n> first_s=<s> second_s=<s> ratio=<r>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "SimServer.h"
#include "link/ThrdComm.h"
#include "model/DatabaseCache.h"
#include "model/DriveModel.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  int params = 0;
  bool done = false;
};

// One connection from opening the port to the end of the synchronisation.
Run Connect(const std::string& device, const std::shared_ptr<zeb7::TDatabaseCache>& cache) {
  using namespace zeb7;
  Run r;
  const auto start = Clock::now();
  TQueueExecutor exec;
  TDriveModel model;
  model.UseDatabaseCache(cache);
  auto comm = std::make_unique<TCommInterface>(exec);
  comm->PortTable().SetEntry(1, device);
  comm->SetComPort(1);
  comm->SetOnErrorMessage([](const std::string&) {});
  model.Run(*comm);
  comm->OpenCom();
  comm->Resume();
  model.ProjectState.Reset();
  model.ProjectState.Restart();
  model.ProjectState.SearchParams();
  auto done = [&] {
    return model.ProjectState.fAllParametersRead() && !model.ProjectState.fUpdateInProgress() &&
           model.ProjectState.ProjState() == statDone;
  };
  const auto limit = start + std::chrono::minutes(10);
  while (!done() && Clock::now() < limit) exec.WaitAndProcess(2);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.done = done();
  r.params = model.ParameterList.Count();
  comm.reset();
  return r;
}

}  // namespace

int main() {
  using namespace zeb7;
  char scratch[] = "/tmp/zeb7-reconnect-XXXXXX";
  if (!::mkdtemp(scratch)) {
    std::printf("cannot make a scratch folder\n");
    return 1;
  }
  const std::string home = scratch;
  auto cache = std::make_shared<TDatabaseCache>(home + "/zeb7");

  sim::SimOptions o;
  o.pace = true;
  sim::SimServer drive(sim::generatedDrive(600, 50), o);
  drive.start();

  const Run first = Connect(drive.devicePath(), cache);
  const Run second = Connect(drive.devicePath(), cache);
  std::printf("first: done=%d seconds=%.3f; second: done=%d seconds=%.3f; cache entries=%zu\n", first.done,
              first.seconds, second.done, second.seconds, cache->List().size());

#ifdef ZEB7CTL_PATH
  // The whole program, as a script calls it: process start, connection, version
  // answers matched against the cache, one value read, exit.
  const std::string cmd = "XDG_CACHE_HOME='" + home + "' " + ZEB7CTL_PATH + " --port " + drive.devicePath() +
                          " get T0P0300 >/dev/null";
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    std::printf("zeb7ctl get on the known drive: rc=%d seconds=%.3f\n", rc,
                std::chrono::duration<double>(Clock::now() - t0).count());
  }
#endif
  drive.stop();
  std::filesystem::remove_all(home);
  std::printf("params=%d first_s=%.3f second_s=%.3f ratio=%.4f\n", second.params, first.seconds, second.seconds,
              first.seconds > 0 ? second.seconds / first.seconds : 0.0);
  return first.done && second.done ? 0 : 1;
}
