// The project dialogue as the user meets it: New, Open, a recent project and
// Exit with unsaved work; the save question answered, cancelled or escaped;
// Save As cancelled or refused; files that cannot be opened. After each path
// the workspace, its name, the title, the settings file and the recent list
// are checked.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

#include "FakeDriveLink.h"
#include "GuiTestUtil.h"
#include "gui/firmware/FrmUpload.h"
#include "gui/workspace/DisplayList.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/ProjFile.h"
#include "gui/workspace/ScrollingTabSheet.h"

using namespace zeb7::gui;
using namespace zeb7::gui::test;

namespace {

namespace fs = std::filesystem;
using Step = std::function<void(QWidget*)>;

Step Click(QMessageBox::StandardButton b) {
  return [b](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    ASSERT_TRUE(box) << m->metaObject()->className();
    box->button(b)->click();
  };
}
Step Escape() {
  return [](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); };
}
// Takes the text of a message box and closes it.
Step Read(QString& text) {
  return [&text](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    ASSERT_TRUE(box) << m->metaObject()->className();
    text = box->text();
    box->accept();
  };
}
// Types the full path, as a user may: selectFile leaves the name field alone
// while it has the focus, which it may get before this runs.
Step Choose(const std::string& file) {
  return [file](QWidget* m) {
    auto* dlg = qobject_cast<QFileDialog*>(m);
    ASSERT_TRUE(dlg) << m->metaObject()->className();
    auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText(QString::fromStdString(file));
    static_cast<QDialog*>(dlg)->accept();  // as the dialog's own button does
  };
}

std::string Project(const std::string& caption) {
  return "[Displays]\r\nCount=1\r\n[Display0]\r\nControl=SHEET\r\nName=ScrollingTabSheet1\r\nCaption=" + caption +
         "\r\nPageIndex=0\r\n";
}

class ProjectDialogue : public ::testing::Test {
 protected:
  void Start(const std::string& settings = "") {
    settings_ = std::make_unique<SettingsFile>(settings);
    form_ = std::make_unique<TMainForm>([this] { return std::make_unique<FakeDriveLink>(link_); });
    form_->show();
  }
  void TearDown() override {
    if (form_) form_->ProjectFiles->boDataModified = false;  // nothing left to ask at close
    form_.reset();
  }
  TProjectFiles& Files() { return *form_->ProjectFiles; }

  // What a failed or cancelled action must leave as it was.
  struct Snapshot {
    QStringList sheets;
    QString title;
    std::string file;
    bool modified = false;
    std::string settings;
    QStringList recent;
  };
  Snapshot Take() {
    Snapshot s;
    for (int i = 0; i < form_->PageControl1->count(); ++i) s.sheets << form_->PageControl1->tabText(i);
    s.title = form_->windowTitle();
    s.file = Files().sProjectFileName;
    s.modified = Files().boDataModified;
    s.settings = settings_->Read();
    for (QAction* a : form_->RecentProjects1->actions()) s.recent << a->text();
    return s;
  }
  void ExpectUnchanged(const Snapshot& before, const std::string& what) {
    const Snapshot now = Take();
    EXPECT_EQ(now.sheets, before.sheets) << what;
    EXPECT_EQ(now.title, before.title) << what;
    EXPECT_EQ(now.file, before.file) << what;
    EXPECT_EQ(now.modified, before.modified) << what;
    EXPECT_EQ(now.settings, before.settings) << what;
    EXPECT_EQ(now.recent, before.recent) << what;
    EXPECT_TRUE(form_->isVisible()) << what;
    EXPECT_NE(form_->Link(), nullptr) << what;
  }
  void AddSheet(const QString& caption) {
    TScrollingTabSheet* s = form_->Workspace->AddSheet1Click();
    form_->PageControl1->setTabText(form_->PageControl1->indexOf(s), caption);
  }

