// The parameter file: exact bytes written, the [Parameters] reader and the
// matching with the database, SplitFields.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ParamTestModel.h"
#include "TempDir.h"
#include "paramfiles/ParamFile.h"

using namespace zeb7;
using zeb7::test::ModelBuilder;

namespace {

// Builds two present targets with three named groups, two type plate lines on target 0 only, and
// five parameters covering a THUMB, a NUMERIC, a RADIO written in mixed case, a value wider than
// 32 bits (0x100000005) and a negative CHECK value.
void TwoTargets(ModelBuilder& b) {
  b.Target(0).Target(1);
  b.Group(0, 0, "Motor").Group(0, 1, "Speed Loop").Group(1, 0, "IO");
  b.Plate(0, 0, "ZEB7 drive").Plate(0, 3, "Unit A");
  b.Param(0, 0, "MPOLES", "THUMB", 0, 4, "Pole pairs", "2|0|1|");
  b.Param(0, 1, "MTEMP", "NUMERIC", 0, -5, "Motor temperature", "5|1|0.1|\xB0" "C");
  b.Param(0, 2, "KPN", "Radio", 1, 2, "Gain \xE4", "A|B|C", 0, 0x0042);
  b.Param(1, 0, "POS64", "THUMB", 0, int64_t(0x100000005LL), "Position", "12", 0, 7);
  b.Param(1, 1, "NEG", "CHECK", 0, -1, "Brake", "Release brake", -1, 8);
}

}  // namespace

TEST(ParamFileWriter, WritesTypePlatesBothSectionsWithCrLfAndWindows1252) {
  ModelBuilder b;
  TwoTargets(b);
  const std::string file = BuildParameterFile(b.m);
  // The bytes are checked exactly. MTEMP, the NUMERIC one, appears only in [Parameters_Extended].
  // Group names are bare in [Parameters] and quoted in the extended lines, and "Radio" is written
  // as RADIO. Target 1 gets a header with no plate lines, every line ends in CR LF, and one empty
  // line closes the file.
  EXPECT_EQ(file,
            "[TypePlate 0]\r\n"
            "L0 : \"ZEB7 drive\"\r\n"
            "L3 : \"Unit A\"\r\n"
            "[TypePlate 1]\r\n"
            "[Parameters]\r\n"
            "0 Motor MPOLES 4\r\n"
            "0 Speed Loop KPN 2\r\n"
            "1 IO POS64 4294967301\r\n"
            "1 IO NEG -1\r\n"
            "[Parameters_Extended]\r\n"
            "0 \"Motor\" MPOLES 4 THUMB \"Pole pairs\" \"2|0|1|\" 0\r\n"
            "0 \"Motor\" MTEMP -5 NUMERIC \"Motor temperature\" \"5|1|0.1|\xB0" "C\" 0\r\n"
            "0 \"Speed Loop\" KPN 2 RADIO \"Gain \xE4\" \"A|B|C\" 0\r\n"
            "1 \"IO\" POS64 4294967301 THUMB \"Position\" \"12\" 0\r\n"
            "1 \"IO\" NEG -1 CHECK \"Brake\" \"Release brake\" -1\r\n"
            "\r\n");
}

TEST(ParamFileWriter, EmptyDatabaseAndValueForms) {
  ModelBuilder b;
  b.Target(2);
  // Even with no groups, plates or parameters, each target still gets its type plate header, both
  // section headers follow, and the closing empty line is kept.
  EXPECT_EQ(BuildParameterFile(b.m), "[TypePlate 2]\r\n[Parameters]\r\n[Parameters_Extended]\r\n\r\n");
  // Values that fit in 32 bits keep their signed form; wider ones are whole.
  EXPECT_EQ(FileValueText(-2147483648LL), "-2147483648");
  EXPECT_EQ(FileValueText(2147483647LL), "2147483647");
  // One past either 32-bit bound is printed as its full 64-bit decimal, not wrapped: 2147483648
  // stays 2147483648 and does not become -2147483648.
  EXPECT_EQ(FileValueText(2147483648LL), "2147483648");
  EXPECT_EQ(FileValueText(-2147483649LL), "-2147483649");
}

