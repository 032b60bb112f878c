/*
 * Samples the link on a timer every kSampleMs and folds what it reads into a TLinkStatus. It then
 * pushes the result to the status field and the message log. Each sample asks the Link callback
 * for the link, which may be null, and reads the data model when one is set. A change of state is
 * logged and signalled. When the drive has just stopped answering, the change also goes to
 * MarkDisplaysStale. Show follows each sample and each mode change, so the field keeps the current
 * text and tone.
 */
#include "gui/link/LinkWatch.h"

#include <QDateTime>
#include <QTimer>

#include "gui/link/DriveLink.h"
#include "gui/link/LinkStatusField.h"
#include "gui/link/MessageLogWindow.h"
#include "model/DriveModel.h"

namespace zeb7::gui {

TLinkWatch::TLinkWatch(TLinkWatchSources sources, TLinkStatusField* field, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), field_(field) {
  timer_ = new QTimer(this);
  timer_->setInterval(kSampleMs);
  connect(timer_, &QTimer::timeout, this, [this] { Sample(); });
  timer_->start();
  Show();
}

void TLinkWatch::SetVirtualDrive(bool v) {
  status_.SetVirtualDrive(v);
  Show();
}

void TLinkWatch::SetDesignMode(bool on) {
  status_.SetDesignMode(on);
  Show();
}

void TLinkWatch::Sample() {
  TDriveLink* link = sources_.Link ? sources_.Link() : nullptr;
  zeb7::TLinkSample s;
  // The epoch milliseconds are cut to 32 bits, so Tick wraps around about every 49.7 days.
  s.Tick = static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch());
  s.HasLink = link != nullptr;
  s.Offline = sources_.Offline && sources_.Offline();
  if (link) {
    s.Opened = link->Opened();
    s.Good = link->Good();
    s.Pending = link->AwaitingAnswers();
    const int port = link->ComPort();
    const std::string device = link->DevicePath(port);
    // A port with no bound device is named by its number, e.g. port 3 becomes "COM3".
    status_.SetPort(device.empty() ? "COM" + std::to_string(port) : device);
  }
  if (zeb7::TDriveModel* m = sources_.Model) {
    s.Synchronised = m->ProjectState.ProjState() == zeb7::statDone;
    s.VersionAnswers = m->ProjectState.VersionAnswers();
    status_.SetFirmwareName(m->ProjectState.FirmwareLabel());
  } else {
    // Without a data model any answer identifies the drive.
    s.Synchronised = true;
    // Without a model the version count is taken as the count of good answers.
    s.VersionAnswers = s.Good;
  }
  // Read before Update so that the falling edge from answering to silent can be seen. Only that
  // edge marks the displays stale, not every change of state.
  const bool wasAnswering = status_.Answering();
  if (status_.Update(s)) {
    if (wasAnswering && !status_.Answering() && sources_.MarkDisplaysStale) sources_.MarkDisplaysStale();
    Log(QString::fromStdString("Link: " + status_.Text()));
    emit StateChanged(status_.State());
  }
  Show();
}

void TLinkWatch::Log(const QString& text) {
  log_.Add(text.toStdString());
  if (logWindow_ && logWindow_->isVisible()) logWindow_->Refresh();
}

void TLinkWatch::Show() {
  if (field_) field_->Show(QString::fromStdString(status_.Text()), status_.Tone());
}

}  // namespace zeb7::gui
