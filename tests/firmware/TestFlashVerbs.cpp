// zeb7ctl flash and read-flash against zeb7-sim: real objcopy images into every
// flash target and back, over a clean and a faulty line, and the failures that
// must never end in success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "FirmwareTestUtil.h"
#include "Programs.h"
#include "SimDrive.h"
#include "TempDir.h"
#include "firmware/DownloadImage.h"
#include "link/Commands.h"

using namespace zeb7;

namespace {

using ByteMap = std::map<uint32_t, uint8_t>;

// Runs the command through the shell with both output streams discarded and returns std::system's
// raw status, so callers only compare it with 0.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Loads an Intel HEX or S-record file through TDownloadImage and flattens its data blocks into one
// address-to-byte map; a failed load is a test failure that prints the loader's messages, and
// whatever blocks were listed are still returned.
ByteMap Bytes(const std::string& file) {
  TDownloadImage image;
  std::vector<std::string> log;
  EXPECT_TRUE(image.LoadHexFile(file, [&log](const std::string& s) { log.push_back(s); }))
      << testing::PrintToString(log);
  ByteMap m;
  for (const auto& b : image.DataList())
    for (int i = 0; i < b.bLength; ++i) m[b.uAddress + i] = b.baData[i];
  return m;
}

// One flash target: the name passed to --target and the address where its flash starts, which
// Image places the program after and the dump check subtracts.
struct Target {
  const char* name;
  uint32_t base;  // of the virtual drive's flash
};
// The bases lie 1 MiB apart, the same size as the flash dump checked in the first test.
const Target kTargets[] = {{"STR710", 0x000000}, {"DSP", 0x100000}, {"FPGA", 0x200000}};

class FlashVerbs : public ::testing::Test {
 protected:
  // Builds one host program for the whole suite; when cc or objcopy is missing or the build fails,
  // ready_ stays false and SetUp skips every test.
  static void SetUpTestSuite() {
    if (Shell("command -v cc") != 0 || Shell("command -v objcopy") != 0) return;
    dir_ = new test::TempDir("zeb7flashverbs");
    std::ostringstream src;
    src << "const unsigned char blob[12000] = {";
    // Fills 12000 bytes of .rodata with varying values: the product wraps modulo 2^32, and since
    // >> binds tighter than &, each value is bits 13 to 20 of it, 0 to 255.
    for (int i = 0; i < 12000; ++i) src << ((i * 2654435761u) >> 13 & 0xFF) << ",";
    src << "};\nint counter = 42;\nint main(int c, char** v) { (void)v; return blob[c] + counter; }\n";
    const auto c = dir_->Write("prog.c", src.str());
    // dir_ is kept even when the build fails, and TearDownTestSuite deletes it; when a tool was
    // missing it is still null, and deleting null does nothing.
    if (Shell("cc -O1 -o " + dir_->File("prog") + " " + c) != 0) return;
    ready_ = true;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no C compiler or objcopy on this machine";
  }

  // The program's loadable sections as an image placed 4 KiB into the target's flash.
  static std::string Image(const Target& t, bool srecord) {
    const std::string sections = " -j .text -j .rodata -j .data ";
    const std::string probe = dir_->File("probe.hex");
    // A first export without any shift only finds the program's lowest address; probe.hex is
    // overwritten on each call.
    EXPECT_EQ(Shell("objcopy -O ihex" + sections + dir_->File("prog") + " " + probe), 0);
    const auto bytes = Bytes(probe);
    EXPECT_FALSE(bytes.empty());
    // The shift moves that lowest address to 0x1000 past the target's base, and is computed signed
    // so that a downward shift does not wrap: a lowest address of 0x401000 for DSP gives 0x101000
    // - 0x401000 = -3145728, passed in decimal to --change-addresses.
    const int64_t offset = int64_t(t.base) + 0x1000 - int64_t(bytes.begin()->first);
    const std::string out = dir_->File(std::string(t.name) + (srecord ? ".s19" : ".hex"));
    // --srec-forceS3 makes objcopy write every data record as S3 with a 32-bit address, whatever
    // size the addresses need.
    const std::string how = srecord ? "-O srec --srec-forceS3" : "-O ihex";
    EXPECT_EQ(Shell("objcopy " + how + sections + "--change-addresses " + std::to_string(offset) + " " +
                    dir_->File("prog") + " " + out),
              0);
    return out;
  }

