#pragma once
// "Data Logger": parameters over time with the drive's events. Parameters
// come by drag and drop from the tables, the tree or a display, or from
// "Add..."; the chart shows one curve each (own scale or one shared), the
// events as markers, a cursor; the span goes from 10 s to 24 h, with pause,
// scroll and zoom. "Record..." writes a CSV while it runs; the visible span
// is exported as CSV, PNG or PDF. The logger itself is core/logger.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace zeb7 {
class TDriveModel;
class TDataLogger;
}  // namespace zeb7

namespace zeb7::gui {

class TLogChart;

class TFrmDataLogger : public QWidget {
  Q_OBJECT
 public:
  TFrmDataLogger(zeb7::TDriveModel& model, QWidget* parent);
  ~TFrmDataLogger() override;

  zeb7::TDataLogger* Logger() { return logger_.get(); }
  TLogChart* Chart() { return chart_; }

  // Adds a parameter by key; false with the reason in the status line.
  bool AddKey(int32_t key);
  // The steps behind the buttons, without their file dialogs.
  bool StartRecordingTo(const QString& path);
  void StopRecording();
  bool ExportCsvTo(const QString& path);
  bool ExportPngTo(const QString& path);
  bool ExportPdfTo(const QString& path);
  // Takes the logger's news onto the screen (the window's timer calls it).
  void Tick();
  // The status line's text.
  QString StatusText() const;

  QPushButton *ButtonAdd, *ButtonRemove, *ButtonPause, *ButtonRecord;
  QToolButton* ButtonExport;
  QComboBox *ComboSpan, *ComboKeep, *ComboScale;
  QTreeWidget* Legend;
  QLabel* LabelStatus;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void RecordClicked(bool on);
  void ExportClicked(const QString& kind);
  void RemoveClicked();
  void FillLegend();
  void UpdateLegendValues();
  void UpdateButtons();
  void Say(const QString& text);
  QString AskFile(const QString& title, const QString& suffix, const QString& filter);

  zeb7::TDriveModel* model_;
  std::unique_ptr<zeb7::TDataLogger> logger_;
  TLogChart* chart_ = nullptr;
  QTimer* timer_ = nullptr;
  uint64_t shownGeneration_ = 0;
  QString message_;
  QString lastDir_;
};

}  // namespace zeb7::gui
