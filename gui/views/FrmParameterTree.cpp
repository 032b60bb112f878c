/*
 * Shows the drive's parameters as a tree of groups and parameters built by TParameterTreeBuilder,
 * with each parameter's display value and raw value in two more columns. A model broadcast of
 * WM_REFRESH_DISPLAYS is queued to the GUI and clears or rebuilds the tree. Expanded groups and
 * the current item are remembered as text paths and restored after each rebuild. While the window
 * is shown, a timer renews the values of the visible rows. TParamTreeView adds dragging of a
 * parameter's key and tooltips from the form's HintOf.
 */
#include "gui/views/FrmParameterTree.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <vector>

#include "displays/ParamValueText.h"
#include "link/TextCodec.h"
#include "model/DriveModel.h"

namespace zeb7::gui {

namespace {

// The model's strings are Latin-1; they are converted to UTF-8 before becoming a QString.
QString U(const std::string& latin1) { return QString::fromStdString(zeb7::Latin1ToUtf8(latin1)); }

QString PathOf(const QTreeWidgetItem* it) {
  QString path;
  // Joins the texts from the root down, each followed by the 0x1F character; for a "Speed" item
  // under a "Motor" group this gives "Motor", 0x1F, "Speed", 0x1F. The path identifies an item
  // across rebuilds.
  for (; it; it = it->parent()) path = it->text(0) + QChar(0x1F) + path;
  return path;
}

// Group rows with a description: the description in bold blue (underlined
// when selected) on the window colour; the branch lines stay the view's.
class TGroupDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    // Only column 0 of a row that carries DescriptionRole is drawn here; every other cell gets the
    // default painting.
    if (index.column() != 0 || !index.data(TParamTreeView::DescriptionRole).isValid()) {
      QStyledItemDelegate::paint(p, opt, index);
      return;
    }
    p->save();
    p->fillRect(opt.rect, opt.palette.window());
    QFont f = opt.font;
    f.setBold(true);
    f.setUnderline(opt.state & QStyle::State_Selected);
    p->setFont(f);
    p->setPen(Qt::blue);
    p->drawText(opt.rect.adjusted(5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                index.data(TParamTreeView::DescriptionRole).toString());
    p->restore();
  }
};

}  // namespace

TParamTreeView::TParamTreeView(zeb7::TDriveModel* model, QWidget* parent) : QTreeWidget(parent), model_(model) {
  setColumnCount(3);
  setHeaderLabels({"Parameter", "Value", "Raw value"});
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::Interactive);
  header()->setSectionResizeMode(2, QHeaderView::Interactive);
  setColumnWidth(1, 110);
  setColumnWidth(2, 90);
  setIndentation(19);
  setMouseTracking(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new TGroupDelegate(this));
}

QMimeData* TParamTreeView::mimeData(const QList<QTreeWidgetItem*>& items) const {
  // The first dragged item that carries a key supplies the data: the key as decimal text under
  // kParamKeyMime, plus the item's text. With none, nothing is dragged.
  for (const QTreeWidgetItem* it : items) {
    const QVariant key = it->data(0, KeyRole);
    if (!key.isValid()) continue;
    auto* mime = new QMimeData;
    mime->setData(kParamKeyMime, QByteArray::number(key.toInt()));
    mime->setText(it->text(0));
    return mime;
  }
  return nullptr;  // groups are not dragged
}

bool TParamTreeView::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    QTreeWidgetItem* it = itemAt(he->pos());
    auto* form = qobject_cast<TFormParameterTree*>(parentWidget());
    // When the pointer moves to another item, the old tip is hidden first so it does not stay
    // beside the wrong row.
    if (it != lastHintNode) QToolTip::hideText();
    lastHintNode = it;
    const QString hint = it && form ? form->HintOf(it) : QString();
    if (hint.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(he->globalPos(), hint, this);
    // The tooltip event is always consumed, so the default tooltip handling never runs for the
    // viewport.
    return true;
  }
  return QTreeWidget::viewportEvent(e);
}

