/*
 * Adds "+" and "-" push buttons to the numeric display. A click asks the wheel core to change a
 * digit, and when the core reports a change it fires the binding's input callback. UpdateControls
 * first lays out the digits through the base, then creates buttons lazily and keeps shown_, one
 * entry per button, as the record of what each shows. Button looks buttons up through that record.
 */
#include "gui/displays/ThumbWheelWin.h"

#include <QPointer>

namespace zeb7::gui {

TThumbWheelWin::TThumbWheelWin(QWidget* parent, zeb7::TDriveModel* model)
    : TNumericDisplayWin(parent, model, zeb7::dcThumbWheel) {
  SyncFromCore();
}

QPushButton* TThumbWheelWin::Button(int tag, bool up) const {
  // Only visible buttons count, so a hidden button whose record still carries a tag is not
  // returned.
  for (int i = 0; i < aButtons.size() && i < static_cast<int>(shown_.size()); ++i)
    if (aButtons[i]->isVisible() && shown_[static_cast<size_t>(i)].Tag == tag && shown_[static_cast<size_t>(i)].Up == up)
      return aButtons[i];
  return nullptr;
}

void TThumbWheelWin::ClickTag(int tag) {
  QPointer<TThumbWheelWin> self(this);
  // If the core's Click ends with this window destroyed, the guard stops the callback from running
  // on it.
  if (!Wheel().Click(tag) || !self) return;
  if (Binding().OnEingabe) Binding().OnEingabe();
}

void TThumbWheelWin::UpdateControls() {
  TNumericDisplayWin::UpdateControls();
  // The base returns early while ready_ is false; the buttons follow the same rule.
  if (!ready_) return;
  const auto& buttons = Wheel().Buttons();
  QFont bold;
  bold.setBold(true);
  bold.setPixelSize(11);
  while (aButtons.size() < static_cast<int>(buttons.size())) {
    auto* b = new QPushButton(this);
    b->setFont(bold);
    b->setFocusPolicy(Qt::NoFocus);
    const size_t index = static_cast<size_t>(aButtons.size());
    connect(b, &QPushButton::clicked, this, [this, index] {
      // The tag is read from shown_ when the button is clicked, because a later update can give
      // the button at this index another tag.
      if (index < shown_.size()) ClickTag(shown_[index].Tag);
    });
    aButtons << b;
  }
  // Kept exactly as long as aButtons; a new button has empty text, so its first pass always takes
  // the change branch below.
  shown_.resize(static_cast<size_t>(aButtons.size()));
  for (int i = 0; i < aButtons.size(); ++i) {
    QPushButton* b = aButtons[i];
    if (i >= static_cast<int>(buttons.size())) {
      b->hide();
      continue;
    }
    const zeb7::TWheelButton& w = buttons[static_cast<size_t>(i)];
    SetBounds(b, QRect(w.Left, w.Top, 12, 13));
    // Looking a dynamic property up, and setting one, is slow: set on change only.
    zeb7::TWheelButton& was = shown_[static_cast<size_t>(i)];
    if (!was.Visible || was.Tag != w.Tag || was.Up != w.Up || b->text().isEmpty()) {
      b->setText(w.Up ? "+" : "-");
      b->setProperty("tag", w.Tag);
      b->setProperty("up", w.Up);
    }
    // The record is updated on every pass, visibility included, and the next pass compares against
    // it.
    was = w;
    b->setVisible(w.Visible);
  }
}

}  // namespace zeb7::gui
