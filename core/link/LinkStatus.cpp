/*
 * Turns each sample of the link into one of the link states, and renders that state as a status
 * text, a tone and a refusal reason. Update calls Next, which settles the offline and closed-port
 * cases itself and hands an open port to OpenState. OpenState watches the good-answer count for
 * movement and the version-answer count for a fresh identification. Timers and flags such as
 * openSince_, closedSince_, lastAnswer_, answering_ and lost_ carry over between samples, so
 * samples must arrive in tick order from one caller.
 */
#include "link/LinkStatus.h"

namespace zeb7 {

namespace {

// A short close that interrupts one of these states is treated as the worker reopening the port,
// not as a failure.
bool PortOpenState(TLinkState s) {
  return s == lsConnecting || s == lsReading || s == lsNoAnswer || s == lsReconnecting || s == lsOnline;
}

}  // namespace

bool TLinkStatus::Update(const TLinkSample& s) {
  const TLinkState next = Next(s);
  if (next == state_) return false;
  // Leaving online sets lost_, so that answers coming back later show as reconnecting rather than
  // reading; reaching online clears it.
  if (state_ == lsOnline) lost_ = true;
  if (next == lsOnline) lost_ = false;
  state_ = next;
  return true;
}

TLinkState TLinkStatus::Next(const TLinkSample& s) {
  // Offline or without an interface, all open and closed tracking is reset, so the next open
  // starts with fresh timers.
  if (!s.HasLink || s.Offline) {
    openKnown_ = closedKnown_ = answering_ = false;
    return s.HasLink ? lsOffline : lsNoLink;
  }
  if (!s.Opened) {
    if (!closedKnown_) {
      closedKnown_ = true;
      // Only the first closed sample sets the time. For example, closed at tick 1000: a sample at
      // 1500 is within the 600 ms grace and keeps an open state, while one at 1600 gives cannot
      // open. Unsigned subtraction keeps this right across a tick wrap.
      closedSince_ = s.Tick;
    }
    // The worker closes and reopens the port after an answer timeout.
    if (PortOpenState(state_) && s.Tick - closedSince_ < kReopenGraceMs) return state_;
    openKnown_ = answering_ = false;
    return lsCannotOpen;
  }
  // Reset so that a later close starts its grace period anew.
  closedKnown_ = false;
  return OpenState(s);
}

TLinkState TLinkStatus::OpenState(const TLinkSample& s) {
  // On the first open sample the good count becomes the baseline, so only answers after the open
  // count.
  if (!openKnown_) {
    openKnown_ = true;
    openSince_ = s.Tick;
    lastGood_ = s.Good;
    answering_ = false;
  }
  if (s.Good != lastGood_) {
    lastGood_ = s.Good;
    lastAnswer_ = s.Tick;
    if (!answering_) {
      answering_ = true;
      // The drive counts as identified by a version answer after this one.
      versionsAtAnswer_ = s.VersionAnswers;
    }
  } else if (!s.Pending) {
    lastAnswer_ = s.Tick;  // nothing asked, nothing missed
    // While nothing answers and nothing is asked, the connecting timer restarts, so a quiet line
    // does not turn into no answer.
    if (!answering_) openSince_ = s.Tick;
  } else if (answering_ && s.Tick - lastAnswer_ > kNoAnswerMs) {
    // Telegrams are pending and more than 1500 ms have passed since the last answer: answering
    // ends.
    answering_ = false;
  }
  // Not answering gives connecting for up to kNoAnswerMs after the open. For example, opened at
  // 2000: tick 3500 still gives connecting, 3501 gives no answer. Once in no answer it stays
  // there, never returning to connecting, until answers arrive.
  if (!answering_) return s.Tick - openSince_ <= kNoAnswerMs && state_ != lsNoAnswer ? lsConnecting : lsNoAnswer;
  // Online needs a synchronised database and a version answer newer than the count taken at the
  // first answer.
  if (s.Synchronised && s.VersionAnswers != versionsAtAnswer_) return lsOnline;
  if (state_ == lsOnline) return lsOnline;  // answering all along
  // Answers returning after a loss or after no answer show as reconnecting; the first answers
  // after an open show as reading.
  return lost_ || state_ == lsNoAnswer || state_ == lsReconnecting ? lsReconnecting : lsReading;
}

std::string TLinkStatus::Drive() const { return virtual_ ? "the virtual drive" : "the drive"; }

std::string TLinkStatus::OnPort() const {
  // A virtual drive has no port, so the suffix is empty.
  if (virtual_) return "";
  return " on " + (port_.empty() ? std::string("the serial port") : port_);
}

std::string TLinkStatus::Text() const {
  std::string t;
  const std::string port = port_.empty() ? std::string("the serial port") : port_;
  switch (state_) {
    case lsNoLink: t = "Not connected"; break;
    case lsOffline: t = "Offline: " + (virtual_ ? std::string("virtual drive") : port) + " released"; break;
    case lsCannotOpen: t = "Cannot open " + (virtual_ ? std::string("the virtual drive") : port); break;
    case lsConnecting: t = "Connecting to " + Drive() + OnPort() + " ..."; break;
    case lsReading: t = "Reading " + Drive() + OnPort() + " ..."; break;
    case lsNoAnswer: t = "No answer from " + Drive() + OnPort(); break;
    case lsReconnecting: t = "Reconnecting to " + Drive() + OnPort() + " ..."; break;
    case lsOnline:
      t = "Online: " + (firmware_.empty() ? std::string("drive") : firmware_) +
          (virtual_ ? std::string(" (virtual drive)") : " on " + port);
      break;
  }
  // Design mode only prefixes the text; the state itself is unchanged.
  return designMode_ ? "[Design mode] " + t : t;
}

TLinkTone TLinkStatus::Tone() const {
  // Design mode's tone takes precedence over every state.
  if (designMode_) return ltDesign;
  switch (state_) {
    case lsOnline: return ltGood;
    case lsConnecting:
    case lsReading:
    case lsReconnecting: return ltBusy;
    case lsCannotOpen:
    case lsNoAnswer: return ltBad;
    case lsNoLink:
    case lsOffline: break;
  }
  return ltNeutral;
}

std::string TLinkStatus::InputRefusal() const {
  if (designMode_) return kNotSentDesignMode;
  // Sending is refused unless the state is reading, reconnecting or online; an empty string means
  // it may send.
  if (!Answering()) return kNotSentNoLink;
  return "";
}

const char* TLinkStatus::StateName(TLinkState s) {
  switch (s) {
    case lsNoLink: return "no link";
    case lsOffline: return "offline";
    case lsCannotOpen: return "cannot open";
    case lsConnecting: return "connecting";
    case lsReading: return "reading";
    case lsNoAnswer: return "no answer";
    case lsReconnecting: return "reconnecting";
    case lsOnline: return "online";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

}  // namespace zeb7