  // Programs `image` into `t`, reads the range back and compares every byte.
  static void RoundTrip(const std::string& device, const Target& t, const std::string& image) {
    const ByteMap want = Bytes(image);
    ASSERT_FALSE(want.empty());
    // Flashing must exit 0 and print "verified"; a failed assertion ends only this round trip,
    // before any read-back.
    const auto flash = test::RunCtl("--port " + device + " flash --target " + t.name + " " + image, 240);
    ASSERT_EQ(flash.rc, 0) << flash.err;
    EXPECT_NE(flash.out.find("verified"), std::string::npos) << flash.out;
    // lo is the image's lowest address and hi one past its highest; holes inside that range are
    // read back but never compared.
    const uint32_t lo = want.begin()->first, hi = want.rbegin()->first + 1;
    const std::string back = dir_->File(std::string("back-") + t.name + ".hex");
    // --size counts whole KiB rounded up: 0x101000 to 0x1040FF spans 12544 bytes, and (12544 +
    // 1023) / 1024 = 13 KiB.
    const auto read = test::RunCtl("--port " + device + " read-flash --target " + t.name + " --start 0x" +
                                       [&] {
                                         // Formats lo as upper-case hex without leading zeros for
                                         // --start; 16 bytes hold the at most 8 digits and the
                                         // terminator.
                                         char b[16];
                                         std::snprintf(b, sizeof b, "%X", lo);
                                         return std::string(b);
                                       }() +
                                       " --size " + std::to_string((hi - lo + 1023) / 1024) + " " + back,
                                   240);
    ASSERT_EQ(read.rc, 0) << read.err;
    const ByteMap got = Bytes(back);
    size_t mismatches = 0;
    for (const auto& [a, v] : want) {
      auto it = got.find(a);
      // Lines of sixteen erased bytes are left out of the file: they read as 0xFF.
      const uint8_t g = it == got.end() ? 0xFF : it->second;
      // Every mismatch is counted, but because of the prefix increment only the first four are
      // reported.
      if (g != v && ++mismatches < 5) ADD_FAILURE() << std::hex << "0x" << a << ": " << int(g) << " <> " << int(v);
    }
    EXPECT_EQ(mismatches, 0u);
  }

  // Opening write-only with O_NONBLOCK fails at once when the simulator has no reader on the FIFO,
  // so the assertion fails instead of the test hanging; each call writes exactly one JSON line.
  static void Control(const std::string& fifo, const std::string& json) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string line = json + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
    ::close(fd);
  }

  // Static, so the program built in SetUpTestSuite serves every test of the suite.
  static inline test::TempDir* dir_ = nullptr;
  static inline bool ready_ = false;
};

// Each target takes an Intel HEX and then an S-record image of the same program, all through one
// simulator started with --dump-flash.
TEST_F(FlashVerbs, EveryTargetTakesHexAndSRecordImagesByteForByte) {
  test::TempDir dump("zeb7dump");
  ByteMap lastImage;
  {
    test::SimChild sim({"--dump-flash", dump.Path().string()});
    for (const Target& t : kTargets) {
      RoundTrip(sim.devicePath(), t, Image(t, false));
      RoundTrip(sim.devicePath(), t, Image(t, true));
    }
    // Rebuilding the FPGA image yields the bytes flashed last; the enclosing block then ends the
    // simulator before its dump file is read.
    lastImage = Bytes(Image(kTargets[2], true));
  }
  // The drive's own view of the last target equals the image at the image's addresses.
  const std::string bin = test::ReadFile(dump.File("flash-0x30.bin"));
  ASSERT_EQ(bin.size(), 1024u * 1024);
  // The dump starts at the target's base and holds exactly 1 MiB, so each image byte sits at its
  // address minus that base.
  for (const auto& [a, v] : lastImage) ASSERT_EQ(uint8_t(bin[a - kTargets[2].base]), v) << a;
}

