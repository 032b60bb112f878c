/*
 * Builds a data model on top of a Connection and waits, in several ways, for the drive to be read.
 * serve is the common wait: it runs the executor in 50 ms slices and fails on an interrupt, when
 * the link's good-answer count stops changing for the stall time, or when the overall limit
 * passes. synchronise restarts the project search and waits until every target is done, absent or
 * given up; findTargets waits only for version answers; awaitDriveValues waits until no value of a
 * present target still comes from the cache. The connection is destroyed before the model.
 * formatValue and parseValue convert raw values to and from text, treating a negative type number
 * as a 32-bit float.
 */
#include "DriveSession.h"

#include "link/TextCodec.h"
#include "model/DatabaseCache.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace zeb7ctl {

namespace {

// Overall cap on one synchronisation, passed to serve as its limit.
constexpr auto kSyncLimit = std::chrono::minutes(15);
// Targets that never answer keep the synchronisation from ending; after this
// long with everything else settled they count as absent.
constexpr auto kSilentGrace = std::chrono::seconds(2);
// A drive that answers nothing for this long has gone (silent targets cost a
// few seconds of timeouts per cycle, so this is not shorter).
constexpr auto kStall = std::chrono::seconds(10);

// Targets still silent this long after the first version answer are taken as
// absent, so that the cycle stops spending timeouts on them.
void dropSilentTargets(zeb7::TDriveModel& m) {
  // Only targets with neither a version answer nor an absent mark change; targets already absent
  // stay as they are.
  for (auto& ti : m.TargetInfo)
    if (!ti.fVersionSeen && !ti.fNotPresent) ti.fNotPresent = true;
}

}  // namespace

// The cache is used only when opts.cache is set and a default directory exists. Its messages go to
// stderr whenever opts.cache is set.
DriveSession::DriveSession(const GlobalOptions& opts) {
  model_ = std::make_unique<zeb7::TDriveModel>();
  if (opts.cache) {
    const std::string dir = zeb7::TDatabaseCache::DefaultDirectory();
    if (!dir.empty()) model_->UseDatabaseCache(std::make_shared<zeb7::TDatabaseCache>(dir));
    model_->Cache.OnMessage = [](const std::string& line) { std::cerr << "zeb7ctl: " << line << std::endl; };
  }
  // A verb that reads one value turns this off: it would wait behind the others.
  model_->ParameterList.ReadCachedValues = true;
  // May throw ConnectionError, which openSession catches. The model exists first, because Run
  // attaches it to the new link.
  conn_ = std::make_unique<Connection>(opts);
  model_->Run(conn_->comm());
  // Lost requests to targets that do not exist are expected; keep the last
  // message for the report of a failure instead of printing each one.
  conn_->setErrorSink([this](const std::string& s) { lastLinkMessage_ = s; });
}

DriveSession::~DriveSession() {
  // The worker goes first: it calls the model's idle function.
  conn_.reset();
  // The model is destroyed after the connection.
  model_.reset();
}

