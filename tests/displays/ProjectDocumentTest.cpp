// The project file: round trips, files from Windows, bad input, backups and failed saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "TempDir.h"
#include "displays/DisplayCore.h"
#include "displays/NumericCore.h"
#include "workspace/ProjectDocument.h"

namespace zeb7 {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

// Builds a tab-sheet record that belongs to the page control under kPageControlName, at a fixed
// 600 x 400 size; every other field keeps its TProjectItem default.
TProjectItem Sheet(const std::string& name, const std::string& caption) {
  TProjectItem s;
  s.Class = dcSheet;
  s.Name = name;
  s.Parent = kPageControlName;
  s.Caption = caption;
  s.Height = 400;
  s.Width = 600;
  return s;
}

// Builds a display record by setting up a core of the class and letting WriteRecord fill the item,
// so the record holds exactly what that core writes. Name and Parent are set after WriteRecord and
// override whatever it wrote there. For example, index 5 gives firmware name "P5", checksum 1005,
// user class 2, target 1 and bounds {40, 16, 176, 39}.
TProjectItem Display(TDisplayClass cls, const std::string& name, const std::string& parent, int index) {
  auto core = CreateDisplayCore(cls);
  core->LocalParam.sFirmwareName = "P" + std::to_string(index);
  core->LocalParam.iMyIndex = index;
  core->LocalParam.wChecksum = static_cast<uint16_t>(1000 + index);
  core->LocalParam.iGroupNr = 1;
  core->LocalParam.iUserClass = index % 3;
  core->SetTarget(index % 2);
  core->SetGroupName("Motor");
  core->SetCaption("Caption \xE4\xF6\xFC " + std::to_string(index));  // Latin-1 umlauts
  // The control-property text depends on the class: numeric and thumbwheel displays get four
  // pipe-separated fields, radio and LED groups get a name and two states, and the group box
  // (dcDisplayWin) gets none.
  if (cls == dcNumeric || cls == dcThumbWheel) core->SetControlProperties("-4|1|0.1|V");
  else if (cls == dcRadio || cls == dcLedRadio || cls == dcLedArray) core->SetControlProperties("GR|Off|On");
  else if (cls != dcDisplayWin) core->SetControlProperties("Text");
  core->SetBounds({8 * index, 16, 168 + (index % 2) * 8, 23 + (index % 3) * 8});
  TProjectItem it;
  core->WriteRecord(it);
  it.Name = name;
  it.Parent = parent;
  return it;
}

// Every display class, each sheet with a group box holding some of them.
TProjectDocument EveryClassOnTwoSheets() {
  // The group tables are set with 1Groups before 0Groups, so the order check in the first
  // round-trip test shows that the writer sorts the sections itself.
  TProjectDocument doc;
  doc.DriveSections.Set("Global", "0Version", "19088743");
  doc.DriveSections.Set("1Groups", "1", "Motor");
  doc.DriveSections.Set("0Groups", "1", "Motor");
  doc.DriveSections.Set("0GroupDescriptions", "1", "Motordaten f\xFCr Achse");  // Windows-1252 in the file
  // Seven display classes. The group box is added separately for each sheet.
  const TDisplayClass all[] = {dcNumeric, dcThumbWheel, dcCheck, dcRadio, dcLedArray, dcLedRadio, dcLed};
  int index = 0;
  // The index keeps counting across both sheets, and odd indices go into the sheet's group box.
  // Sheet 1 (indices 0 to 6) puts 1, 3 and 5 into DisplayWin1, and sheet 2 (indices 7 to 13) puts
  // 7, 9, 11 and 13 into DisplayWin2. The group boxes use indices 101 and 102.
  for (int s = 1; s <= 2; ++s) {
    const std::string sheet = "ScrollingTabSheet" + std::to_string(s);
    doc.Items.push_back(Sheet(sheet, "Seite " + std::to_string(s)));
    const std::string box = "DisplayWin" + std::to_string(s);
    doc.Items.push_back(Display(dcDisplayWin, box, sheet, 100 + s));
    for (TDisplayClass c : all) {
      // The class's name base plus the sheet number keeps each name unique, because each class
      // appears once per sheet.
      const std::string name = UniqueNameBase(c) + std::to_string(s);
      doc.Items.push_back(Display(c, name, (index % 2) ? box : sheet, index));
      ++index;
    }
  }
  // The document is normalized before it is returned, so the tests compare against the normalized
  // form and not the raw list built above.
  doc.Normalize();
  return doc;
}

// Write, read and write again must give the same bytes. The text must also use only CR LF line
// ends, keep the Latin-1 bytes raw, and write its sections in a fixed order.
TEST(ProjectRoundTrip, WrittenReadAndWrittenAgainIsByteIdentical) {
  TProjectDocument doc = EveryClassOnTwoSheets();
  const std::string first = WriteProjectText(doc);
  TProjectReadResult r = ReadProjectText(first);
  ASSERT_TRUE(r.Ok);
  // The streamed front() is evaluated only when the check fails, and Messages is not empty then.
  EXPECT_TRUE(r.Messages.empty()) << r.Messages.front();
  EXPECT_EQ(WriteProjectText(r.Doc), first);
  // Each LF is counted, and so is each LF that has a CR just before it. For example, "a\r\nb\n"
  // gives lf = 2 and crlf = 1, which fails.
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < first.size(); ++i)
    if (first[i] == '\n') {
      ++lf;
      // The i > 0 guard keeps a leading LF from reading before the start of the string.
      crlf += i > 0 && first[i - 1] == '\r';
    }
  EXPECT_EQ(lf, crlf);  // CR LF only
  // The caption of display 0 must appear with its raw Latin-1 bytes, not converted to UTF-8.
  EXPECT_NE(first.find("Caption=Caption \xE4\xF6\xFC 0\r\n"), std::string::npos);
  EXPECT_LT(first.find("[Global]"), first.find("[0Groups]"));
  EXPECT_LT(first.find("[0Groups]"), first.find("[1Groups]"));
  EXPECT_LT(first.find("[1Groups]"), first.find("[0GroupDescriptions]"));
  EXPECT_LT(first.find("[0GroupDescriptions]"), first.find("[Displays]"));
}