TEST(ParamFileWriter, WritesAtomicallyAndReportsAnUnwritableFolder) {
  ModelBuilder b;
  TwoTargets(b);
  zeb7::test::TempDir dir("paramfile");
  std::string error;
  const std::string path = dir.File("drive.kvtp");
  ASSERT_TRUE(WriteParameterFile(b.m, path, error)) << error;
  EXPECT_EQ(zeb7::test::ReadFile(path), BuildParameterFile(b.m));
  // The folder "missing" was never created, so the write fails, and the error text names the path
  // it tried.
  EXPECT_FALSE(WriteParameterFile(b.m, dir.File("missing/drive.kvtp"), error));
  EXPECT_NE(error.find("missing/drive.kvtp"), std::string::npos) << error;
}

TEST(ParamFileWriter, OnlyACompleteDatabaseIsSaved) {
  ModelBuilder b;
  TwoTargets(b);
  // DatabaseComplete needs three things: the project state must report all parameters read, every
  // parameter's State must equal ParamStateAllOK, and each target's ParamCount must not exceed the
  // parameters the database holds.
  EXPECT_FALSE(DatabaseComplete(b.m));  // never synchronised
  // The flags are set by a finished update; fake one.
  b.m.ProjectState.SearchParams();
  // SearchParams, BeginDatabaseUpdate and EndDatabaseUpdate are called in this order so that
  // fAllParametersRead turns true.
  b.m.ProjectState.BeginDatabaseUpdate();
  b.m.ProjectState.EndDatabaseUpdate();
  ASSERT_TRUE(b.m.ProjectState.fAllParametersRead());
  EXPECT_TRUE(DatabaseComplete(b.m));
  // Clearing the single ChecksumOK bit on one parameter is enough to make the database incomplete.
  b.m.ParameterList.Find(1, 0)->State = ParamStateAllOK & ~ChecksumOK;  // value never read
  EXPECT_FALSE(DatabaseComplete(b.m));
  b.m.ParameterList.Find(1, 0)->State = ParamStateAllOK;
  // Target 1 holds two parameters in the fixture, so a count of 3 means values are missing.
  b.m.TargetInfo[1].ParamCount = 3;  // the drive has more than the database knows
  EXPECT_FALSE(DatabaseComplete(b.m));
}

TEST(ParamFileReader, OurFileReadsBackIdentically) {
  ModelBuilder b;
  TwoTargets(b);
  const std::vector<std::string> lines = SplitFileLines(BuildParameterFile(b.m));
  // The closing CR LF after the empty last line does not add a further empty entry.
  EXPECT_EQ(lines.back(), "");  // the empty last line
  std::vector<TParamLine> values;
  std::string error;
  ASSERT_TRUE(ReadParametersSection(lines, values, error)) << error;
  // Four, not five: MTEMP is absent from [Parameters], and the reader stops at
  // [Parameters_Extended].
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[1].Group, "Speed Loop");
  EXPECT_EQ(values[1].Name, "KPN");
  // 4294967301 is 0x100000005, so the reader keeps all 64 bits.
  EXPECT_EQ(values[2].Value, 4294967301LL);
  EXPECT_EQ(values[3].Value, -1);
  const TParamMatch match = MatchParameters(values, b.m.ParameterList);
  EXPECT_EQ(match.Obsolete, 0);
  ASSERT_EQ(match.Settings.size(), 4u);
  for (const auto& s : match.Settings) EXPECT_EQ(s.Value, b.m.ParameterList.Find(s.Key)->i64Value) << s.Label;
  // The extended lines split into their eight fields, umlauts as Latin-1.
  std::vector<std::string> f;
  // Index 12 counts TypePlate 0, L0, L3, TypePlate 1, [Parameters], its four lines,
  // [Parameters_Extended], then MPOLES and MTEMP, which lands on the KPN line.
  EXPECT_EQ(SplitFields(lines[12], 8, f), 8);
  EXPECT_EQ(f[1], "Speed Loop");
  EXPECT_EQ(f[5], "Gain \xE4");
}

