#pragma once
// "Controller Parameters": one row per parameter of the database, in key
// order, with a filter on firmware name, caption and group. Beside the raw
// value each row shows the value as the parameter's display shows it; the
// values of the rows in sight are renewed while the window is open.
#include "gui/views/FrmTabelle.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace zeb7::gui {

class TFormDatabase : public TFormTabelle {
  Q_OBJECT
 public:
  enum Column { colIndex, colCaption, colValue, colDisplayValue, colGroup, colControl, colName, colChecksum,
                colProperties };
  static constexpr int kRefreshMs = 500;

  TFormDatabase(zeb7::TDriveModel* model, QWidget* parent);

  void InitTabs() override;
  void FillGrid(int iTab) override;
  void InitGrid() override;
  // The raw and display values of the rows in sight, as the model holds them now.
  void RefreshValues();

  QLineEdit* FilterEdit;
  QPushButton* ButtonRefresh;
  QTimer* RefreshTimer;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
};

}  // namespace zeb7::gui