// Compares each item with the one at the same position in the read-back document, so both the
// order and the fields must survive.
TEST(ProjectRoundTrip, EveryClassNestedInAGroupBoxSurvives) {
  TProjectDocument doc = EveryClassOnTwoSheets();
  TProjectReadResult r = ReadProjectText(WriteProjectText(doc));
  ASSERT_EQ(r.Doc.Items.size(), doc.Items.size());
  ASSERT_EQ(r.Doc.Sheets().size(), 2u);
  for (size_t i = 0; i < doc.Items.size(); ++i) {
    const TProjectItem& a = doc.Items[i];
    const TProjectItem& b = r.Doc.Items[i];
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(b.Class, a.Class);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.ParentItem, a.ParentItem);
    EXPECT_EQ(b.Caption, a.Caption);
    EXPECT_EQ(b.Left, a.Left);
    EXPECT_EQ(b.Height, a.Height);
    EXPECT_EQ(b.Width, a.Width);
    // Sheets carry no display fields, so the display comparisons are skipped for them.
    if (b.IsSheet()) continue;
    EXPECT_EQ(b.Index, a.Index);
    EXPECT_EQ(b.Checksum, a.Checksum);
    EXPECT_EQ(b.GroupNr, a.GroupNr);  // the group table agrees: no +100
    EXPECT_EQ(b.UserClass, a.UserClass);
    EXPECT_EQ(b.ControlProperties, a.ControlProperties);
    // A core made from the record writes the same record again.
    auto core = CreateDisplayCore(b.Class);
    // A core must exist for every class that was read back.
    ASSERT_TRUE(core);
    core->ReadRecord(b);
    TProjectItem again;
    core->WriteRecord(again);
    // Name, Parent and ParentItem are copied from b, as Display does, so only what the core itself
    // writes is compared.
    again.Name = b.Name;
    again.Parent = b.Parent;
    again.ParentItem = b.ParentItem;
    // Each record is wrapped in a one-item document so that the two can be compared as written
    // text.
    TProjectDocument one;
    one.Items = {again};
    TProjectDocument other;
    other.Items = {b};
    EXPECT_EQ(WriteProjectText(one), WriteProjectText(other));
  }
  // Nesting: each group box comes before what it holds, on its own sheet.
  for (size_t i = 0; i < r.Doc.Items.size(); ++i)
    if (r.Doc.Items[i].ParentItem != kNoParent) {
      // A parent index below the child's own index means that each group box comes before its
      // contents.
      EXPECT_LT(r.Doc.Items[i].ParentItem, i);
    }
  // The first sheet comes first, then either its group box or the first display. DisplayWin1 holds
  // indices 1, 3 and 5, so it has 3 children.
  size_t box = r.Doc.Items[1].IsGroupBox() ? 1 : 0;
  ASSERT_TRUE(r.Doc.Items[box].IsGroupBox());
  EXPECT_EQ(r.Doc.Children(box).size(), 3u);
}

