/*
 * Tests WriteIntelHex and WriteIntelHexFile, which turn a list of 64-byte TPacket blocks into
 * Intel HEX text: an extended linear address record first, 16-byte data lines with a new address
 * record at each 64 KiB crossing, and an end record, logging offset, byte count and end address.
 * Helpers build blocks of counting or erased bytes, split the output at CR LF, and read text back
 * through TDownloadImage to prove round trips. Covered cases are segment crossings, dropped erased
 * lines, gaps and uninitialized blocks ending the data, unaligned blocks, and file replacement
 * through a .part file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "FirmwareTestUtil.h"
#include "firmware/DownloadImage.h"
#include "firmware/IntelHexWriter.h"

namespace zeb7 {
namespace {

using Strings = std::vector<std::string>;

// Makes a 64-byte block of counting bytes, first, first+1 and so on, wrapping at 256:
// Block(0x10000, 0x40) holds 0x40 to 0x7F.
TPacket Block(std::uint32_t address, std::uint8_t first = 0, bool initialized = true) {
  TPacket p;
  p.iAddr = static_cast<std::int32_t>(address);
  p.Initialized = initialized;
  for (int i = 0; i < 64; ++i) p.baData[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
  return p;
}

// A block whose bytes all read 0xFF, as erased flash does.
TPacket Erased(std::uint32_t address) {
  TPacket p = Block(address);
  p.baData.fill(0xFF);
  return p;
}

// Splits output at CR LF; text after the last CR LF fails the test and is dropped.
Strings Records(const std::string& text) {
  Strings out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto eol = text.find("\r\n", pos);
    EXPECT_NE(eol, std::string::npos) << "every line ends in CR LF";
    if (eol == std::string::npos) break;
    out.push_back(text.substr(pos, eol - pos));
    pos = eol + 2;
  }
  return out;
}

struct Written {
  Strings records;
  Strings log;
  bool complete = false;
};

Written Write(const std::vector<TPacket>& blocks) {
  std::ostringstream out;
  test::Messages m;
  const bool complete = WriteIntelHex(out, blocks, m.Sink());
  return {Records(out.str()), m.lines, complete};
}

TEST(IntelHexWriter, ExtendedAddressRecord) {
  EXPECT_EQ(ExtendedLinearAddressRecord(0x10000), ":020000040001F9");
  // The data bytes are the address's upper half, 0x0800; 02+00+00+04+08+00 sums to 0x0E, so the
  // checksum is 0x100 - 0x0E = 0xF2.
  EXPECT_EQ(ExtendedLinearAddressRecord(0x08001234), ":020000040800F2");
  EXPECT_EQ(ExtendedLinearAddressRecord(0), ":020000040000FA");
}

TEST(IntelHexWriter, CrossingASegmentWritesTheNextExtendedAddress) {
  // 0xFFC0 to 0xFFFF give four lines, then an address record for 0x0001, four more lines and the
  // end record: eleven records. The logged end address is one past the last byte.
  const auto w = Write({Block(0xFFC0, 0x00), Block(0x10000, 0x40)});
  EXPECT_TRUE(w.complete);
  ASSERT_EQ(w.records.size(), 11u);
  EXPECT_EQ(w.records[0], ":020000040000FA");
  EXPECT_EQ(w.records[1], ":10FFC000000102030405060708090A0B0C0D0E0FB9");
  EXPECT_EQ(w.records[4], ":10FFF000303132333435363738393A3B3C3D3E3F89");
  EXPECT_EQ(w.records[5], ":020000040001F9");
  EXPECT_EQ(w.records[6], ":10000000404142434445464748494A4B4C4D4E4F78");
  EXPECT_EQ(w.records[10], ":00000001FF");
  EXPECT_EQ(w.log, (Strings{"Offset: 0xFFC0)", "128 bytes written", "End Address: 0x10040)"}));
}

TEST(IntelHexWriter, ErasedLinesAreLeftOutExceptTheLast) {
  // Of the 128 erased bytes only the line at 0x1070 is kept, so the file still reaches the end of
  // the range.
  auto w = Write({Erased(0x1000), Erased(0x1040)});
  EXPECT_EQ(w.records, (Strings{":020000040000FA", ":10107000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF80", ":00000001FF"}));
  TPacket mixed = Erased(0x1000);
  // Byte 20 sits at 0x1014, so the line at 0x1010 is kept along with the last line, while the
  // lines at 0x1000 and 0x1020 are dropped.
  mixed.baData[20] = 0x00;
  w = Write({mixed});
  EXPECT_EQ(w.records, (Strings{":020000040000FA", ":10101000FFFFFFFF00FFFFFFFFFFFFFFFFFFFFFFDF",
                                ":10103000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC0", ":00000001FF"}));
}

TEST(IntelHexWriter, GapAndMissingBlockEndTheData) {
  // The second block should start at 0x1040, so writing stops after the first block: address
  // record, four lines, end record.
  auto w = Write({Block(0x1000), Block(0x1080)});
  EXPECT_FALSE(w.complete);  // a file that lacks blocks is no success
  ASSERT_EQ(w.records.size(), 6u);
  EXPECT_EQ(w.records[4], ":10103000303132333435363738393A3B3C3D3E3F38");  // the line still held is written
  EXPECT_EQ(w.records[5], ":00000001FF");
  EXPECT_EQ(w.log, (Strings{"Offset: 0x1000)", "Address Error!", "0x1080 <> 0x1040", "64 bytes written",
                            "End Address: 0x1040)"}));

  // An uninitialized block ends the data too, even with a valid block after it.
  w = Write({Block(0x1000), Block(0x1040, 0, false), Block(0x1080)});
  EXPECT_FALSE(w.complete);
  EXPECT_EQ(w.records.size(), 6u);
  EXPECT_EQ(w.log, (Strings{"Offset: 0x1000)", "Uninitialized data!", "64 bytes written", "End Address: 0x1040)"}));

  // A lone uninitialized block leaves an empty record at its address, with checksum 0x100 - 0x10 =
  // 0xF0.
  w = Write({Block(0x1000, 0, false)});
  EXPECT_EQ(w.records, (Strings{":020000040000FA", ":00100000F0" /* empty line at the base */, ":00000001FF"}));
  w = Write({});
  EXPECT_TRUE(w.complete);
  EXPECT_EQ(w.records, (Strings{":020000040000FA", ":0000000000", ":00000001FF"}));
}

