#pragma once
// Tidy windows: the main window at its remembered place (a sensible part of the
// screen at the first start), and every tool window of it at its own remembered
// place, or else cascaded inside the main window's area below the menu bar. A
// place that lies off every screen now is moved back onto one. Each window's
// place is kept in a settings section of its own ("Window-" + object name).
#include <QObject>
#include <QPointer>
#include <QSet>

#include "workspace/WindowGeometry.h"

class QMainWindow;
class QWidget;

namespace zeb7::gui {

class TWindowPlacement : public QObject {
  Q_OBJECT
 public:
  // Watches the tool windows of `main` (windows whose parent chain reaches it,
  // dialogs aside) from now on; a child of `main`.
  explicit TWindowPlacement(QMainWindow* main);

  // Shows the main window where it was left (maximised when it was), or at
  // the first start maximised over a sensible normal size.
  void ShowMain();

  // The screens' available areas now.
  static std::vector<zeb7::TWinRect> Screens();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  bool IsToolWindow(QWidget* w) const;
  void Place(QWidget* w);
  void Remember(QWidget* w);
  void RememberMain();

  QMainWindow* main_;
  QSet<QWidget*> placed_;
  int cascade_ = 0;
};

// Qt's and our rectangles.
zeb7::TWinRect ToWinRect(const QRect& r);
QRect ToQRect(const zeb7::TWinRect& r);

}  // namespace zeb7::gui
