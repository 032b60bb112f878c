// The parameter tables on the real widgets, against a model filled by hand.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "GuiTestUtil.h"
#include "gui/views/FrmDatabase.h"
#include "gui/views/FrmDatabase2.h"
#include "gui/views/FrmTypePlate.h"
#include "gui/views/SortedStringGrid.h"
#include "gui/workspace/Broadcast.h"
#include "link/Commands.h"
#include "model/DriveModel.h"

using namespace zeb7::gui;
using namespace zeb7::gui::test;

namespace {

class RecordingLink : public zeb7::ITelegramLink {
 public:
  bool Opened() const override { return true; }
  int GetSendQueueSize() const override { return 0; }
  void PostTelegram(std::unique_ptr<zeb7::TTelegram> tele) override { sent.push_back(*tele); }
  std::vector<zeb7::TTelegram> sent;
};

zeb7::TParameter& AddParam(zeb7::TDriveModel& m, int target, int index, const std::string& name,
                           const std::string& caption, int group) {
  zeb7::TParameter& p = m.ParameterList.GetParameter(index, target);
  p.P.sFirmwareName = name;
  p.P.sCaption = caption;
  p.P.sControl = "NUMERIC";
  p.P.iGroupNr = group;
  p.P.wChecksum = 0x1A2B;
  return p;
}

int CountCommand(const RecordingLink& link, int cmd) {
  int n = 0;
  for (const auto& t : link.sent) n += t.bCommand == cmd;
  return n;
}

// Rows are 0-based and row 0 is the header. The grid starts with one empty data row, which the
// first sorted Add reuses, so "m" lands at 1. "c" sorts before it and takes row 1, pushing "m" to
// 2. "x" goes to 3, and a second "m" is refused with -1. A failed Search still reports the
// insertion point: "d" falls between "c" and "m", at 2. Once Duplicates is true, the second "m" is
// inserted at 2.
TEST(SortedStringGrid, KeepsOrderRejectsDuplicatesAndKeepsOneRow) {
  TSortedStringGrid g;
  g.setColumnCount(2);
  g.CompareFunction = [](const QStringList& a, const QStringList& b) { return a.value(0).compare(b.value(0)); };
  // The only data row is empty: the first row reuses it.
  EXPECT_EQ(g.Add({"m", "1"}), 1);
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Add({"c", "2"}), 1);
  EXPECT_EQ(g.Add({"x", "3"}), 3);
  EXPECT_EQ(g.Add({"m", "again"}), -1);
  EXPECT_EQ(g.RowCount(), 4);
  EXPECT_EQ(g.Row(2), (QStringList{"m", "1"}));
  EXPECT_EQ(g.IndexOf({"x"}), 3);
  int at = 0;
  EXPECT_FALSE(g.Search({"d"}, at));
  EXPECT_EQ(at, 2);
  g.Duplicates = true;
  EXPECT_EQ(g.Add({"m", "dup"}), 2);
  EXPECT_EQ(g.RowCount(), 5);

  // RemoveRow ignores the header row and indexes past the end, such as 9 here; the row count is
  // unchanged either way.
  g.RemoveRow(0);  // the header row
  EXPECT_EQ(g.RowCount(), 5);
  g.RemoveRow(9);
  EXPECT_EQ(g.RowCount(), 5);
  // Clearing keeps the header and one empty data row, which gives the count of 2.
  g.RemoveAllRows();
  EXPECT_EQ(g.RowCount(), 2);
  g.Add({"only"});
  g.RemoveRow(1);  // the only data row is emptied, not removed
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_TRUE(g.RowIsEmpty(1));

  // With no CompareFunction set, Add appends after the empty data row instead of reusing it, so
  // "b" lands at 2 and "a" at 3. Without a comparison, Search and IndexOf find nothing.
  TSortedStringGrid unsorted;
  unsorted.setColumnCount(1);
  EXPECT_EQ(unsorted.Add({"b"}), 2);
  EXPECT_EQ(unsorted.Add({"a"}), 3);
  int i = 0;
  EXPECT_FALSE(unsorted.Search({"a"}, i));
  EXPECT_EQ(unsorted.IndexOf({"a"}), -1);
}

