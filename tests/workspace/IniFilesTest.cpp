/*
 * Tests the INI layer. TIniFile rereads and rewrites the file on each call, TMemIniFile holds
 * changes until UpdateFile, and TIniContent parses and serialises text byte for byte. Other tests
 * cover integer parsing and where the settings file and COM port table come from. The IniTest
 * fixture gives each test an empty directory of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "workspace/IniFiles.h"
#include "workspace/Settings.h"

namespace fs = std::filesystem;
using namespace zeb7;

namespace {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep parallel runs and separate tests from sharing files.
    dir_ = fs::temp_directory_path() /
           ("zeb7_ini_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a crashed earlier run with the same name left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode, so "\r\n" reaches the disk and comes back exactly as given.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(IniTest, ReadsCrLfAndLfAlikeAndIgnoresGarbage) {
  // Every check runs once for a CRLF file and once for an LF file.
  for (std::string eol : {"\r\n", "\n"}) {
    std::string p = Path("a.ini");
    // The text holds a key before any section, a value with a trailing space, a line with no '=',
    // an unclosed header followed by "lost=1", a key with an empty name and the hex value "$10".
    Write(p, "stray=before any section" + eol + "[Com-Settings]" + eol + "Port-Nr = 3 " + eol +
                 "this line is garbage" + eol + "[broken" + eol + "lost=1" + eol + "[Settings]" +
                 eol + "DesignMode=abc" + eol + "=novalue" + eol + "Oscilloscope=$10" + eol);
    TIniFile ini(p);
    // Names match in any case, and "3 " with its trailing space still reads as 3.
    EXPECT_EQ(ini.ReadInteger("com-settings", "PORT-NR", 1), 3) << "eol " << eol.size();
    EXPECT_EQ(ini.ReadInteger("Settings", "DesignMode", 7), 7);  // non-numeric -> default
    EXPECT_EQ(ini.ReadInteger("Settings", "Oscilloscope", 0), 16);
    EXPECT_FALSE(ini.ValueExists("Com-Settings", "stray"));
    EXPECT_FALSE(ini.SectionExists("broken"));
    // Only Com-Settings and Settings count. The unclosed header makes no section, and neither does
    // the text before the first header.
    EXPECT_EQ(ini.ReadSections().size(), 2u);
    TMemIniFile mem(p);
    EXPECT_EQ(mem.ReadString("Com-Settings", "Port-Nr", ""), "3");
    // LineEnd reports the ending found in the file, so a rewrite can keep it.
    EXPECT_EQ(mem.LineEnd(), eol);
  }
}

// The settings file is edited by hand: comments, stray lines, hand-made keys and
// their spelling come back from every rewrite, in their places.
TEST_F(IniTest, HandEditedSettingsSurviveEveryRewrite) {
  const std::string handMade =
      "; service laptop 7, bench B\n"
      "stray=before any section\n"
      "\n"
      "[Com-Settings]\n"
      "# keep COM3: the bench adapter\n"
      "Port-Nr = 3 \n"
      "Note=written by hand\n"
      "Port-Nr=9\n"
      "this line is garbage\n"
      "\n"
      "[broken\n"
      "lost=1\n"
      "[Settings]   ; service menus\n"
      "DesignMode=1\n"
      "\n"
      "[Download]\n"
      "Target=2\n";
  for (std::string eol : {"\n", "\r\n"}) {
    std::string text = handMade;
    if (eol == "\r\n") {
      text.clear();
      // Turns each "\n" into "\r\n" so the same content is checked in CRLF form.
      for (char ch : handMade) text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    // Parse followed by Serialize gives back every byte, comments and garbage lines included.
    EXPECT_EQ(TIniContent::Parse(text).Serialize(eol), text);

    std::string p = Path("setup.ini");
    Write(p, text);
    TIniFile ini(p);
    // With Port-Nr given twice, the first value is read, and ReadSection lists each key name once,
    // in file order.
    EXPECT_EQ(ini.ReadInteger("Com-Settings", "Port-Nr", 1), 3);  // the first one counts
    EXPECT_EQ(ini.ReadSection("Com-Settings"), (std::vector<std::string>{"Port-Nr", "Note"}));
    // Writing the value already there leaves the file untouched, so "Port-Nr = 3 " keeps its
    // spaces.
    ini.WriteInteger("Com-Settings", "Port-Nr", 3);  // same value: the line keeps its spelling
    EXPECT_EQ(Read(p), text);
    ini.WriteInteger("Com-Settings", "Port-Nr", 4);
    ini.WriteString("Com-Settings", "Added", "x");
    ini.WriteString("Settings", "Oscilloscope", "1");
    ini.EraseSection("Download");
    ini.WriteString("Download", "Target", "0");
    ini.DeleteKey("Com-Settings", "Note");
    // Traced: only the first Port-Nr is rewritten, as "Port-Nr=4". Added goes after the garbage
    // line, before the blank line and the broken header. Oscilloscope joins the end of Settings.
    // The erased Download comes back at the end holding only Target=0, and the Note line is gone.
    std::string expected =
        "; service laptop 7, bench B\n"
        "stray=before any section\n"
        "\n"
        "[Com-Settings]\n"
        "# keep COM3: the bench adapter\n"
        "Port-Nr=4\n"
        "Port-Nr=9\n"
        "this line is garbage\n"
        "Added=x\n"
        "\n"
        "[broken\n"
        "lost=1\n"
        "[Settings]   ; service menus\n"
        "DesignMode=1\n"
        "Oscilloscope=1\n"
        "\n"
        "[Download]\n"
        "Target=0\n";
    if (eol == "\r\n") {
      std::string crlf;
      for (char ch : expected) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      expected = crlf;
    }
    EXPECT_EQ(Read(p), expected) << "eol " << eol.size();
    // Added is readable only because it sits above "[broken"; below it, the key would belong to no
    // section.
    EXPECT_EQ(TIniFile(p).ReadString("Com-Settings", "Added", ""), "x");  // never below the broken header
    EXPECT_EQ(TIniFile(p).ReadSections().size(), 3u);

    // The in-memory kind (project files) keeps them alike.
    TMemIniFile mem(p);
    // TMemIniFile rewrites the whole file on UpdateFile, and the checks below show the hand-made
    // lines survive that too.
    mem.WriteString("Settings", "DesignMode", "0");
    ASSERT_TRUE(mem.UpdateFile());
    EXPECT_NE(Read(p).find("; service laptop 7, bench B"), std::string::npos);
    EXPECT_NE(Read(p).find("this line is garbage"), std::string::npos);
    EXPECT_EQ(TIniFile(p).ReadInteger("Settings", "DesignMode", 7), 0);
    // "lost" under the broken header is still not read as part of Com-Settings.
    EXPECT_FALSE(TIniFile(p).ValueExists("Com-Settings", "lost"));
  }
}

// A section that appears again after a broken header: its keys stay readable
// after a rewrite (they must not land below the broken header).
TEST(IniContent, RepeatedSectionAfterBrokenHeaderSurvivesARewrite) {
  // Section A appears again after the broken header, so y=3 belongs to A and "lost" belongs to no
  // section.
  const TIniContent first = TIniContent::Parse("[A]\nx=1\n[broken\nlost=2\n[A]\ny=3\n");
  const TIniContent again = TIniContent::Parse(first.Serialize("\n"));
  ASSERT_NE(again.FindEntry("A", "y"), nullptr);
  EXPECT_EQ(again.FindEntry("A", "y")->value, "3");
  EXPECT_EQ(again.FindEntry("A", "lost"), nullptr);
  // Serialising the reparsed text gives the same output, so repeated rewrites reach a fixed point.
  EXPECT_EQ(again.Serialize("\n"), first.Serialize("\n"));
}

// Sections and keys are found by name in any spelling however they got
// there: read, added, or moved up by a deletion before them.
TEST(IniContent, LookupsFollowEveryChange) {
  TIniContent c = TIniContent::Parse("[Global]\n0Version=5\n[0Groups]\n0=Drive\n1=Motor\n\n[Displays]\nCount=1\n");
  // Adding 2998 keys under a name spelled differently checks that lookups stay correct as the
  // section grows.
  for (int i = 2; i < 3000; ++i) c.Set("0GROUPS", std::to_string(i), "G" + std::to_string(i));
  ASSERT_NE(c.FindEntry("0groups", "2999"), nullptr);
  EXPECT_EQ(c.FindEntry("0groups", "2999")->value, "G2999");
  // Deleting an early key moves every later one up, and lookups by name must still find them.
  EXPECT_TRUE(c.DeleteKey("0Groups", "0"));
  EXPECT_EQ(c.FindEntry("0Groups", "0"), nullptr);
  EXPECT_EQ(c.FindEntry("0Groups", "1")->value, "Motor");
  EXPECT_EQ(c.FindEntry("0Groups", "1500")->value, "G1500");
  c.Set("0Groups", "1", "Motor data");
  EXPECT_EQ(c.FindEntry("0GROUPS", "1")->value, "Motor data");

  EXPECT_TRUE(c.EraseSection("GLOBAL"));
  // Erase matches any case and reports false once nothing is left to erase.
  EXPECT_FALSE(c.EraseSection("Global"));
  EXPECT_EQ(c.FindSection("Global"), nullptr);
  EXPECT_EQ(c.FindEntry("displays", "count")->value, "1");
  c.Set("Global", "0Version", "6");  // a new section goes last
  EXPECT_EQ(c.Sections().back().name, "Global");
  EXPECT_EQ(c.FindEntry("global", "0VERSION")->value, "6");
  // Added keys go above the blank line that parts the sections, and stay found.
  const TIniContent again = TIniContent::Parse(c.Serialize("\n"));
  EXPECT_EQ(again.FindEntry("0Groups", "2999")->value, "G2999");
  EXPECT_EQ(again.Serialize("\n"), c.Serialize("\n"));
  // The last added key sits directly above the blank line before [Displays].
  EXPECT_NE(c.Serialize("\n").find("G2999\n\n[Displays]"), std::string::npos);
}

TEST(IniNumbers, IntegerParsing) {
  EXPECT_EQ(IniStrToIntDef("-12", 0), -12);
  EXPECT_EQ(IniStrToIntDef("0x1F", 0), 31);
  // "$" and "0x" both mark hex. "$FFFFFFFF" becomes -1, so hex fills all 32 bits.
  EXPECT_EQ(IniStrToIntDef("$FFFFFFFF", 0), -1);
  // 2147483648 is one past the 32-bit maximum, so the default is returned.
  EXPECT_EQ(IniStrToIntDef("2147483648", 5), 5);
  // Trailing letters, an empty string and a bare sign or prefix all give the default.
  EXPECT_EQ(IniStrToIntDef("12abc", 5), 5);
  EXPECT_EQ(IniStrToIntDef("", 5), 5);
  EXPECT_EQ(IniStrToIntDef("-", 5), 5);
  EXPECT_EQ(IniStrToIntDef("$", 5), 5);
}

TEST_F(IniTest, WriteThroughReachesTheFileAtOnce) {
  std::string p = Path("s.ini");
  TIniFile ini(p);
  EXPECT_EQ(ini.ReadInteger("Com-Settings", "Port-Nr", 1), 1);
  EXPECT_FALSE(fs::exists(p));  // reading never creates the file
  ini.WriteInteger("Com-Settings", "Port-Nr", 4);
  // A new file is written with CRLF endings.
  EXPECT_EQ(Read(p), "[Com-Settings]\r\nPort-Nr=4\r\n");
  // A second writer sees the first one's change: nothing is cached.
  TIniFile other(p);
  other.WriteString("Settings", "DesignMode", "1");
  // "port-nr" updates the existing key without changing its spelling. The other writer's section
  // is kept, because each write rereads the file.
  ini.WriteInteger("Com-Settings", "port-nr", 5);
  EXPECT_EQ(Read(p), "[Com-Settings]\r\nPort-Nr=5\r\n\r\n[Settings]\r\nDesignMode=1\r\n");
  ini.EraseSection("Com-Settings");
  ini.DeleteKey("Settings", "DesignMode");
  // DeleteKey removes only the key, so the empty [Settings] header stays.
  EXPECT_EQ(Read(p), "[Settings]\r\n");
  EXPECT_TRUE(ini.LastError().empty());
}

TEST_F(IniTest, WriteThroughKeepsAnLfFileLf) {
  std::string p = Path("lf.ini");
  Write(p, "[A]\nx=1\n");
  // A newline in a value becomes a space, and the file keeps its LF endings.
  TIniFile(p).WriteString("A", "y", "two\nlines");
  EXPECT_EQ(Read(p), "[A]\nx=1\ny=two lines\n");
}

TEST_F(IniTest, FailedWriteIsReportedAndNothingIsLost) {
  // The folder does not exist, so the write fails. A later read returns the default, because
  // nothing was stored.
  TIniFile ini(Path("no/such/dir/s.ini"));
  ini.WriteInteger("Com-Settings", "Port-Nr", 2);
  EXPECT_NE(ini.LastError().find("Cannot write"), std::string::npos);
  EXPECT_EQ(ini.ReadInteger("Com-Settings", "Port-Nr", 1), 1);
  // A directory in the file's place can be neither read nor replaced.
  fs::create_directories(Path("isdir"));
  // A directory stands at the file's path, and the failed write must leave it as a directory.
  TIniFile dir(Path("isdir"));
  dir.WriteInteger("A", "b", 1);
  EXPECT_FALSE(dir.LastError().empty());
  EXPECT_TRUE(fs::is_directory(Path("isdir")));
}

TEST_F(IniTest, MemIniWritesOnlyOnUpdate) {
  std::string p = Path("m.kvt");
  Write(p, "[Global]\r\n0Version=12\r\n");
  TMemIniFile mem(p);
  // Changes stay in memory, so the file still holds its old bytes until UpdateFile.
  mem.WriteInteger("Global", "0Checksum", -5);
  mem.WriteString("Sheet1", "Caption", "Page1");
  EXPECT_EQ(Read(p), "[Global]\r\n0Version=12\r\n");
  ASSERT_TRUE(mem.UpdateFile());
  EXPECT_EQ(Read(p), "[Global]\r\n0Version=12\r\n0Checksum=-5\r\n\r\n[Sheet1]\r\nCaption=Page1\r\n");
  EXPECT_EQ(TMemIniFile(p).ReadInteger("Global", "0Checksum", 0), -5);
  // Keys come back in the order they were added.
  EXPECT_EQ(mem.ReadSection("global"), (std::vector<std::string>{"0Version", "0Checksum"}));
}

TEST_F(IniTest, SettingsPlaceAndPortTable) {
  // The old value is saved so it can be restored, because setenv changes the whole process.
  const char* oldOwn = std::getenv("ZEB7_SETTINGS");
  std::string saved = oldOwn ? oldOwn : "";
  ::unsetenv("ZEB7_SETTINGS");
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  // Without ZEB7_SETTINGS the file sits under XDG_CONFIG_HOME/ZEB7, and that folder is created by
  // the call.
  EXPECT_EQ(SettingsFileName(), (dir_ / "ZEB7" / "Zeb7Setup.ini").string());
  EXPECT_TRUE(fs::is_directory(dir_ / "ZEB7"));
  ::setenv("ZEB7_SETTINGS", Path("own.ini").c_str(), 1);
  EXPECT_EQ(SettingsFileName(), Path("own.ini"));

  Write(Path("own.ini"),
        "[Com-Settings]\nPort-Nr=99\n[Com-Ports]\nCOM1=/dev/ttyUSB0\nCOM3=\nCOM20=/tmp/pty\nCOM21=/x\n");
  TIniFile ini(SettingsFileName());
  std::string problem;
  // 99 is outside 1 to 20, so COM1 is used and the reason is reported.
  EXPECT_EQ(ReadPortNr(ini, &problem), 1);
  EXPECT_EQ(problem, "Settings: Com-Settings/Port-Nr=99 is not a COM port from 1 to 20; COM1 is used");
  ini.WriteInteger("Com-Settings", "Port-Nr", 20);
  EXPECT_EQ(ReadPortNr(ini, &problem), 20);
  EXPECT_EQ(problem, "");
  ini.DeleteKey("Com-Settings", "Port-Nr");
  EXPECT_EQ(ReadPortNr(ini, &problem), 1);  // no key: the default, nothing to report
  EXPECT_EQ(problem, "");
  auto table = ReadComPortTable(ini);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1], "/dev/ttyUSB0");
  EXPECT_EQ(table[20], "/tmp/pty");
  if (oldOwn) ::setenv("ZEB7_SETTINGS", saved.c_str(), 1);
  else ::unsetenv("ZEB7_SETTINGS");
}

}  // namespace
