/*
 * A sheet is a widget holding a scroll area whose content, TSheetContent, has the displays as its
 * direct children. The content is sized to cover every visible child plus a margin and at least
 * the viewport, so the scroll bars follow where displays are placed. Moves, resizes and shows of
 * children reach it through an event filter and are merged into one deferred fit per event-loop
 * turn. An empty sheet paints a usage hint, and drag and drop is passed to the OnDragOver and
 * OnDrop callbacks.
 */
#include "gui/workspace/ScrollingTabSheet.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zeb7::gui {

TSheetContent::TSheetContent(QWidget* parent) : QWidget(parent) {
  setAcceptDrops(true);
  // Opaque, in the colour the scroll area showed through it: the window's
  // repaints then take the sheet as one rectangle instead of uniting the
  // rectangles of every control on it, which they did whenever a label in the
  // status bar changed its width.
  setAutoFillBackground(true);
}

// A child whose right edge is 300 and bottom 200 needs 309x209; with an 800x600 viewport the
// result is 800x600. The content's parent is the viewport, and the viewport's parent is the scroll
// area.
void TSheetContent::FitChildren() {
  QSize need(0, 0);
  for (QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!c->isHidden()) need = need.expandedTo(QSize(c->geometry().right() + 9, c->geometry().bottom() + 9));
  if (auto* area = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    need = need.expandedTo(area->viewport()->size());
  if (size() != need) resize(need);
}

bool TSheetContent::event(QEvent* e) {
  if (e->type() == QEvent::ChildAdded) {
    auto* ce = static_cast<QChildEvent*>(e);
    // The filter on each widget child is what lets its later moves and resizes refit the sheet.
    if (ce->child()->isWidgetType()) ce->child()->installEventFilter(this);
    update();  // the hint goes
  } else if (e->type() == QEvent::ChildRemoved) {
    // Removing a child may let the content shrink, down to the viewport.
    FitLater();
    update();
  }
  return QWidget::event(e);
}

bool TSheetContent::IsEmpty() const {
  for (const QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!c->isHidden()) return false;
  return true;
}

const char* TSheetContent::EmptyHint() {
  return "This sheet is empty.\n\n"
         "Drag a parameter from \"Parameters\" or from \"Service > Show Database\"\n"
         "and drop it here: a display of the parameter appears where you drop it.\n\n"
         "\"Service > Modify\" lets you move and resize displays;\n"
         "while it is on, a right click on the sheet adds, names and removes sheets.\n\n"
         "F1 opens the manual.";
}

void TSheetContent::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  if (!IsEmpty()) return;
  // In the middle of what is visible of the sheet.
  QRect visible = visibleRegion().boundingRect();
  if (visible.isEmpty()) visible = rect();
  QPainter p(this);
  // Half way between the text and the sheet: readable, yet plainly no display.
  const QColor text = palette().color(QPalette::WindowText), back = palette().color(QPalette::Window);
  // Black text on (240,240,240) gives (120,120,120).
  p.setPen(QColor((text.red() + back.red()) / 2, (text.green() + back.green()) / 2, (text.blue() + back.blue()) / 2));
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 1.15);
  p.setFont(f);
  p.drawText(visible.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, EmptyHint());
}

bool TSheetContent::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show) FitLater();
  return QWidget::eventFilter(o, e);
}

// fitPending_ merges all fit requests of one event-loop turn into a single FitChildren.
void TSheetContent::FitLater() {
  if (fitPending_) return;
  fitPending_ = true;
  QTimer::singleShot(0, this, [this] {
    fitPending_ = false;
    FitChildren();
  });
}

void TSheetContent::dragEnterEvent(QDragEnterEvent* e) {
  if (OnDragOver && OnDragOver(e->mimeData())) e->acceptProposedAction();
  else e->ignore();
}

void TSheetContent::dragMoveEvent(QDragMoveEvent* e) {
  if (OnDragOver && OnDragOver(e->mimeData())) e->acceptProposedAction();
  else e->ignore();
}

void TSheetContent::dropEvent(QDropEvent* e) {
  // A drop needs both callbacks set and OnDragOver's approval; the position is in content
  // coordinates.
  if (!OnDragOver || !OnDragOver(e->mimeData()) || !OnDrop) return e->ignore();
  e->acceptProposedAction();
  OnDrop(this, e->mimeData(), e->position().toPoint());
}

TScrollingTabSheet::TScrollingTabSheet(QWidget* parent) : QWidget(parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  Area = new QScrollArea(this);
  Area->setFrameShape(QFrame::NoFrame);
  // The content keeps the size FitChildren gives it, so scroll bars appear when displays reach
  // past the viewport.
  Area->setWidgetResizable(false);
  // Created without a parent; setWidget makes it a child of the area's viewport.
  ScrollBox = new TSheetContent(nullptr);
  Area->setWidget(ScrollBox);
  lay->addWidget(Area);
}

void TScrollingTabSheet::GetReferencePosition(int& x, int& y) const {
  // The scroll area moves the content as it scrolls, so after scrolling 100 pixels down y is -100.
  x = ScrollBox->x();
  y = ScrollBox->y();
}

void TScrollingTabSheet::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A larger sheet must stretch the content to at least its new viewport.
  ScrollBox->FitChildren();
}

}  // namespace zeb7::gui