TEST_F(FlashVerbs, FaultyLineStillProgramsEveryByte) {
  // Drops, corruption and delays of 300 ms each at a rate of 0.05 with a fixed seed; the round
  // trip must still verify every byte.
  test::SimChild sim({"--drop", "0.05", "--corrupt", "0.05", "--delay", "0.05", "--delay-ms", "300", "--seed", "5"});
  RoundTrip(sim.devicePath(), kTargets[0], Image(kTargets[0], true));
}

// One simulator, steered through its control FIFO, takes each fault in turn; every failing run
// must exit 1 and must not report that the drive stayed out of normal mode.
TEST_F(FlashVerbs, LostAnswerOrFlashErrorFailsAndLeavesTheDriveInNormalMode) {
  const std::string fifo = dir_->File("control");
  test::SimChild sim({"--control", fifo});
  const std::string image = Image(kTargets[1], false);
  // The drive falls silent partway through, and nothing may be reported as programmed.
  Control(fifo, R"({"op":"flash-silent","after":20,"count":60})");
  auto r = test::RunCtl("--port " + sim.devicePath() + " flash --target DSP " + image, 120);
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(r.out.find("programmed"), std::string::npos);
  EXPECT_NE(r.err.find("No Response (cmd = 73)!"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("did not return to normal mode"), std::string::npos) << r.err;

  Control(fifo, R"({"op":"flash-silent","after":-1})");
  // The silence is turned off before a flash error is injected, so the second run fails on the
  // flash error rather than on silence.
  Control(fifo, R"({"op":"flash-fail","after":30})");
  r = test::RunCtl("--port " + sim.devicePath() + " flash --target DSP " + image, 120);
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("FLASH ERROR -5"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("did not return to normal mode"), std::string::npos) << r.err;

  // An image outside the target's flash: the drive reports the address.
  const std::string outside = dir_->Write(
      "outside.hex", test::IntelData(0, {0x00, 0x90}, 4) + "\r\n" + test::IntelData(0, test::Bytes(32)) + "\r\n:00000001FF\r\n");
  // Even with --erase all, the drive rejects the data's address and the run ends with FLASH ERROR
  // -1.
  r = test::RunCtl("--port " + sim.devicePath() + " flash --target STR710 --erase all " + outside, 120);
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("FLASH ERROR -1"), std::string::npos) << r.err;

  // A drive that never leaves connecting ends in a timeout.
  Control(fifo, R"({"op":"flash-stay-connecting"})");
  r = test::RunCtl("--port " + sim.devicePath() + " flash --target DSP " + image, 120);
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("Timeout!"), std::string::npos) << r.err;

  // An erase that never ends while the drive answers every poll: given up, not waited for.
  Control(fifo, R"({"op":"flash-stay-connecting","on":false})");
  Control(fifo, R"({"op":"flash-busy"})");
  // --give-up 2 abandons the run after two seconds without progress, and the message names the
  // phase that stalled.
  r = test::RunCtl("--port " + sim.devicePath() + " flash --give-up 2 --target DSP " + image, 120);
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("no progress for 2 s (erasing...)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("did not return to normal mode"), std::string::npos) << r.err;
}