TEST(ParamFileReader, WindowsFileWithUmlautsAndLongGroupNames) {
  ModelBuilder b;
  b.Target(0);
  const std::string longGroup = "Drehzahlregler \xFC" "ber alles und noch viel mehr Text";  // Latin-1
  b.Group(0, 0, longGroup).Group(0, 1, "Gr\xF6\xDF" "e");
  b.Param(0, 0, "KP", "THUMB", 0, 1);
  b.Param(0, 1, "KI", "THUMB", 1, 2);
  b.Param(0, 2, "KD", "THUMB", 1, 3, "", "", 0, 0);  // no descriptor checksum: obsolete
  // A line splits as target, group, name, value: the first word is the target, the last two are
  // the name and the value, and everything between them is the group. This lets group names
  // contain spaces.
  const std::string file =
      "[TypePlate 0]\r\nL0 : \"x\"\r\n[Parameters]\r\n"
      "0 Drehzahlregler \xFC" "ber alles und noch viel mehr Text KP 10\r\n"
      "0 Gr\xF6\xDF" "e KD 30\r\n"
      "0 Gr\xF6\xDF" "e KI 20\r\n"
      "0 Gr\xF6\xDF" "e KI 21\r\n"   // second line of a parameter: dropped
      "0 Gone Group NAME 5\r\n"
      "7 NOTARGET 1\r\n"
      "x y z w\r\n"                 // no target: ignored
      "0 short\r\n"                 // too few words: ignored
      "[Parameters_Extended]\r\n0 \"a\" b 1 THUMB \"c\" \"d\" 0\r\n\r\n";
  std::vector<TParamLine> values;
  std::string error;
  ASSERT_TRUE(ReadParametersSection(SplitFileLines(file), values, error)) << error;
  // Six lines are kept: KP, KD, both KI lines, NAME and NOTARGET. "x y z w" has no integer target,
  // and "0 short" has only two words.
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[0].Group, longGroup);
  // "7 NOTARGET 1" has three words, so there is no group between the target and the name.
  EXPECT_FALSE(values[5].HasGroup);
  const TParamMatch match = MatchParameters(values, b.m.ParameterList);
  ASSERT_EQ(match.Settings.size(), 2u);
  EXPECT_EQ(match.Settings[0].Value, 10);  // key order, not line order
  EXPECT_EQ(match.Settings[1].Value, 20);
  // KD (no checksum), Gone Group/NAME and NOTARGET are obsolete. The repeated KI line is dropped
  // without being counted.
  EXPECT_EQ(match.Obsolete, 3);
  EXPECT_EQ(match.ObsoleteMessages[0], "Parameter Gr\xF6\xDF" "e/KD could not be updated (obsolete)");
  EXPECT_EQ(match.ObsoleteMessages[1], "Parameter Gone Group/NAME could not be updated (obsolete)");
  EXPECT_EQ(match.ObsoleteMessages[2], "Parameter NOTARGET could not be updated (obsolete)");
}

