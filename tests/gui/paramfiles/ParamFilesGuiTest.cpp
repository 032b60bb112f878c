// The parameter file windows, the parameter tree and the communication monitor
// on the real widgets; the download dialog against the virtual drive.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <mutex>
#include <tuple>

#include "GuiTestUtil.h"
#include "SimDrive.h"
#include "TempDir.h"
#include "gui/link/CommDriveLink.h"
#include "gui/paramfiles/FrmParamDownload.h"
#include "gui/paramfiles/FrmParameterPreview.h"
#include "gui/views/FrmDebug.h"
#include "gui/views/FrmParameterTree.h"
#include "gui/views/SortedStringGrid.h"
#include "model/DriveModel.h"
#include "paramfiles/ParamFile.h"

using namespace zeb7;
using namespace zeb7::gui;

namespace {

// Fills the model's parameter at index with the given name, control type, caption, properties,
// group and value, sets its state to ParamStateAllOK and gives it a fixed checksum; returns the
// entry for further changes.
TParameter& AddParam(TDriveModel& m, int index, const std::string& name, const std::string& control,
                     const std::string& caption, const std::string& props, int64_t value, int group = 0) {
  TParameter& p = m.ParameterList.GetParameter(index, 0);
  p.P.sFirmwareName = name;
  p.P.sControl = control;
  p.P.sCaption = caption;
  p.P.sControlProperties = props;
  p.P.iGroupNr = group;
  p.P.wChecksum = 0x1A2B;
  p.State = ParamStateAllOK;
  p.i64Value = value;
  return p;
}

}  // namespace