TEST(ProjectRead, WindowsFileWithCrLfAndUmlautsOpens) {
  const std::string windows =
      "[0Groups]\r\n0=Ger\xE4te\r\n\r\n[Displays]\r\nCount=2\r\n\r\n[Display0]\r\nControl=SHEET\r\n"
      "Name=ScrollingTabSheet1\r\nParent=PageControl1\r\nCaption=\xDC" "bersicht\r\nPageIndex=0\r\n\r\n"
      "[Display1]\r\nControl=NUMERIC\r\nIndex=4\r\nFwName=SPD\r\nGroup=Ger\xE4te\r\nGroupNr=0\r\nTarget=0\r\n"
      "Name=NumericDisplayWin1\r\nParent=ScrollingTabSheet1\r\nCaption=Drehzahl \x80\r\nTop=16\r\nLeft=24\r\n";
  // The second pass gets an empty string, which the next line swaps for the same Windows text, so
  // both passes read the same input.
  for (const std::string& text : {windows, std::string()}) {
    std::string t = text.empty() ? windows : text;
    TProjectReadResult r = ReadProjectText(t);
    ASSERT_EQ(r.Doc.Items.size(), 2u);
    EXPECT_EQ(r.Doc.Items[0].Caption, "\xDC" "bersicht");
    EXPECT_EQ(r.Doc.Items[1].Group, "Ger\xE4te");
    EXPECT_EQ(r.Doc.Items[1].GroupNr, 0);  // same name as in the group table
    EXPECT_EQ(r.Doc.Items[1].Caption, "Drehzahl ?");  // the euro sign has no Latin-1 form
    EXPECT_EQ(r.Doc.Items[1].Top, 16);
  }
  // The same file with LF line ends and in UTF-8 reads the same.
  std::string lf;
  // Removing every CR turns the text into the LF-only form.
  for (char c : windows)
    if (c != '\r') lf += c;
  EXPECT_EQ(ReadProjectText(lf).Doc.Items[0].Caption, "\xDC" "bersicht");
  std::string utf8 = lf;
  // Each search starts again from the front of the string. This ends because no replacement
  // contains the byte it replaces or a byte that a later call searches for.
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t p; (p = utf8.find(from)) != std::string::npos;) utf8.replace(p, from.size(), to);
  };
  replace("\xDC", "\xC3\x9C");
  replace("\xE4", "\xC3\xA4");
  replace("\x80", "\xE2\x82\xAC");
  // The UTF-8 file is read back into the same Latin-1 strings as the Windows one. The euro caption
  // is not checked here.
  TProjectReadResult u = ReadProjectText(utf8);
  ASSERT_EQ(u.Doc.Items.size(), 2u);
  EXPECT_EQ(u.Doc.Items[0].Caption, "\xDC" "bersicht");
  EXPECT_EQ(u.Doc.Items[1].Group, "Ger\xE4te");
  EXPECT_EQ(u.Doc.Items[1].GroupNr, 0);
}

// The group table lists number 3 as "Motor", but the display names its group "Current loop". The
// number read becomes 103, which is 100 above the file's number, and the display keeps its own
// name.
TEST(ProjectRead, GroupNamedDifferentlyInTheTableNoLongerMatchesByNumber) {
  TProjectReadResult r = ReadProjectText(
      "[0Groups]\n3=Motor\n[Display0]\nControl=SHEET\nName=S\n[Display1]\nControl=LED\nGroup=Current loop\n"
      "GroupNr=3\nTarget=0\nParent=S\n");
  ASSERT_EQ(r.Doc.Items.size(), 2u);
  EXPECT_EQ(r.Doc.Items[1].GroupNr, 103);
  EXPECT_EQ(r.Doc.Items[1].Group, "Current loop");
}