// Reads Intel HEX text back into an address -> byte map.
std::map<std::uint32_t, std::uint8_t> ReadBack(const std::string& text) {
  // LoadHexFile takes a file name, so the text goes through a temporary file.
  test::TempDir dir;
  TDownloadImage image;
  test::Messages m;
  EXPECT_TRUE(image.LoadHexFile(dir.Write("back.hex", text), m.Sink())) << testing::PrintToString(m.lines);
  std::map<std::uint32_t, std::uint8_t> bytes;
  for (const auto& b : image.DataList())
    for (unsigned i = 0; i < b.bLength; ++i) bytes[b.uAddress + i] = b.baData[i];
  return bytes;
}

TEST(IntelHexWriter, BlocksNotAlignedTo16NeverWrapInsideASegment) {
  // The second block continues the first, since 0xFFF8 + 64 = 0x10038; the first line stops after
  // eight bytes at 0xFFFF, and the line after the new address record starts at 0x10000 with byte
  // 8.
  const auto w = Write({Block(0xFFF8, 0), Block(0x10038, 64)});
  EXPECT_EQ(w.records[1], ":08FFF8000001020304050607E5");
  EXPECT_EQ(w.records[2], ":020000040001F9");
  EXPECT_EQ(w.records[3], ":1000000008090A0B0C0D0E0F1011121314151617F8");
  std::ostringstream out;
  ASSERT_TRUE(WriteIntelHex(out, std::vector<TPacket>{Block(0xFFF8, 0), Block(0x10038, 64)}, {}));
  const auto bytes = ReadBack(out.str());
  ASSERT_EQ(bytes.size(), 128u);
  for (std::uint32_t i = 0; i < 128; ++i) EXPECT_EQ(bytes.at(0xFFF8 + i), i) << i;
}

TEST(IntelHexWriter, FileIsReplacedWholeOrNotAtAll) {
  test::TempDir dir;
  test::Messages m;
  const auto name = dir.Write("out.hex", "old contents");
  // The 0x20000 block needs the upper half 0x0002 first, and the old contents must be fully
  // replaced with no .part file left behind.
  ASSERT_TRUE(WriteIntelHexFile(name, std::vector<TPacket>{Block(0x20000)}, m.Sink()));
  std::ifstream in(name, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto records = Records(text);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0], ":020000040002F8");
  const auto bytes = ReadBack(text);
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(bytes.begin()->first, 0x20000u);
  EXPECT_FALSE(std::filesystem::exists(name + ".part"));

  // A target that cannot be replaced (a directory with contents) or created.
  m.lines.clear();
  // A directory with contents cannot be replaced: the write fails, the directory survives, and no
  // .part file remains.
  const auto blocker = dir.File("blocker");
  std::filesystem::create_directory(blocker);
  dir.Write("blocker/keep", "x");
  EXPECT_FALSE(WriteIntelHexFile(blocker, std::vector<TPacket>{Block(0)}, m.Sink()));
  EXPECT_EQ(m.lines, (Strings{"Offset: 0x0)", "Error writing file"}));
  EXPECT_TRUE(std::filesystem::is_directory(blocker));
  EXPECT_FALSE(std::filesystem::exists(blocker + ".part"));
  m.lines.clear();
  EXPECT_FALSE(WriteIntelHexFile(dir.File("no/such/dir.hex"), std::vector<TPacket>{Block(0)}, m.Sink()));
  EXPECT_EQ(m.lines, (Strings{"Offset: 0x0)", "Error writing file"}));
}

}  // namespace
}  // namespace zeb7
