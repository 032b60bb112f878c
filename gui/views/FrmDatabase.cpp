/*
 * Shows every parameter of the drive model as one table row under a single "All Parameters" tab,
 * using TFormTabelle's grid and tab bar. FillGrid copies the row texts while holding the model
 * lock and fills the grid after releasing it. Each row keeps its parameter key in column 0, so
 * RefreshValues can find the parameter again. A timer, running only while the window is shown,
 * rewrites the value columns of the visible rows every kRefreshMs. Refresh calls ShowActualData,
 * and each filter edit goes through TabChanged as a tab switch does.
 */
#include "gui/views/FrmDatabase.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "displays/ParamValueText.h"
#include "model/DriveModel.h"

namespace zeb7::gui {

namespace {
// Takes each byte as one Latin-1 character.
QString L1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
// The value as the parameter's display shows it (the model lock held).
QString DisplayValue(zeb7::TParameter& p) {
  return QString::fromStdString(zeb7::ParamValueText(p.Descriptor(), p.i64Value).WithUnit());
}
}  // namespace

TFormDatabase::TFormDatabase(zeb7::TDriveModel* model, QWidget* parent) : TFormTabelle(model, parent) {
  setObjectName("FormDatabase");
  setWindowTitle("Controller Parameters");
  FilterEdit = new QLineEdit(this);
  FilterEdit->setObjectName("FilterEdit");
  FilterEdit->setPlaceholderText("Filter: name, caption or group");
  FilterEdit->setClearButtonEnabled(true);
  // Index 0 puts the filter above everything else in the base layout.
  layout_->insertWidget(0, FilterEdit);
  auto* bottom = new QWidget(this);
  auto* bl = new QHBoxLayout(bottom);
  bl->setContentsMargins(4, 2, 4, 2);
  ButtonRefresh = new QPushButton("Refresh", bottom);
  ButtonRefresh->setObjectName("ButtonRefresh");
  bl->addWidget(ButtonRefresh);
  bl->addStretch();
  layout_->addWidget(bottom);
  connect(ButtonRefresh, &QPushButton::clicked, this, [this] { ShowActualData(); });
  connect(FilterEdit, &QLineEdit::textChanged, this, [this] { TabChanged(); });
  RefreshTimer = new QTimer(this);
  RefreshTimer->setObjectName("RefreshTimer");
  RefreshTimer->setInterval(kRefreshMs);
  connect(RefreshTimer, &QTimer::timeout, this, [this] { RefreshValues(); });
  InitGrid();
  EnableTabKeys();
  EnableRowDrag();
  PlaceAtRightEdge();
}

void TFormDatabase::InitGrid() {
  SetColumns({"Index", "Caption", "Value", "Display Value", "Group", "Control", "Name", "Checksum", "Properties"},
             {187, 61, 125, 110, 109, 59, 85, 77, 150});
}

void TFormDatabase::InitTabs() {
  // Signals are blocked so that removing and adding tabs does not start the base's tab-change
  // handling halfway through.
  TabControlGroups->blockSignals(true);
  while (TabControlGroups->count()) TabControlGroups->removeTab(0);
  TabControlGroups->addTab("All Parameters");
  TabControlGroups->setCurrentIndex(0);
  TabControlGroups->blockSignals(false);
}

void TFormDatabase::FillGrid(int) {
  if (!model_) return;
  // Trimmed; an empty filter keeps every row. Otherwise a row is kept when its name, caption or
  // group contains the text, ignoring case, so "spe" matches "Speed".
  const QString filter = FilterEdit->text().trimmed();
  struct RowData {
    int32_t key;
    QStringList cells;
  };
  std::vector<RowData> rows;
  {
    auto lock = model_->Lock();
    zeb7::TParameterList& list = model_->ParameterList;
    rows.reserve(static_cast<size_t>(list.Count()));
    for (int pos = 0; pos < list.Count(); ++pos) {
      zeb7::TParameter* p = list.At(pos);
      if (!p) continue;
      const QString name = L1(p->P.sFirmwareName), caption = L1(p->P.sCaption), group = L1(p->sGroupName());
      if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive) &&
          !caption.contains(filter, Qt::CaseInsensitive) && !group.contains(filter, Qt::CaseInsensitive))
        continue;
      // The key is shown as five upper-case hex digits, so key 4660 becomes "01234"; the checksum
      // uses four digits.
      rows.push_back({p->Key(),
                      {QString::asprintf("%05X", static_cast<unsigned>(p->Key())), caption,
                       // a descriptor from the cache has no value of the drive's yet
                       p->fFromCache ? QString() : QString::number(p->i64Value),
                       p->fFromCache ? QString() : DisplayValue(*p), group, L1(p->P.sControl), name,
                       QString::asprintf("%04X", p->P.wChecksum), L1(p->P.sControlProperties)}});
    }
  }
  if (rows.empty()) return;
  // Repaints are held off while the rows and items are replaced, then allowed again once at the
  // end.
  StringGrid1->setUpdatesEnabled(false);
  StringGrid1->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < rows[r].cells.size(); ++c) {
      auto* it = new QTableWidgetItem(rows[r].cells[c]);
      // The key is kept in column 0 under KeyRole; KeyOfRow reads it back in RefreshValues.
      if (c == 0) it->setData(TParamGrid::KeyRole, rows[r].key);
      StringGrid1->setItem(r, c, it);
    }
  }
  StringGrid1->setUpdatesEnabled(true);
}

void TFormDatabase::RefreshValues() {
  if (!model_ || StringGrid1->rowCount() == 0) return;
  const int first = std::max(0, StringGrid1->rowAt(0));
  // rowAt gives −1 when the viewport's bottom lies below the last row; the range then ends at the
  // last row, for example row 4 when five rows all fit.
  int last = StringGrid1->rowAt(StringGrid1->viewport()->height() - 1);
  if (last < 0) last = StringGrid1->rowCount() - 1;
  auto lock = model_->Lock();
  for (int r = first; r <= last; ++r) {
    const int32_t key = StringGrid1->KeyOfRow(r);
    zeb7::TParameter* p = key >= 0 ? model_->ParameterList.Find(key) : nullptr;
    if (!p) continue;
    // a descriptor from the cache has no value of the drive's yet
    const QString raw = p->fFromCache ? QString() : QString::number(p->i64Value);
    const QString shown = p->fFromCache ? QString() : DisplayValue(*p);
    for (auto [column, text] : {std::pair{int(colValue), raw}, std::pair{int(colDisplayValue), shown}}) {
      QTableWidgetItem* it = StringGrid1->item(r, column);
      // A cell is rewritten only when its text differs, so unchanged cells keep their items
      // untouched.
      if (it && it->text() != text) it->setText(text);
    }
  }
}

void TFormDatabase::showEvent(QShowEvent* e) {
  TFormTabelle::showEvent(e);
  // The timer runs only while the window is shown; hideEvent stops it.
  RefreshTimer->start();
}

void TFormDatabase::hideEvent(QHideEvent* e) {
  RefreshTimer->stop();
  TFormTabelle::hideEvent(e);
}

}  // namespace zeb7::gui
