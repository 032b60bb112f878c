/*
 * Records drive parameters over time. Each TLogChannel registers as a display of one parameter in
 * the drive model. Each value that reaches it through SetRawValue is stamped with logger time,
 * formatted, stored in the channel's sample ring and, while recording, written to a CSV file.
 * TDataLogger also keeps an event ring, fed by the drive's status sink and by link-silence checks.
 * Tick trims old data, detects silence and flushes the file. Start attaches the channels and Stop
 * detaches them, and every change bumps generation_.
 */
#include "logger/DataLogger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "link/TextCodec.h"
#include "model/DriveModel.h"

namespace zeb7 {
namespace {

// A present target's version and status while the logger runs: often enough
// for the drive panel and the events, rarely enough to leave the line to the values.
constexpr int kHousekeepingMs = 200;

// This is the default clock for logger time; the system clock is read once, for wallAtZero_.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Kinds not listed fall back to leMessage.
TLogEventKind KindOf(TDriveEventKind k) {
  switch (k) {
    case deStatusMessage: return leMessage;
    case deControllerError: return leControllerError;
    case deRuntimeError: return leRuntimeError;
  }
  return leMessage;
}

}  // namespace

// ------------------------------------------------------------------ channel

TLogChannel::TLogChannel(TDataLogger& owner, const TDispParam& param) : owner_(owner) { SetParam(param); }

TLogChannel::~TLogChannel() = default;

void TLogChannel::SetParam(const TDispParam& param) {
  param_ = param;
  formatter_ = std::make_unique<TParamValueFormatter>(param);
}

// Every value the model delivers goes through OnValue, which owns all stamping and storing.
void TLogChannel::SetRawValue(int64_t raw) { owner_.OnValue(*this, raw); }

void TLogChannel::SetDispWinState(TDispWinState state) {
  // The database calls this after it took the channel out of the list (the
  // parameter got another name); the next refresh looks for it again.
  if (state == dwsNotVerified) attached_ = false;
}

void TLogChannel::UpdateDisplayWinFromParameter(const TDispParam& param, TDisplayList&) { SetParam(param); }

// Names and captions are kept as Latin-1 and converted on each call.
std::string TLogChannel::Name() const { return Latin1ToUtf8(param_.sFirmwareName); }
std::string TLogChannel::Caption() const { return Latin1ToUtf8(param_.sCaption); }

// ------------------------------------------------------------------ logger

TDataLogger::TDataLogger(TDriveModel& model, TClock clock) : model_(model), clock_(std::move(clock)) {
  if (!clock_) clock_ = SteadySeconds;
  // Logger time 0 is the moment of construction. wallAtZero_ pairs it with wall-clock time for the
  // axis labels and files.
  zero_ = clock_();
  wallAtZero_ = WallSeconds();
  broadcastId_ = model_.Context.Broadcaster.Subscribe([this](int msg, int64_t lParam) {
    // Only WM_REFRESH_DISPLAYS with lParam 1 or 2, and only while running, re-attaches the
    // channels.
    if (msg == WM_REFRESH_DISPLAYS && (lParam == 1 || lParam == 2) && running_) Reattach();
  });
  eventSinkId_ = model_.Status.AddEventSink([this](TDriveEventKind kind, const std::string& text) {
    // Status texts arrive as Cp1252 and are stamped with the current logger time.
    AddEvent(KindOf(kind), Now(), Cp1252ToUtf8(text));
  });
}

TDataLogger::~TDataLogger() {
  std::string ignored;
  // The file is closed and the channels detached before the callbacks are unregistered, so the
  // model holds no pointer to a channel being destroyed.
  StopRecording(ignored);
  Stop();
  model_.Status.RemoveEventSink(eventSinkId_);
  model_.Context.Broadcaster.Unsubscribe(broadcastId_);
}

double TDataLogger::Now() const { return clock_() - zero_; }

bool TDataLogger::AddParameter(int32_t key, std::string& why) {
  // The channel list stays fixed while recording, because the CSV columns are fixed when recording
  // starts.
  if (Recording()) {
    why = "Stop the recording before changing the parameters.";
    return false;
  }
  if (channels_.size() >= kMaxChannels) {
    why = "At most " + std::to_string(kMaxChannels) + " parameters can be logged.";
    return false;
  }
  for (const auto& c : channels_)
    if (c->Key() == key) {
      why = c->Name() + " is logged already.";
      return false;
    }
  TDispParam desc;
  {
    auto lock = model_.Lock();
    TParameter* p = model_.ParameterList.Find(key);
    if (!p) {
      // The key's high 16 bits are the target and the low bits the parameter. Key 131077 reads as
      // target 2, parameter 5.
      why = "Target " + std::to_string(key / 65536) + " has no parameter " + std::to_string(key % 65536) + ".";
      return false;
    }
    desc = p->Descriptor();
  }
  channels_.push_back(std::make_unique<TLogChannel>(*this, desc));
  // A channel added while stopped is attached by the next Start.
  if (running_) Attach(*channels_.back());
  ++generation_;
  return true;
}

bool TDataLogger::RemoveChannel(size_t index) {
  if (Recording() || index >= channels_.size()) return false;
  {
    auto lock = model_.Lock();
    // The display is removed from the model under its lock before the channel is destroyed.
    model_.ParameterList.RemoveDisplay(channels_[index].get());
  }
  channels_.erase(channels_.begin() + static_cast<std::ptrdiff_t>(index));
  ++generation_;
  return true;
}

std::vector<std::string> TDataLogger::ColumnNames() const {
  std::vector<std::string> names;
  for (const auto& c : channels_) {
    std::string n = c->Name();
    if (n.empty()) n = "P" + std::to_string(c->Key());
    // Names that occur more than once get their target appended, as "speed (target 1)" and "speed
    // (target 2)".
    const bool twice = std::count_if(channels_.begin(), channels_.end(), [&](const auto& o) {
                         return o->param_.sFirmwareName == c->param_.sFirmwareName;
                       }) > 1;
    if (twice) n += " (target " + std::to_string(c->Target()) + ")";
    names.push_back(std::move(n));
  }
  return names;
}

void TDataLogger::Attach(TLogChannel& ch) {
  auto lock = model_.Lock();
  TParameterList& list = model_.ParameterList;
  // Removing first keeps a channel from being registered twice.
  list.RemoveDisplay(&ch);
  // By name first: after the drive's database changed, the index may have moved.
  TParameter* p = nullptr;
  if (!ch.param_.sFirmwareName.empty()) p = list.GetParameterByName(ch.param_.sFirmwareName, ch.Target());
  if (!p) p = list.Find(ch.Key());
  // A found parameter is rejected when its firmware name is confirmed (FirmwareNameOK) and differs
  // from the channel's.
  if (p && !ch.param_.sFirmwareName.empty() && (p->ParamState() & FirmwareNameOK) &&
      p->P.sFirmwareName != ch.param_.sFirmwareName)
    p = nullptr;
  ch.attached_ = p != nullptr;
  if (!p) return;
  ch.SetParam(p->Descriptor());
  p->AddDisplay(&ch);
}

void TDataLogger::Reattach() {
  for (auto& c : channels_) Attach(*c);
  ++generation_;
}

void TDataLogger::Detach() {
  auto lock = model_.Lock();
  for (auto& c : channels_) {
    model_.ParameterList.RemoveDisplay(c.get());
    c->attached_ = false;
  }
}

void TDataLogger::Start() {
  if (running_) return;
  running_ = true;
  lastAnswer_ = Now();
  silent_ = false;
  // The model's housekeeping interval is swapped for 200 ms and the old value saved; Stop restores
  // it.
  savedHousekeeping_ = model_.ParameterList.HousekeepingIntervalMs.exchange(kHousekeepingMs);
  Reattach();
}

void TDataLogger::Stop() {
  if (!running_) return;
  running_ = false;
  Detach();
  model_.ParameterList.HousekeepingIntervalMs = savedHousekeeping_;
  ++generation_;
}

void TDataLogger::SetKeepSeconds(double seconds) {
  if (std::isfinite(seconds) && seconds > 0) keep_ = seconds;
}

double TDataLogger::Oldest() const {
  // Starting from Now makes an empty logger report the current time.
  double oldest = Now();
  for (const auto& c : channels_)
    if (!c->samples_.Empty()) oldest = std::min(oldest, c->samples_[0].Time);
  if (events_.Size()) oldest = std::min(oldest, events_[0].Time);
  return oldest;
}

size_t TDataLogger::MemoryBytes() const {
  size_t n = 0;
  for (const auto& c : channels_) n += c->samples_.MemoryBytes();
  return n + events_.Size() * sizeof(TLogEvent);
}

void TDataLogger::Clear() {
  for (auto& c : channels_) c->samples_.Clear();
  events_.Clear();
  ++generation_;
}

size_t TDataLogger::IndexOf(const TLogChannel& ch) const {
  for (size_t i = 0; i < channels_.size(); ++i)
    if (channels_[i].get() == &ch) return i;
  // The result is channels_.size() when the channel is not in the list.
  return channels_.size();
}

void TDataLogger::OnValue(TLogChannel& ch, int64_t raw) {
  const double t = Now();
  lastAnswer_ = t;
  // The return of answers after a silence is logged once, clearing the state Tick sets.
  if (silent_) {
    silent_ = false;
    AddEvent(leLink, t, "the drive answers again");
  }
  ch.lastRaw_ = raw;
  ++ch.values_;
  const TParamValue v = ch.formatter_->Format(raw);
  ch.samples_.Add(t, v.Number);
  // File times are relative to the start of the recording.
  if (file_) file_->Value(IndexOf(ch), t - recordingStart_, v.Text);
  ++generation_;
}

// Like OnValue, but with a given time and index and without silence tracking or updating
// lastAnswer_.
void TDataLogger::AddValue(size_t index, double time, int64_t raw) {
  if (index >= channels_.size()) return;
  TLogChannel& ch = *channels_[index];
  ch.lastRaw_ = raw;
  ++ch.values_;
  const TParamValue v = ch.formatter_->Format(raw);
  ch.samples_.Add(time, v.Number);
  if (file_) file_->Value(index, time - recordingStart_, v.Text);
  ++generation_;
}

void TDataLogger::AddEvent(TLogEventKind kind, double time, std::string textUtf8) {
  TLogEvent e{time, kind, std::move(textUtf8)};
  // The event is written to the file before it is moved into the ring.
  if (file_) file_->Event(time - recordingStart_, e.Label());
  events_.Add(std::move(e));
  ++generation_;
}

bool TDataLogger::StartRecording(const std::string& path, std::string& error) {
  if (channels_.empty()) {
    error = "Add a parameter before recording.";
    return false;
  }
  std::string ignored;
  // Any earlier recording is closed first, and its errors are dropped.
  StopRecording(ignored);
  auto file = std::make_unique<TLogCsvFile>();
  if (!file->Open(path, ColumnNames(), error)) return false;
  // file_ is set only once Open succeeded; a failed open leaves no recording.
  file_ = std::move(file);
  recordingPath_ = path;
  recordingStart_ = Now();
  lastFlush_ = recordingStart_;
  ++generation_;
  return true;
}

bool TDataLogger::StopRecording(std::string& error) {
  if (!file_) return true;
  const bool ok = file_->Close(error);
  lastRows_ = file_->Rows();
  file_.reset();
  ++generation_;
  return ok;
}

void TDataLogger::StopRecordingFailed(const std::string& error) {
  // The row count is kept and the file dropped without Close. The event and OnMessage report why.
  lastRows_ = file_->Rows();
  file_.reset();
  AddEvent(leRecording, Now(), "stopped: " + error);
  if (OnMessage) OnMessage("Recording stopped: " + error);
}

void TDataLogger::Tick() {
  const double t = Now();
  // Samples and events older than keep_ seconds are dropped.
  for (auto& c : channels_) c->samples_.TrimBefore(t - keep_);
  events_.TrimBefore(t - keep_);
  // Silence is checked only while running with at least one attached channel; otherwise no values
  // are expected.
  const bool polled = running_ && std::any_of(channels_.begin(), channels_.end(), [](const auto& c) {
                        return c->attached_;
                      });
  if (polled && !silent_ && t - lastAnswer_ > SilenceSeconds) {
    silent_ = true;
    AddEvent(leLink, t, "no answer from the drive");
  }
  // The file is flushed at most once a second, and a failed flush ends the recording.
  if (file_ && t - lastFlush_ >= 1.0) {
    lastFlush_ = t;
    std::string error;
    if (!file_->Flush(error)) StopRecordingFailed(error);
  }
}

std::string TDataLogger::CsvOf(double t0, double t1) {
  const size_t n = channels_.size();
  std::vector<size_t> pos(n), end(n);
  // Each channel gets its own range [pos, end) of the closed window [t0, t1], found as in
  // Decimate.
  for (size_t i = 0; i < n; ++i) {
    const TSampleRing& r = channels_[i]->samples_;
    pos[i] = r.LowerBound(t0);
    end[i] = r.LowerBound(t1);
    while (end[i] < r.Size() && r[end[i]].Time <= t1) ++end[i];
  }
  size_t ev = events_.LowerBound(t0);
  std::string out = LogCsvHeader(ColumnNames());
  TLogRowBuilder rows(n);
  for (;;) {
    // The next item in time order; an event before values of the same time.
    size_t best = n;
    double bestTime = 0;
    for (size_t i = 0; i < n; ++i) {
      if (pos[i] >= end[i]) continue;
      const double tt = channels_[i]->samples_[pos[i]].Time;
      // The strict comparison gives ties between channels to the lower index.
      if (best == n || tt < bestTime) {
        best = i;
        bestTime = tt;
      }
    }
    // Events win ties with samples (<=). Events after t1 end the event stream.
    const bool eventNext = ev < events_.Size() && events_[ev].Time <= t1 && (best == n || events_[ev].Time <= bestTime);
    if (eventNext) {
      rows.Event(events_[ev].Time - t0, events_[ev].Label(), out);
      ++ev;
      continue;
    }
    if (best == n) break;
    TLogChannel& ch = *channels_[best];
    const TLogSample& s = ch.samples_[pos[best]++];
    // Row times are relative to t0, and values are turned back into text through the channel.
    rows.Value(best, s.Time - t0, ch.TextOf(s.Value), out);
  }
  rows.Finish(out);
  return out;
}

}  // namespace zeb7
