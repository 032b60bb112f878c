#pragma once
// The data logger's memory: per parameter a ring of time-stamped values that
// keeps a configurable span, with a coarse minimum/maximum summary so a chart
// of an hour's samples is decimated without visiting every one; and the
// drive's events on the same time base.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zeb7 {

// Time: seconds since the logger's start on a monotonic clock.
struct TLogSample {
  double Time = 0;
  double Value = 0;
};

class TSampleRing {
 public:
  // Samples per summary block.
  static constexpr size_t kBlock = 16;

  // Appends; a sample older than the last one is stamped with the last time
  // (the ring stays sorted by time).
  void Add(double time, double value);
  // Drops every sample older than `time`.
  void TrimBefore(double time);
  void Clear();

  size_t Size() const { return samples_.size(); }
  bool Empty() const { return samples_.empty(); }
  const TLogSample& operator[](size_t i) const { return samples_[i]; }
  const TLogSample& Back() const { return samples_.back(); }
  // Index of the first sample at or after `time` (Size() when none).
  size_t LowerBound(double time) const;
  // Index of the sample nearest to `time`; Size() for an empty ring.
  size_t Nearest(double time) const;

  // Summary of the block that holds sample i, when sample i starts a block
  // that lies whole in the ring; false otherwise.
  struct TBlock {
    double Min, Max, LastTime, LastValue;
  };
  bool WholeBlockAt(size_t i, TBlock& block) const;
  // Bytes held, roughly.
  size_t MemoryBytes() const;

 private:
  std::deque<TLogSample> samples_;
  // Absolute number of the front sample; block b covers absolute numbers
  // b * kBlock .. b * kBlock + kBlock - 1.
  uint64_t front_ = 0;
  uint64_t firstBlock_ = 0;  // absolute block number of blocks_.front()
  std::deque<TBlock> blocks_;
};

enum TLogEventKind : uint8_t {
  leMessage,          // a status message of the drive
  leControllerError,  // a controller error text
  leRuntimeError,     // a runtime error text
  leLink,             // the drive stopped or started answering
  leRecording,        // the recording file stopped (full disk ...)
};

// "message:", "controller error:", "runtime error:", "link:", "recording:".
const char* LogEventPrefix(TLogEventKind kind);

struct TLogEvent {
  double Time = 0;
  TLogEventKind Kind = leMessage;
  std::string Text;  // UTF-8
  // "message: Ready"
  std::string Label() const;
};

// Events in time order, trimmed with the samples.
class TEventLog {
 public:
  void Add(TLogEvent e);
  void TrimBefore(double time);
  void Clear() { events_.clear(); }
  size_t Size() const { return events_.size(); }
  const TLogEvent& operator[](size_t i) const { return events_[i]; }
  size_t LowerBound(double time) const;
  // The event nearest to `time`, Size() when there is none.
  size_t Nearest(double time) const;

 private:
  std::deque<TLogEvent> events_;
};

}  // namespace zeb7