// Every test gets a fresh model whose ExchVars posts through the recording link. SetUp wires the
// link before any form is built, so telegrams a form sends are captured from its first action.
class Tables : public ::testing::Test {
 protected:
  zeb7::TDriveModel model;
  RecordingLink link;
  void SetUp() override { model.ExchVars.SetLink(&link); }
};

// Parameter target 0, index 5 shows as "00005" and target 1, index 3 as "10003", and rows come out
// in that order. Group 2 of name list 0 supplies the group text "Motor". The checksum 0x1A2B set
// by AddParam is shown in hex.
TEST_F(Tables, DatabaseRowsCarryKeysThatSurviveAReset) {
  model.Strings.GroupNameLists[0]->SetControllerString(2, "Motor");
  AddParam(model, 0, 5, "MNMAX", "Maximum speed", 2).i64Value = 6000;
  AddParam(model, 1, 3, "KPX", "Position gain", 0);
  TFormDatabase db(&model, nullptr);
  // The form is shown before ShowActualData, the same order every table test here uses.
  db.show();
  db.ShowActualData();
  ASSERT_EQ(db.StringGrid1->rowCount(), 2);
  EXPECT_EQ(db.StringGrid1->item(0, 0)->text(), "00005");
  EXPECT_EQ(db.StringGrid1->item(0, TFormDatabase::colValue)->text(), "6000");
  EXPECT_EQ(db.StringGrid1->item(0, TFormDatabase::colGroup)->text(), "Motor");
  EXPECT_EQ(db.StringGrid1->item(0, TFormDatabase::colChecksum)->text(), "1A2B");
  EXPECT_EQ(db.StringGrid1->item(1, 0)->text(), "10003");

  // The drag payload is the key; freeing every parameter leaves nothing dangling.
  db.StringGrid1->setCurrentCell(1, 0);
  // The parameters are freed after the row is selected but before the drag data is asked for. The
  // payload must therefore come from what the row itself holds.
  model.ParameterList.FreeAll();
  std::unique_ptr<QMimeData> mime(
      db.StringGrid1->model()->mimeData({db.StringGrid1->model()->index(1, 0)}));
  ASSERT_TRUE(mime);
  EXPECT_EQ(mime->data(kParamKeyMimeType), "65539");

  // An update start leaves the table; its end refills it (now empty: one blank row).
  TBroadcastEvent start(WM_REFRESH_DISPLAYS, 0, 0);
  QCoreApplication::sendEvent(&db, &start);
  EXPECT_EQ(db.StringGrid1->rowCount(), 2);
  TBroadcastEvent done(WM_REFRESH_DISPLAYS, 0, 2);
  QCoreApplication::sendEvent(&db, &done);
  EXPECT_EQ(db.StringGrid1->rowCount(), 1);
  EXPECT_EQ(db.StringGrid1->item(0, 0), nullptr);
}

