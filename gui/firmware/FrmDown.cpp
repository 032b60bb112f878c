/*
 * Implements the firmware maintenance dialog: it builds the controls, keeps a file name, erase
 * range and erasure mode per flash target, and forwards button clicks to a TDownloadLogic. The
 * logic does the flashing and calls back into this window as its view, through the log, labels,
 * progress and enabled controls. The logic exists only while a comm interface is set, and its
 * queued calls run through postTarget_, so deleting that object drops them. Around programming it
 * drives a TParamBackup: before service mode it offers to save the parameters, and after the
 * return to normal mode a 100 ms timer polls until the database is read again, offers the restore,
 * waits for the download and sends a flash write.
 */
#include "gui/firmware/FrmDown.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <ctime>

#include "workspace/IniFiles.h"

namespace zeb7::gui {

namespace {
// The filter in pipe-separated form, kept only as a dynamic property of the dialog; the file
// dialog itself uses kQtFilter.
const char* const kFilter = "Hex-Files (*.hex;*.h86;*.s19;*.ldr)|*.hex;*.h86;*.s19;*.ldr|All Files (*.*)|*.*";
// The same filter in Qt's notation.
const char* const kQtFilter = "Hex-Files (*.hex *.h86 *.s19 *.ldr);;All Files (*)";
QString Q(const std::string& s) { return QString::fromStdString(s); }
uint32_t Tick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

TFormDownload::TFormDownload(QWidget* parent) : QDialog(parent) {
  setObjectName("FormDownload");
  setWindowTitle("Firmware Maintenance");
  // Non-modal and kept on top, so the main window stays usable while the tool is open.
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setModal(false);
  setProperty("fileFilter", kFilter);
  // Defaults until GetSettings loads the stored values.
  for (int i = 0; i < kFlashTargetCount; ++i) targets_.aFromAddr[i] = targets_.aToAddr[i] = "0x000000";
  InitialDir = QCoreApplication::applicationDirPath();
  BuildControls();
}

TFormDownload::~TFormDownload() {
  // The logic goes first: its post function holds a raw pointer to postTarget_, which must stay
  // valid for as long as the logic exists.
  logic_.reset();
  postTarget_.reset();
}

void TFormDownload::BuildControls() {
  boUpdating = true;  // the change handlers see half-built controls until the end
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  TCTarget = new QTabBar(this);
  TCTarget->setObjectName("TCTarget");
  for (const char* n : kFlashTargetNames) TCTarget->addTab(n);
  left->addWidget(TCTarget);

  RadioGroupErasureMode = new QGroupBox("Erasure Setup", this);
  RadioGroupErasureMode->setObjectName("RadioGroupErasureMode");
  auto* eg = new QGridLayout(RadioGroupErasureMode);
  const char* modes[] = {"Erase Pages (auto)", "Erase Pages (manual)", "Erase whole FLASH"};
  for (int i = 0; i < 3; ++i) {
    ErasureModes[i] = new QRadioButton(modes[i], RadioGroupErasureMode);
    eg->addWidget(ErasureModes[i], i, 0);
    // Only the button being switched on reports, so a mode change stores the modes once rather
    // than twice.
    connect(ErasureModes[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) EditFilenameChange();
    });
  }
  ErasureModes[0]->setChecked(true);
  EditFromAddr = new QLineEdit("0x00000000", RadioGroupErasureMode);
  EditFromAddr->setObjectName("EditFromAddr");
  EditToAddr = new QLineEdit("0x00000000", RadioGroupErasureMode);
  EditToAddr->setObjectName("EditToAddr");
  eg->addWidget(new QLabel("Start Address", RadioGroupErasureMode), 0, 1);
  eg->addWidget(EditFromAddr, 0, 2);
  eg->addWidget(new QLabel("End Address", RadioGroupErasureMode), 1, 1);
  eg->addWidget(EditToAddr, 1, 2);
  left->addWidget(RadioGroupErasureMode);

