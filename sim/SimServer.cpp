/*
 * Serves the virtual drive on the master side of a pseudo-terminal from a single loop. Bytes read
 * from the PC go to the codec, each decoded data frame is answered by VirtualDrive, and the fault
 * decision then shapes the answer before it is queued in pending_ under the time it may leave.
 * pumpOutput moves answers that are due into out_, optionally paced at the wire speed, and
 * flushOutput writes out_ to the master as far as it takes it. The eventfd lets stop() end a wait,
 * control lines from the FIFO run through control() under the drive's mutex, and statsMutex_
 * guards the counters and also keeps log lines from interleaving.
 */
#include "SimServer.h"

#include "ControlCommands.h"
#include "LineCodec.h"
#include "PtyPort.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace zeb7::sim {

namespace {

// pumpOutput discards an answer that would push out_ past this size instead of queueing it, so
// that answer is neither written nor counted.
constexpr size_t kMaxOutput = 1 << 16;  // a PC that stops reading must not grow us forever
// The loop never waits longer than this, because nextEvent starts at the next link check.
constexpr auto kLinkCheck = std::chrono::milliseconds(500);
// Pause after a hang-up, while no process holds the device.
constexpr auto kIdleWait = std::chrono::milliseconds(5);

// Any type other than the three listed is logged as none.
const char* typeName(TTelegramType t) {
  switch (t) {
    case ttNormal: return "data";
    case ttAck: return "ack";
    case ttNak: return "nak";
    default: return "none";
  }
}

// A deadline already in the past becomes zero, so ppoll returns at once instead of getting a
// negative time; for example 1.5 s becomes 1 second and 500000000 nanoseconds.
timespec toTimespec(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  timespec ts;
  ts.tv_sec = time_t(d.count() / 1'000'000'000);
  ts.tv_nsec = long(d.count() % 1'000'000'000);
  return ts;
}

}  // namespace

// Members are built in declaration order, so faults_ reads opt_.faults only after opt_ has taken
// the options.
SimServer::SimServer(DriveDescription description, SimOptions options)
    : drive_(std::move(description)), opt_(std::move(options)), faults_(opt_.faults) {
  if (opt_.living) drive_.setMotion(std::make_unique<DriveMotion>(opt_.livingSeed));
  pty_ = std::make_unique<PtyPort>();
  codec_ = std::make_unique<LineCodec>();
  // The link points at the slave path, so the pty has to be created first.
  if (!opt_.linkPath.empty()) link_ = std::make_unique<DeviceLink>(opt_.linkPath, pty_->slavePath());
  if (!opt_.logPath.empty()) {
    log_ = std::fopen(opt_.logPath.c_str(), "w");
    if (!log_)
      throw std::system_error(errno, std::generic_category(), "cannot write the log " + opt_.logPath);
  }
  if (!opt_.controlPath.empty()) {
    struct stat st{};
    // An existing path that is not a FIFO is refused rather than replaced; an existing FIFO is
    // reused, since EEXIST from mkfifo is accepted below.
    if (::stat(opt_.controlPath.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode))
      throw std::runtime_error("control path " + opt_.controlPath + " exists and is not a FIFO");
    if (::mkfifo(opt_.controlPath.c_str(), 0600) != 0 && errno != EEXIST)
      throw std::system_error(errno, std::generic_category(), "cannot create the control FIFO " + opt_.controlPath);
    // Opened for writing too, so the FIFO never reports end of file between writers.
    controlFd_ = ::open(opt_.controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (controlFd_ < 0)
      throw std::system_error(errno, std::generic_category(), "cannot open the control FIFO " + opt_.controlPath);
  }
  // stop() writes to this eventfd from another thread to end a ppoll wait; it is non-blocking, so
  // draining it in loop never hangs.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  // Every t_ms in the log counts from this moment.
  start_ = Clock::now();
}

// The thread is joined before the log and descriptors it uses are closed; the FIFO path is
// unlinked whether it was created here or found.
SimServer::~SimServer() {
  stop();
  if (log_) std::fclose(log_);
  if (controlFd_ >= 0) {
    ::close(controlFd_);
    ::unlink(opt_.controlPath.c_str());
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

const std::string& SimServer::devicePath() const { return pty_->slavePath(); }

// Returns a copy taken under the lock, so the caller sees one consistent set of counters while the
// loop keeps counting.
SimStats SimServer::stats() const {
  std::lock_guard lock(statsMutex_);
  return stats_;
}

// Does nothing while a thread is already running. An exception from the loop, such as a failed
// poll, ends the thread with a message on standard error and never reaches the caller.
void SimServer::start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] {
    try {
      loop(nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zeb7-sim: %s\n", e.what());
    }
  });
}

// The flag is set before the wake, so the woken loop sees it; without a started thread only the
// flag and the eventfd change.
void SimServer::stop() {
  stop_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
}

// Runs in the caller's thread; stop_ is not cleared here, so after stop() a later run returns at
// once.
void SimServer::run(const std::atomic<bool>& stopFlag) { loop(&stopFlag); }

void SimServer::wake() {
  uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]] auto r = ::write(wakeFd_, &one, sizeof one);
}

// The drive mutex is released before logging, so this method never holds both locks at once; it is
// called from readControl inside the loop as well as from other threads.
std::string SimServer::control(const std::string& jsonLine) {
  std::string err;
  {
    std::lock_guard lock(drive_.mutex());
    err = applyControl(drive_, jsonLine);
  }
  if (log_) {
    std::lock_guard lock(statsMutex_);
    nlohmann::json j{{"t_ms", std::chrono::duration<double, std::milli>(Clock::now() - start_).count()},
                     {"dir", "control"},
                     {"command", jsonLine}};
    if (!err.empty()) j["error"] = err;
    // With the replace handler, invalid UTF-8 in the command line is substituted instead of making
    // dump throw.
    std::fprintf(log_, "%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(log_);
  }
  return err;
}

// Only data frames log their bytes, as two lower-case hex digits each, so 0x01 0xAB becomes
// "01ab"; acknowledgements and refusals log length 0 and empty data.
void SimServer::logTelegram(const char* dir, const TTelegram& t, const std::string& fault) {
  if (!log_) return;
  static const char* hex = "0123456789abcdef";
  std::string data;
  if (t.ttType == ttNormal)
    for (int i = 0; i < t.bLength; ++i) {
      data += hex[t.baData[i] >> 4];
      data += hex[t.baData[i] & 15];
    }
  nlohmann::json j{{"t_ms", std::chrono::duration<double, std::milli>(Clock::now() - start_).count()},
                   {"dir", dir},
                   {"type", typeName(t.ttType)},
                   {"ident", t.bIdent},
                   {"command", t.bCommand},
                   {"target", t.bTarget},
                   {"length", t.ttType == ttNormal ? t.bLength : 0},
                   {"data", data}};
  if (!fault.empty()) j["fault"] = fault;
  // The JSON is built outside the lock; only the write and flush are serialized.
  std::lock_guard lock(statsMutex_);
  std::fprintf(log_, "%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(log_);
}

// arrival is the time the request finished arriving (paced or real), and any delay is counted from
// it.
void SimServer::onRequest(const TTelegram& req, Clock::time_point arrival) {
  {
    std::lock_guard lock(statsMutex_);
    ++stats_.requests;
  }
  logTelegram("request", req, {});
  TTelegram ans = drive_.answer(req);
  FaultDecision f = faults_.decide();
  // A drop is counted even when the drive had no answer to send.
  if (ans.ttType == ttNone || f.drop) {
    if (f.drop) {
      std::lock_guard lock(statsMutex_);
      ++stats_.dropped;
    }
    logTelegram("answer", ans, f.drop ? "drop" : "");
    return;
  }
  // An injected refusal replaces the whole answer, and its length is cleared so it carries no
  // data.
  if (f.nak) {
    ans.ttType = ttNak;
    ans.bLength = 0;
  }
  logTelegram("answer", ans, f.describe());
  Pending p;
  // Garbage is queued ahead of the frame, so the PC gets the noise first; answerBytes keeps only
  // the frame's share for the statistics.
  p.bytes = f.garbage;
  std::vector<uint8_t> frame = codec_->encode(ans);
  // The frame is damaged after encoding, so the change acts on the bytes exactly as they go out.
  FaultInjector::corrupt(frame, f.corruption, f.position);
  p.answerBytes = frame.size();
  p.bytes.insert(p.bytes.end(), frame.begin(), frame.end());
  {
    std::lock_guard lock(statsMutex_);
    if (f.nak) ++stats_.naked;
    if (f.delay) ++stats_.delayed;
    if (f.corruption != Corruption::None) ++stats_.corrupted;
    stats_.garbageBytes += f.garbage.size();
  }
  // Answers with equal ready times stay in arrival order, because a multimap inserts after its
  // equal keys.
  Clock::time_point ready = arrival;
  if (f.delay) ready += std::chrono::milliseconds(opt_.faults.delayMs);
  pending_.emplace(ready, std::move(p));
}

// Moves answers whose time has come to the output. Paced, an answer leaves when the
// wire would have carried its last byte; the wire carries one answer at a time.
void SimServer::pumpOutput(Clock::time_point now, Clock::time_point& nextEvent) {
  // Entries come out earliest first, so once the head is not yet due, none of the rest is due
  // either.
  while (!pending_.empty()) {
    auto it = pending_.begin();
    if (it->first > now) {
      nextEvent = std::min(nextEvent, it->first);
      return;
    }
    Clock::time_point done = it->first;
    if (opt_.pace) {
      // An answer cannot start until the wire is free of the one before it, and garbage bytes take
      // wire time too; for example, 20 bytes due at t with the wire busy until t + 1 ms leave at t
      // + 1 ms + wireTime(20) = t + 1 ms + 1736111 ns.
      done = std::max(it->first, outWireFree_) + wireTime(it->second.bytes.size());
      if (done > now) {
        nextEvent = std::min(nextEvent, done);
        return;
      }
      // outWireFree_ advances only when an answer actually leaves, so an answer that has to wait
      // is worked out again on a later pass.
      outWireFree_ = done;
    }
    // An answer that does not fit is still removed from pending_ but is neither written nor
    // counted.
    if (out_.size() + it->second.bytes.size() <= kMaxOutput) {
      out_.insert(out_.end(), it->second.bytes.begin(), it->second.bytes.end());
      std::lock_guard lock(statsMutex_);
      ++stats_.answers;
      stats_.answerBytes += it->second.answerBytes;
    }
    pending_.erase(it);
  }
}

// A partial write removes only the bytes written and tries again. EAGAIN leaves the rest for a
// later POLLOUT, and a zero-length write or any other error counts as the PC having closed the
// device.
void SimServer::flushOutput() {
  while (!out_.empty()) {
    ssize_t n = ::write(pty_->masterFd(), out_.data(), out_.size());
    if (n > 0) {
      out_.erase(out_.begin(), out_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    sessionLost();  // EIO: nobody holds the device
    return;
  }
}

// The PC closed the device: what was on its way belongs to the old session.
void SimServer::sessionLost() {
  // Resetting the codec drops any half-received frame, so the next session starts decoding fresh.
  connected_ = false;
  codec_->reset();
  pending_.clear();
  out_.clear();
}

// Drains the non-blocking FIFO, then runs each complete line as a control command; an unfinished
// last line waits in controlBuf_ for the rest. Blank lines are skipped, refused commands only go
// to standard error, and more than 64 KiB without a newline is thrown away.
void SimServer::readControl() {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(controlFd_, buf, sizeof buf);
    if (n <= 0) break;
    controlBuf_.append(buf, size_t(n));
  }
  size_t nl;
  while ((nl = controlBuf_.find('\n')) != std::string::npos) {
    std::string line = controlBuf_.substr(0, nl);
    controlBuf_.erase(0, nl + 1);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string err = control(line);
    if (!err.empty()) std::fprintf(stderr, "zeb7-sim: control: %s\n", err.c_str());
  }
  if (controlBuf_.size() > 65536) controlBuf_.clear();
}

// extra is run's stop flag, or null when started from start().
void SimServer::loop(const std::atomic<bool>* extra) {
  // Paced frames are due every millisecond or so; the default 50 us timer slack
  // would stretch the wire.
  if (opt_.pace) ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  auto stopping = [&] { return stop_.load() || (extra && extra->load()); };
  Clock::time_point nextLinkCheck = Clock::now() + kLinkCheck;
  uint8_t buf[4096];
  while (!stopping()) {
    Clock::time_point now = Clock::now();
    if (now >= nextLinkCheck) {
      if (link_) link_->refresh();
      nextLinkCheck = now + kLinkCheck;
    }
    // pumpOutput may bring this forward to the next answer that is due or paced out.
    Clock::time_point nextEvent = nextLinkCheck;
    pumpOutput(now, nextEvent);
    if (!out_.empty()) flushOutput();

    pollfd fds[3];
    // POLLOUT is requested only while output is waiting; a writable master would otherwise wake
    // the loop constantly.
    fds[0] = {pty_->masterFd(), short(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
    fds[1] = {wakeFd_, POLLIN, 0};
    fds[2] = {controlFd_, POLLIN, 0};
    timespec ts = toTimespec(nextEvent - Clock::now());
    // Without a control FIFO only the first two entries are passed, so the unset third one is
    // never polled.
    int rc = ::ppoll(fds, controlFd_ >= 0 ? 3 : 2, &ts, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // Draining keeps the eventfd from staying readable; a wake only ends the wait so the stop
    // flags are checked again.
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      [[maybe_unused]] auto r = ::read(wakeFd_, &v, sizeof v);
    }
    if (controlFd_ >= 0 && (fds[2].revents & POLLIN)) readControl();

    bool hup = false;
    if (fds[0].revents & POLLIN) {
      for (;;) {
        ssize_t n = ::read(pty_->masterFd(), buf, sizeof buf);
        if (n > 0) {
          // The first bytes after a hang-up open a new session.
          if (!connected_) {
            connected_ = true;
            std::lock_guard lock(statsMutex_);
            ++stats_.sessions;
          }
          Clock::time_point arrival = Clock::now();
          // Paced, a chunk arrives when its last byte would have arrived, queued behind earlier
          // chunks; for example, 12 bytes on an idle wire arrive 1041666 ns after the read.
          if (opt_.pace) {
            inWireFree_ = std::max(inWireFree_, arrival) + wireTime(size_t(n));
            arrival = inWireFree_;
          }
          // The PC sends only data frames; anything else from it is ignored.
          int errors = codec_->feed(buf, size_t(n), [&](const TTelegram& t) {
            // Every frame decoded from one read gets the same arrival time.
            if (t.ttType == ttNormal) onRequest(t, arrival);
          });
          // Decode errors are only counted here.
          if (errors) {
            std::lock_guard lock(statsMutex_);
            stats_.decodeErrors += uint64_t(errors);
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A zero-length read or any other error also counts as a hang-up.
        hup = true;  // EIO: the slave side is closed
        break;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // A hang-up without readable data ends the session too.
      hup = true;
    }
    // Writes what the earlier flush in this pass could not.
    if (fds[0].revents & POLLOUT) flushOutput();
    if (hup) {
      // While nobody holds the device, connected_ is false and both queues are empty, so repeated
      // hang-ups do not run sessionLost again.
      if (connected_ || !pending_.empty() || !out_.empty()) sessionLost();
      // Nobody holds the device; the master keeps reporting hang-up until the PC opens
      // it again, so wait a little instead of spinning.
      pollfd w[2] = {{wakeFd_, POLLIN, 0}, {controlFd_, POLLIN, 0}};
      timespec idle = toTimespec(kIdleWait);
      ::ppoll(w, controlFd_ >= 0 ? 2 : 1, &idle, nullptr);
      // Control commands keep running while no PC holds the device.
      if (controlFd_ >= 0 && (w[1].revents & POLLIN)) readControl();
    }
  }
}

}  // namespace zeb7::sim
