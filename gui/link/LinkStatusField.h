#pragma once
// The permanent field of the status bar that says, in words and colour, what
// the link to the drive is doing; a click on it opens the message log.
#include <QLabel>

#include "link/LinkStatus.h"

namespace zeb7::gui {

class TLinkStatusField : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkStatusField(QWidget* parent = nullptr);
  void Show(const QString& text, zeb7::TLinkTone tone);
  zeb7::TLinkTone Tone() const { return tone_; }
  // Background colour of a tone.
  static QColor ToneColour(zeb7::TLinkTone tone);

 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  zeb7::TLinkTone tone_ = zeb7::ltNeutral;
  bool shown_ = false;
};

}  // namespace zeb7::gui
