/*
 * Holds the logger's samples and events in memory. TSampleRing keeps samples in a deque sorted by
 * time and gives each one an absolute number, front_ plus its index, which keeps counting across
 * trims and Clear. Each run of kBlock consecutive numbers has a min, max and last-value summary
 * that Add maintains as it goes, and trimming drops a summary once all of its samples are gone.
 * TEventLog is a sorted deque of events with the same clamping on add and binary-search lookups.
 */
#include "logger/LogStore.h"

#include <algorithm>
#include <cmath>

namespace zeb7 {

// The negated comparison also catches a NaN time, which then takes the last sample's time.
// Absolute number 37 lies in block 37 / 16 = 2; a number past the last block opens a new one.
void TSampleRing::Add(double time, double value) {
  if (!samples_.empty() && !(time >= samples_.back().Time)) time = samples_.back().Time;
  const uint64_t number = front_ + samples_.size();
  const uint64_t block = number / kBlock;
  samples_.push_back({time, value});
  // After the first Add or a Clear the block list starts at the current sample's block.
  if (blocks_.empty()) firstBlock_ = block;
  if (block >= firstBlock_ + blocks_.size()) {
    blocks_.push_back({value, value, time, value});
    return;
  }
  TBlock& b = blocks_.back();
  // NaN never widens a block: it is drawn as a gap, not as a range.
  if (value < b.Min) b.Min = value;
  if (value > b.Max) b.Max = value;
  // A block opened by a NaN holds NaN as its min and max, and comparisons with NaN are false, so
  // the first real value sets both.
  if (std::isnan(b.Min) && !std::isnan(value)) b.Min = b.Max = value;
  b.LastTime = time;
  b.LastValue = value;
}

// front_ 30 and five samples dropped give front_ 35; 35 / 16 = 2, so blocks 0 and 1 (numbers up to
// 31) go, and block 2 stays although 32 to 34 are gone.
void TSampleRing::TrimBefore(double time) {
  const size_t n = LowerBound(time);
  if (n == 0) return;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
  front_ += n;
  while (!blocks_.empty() && firstBlock_ < front_ / kBlock) {
    blocks_.pop_front();
    ++firstBlock_;
  }
}

// front_ advances rather than resetting, so the numbering of later samples stays consistent with
// the block numbers.
void TSampleRing::Clear() {
  front_ += samples_.size();
  samples_.clear();
  blocks_.clear();
}

size_t TSampleRing::LowerBound(double time) const {
  auto it = std::lower_bound(samples_.begin(), samples_.end(), time,
                             [](const TLogSample& s, double t) { return s.Time < t; });
  return static_cast<size_t>(it - samples_.begin());
}

// Ties go to the earlier sample: samples at 1.0 and 2.0 with time 1.5 give the first. A time past
// the end gives the last.
size_t TSampleRing::Nearest(double time) const {
  if (samples_.empty()) return 0;
  size_t i = LowerBound(time);
  if (i == samples_.size()) return i - 1;
  if (i > 0 && time - samples_[i - 1].Time <= samples_[i].Time - time) return i - 1;
  return i;
}

// With front_ 35, index 13 is number 48, the start of block 3; it is returned only when samples 13
// to 28 are all present.
bool TSampleRing::WholeBlockAt(size_t i, TBlock& block) const {
  const uint64_t number = front_ + i;
  if (number % kBlock != 0 || i + kBlock > samples_.size()) return false;
  const uint64_t b = number / kBlock;
  if (b < firstBlock_ || b - firstBlock_ >= blocks_.size()) return false;
  block = blocks_[static_cast<size_t>(b - firstBlock_)];
  return true;
}

size_t TSampleRing::MemoryBytes() const {
  return samples_.size() * sizeof(TLogSample) + blocks_.size() * sizeof(TBlock);
}

// A value outside the enum falls back to "event:".
const char* LogEventPrefix(TLogEventKind kind) {
  switch (kind) {
    case leMessage: return "message:";
    case leControllerError: return "controller error:";
    case leRuntimeError: return "runtime error:";
    case leLink: return "link:";
    case leRecording: return "recording:";
  }
  return "event:";
}

std::string TLogEvent::Label() const { return std::string(LogEventPrefix(Kind)) + " " + Text; }

// An event stamped earlier than the last one, or with a NaN time, takes the last time, so binary
// search stays valid.
void TEventLog::Add(TLogEvent e) {
  if (!events_.empty() && !(e.Time >= events_.back().Time)) e.Time = events_.back().Time;
  events_.push_back(std::move(e));
}

void TEventLog::TrimBefore(double time) {
  const size_t n = LowerBound(time);
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
}

size_t TEventLog::LowerBound(double time) const {
  auto it = std::lower_bound(events_.begin(), events_.end(), time,
                             [](const TLogEvent& e, double t) { return e.Time < t; });
  return static_cast<size_t>(it - events_.begin());
}

size_t TEventLog::Nearest(double time) const {
  if (events_.empty()) return 0;
  size_t i = LowerBound(time);
  if (i == events_.size()) return i - 1;
  if (i > 0 && time - events_[i - 1].Time <= events_[i].Time - time) return i - 1;
  return i;
}

}  // namespace zeb7
