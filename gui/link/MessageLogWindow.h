#pragma once
// "Messages": every status line and link message of this session with its
// time (the last 500), to read what flashed past in the status bar and to copy
// it into a report.
#include <QWidget>

#include "link/MessageLog.h"

class QPlainTextEdit;
class QPushButton;

namespace zeb7::gui {

class TMessageLogWindow : public QWidget {
  Q_OBJECT
 public:
  TMessageLogWindow(const zeb7::TMessageLog& log, QWidget* parent);
  // Shows the log's lines now (also done when the window is shown).
  void Refresh();
  // Shows, raises and scrolls to the newest line.
  void Open();

  QPlainTextEdit* Memo;
  QPushButton* CopyButton;
  QPushButton* CloseButton;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  const zeb7::TMessageLog& log_;
  uint64_t shownRevision_ = ~uint64_t(0);
};

}  // namespace zeb7::gui
