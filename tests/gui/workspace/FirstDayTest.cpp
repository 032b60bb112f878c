// A technician's first start: the program as `zeb7 --simulate` makes it, with an
// empty settings file, on the built-in virtual drive.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <set>

#include "DriveDescription.h"

#include "GuiTestUtil.h"
#include "gui/displays/DisplayWin.h"
#include "gui/workspace/CommandLine.h"
#include "gui/workspace/DataFiles.h"
#include "gui/workspace/DisplayList.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/ProjFile.h"
#include "gui/workspace/ScrollingTabSheet.h"
#include "gui/workspace/Startup.h"
#include "model/DriveModel.h"
#include "workspace/IniFiles.h"
#include "workspace/Settings.h"

using namespace zeb7::gui;
using namespace zeb7::gui::test;

namespace {

// Fixture for the first-start tests. settings_ is an empty settings file and dir_ a temporary
// folder for saved projects. ctx_ prepares the program from a parsed command line and creates the
// main form that form_ points to.
class FirstDay : public ::testing::Test {
 protected:
  // The program started as `zeb7 ARGS`, on a drive whose values stand still.
  TMainForm* Start(std::vector<std::string> args) {
    // "--fast" and "--static" go after the caller's arguments, so every test runs against a drive
    // whose values stand still.
    args.insert(args.end(), {"--fast", "--static"});
    TCommandLine cl = ParseCommandLine(args);
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    std::string error;
    EXPECT_TRUE(ctx_.Prepare(cl, error)) << error;
    form_ = ctx_.CreateMainForm();
    form_->show();
    return form_;
  }
  // Waits up to 30 s for the project state to reach statDone.
  bool Synchronised() {
    return QTest::qWaitFor(
        [this] { return form_->DriveModel()->ProjectState.ProjState() == zeb7::statDone; }, 30000);
  }
  // Only DisplayList entries that are TDisplayWin are kept; any other entry gives null from
  // qobject_cast and is skipped.
  QList<TDisplayWin*> Displays() const {
    QList<TDisplayWin*> out;
    for (const auto& w : form_->Workspace->DisplayList)
      if (auto* d = qobject_cast<TDisplayWin*>(w.data())) out << d;
    return out;
  }
  std::string Title() const { return form_->windowTitle().toStdString(); }

  SettingsFile settings_{""};
  zeb7::test::TempDir dir_{"zeb7_firstday"};
  TApplicationContext ctx_;
  TMainForm* form_ = nullptr;
};

std::string Bytes(const std::string& path) { return zeb7::test::ReadFile(path); }

}  // namespace