// "LOOP" matches the group name of group 1, so both KPN and TNN stay. "ilim" matches a firmware
// name. The Latin-1 byte 0xE4 in the caption is matched by the UTF-8 filter "ävolt" and shown
// converted as "Mains ävoltage". A filter that matches nothing leaves one empty row.
TEST_F(Tables, DatabaseFilterMatchesNameCaptionOrGroupIgnoringCase) {
  model.Strings.GroupNameLists[0]->SetControllerString(1, "Speed loop");
  AddParam(model, 0, 0, "KPN", "Speed gain", 1);
  AddParam(model, 0, 1, "ILIM", "Current limit", 0);
  AddParam(model, 0, 2, "TNN", "Integral time", 1);
  AddParam(model, 0, 3, "MAINSV", "Mains \xE4voltage", 0);  // Latin-1 umlaut
  TFormDatabase db(&model, nullptr);
  db.show();
  db.ShowActualData();
  EXPECT_EQ(db.StringGrid1->rowCount(), 4);
  db.FilterEdit->setText("LOOP");
  EXPECT_EQ(db.StringGrid1->rowCount(), 2);
  db.FilterEdit->setText("ilim");
  ASSERT_EQ(db.StringGrid1->rowCount(), 1);
  EXPECT_EQ(db.StringGrid1->item(0, TFormDatabase::colName)->text(), "ILIM");
  db.FilterEdit->setText(QString::fromUtf8("\xC3\xA4volt"));
  ASSERT_EQ(db.StringGrid1->rowCount(), 1);
  EXPECT_EQ(db.StringGrid1->item(0, 1)->text(), QString::fromUtf8("Mains \xC3\xA4voltage"));
  db.FilterEdit->setText("nothing like it");
  EXPECT_EQ(db.StringGrid1->rowCount(), 1);
  EXPECT_EQ(db.StringGrid1->item(0, 0), nullptr);
}

// Group 0 of list 1 appears as one row with "1" in column 0 and its description in column 3.
// mimeData returns null for it, so a group row offers nothing to drag.
TEST_F(Tables, GroupRowsCannotBeDragged) {
  model.Strings.GroupNameLists[1]->SetControllerString(0, "Drive");
  model.Strings.GroupDescriptionLists[1]->SetControllerString(0, "Whole drive");
  TFormDatabase2 groups(&model, nullptr);
  groups.show();
  groups.ShowActualData();
  ASSERT_EQ(groups.StringGrid1->rowCount(), 1);
  EXPECT_EQ(groups.StringGrid1->item(0, 0)->text(), "1");
  EXPECT_EQ(groups.StringGrid1->item(0, 3)->text(), "Whole drive");
  groups.StringGrid1->setCurrentCell(0, 0);
  std::unique_ptr<QMimeData> mime(groups.StringGrid1->model()->mimeData({groups.StringGrid1->model()->index(0, 0)}));
  EXPECT_FALSE(mime);
}

// Type plate list 0 holds two lines, and row 1 is labelled "0 : 1". A cancelled dialog and an
// accepted but unchanged text must both send no kCmdWriteTypePlate. Only the changed text "Serial
// 43" sends one, with target 0, data byte 0 holding the line number 1, and the text starting at
// offset 4.
TEST_F(Tables, TypePlateEditSendsOnlyAConfirmedChange) {
  model.Strings.TypePlateLists[0]->SetControllerString(0, "Servo drive");
  model.Strings.TypePlateLists[0]->SetControllerString(1, "Serial 42");
  TFormTypePlate plate(&model, nullptr);
  plate.show();
  plate.ShowActualData();
  ASSERT_EQ(plate.StringGrid1->rowCount(), 2);
  EXPECT_EQ(plate.StringGrid1->item(1, 0)->text(), "0 : 1");

  // Builds one ModalScript step: it checks that the modal widget is a QInputDialog, puts the given
  // text in it, and accepts or rejects it.
  auto answer = [](const QString& text, bool accept) {
    return [=](QWidget* w) {
      auto* dlg = qobject_cast<QInputDialog*>(w);
      ASSERT_TRUE(dlg);
      dlg->setTextValue(text);
      accept ? dlg->accept() : dlg->reject();
    };
  };
  {
    ModalScript script({answer("changed but cancelled", false)});
    plate.EditLine(1);
    EXPECT_EQ(script.Done(), 1u);
  }
  {
    ModalScript script({answer("Serial 42", true)});
    plate.EditLine(1);
    EXPECT_EQ(script.Done(), 1u);
  }
  EXPECT_EQ(CountCommand(link, zeb7::kCmdWriteTypePlate), 0);
  {
    ModalScript script({answer("Serial 43", true)});
    plate.EditLine(1);
    ASSERT_EQ(script.titles.size(), 1u);
    EXPECT_EQ(script.titles[0], "Enter new Text:");
  }
  ASSERT_EQ(CountCommand(link, zeb7::kCmdWriteTypePlate), 1);
  const zeb7::TTelegram& t = link.sent.back();
  EXPECT_EQ(t.bTarget, 0);
  EXPECT_EQ(t.baData[0], 1);
  // The text is read as a C string from offset 4, so the telegram data must hold a zero after it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.baData.data() + 4)), "Serial 43");

  // A row whose line went away does nothing.
  model.Strings.TypePlateLists[0]->FreeAll();
  plate.EditLine(1);
  EXPECT_EQ(CountCommand(link, zeb7::kCmdWriteTypePlate), 1);
}

}  // namespace