TEST(ParameterPreviewWindow, MarksDifferingRowsTicksWritableOnesAndExports) {
  TDriveModel m;
  // Group 0 gets the short name "MOT" the file refers to and the description "Motor" the grid's
  // Group column shows.
  m.Strings.GroupNameLists[0]->SetControllerString(0, "MOT");
  m.Strings.GroupDescriptionLists[0]->SetControllerString(0, "Motor");
  AddParam(m, 0, "MPOLES", "THUMB", "Pole pairs", "2|0|1|", 4);
  AddParam(m, 1, "BRAKE", "CHECK", "Brake", "Release", 0);
  AddParam(m, 2, "TEMP", "NUMERIC", "Temperature", "5|1|0.1|C", 250);
  zeb7::test::TempDir dir("preview");
  // The file holds the three parameters in the extended format: MPOLES differs (6 in the file, 4
  // in the model), BRAKE and TEMP match.
  const std::string file = dir.Write("f.kvtp",
                                     "[Parameters]\r\n[Parameters_Extended]\r\n"
                                     "0 \"MOT\" MPOLES 6 THUMB \"Pole pairs\" \"2|0|1|\" 0\r\n"
                                     "0 \"MOT\" BRAKE 0 CHECK \"Brake\" \"Release\" 0\r\n"
                                     "0 \"MOT\" TEMP 250 NUMERIC \"Temperature\" \"5|1|0.1|C\" 0\r\n");
  TFormParameterPreview w(&m, nullptr);
  w.DisplayParameterFile(QString::fromStdString(file));
  // Three parameters plus a header row; Row(n) counts the header while item(row, col) does not, so
  // Row(1) and item(0, ...) are both BRAKE, listed in the order BRAKE, MPOLES, TEMP rather than
  // the file's order.
  ASSERT_EQ(w.StringGrid1->RowCount(), 4);
  EXPECT_EQ(w.StringGrid1->Row(1), (QStringList{"YES", "P", "Motor", "Brake", "Release = NO", "Release = NO"}));
  // The thumb wheel values are shown signed: "+6" from the file, "+4" in the model.
  EXPECT_EQ(w.StringGrid1->Row(2).value(4), "+6");
  EXPECT_EQ(w.StringGrid1->Row(2).value(5), "+4");
  // Only MPOLES differs, so its row, item row 1, gets another background than BRAKE's.
  EXPECT_NE(w.StringGrid1->item(1, 0)->background(), w.StringGrid1->item(0, 0)->background());  // differs
  EXPECT_EQ(w.StringGrid1->item(2, 0)->flags() & Qt::ItemIsUserCheckable, 0);  // a measurement is not written
  // Ticked keys start as the two writable rows; unticking BRAKE's row leaves only ParamKey(0, 0),
  // MPOLES.
  EXPECT_EQ(w.TickedKeys(), (std::set<int32_t>{ParamKey(0, 0), ParamKey(1, 0)}));
  w.StringGrid1->item(0, 0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(w.TickedKeys(), (std::set<int32_t>{ParamKey(0, 0)}));
  // The CSV uses quoted fields, semicolons and CRLF; the check covers the header and the start of
  // BRAKE's line.
  ASSERT_TRUE(w.SaveCsv(QString::fromStdString(dir.File("out.csv"))));
  EXPECT_EQ(zeb7::test::ReadFile(dir.File("out.csv")).rfind(
                "\"Found\";\"M/P\";\"Group\";\"Caption\";\"->  Value\"\r\n\"YES\";\"P\";\"Motor\";\"Brake\";", 0),
            0u);
}

TEST(ParameterTreeWindow, RefreshMessagesDragPayloadAndHints) {
  TDriveModel m;
  m.Strings.GroupNameLists[0]->SetControllerString(0, "MOT");
  m.Strings.GroupDescriptionLists[0]->SetControllerString(0, "Motor");
  AddParam(m, 3, "MPOLES", "THUMB", "Pole pairs", "2|0|1|", 4);
  TFormParameterTree w(&m, nullptr);
  // RefreshDisplays with 2 builds the tree; further down 3 leaves it as it is and 0 empties it.
  w.RefreshDisplays(2);
  ASSERT_EQ(w.TreeView1->topLevelItemCount(), 1);
  QTreeWidgetItem* group = w.TreeView1->topLevelItem(0);
  EXPECT_EQ(group->data(0, TParamTreeView::DescriptionRole).toString(), "Motor");
  ASSERT_EQ(group->childCount(), 1);
  QTreeWidgetItem* param = group->child(0);
  EXPECT_TRUE(param->font(0).bold());  // user class 0
  // Dragging a parameter row carries its key as decimal text under kParamKeyMime; a group row
  // gives no payload, so drags start only from parameters.
  std::unique_ptr<QMimeData> mime(w.TreeView1->mimeData({param}));
  ASSERT_TRUE(mime);
  EXPECT_EQ(mime->data(kParamKeyMime), QByteArray::number(ParamKey(3, 0)));
  EXPECT_EQ(w.TreeView1->mimeData({group}), nullptr);
  // The hint lists the properties with each '|' shown as ':', "2|0|1|" becoming "2:0:1:".
  EXPECT_TRUE(w.HintOf(param).contains("Properties = 2:0:1:"));
  EXPECT_TRUE(w.HintOf(group).isEmpty());
  // The value as the thumb wheel shows it, and the raw value, in columns; renewed while open.
  EXPECT_EQ(param->text(TFormParameterTree::colValue), "4");
  EXPECT_EQ(param->text(TFormParameterTree::colRaw), "4");
  EXPECT_TRUE(group->text(TFormParameterTree::colValue).isEmpty());
  w.show();
  // Only rows in sight are renewed, so the tree is shown and expanded before the value changes;
  // the wait allows 3 s.
  w.TreeView1->expandAll();  // the rows in sight are renewed
  m.ParameterList.Find(ParamKey(3, 0))->i64Value = 7;
  EXPECT_TRUE(QTest::qWaitFor([&] { return param->text(TFormParameterTree::colRaw) == "7"; }, 3000));
  w.RefreshDisplays(3);
  EXPECT_EQ(w.TreeView1->topLevelItemCount(), 1);
  w.RefreshDisplays(0);
  EXPECT_EQ(w.TreeView1->topLevelItemCount(), 0);
  // Through the model's broadcast, delivered in the event loop.
  m.Context.Broadcast(WM_REFRESH_DISPLAYS, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.TreeView1->topLevelItemCount() == 1; }, 5000));
}

