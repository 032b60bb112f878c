/*
 * A dialog that lists the drive model's named parameters and narrows the list by a
 * case-insensitive substring of name, caption or group. Each edit of the filter rebuilds the whole
 * list through Fill. Every row stores its parameter key under a private item role. Once the dialog
 * is accepted by the button or a double click, SelectedKeys reads those keys back from the
 * selected rows.
 */
#include "gui/logger/ParamPicker.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/DriveModel.h"

namespace zeb7::gui {

namespace {
// Each byte of the model's strings becomes one character of the same code, so no byte sequence is
// rejected.
QString L1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
// Kept above Qt::UserRole so it cannot collide with Qt's own roles; the key is stored on column 0
// only.
constexpr int kKeyRole = Qt::UserRole + 1;
}  // namespace

TParamPicker::TParamPicker(zeb7::TDriveModel* model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("ParamPicker");
  setWindowTitle("Add Parameters");
  auto* lay = new QVBoxLayout(this);
  FilterEdit = new QLineEdit(this);
  FilterEdit->setObjectName("FilterEdit");
  FilterEdit->setPlaceholderText("Filter: name, caption or group");
  FilterEdit->setClearButtonEnabled(true);
  lay->addWidget(FilterEdit);
  List = new QTreeWidget(this);
  List->setObjectName("ParamList");
  List->setRootIsDecorated(false);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setHeaderLabels({"Index", "Name", "Caption", "Group"});
  List->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  lay->addWidget(List, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("&Add");
  lay->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(List, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(FilterEdit, &QLineEdit::textChanged, this, [this] { Fill(); });
  resize(620, 480);
  Fill();
}

void TParamPicker::Fill() {
  List->clear();
  // Without a model the list stays empty, and SelectedKeys then returns nothing.
  if (!model_) return;
  const QString filter = FilterEdit->text().trimmed();
  QList<QTreeWidgetItem*> items;
  {
    // The lock is held only while the model's list is read; the items reach the widget after the
    // scope closes.
    auto lock = model_->Lock();
    zeb7::TParameterList& list = model_->ParameterList;
    for (int pos = 0; pos < list.Count(); ++pos) {
      zeb7::TParameter* p = list.At(pos);
      // Null entries and parameters without a firmware name are never offered.
      if (!p || p->P.sFirmwareName.empty()) continue;
      const QString name = L1(p->P.sFirmwareName), caption = L1(p->P.sCaption), group = L1(p->sGroupName());
      if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive) &&
          !caption.contains(filter, Qt::CaseInsensitive) && !group.contains(filter, Qt::CaseInsensitive))
        continue;
      // The Index column shows the key as five upper-case, zero-padded hex digits: key 4660 shows
      // as "01234".
      auto* it = new QTreeWidgetItem(
          QStringList{QString::asprintf("%05X", static_cast<unsigned>(p->Key())), name, caption, group});
      it->setData(0, kKeyRole, p->Key());
      items << it;
    }
  }
  List->addTopLevelItems(items);
  // The first match is chosen, so typing a name and Enter adds it.
  if (!items.isEmpty()) List->setCurrentItem(items.front());
}

std::vector<int32_t> TParamPicker::SelectedKeys() const {
  std::vector<int32_t> keys;
  for (int i = 0; i < List->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = List->topLevelItem(i);
    // The key was stored as an int in kKeyRole, so toInt returns it unchanged.
    if (it->isSelected()) keys.push_back(it->data(0, kKeyRole).toInt());
  }
  return keys;
}

}  // namespace zeb7::gui
