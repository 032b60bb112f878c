/*
 * Implements the shared table window: a grid of parameter rows above a tab strip at the bottom.
 * Subclasses supply the tabs (InitTabs) and the rows for each tab (FillGrid); switching tabs
 * clears the grid and refills it. A refresh broadcast refills at once when the window is visible,
 * and otherwise sets stale_ so that showEvent refills it later. Column widths follow their
 * contents unless the user has resized a column by hand, and the last column stretches to fill the
 * viewport. Rows with a key in column 0 can be dragged as that key in text form.
 */
#include "gui/views/FrmTabelle.h"

#include <QGuiApplication>
#include <algorithm>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include "gui/workspace/Broadcast.h"

namespace zeb7::gui {

// Read-only cells with single whole-row selection, so a drag or KeyOfRow always concerns one row.
// The horizontal scroll bar stays off because WidenLastColumn fills the width instead.
TParamGrid::TParamGrid(QWidget* parent) : QTableWidget(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(18);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setWordWrap(false);
}

// A row out of range or a cell without a key gives -1: item() returns null, or the key role holds
// no value.
int32_t TParamGrid::KeyOfRow(int row) const {
  const QTableWidgetItem* it = item(row, 0);
  if (!it) return -1;
  const QVariant v = it->data(KeyRole);
  return v.isValid() ? v.toInt() : -1;
}

QStringList TParamGrid::mimeTypes() const { return {kParamKeyMimeType}; }

QMimeData* TParamGrid::mimeData(const QList<QTableWidgetItem*>& items) const {
  // The current row wins over the dragged items, and the first item's row is used only when no row
  // is current. With no row at all, KeyOfRow(-1) finds no item, and no drag data is made.
  int row = currentRow();
  if (row < 0 && !items.isEmpty()) row = items.first()->row();
  const int32_t key = KeyOfRow(row);
  if (key < 0) return nullptr;  // rows without a parameter cannot be dropped
  auto* mime = new QMimeData;
  // The key travels as decimal text: target 2, index 5 gives 2*65536+5 = 131077, sent as "131077".
  mime->setData(kParamKeyMimeType, QByteArray::number(key));
  return mime;
}

TFormTabelle::TFormTabelle(zeb7::TDriveModel* model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  StringGrid1 = new TParamGrid(this);
  StringGrid1->setObjectName("StringGrid1");
  TabControlGroups = new QTabBar(this);
  TabControlGroups->setObjectName("TabControlGroups");
  TabControlGroups->setShape(QTabBar::RoundedSouth);
  TabControlGroups->setExpanding(false);
  layout_->addWidget(StringGrid1, 1);
  layout_->addWidget(TabControlGroups);
  connect(TabControlGroups, &QTabBar::currentChanged, this, [this] { TabChanged(); });
  // sectionResized also fires when the program sets widths, so every programmatic sizing sets
  // sizing_ first. Only a drag by the user lands in userSized_, and FitColumns then leaves that
  // column alone.
  connect(StringGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
    if (!sizing_) userSized_.insert(column);
  });
  // The same 530 pixel width that PlaceAtRightEdge uses.
  resize(530, 400);
}

void TFormTabelle::ClearGrid() {
  // clearContents keeps the headers and column widths. One empty row stays.
  StringGrid1->clearContents();
  StringGrid1->setRowCount(1);
}

void TFormTabelle::TabChanged() {
  ClearGrid();
  const int tab = TabControlGroups->currentIndex();
  // With no tab selected (index -1) the grid stays empty, but the columns are still fitted.
  if (tab >= 0) FillGrid(tab);
  FitColumns();
}

void TFormTabelle::ShowActualData() {
  stale_ = false;
  ClearGrid();
  // Adding the first tab in InitTabs would emit currentChanged and fill the grid. With the signal
  // blocked, the explicit TabChanged fills it exactly once.
  const QSignalBlocker block(TabControlGroups);  // one fill, not one per tab added
  InitTabs();
  TabChanged();
}

void TFormTabelle::PlaceAtRightEdge() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect s = screen->geometry();
  // On a 1920x1080 screen this gives x = 1390, y = 500 and height 540: flush with the right edge,
  // covering the lower half and starting slightly above the middle.
  setGeometry(s.width() - 530, s.height() / 2 - 40, 530, s.height() / 2);
}

