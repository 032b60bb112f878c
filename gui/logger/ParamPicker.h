#pragma once
// "Add Parameters": the drive's parameters with the filter of the database
// table (firmware name, caption or group, ignoring case); the chosen rows go
// to the data logger.
#include <QDialog>
#include <cstdint>
#include <vector>

class QLineEdit;
class QTreeWidget;

namespace zeb7 {
class TDriveModel;
}

namespace zeb7::gui {

class TParamPicker : public QDialog {
  Q_OBJECT
 public:
  TParamPicker(zeb7::TDriveModel* model, QWidget* parent);
  // Keys of the selected rows, in list order.
  std::vector<int32_t> SelectedKeys() const;
  void Fill();

  QLineEdit* FilterEdit;
  QTreeWidget* List;

 private:
  zeb7::TDriveModel* model_;
};

}  // namespace zeb7::gui