TEST(ProjectRead, BadSectionsAreSkippedOneByOneWithAMessage) {
  // The sections cover a huge Count, an unknown control, values out of range or not numeric, a
  // duplicate name, a parent that does not exist, a display with no parent, an empty section and
  // an oversized section number.
  TProjectReadResult r = ReadProjectText(
      "[Displays]\nCount=2000000000\n"
      "[Display0]\nControl=SHEET\nName=S1\nCaption=One\n"
      "[Display1]\nControl=BLINK\nName=X\n"
      "[Display2]\nClassName=TNumericDisplayWin\nName=N1\nParent=S1\nHeight=99999999\nIndex=abc\n"
      "[Display3]\nControl=LED\nClassName=TRadioWin\nName=N1\nParent=S1\nWidth=-5\n"
      "[Display4]\nControl=CHECK\nName=C1\nParent=NOWHERE\n"
      "[Display5]\nControl=RADIO\nName=R1\n"
      "[Display6]\n"
      "[Display99999999999]\nControl=LED\n");
  ASSERT_TRUE(r.Ok);
  const auto& items = r.Doc.Items;
  auto has = [&](const std::string& m) {
    return std::find(r.Messages.begin(), r.Messages.end(), m) != r.Messages.end();
  };
  // Count is capped at 100000, and the message names both the value in the file and the cap.
  EXPECT_TRUE(has("Displays: \"Count\" 2000000000 limited to 100000"));
  EXPECT_TRUE(has("Display1: unknown control \"BLINK\", skipped"));
  EXPECT_TRUE(has("Display2: \"Height\" out of range: 99999999"));
  EXPECT_TRUE(has("Display2: \"Index\" is not a number: \"abc\""));
  EXPECT_TRUE(has("Display3: name \"N1\" used twice, renamed"));
  EXPECT_TRUE(has("Parent NOWHERE not found!"));
  EXPECT_TRUE(has("Dummy Page NOWHERE created!"));
  EXPECT_TRUE(has("Parent LOST_PAGE not found!"));
  // A read that repaired anything marks the document as modified, so it will be saved again.
  EXPECT_TRUE(r.Doc.Modified);
  // S1 with N1 and the unnamed LED (Control wins over ClassName), then the placeholders.
  ASSERT_EQ(items.size(), 7u);
  // The resulting layout is S1 with N1 and the LED, the dummy page NOWHERE with C1, and the lost
  // page with R1. Display1, Display6 and Display99999999999 produce no item.
  EXPECT_EQ(items[0].Name, "S1");
  EXPECT_EQ(items[1].Class, dcNumeric);
  // A coordinate that is too large is clamped to kMaxProjectCoordinate. An Index that is not a
  // number becomes -1.
  EXPECT_EQ(items[1].Height, kMaxProjectCoordinate);
  EXPECT_EQ(items[1].Index, -1);
  EXPECT_EQ(items[2].Class, dcLed);
  // The duplicate N1 loses its name instead of getting a new one.
  EXPECT_EQ(items[2].Name, "");
  // A negative Width of -5 is read as 0.
  EXPECT_EQ(items[2].Width, 0);
  // The dummy page made for the missing parent NOWHERE gets the broken-parameters caption and is
  // flagged as a placeholder.
  EXPECT_EQ(items[3].Caption, kBrokenParametersCaption);
  EXPECT_TRUE(items[3].Placeholder);
  EXPECT_EQ(items[4].Name, "C1");
  // C1 is attached to that dummy page, at item 3.
  EXPECT_EQ(items[4].ParentItem, 3u);
  // R1 named no parent, so it goes onto a lost page that follows it at item 5.
  EXPECT_EQ(items[5].Name, kLostPageName);
  EXPECT_EQ(items[5].Caption, kMissingPageCaption);
  EXPECT_EQ(items[6].ParentItem, 5u);
}

