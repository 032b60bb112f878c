/*
 * Keeps window places across runs in the settings file. The constructor installs an
 * application-wide event filter. ShowMain shows the main window from its stored rectangle, and the
 * main window is stored again on Close. Each named, non-dialog window whose parent chain reaches
 * the main window is placed on its first Show and stored on every Hide after that. A stored
 * rectangle passes through FitOnScreens before use; a tool window with no stored rectangle is
 * cascaded below the menu bar, one cascade step further each time. Every read or write opens the
 * settings file again.
 */
#include "gui/workspace/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include "workspace/IniFiles.h"
#include "workspace/Settings.h"

namespace zeb7::gui {

// Field for field, with no change of meaning: left, top, width and height on both sides.
zeb7::TWinRect ToWinRect(const QRect& r) { return {r.left(), r.top(), r.width(), r.height()}; }
QRect ToQRect(const zeb7::TWinRect& r) { return QRect(r.Left, r.Top, r.Width, r.Height); }

// Filtering on the application sees the events of every object, so tool windows created later are
// caught too; being a child of `main`, the filter goes away with it.
TWindowPlacement::TWindowPlacement(QMainWindow* main) : QObject(main), main_(main) {
  qApp->installEventFilter(this);
}

// Available geometry leaves out the screen parts the desktop reserves, so a fitted window never
// lands under them.
std::vector<zeb7::TWinRect> TWindowPlacement::Screens() {
  std::vector<zeb7::TWinRect> out;
  for (const QScreen* s : QGuiApplication::screens()) out.push_back(ToWinRect(s->availableGeometry()));
  return out;
}

void TWindowPlacement::ShowMain() {
  zeb7::TIniFile ini(zeb7::SettingsFileName());
  bool maximized = false;
  zeb7::TWinRect r = zeb7::ReadWindowRect(ini, main_->objectName().toStdString(), &maximized);
  const auto screens = Screens();
  // An empty stored rectangle means nothing was saved yet.
  if (r.Empty()) {
    // First start: maximised, as the window always opened, over a normal size
    // that leaves the desktop visible when the user restores it.
    maximized = true;
    // With no screen at all, r stays empty: the window keeps its size and position and is only
    // maximised.
    if (!screens.empty()) r = zeb7::FirstStartPlace(screens.front());
  } else {
    r = zeb7::FitOnScreens(r, screens);
  }
  if (!r.Empty()) {
    // A stored size smaller than the window's minimum is raised to that minimum.
    main_->resize(std::max(r.Width, main_->minimumWidth()), std::max(r.Height, main_->minimumHeight()));
    main_->move(r.Left, r.Top);
  }
  // Size and position are set before maximising, so restoring the window brings back the stored
  // normal rectangle.
  if (maximized) main_->showMaximized();
  else main_->show();
}

bool TWindowPlacement::IsToolWindow(QWidget* w) const {
  // An unnamed window is refused because its object name is the key of its settings section.
  if (!w || w == main_ || !w->isWindow() || qobject_cast<QDialog*>(w) || w->objectName().isEmpty()) return false;
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (p == main_) return true;
  return false;
}

bool TWindowPlacement::eventFilter(QObject* o, QEvent* e) {
  const QEvent::Type t = e->type();
  // Every path returns false, so the watched objects still receive all their events.
  if (t != QEvent::Show && t != QEvent::Hide && t != QEvent::Close) return false;
  if (!o->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(o);
  if (w == main_) {
    if (t == QEvent::Close) RememberMain();
    return false;
  }
  if (!IsToolWindow(w)) return false;
  // Only the first Show places a window; later shows leave it where the user put it. The destroyed
  // hook lets a new widget at a reused address be placed again.
  if (t == QEvent::Show && !placed_.contains(w)) {
    placed_.insert(w);
    connect(w, &QObject::destroyed, this, [this, w] { placed_.remove(w); });
    Place(w);
  } else if (t == QEvent::Hide && placed_.contains(w)) {
    // Hide stores only windows that were placed, so a window never shown is never written.
    Remember(w);
  }
  return false;
}

void TWindowPlacement::Place(QWidget* w) {
  zeb7::TIniFile ini(zeb7::SettingsFileName());
  zeb7::TWinRect r = zeb7::ReadWindowRect(ini, w->objectName().toStdString());
  if (!r.Empty()) {
    r = zeb7::FitOnScreens(r, Screens());
    w->resize(r.Width, r.Height);
    w->move(r.Left, r.Top);
    return;
  }
  // Inside the main window, below its menu bar, each next one a step further.
  const QPoint below = main_->mapToGlobal(QPoint(0, main_->menuBar()->geometry().bottom() + 1));
  const QRect frame = main_->frameGeometry();
  const zeb7::TWinRect area{frame.left(), below.y(), frame.width(), frame.bottom() + 1 - below.y()};
  const zeb7::TWinRect place = zeb7::CascadedPlace(area, w->width(), w->height(), cascade_++);
  w->resize(place.Width, place.Height);
  w->move(place.Left, place.Top);
}

void TWindowPlacement::Remember(QWidget* w) {
  zeb7::TIniFile ini(zeb7::SettingsFileName());
  zeb7::WriteWindowRect(ini, w->objectName().toStdString(), ToWinRect(QRect(w->pos(), w->size())));
}

void TWindowPlacement::RememberMain() {
  zeb7::TIniFile ini(zeb7::SettingsFileName());
  // While maximised, the normal geometry is saved and the maximised flag is written beside it, so
  // a restore after the next start has a real size.
  const QRect normal = main_->isMaximized() || main_->isFullScreen() ? main_->normalGeometry()
                                                                   : QRect(main_->pos(), main_->size());
  // An empty rectangle writes nothing and keeps the previous entry.
  if (normal.isEmpty()) return;
  zeb7::WriteWindowRect(ini, main_->objectName().toStdString(), ToWinRect(normal), main_->isMaximized());
}

}  // namespace zeb7::gui
