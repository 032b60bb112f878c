/*
 * Shows the link state as bold, centred plain text on a tone-coloured background, in a label that
 * reacts to clicks. Show rebuilds the style sheet only when the text or the tone has changed. A
 * left click emits Clicked, and any other button goes on to QLabel.
 */
#include "gui/link/LinkStatusField.h"

#include <QMouseEvent>

namespace zeb7::gui {

TLinkStatusField::TLinkStatusField(QWidget* parent) : QLabel(parent) {
  setObjectName("LinkStatusField");
  setTextFormat(Qt::PlainText);
  setMinimumWidth(240);
  setAlignment(Qt::AlignCenter);
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setBold(true);
  setFont(f);
  // Runs while shown_ is still false, so this first call styles the field even though its tone
  // equals the initial tone_.
  Show("Not connected", zeb7::ltNeutral);
}

QColor TLinkStatusField::ToneColour(zeb7::TLinkTone tone) {
  switch (tone) {
    case zeb7::ltGood: return QColor(0xC8, 0xE6, 0xC9);
    case zeb7::ltBusy: return QColor(0xFF, 0xE0, 0x82);
    case zeb7::ltBad: return QColor(0xEF, 0x9A, 0x9A);
    case zeb7::ltDesign: return QColor(0xBB, 0xDE, 0xFB);
    case zeb7::ltNeutral: break;
  }
  // The colour for ltNeutral, and for any tone value the switch does not list.
  return QColor(0xE0, 0xE0, 0xE0);
}

void TLinkStatusField::Show(const QString& text, zeb7::TLinkTone tone) {
  // Skips setText and the style sheet rebuild when nothing changed, because TLinkWatch calls Show
  // after every sample.
  if (shown_ && text == this->text() && tone == tone_) return;
  shown_ = true;
  tone_ = tone;
  setText(text);
  setToolTip(text + "\nClick to see the messages of this session.");
  setStyleSheet(QString("QLabel { background: %1; color: black; border: 1px solid #808080; padding: 0 6px; }")
                    .arg(ToneColour(tone).name()));
}

void TLinkStatusField::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    e->accept();
    emit Clicked();
    return;
  }
  QLabel::mousePressEvent(e);
}

}  // namespace zeb7::gui