TEST(ProjectRead, PlaceholderNamesNeverCollideSoARewriteReadsTheSame) {
  // A box naming itself as parent, a display naming a numeric display as
  // parent, and a CR inside a value.
  TProjectReadResult r = ReadProjectText(
      "[Display0]\nControl=WIN\nName=G\nParent=G\n"
      "[Display1]\nControl=NUMERIC\nName=N\nParent=G\n"
      "[Display2]\nControl=LED\nName=L\nParent=N\n"
      "[Display3]\nControl=LED\nName=M\nParent=Sheet\r1\n");
  // Only non-empty names are checked for uniqueness, because a renamed duplicate can end up with
  // an empty name.
  std::set<std::string> names;
  for (const auto& it : r.Doc.Items) {
    if (!it.Name.empty()) {
      EXPECT_TRUE(names.insert(it.Name).second) << it.Name;
    }
  }
  EXPECT_TRUE(names.count("N_1"));  // the page made for "N"
  // The CR in "Sheet\r1" becomes a space in the name of the page made for it.
  EXPECT_TRUE(names.count("Sheet 1"));
  // A document repaired on reading must read again without messages and write the same text.
  const std::string once = WriteProjectText(r.Doc);
  TProjectReadResult again = ReadProjectText(once);
  EXPECT_TRUE(again.Messages.empty()) << again.Messages.front();
  EXPECT_EQ(WriteProjectText(again.Doc), once);
}

TEST(ProjectRead, MissingCountReadsAHundredEntries) {
  // With no Count, only Display0 to Display99 are read: A and B are kept and Display100 (C) is
  // ignored.
  TProjectReadResult r = ReadProjectText(
      "[Display5]\nControl=SHEET\nName=A\n[Display99]\nControl=SHEET\nName=B\n[Display100]\nControl=SHEET\nName=C\n");
  ASSERT_EQ(r.Doc.Items.size(), 2u);
  EXPECT_EQ(r.Doc.Items[1].Name, "B");
}

TEST(ProjectRead, SheetsTakeTheirTabPositionsWhateverTheSectionOrder) {
  // The sheets appear in the order B, C, A, D, but PageIndex decides their position. D's PageIndex
  // of 17 becomes 3, its place among the four sheets.
  TProjectReadResult r = ReadProjectText(
      "[Display0]\nControl=SHEET\nName=B\nPageIndex=1\n[Display1]\nControl=SHEET\nName=C\nPageIndex=2\n"
      "[Display2]\nControl=SHEET\nName=A\nPageIndex=0\n[Display3]\nControl=SHEET\nName=D\nPageIndex=17\n"
      "[Display4]\nControl=LED\nName=L\nParent=A\nTop=5\nLeft=6\n");
  std::vector<std::string> names;
  for (size_t i : r.Doc.Sheets()) names.push_back(r.Doc.Items[i].Name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
  // Reordering keeps each display right after its sheet, so L follows A.
  EXPECT_EQ(r.Doc.Items[1].Name, "L");  // right after its sheet
  EXPECT_EQ(r.Doc.Items[1].Left, 6);
  EXPECT_EQ(r.Doc.Items[r.Doc.Sheets()[3]].PageIndex, 3);
}

TEST(ProjectRead, GarbageNeverCrashesOrHangs) {
  std::string junk;
  // 7919 is odd, so (i * 7919) % 256 runs through all 256 byte values in every block of 256.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
  TProjectReadResult r = ReadProjectText(junk + "\n[Display0]\nControl=WIN\nName=G\nParent=G\n");
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Doc.Items.back().Class, dcDisplayWin);  // a box inside itself goes to a page
  // 3000 LEDs all name the missing parent S, and they share a single dummy page: 3000 + 1 = 3001
  // items.
  std::string many = "[Displays]\nCount=100000\n";
  for (int i = 0; i < 3000; ++i)
    many += "[Display" + std::to_string(i) + "]\nControl=LED\nName=L" + std::to_string(i) + "\nParent=S\n";
  TProjectReadResult m = ReadProjectText(many);
  EXPECT_EQ(m.Doc.Items.size(), 3001u);  // one placeholder for all of them
}