  zeb7::test::TempDir dir_{"zeb7-dialogue"};
  FakeDriveLink::Shared link_;
  std::unique_ptr<SettingsFile> settings_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(ProjectDialogue, NewAsksOnlyAfterAChangeAndCancelOrEscKeepEverything) {
  Start();
  EXPECT_FALSE(Files().boDataModified) << "an empty new project holds nothing to lose";
  {
    ModalScript none({Click(QMessageBox::Cancel)});
    EXPECT_TRUE(Files().NewFile());
    EXPECT_EQ(none.Done(), 0u);
  }
  AddSheet("Mine");
  ASSERT_TRUE(Files().boDataModified);
  const Snapshot before = Take();
  {
    ModalScript esc({Escape()});
    form_->New1->trigger();
    ASSERT_EQ(esc.Done(), 1u);
    ExpectUnchanged(before, "Esc on the save question of New");
  }
  {
    QString question;
    ModalScript cancel({[&](QWidget* m) {
      question = qobject_cast<QMessageBox*>(m)->text();
      Click(QMessageBox::Cancel)(m);
    }});
    form_->New1->trigger();
    EXPECT_TRUE(question.startsWith("Save changes to project Untitled")) << question.toStdString();
    ExpectUnchanged(before, "Cancel on the save question of New");
  }
  ModalScript no({Click(QMessageBox::No)});
  form_->New1->trigger();
  EXPECT_EQ(no.Done(), 1u);
  EXPECT_EQ(Take().sheets, QStringList{"Page1"});
  EXPECT_FALSE(Files().boDataModified);
}

// A new project's save question opens Save As; cancelling it (button or Esc)
// means the work was not kept, so the action that asked does not happen. A
// Save As that cannot write its file is the same.
TEST_F(ProjectDialogue, SaveAsNotDoneFromTheSaveQuestionCancelsExitNewOpenAndRecent) {
  zeb7::test::TempDir other("zeb7-dialogue-other");
  const std::string b = other.Write("b.kvt", Project("B"));
  Start("[Recent Projects]\r\nFile1=" + b + "\r\n");
  AddSheet("Unsaved");
  const Snapshot before = Take();
  const Step cancelSaveAs = [](QWidget* m) {
    auto* dlg = qobject_cast<QFileDialog*>(m);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
    dlg->reject();
  };
  {
    ModalScript s({Click(QMessageBox::Yes), Escape()});
    form_->close();
    EXPECT_EQ(s.Done(), 2u);
    ExpectUnchanged(before, "Exit, Save As escaped");
  }
  {
    ModalScript s({Click(QMessageBox::Yes), cancelSaveAs});
    form_->New1->trigger();
    EXPECT_EQ(s.Done(), 2u);
    ExpectUnchanged(before, "New, Save As cancelled");
  }
  {
    ModalScript s({Choose(b), Click(QMessageBox::Yes), cancelSaveAs});
    form_->Open1->trigger();
    EXPECT_EQ(s.Done(), 3u);
    ExpectUnchanged(before, "Open, Save As cancelled");
  }
  {
    ASSERT_EQ(form_->RecentProjects1->actions().size(), 1);
    ModalScript s({Click(QMessageBox::Yes), cancelSaveAs});
    form_->RecentProjects1->actions().front()->trigger();
    EXPECT_EQ(s.Done(), 2u);
    ExpectUnchanged(before, "recent project, Save As cancelled");
  }
  {
    // A folder that cannot be made: the path runs through a plain file.
    const std::string blocked = dir_.Write("plain", "x") + "/plant.kvt";
    QString warning;
    ModalScript s({Click(QMessageBox::Yes), Choose(blocked), Read(warning)});
    form_->close();
    EXPECT_EQ(s.Done(), 3u);
    EXPECT_TRUE(warning.startsWith(QString::fromStdString("Cannot save " + blocked))) << warning.toStdString();
    ExpectUnchanged(before, "Exit, Save As into a place that cannot be written");
  }
  EXPECT_EQ(zeb7::test::ReadFile(b), Project("B"));
}

// With unsaved work open, every file that cannot be opened is named in a box
// and changes nothing: the work stays, still unsaved.
TEST_F(ProjectDialogue, FailedOpenChangesNothing) {
  const std::string a = dir_.Write("a.kvt", Project("A"));
  const std::string vanished = dir_.File("vanished.kvt");
  const std::string folder = dir_.File("folder.kvt");
  fs::create_directory(folder);
  Start("[Current Project]\r\nProject File=" + a + "\r\n[Recent Projects]\r\nFile1=" + vanished +
        "\r\nFile2=" + folder + "\r\n");
  ASSERT_EQ(Take().sheets, QStringList{"A"});
  AddSheet("Unsaved");
  const Snapshot before = Take();
  ASSERT_EQ(before.recent.size(), 3);  // a.kvt opened at start, then the two

  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
  const std::map<std::string, std::string> notProjects = {
      {"empty.kvt", ""},
      {"random.kvt", junk},
      {"params.kvt", "[Parameters]\r\n[Parameters_Extended]\r\n0 \"MOT\" MPOLES 6 THUMB \"P\" \"2\" 0\r\n"},
      {"image.kvt", ":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n"}};
  for (const auto& [name, text] : notProjects) {
    const std::string file = dir_.Write(name, text);
    QString warning;
    ModalScript s({Choose(file), Click(QMessageBox::No), Read(warning)});
    form_->Open1->trigger();
    EXPECT_EQ(s.Done(), 3u) << name;
    EXPECT_EQ(warning.toStdString(), file + " is not a project file");
    ExpectUnchanged(before, name);
  }
  {
    const std::string large = dir_.File("large.kvt");
    ASSERT_EQ(::truncate(dir_.Write("large.kvt", Project("L")).c_str(), 65 << 20), 0);
    QString warning;
    ModalScript s({Choose(large), Click(QMessageBox::No), Read(warning)});
    form_->Open1->trigger();
    EXPECT_TRUE(warning.contains("larger than 64 MB")) << warning.toStdString();
    ExpectUnchanged(before, "too large");
  }
  const std::pair<int, std::string> recent[] = {{1, "vanished.kvt"}, {2, "directory"}};
  for (const auto& [index, expected] : recent) {
    QString warning;
    ModalScript s({Click(QMessageBox::No), Read(warning)});
    form_->RecentProjects1->actions()[index]->trigger();
    EXPECT_EQ(s.Done(), 2u) << expected;
    EXPECT_TRUE(warning.contains(QString::fromStdString(expected))) << warning.toStdString();
    ExpectUnchanged(before, expected);
  }
  EXPECT_FALSE(fs::exists(vanished));
  EXPECT_EQ(zeb7::test::ReadFile(a), Project("A"));
}

// The remembered project turned into something else: the program starts with
// a new project, says why, and a later Save cannot overwrite that file.
TEST_F(ProjectDialogue, AStartUpFileThatIsNoProjectIsNeverOpenedNorKept) {
  const std::string bad = dir_.Write("plant.kvt", "[Parameters]\r\n0 MOT MPOLES 6\r\n");
  Start("[Current Project]\r\nProject File=" + bad + "\r\n");
  EXPECT_TRUE(form_->Panel3->text().contains(QString::fromStdString(bad + " is not a project file")))
      << form_->Panel3->text().toStdString();
  EXPECT_EQ(Take().sheets, QStringList{"Page1"});
  EXPECT_TRUE(form_->windowTitle().contains("[Untitled")) << form_->windowTitle().toStdString();
  EXPECT_NE(Files().sProjectFileName, bad);
  EXPECT_EQ(settings_->Read().find(bad), std::string::npos) << settings_->Read();
  EXPECT_TRUE(form_->RecentProjects1->actions().isEmpty());
  EXPECT_EQ(zeb7::test::ReadFile(bad), "[Parameters]\r\n0 MOT MPOLES 6\r\n");
}

// The flash upload window's file, start and size are settings: browsing for a
// file is no change to the project and asks nothing at exit, and the choice is
// kept in the settings file.
TEST_F(ProjectDialogue, UploadWindowBrowseIsASettingNotAProjectChange) {
  Start();
  const std::string hex = dir_.File("read back.hex");
  form_->FormUpload->show();
  {
    ModalScript s({Choose(hex)});
    form_->FormUpload->ButtonBrowseFile->click();
    ASSERT_EQ(s.Done(), 1u);
  }
  EXPECT_EQ(form_->FormUpload->EditFilename->text().toStdString(), hex);
  EXPECT_FALSE(Files().boDataModified);
  ModalScript none({Click(QMessageBox::Cancel)});
  form_->close();
  EXPECT_EQ(none.Done(), 0u);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_NE(settings_->Read().find("H0=" + hex), std::string::npos) << settings_->Read();
}

}  // namespace
