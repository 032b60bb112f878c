#pragma once
// A display window: a framed box with caption, target and vertical group
// name, bound to one parameter through a core binding (TDisplayBinding), which
// the parameter database sees as IDisplayWin. Also the plain "Group Box".
// The widget only paints and routes events; state and arithmetic are the core's.
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "displays/DisplayBinding.h"
#include "gui/displays/FocusWin.h"

class QLabel;

namespace zeb7 {
class TDriveModel;
}

namespace zeb7::gui {

// Free names "<base><i>" (smallest i >= 1) among the objects under an owner,
// gathered once: a findChild per number tried walked every object each time,
// and a file of thousands of unnamed windows took minutes to open.
class TComponentNames {
 public:
  explicit TComponentNames(const QObject* owner);
  // The name, from now on counted as taken.
  QString Take(const std::string& base);

 private:
  QSet<QString> taken_;
  QHash<QString, int> next_;
};

class TDisplayWin;

// Outside design mode a display is dragged by its frame as this format (its
// parameter's key); the data logger takes it, the sheets do not.
inline constexpr const char* kDisplayParamMimeType = "application/x-zeb7-display-param-key";

// The binding of one widget; the database's display lists hold it.
class TGuiDisplayBinding : public zeb7::TDisplayBinding {
 public:
  TGuiDisplayBinding(std::unique_ptr<zeb7::TDisplayCore> core, zeb7::TDriveModel* model, TDisplayWin* widget);
  TDisplayWin* Widget() const { return widget_; }

 private:
  TDisplayWin* widget_;
};

class TDisplayWin : public TFocusWin {
  Q_OBJECT
 public:
  // The group box; subclasses pass their own class.
  TDisplayWin(QWidget* parent, zeb7::TDriveModel* model, zeb7::TDisplayClass cls = zeb7::dcDisplayWin);
  // Unlinks from every parameter's display list (the binding's destructor).
  ~TDisplayWin() override;

  zeb7::TDisplayClass DisplayClass() const { return core().Class(); }
  TGuiDisplayBinding& Binding() { return *binding_; }
  zeb7::TDisplayCore& Core() { return core(); }
  const zeb7::TDisplayCore& Core() const { return core(); }
  zeb7::TFocusDrag& Drag() override { return core().Drag; }
  zeb7::TDriveModel* Model() const { return model_; }

  // The core changed: caption, geometry, controls, marker. Touches only what
  // differs from what the widgets show, so a new value repaints its cells and
  // not the whole window.
  void SyncFromCore();
  // Holds the widget updates back during a burst of core changes (reading a
  // record sets target, group, caption, properties and bounds one after
  // another); the last hold to go syncs once.
  class THold {
   public:
    explicit THold(TDisplayWin* w) : w_(w) { ++w_->hold_; }
    ~THold() {
      if (--w_->hold_ == 0 && w_->holdDirty_) w_->SyncFromCore();
    }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TDisplayWin* w_;
  };
  // Name from the class without "T" and the smallest free number among the
  // components of `owner` (the main window).
  void SetUniqueName(QObject* owner);
  void SetUniqueName(TComponentNames& names);
  // Geometry from the core's bounds.
  void ApplyCoreBounds();

  QLabel* LabelCaption;

 protected:
  // Places and fills the controls of the subclass from the core.
  virtual void UpdateControls() {}
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;
  void Modified() override;
  QFont TextFont() const;

 private:
  zeb7::TDisplayCore& core() const { return binding_->Core(); }
  void CoreBoundsFromWidget();
  void AskDelete(QPoint globalPos);
  void SyncCaption();
  void MarkerMayHaveChanged();
  void ShowMarker();

  zeb7::TDriveModel* model_;
  std::unique_ptr<TGuiDisplayBinding> binding_;
  // Made when a marker is first shown, hidden while there is none: a
  // transparent overlay makes every repaint below it repaint the whole window.
  QWidget* marker_ = nullptr;
  bool syncing_ = false;
  int hold_ = 0;
  bool holdDirty_ = false;
  // What the widgets show now.
  bool captionShown_ = false;
  zeb7::TDisplayLook shownLook_;
  std::array<std::string, 3> shownGroup_;
  zeb7::TStateMarker shownMarker_ = zeb7::smNone;
  bool markerCheckPending_ = false;
  QPoint dragStart_;
  bool dragArmed_ = false;  // the left button went down on the frame
};

// Moves or resizes a control only when its bounds differ: Qt marks the opaque
// area of every parent up to the window as changed on each call, and the next
// repaint then unites the rectangles of every control on the sheet again.
inline void SetBounds(QWidget* w, const QRect& r) {
  if (w->geometry() != r) w->setGeometry(r);
}

// The display window that shows a binding the database holds.
inline TDisplayWin* WidgetOf(zeb7::IDisplayWin* w) {
  auto* b = dynamic_cast<TGuiDisplayBinding*>(w);
  return b ? b->Widget() : nullptr;
}

}  // namespace zeb7::gui