TFormParameterTree::TFormParameterTree(zeb7::TDriveModel* model, QWidget* parent)
    : QWidget(parent, Qt::Tool), model_(model) {
  setObjectName("FormParameterTree");
  setWindowTitle("Parameters");
  auto* layout = new QVBoxLayout(this);
  TreeView1 = new TParamTreeView(model, this);
  TreeView1->setObjectName("TreeView1");
  layout->addWidget(TreeView1);
  BtnClose = new QPushButton("Close", this);
  BtnClose->setObjectName("BtnClose");
  layout->addWidget(BtnClose, 0, Qt::AlignRight);
  connect(BtnClose, &QPushButton::clicked, this, [this] { close(); });
  // The expanded groups and the current item are recorded as paths, because the items themselves
  // are deleted on every rebuild.
  connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) { expanded_.insert(PathOf(it)); });
  connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* it) { expanded_.remove(PathOf(it)); });
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
    if (it) current_ = PathOf(it);
  });
  RefreshTimer = new QTimer(this);
  RefreshTimer->setObjectName("RefreshTimer");
  RefreshTimer->setInterval(kRefreshMs);
  connect(RefreshTimer, &QTimer::timeout, this, [this] { RefreshValues(); });
  resize(520, 560);
  if (model_) {
    // The subscriber queues the work to the application object's thread; the QPointer check skips
    // the call when the window was destroyed before it runs.
    QPointer<TFormParameterTree> self(this);
    subscription_ = model_->Context.Broadcaster.Subscribe([self](int msg, int64_t lParam) {
      if (msg != zeb7::WM_REFRESH_DISPLAYS) return;
      QMetaObject::invokeMethod(
          qApp, [self, lParam] { if (self) self->RefreshDisplays(lParam); }, Qt::QueuedConnection);
    });
  }
}

TFormParameterTree::~TFormParameterTree() {
  // The subscription is removed so that the broadcaster no longer calls into this window.
  if (model_ && subscription_) model_->Context.Broadcaster.Unsubscribe(subscription_);
}

void TFormParameterTree::RefreshDisplays(int64_t lParam) {
  // lParam 3 is ignored, 0 empties the tree, and any other value rebuilds it. The stored hint item
  // is forgotten in both of the last two cases, because its item may be deleted.
  if (lParam == 3) return;
  TreeView1->lastHintNode = nullptr;
  if (lParam == 0) {
    Clear();
    return;
  }
  Rebuild();
}

void TFormParameterTree::Clear() {
  // The current item goes with the items; what it was stays in current_.
  const QSignalBlocker quiet(TreeView1);
  TreeView1->clear();
  TreeView1->lastHintNode = nullptr;
}

void TFormParameterTree::RestoreView() {
  // Signals stay blocked while restoring, so expanding items and setting the current item do not
  // write back into expanded_ and current_.
  const QSignalBlocker quiet(TreeView1);
  QTreeWidgetItem* current = nullptr;
  std::vector<QTreeWidgetItem*> todo;
  for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) todo.push_back(TreeView1->topLevelItem(i));
  while (!todo.empty()) {
    QTreeWidgetItem* it = todo.back();
    todo.pop_back();
    const QString path = PathOf(it);
    if (it->childCount() > 0 && expanded_.contains(path)) it->setExpanded(true);
    // The first item found with the stored path becomes current; the walk is depth-first with an
    // explicit stack.
    if (!current && path == current_) current = it;
    for (int i = 0; i < it->childCount(); ++i) todo.push_back(it->child(i));
  }
  if (!current) return;
  // Scrolling to an item opens its ancestors: a group the user closed stays closed.
  const bool autoScroll = TreeView1->hasAutoScroll();
  TreeView1->setAutoScroll(false);
  TreeView1->setCurrentItem(current);
  TreeView1->setAutoScroll(autoScroll);
  // The view scrolls to the current item only when every ancestor is expanded.
  bool visible = true;
  for (QTreeWidgetItem* p = current->parent(); p; p = p->parent()) visible = visible && p->isExpanded();
  if (visible) TreeView1->scrollToItem(current);
}