  auto* prog = new QGroupBox("Program Setup", this);
  auto* pg = new QHBoxLayout(prog);
  pg->addWidget(new QLabel("File", prog));
  EditFilename = new QLineEdit(prog);
  EditFilename->setObjectName("EditFilename");
  pg->addWidget(EditFilename, 1);
  ButtonBrowseFile = new QPushButton(">>", prog);
  ButtonBrowseFile->setObjectName("ButtonBrowseFile");
  pg->addWidget(ButtonBrowseFile);
  left->addWidget(prog);
  CheckVerify = new QCheckBox("Verify after programming", this);
  CheckVerify->setObjectName("CheckVerify");
  CheckVerify->setChecked(true);
  left->addWidget(CheckVerify);
  GroupBackup = new QGroupBox("Parameter Backup", this);
  GroupBackup->setObjectName("GroupBackup");
  auto* bg = new QVBoxLayout(GroupBackup);
  CheckSaveParams = new QCheckBox("Save the drive's parameters to a file before programming", GroupBackup);
  CheckSaveParams->setObjectName("CheckSaveParams");
  CheckLoadParams = new QCheckBox("Load them back after programming and write them to flash", GroupBackup);
  CheckLoadParams->setObjectName("CheckLoadParams");
  // Both backup steps default to on; GetSettings then sets the stored choice.
  for (QCheckBox* c : {CheckSaveParams, CheckLoadParams}) {
    c->setChecked(true);
    bg->addWidget(c);
  }
  left->addWidget(GroupBackup);
  // Not started here; AfterNormalMode starts it once a backup step is pending.
  backupTimer_ = new QTimer(this);
  backupTimer_->setInterval(100);
  connect(backupTimer_, &QTimer::timeout, this, &TFormDownload::BackupTimerTick);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  left->addWidget(Memo1, 1);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  left->addWidget(ProgressBar1);
  auto* status = new QGridLayout;
  status->addWidget(new QLabel("Comm Status:", this), 0, 0);
  LabelSpiStatus = new QLabel("Not connected", this);
  LabelSpiStatus->setObjectName("LabelSpiStatus");
  status->addWidget(LabelSpiStatus, 0, 1);
  status->addWidget(new QLabel("FLASH Status:", this), 1, 0);
  LabelFlashStatus = new QLabel("- ??? -", this);
  LabelFlashStatus->setObjectName("LabelFlashStatus");
  status->addWidget(LabelFlashStatus, 1, 1);
  left->addLayout(status);
  top->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  auto button = [&](QPushButton*& b, const char* caption, const char* name) {
    b = new QPushButton(caption, this);
    b->setObjectName(name);
    // Without auto-default, pressing Enter in a line edit does not press one of these buttons.
    b->setAutoDefault(false);
    right->addWidget(b);
  };
  button(ButtonSpiConnect, "&Connect", "ButtonSpiConnect");
  button(ButtonErase, "&Erase FLASH", "ButtonErase");
  button(ButtonProgram, "&Program FLASH", "ButtonProgram");
  button(ButtonDisconnect, "&Disconnect", "ButtonDisconnect");
  button(ButtonRunAll, "&RUN ALL", "ButtonRunAll");
  button(ButtonCancel, "&Cancel", "ButtonCancel");
  right->addStretch();
  button(ButtonExitServiceMode, "E&xit Service Mode", "ButtonExitServiceMode");
  top->addLayout(right);

