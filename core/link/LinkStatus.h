#pragma once
// Which state the link to the drive is in, from what can be seen of it: the
// user's offline switch, whether the port is open, whether answers keep
// arriving (the link's good-telegram count) and whether the drive has been
// identified again since answers came back. A front end samples those a few
// times a second and shows Text() in the colour of Tone().
#include <cstdint>
#include <string>

namespace zeb7 {

enum TLinkState : uint8_t {
  lsNoLink,        // no communication interface (yet)
  lsOffline,       // "Go Offline": the port is released
  lsCannotOpen,    // the port does not open
  lsConnecting,    // the port is open, nothing answered yet
  lsReading,       // the drive answers; its database is being read
  lsNoAnswer,      // the port is open, the drive does not answer
  lsReconnecting,  // answers again after a loss; the drive is being identified again
  lsOnline,        // answering and identified
};

// The colour family of what the field shows.
enum TLinkTone : uint8_t { ltNeutral, ltGood, ltBusy, ltBad, ltDesign };

// One look at the link.
struct TLinkSample {
  uint32_t Tick = 0;            // milliseconds, wrapping
  bool HasLink = true;
  bool Offline = false;
  bool Opened = false;
  uint32_t Good = 0;            // answers matched so far
  bool Pending = true;          // telegrams wait for an answer: silence means something
  bool Synchronised = false;    // the drive's database is read (or confirmed)
  uint64_t VersionAnswers = 0;  // version answers of target 0 so far
};

class TLinkStatus {
 public:
  // Silence on a polled line longer than this is "no answer".
  static constexpr uint32_t kNoAnswerMs = 1500;
  // A port closed for less than this is being reopened by the worker (after
  // an answer timeout), not lost.
  static constexpr uint32_t kReopenGraceMs = 600;

  // `port` names the device in the texts; a virtual drive is named as such.
  void SetPort(std::string port) { port_ = std::move(port); }
  void SetVirtualDrive(bool v) { virtual_ = v; }
  void SetFirmwareName(std::string name) { firmware_ = std::move(name); }
  // Design mode does not change the link's state; the text and tone say it.
  void SetDesignMode(bool on) { designMode_ = on; }
  bool DesignMode() const { return designMode_; }

  // Takes a sample; returns whether the state changed.
  bool Update(const TLinkSample& s);

  TLinkState State() const { return state_; }
  bool Online() const { return state_ == lsOnline; }
  // Whether the drive is answering now (values that arrive are current).
  bool Answering() const { return state_ == lsReading || state_ == lsReconnecting || state_ == lsOnline; }
  std::string Text() const;
  TLinkTone Tone() const;
  // Why a click on a display must not send now ("" when it may; a display
  // whose value is old refuses by itself).
  std::string InputRefusal() const;

  static const char* StateName(TLinkState s);
  static constexpr const char* kNotSentNoLink = "Not sent: no connection to the drive";
  static constexpr const char* kNotSentDesignMode = "Not sent: design mode is on (Service > Modify)";

 private:
  TLinkState Next(const TLinkSample& s);
  TLinkState OpenState(const TLinkSample& s);
  std::string Drive() const;
  std::string OnPort() const;

  TLinkState state_ = lsNoLink;
  std::string port_;
  std::string firmware_;
  bool virtual_ = false;
  bool designMode_ = false;
  bool lost_ = false;  // was online, then lost; not online again yet
  bool openKnown_ = false;
  bool closedKnown_ = false;
  bool answering_ = false;
  uint32_t lastGood_ = 0;
  uint32_t lastAnswer_ = 0;
  uint32_t openSince_ = 0;
  uint32_t closedSince_ = 0;
  uint64_t versionsAtAnswer_ = 0;
};

}  // namespace zeb7