// A technician reads the value as the display shows it, renewed while the
// window is open, in columns wide enough for their captions, and a column the
// user sized by hand stays as it is.
TEST_F(Tables, DatabaseShowsDisplayValuesLiveInReadableColumns) {
  // These control properties turn the raw value 1000 into the display text "10.00 A" and, further
  // down, 1234 into "12.34 A". The value column still shows the raw number.
  zeb7::TParameter& current = AddParam(model, 0, 0, "ILIM", "Current limit", 0);
  current.P.sControlProperties = "4|2|0.01|A";
  current.i64Value = 1000;
  zeb7::TParameter& mode = AddParam(model, 0, 1, "DRVMODE", "Operating mode", 0);
  // A RADIO control shows the entry of its "|"-separated list chosen by the value: 1 gives "Speed"
  // and 2 gives "Position".
  mode.P.sControl = "RADIO";
  mode.P.sControlProperties = "Torque|Speed|Position";
  mode.i64Value = 1;
  TFormDatabase db(&model, nullptr);
  db.resize(900, 300);
  db.show();
  db.ShowActualData();
  ASSERT_EQ(db.StringGrid1->rowCount(), 2);
  EXPECT_EQ(db.StringGrid1->item(0, TFormDatabase::colValue)->text(), "1000") << "the raw value stays";
  EXPECT_EQ(db.StringGrid1->item(0, TFormDatabase::colDisplayValue)->text(), "10.00 A");
  EXPECT_EQ(db.StringGrid1->item(1, TFormDatabase::colDisplayValue)->text(), "Speed");

  // Captions are not cut.
  QHeaderView* header = db.StringGrid1->horizontalHeader();
  // Every column but the last must be at least as wide as its header caption, measured with the
  // header's own font.
  for (int c = 0; c < db.StringGrid1->columnCount() - 1; ++c) {
    const QString caption = db.StringGrid1->horizontalHeaderItem(c)->text();
    EXPECT_GE(db.StringGrid1->columnWidth(c), header->fontMetrics().horizontalAdvance(caption)) << caption.toStdString();
  }

  // New values from the drive reach the open table without a Refresh.
  {
    // The values change while the model lock is held. The table must pick them up on its own, and
    // qWaitFor keeps the event loop running for up to 3 s until the display text follows.
    auto lock = model.Lock();
    current.i64Value = 1234;
    mode.i64Value = 2;
  }
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return db.StringGrid1->item(0, TFormDatabase::colDisplayValue)->text() == "12.34 A"; }, 3000));
  EXPECT_EQ(db.StringGrid1->item(0, TFormDatabase::colValue)->text(), "1234");
  EXPECT_EQ(db.StringGrid1->item(1, TFormDatabase::colDisplayValue)->text(), "Position");

  // The user narrows the caption column; a refill keeps it, and fits the others.
  db.StringGrid1->horizontalHeader()->resizeSection(TFormDatabase::colCaption, 45);
  const int nameWidth = db.StringGrid1->columnWidth(TFormDatabase::colName);
  db.ButtonRefresh->click();
  EXPECT_EQ(db.StringGrid1->columnWidth(TFormDatabase::colCaption), 45);
  EXPECT_EQ(db.StringGrid1->columnWidth(TFormDatabase::colName), nameWidth);
}
