/*
 * Keeps a bounded, mutex-guarded list of timestamped user messages. A repeat of one of the last
 * few lines is folded into that line's count and last time instead of adding a line. Lines copies
 * the list under the lock, so Text and Format work on a snapshot, and Revision lets a viewer tell
 * when to redraw.
 */
#include "link/MessageLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zeb7 {

namespace {

// Local HH:MM:SS; localtime_r is the reentrant form, used because callers may be on any thread.
std::string Clock(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

void TMessageLog::Add(const std::string& text, std::chrono::system_clock::time_point when) {
  if (text.empty()) return;
  std::lock_guard lock(mutex_);
  // The revision moves even when only a count grows, so a viewer redraws the count too.
  ++revision_;
  // Failures of a lost link come every few hundred milliseconds, often two
  // or three alternating: they are counted on their recent line.
  const size_t recent = std::min<size_t>(lines_.size(), kRecent);
  // Only the last four lines are searched: with 10 lines, indices 6 to 9. A text matching an older
  // line starts a new line.
  for (size_t i = lines_.size() - recent; i < lines_.size(); ++i) {
    if (lines_[i].Text != text) continue;
    ++lines_[i].Count;
    lines_[i].Last = when;
    return;
  }
  // A new line; past 500 lines the oldest are dropped.
  lines_.push_back(TLogLine{when, when, text, 1});
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

std::vector<TLogLine> TMessageLog::Lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

size_t TMessageLog::Count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void TMessageLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  ++revision_;
}

uint64_t TMessageLog::Revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

std::string TMessageLog::Format(const TLogLine& line) {
  std::string s = Clock(line.Time) + "  " + line.Text;
  if (line.Count > 1) s += " (" + std::to_string(line.Count) + " times, last " + Clock(line.Last) + ")";
  return s;
}

std::string TMessageLog::Text() const {
  std::string out;
  for (const TLogLine& l : Lines()) {
    out += Format(l);
    out += '\n';
  }
  return out;
}

}  // namespace zeb7
