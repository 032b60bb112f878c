#pragma once
// The data logger's CSV (UTF-8, "," separated, "." decimal):
//   time_s,<NAME>,...,event
// one row per polling round, time_s in seconds since the logger's start and
// each value as its display shows it without unit; a drive event is a row of
// its own with only time_s and the event column. A recording is written in
// place while it runs (flushed every second), not atomically: what was
// written before a crash, a pulled cable or a full disk must stay.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb7 {

// A field quoted when it holds a ",", a quote or a line break.
std::string CsvField(std::string_view text);
// "time_s,A,B,event\n"
std::string LogCsvHeader(const std::vector<std::string>& names);

// Collects values into rows: a value for a column that already holds one in
// the open row, or the last missing value of a round, completes the row.
class TLogRowBuilder {
 public:
  explicit TLogRowBuilder(size_t columns = 0);
  void Value(size_t column, double time, const std::string& text, std::string& out);
  // Completes the open row first, so the event follows the values before it.
  void Event(double time, const std::string& label, std::string& out);
  // The open row, if any.
  void Finish(std::string& out);
  uint64_t Rows() const { return rows_; }

 private:
  void Emit(std::string& out);
  std::vector<std::string> cells_;
  std::vector<bool> filled_;
  size_t filledCount_ = 0;
  double rowTime_ = 0;
  uint64_t rows_ = 0;
};

class TLogCsvFile {
 public:
  TLogCsvFile() = default;
  ~TLogCsvFile();
  TLogCsvFile(const TLogCsvFile&) = delete;
  TLogCsvFile& operator=(const TLogCsvFile&) = delete;

  // Creates (or empties) the file and writes the header at once, so a path
  // that cannot be written is known before anything is recorded. Pipes,
  // devices and folders are refused.
  bool Open(const std::string& path, const std::vector<std::string>& names, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  void Value(size_t column, double time, const std::string& text);
  void Event(double time, const std::string& label);
  // Writes the complete rows collected so far. On failure the file is cut
  // back to its last complete row and closed; `error` names the file and why.
  bool Flush(std::string& error);
  // The open row, a last flush, and the file closed.
  bool Close(std::string& error);
  uint64_t Rows() const { return rows_.Rows(); }
  uint64_t BytesWritten() const { return written_; }

 private:
  void Fail();
  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  TLogRowBuilder rows_;
  uint64_t written_ = 0;  // bytes in the file, all of them complete rows
};

}  // namespace zeb7
