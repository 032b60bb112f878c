#pragma once
// Looks at the link a few times a second and keeps the status field, the
// message log and the displays in line with what it sees: the field shows the
// link's state, every change of it and every status message goes into the
// log, and when the drive stops answering every display shows its value as old
// until the drive sends it again.
#include <QObject>
#include <QString>
#include <functional>

#include "link/LinkStatus.h"
#include "link/MessageLog.h"

class QTimer;

namespace zeb7 {
class TDriveModel;
}

namespace zeb7::gui {

class TDriveLink;
class TLinkStatusField;
class TMessageLogWindow;

struct TLinkWatchSources {
  std::function<TDriveLink*()> Link;
  std::function<bool()> Offline;
  zeb7::TDriveModel* Model = nullptr;
  // Tells every display that the values it shows are old.
  std::function<void()> MarkDisplaysStale;
};

class TLinkWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSampleMs = 200;

  // `field` belongs to the caller's window.
  TLinkWatch(TLinkWatchSources sources, TLinkStatusField* field, QObject* parent);
  // The window that shows the log, refreshed while it is visible.
  void SetLogWindow(TMessageLogWindow* w) { logWindow_ = w; }

  void SetVirtualDrive(bool v);
  void SetDesignMode(bool on);
  // Looks at the link now (the timer does it every kSampleMs).
  void Sample();
  // A message for the log (status lines, link errors).
  void Log(const QString& text);

  const zeb7::TLinkStatus& Status() const { return status_; }
  const zeb7::TMessageLog& MessageLog() const { return log_; }
  // Why a click on a display must not send now (empty when it may).
  QString InputRefusal() const { return QString::fromStdString(status_.InputRefusal()); }

 signals:
  void StateChanged(zeb7::TLinkState state);

 private:
  void Show();

  TLinkWatchSources sources_;
  TLinkStatusField* field_;
  TMessageLogWindow* logWindow_ = nullptr;
  QTimer* timer_;
  zeb7::TLinkStatus status_;
  zeb7::TMessageLog log_;
};

}  // namespace zeb7::gui