TEST(ParamFileReader, NonIntegerValueFailsTheWholeRead) {
  std::vector<TParamLine> values;
  std::string error;
  EXPECT_FALSE(ReadParametersSection({"[Parameters]", "0 G A 1", "0 G B 1.5", "0 G C 3"}, values, error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  EXPECT_NE(error.find("1.5"), std::string::npos) << error;
  // Twenty digits do not fit in a signed 64-bit value, so the read fails.
  EXPECT_FALSE(ReadParametersSection({"[Parameters]", "0 G A 99999999999999999999"}, values, error));
  // No [Parameters] line: nothing read, no error; the section ends at the next "[".
  EXPECT_TRUE(ReadParametersSection({"0 G A 1", "[Other]"}, values, error));
  EXPECT_TRUE(values.empty());
  // A "[" line directly after the header ends the section, so "0 G A 1" after it is never read.
  EXPECT_TRUE(ReadParametersSection({"[Parameters]", "[Next]", "0 G A 1"}, values, error));
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(ReadParametersSection({}, values, error));
}

TEST(SplitFields, QuotedPlainOpenAndCountLimit) {
  std::vector<std::string> f;
  // Quoted fields keep their spaces and lose their quotes, and an empty pair of quotes gives an
  // empty field.
  EXPECT_EQ(SplitFields("0 \"two words\" NAME 5 THUMB \"\" \"a|b\" -1", 8, f), 8);
  EXPECT_EQ(f[1], "two words");
  EXPECT_EQ(f[5], "");
  EXPECT_EQ(f[7], "-1");
  EXPECT_EQ(SplitFields("a b c", 8, f), 3);            // last field open at the end
  // An unclosed quote runs to the end of the line.
  EXPECT_EQ(SplitFields("a \"open quote", 8, f), 2);
  EXPECT_EQ(f[1], "open quote");
  // Splitting stops as soon as it has one field more than the limit, so a caller seeing 9 knows
  // the line has too many fields.
  EXPECT_EQ(SplitFields("1 2 3 4 5 6 7 8 9 10 11 12", 8, f), 9);  // stops after more than 8
  EXPECT_EQ(SplitFields("", 8, f), 0);
  EXPECT_EQ(SplitFields("   ", 8, f), 0);
  // A doubled quote is not read as an escaped quote; the two quoted pieces become fields "a" and
  // "b".
  EXPECT_EQ(SplitFields("\"a\"\"b\"", 8, f), 2);        // no escape: two quoted fields
}

TEST(ParamFileLines, LineEndsAndByteOrderMark) {
  // CR LF, a lone LF and a lone CR each end a line, and a last line without a terminator is kept.
  EXPECT_EQ(SplitFileLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitFileLines(""), std::vector<std::string>{});
  EXPECT_EQ(SplitFileLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  // With a byte order mark the text is UTF-8.
  EXPECT_EQ(SplitFileLines("\xEF\xBB\xBF\xC3\xA4\r\n"), std::vector<std::string>{"\xE4"});
  EXPECT_EQ(SplitFileLines("\x80"), std::vector<std::string>{"?"});  // the euro sign has no Latin-1 form
}

TEST(ParamFileLines, APipeOrDeviceIsRefusedNotReadWithoutEnd) {
  zeb7::test::TempDir dir("paramfile");
  const std::string fifo = dir.File("drive.par");
  // Opening a named pipe for reading would wait for a writer, and /dev/zero never ends, so both
  // must be refused before any read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    std::vector<std::string> lines{"kept"};
    std::string error;
    EXPECT_FALSE(ReadFileLines(path, lines, error));
    EXPECT_EQ(error, "cannot open \"" + path + "\": not a regular file");
    // On refusal the caller's vector is left as it was, not cleared.
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
  }
}

TEST(ParamFileTypePlate, DifferencesFromTheConnectedDrive) {
  ModelBuilder b;
  TwoTargets(b);
  // A file built from the same model has no differences.
  EXPECT_TRUE(TypePlateDifferences(SplitFileLines(BuildParameterFile(b.m)), b.m).empty());
  const auto d = TypePlateDifferences(
      {"[TypePlate 0]", "L0 : \"ZEB7 drive\"", "L3 : \"Unit B\"", "[TypePlate 4]", "[Parameters]"}, b.m);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], "target 0 L3: file \"Unit B\", drive \"Unit A\"");
  EXPECT_EQ(d[1], "target 4 is not present on the drive");
}