// The menu rebuilds the tree on every show, and every database update clears
// and rebuilds it: what the user opened and selected stays.
TEST(ParameterTreeWindow, OpenedNodesAndTheSelectionSurviveARebuild) {
  TDriveModel m;
  // DRV is the root group; MOT and ENC name it as their parent, so the tree has one top-level
  // item.
  const std::tuple<int, const char*, const char*> groups[] = {{0, "DRV", ""}, {1, "MOT", "DRV"}, {2, "ENC", "DRV"}};
  for (auto [i, name, parent] : groups) {
    m.Strings.GroupNameLists[0]->SetControllerString(i, name);
    m.Strings.GroupParentLists[0]->SetControllerString(i, parent);
  }
  // The last argument puts MPOLES in group 1, MOT, and ENCRES below in group 2, ENC.
  AddParam(m, 3, "MPOLES", "THUMB", "Pole pairs", "2|0|1|", 4, 1);
  AddParam(m, 4, "ENCRES", "NUMERIC", "Resolution", "5", 4096, 2);
  TFormParameterTree w(&m, nullptr);
  w.Rebuild();
  ASSERT_EQ(w.TreeView1->topLevelItemCount(), 1);
  // Returns the first item anywhere in the tree whose text matches exactly, or nullptr; each call
  // searches afresh, so no item pointer is carried across a rebuild.
  auto find = [&](const QString& text) {
    const auto found = w.TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  };
  ASSERT_TRUE(find("MOT") && find("ENC") && find("Pole pairs"));
  // Groups start collapsed.
  EXPECT_FALSE(find("DRV")->isExpanded());
  w.TreeView1->expandItem(find("DRV"));
  w.TreeView1->expandItem(find("MOT"));
  w.TreeView1->setCurrentItem(find("Pole pairs"));

  // The rebuild restores the opened groups and the current item; ENC was never opened and stays
  // closed.
  w.Rebuild();  // shown again from the menu
  EXPECT_TRUE(find("DRV")->isExpanded());
  EXPECT_TRUE(find("MOT")->isExpanded());
  EXPECT_FALSE(find("ENC")->isExpanded());
  EXPECT_EQ(w.TreeView1->currentItem(), find("Pole pairs"));

  // The state kept is the latest: MOT collapsed before the update stays collapsed after it.
  w.TreeView1->collapseItem(find("MOT"));
  w.RefreshDisplays(0);  // a database update begins...
  w.RefreshDisplays(2);  // ...and ends
  EXPECT_TRUE(find("DRV")->isExpanded());
  EXPECT_FALSE(find("MOT")->isExpanded());
  EXPECT_EQ(w.TreeView1->currentItem(), find("Pole pairs"));
}

TEST(CommunicationMonitor, KeepsTheLast401LinesAndResumesOnShow) {
  TFormDebug w(nullptr);
  for (int i = 0; i < 1000; ++i) w.AddLine(QString("line %1").arg(i));
  EXPECT_EQ(w.Memo1->document()->blockCount(), 401);
  EXPECT_EQ(w.Memo1->document()->firstBlock().text(), "line 599");
  EXPECT_EQ(w.Memo1->document()->lastBlock().text(), "line 999");
  w.show();
  // Pause switches the button to "&Weiter"; hiding and showing again ends the pause and restores
  // "Pause".
  w.ButtonPauseClick();
  EXPECT_TRUE(w.boPause);
  EXPECT_EQ(w.ButtonPause->text(), "&Weiter");
  w.hide();
  w.show();
  EXPECT_FALSE(w.boPause);
  EXPECT_EQ(w.ButtonPause->text(), "Pause");
  w.ButtonClearClick();
  EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
}

