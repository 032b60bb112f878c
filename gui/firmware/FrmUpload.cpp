/*
 * Builds the upload window and hands its clicks to a TUploadLogic, which reports back through the
 * IUploadView methods at the end of the file. Each flash target keeps its own file name, start
 * address and size in three parallel arrays. Switching tabs copies one target's entries into the
 * edits, and editing copies them back under the current tab; boUpdating keeps these two paths from
 * feeding each other. SetComm must run before any upload, since it creates the logic with a post
 * function that queues the logic's calls onto postTarget_. GetSettings and SaveSettings keep the
 * arrays in sections "Upload0", "Upload1" and so on, and the chosen tab in "Upload".
 */
#include "gui/firmware/FrmUpload.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "workspace/IniFiles.h"

namespace zeb7::gui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
// An empty style sheet removes the red background set earlier.
void MarkRed(QLineEdit* e, bool red) { e->setStyleSheet(red ? "QLineEdit { background: red; }" : QString()); }
}  // namespace

TFormUpload::TFormUpload(QWidget* parent) : QDialog(parent) {
  setObjectName("FormUpload");
  setWindowTitle("Upload Controller Data");
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setModal(false);
  // Per-target defaults, used until GetSettings replaces them.
  for (int i = 0; i < kFlashTargetCount; ++i) {
    aStartAddr[i] = "0x000000";
    aSize[i] = "128";
  }
  auto* lay = new QVBoxLayout(this);
  TCTarget = new QTabBar(this);
  TCTarget->setObjectName("TCTarget");
  for (const char* n : kFlashTargetNames) TCTarget->addTab(n);
  lay->addWidget(TCTarget);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Start Address", this), 0, 0);
  EditStartAddr = new QLineEdit("0x00000000", this);
  EditStartAddr->setObjectName("EditStartAddr");
  grid->addWidget(EditStartAddr, 0, 1);
  grid->addWidget(new QLabel("Size (kByte)", this), 1, 0);
  EditkBytes = new QLineEdit("128", this);
  EditkBytes->setObjectName("EditkBytes");
  grid->addWidget(EditkBytes, 1, 1);
  lay->addLayout(grid);
  auto* save = new QGroupBox("Save as Hex file ", this);
  auto* sl = new QHBoxLayout(save);
  sl->addWidget(new QLabel("File", save));
  EditFilename = new QLineEdit(save);
  EditFilename->setObjectName("EditFilename");
  sl->addWidget(EditFilename, 1);
  ButtonBrowseFile = new QPushButton(">>", save);
  ButtonBrowseFile->setObjectName("ButtonBrowseFile");
  sl->addWidget(ButtonBrowseFile);
  lay->addWidget(save);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  lay->addWidget(Memo1, 1);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  lay->addWidget(ProgressBar1);
  auto* buttons = new QHBoxLayout;
  ButtonDump = new QPushButton("START UPLOAD", this);
  ButtonDump->setObjectName("ButtonDump");
  ButtonCancel = new QPushButton("CANCEL", this);
  ButtonCancel->setObjectName("ButtonCancel");
  ButtonDone = new QPushButton("CLOSE", this);
  ButtonDone->setObjectName("ButtonDone");
  for (QPushButton* b : {ButtonDump, ButtonCancel, ButtonDone}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  lay->addLayout(buttons);

  connect(TCTarget, &QTabBar::currentChanged, this, &TFormUpload::TCTargetChange);
  // All three edits share one handler that stores all three fields for the current tab.
  for (QLineEdit* e : {EditFilename, EditStartAddr, EditkBytes})
    connect(e, &QLineEdit::textChanged, this, [this] { EditFilenameChange(); });
  connect(ButtonBrowseFile, &QPushButton::clicked, this, &TFormUpload::ButtonBrowseFileClick);
  connect(ButtonDump, &QPushButton::clicked, this, &TFormUpload::ButtonDumpClick);
  // Without a link there is no logic, so Cancel does nothing.
  connect(ButtonCancel, &QPushButton::clicked, this, [this] {
    if (logic_) logic_->Cancel();
  });
  // Only hides the window; the logic and its link stay as they are.
  connect(ButtonDone, &QPushButton::clicked, this, &QWidget::hide);
}

// The logic goes first, then postTarget_; deleting postTarget_ drops calls still queued for it.
TFormUpload::~TFormUpload() {
  logic_.reset();
  postTarget_.reset();
}

void TFormUpload::SetComm(TCommInterface* comm) {
  // Setting the same link again keeps the running logic; a null link leaves no logic at all.
  if (comm == comm_) return;
  logic_.reset();
  postTarget_.reset();  // drops the calls the old logic queued
  comm_ = comm;
  if (!comm_) return;
  postTarget_ = std::make_unique<QObject>();
  // Each call the logic posts runs later in the event loop of the thread that owns postTarget_.
  logic_ = std::make_unique<TUploadLogic>(*comm_, *this, [target = postTarget_.get()](std::function<void()> fn) {
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
  });
}

void TFormUpload::ButtonDumpClick() {
  if (!logic_) return;
  const int tab = TCTarget->currentIndex();
  // The texts go over unparsed; the logic checks them and flags bad fields through
  // MarkStartAddrInvalid and MarkSizeInvalid.
  logic_->Start(kFlashTargets[tab], EditStartAddr->text().toStdString(), EditkBytes->text().toStdString(),
                EditFilename->text().toStdString());
}

void TFormUpload::TCTargetChange(int tab) {
  if (tab < 0 || tab >= kFlashTargetCount) return;
  // Without this flag, the first setText would store the new tab's file name together with the old
  // tab's start and size in the new tab's slots.
  boUpdating = true;
  EditFilename->setText(Q(aFilename[tab]));
  EditStartAddr->setText(Q(aStartAddr[tab]));
  EditkBytes->setText(Q(aSize[tab]));
  const QFileInfo fi(EditFilename->text());
  // InitialDir follows the tab's file only when the tab has one.
  if (!EditFilename->text().isEmpty()) InitialDir = fi.absolutePath();
  boUpdating = false;
}

void TFormUpload::EditFilenameChange() {
  if (boUpdating) return;
  const int tab = TCTarget->currentIndex();
  if (tab < 0) return;
  aFilename[tab] = EditFilename->text().toStdString();
  aStartAddr[tab] = EditStartAddr->text().toStdString();
  aSize[tab] = EditkBytes->text().toStdString();
}

void TFormUpload::ButtonBrowseFileClick() {
  const QFileInfo fi(EditFilename->text());
  // Browsing starts in the folder of the current file, or in InitialDir when no file is set.
  const QString dir = EditFilename->text().isEmpty() ? InitialDir : fi.absolutePath();
  QFileDialog dlg(this, QString(), dir, "Hex files (*.hex *.h86)");
  dlg.setDefaultSuffix("hex");
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // Save mode lets the user name a file that does not yet exist; cancelling leaves the field
  // unchanged.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // setText fires EditFilenameChange, which stores the choice for the current tab.
  EditFilename->setText(dlg.selectedFiles().front());
}

void TFormUpload::GetSettings(const TCustomIniFile& ini) {
  for (int i = 0; i < kFlashTargetCount; ++i) {
    const std::string s = "Upload" + std::to_string(i);
    aFilename[i] = ini.ReadString(s, "H0", "");
    aStartAddr[i] = ini.ReadString(s, "ReadFrom", "0x000000");
    aSize[i] = ini.ReadString(s, "Size", "128");
  }
  // An out-of-range saved tab is clamped; for example, -1 becomes 0.
  const int tab = std::clamp(ini.ReadInteger("Upload", "Target", 0), 0, kFlashTargetCount - 1);
  for (int i = 0; i < kFlashTargetCount; ++i) TCTarget->setTabText(i, kFlashTargetNames[i]);
  // setCurrentIndex on the index already shown emits no currentChanged, so the loaded entries are
  // pushed into the edits directly.
  if (TCTarget->currentIndex() == tab)
    TCTargetChange(tab);
  else
    TCTarget->setCurrentIndex(tab);
}

void TFormUpload::SaveSettings(TCustomIniFile& ini) const {
  // Erasing the sections first drops any keys that are no longer written.
  ini.EraseSection("Upload");
  for (int i = 0; i < kFlashTargetCount; ++i) ini.EraseSection("Upload" + std::to_string(i));
  ini.WriteInteger("Upload", "Target", TCTarget->currentIndex());
  for (int i = 0; i < kFlashTargetCount; ++i) {
    const std::string s = "Upload" + std::to_string(i);
    ini.WriteString(s, "H0", aFilename[i]);
    ini.WriteString(s, "ReadFrom", aStartAddr[i]);
    ini.WriteString(s, "Size", aSize[i]);
  }
}

// Each byte of the message becomes one character.
void TFormUpload::LogMessage(const std::string& s) { Memo1->appendPlainText(QString::fromLatin1(s.c_str())); }
void TFormUpload::SetProgress(int p) { ProgressBar1->setValue(p); }
// Cancel is left untouched, so it stays usable while the other two buttons are disabled.
void TFormUpload::EnableButtons(bool enabled) {
  ButtonDump->setEnabled(enabled);
  ButtonDone->setEnabled(enabled);
}
void TFormUpload::MarkStartAddrInvalid(bool invalid) { MarkRed(EditStartAddr, invalid); }
void TFormUpload::MarkSizeInvalid(bool invalid) { MarkRed(EditkBytes, invalid); }

}  // namespace zeb7::gui
