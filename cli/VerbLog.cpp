// log: records parameters and the drive's events into a CSV file until the
// duration ends or Ctrl-C; the file is complete either way.
#include "DriveSession.h"
#include "link/TextCodec.h"
#include "logger/DataLogger.h"
#include "platform/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>

namespace zeb7ctl {

namespace {

// Whether a recording could be written at `path`, without creating it: an
// existing regular file that may be written, or a new name in a folder that
// may be written. `why` says what is wrong.
bool recordablePath(const std::string& path, std::string& why) {
  // A successful stat means the name exists, and only a regular file is accepted there, so a
  // folder or device name is turned away before the drive is opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      why = "cannot record into \"" + path + "\": not a regular file";
      return false;
    }
    // access tests write permission without opening the file, so an existing recording is not
    // truncated by the check.
    if (::access(path.c_str(), W_OK) != 0) {
      why = "cannot write \"" + path + "\": " + zeb7::ErrnoText(errno);
      return false;
    }
    return true;
  }
  // Any stat failure other than a missing entry, such as a parent folder that may not be searched,
  // is reported as it is; only a missing name goes on to the folder check.
  if (errno != ENOENT) {
    why = "cannot create \"" + path + "\": " + zeb7::ErrnoText(errno);
    return false;
  }
  // A bare name such as "run.csv" has an empty parent path, so the current folder is checked
  // instead; creating an entry needs write and search permission on the folder.
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    why = "cannot create \"" + path + "\": " + zeb7::ErrnoText(errno);
    return false;
  }
  return true;
}

int runLog(const GlobalOptions& opts, const std::vector<std::string>& names, int target, double duration,
           const std::string& csv) {
  // The set exists only to catch a repeated name, which is a usage error found before any
  // connection is opened.
  std::set<std::string> unique;
  for (const auto& n : names)
    if (!unique.insert(n).second) {
      std::cerr << "zeb7ctl: " << n << " is named twice\n";
      return kExitUsage;
    }
  std::string why;
  // The path is checked before the session opens, so a bad --csv fails without waiting for
  // synchronisation.
  if (!recordablePath(csv, why)) {
    std::cerr << "zeb7ctl: " << why << "\n";
    return kExitFailure;
  }
  std::unique_ptr<DriveSession> session;
  if (int rc = openSynchronisedSession(opts, session)) return rc;
  zeb7::TDriveModel& model = session->model();
  zeb7::TDataLogger logger(model);
  bool unknown = false;
  // The loop goes on after a failed name, so every unknown or refused name is reported in one run
  // before the usage exit.
  for (const auto& n : names) {
    zeb7::TParameter* p = model.ParameterList.GetParameterByName(zeb7::Utf8ToLatin1(n), target);
    if (!p) {
      std::cerr << "zeb7ctl: target " << target << " has no parameter " << n << "\n";
      unknown = true;
      continue;
    }
    if (!logger.AddParameter(p->Key(), why)) {
      std::cerr << "zeb7ctl: " << why << "\n";
      unknown = true;
    }
  }
  if (unknown) return kExitUsage;

  std::string failure;
  // Each message overwrites the one before, so the last one is at hand to report after the loop
  // ends.
  logger.OnMessage = [&](const std::string& line) { failure = line; };
  // The logger is started before recording begins; Stop is reached only after StopRecording has
  // succeeded.
  logger.Start();
  if (!logger.StartRecording(csv, why)) {
    std::cerr << "zeb7ctl: " << why << "\n";
    return kExitFailure;
  }
  const bool tty = isatty(STDERR_FILENO);
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto lastShown = start;
  // A duration of 0, the default when --duration is left out, means no time limit; the loop then
  // ends only when recording stops on its own or on Ctrl-C.
  while (logger.Recording() && !Connection::interrupted() && (duration <= 0 || elapsed() < duration)) {
    // The predicate is never true, so each call serves the link for up to 50 ms before the
    // logger's Tick.
    session->conn().serveUntil([] { return false; }, std::chrono::milliseconds(50));
    logger.Tick();
    const auto now = std::chrono::steady_clock::now();
    // Progress is drawn only on a terminal and at most every 500 ms; the leading carriage return
    // redraws the same line.
    if (tty && now - lastShown >= std::chrono::milliseconds(500)) {
      lastShown = now;
      std::fprintf(stderr, "\rRecording %s: %.0f s, %llu rows ", csv.c_str(), elapsed(),
                   static_cast<unsigned long long>(logger.RecordedRows()));
      std::fflush(stderr);
    }
  }
  // Blanks the progress line and returns the cursor, so the messages that follow start on a clean
  // line.
  if (tty) std::fprintf(stderr, "\r%*s\r", 60, "");
  if (!logger.Recording()) {  // a write failed: the file keeps its complete rows
    std::cerr << "zeb7ctl: " << failure << "\n";
    return kExitFailure;
  }
  if (!logger.StopRecording(why)) {
    std::cerr << "zeb7ctl: " << why << "\n";
    return kExitFailure;
  }
  logger.Stop();
  uint64_t values = 0;
  // The values received over all channels decide the result: with none, the run fails below even
  // though the file was written and the summary printed.
  for (size_t i = 0; i < logger.ChannelCount(); ++i) values += logger.Channel(i).ValuesReceived();
  std::cerr << "log: " << logger.RecordedRows() << " rows (" << values << " values, " << logger.Events().Size()
            << " events) in " << csv << "\n";
  if (values == 0) {
    std::cerr << "zeb7ctl: no value from the drive on " << session->conn().device() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

// Parsed options live in shared_ptr storage that the returned runner captures by value, so they
// outlive this setup lambda; opts is captured by reference and must outlive the runner.
const VerbRegistrar registrar{Verb{[](CLI::App& app, const GlobalOptions& opts) {
  auto* sc = app.add_subcommand("log", "record parameters and the drive's events into a CSV file");
  auto names = std::make_shared<std::vector<std::string>>();
  auto target = std::make_shared<int>(0);
  auto duration = std::make_shared<double>(0);
  auto csv = std::make_shared<std::string>();
  sc->add_option("NAME", *names, "firmware names of the parameters")->required();
  sc->add_option("--target", *target, "target 0 to 9 (default 0)")->check(CLI::Range(0, 9));
  // The check accepts 0.001 s up to 366 days, so 0 can only come from leaving the option out.
  sc->add_option("--duration", *duration, "seconds to record (default: until Ctrl-C)")
      ->check(CLI::Range(0.001, 366.0 * 86400));
  sc->add_option("--csv", *csv, "the CSV file to write")->required();
  return std::function<int()>(
      [&opts, names, target, duration, csv] { return runLog(opts, *names, *target, *duration, *csv); });
}}};

}  // namespace

}  // namespace zeb7ctl
