#pragma once
// The data logger's strip chart: one curve per logged parameter over
// wall-clock time, the drive's events as labelled markers, a cursor that
// reads every curve and the nearest event. Mouse: the wheel zooms around the
// pointer, dragging scrolls (and pauses), a double click follows again. The
// arithmetic (window, ticks, scales, decimation) is core/logger/ChartMath.
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "logger/ChartMath.h"

namespace zeb7 {
class TDataLogger;
}

namespace zeb7::gui {

class TLogChart : public QWidget {
  Q_OBJECT
 public:
  TLogChart(zeb7::TDataLogger& logger, QWidget* parent);

  zeb7::TChartView& View() { return view_; }
  const zeb7::TChartView& View() const { return view_; }
  // One value axis for all curves, or each curve on its own scale (the axis
  // shows the selected curve's).
  void SetSharedScale(bool shared);
  bool SharedScale() const { return shared_; }
  void SetSelected(int channel);
  int Selected() const { return selected_; }
  static QColor CurveColor(int channel);

  // The cursor at a logger time (the mouse sets it); NaN hides it.
  void SetCursorTime(double t);
  double CursorTime() const { return cursor_; }
  // What the cursor reads: one line per curve ("NACT: 1500 rpm"), then the
  // nearest event ("message: Ready at 10:22:33.125"); empty without cursor.
  QStringList CursorTexts() const;

  // Draws the chart into `area` of any painter (screen, image, page). With
  // `legend`, a line of the curves' colours and names goes below it.
  void Render(QPainter& p, const QRect& area, bool legend) const;

  // Moves the window to the newest time while following; repaints.
  void Refresh();

 signals:
  void ViewChanged();
  void CursorMoved();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QRect PlotRect(const QRect& area, int fontHeight, bool legend) const;
  double TimeAtX(int x) const;

  zeb7::TDataLogger& logger_;
  zeb7::TChartView view_;
  bool shared_ = false;
  int selected_ = 0;
  double cursor_;
  bool dragging_ = false;
  int dragX_ = 0;
};

}  // namespace zeb7::gui
