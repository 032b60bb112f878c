#pragma once
// The last messages the program gave the user (status lines, link errors,
// link state changes), each with its time, so that a line that flashed past
// in the status bar can still be read and copied. Bounded; a message repeated
// soon after is counted on its line instead of filling the log.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zeb7 {

struct TLogLine {
  std::chrono::system_clock::time_point Time;  // first occurrence
  std::chrono::system_clock::time_point Last;  // latest repetition
  std::string Text;                            // UTF-8
  uint32_t Count = 1;
};

class TMessageLog {
 public:
  static constexpr size_t kMaxLines = 500;
  // A text equal to one of the last kRecent lines is counted there.
  static constexpr size_t kRecent = 4;

  // Any thread. Empty texts are ignored.
  void Add(const std::string& text, std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
  std::vector<TLogLine> Lines() const;
  size_t Count() const;
  void Clear();
  // Changes with every Add and Clear.
  uint64_t Revision() const;

  // "14:03:07  text", with " (3 times, last 14:03:09)" for a repeated line;
  // local time.
  static std::string Format(const TLogLine& line);
  // Every line formatted, one per line, oldest first.
  std::string Text() const;

 private:
  mutable std::mutex mutex_;
  std::deque<TLogLine> lines_;
  uint64_t revision_ = 0;
};

}  // namespace zeb7