// The demo file's bytes are read before the program starts. Comparing against them after each save
// shows the shipped file was never written.
TEST_F(FirstDay, SimulateOpensTheDemoWithEveryDisplayVerifiedAndSaveAsksForAPlace) {
  const std::string demo = DemoProjectPath().toStdString();
  ASSERT_FALSE(demo.empty()) << "the demo project is found from the build tree";
  const std::string shipped = Bytes(demo);
  TMainForm* form = Start({"--simulate"});
  ASSERT_TRUE(Synchronised());
  EXPECT_TRUE(Title().ends_with("[Demo.kvt]")) << Title();
  EXPECT_TRUE(form->Oscilloscope1->isVisible()) << "the demo shows everything";
  ASSERT_GE(form->PageControl1->count(), 2);

  // Every class of display is there, verified against the drive, showing its value.
  const zeb7::sim::DriveDescription drive = zeb7::sim::defaultDrive();
  std::set<zeb7::TDisplayClass> classes;
  QList<TDisplayWin*> displays = Displays();
  ASSERT_GT(displays.size(), 20);
  // Waits up to 10 s until every display bound to a parameter is dwsVerified. Displays without a
  // parameter are not waited for.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (TDisplayWin* d : displays)
          if (d->Core().HasParameter() && d->Core().DispWinState() != zeb7::dwsVerified) return false;
        return true;
      },
      10000));
  int withValues = 0;
  for (TDisplayWin* d : displays) {
    classes.insert(d->Core().Class());
    if (!d->Core().HasParameter()) continue;
    const auto& p = d->Core().LocalParam;
    // The description entry is looked up by the display's own target and index; at() throws if the
    // index is out of range.
    const auto& described = drive.targets[p.iMyTarget].parameters.at(size_t(p.iMyIndex));
    EXPECT_EQ(p.sFirmwareName, described.sFirmwareName);
    // Float parameters hold their bit pattern; the rest the drive's value.
    if (described.value != 0) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return d->Core().StoredRawValue() == described.value; }, 5000))
          << described.sFirmwareName << " shows " << d->Core().StoredRawValue();
      ++withValues;
    }
  }
  EXPECT_GT(withValues, 15);
  for (auto cls : {zeb7::dcNumeric, zeb7::dcThumbWheel, zeb7::dcCheck, zeb7::dcRadio, zeb7::dcLedArray,
                   zeb7::dcLedRadio, zeb7::dcLed, zeb7::dcDisplayWin})
    EXPECT_TRUE(classes.count(cls)) << "display class " << int(cls);
  EXPECT_FALSE(form->ProjectFiles->boDataModified) << "a verified demo asks nothing at exit";

  // "&Save": the dialog starts in a folder of the user's; Cancel writes nothing.
  std::string startedIn;
  // The first save is cancelled. The dialog's starting folder must differ from the demo's folder,
  // and nothing is written.
  ModalScript cancel({[&](QWidget* m) {
    startedIn = qobject_cast<QFileDialog*>(m)->directory().absolutePath().toStdString();
    qobject_cast<QDialog*>(m)->reject();
  }});
  form->Save1->trigger();
  EXPECT_EQ(cancel.Done(), 1u) << "Save asks for a place";
  EXPECT_NE(std::filesystem::path(startedIn), std::filesystem::path(demo).parent_path());

  // Saved to the user's place: the shipped file stays as it was; the copy is the project now.
  const std::string mine = dir_.File("plant.kvt");
  // The second save picks a file in the temporary folder and accepts the dialog, which makes that
  // copy the current project.
  ModalScript place({[&](QWidget* m) {
    auto* dlg = qobject_cast<QFileDialog*>(m);
    dlg->selectFile(QString::fromStdString(mine));
    static_cast<QDialog*>(dlg)->accept();  // as the Save button does
  }});
  form->Save1->trigger();
  EXPECT_EQ(place.Done(), 1u);
  EXPECT_TRUE(std::filesystem::exists(mine));
  EXPECT_TRUE(Bytes(demo) == shipped) << "the shipped demo was written";
  EXPECT_TRUE(Title().ends_with("[plant.kvt]")) << Title();
  // The settings file now names the saved copy as the project to open next time.
  zeb7::TIniFile ini(settings_.Path());
  EXPECT_EQ(ini.ReadString(zeb7::settings::kProjectSection, zeb7::settings::kProjectFile, ""), mine);
  form->Save1->trigger();  // now a plain save, without a dialog
  // The plain save keeps the previous file as "plant.kvt.bak0" next to it.
  EXPECT_TRUE(std::filesystem::exists(mine + ".bak0"));
  EXPECT_TRUE(Bytes(demo) == shipped) << "the shipped demo was written";
}

// The settings name a file that does not exist, so the start falls back to the demo, marked as a
// template. The settings entry still names the missing file afterwards.
TEST_F(FirstDay, AMissingRememberedProjectGivesTheDemo) {
  {
    zeb7::TIniFile ini(settings_.Path());
    ini.WriteString(zeb7::settings::kProjectSection, zeb7::settings::kProjectFile, dir_.File("gone.kvt"));
  }
  TMainForm* form = Start({"--simulate"});
  EXPECT_TRUE(Title().ends_with("[Demo.kvt]")) << Title();
  EXPECT_TRUE(form->ProjectFiles->boTemplate);
  // The shipped file is not remembered as the user's project.
  zeb7::TIniFile ini(settings_.Path());
  EXPECT_EQ(ini.ReadString(zeb7::settings::kProjectSection, zeb7::settings::kProjectFile, ""), dir_.File("gone.kvt"));
}

TEST_F(FirstDay, TheUsersOwnProjectWinsOverTheDemo) {
  const std::string mine = dir_.File("mine.kvt");
  // A minimal project written with CRLF lines: one SHEET display, named ScrollingTabSheet1 and
  // captioned "Mine", on PageControl1. The first tab's text shows it was loaded instead of the
  // demo.
  dir_.Write("mine.kvt",
             "[Displays]\r\nCount=1\r\n\r\n[Display0]\r\nControl=SHEET\r\nName=ScrollingTabSheet1\r\n"
             "Parent=PageControl1\r\nCaption=Mine\r\n");
  {
    zeb7::TIniFile ini(settings_.Path());
    ini.WriteString(zeb7::settings::kProjectSection, zeb7::settings::kProjectFile, mine);
  }
  TMainForm* form = Start({"--simulate"});
  EXPECT_TRUE(Title().ends_with("[mine.kvt]")) << Title();
  EXPECT_EQ(form->PageControl1->tabText(0), "Mine");
  EXPECT_FALSE(form->ProjectFiles->boTemplate);
}