// Each broken image and each bad argument must fail with exit code 2 and an error text, and the
// simulator's log must stay empty.
TEST_F(FlashVerbs, BrokenImagesAndBadArgumentsTouchNothing) {
  const std::string log = dir_->File("sim.log");
  test::SimChild sim({"--log", log});
  const std::string good = test::IntelData(0, test::Bytes(16));
  std::string broken = good;
  // Changing the last hex digit, 0 to 1 and anything else to 0, always alters the checksum byte.
  broken[broken.size() - 1] = broken.back() == '0' ? '1' : '0';  // checksum
  // A bad checksum, no end record, an end record alone, and a file that does not exist.
  const std::string cases[] = {
      dir_->Write("badsum.hex", broken + "\r\n:00000001FF\r\n"),
      dir_->Write("noend.hex", good + "\r\n"),
      dir_->Write("empty.hex", ":00000001FF\r\n"),
      dir_->File("missing.hex"),
  };
  for (const auto& file : cases) {
    const auto r = test::RunCtl("--port " + sim.devicePath() + " flash --target FPGA " + file, 60);
    EXPECT_EQ(r.rc, 2) << file << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  // An unknown target, an erase value of 5, a start just past 16 MiB and a size of 16 MiB plus 1
  // KiB are all refused before any request.
  EXPECT_EQ(test::RunCtl("--port " + sim.devicePath() + " flash --target Z80 " + cases[0]).rc, 2);
  EXPECT_EQ(test::RunCtl("--port " + sim.devicePath() + " flash --target DSP --erase 5 " + cases[0]).rc, 2);
  EXPECT_EQ(test::RunCtl("--port " + sim.devicePath() + " read-flash --target DSP --start 0x1000001 --size 1 x.hex").rc, 2);
  EXPECT_EQ(test::RunCtl("--port " + sim.devicePath() + " read-flash --target DSP --start 0 --size 16385 x.hex").rc, 2);
  // Not a single request reached the drive.
  EXPECT_EQ(test::ReadFile(log), "");
}

// The parameters are saved before the drive hears of service mode; a backup that
// cannot be written stops everything there.
TEST(FlashVerbBackup, SavesTheParametersFirstAndFlashesNothingWithoutThem) {
  // A backup path inside a missing folder must stop the run before any service-connect request; a
  // writable path lets the flash go through.
  test::TempDir dir("zeb7flashbackup");
  const std::string log = dir.File("sim.log");
  test::SimChild sim({"--log", log});
  // The type-4 record sets the upper address half to 0x0010, so the 32 bytes land at 0x102000,
  // inside the DSP flash that starts at 0x100000.
  const std::string image = dir.Write("fw.hex", test::IntelData(0, {0x00, 0x10}, 4) + "\r\n" +
                                                    test::IntelData(0x2000, test::Bytes(32, 7)) + "\r\n:00000001FF\r\n");
  // Counts service-connect requests in the simulator's JSON log, skipping lines that failed to
  // parse.
  auto connects = [&] {
    int n = 0;
    for (const auto& j : test::ReadJsonLines(log))
      if (!j.is_discarded() && j.value("dir", "") == "request" && j.value("command", 0) == kCmdServiceConnect) ++n;
    return n;
  };
  const std::string flash = "--port " + sim.devicePath() + " flash --target DSP --backup-params ";
  auto r = test::RunCtl(flash + dir.File("no-such-folder/params.kvtp") + " " + image, 120);
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("no backup of the parameters: nothing flashed"), std::string::npos) << r.err;
  EXPECT_EQ(connects(), 0);

  r = test::RunCtl(flash + dir.File("params.kvtp") + " " + image, 120);
  ASSERT_EQ(r.rc, 0) << r.err;
  // The backup holds the drive's parameter lines, checked here by one known entry.
  EXPECT_NE(test::ReadFile(dir.File("params.kvtp")).find("0 Motor MNMAX 6000\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("programmed 32 bytes in 1 blocks into DSP, verified"), std::string::npos) << r.out;
  EXPECT_GT(connects(), 0);
}

}  // namespace