// The dialog on a live link: disable, match, write; the drive's own state is checked.
TEST(ParamDownloadDialog, WritesTheFileIntoTheVirtualDriveAndCapturesFrames) {
  auto server = zeb7::test::StartSimServer();
  TDriveModel model;
  QObject context;
  TCommDriveLink link(&context, model);
  // Binds port 1 to the simulator's device, opens it and starts the exchange; the model is then
  // reset and a parameter search started, with up to 60 s for the database to be complete.
  link.BindDevice(1, server->devicePath());
  link.SetComPort(1);
  ASSERT_TRUE(link.OpenCom());
  link.StartExchange();
  link.Resume();
  model.ProjectState.Reset();
  model.ProjectState.Restart();
  model.ProjectState.SearchParams();
  ASSERT_TRUE(QTest::qWaitFor([&] { return DatabaseComplete(model); }, 60000));

  TFormDebug monitor(nullptr);
  // The monitor and the dialog both reach the link's comm through a provider function rather than
  // holding it.
  monitor.CommProvider = [&] { return &link.Comm(); };
  monitor.show();
  zeb7::test::TempDir dir("downloaddlg");
  const QString capture = QString::fromStdString(dir.File("capture.jsonl"));
  // Capture starts before the download so its frames go into the JSON-lines file.
  monitor.StartCapture(capture);

  // MNMAX and MPOLES exist on the drive; X/GONE does not, and is counted as obsolete without
  // stopping the download.
  const std::string file = dir.Write("f.kvtp", "[Parameters]\r\n0 Motor MNMAX 4321\r\n0 Motor MPOLES 7\r\n0 X GONE 1\r\n");
  TParamDownloadDlg dlg(&model, nullptr);
  dlg.CommProvider = [&] { return &link.Comm(); };
  dlg.StartParameterDownload(QString::fromStdString(file));
  // Busy() turns false once the download is over; OK is enabled then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Busy(); }, 60000));
  EXPECT_TRUE(dlg.OKBtn->isEnabled());
  const QStringList log = dlg.LogLines();
  EXPECT_TRUE(log.contains("Parameter X/GONE could not be updated (obsolete)")) << log.join("\n").toStdString();
  EXPECT_TRUE(log.contains("Parameter Download Done"));
  // The two known parameters written, the unknown one obsolete, none limited, refused or lost.
  EXPECT_TRUE(log.contains("written=2 limited=0 refused=0 lost=0 obsolete=1")) << log.join("\n").toStdString();
  {
    // Reads the simulated drive's own parameter values under its mutex: MNMAX must now be 4321 and
    // MPOLES 7.
    std::lock_guard lock(server->drive().mutex());
    for (const auto& p : server->drive().description().targets[0].parameters) {
      if (p.sFirmwareName == "MNMAX") {
        EXPECT_EQ(p.value, 4321);
      }
      if (p.sFirmwareName == "MPOLES") {
        EXPECT_EQ(p.value, 7);
      }
    }
  }
  QString error;
  // StopCapture reports a failure through error, which is printed if it returns false.
  ASSERT_TRUE(monitor.StopCapture(&error)) << error.toStdString();
  const std::string captured = zeb7::test::ReadFile(capture.toStdString());
  // The file must hold sent data frames, a frame with cmd 20 and received frames; the monitor's
  // frame view must show something too.
  EXPECT_NE(captured.find("\"dir\":\"tx\",\"kind\":\"data\""), std::string::npos);
  EXPECT_NE(captured.find("\"cmd\":20"), std::string::npos);
  EXPECT_NE(captured.find("\"dir\":\"rx\""), std::string::npos);
  EXPECT_FALSE(monitor.MemoFrames->toPlainText().isEmpty());
  monitor.hide();
  // Stops the exchange before the link, model and server go out of scope.
  link.StopExchange();
}