bool TFormTabelle::event(QEvent* e) {
  if (GuardBroadcast(e, [this](const TBroadcastEvent& be) {
        // Only WM_REFRESH_DISPLAYS with a non-zero lParam leads to a refill. Any broadcast that
        // GuardBroadcast takes is consumed, and true is returned.
        const bool refresh = (be.Msg() == WM_REFRESH_DISPLAYS && be.LParam() != 0);
        if (!refresh) return;
        // A hidden table is filled when it is shown again.
        if (isVisible()) ShowActualData();
        else stale_ = true;
      }))
    return true;
  return QWidget::event(e);
}

void TFormTabelle::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // stale_ starts out true, so the first showing always fills the table.
  if (stale_) ShowActualData();
}

void TFormTabelle::EnableTabKeys() {
  StringGrid1->installEventFilter(this);
  TabControlGroups->installEventFilter(this);
}

void TFormTabelle::EnableRowDrag() {
  StringGrid1->setDragEnabled(true);
  StringGrid1->setDragDropMode(QAbstractItemView::DragOnly);
}

bool TFormTabelle::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Page Up or Page Down with no modifier or with Shift (the keypad flag is ignored) cycles the
    // tabs and wraps around. On tab 0 of 3, Page Up gives (0 - 1 + 3) % 3 = 2. With a single tab
    // the keys pass on to the controls.
    const bool page = k->key() == Qt::Key_PageUp || k->key() == Qt::Key_PageDown;
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    const int tabs = TabControlGroups->count();
    if (page && (mods == Qt::NoModifier || mods == Qt::ShiftModifier) && tabs > 1) {
      const int step = k->key() == Qt::Key_PageDown ? 1 : -1;
      TabControlGroups->setCurrentIndex((TabControlGroups->currentIndex() + step + tabs) % tabs);
      return true;
    }
    // Any other key seen on the tab strip is sent as a copy to the grid, after focus moves there,
    // so typing on the strip moves through the rows.
    if (watched != StringGrid1) {
      StringGrid1->setFocus();
      QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
      QCoreApplication::sendEvent(StringGrid1, &copy);
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TFormTabelle::SetColumns(const QStringList& headers, const std::vector<int>& widths) {
  // The column count follows `widths`. Missing headers are padded with empty captions.
  StringGrid1->setColumnCount(static_cast<int>(widths.size()));
  QStringList h = headers;
  while (h.size() < static_cast<int>(widths.size())) h << QString();
  StringGrid1->setHorizontalHeaderLabels(h);
  // These widths come from the program and must not be recorded as the user's own sizing.
  sizing_ = true;
  for (size_t c = 0; c < widths.size(); ++c) StringGrid1->setColumnWidth(static_cast<int>(c), widths[c]);
  sizing_ = false;
}

// Only ever grows the last column, never shrinks it. Columns of 100 and 150 in a 400-pixel
// viewport make the last one 300. The previous sizing_ is restored, so the caller's state is kept.
void TFormTabelle::WidenLastColumn() {
  const int n = StringGrid1->columnCount();
  if (n == 0) return;
  int total = 0;
  for (int c = 0; c < n; ++c) total += StringGrid1->columnWidth(c);
  const int avail = StringGrid1->viewport()->width();
  const bool was = sizing_;
  sizing_ = true;
  if (avail > total) StringGrid1->setColumnWidth(n - 1, StringGrid1->columnWidth(n - 1) + avail - total);
  sizing_ = was;
}

void TFormTabelle::FitColumns() {
  // Each fitted column is clamped between 40 and 360 pixels, so a long cell cannot push the others
  // out of sight.
  constexpr int kMin = 40, kMax = 360;
  sizing_ = true;
  for (int c = 0; c < StringGrid1->columnCount(); ++c) {
    if (userSized_.contains(c)) continue;
    StringGrid1->resizeColumnToContents(c);
    StringGrid1->setColumnWidth(c, std::clamp(StringGrid1->columnWidth(c), kMin, kMax));
  }
  sizing_ = false;
  WidenLastColumn();
}

void TFormTabelle::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // After each resize the last column is widened again to reach the new edge.
  WidenLastColumn();
}

}  // namespace zeb7::gui