  connect(TCTarget, &QTabBar::currentChanged, this, &TFormDownload::TCTargetChange);
  // Every keystroke in any of the three edits stores all of the current tab's values.
  for (QLineEdit* e : {EditFilename, EditFromAddr, EditToAddr})
    connect(e, &QLineEdit::textChanged, this, [this] { EditFilenameChange(); });
  connect(ButtonBrowseFile, &QPushButton::clicked, this, &TFormDownload::ButtonBrowseFileClick);
  // Each action first copies the form's values into the logic, so the logic works on what the form
  // shows; with no logic the click does nothing.
  auto act = [this](QPushButton* b, std::function<void(TDownloadLogic&)> fn) {
    connect(b, &QPushButton::clicked, this, [this, fn] {
      if (!logic_) return;
      PushToLogic();
      fn(*logic_);
    });
  };
  act(ButtonSpiConnect, [](TDownloadLogic& l) { l.ConnectClick(); });
  act(ButtonErase, [](TDownloadLogic& l) { l.EraseClick(); });
  act(ButtonProgram, [](TDownloadLogic& l) { l.ProgramClick(); });
  act(ButtonDisconnect, [](TDownloadLogic& l) { l.DisconnectClick(); });
  act(ButtonRunAll, [](TDownloadLogic& l) { l.RunAllClick(); });
  act(ButtonCancel, [](TDownloadLogic& l) { l.CancelClick(); });
  act(ButtonExitServiceMode, [](TDownloadLogic& l) { l.ExitServiceModeClick(); });
  // The window starts with the buttons enabled as for normal mode.
  TControlEnable e;
  ControlsFor(dlsNormalMode, e);
  EnableControls(e);
  boUpdating = false;
}

void TFormDownload::SetComm(TCommInterface* comm) {
  // The same comm keeps the current logic, so reopening the window does not restart a session.
  if (comm == comm_) return;
  logic_.reset();
  postTarget_.reset();  // drops the calls the old logic queued
  comm_ = comm;
  if (!comm_) return;
  postTarget_ = std::make_unique<QObject>();
  // Each call the logic posts runs later through the event loop on postTarget_; calls still queued
  // when postTarget_ is deleted never run.
  logic_ = std::make_unique<TDownloadLogic>(*comm_, *this, [target = postTarget_.get()](std::function<void()> fn) {
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
  });
  // The flag tells AfterNormalMode that the main window has already been asked to read the
  // parameters again.
  logic_->OnFlashModifiedExit = [this] {
    rereadRequested_ = true;
    if (OnFlashModifiedExit) OnFlashModifiedExit();
  };
  // Whatever OfferBackup returns is the logic's answer on whether service mode may go ahead.
  logic_->BeforeServiceMode = [this] { return OfferBackup(); };
}

void TFormDownload::PushToLogic() {
  if (!logic_) return;
  logic_->iTab = TCTarget->currentIndex();
  // These are copies; edits made later reach the logic only with the next push.
  logic_->aFilename = targets_.aFilename;
  logic_->aFromAddr = targets_.aFromAddr;
  logic_->aToAddr = targets_.aToAddr;
  logic_->aErasureMode = targets_.aErasureMode;
  logic_->fVerify = CheckVerify->isChecked();
}

bool TFormDownload::ShowForm() {
  if (!logic_) {
    QMessageBox::warning(this, windowTitle(), "No connection to the drive.");
    return false;
  }
  // A new session starts only when none is shown; an open one is just raised. The logic refuses to
  // open while a parameter download runs.
  if (!logic_->Shown()) {
    const bool busy = ParameterDownloadRunning && ParameterDownloadRunning();
    if (!logic_->Show(busy)) {
      QMessageBox::warning(this, windowTitle(),
                           "A parameter download is running. Open the firmware tool when it has finished.");
      return false;
    }
    // Reset for each new session, so a reread requested in an earlier one does not count.
    rereadRequested_ = false;
  }
  show();
  raise();
  return true;
}

void TFormDownload::ProgramExit() {
  // forceClose_ makes closeEvent accept at once, without a close query or a question.
  forceClose_ = true;
  close();
  // Closes the logic here too, in case closeEvent did not.
  if (logic_ && logic_->Shown()) logic_->Close();
  forceClose_ = false;
}

void TFormDownload::closeEvent(QCloseEvent* e) {
  // With no logic, no open session or a forced close, the window closes at once and any backup in
  // progress is dropped.
  if (!logic_ || !logic_->Shown() || forceClose_) {
    if (logic_ && logic_->Shown()) logic_->Close();
    backup_.Forget();
    e->accept();
    return;
  }
  switch (logic_->CloseQuery()) {
    case TDownloadLogic::caClose: {
      // Read before Close, so this session's result reaches the backup steps.
      const bool programmed = logic_->Programmed();
      logic_->Close();
      e->accept();
      AfterNormalMode(programmed);
      return;
    }
    case TDownloadLogic::caRefused: e->ignore(); return;
    // The drive did not confirm normal mode; the user may close anyway, and then the backup is
    // dropped, because no restore can follow.
    case TDownloadLogic::caAskUser:
      if (QMessageBox::question(this, windowTitle(),
                                "The drive does not return to normal mode. Close the window anyway?") ==
          QMessageBox::Yes) {
        logic_->Close();
        backup_.Forget();
        e->accept();
      } else {
        e->ignore();
      }
      return;
  }
}

// Escape and other reject paths cancel the running operation and leave the dialog open; closing
// goes through closeEvent.
void TFormDownload::reject() {
  if (logic_) logic_->CancelClick();
}

// --- parameter backup around programming -------------------------------------------

void TFormDownload::Note(const QString& s) {
  // The line also goes to the main window's parameter download log, when that is set.
  Memo1->appendPlainText(s);
  if (Backup.Note) Backup.Note(s);
}

bool TFormDownload::OfferBackup() {
  // Read from the boxes when the logic asks, so changes made during the session count.
  backup_.SaveBefore = CheckSaveParams->isChecked();
  backup_.RestoreAfter = CheckLoadParams->isChecked();
  const bool synced = Backup.DatabaseSynchronised && Backup.DatabaseSynchronised();
  // With no Save callback, or when the backup does not offer to save for these states and this
  // database state, service mode goes ahead without asking.
  if (!Backup.Save || !backup_.OfferSave(logic_->State(), logic_->ServiceState(), synced)) return true;
  const QString folder = Backup.Folder ? Backup.Folder() : QString();
  QInputDialog ask(this);
  ask.setWindowTitle("Save Parameters");
  ask.setLabelText("Save the drive's parameters before programming, to the file:");
  ask.setTextValue(Q(BackupFileName(folder.toStdString(), std::time(nullptr))));
  ask.resize(std::max(ask.sizeHint().width(), 640), ask.sizeHint().height());  // the whole path in view
  const bool ok = ask.exec() == QDialog::Accepted;
  const QString file = ask.textValue().trimmed();
  // Kept when the user cancels or leaves the name empty.
  QString error = "The parameters were not saved.";
  if (ok && !file.isEmpty()) {
    if (Backup.Save(file, error)) {
      backup_.Saved(file.toStdString());
      Memo1->appendPlainText("Parameters saved to " + file);
      return true;
    }
    error = "The parameters were not saved:\n" + error;
  }
  // After any failure or refusal there is no backup to restore; the user decides whether to go on,
  // and the default No stops entering service mode.
  backup_.Forget();
  return QMessageBox::question(this, windowTitle(), error + "\n\nGo on without a backup?",
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TFormDownload::AfterNormalMode(bool programmed) {
  // Read again at each step, because the box can change after programming.
  backup_.RestoreAfter = CheckLoadParams->isChecked();
  // When the backup answers baReread, the main window is asked to read the parameters again.
  if (backup_.NormalModeReached(programmed, rereadRequested_, Tick()) == TParamBackup::baReread &&
      OnFlashModifiedExit)
    OnFlashModifiedExit();
  // The database is read once this window has let go of the link's idle function.
  if (backup_.Pending()) backupTimer_->start();
}

void TFormDownload::BackupTimerTick() {
  backup_.RestoreAfter = CheckLoadParams->isChecked();
  QWidget* owner = parentWidget() ? parentWidget() : this;  // this window is closed by now
  const QString file = Q(backup_.File());
  // First phase: wait until the database has been read again after programming.
  if (backup_.WaitingForDatabase()) {
    const bool synced = Backup.DatabaseSynchronised && Backup.DatabaseSynchronised();
    // Poll gets the database state and the time; it answers with a give-up, an offer to restore,
    // or nothing yet.
    switch (backup_.Poll(synced, Tick())) {
      case TParamBackup::baGiveUp:
        backupTimer_->stop();
        QMessageBox::warning(owner, windowTitle(),
                             "The drive's parameters were not read again after programming, so " + file +
                                 " was not loaded. Load it with \"Load Parameters\" when the drive answers.");
        return;
      case TParamBackup::baOfferRestore: {
        backupTimer_->stop();
        const bool load =
            QMessageBox::question(owner, windowTitle(),
                                  "The flash has been programmed and the drive's parameters have been read "
                                  "again.\n\nLoad the parameters saved before programming\n" +
                                      file + "\ninto the drive and write them to flash?",
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
        // The answer is recorded even on No, so the backup no longer counts as waiting for it.
        backup_.RestoreAnswered(load);
        if (!load) return;
        // A load that starts keeps the timer running to watch for the end of the download; a load
        // that fails to start ends the backup with nothing written.
        if (Backup.Load && Backup.Load(file)) {
          backupTimer_->start();
        } else {
          backup_.DownloadEnded(0, false);
          Memo1->appendPlainText(file + " was not loaded");
        }
        return;
      }
      default:
        if (!backup_.Pending()) backupTimer_->stop();
        return;
    }
  }
  // Second phase: wait while the parameter download runs, then judge its result once.
  if (backup_.Loading()) {
    if (ParameterDownloadRunning && ParameterDownloadRunning()) return;
    backupTimer_->stop();
    const TDownloadSummary s = Backup.DownloadResult ? Backup.DownloadResult() : TDownloadSummary{};
    // The values loaded are those written plus those limited; the backup decides from that count,
    // and from whether every value was confirmed, whether to send the flash write.
    if (backup_.DownloadEnded(s.Written + s.Limited, s.AllConfirmed()) == TParamBackup::baWriteFlash &&
        Backup.WriteToFlash) {
      Backup.WriteToFlash();
      Note("Write Parameters to Flash sent to the drive");
    } else {
      Note(s.Written + s.Limited == 0 ? "The parameters were not written to flash: no value was loaded"
                                      : "The parameters were not written to flash: not every value was confirmed");
    }
    return;
  }
  // Neither phase is running, so nothing is left to poll.
  backupTimer_->stop();
}

// --- per-target values ---------------------------------------------------------------

void TFormDownload::TCTargetChange(int tab) {
  // Tab indexes outside the targets, such as -1 from an empty bar, are ignored.
  if (tab < 0 || tab >= kFlashTargetCount) return;
  // Without this flag the textChanged and toggled handlers would write the half-loaded fields back
  // into this tab's values.
  boUpdating = true;
  EditFilename->setText(Q(targets_.aFilename[tab]));
  EditFromAddr->setText(Q(targets_.aFromAddr[tab]));
  EditToAddr->setText(Q(targets_.aToAddr[tab]));
  // Stored modes are clamped to the three buttons: 5 becomes 2, and -1 becomes 0.
  const int mode = std::clamp(targets_.aErasureMode[tab], 0, 2);
  ErasureModes[mode]->setChecked(true);
  const QFileInfo fi(EditFilename->text());
  // The file dialog then opens in the folder of this tab's existing file.
  if (!EditFilename->text().isEmpty() && fi.exists()) InitialDir = fi.absolutePath();
  boUpdating = false;
}

void TFormDownload::EditFilenameChange() {
  // Skips the changes this class makes itself while building the controls or loading a tab.
  if (boUpdating) return;
  const int tab = TCTarget->currentIndex();
  if (tab < 0) return;
  targets_.aFilename[tab] = EditFilename->text().toStdString();
  targets_.aFromAddr[tab] = EditFromAddr->text().toStdString();
  targets_.aToAddr[tab] = EditToAddr->text().toStdString();
  // The checked button's index is the mode; if none is checked, the stored mode stays as it was.
  for (int i = 0; i < 3; ++i)
    if (ErasureModes[i]->isChecked()) targets_.aErasureMode[tab] = i;
}

void TFormDownload::ButtonBrowseFileClick() {
  const QFileInfo fi(EditFilename->text());
  // Starts in the current file's folder when that file exists, otherwise in InitialDir.
  const QString dir = !EditFilename->text().isEmpty() && fi.exists() ? fi.absolutePath() : InitialDir;
  const QString name = QFileDialog::getOpenFileName(this, QString(), dir, kQtFilter);
  if (name.isEmpty()) return;
  EditFilename->setText(name);
  // The logic checks the erase setup against the new file at once, not only at the next button
  // click.
  if (logic_) {
    PushToLogic();
    logic_->CheckEraseSetup();
  }
}

// --- settings ------------------------------------------------------------------------

void TFormDownload::GetSettings(const TCustomIniFile& ini) {
  for (int i = 0; i < kFlashTargetCount; ++i) {
    const std::string s = "Download" + std::to_string(i);
    // Each target reads section "Download<i>"; missing keys give an empty file, 0x000000 and mode
    // 0.
    targets_.aFilename[i] = ini.ReadString(s, "H0", "");
    targets_.aFromAddr[i] = ini.ReadString(s, "EraseFrom", "0x000000");
    targets_.aToAddr[i] = ini.ReadString(s, "EraseTo", "0x000000");
    targets_.aErasureMode[i] = std::clamp(ini.ReadInteger(s, "EraseMode", 0), 0, 2);
  }
  CheckSaveParams->setChecked(ini.ReadInteger("Download", kBackupSaveKey, 1) != 0);
  CheckLoadParams->setChecked(ini.ReadInteger("Download", kBackupRestoreKey, 1) != 0);
  // A stored tab outside the targets is clamped; with three targets, 7 becomes 2.
  const int tab = std::clamp(ini.ReadInteger("Download", "Target", 0), 0, kFlashTargetCount - 1);
  for (int i = 0; i < kFlashTargetCount; ++i) TCTarget->setTabText(i, kFlashTargetNames[i]);
  // setCurrentIndex emits currentChanged only when the index changes, so an unchanged tab is
  // loaded by calling the handler directly.
  if (TCTarget->currentIndex() == tab)
    TCTargetChange(tab);
  else
    TCTarget->setCurrentIndex(tab);
}

void TFormDownload::SaveSettings(TCustomIniFile& ini) const {
  // The sections are erased first, so keys no longer written do not survive in the file.
  ini.EraseSection("Download");
  for (int i = 0; i < kFlashTargetCount; ++i) ini.EraseSection("Download" + std::to_string(i));
  ini.WriteInteger("Download", "Target", TCTarget->currentIndex());
  ini.WriteInteger("Download", kBackupSaveKey, CheckSaveParams->isChecked() ? 1 : 0);
  ini.WriteInteger("Download", kBackupRestoreKey, CheckLoadParams->isChecked() ? 1 : 0);
  for (int i = 0; i < kFlashTargetCount; ++i) {
    const std::string s = "Download" + std::to_string(i);
    ini.WriteString(s, "H0", targets_.aFilename[i]);
    ini.WriteString(s, "EraseFrom", targets_.aFromAddr[i]);
    ini.WriteString(s, "EraseTo", targets_.aToAddr[i]);
    ini.WriteInteger(s, "EraseMode", targets_.aErasureMode[i]);
  }
}

// --- the view ------------------------------------------------------------------------

void TFormDownload::LogMessage(const std::string& s) { Memo1->appendPlainText(QString::fromLatin1(s.c_str())); }
void TFormDownload::SetSpiLabel(const std::string& s) { LabelSpiStatus->setText(Q(s)); }
void TFormDownload::SetFlashLabel(const std::string& s) { LabelFlashStatus->setText(Q(s)); }
void TFormDownload::SetProgress(int p) { ProgressBar1->setValue(p); }

// Only these controls follow the logic; the erasure group, the verify box and the backup boxes are
// not changed here.
void TFormDownload::EnableControls(const TControlEnable& e) {
  ButtonRunAll->setEnabled(e.RunAll);
  ButtonSpiConnect->setEnabled(e.Connect);
  EditFilename->setEnabled(e.File);
  ButtonBrowseFile->setEnabled(e.File);
  TCTarget->setEnabled(e.Tabs);
  ButtonCancel->setEnabled(e.Cancel);
  ButtonDisconnect->setEnabled(e.Disconnect);
  ButtonProgram->setEnabled(e.Program);
  ButtonErase->setEnabled(e.Erase);
}

void TFormDownload::ShowEraseRange(const std::string& from, const std::string& to) {
  // Setting the texts fires textChanged, so unless boUpdating is set the shown range is also
  // stored as the current tab's range.
  EditFromAddr->setText(Q(from));
  EditToAddr->setText(Q(to));
}

// Goes through closeEvent like a user's close, so the logic's close query still applies.
void TFormDownload::CloseWindow() { close(); }

}  // namespace zeb7::gui
