/*
 * Builds the data logger's CSV text and writes it to a file descriptor. TLogRowBuilder gathers
 * formatted values per column into an open row and appends each finished row to a caller's string.
 * TLogCsvFile hands it its own buffer, so Value and Event only grow memory and Flush moves the
 * whole buffer to disk. written_ counts the bytes that reached the file; the buffer only ever
 * receives the header or whole rows, so on a failed write Fail can cut the file back to that
 * length. After a failure or Close, Value and Event are ignored until the next Open.
 */
#include "logger/LogCsv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/AtomicFile.h"

namespace zeb7 {
namespace {

// Fixed three decimals, so 12.3456 becomes "12.346" in the time_s column.
std::string TimeText(double t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3f", t);
  return buf;
}

}  // namespace

// Quotes inside are doubled and the field is wrapped: 5"A becomes "5""A". Text without a comma,
// quote or line break comes back unchanged.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Names {"A", "B"} give "time_s,A,B,event\n"; each name goes through CsvField.
std::string LogCsvHeader(const std::vector<std::string>& names) {
  std::string h = "time_s";
  for (const auto& n : names) h += "," + CsvField(n);
  return h + ",event\n";
}

// ------------------------------------------------------------------ rows

TLogRowBuilder::TLogRowBuilder(size_t columns) : cells_(columns), filled_(columns, false) {}

// An empty open row writes nothing, so Finish and Event can call this at any time. Columns without
// a value stay empty and the event cell is always empty: two columns with only the second filled
// give "1.000,,7,\n".
void TLogRowBuilder::Emit(std::string& out) {
  if (filledCount_ == 0) return;
  out += TimeText(rowTime_);
  for (size_t i = 0; i < cells_.size(); ++i) {
    out += ',';
    if (filled_[i]) out += CsvField(cells_[i]);
    cells_[i].clear();
    filled_[i] = false;
  }
  out += ",\n";
  filledCount_ = 0;
  ++rows_;
}

// A value for a column that is already filled closes the open row first; the first value of a new
// row sets the row's time, so a row carries the time of its earliest value.
void TLogRowBuilder::Value(size_t column, double time, const std::string& text, std::string& out) {
  if (column >= cells_.size()) return;
  if (filled_[column]) Emit(out);
  if (filledCount_ == 0) rowTime_ = time;
  cells_[column] = text;
  filled_[column] = true;
  if (++filledCount_ == cells_.size()) Emit(out);
}

// With two columns the event row is "5.000,,,message: Ready\n"; it counts as a row too.
void TLogRowBuilder::Event(double time, const std::string& label, std::string& out) {
  Emit(out);
  out += TimeText(time);
  out.append(cells_.size(), ',');
  out += "," + CsvField(label) + "\n";
  ++rows_;
}

void TLogRowBuilder::Finish(std::string& out) { Emit(out); }

// ------------------------------------------------------------------ file

TLogCsvFile::~TLogCsvFile() {
  std::string ignored;
  Close(ignored);
}

// Any open file is closed first with its error ignored, so Open can be called again on the same
// object.
bool TLogCsvFile::Open(const std::string& path, const std::vector<std::string>& names, std::string& error) {
  std::string ignored;
  Close(ignored);
  path_ = path;
  // Non-blocking, so a pipe without a reader is refused instead of waited for.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    error = "cannot create \"" + path + "\": " + ErrnoText(errno);
    return false;
  }
  struct stat st {};
  // Only a regular file is accepted; the check runs before emptying, so a refused path is left as
  // it was.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "cannot record into \"" + path + "\": not a regular file";
    return false;
  }
  if (::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    error = "cannot write \"" + path + "\": " + ErrnoText(e);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // fd_ is set only after every check passed; writing the header through Flush at once reports a
  // full or failing disk here.
  fd_ = fd;
  written_ = 0;
  rows_ = TLogRowBuilder(names.size());
  buffer_ = LogCsvHeader(names);
  return Flush(error);
}

void TLogCsvFile::Value(size_t column, double time, const std::string& text) {
  if (fd_ >= 0) rows_.Value(column, time, text, buffer_);
}

void TLogCsvFile::Event(double time, const std::string& label) {
  if (fd_ >= 0) rows_.Event(time, label, buffer_);
}

// A failed truncate is ignored; with fd_ at -1, later Value, Event and Flush calls do nothing and
// the unwritten buffer is dropped.
void TLogCsvFile::Fail() {
  // Whatever part of a row reached the disk goes again: the file ends with a whole row.
  if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
  }
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

// Partial writes loop on, EINTR retries, and a write of zero bytes is reported as ENOSPC. written_
// grows only once the whole buffer is out.
bool TLogCsvFile::Flush(std::string& error) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write \"" + path_ + "\": " + ErrnoText(n < 0 ? errno : ENOSPC);
      Fail();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  written_ += done;
  buffer_.clear();
  return true;
}

// A closed file gives true. The open row is emitted before the last flush; a close error still
// leaves the object closed.
bool TLogCsvFile::Close(std::string& error) {
  if (fd_ < 0) return true;
  rows_.Finish(buffer_);
  if (!Flush(error)) return false;
  if (::close(fd_) != 0) {
    error = "cannot write \"" + path_ + "\": " + ErrnoText(errno);
    fd_ = -1;
    return false;
  }
  fd_ = -1;
  return true;
}

}  // namespace zeb7
