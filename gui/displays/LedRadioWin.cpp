/*
 * Shows an LED group: one caption label and one LED picture per item the core lists, both
 * transparent to the mouse so clicks reach the frame. UpdateControls grows or shrinks the two
 * parallel label lists to the item count, then places each pair. It sets a new pixmap only when
 * the picture's resource name differs from the one recorded in shown_.
 */
#include "gui/displays/LedRadioWin.h"

#include "gui/displays/LedPictures.h"

namespace zeb7::gui {

TLedRadioWin::TLedRadioWin(QWidget* parent, zeb7::TDriveModel* model, zeb7::TDisplayClass cls)
    : TDisplayWin(parent, model, cls) {
  // Repeated here because, while the base constructor runs, a virtual call reaches TDisplayWin's
  // empty UpdateControls and not this one.
  SyncFromCore();
}

void TLedRadioWin::UpdateControls() {
  const auto& labels = Leds().Labels();
  // This list may be shorter than the labels; items without a picture show lpGrey.
  const std::vector<zeb7::TLedPicture> pictures = Leds().LedPictures();
  const int n = static_cast<int>(labels.size());
  while (aLedCaptions.size() < n) {
    auto* l = new QLabel(this);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* img = new QLabel(this);
    img->setAttribute(Qt::WA_TransparentForMouseEvents);
    aLedCaptions << l;
    aLedImages << img;
  }
  while (aLedCaptions.size() > n) {
    delete aLedCaptions.takeLast();
    delete aLedImages.takeLast();
  }
  while (shown_.size() > n) shown_.removeLast();
  for (int i = 0; i < n; ++i) {
    const zeb7::TItemPlace& p = labels[static_cast<size_t>(i)];
    SetBounds(aLedCaptions[i], QRect(p.Left, p.Top, p.Width, 16));
    const QString text = QString::fromLatin1(p.Text.data(), static_cast<qsizetype>(p.Text.size()));
    if (aLedCaptions[i]->text() != text) aLedCaptions[i]->setText(text);
    if (aLedCaptions[i]->isHidden()) aLedCaptions[i]->show();
    const zeb7::TLedPicture pic = i < static_cast<int>(pictures.size()) ? pictures[static_cast<size_t>(i)] : zeb7::lpGrey;
    const QString name = QString::fromLatin1(zeb7::LedResourceName(pic));
    // A new pixmap repaints the LED even when it is the same picture.
    if (i >= shown_.size() || shown_[i] != name) {
      aLedImages[i]->setPixmap(LedPixmap(pic));
      // An entry is appended only when i equals the current size, which holds because the loop
      // runs upward from 0.
      if (i < shown_.size()) shown_[i] = name;
      else shown_ << name;
    }
    // The LED sits at a fixed x of 34 as a 24×24 square, 4 pixels above the caption's top; a
    // caption at Top 40 puts it at y 36.
    SetBounds(aLedImages[i], QRect(34, p.Top - 6 + 2, 24, 24));
    if (aLedImages[i]->isHidden()) aLedImages[i]->show();
  }
}

}  // namespace zeb7::gui
