/*
 * Runs a parameter download as a state machine advanced by a 100 ms timer. StartParameterDownload
 * reads the file and starts disabling the drive. Each tick then moves on from disabling, to
 * waiting for the parameter database, to pumping the download until it finishes. End stops the
 * timer, drops the link tap and returns to idle. It is called at each finish, refusal and cancel,
 * and before every new start. OK stays disabled from the start until the timer reaches an end.
 */
#include "gui/paramfiles/FrmParamDownload.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "link/TextCodec.h"
#include "link/ThrdComm.h"
#include "model/DriveModel.h"

namespace zeb7::gui {

namespace {
// Once this limit is reached, the download begins even though the database is still incomplete.
constexpr int kDatabaseTicks = 100;  // 100 x 100 ms for the database to complete
}

TParamDownloadDlg::TParamDownloadDlg(zeb7::TDriveModel* model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("ParamDownloadDlg");
  setWindowTitle("Loading Parameters from Disk");
  auto* layout = new QVBoxLayout(this);
  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::StyledPanel);
  auto* inner = new QVBoxLayout(bevel);
  Memo1 = new QPlainTextEdit(bevel);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ProgressBar1 = new QProgressBar(bevel);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  inner->addWidget(Memo1);
  inner->addWidget(ProgressBar1);
  layout->addWidget(bevel);
  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  resize(480, 360);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { hide(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

TParamDownloadDlg::~TParamDownloadDlg() {
  tap_.reset();  // off the link before the download goes
}

// An empty log gives one empty string, because empty parts are kept.
QStringList TParamDownloadDlg::LogLines() const { return Memo1->toPlainText().split('\n'); }

void TParamDownloadDlg::AppendLog(const QString& line) { Memo1->appendPlainText(line); }

// Log text arrives as Latin-1 bytes and is converted to UTF-8 for the widget.
void TParamDownloadDlg::Log(const std::string& latin1) {
  Memo1->appendPlainText(QString::fromStdString(zeb7::Latin1ToUtf8(latin1)));
}

void TParamDownloadDlg::StartParameterDownload(const QString& sFilename, std::optional<std::set<int32_t>> onlyKeys) {
  // Stops any run still in progress, with its timer and tap, before its state is reset.
  End();
  ProgressBar1->setValue(0);
  OKBtn->setEnabled(false);
  Memo1->clear();
  // Cleared so that Summary() does not report the previous run while this one is running.
  summary_ = {};
  onlyKeys_ = std::move(onlyKeys);
  std::vector<std::string> lines;
  std::string error;
  Log("Loading File " + zeb7::Utf8ToLatin1(sFilename.toStdString()) + "...");
  // The file is read and its parameter section parsed into lines_ before anything is sent. Either
  // failure returns here with the phase still idle and the drive untouched.
  if (!zeb7::ReadFileLines(sFilename.toStdString(), lines, error) ||
      !zeb7::ReadParametersSection(lines, lines_, error)) {
    Log(zeb7::Utf8ToLatin1(error) + ": nothing was written");
    return;  // OK stays disabled; Cancel closes
  }
  // The link is asked for at each start rather than held. Without a provider or a link, the run
  // ends here.
  comm_ = CommProvider ? CommProvider() : nullptr;
  if (!model_ || !comm_) {
    Log("No connection to the drive: nothing was written");
    return;
  }
  // A new disabler replaces any earlier one; Begin starts disabling, and Tick polls it from the
  // timer.
  disabler_ = std::make_unique<zeb7::TDriveDisabler>(*model_);
  disabler_->Begin();
  phase_ = phDisabling;
  Timer1->start();
}

void TParamDownloadDlg::Timer1Timer() {
  switch (phase_) {
    case phIdle:
      Timer1->stop();
      return;
    case phDisabling:
      // Tick returns false while disabling is still pending, so this tick simply waits for the
      // next.
      if (!disabler_->Tick()) return;
      if (!disabler_->Disabled()) {
        Log("The drive did not report itself disabled: no parameters were written");
        End();
        OKBtn->setEnabled(true);
        emit Finished();
        return;
      }
      phase_ = phDatabase;
      databaseTicks_ = 0;
      // Only an incomplete database triggers a search. The fall-through lets this same tick check
      // completeness at once.
      if (!zeb7::DatabaseComplete(*model_)) {
        Log("Updating Parameter Database ...");
        ParamUpDownloadState = statDownload;
        model_->ProjectState.SearchParams();
      }
      [[fallthrough]];
    case phDatabase:
      // Each incomplete tick counts. On the 100th the wait ends and BeginDownload runs regardless.
      if (!zeb7::DatabaseComplete(*model_) && ++databaseTicks_ < kDatabaseTicks) return;
      BeginDownload();
      [[fallthrough]];
    case phDownload:
      if (!download_) return;
      download_->Pump();
      ProgressBar1->setValue(download_->Progress());
      // Progress is shown on every tick; an unfinished download waits for the next one.
      if (!download_->Finished()) return;
      summary_ = download_->Summary();
      Log("Parameter Download Done");
      Log(summary_.Line());
      End();
      ProgressBar1->setValue(100);
      OKBtn->setEnabled(true);
      emit Finished();
      return;
  }
}

void TParamDownloadDlg::BeginDownload() {
  zeb7::TParamMatch match;
  {
    // Matching reads the model's parameter list under its lock; logging happens after the lock is
    // released.
    auto lock = model_->Lock();
    match = zeb7::MatchParameters(lines_, model_->ParameterList);
  }
  for (const auto& l : match.ObsoleteMessages) Log(l);
  if (match.Obsolete > 0) Log(std::to_string(match.Obsolete) + " Parameters were obsolete");
  // The key filter applies after matching, so the obsolete count and messages still cover the
  // whole file.
  if (onlyKeys_) {
    std::erase_if(match.Settings, [this](const zeb7::TParamSetting& s) { return !onlyKeys_->count(s.Key); });
  }
  download_ = std::make_unique<zeb7::TParamDownload>(*model_->ExchVars.Link(), model_->ParameterList);
  download_->OnLog = [this](const std::string& s) { Log(s); };
  download_->DriveDisabled = [this] { return model_->Status.DownButton() == zeb7::dbDisableDrive; };
  // The tap is built on the link, the model and *download_; End drops it first.
  tap_ = std::make_unique<zeb7::TParamDownloadTap>(*comm_, *model_, *download_);
  // Start receives the possibly filtered settings together with the whole file's obsolete count.
  download_->Start(match.Settings, match.Obsolete);
  phase_ = phDownload;
}

void TParamDownloadDlg::End() {
  Timer1->stop();
  tap_.reset();
  phase_ = phIdle;
  ParamUpDownloadState = statIdle;
}

void TParamDownloadDlg::CancelBtnClick() {
  // End then drops the tap, which was built on *download_, before download_ itself is released.
  if (download_ && download_->Active()) download_->Cancel();  // values already queued still go out
  End();
  download_.reset();
  lines_.clear();
  // The dialog is only hidden; the object stays for the next start, which clears its log.
  hide();
}

}  // namespace zeb7::gui
