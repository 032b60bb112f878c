/*
 * Opens the command-line tool's link to a drive. The drive is either a virtual drive started in
 * this process, with its device path used, or the port named in the options. The constructor then
 * builds a queue executor and a communication interface on port table entry 1, opens it and
 * resumes its worker. SIGINT and SIGTERM only set a flag, which serveUntil and callers test
 * through interrupted() so that long waits can end. While opening, error messages are stored and
 * thrown as ConnectionError; after that a message is printed only when it differs from the last
 * one. The destructor clears the message sinks before the interface goes, then stops the virtual
 * drive.
 */
#include "Connection.h"

#include "DriveDescription.h"
#include "SimServer.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace zeb7ctl {

namespace {

// Atomic because the signal handler writes it while the main thread reads it.
std::atomic<bool> gInterrupted{false};

extern "C" void onInterrupt(int) { gInterrupted = true; }

void printError(const std::string& s) { std::cerr << "zeb7ctl: " << s << std::endl; }

}  // namespace

bool Connection::interrupted() { return gInterrupted; }

Connection::Connection(const GlobalOptions& opts) {
  // Cleared so that an interrupt seen by an earlier Connection does not end this one's waits.
  gInterrupted = false;
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  // Ignored, so that writing to a closed pipe returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  if (opts.simulate) {
    zeb7::sim::DriveDescription d;
    try {
      // An empty drive name selects the default drive. Load errors are rethrown as
      // ConnectionError, so callers need to catch only one type.
      d = opts.simulateDrive.empty() ? zeb7::sim::defaultDrive() : zeb7::sim::loadDriveFile(opts.simulateDrive);
    } catch (const std::exception& e) {
      throw ConnectionError(e.what());
    }
    try {
      sim_ = std::make_unique<zeb7::sim::SimServer>(std::move(d), zeb7::sim::SimOptions{});
    } catch (const std::exception& e) {
      throw ConnectionError(std::string("cannot start the virtual drive: ") + e.what());
    }
    sim_->start();
    device_ = sim_->devicePath();
  } else if (!opts.port.empty()) {
    device_ = opts.port;
  } else {
    throw ConnectionError("no drive given: use --port DEVICE or --simulate");
  }

  executor_ = std::make_unique<zeb7::TQueueExecutor>();
  comm_ = std::make_unique<zeb7::TCommInterface>(*executor_);
  comm_->PortTable().SetEntry(1, device_);
  comm_->SetComPort(1);
  // Opening runs on this (the main) thread, so the error message arrives directly.
  comm_->SetOnErrorMessage([this](const std::string& s) { lastError_ = s; });
  // The destructor does not run when the constructor throws, so the interface is dropped and the
  // virtual drive stopped here. The stored message is preferred to the generic one.
  if (!comm_->OpenCom()) {
    std::string why = lastError_.empty() ? "Error opening " + device_ : lastError_;
    comm_.reset();
    if (sim_) sim_->stop();
    throw ConnectionError(why);
  }
  // A vanished device repeats its message every reopen attempt: show it once until
  // something else is reported.
  comm_->SetOnErrorMessage([this](const std::string& s) {
    // An identical message is dropped. For example, a device that fails every reopen prints once
    // until a different message arrives.
    if (s == lastError_) return;
    lastError_ = s;
    printError(s);
  });
  comm_->Resume();
}

Connection::~Connection() {
  if (comm_) {
    // The worker's last messages come while it ends; the sinks may point into
    // a caller's frame that is already gone.
    comm_->SetOnDebugMessage(nullptr);
    comm_->SetOnErrorMessage(nullptr);
    comm_.reset();
  }
  if (sim_) sim_->stop();
}

// Replaces the repeat-suppressing sink. comm_ exists after every successful construction.
void Connection::setErrorSink(zeb7::TMessageFunction sink) { comm_->SetOnErrorMessage(std::move(sink)); }

bool Connection::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                            bool stopOnInterrupt) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Tests done() once more, so a condition met right at the deadline or at the interrupt still
    // counts as success.
    if ((stopOnInterrupt && gInterrupted) || std::chrono::steady_clock::now() >= end) return done();
    executor_->WaitAndProcess(10);
  }
  return true;
}

// Returns null with exitCode set: kExitUsage when no drive is given, kExitFailure when opening
// throws ConnectionError. Other exceptions pass through.
std::unique_ptr<Connection> Connection::openOrReport(const GlobalOptions& opts, int& exitCode) {
  if (!driveGiven(opts)) {
    std::cerr << "zeb7ctl: no drive given: use --port DEVICE or --simulate [DRIVE.json]\n";
    exitCode = kExitUsage;
    return nullptr;
  }
  try {
    return std::make_unique<Connection>(opts);
  } catch (const ConnectionError& e) {
    std::cerr << "zeb7ctl: " << e.what() << "\n";
    exitCode = kExitFailure;
    return nullptr;
  }
}

}  // namespace zeb7ctl
