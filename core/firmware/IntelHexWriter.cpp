/*
 * Turns 64-byte blocks read back from flash into Intel HEX text. WriteRecords walks the blocks in
 * order and packs their bytes into lines of 16. It drops lines that are all 0xFF, puts a new
 * extended linear address record after each line that ends on a 64 KiB boundary, and stops at the
 * first gap or missing block. TRecordWriter buffers the record text and passes it to the stream in
 * pieces of about 64 KiB. WriteIntelHex writes to the caller's stream, while WriteIntelHexFile
 * builds the whole text in memory and hands it to WriteFileAtomically. Both log the base offset
 * first and the byte count and end address last.
 */
#include "firmware/IntelHexWriter.h"

#include <cstdio>
#include <sstream>

#include "platform/AtomicFile.h"

namespace zeb7 {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Only the low byte of `b` is written, as two upper-case digits.
void PutByte(std::string& s, std::uint32_t b) {
  s += kHex[(b >> 4) & 0xF];
  s += kHex[b & 0xF];
}

void PutRecord(std::string& s, std::uint32_t count, std::uint32_t address16, std::uint32_t type,
               const std::uint8_t* data) {
  // The checksum is the two's complement of the low byte of the sum of count, both address bytes,
  // type and data. Example for address 0x00010000: 02+00+00+04+00+01 = 07, checksum F9, giving
  // ":020000040001F9".
  std::uint32_t sum = count + (address16 >> 8) + (address16 & 0xFF) + type;
  s += ':';
  PutByte(s, count);
  PutByte(s, address16 >> 8);
  PutByte(s, address16 & 0xFF);
  PutByte(s, type);
  for (std::uint32_t i = 0; i < count; ++i) {
    PutByte(s, data[i]);
    sum += data[i];
  }
  PutByte(s, (0x100 - (sum & 0xFF)) & 0xFF);
}

std::string Hex(std::uint32_t v) {
  char text[16];
  // Upper-case, no leading zeros, no prefix.
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

void Say(const TLogFunction& log, const std::string& text) {
  if (log) log(text);
}

class TRecordWriter {
 public:
  // A full 16-byte record line is 45 characters with CR LF, so one more record after the threshold
  // still fits the reserved size.
  explicit TRecordWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushAt + 64); }

  // A type 4 record carries bits 31..16; the data records after it carry only the low 16 bits.
  void Extended(std::uint32_t address) {
    const std::uint8_t value[2] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)};
    PutRecord(buffer_, 2, 0, 4, value);
    EndLine();
  }
  void Data(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    PutRecord(buffer_, count, address & 0xFFFF, 0, data);
    EndLine();
  }
  void End() {
    buffer_ += ":00000001FF";
    EndLine();
    Flush();
  }
  // Write errors show only here, through the stream's state; Flush does not check them.
  bool Good() const { return out_.good(); }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;

  // Flushing only at line ends means every write holds whole records.
  void EndLine() {
    buffer_ += "\r\n";
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  std::ostream& out_;
  std::string buffer_;
};

// Zero bytes count as erased, so an empty line is also skipped.
bool AllErased(const std::uint8_t* line, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    if (line[i] != 0xFF) return false;
  return true;
}

std::uint32_t BaseOf(std::span<const TPacket> blocks) {
  return blocks.empty() ? 0 : static_cast<std::uint32_t>(blocks.front().iAddr);
}

// Everything after the file is created: the records, then the closing log lines.
bool WriteRecords(std::ostream& out, std::span<const TPacket> blocks, const TLogFunction& log,
                  std::int32_t& byteCount, std::uint32_t& endAddress, bool& complete) {
  // An empty block list counts as complete; otherwise the flag turns true only on reaching the
  // last block.
  complete = blocks.empty();
  TRecordWriter w(out);
  const std::uint32_t base = BaseOf(blocks);
  // The file always opens with an extended record for the first block's address, even when its
  // first line is erased.
  w.Extended(base);
  std::uint32_t lineAddress = base, fill = 0;
  std::uint8_t line[16];
  byteCount = 0;
  for (const TPacket& block : blocks) {
    const auto address = static_cast<std::uint32_t>(block.iAddr);
    // Each block must start where the previous one ended, e.g. 0x1040 after a block at 0x1000.
    if (address != lineAddress + fill) {
      Say(log, "Address Error!");
      Say(log, "0x" + Hex(address) + " <> 0x" + Hex(lineAddress + fill));
      break;
    }
    if (!block.Initialized) {
      Say(log, "Uninitialized data!");
      break;
    }
    // A break happens only at a block's start, so reaching the last block means all earlier blocks
    // were taken.
    if (&block == &blocks.back()) complete = true;
    for (std::uint8_t b : block.baData) {
      // A line also ends at a 64 KiB boundary, so that a block list not aligned to 16 bytes never
      // lets a record's 16-bit address wrap inside the segment.
      if (fill == 16 || (fill > 0 && ((lineAddress + fill) & 0xFFFF) == 0)) {
        // Example: base 0xFFF8. On the ninth byte the line address reaches 0x10000, so an 8-byte
        // record for 0xFFF8 is written, followed by an extended record 0x0001.
        if (!AllErased(line, fill)) w.Data(lineAddress, line, fill);
        lineAddress += fill;
        fill = 0;
        if ((lineAddress & 0xFFFF) == 0) w.Extended(lineAddress);
      }
      line[fill++] = b;
      // The count includes bytes of erased lines that were left out.
      ++byteCount;
    }
  }
  // The last line is always written, even when erased or empty; with no blocks it is a zero-length
  // record.
  w.Data(lineAddress, line, fill);
  w.End();
  endAddress = lineAddress + fill;
  return w.Good();
}

void LogDone(const TLogFunction& log, std::int32_t byteCount, std::uint32_t endAddress) {
  Say(log, std::to_string(byteCount) + " bytes written");
  Say(log, "End Address: 0x" + Hex(endAddress) + ")");
}

}  // namespace

std::string ExtendedLinearAddressRecord(std::uint32_t address) {
  std::string s;
  const std::uint8_t value[2] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)};
  PutRecord(s, 2, 0, 4, value);
  return s;
}

bool WriteIntelHex(std::ostream& out, std::span<const TPacket> blocks, const TLogFunction& log) {
  Say(log, "Offset: 0x" + Hex(BaseOf(blocks)) + ")");
  std::int32_t byteCount = 0;
  std::uint32_t endAddress = 0;
  bool complete = false;
  // The flush result counts as well, so errors on buffered output fail the write; `complete` is
  // returned only after a good write.
  if (!WriteRecords(out, blocks, log, byteCount, endAddress, complete) || !out.flush()) {
    Say(log, "Error writing file");
    return false;
  }
  LogDone(log, byteCount, endAddress);
  return complete;
}

bool WriteIntelHexFile(const std::string& fileName, std::span<const TPacket> blocks, const TLogFunction& log) {
  Say(log, "Offset: 0x" + Hex(BaseOf(blocks)) + ")");
  // Replaced atomically, so a failed write never leaves a truncated image.
  std::int32_t byteCount = 0;
  std::uint32_t endAddress = 0;
  std::ostringstream text;
  std::string why;
  bool complete = false;
  if (!WriteRecords(text, blocks, log, byteCount, endAddress, complete) ||
      !WriteFileAtomically(fileName, text.str(), why)) {
    Say(log, "Error writing file");
    return false;
  }
  LogDone(log, byteCount, endAddress);
  return complete;
}

}  // namespace zeb7
