/*
 * Shows an LED display as a caption label with an LED picture to its left. Both ignore the mouse,
 * so presses reach the display window. UpdateControls takes the text and the picture from the core
 * and sets a new pixmap only when the resource name changes.
 */
#include "gui/displays/DispLedWin.h"

#include "gui/displays/LedPictures.h"

namespace zeb7::gui {

TDispLedWin::TDispLedWin(QWidget* parent, zeb7::TDriveModel* model) : TDisplayWin(parent, model, zeb7::dcLed) {
  MyLabel = new QLabel(this);
  MyLabel->setObjectName("MyLabel");
  MyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  LedImage = new QLabel(this);
  LedImage->setObjectName("LedImage");
  LedImage->setAttribute(Qt::WA_TransparentForMouseEvents);
  SyncFromCore();
}

void TDispLedWin::UpdateControls() {
  if (!LedImage) return;
  const std::string& t = Led().Text();
  const QString text = QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
  // The y test also places the label the first time, since a new label starts at y 0.
  if (MyLabel->text() != text || MyLabel->y() != 20) {
    MyLabel->setText(text);
    MyLabel->setGeometry(60, 20, std::max(20, MyLabel->sizeHint().width()), 20);
  }
  const zeb7::TLedPicture p = Led().Picture();
  const QString name = QString::fromLatin1(zeb7::LedResourceName(p));
  // A new pixmap repaints the LED even when it is the same picture.
  if (name != shown_) {
    shown_ = name;
    LedImage->setPixmap(LedPixmap(p));
  }
  // The LED is a 24-pixel square with its top at 20-6+4 = 18, two pixels above the label.
  SetBounds(LedImage, QRect(34, MyLabel->y() - 6 + 4, 24, 24));
}

}  // namespace zeb7::gui