// On failure, session keeps its earlier value, because make_unique throws before the assignment.
int openSession(const GlobalOptions& opts, std::unique_ptr<DriveSession>& session) {
  if (!Connection::driveGiven(opts)) {
    std::cerr << "zeb7ctl: no drive given: use --port DEVICE or --simulate [DRIVE.json]\n";
    return kExitUsage;
  }
  try {
    session = std::make_unique<DriveSession>(opts);
  } catch (const ConnectionError& e) {
    std::cerr << "zeb7ctl: " << e.what() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

int openSynchronisedSession(const GlobalOptions& opts, std::unique_ptr<DriveSession>& session,
                            std::optional<int> onlyTarget) {
  // Any nonzero code from openSession is returned unchanged.
  if (int rc = openSession(opts, session)) return rc;
  std::string why;
  if (!session->synchronise(why, onlyTarget)) {
    std::cerr << "zeb7ctl: " << why << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

// Progress means comm.Good() changed between slices. For example, with a 10 s stall and Good stuck
// at 120 for over 10 s, serve fails with "does not answer" and adds the last link message. The
// limit counts from the start, however much progress is made.
bool DriveSession::serve(const std::function<bool()>& done, std::chrono::milliseconds limit, std::string& why,
                         std::chrono::milliseconds stall) {
  auto& comm = conn_->comm();
  const auto start = std::chrono::steady_clock::now();
  auto lastAnswer = start;
  int32_t lastGood = comm.Good();
  while (!done()) {
    conn_->serveUntil(done, std::chrono::milliseconds(50));
    if (Connection::interrupted()) {
      why = "interrupted";
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (comm.Good() != lastGood) {
      lastGood = comm.Good();
      lastAnswer = now;
    } else if (now - lastAnswer > stall) {
      why = "the drive on " + conn_->device() + " does not answer";
      if (!lastLinkMessage_.empty()) why += " (" + lastLinkMessage_ + ")";
      return false;
    }
    if (now - start > limit) {
      why = "the drive on " + conn_->device() + " did not finish in time";
      return false;
    }
  }
  return true;
}

bool DriveSession::synchronise(std::string& why, std::optional<int> onlyTarget) {
  auto& m = *model_;
  m.ProjectState.Reset();
  m.ProjectState.Restart();
  m.ProjectState.SearchParams();
  // Progress is shown only when stderr is a terminal, and only when the percentage changes; the \r
  // rewrites the same line.
  const bool tty = isatty(STDERR_FILENO);
  int shown = -1;
  std::chrono::steady_clock::time_point firstSeen{};
  auto done = [&] {
    if (tty && m.ProjectState.ProgressVisible() && m.ProjectState.ProgressPercent() != shown) {
      shown = m.ProjectState.ProgressPercent();
      std::cerr << "\rSynchronising with the drive: " << shown << "%" << std::flush;
    }
    // With a single target requested, the wait ends as soon as that target is absent, or has sent
    // its version and is done, whatever the other targets do.
    if (onlyTarget) {
      const auto& ti = m.TargetInfo[*onlyTarget];
      if (ti.fNotPresent || (ti.fVersionSeen && ti.TargetState == zeb7::statDone)) return true;
    }
    // Each target counts at most once: as absent, as silent, or as present once done. A target
    // whose version was seen but is not yet done is in no count, so a sum below kTargetCount means
    // one is still reading.
    int present = 0, silent = 0, dropped = 0;
    for (const auto& ti : m.TargetInfo) {
      if (ti.fNotPresent)
        ++dropped;
      else if (!ti.fVersionSeen)
        ++silent;
      else if (ti.TargetState == zeb7::statDone)
        ++present;
    }
    const auto now = std::chrono::steady_clock::now();
    if (present + silent + dropped < zeb7::kTargetCount) {  // some target still reading
      // The grace time runs from the first check that finds a target still reading.
      if (firstSeen == std::chrono::steady_clock::time_point{}) firstSeen = now;
      if (silent > 0 && now - firstSeen >= kSilentGrace) dropSilentTargets(m);
      return false;
    }
    // When every target is settled and none is present, the wait ends only if none is silent;
    // otherwise it goes on until serve gives up.
    if (present == 0) return silent == 0;  // every target refused
    if (firstSeen == std::chrono::steady_clock::time_point{}) firstSeen = now;
    if (silent > 0) {
      if (now - firstSeen < kSilentGrace) return false;
      dropSilentTargets(m);
    }
    // Done once no update is in progress, or at once after silent targets were dropped.
    return !m.ProjectState.fUpdateInProgress() || silent > 0;
  };
  const bool ok = serve(done, kSyncLimit, why, kStall);
  // Overwrites the progress line with 40 spaces and returns to the start of the line.
  if (tty && shown >= 0) std::cerr << "\r" << std::string(40, ' ') << "\r" << std::flush;
  if (!ok) return false;
  if (onlyTarget) {
    // The requested target must have sent its version and must not be marked absent.
    if (!m.TargetInfo[*onlyTarget].fVersionSeen || m.TargetInfo[*onlyTarget].fNotPresent) {
      why = "the drive on " + conn_->device() + " has no target " + std::to_string(*onlyTarget);
      return false;
    }
    return true;
  }
  // Marks the remaining silent targets absent, so presentTargets lists only targets that answered.
  dropSilentTargets(m);
  if (presentTargets().empty()) {
    why = "the drive on " + conn_->device() + " reports no target with parameters";
    return false;
  }
  return true;
}

bool DriveSession::awaitDriveValues(std::string& why) {
  auto& m = *model_;
  // Cached values are read again from the drive. The check holds the model lock while it scans,
  // and waits while any parameter of a present target is still marked fFromCache.
  m.ParameterList.ReadCachedValues = true;
  auto done = [&] {
    auto lock = m.Lock();
    for (int pos = 0; pos < m.ParameterList.Count(); ++pos) {
      const zeb7::TParameter* p = m.ParameterList.At(pos);
      if (p->fFromCache && !m.TargetInfo[p->P.iMyTarget].fNotPresent) return false;
    }
    return true;
  };
  return serve(done, std::chrono::minutes(2), why, kStall);
}

bool DriveSession::findTargets(std::string& why) {
  auto& m = *model_;
  // Only Reset is called, without Restart or SearchParams, so this waits for version answers only.
  m.ProjectState.Reset();  // targets stay at statLoadingPrj: version answers are only stored
  std::chrono::steady_clock::time_point firstSeen{};
  auto done = [&] {
    int known = 0, seen = 0;
    for (const auto& ti : m.TargetInfo) {
      if (ti.fVersionSeen) ++seen;
      if (ti.fVersionSeen || ti.fNotPresent) ++known;
    }
    // Done when every target has answered or is absent. Otherwise, once a version has been seen,
    // it waits 2 s more. With no version at all, it waits until the stall time or the 30 s limit.
    if (known == zeb7::kTargetCount) return true;
    if (seen == 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (firstSeen == std::chrono::steady_clock::time_point{}) firstSeen = now;
    return now - firstSeen >= kSilentGrace;
  };
  if (!serve(done, std::chrono::seconds(30), why, kStall)) return false;
  dropSilentTargets(m);
  if (presentTargets().empty()) {
    why = "the drive on " + conn_->device() + " reports no target with parameters";
    return false;
  }
  return true;
}

std::vector<int> DriveSession::presentTargets() const {
  std::vector<int> out;
  for (int t = 0; t < zeb7::kTargetCount; ++t)
    if (model_->TargetInfo[t].fVersionSeen && !model_->TargetInfo[t].fNotPresent) out.push_back(t);
  return out;
}

// A negative typeNr means the low 32 bits of raw hold a float's bits, printed in shortest form;
// for example, raw 0x3FC00000 gives "1.5". Any other type prints raw as a decimal integer.
std::string formatValue(int64_t raw, int32_t typeNr) {
  char buf[64];
  if (typeNr < 0) {
    const auto bits = static_cast<uint32_t>(raw);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, raw);
  return std::string(buf, r.ptr);
}

bool parseValue(const std::string& text, int32_t typeNr, int64_t& raw) {
  const char* b = text.data();
  const char* e = text.data() + text.size();
  // Empty text is rejected.
  if (b == e) return false;
  if (typeNr < 0) {
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // The whole text must parse and be finite, then it is narrowed to float. For example, "-1"
    // stores the bits 0xBF800000, sign-extended, so raw is negative.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) return false;
    const float f = static_cast<float>(d);
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    raw = bits;  // sign-extended, as the display windows send it
    return true;
  }
  bool neg = false;
  if (*b == '-' || *b == '+') {
    neg = *b == '-';
    ++b;
  }
  int base = 10;
  // A 0x or 0X prefix is taken only when at least one character follows it.
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    base = 16;
    b += 2;
  }
  uint64_t u = 0;
  auto r = std::from_chars(b, e, u, base);
  // b == e rejects a lone sign such as "-". r.ptr != e rejects trailing characters.
  if (b == e || r.ec != std::errc() || r.ptr != e) return false;
  // The decimal range check lets "-9223372036854775808" through. u is 2^63, and 0 - u wraps to the
  // same bits, giving the smallest int64. Hex input is not range-checked, so "0xFFFFFFFFFFFFFFFF"
  // gives -1.
  if (base == 10 && u > (neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1)) return false;
  raw = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

}  // namespace zeb7ctl