// Builds the item for a node and, recursively, for all its children. Parameter items carry their
// key and can be dragged; group items carry their description when they have one.
QTreeWidgetItem* TFormParameterTree::MakeItem(const zeb7::TParameterTreeBuilder& b, int node) {
  const zeb7::TTreeNode& n = b.Nodes()[size_t(node)];
  auto* it = new QTreeWidgetItem({U(n.Text)});
  it->setData(0, TParamTreeView::KindRole, static_cast<int>(n.Kind));
  QFont f = TreeView1->font();
  if (n.Kind == zeb7::TTreeNode::tnParameter) {
    it->setData(0, TParamTreeView::KeyRole, n.Key);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    // UserClass 0 is shown in bold and 2 in italic; any other class uses the normal font.
    f.setBold(n.UserClass == 0);
    f.setItalic(n.UserClass == 2);
    it->setForeground(0, Qt::black);
  } else {
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    f.setBold(true);
    if (n.HasDescription) it->setData(0, TParamTreeView::DescriptionRole, U(n.Description));
  }
  it->setFont(0, f);
  for (int c : n.Children) it->addChild(MakeItem(b, c));
  return it;
}

void TFormParameterTree::Rebuild() {
  Clear();
  if (!model_) return;
  zeb7::TParameterTreeBuilder b;
  b.Build(*model_);
  for (int r : b.Roots()) TreeView1->addTopLevelItem(MakeItem(b, r));
  // The view is restored before values are filled; RefreshValues(true) covers every row, including
  // those in closed groups.
  RestoreView();
  RefreshValues(true);
}

void TFormParameterTree::RefreshValues(bool all) {
  if (!model_) return;
  // The rows in sight, from the top one down (all rows after a rebuild).
  std::vector<QTreeWidgetItem*> rows;
  if (all) {
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) rows.push_back(*it);
  } else {
    // Walks down from the top visible item until an item's top reaches the viewport's bottom.
    const int bottom = TreeView1->viewport()->height();
    for (QTreeWidgetItem* it = TreeView1->itemAt(0, 0); it && TreeView1->visualItemRect(it).top() < bottom;
         it = TreeView1->itemBelow(it))
      rows.push_back(it);
  }
  // The lock is taken only after the rows are collected and is held while the values are read and
  // written.
  auto lock = model_->Lock();
  for (QTreeWidgetItem* it : rows) {
    const QVariant key = it->data(0, TParamTreeView::KeyRole);
    zeb7::TParameter* p = key.isValid() ? model_->ParameterList.Find(key.toInt()) : nullptr;
    if (!p) continue;
    // a descriptor from the cache has no value of the drive's yet
    const QString shown =
        p->fFromCache ? QString() : QString::fromStdString(zeb7::ParamValueText(p->Descriptor(), p->i64Value).WithUnit());
    const QString raw = p->fFromCache ? QString() : QString::number(p->i64Value);
    // A cell is set only when its text changed; a descriptor from the cache gets empty cells.
    if (it->text(colValue) != shown) it->setText(colValue, shown);
    if (it->text(colRaw) != raw) it->setText(colRaw, raw);
  }
}

void TFormParameterTree::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  RefreshTimer->start();
}

void TFormParameterTree::hideEvent(QHideEvent* e) {
  RefreshTimer->stop();
  QWidget::hideEvent(e);
}

QString TFormParameterTree::HintOf(const QTreeWidgetItem* item) const {
  // Groups and items without a key have no hint, and an empty hint hides the tooltip.
  if (!item || !model_) return {};
  const QVariant key = item->data(0, TParamTreeView::KeyRole);
  if (!key.isValid()) return {};
  return U(zeb7::TParameterTreeBuilder::Hint(*model_, key.toInt()));
}

}  // namespace zeb7::gui