TEST(ProjectRead, GroupBoxesNestedDeeperThanTheLimitMoveUpIntoTheDeepestBox) {
  // Every section a box inside the one before: as deep as the entry limit.
  std::string text = "[Displays]\nCount=" + std::to_string(kMaxProjectEntries) + "\n[Display0]\nControl=SHEET\nName=S\n";
  std::string parent = "S";
  for (int32_t i = 1; i < kMaxProjectEntries; ++i) {
    const std::string name = "G" + std::to_string(i);
    text += "[Display" + std::to_string(i) + "]\nControl=WIN\nName=" + name + "\nParent=" + parent + "\n";
    parent = name;
  }
  TProjectReadResult r = ReadProjectText(text);
  const auto& items = r.Doc.Items;
  ASSERT_EQ(items.size(), static_cast<size_t>(kMaxProjectEntries));
  EXPECT_EQ(items.back().Name, parent);
  // G33 lies inside 32 boxes; G34 and all after it move into G32, beside G33.
  const size_t deepest = kMaxGroupNesting;
  for (size_t i = 1; i < items.size(); ++i) {
    // Item i keeps parent i - 1 while i <= deepest + 1, and every later item goes to item deepest.
    // With 32, item 33 gets parent 32, and items 34 and beyond also get 32.
    const size_t want = i <= deepest + 1 ? i - 1 : deepest;
    ASSERT_EQ(items[i].ParentItem, want) << i;
    ASSERT_EQ(items[i].Parent, items[want].Name) << i;
  }
  EXPECT_TRUE(r.Doc.Modified);
  // Each item from index deepest + 2 to the end gets one message, which makes size - deepest - 2
  // messages.
  ASSERT_EQ(r.Messages.size(), items.size() - deepest - 2);
  EXPECT_EQ(r.Messages.front(), "Display34: more than 32 group boxes deep, moved into G32");

  // Written and read again: the same layout, nothing to report.
  TProjectReadResult again = ReadProjectText(WriteProjectText(r.Doc));
  EXPECT_TRUE(again.Messages.empty());
  ASSERT_EQ(again.Doc.Items.size(), items.size());
  for (size_t i = 1; i < items.size(); ++i) ASSERT_EQ(again.Doc.Items[i].ParentItem, items[i].ParentItem) << i;
}

// Each test gets a fresh temporary folder, a target path plant.kvt in it, and the two-sheet
// document.
class ProjectSave : public ::testing::Test {
 protected:
  TempDir dir{"zeb7-project"};
  std::string file = dir.File("plant.kvt");
  TProjectDocument doc = EveryClassOnTwoSheets();
};

TEST_F(ProjectSave, FiveBackupsRotateAndTheSixthDropsTheOldest) {
  std::string error;
  // Seven saves write captions v0 to v6. The file keeps v6, and backup n holds v(5 - n), so backup
  // 0 is the most recent earlier save, backup 4 holds v1, and v0 is no longer kept.
  for (int i = 0; i < 7; ++i) {
    doc.Items[0].Caption = "v" + std::to_string(i);
    ASSERT_TRUE(SaveProjectFile(file, doc, error)) << error;
  }
  EXPECT_NE(ReadFile(file).find("Caption=v6\r\n"), std::string::npos);
  for (int n = 0; n < 5; ++n)
    EXPECT_NE(ReadFile(ProjectBackupName(file, n)).find("Caption=v" + std::to_string(5 - n) + "\r\n"),
              std::string::npos)
        << n;
  EXPECT_FALSE(fs::exists(ProjectBackupName(file, 5)));
  // After a successful save, no ".saving" file is left beside the project.
  EXPECT_FALSE(fs::exists(file + ".saving"));
  TProjectReadResult r = ReadProjectFile(file);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(WriteProjectText(r.Doc), ReadFile(file));
}

TEST_F(ProjectSave, FailedSaveLeavesTheFileAndItsBackupsUntouched) {
  std::string error;
  // Two saves make sure backup 0 exists before the save that fails.
  ASSERT_TRUE(SaveProjectFile(file, doc, error)) << error;
  ASSERT_TRUE(SaveProjectFile(file, doc, error)) << error;
  const std::string before = ReadFile(file);
  const std::string bak0 = ReadFile(ProjectBackupName(file, 0));
  doc.Items[0].Caption = "lost";
  // The new file cannot be put beside the old one.
  fs::create_directory(file + ".saving");
  fs::create_directory(file + ".saving/x");
  EXPECT_FALSE(SaveProjectFile(file, doc, error));
  EXPECT_NE(error.find("plant.kvt"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(ReadFile(ProjectBackupName(file, 0)), bak0);
  EXPECT_FALSE(fs::exists(ProjectBackupName(file, 1)));
  fs::remove_all(file + ".saving");
  // The target is a directory now.
  const std::string folder = dir.File("folder.kvt");
  // A folder with the project's name is refused with "not a regular file", and no backup is made
  // of it.
  fs::create_directory(folder);
  EXPECT_FALSE(SaveProjectFile(folder, doc, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(ProjectBackupName(folder, 0)));
  // A folder that does not exist.
  EXPECT_FALSE(SaveProjectFile(dir.File("missing/plant.kvt"), doc, error));
  EXPECT_FALSE(fs::exists(dir.File("missing")));
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(ProjectSave, UnreadableFilesAreReportedNotOpened) {
  TProjectReadResult r = ReadProjectFile(dir.File("none.kvt"));
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("none.kvt"), std::string::npos);
  // A path that is a directory is not opened as a project.
  EXPECT_FALSE(ReadProjectFile(dir.Path().string()).Ok);
}

// Whatever the open dialog was pointed at: only a file with a project section
// is one. An empty project as written is still one.
TEST_F(ProjectSave, FilesWithoutAProjectSectionAreRefusedByName) {
  std::string junk;
  for (int i = 0; i < 2048; ++i) junk += static_cast<char>((i * 7919) % 256);
  // None of these texts has a project section: an empty file, random bytes, a parameter file, a
  // hex image and a settings file.
  const std::map<std::string, std::string> notProjects = {
      {"empty.kvt", ""},
      {"random.kvt", junk},
      {"params.kvt", "[Parameters]\r\n[Parameters_Extended]\r\n0 \"MOT\" MPOLES 6 THUMB \"P\" \"2\" 0\r\n"},
      {"image.kvt", ":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n"},
      {"settings.kvt", "[Com-Settings]\r\nPort-Nr=3\r\n"}};
  for (const auto& [name, text] : notProjects) {
    const std::string path = dir.Write(name, text);
    TProjectReadResult r = ReadProjectFile(path);
    EXPECT_FALSE(r.Ok) << name;
    EXPECT_TRUE(r.NotAProject) << name;
    // The error is the full path followed by " is not a project file".
    EXPECT_EQ(r.Error, path + " is not a project file");
    EXPECT_TRUE(r.Doc.Items.empty()) << name;
  }
  // Texts that count as projects: the empty document as written, a group table alone, and a
  // display section with a lower-case name.
  for (const std::string& text : {WriteProjectText(TProjectDocument{}), std::string("[0Groups]\r\n0=MOT\r\n"),
                                  std::string("[display3]\r\nControl=LED\r\n")}) {
    TProjectReadResult r = ReadProjectText(text);
    EXPECT_TRUE(r.Ok) << text;
    EXPECT_FALSE(r.NotAProject) << text;
  }
}

TEST(ProjectNames, ArgumentAndUntitledNames) {
  // The argument's extension is replaced by .kvt, and a relative name is resolved against the
  // folder given. A dot in a folder name is not taken as an extension, and ".hidden" keeps its
  // name with .kvt appended.
  EXPECT_EQ(ProjectFileFromArgument("plant.txt", "/work"), "/work/plant.kvt");
  EXPECT_EQ(ProjectFileFromArgument("/a.b/plant", "/work"), "/a.b/plant.kvt");
  EXPECT_EQ(ProjectFileFromArgument(".hidden", "/w"), "/w/.hidden.kvt");
  TempDir d("zeb7-untitled");
  // FirstFreeUntitled picks the lowest UntitledN.kvt that does not exist yet.
  EXPECT_EQ(FirstFreeUntitled(d.Path().string()), d.File("Untitled0.kvt"));
  d.Write("Untitled0.kvt", "");
  EXPECT_EQ(FirstFreeUntitled(d.Path().string()), d.File("Untitled1.kvt"));
}

}  // namespace
}  // namespace zeb7
