/*
 * Paints the logger's channels as curves over the chart view's time span, with time and value
 * grids, event markers and a mouse cursor. Mouse and keys scroll, zoom and resume the view. Render
 * takes any painter and area, so the widget and the PNG and PDF exports share it. paintEvent adds
 * the on-screen cursor line and its value box. Drags, the wheel, keys and double clicks emit
 * ViewChanged, and cursor moves emit CursorMoved; the window uses these for its pause button and
 * legend values.
 */
#include "gui/logger/LogChart.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>
#include <limits>

#include "logger/DataLogger.h"

namespace zeb7::gui {

namespace {

// NaN in cursor_ means there is no cursor.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QString U8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor EventColor(zeb7::TLogEventKind k) {
  switch (k) {
    case zeb7::leMessage: return QColor(0, 0, 160);
    case zeb7::leControllerError:
    case zeb7::leRuntimeError: return QColor(200, 0, 0);
    case zeb7::leLink: return QColor(110, 110, 110);
    case zeb7::leRecording: return QColor(200, 110, 0);
  }
  return Qt::black;
}

}  // namespace

TLogChart::TLogChart(zeb7::TDataLogger& logger, QWidget* parent)
    : QWidget(parent), logger_(logger), cursor_(kNaN) {
  setObjectName("LogChart");
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(320, 200);
  // Opaque, because Render fills its whole area with white before drawing.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor TLogChart::CurveColor(int channel) {
  static const QColor kColors[] = {QColor(0, 0, 255),   QColor(220, 0, 0),   QColor(0, 140, 0),
                                   QColor(150, 0, 150), QColor(0, 140, 140), QColor(0, 0, 0),
                                   QColor(230, 120, 0), QColor(128, 0, 0),   QColor(0, 0, 128),
                                   QColor(128, 128, 0), QColor(255, 0, 255), QColor(128, 128, 128)};
  // Colours repeat after the twelve entries, e.g. channel 12 gets channel 0's colour.
  return kColors[static_cast<size_t>(channel) % std::size(kColors)];
}

void TLogChart::SetSharedScale(bool shared) {
  shared_ = shared;
  update();
}

void TLogChart::SetSelected(int channel) {
  selected_ = channel;
  update();
}

void TLogChart::SetCursorTime(double t) {
  cursor_ = t;
  emit CursorMoved();
  update();
}

void TLogChart::Refresh() {
  view_.Advance(logger_.Now());
  update();
}

QStringList TLogChart::CursorTexts() const {
  QStringList out;
  if (std::isnan(cursor_)) return out;
  const double wall = logger_.WallAtZero() + cursor_;
  out << U8(zeb7::WallClockText(wall, zeb7::LocalUtcOffset(wall)));
  for (size_t i = 0; i < logger_.ChannelCount(); ++i) {
    zeb7::TLogChannel& ch = logger_.Channel(i);
    const zeb7::TSampleRing& r = ch.Samples();
    QString value = "-";
    if (!r.Empty()) {
      value = U8(ch.TextOf(r[r.Nearest(cursor_)].Value));
      if (!ch.Unit().empty()) value += " " + U8(ch.Unit());
    }
    out << U8(ch.Name()) + ": " + value;
  }
  const zeb7::TEventLog& ev = logger_.Events();
  if (ev.Size()) {
    const zeb7::TLogEvent& e = ev[ev.Nearest(cursor_)];
    const double ew = logger_.WallAtZero() + e.Time;
    out << U8(e.Label()) + " at " + U8(zeb7::WallClockText(ew, zeb7::LocalUtcOffset(ew)).substr(11));
  }
  return out;
}

// Margins are in font heights: 6 on the left for value labels, 1 on the right, 2 at the top for
// the unit and event label rows, and 2 at the bottom for time labels, plus 2 for the legend. With
// h = 15 the plot loses 90, 15, 30 and 30 or 60 pixels.
QRect TLogChart::PlotRect(const QRect& area, int h, bool legend) const {
  const int left = 6 * h, right = h, top = 2 * h, bottom = 2 * h + (legend ? 2 * h : 0);
  return QRect(area.left() + left, area.top() + top, area.width() - left - right, area.height() - top - bottom);
}

void TLogChart::Render(QPainter& p, const QRect& area, bool legend) const {
  p.save();
  p.setClipRect(area);
  p.fillRect(area, Qt::white);
  const QFontMetrics fm(p.font());
  const int h = fm.height();
  const QRect plot = PlotRect(area, h, legend);
  // A plot too small to read is left plain white.
  if (plot.width() < 40 || plot.height() < 30) {
    p.restore();
    return;
  }
  const double t0 = view_.Start(), t1 = view_.End();
  const double wall0 = logger_.WallAtZero();
  // A single UTC offset, taken at the span's start, serves all the tick labels.
  const int utc = zeb7::LocalUtcOffset(wall0 + t0);
  const size_t n = logger_.ChannelCount();

  // Decimated curves and their ranges.
  std::vector<zeb7::TDecimated> curves(n);
  std::vector<zeb7::TValueRange> ranges(n);
  double lo = kNaN, hi = kNaN;
  for (size_t i = 0; i < n; ++i) {
    // Decimated to one column per pixel of plot width.
    curves[i] = zeb7::Decimate(logger_.Channel(i).Samples(), t0, t1, plot.width());
    double a = curves[i].Min, b = curves[i].Max;
    if (std::isnan(a) && curves[i].HasBefore) a = b = curves[i].Before.Value;  // a value held over the window
    ranges[i] = zeb7::PaddedRange(a, b);
    // Channels with nothing in or before the span do not widen the shared range.
    if (!std::isnan(a)) {
      lo = std::isnan(lo) ? a : std::min(lo, a);
      hi = std::isnan(hi) ? b : std::max(hi, b);
    }
  }
  // On a shared scale every curve gets the overall range, so ranges[0] stands for all of them
  // below.
  if (shared_)
    for (auto& r : ranges) r = zeb7::PaddedRange(lo, hi);

  // Time grid and labels.
  const QColor grid(225, 225, 225);
  const int labelWidth = fm.horizontalAdvance("00.00. 00:00") + h;
  // The tick count is how many labels of the widest format fit across, at least 2.
  for (const auto& tick : zeb7::TimeTicks(t0, t1, std::max(2, plot.width() / labelWidth), wall0, utc)) {
    const int x = plot.left() + static_cast<int>(std::lround(zeb7::TimeToX(tick.Time, t0, t1, plot.width())));
    p.setPen(grid);
    p.drawLine(x, plot.top(), x, plot.bottom());
    p.setPen(Qt::black);
    const QString label = U8(tick.Label);
    p.drawText(QRect(x - labelWidth / 2, plot.bottom() + h / 3, labelWidth, h), Qt::AlignHCenter | Qt::AlignTop, label);
  }

  // Value axis: the shared scale, or the selected curve's.
  const int axis = shared_ ? -1 : (selected_ >= 0 && static_cast<size_t>(selected_) < n ? selected_ : -1);
  if (n > 0 && (shared_ || axis >= 0)) {
    const zeb7::TValueRange& r = shared_ ? ranges[0] : ranges[static_cast<size_t>(axis)];
    const QColor labelColour = shared_ ? QColor(Qt::black) : CurveColor(axis);
    for (double v : zeb7::ValueTicks(r, std::max(2, plot.height() / (2 * h)))) {
      const int y = static_cast<int>(std::lround(zeb7::ValueToY(v, r, plot.top(), plot.bottom())));
      p.setPen(grid);
      p.drawLine(plot.left(), y, plot.right(), y);
      p.setPen(labelColour);
      p.drawText(QRect(area.left(), y - h / 2, plot.left() - area.left() - h / 3, h), Qt::AlignRight | Qt::AlignVCenter,
                 U8(zeb7::ValueTickLabel(v)));
    }
    QString unit;
    if (axis >= 0) unit = U8(logger_.Channel(static_cast<size_t>(axis)).Unit());
    else if (n > 0) {
      unit = U8(logger_.Channel(0).Unit());
      for (size_t i = 1; i < n; ++i)
        if (U8(logger_.Channel(i).Unit()) != unit) unit.clear();
    }
    if (!unit.isEmpty()) {
      p.setPen(labelColour);
      p.drawText(QRect(area.left(), plot.top() - 2 * h, plot.left() - area.left() - h / 3, h),
                 Qt::AlignRight | Qt::AlignVCenter, "[" + unit + "]");
    }
  }

  // Events: a dashed marker each, labels in two staggered rows while they fit.
  const zeb7::TEventLog& ev = logger_.Events();
  size_t first = ev.LowerBound(t0), count = 0;
  for (size_t i = first; i < ev.Size() && ev[i].Time <= t1; ++i) ++count;
  // Labels appear only at fewer than one event per 6 pixels; e.g. 100 events need a plot wider
  // than 600.
  const bool labels = count * 6 < static_cast<size_t>(plot.width());
  // Both rows start left of the area, so the first label goes into the upper row.
  int rowEnd[2] = {area.left() - 1, area.left() - 1};  // where each label row is taken up to
  for (size_t i = first; i < ev.Size() && ev[i].Time <= t1; ++i) {
    const int x = plot.left() + static_cast<int>(std::lround(zeb7::TimeToX(ev[i].Time, t0, t1, plot.width())));
    QPen pen(EventColor(ev[i].Kind));
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.drawLine(x, plot.top(), x, plot.bottom());
    if (!labels) continue;
    // The upper row first, the lower one when that is taken; a label that
    // fits in neither is left to the cursor.
    const int row = x + 2 > rowEnd[0] ? 0 : x + 2 > rowEnd[1] ? 1 : -1;
    if (row < 0) continue;
    const QString text = fm.elidedText(U8(ev[i].Label()), Qt::ElideRight, 14 * h);
    const int w = fm.horizontalAdvance(text) + 2;
    p.drawText(QRect(x + 2, plot.top() - (row == 0 ? 2 * h : h), w, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The next label in this row must start past this one, plus half a line height.
    rowEnd[row] = x + 2 + w + h / 2;
  }

  // Curves: per pixel column the first value, the minimum, the maximum and
  // the last, so no peak is lost however many samples a column holds.
  p.save();
  // The clip is one pixel larger than the plot, so points on its right and bottom edge are still
  // drawn.
  p.setClipRect(plot.adjusted(0, 0, 1, 1));
  p.setRenderHint(QPainter::Antialiasing, false);
  for (size_t i = 0; i < n; ++i) {
    const zeb7::TDecimated& d = curves[i];
    const zeb7::TValueRange& r = ranges[i];
    auto Y = [&](double v) { return zeb7::ValueToY(v, r, plot.top(), plot.bottom()); };
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(d.Columns.size() * 4 + 2));
    // Samples just outside the span, when they exist, carry the line to the plot edges, where the
    // clip cuts it.
    if (d.HasBefore && !std::isnan(d.Before.Value))
      line << QPointF(plot.left() + zeb7::TimeToX(d.Before.Time, t0, t1, plot.width()), Y(d.Before.Value));
    for (const zeb7::TColumn& c : d.Columns) {
      const double x = plot.left() + c.X + 0.5;
      line << QPointF(x, Y(c.First)) << QPointF(x, Y(c.Min)) << QPointF(x, Y(c.Max)) << QPointF(x, Y(c.Last));
    }
    if (d.HasAfter && !std::isnan(d.After.Value))
      line << QPointF(plot.left() + zeb7::TimeToX(d.After.Time, t0, t1, plot.width()), Y(d.After.Value));
    QPen pen(CurveColor(static_cast<int>(i)));
    // The curve whose scale is shown is drawn thicker.
    pen.setWidthF(static_cast<int>(i) == axis ? 2.0 : 1.0);
    p.setPen(pen);
    // A single point cannot form a polyline, so it is drawn as a point.
    if (line.size() == 1) p.drawPoint(line.front());
    else p.drawPolyline(line);
  }
  p.restore();
  p.setPen(Qt::black);
  p.drawRect(plot);

  if (legend) {
    int x = plot.left();
    const int y = plot.bottom() + 2 * h;
    for (size_t i = 0; i < n; ++i) {
      const zeb7::TLogChannel& ch = logger_.Channel(i);
      QString text = U8(ch.Name()) + " " + U8(ch.Caption());
      if (!ch.Unit().empty()) text += " [" + U8(ch.Unit()) + "]";
      p.fillRect(QRect(x, y + h / 4, h, h / 2), CurveColor(static_cast<int>(i)));
      p.setPen(Qt::black);
      p.drawText(QRect(x + h + 4, y, fm.horizontalAdvance(text) + 4, h), Qt::AlignLeft | Qt::AlignVCenter, text);
      // The legend is one row with no wrapping; entries past the area are cut by the clip.
      x += h + 4 + fm.horizontalAdvance(text) + 2 * h;
    }
  }
  p.restore();
}

void TLogChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Render(p, rect(), false);
  // The cursor and its box are drawn only while the cursor time lies inside the view.
  if (std::isnan(cursor_) || cursor_ < view_.Start() || cursor_ > view_.End()) return;
  const int h = fontMetrics().height();
  const QRect plot = PlotRect(rect(), h, false);
  const int x = plot.left() + static_cast<int>(std::lround(zeb7::TimeToX(cursor_, view_.Start(), view_.End(), plot.width())));
  QPen pen(Qt::black);
  pen.setStyle(Qt::DotLine);
  p.setPen(pen);
  p.drawLine(x, plot.top(), x, plot.bottom());
  const QStringList lines = CursorTexts();
  int w = 0;
  for (const QString& l : lines) w = std::max(w, fontMetrics().horizontalAdvance(l));
  QRect box(x + 8, plot.top() + 4, w + 12, h * static_cast<int>(lines.size()) + 6);
  // The box flips to the left of the cursor when it would pass the plot's right edge.
  if (box.right() > plot.right()) box.moveRight(x - 8);
  p.fillRect(box, QColor(255, 255, 225));
  p.setPen(Qt::gray);
  p.drawRect(box);
  for (int i = 0; i < lines.size(); ++i) {
    const bool curve = i >= 1 && static_cast<size_t>(i) <= logger_.ChannelCount();
    p.setPen(curve ? CurveColor(i - 1) : QColor(Qt::black));
    p.drawText(QRect(box.left() + 6, box.top() + 3 + i * h, w + 2, h), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
  }
}

double TLogChart::TimeAtX(int x) const {
  const QRect plot = PlotRect(rect(), fontMetrics().height(), false);
  return zeb7::XToTime(x - plot.left(), view_.Start(), view_.End(), plot.width());
}

void TLogChart::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  dragging_ = true;
  dragX_ = e->position().toPoint().x();
  setCursor(Qt::ClosedHandCursor);
}

void TLogChart::mouseMoveEvent(QMouseEvent* e) {
  const int x = e->position().toPoint().x();
  if (dragging_ && x != dragX_) {
    const QRect plot = PlotRect(rect(), fontMetrics().height(), false);
    // Negative so the curves follow the mouse: dragging one full plot width moves one span.
    // Example: with a 60 s span and a 600 px plot, a 30 px drag to the right scrolls 3 s back.
    const double seconds = -(x - dragX_) * view_.Span() / std::max(1, plot.width());
    view_.Scroll(seconds, logger_.Oldest(), logger_.Now());
    dragX_ = x;
    emit ViewChanged();
  }
  // The cursor follows the mouse even while dragging.
  SetCursorTime(TimeAtX(x));
}

void TLogChart::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  dragging_ = false;
  unsetCursor();
}

void TLogChart::mouseDoubleClickEvent(QMouseEvent*) {
  view_.Resume(logger_.Now());
  emit ViewChanged();
  update();
}

void TLogChart::wheelEvent(QWheelEvent* e) {
  const int steps = e->angleDelta().y();
  if (steps == 0) return;
  // Zooms around the time under the mouse: wheel up shrinks the span to 0.8 of its length, wheel
  // down grows it by 1.25, and each undoes the other.
  view_.Zoom(steps > 0 ? 0.8 : 1.25, TimeAtX(e->position().toPoint().x()), logger_.Now());
  emit ViewChanged();
  update();
  e->accept();
}

void TLogChart::leaveEvent(QEvent*) { SetCursorTime(kNaN); }

void TLogChart::keyPressEvent(QKeyEvent* e) {
  const double now = logger_.Now();
  switch (e->key()) {
    // The arrows scroll by a tenth of the span. Plus and minus zoom around the middle of the span,
    // and End resumes following. Other keys go to QWidget without any view change.
    case Qt::Key_Left: view_.Scroll(-view_.Span() / 10, logger_.Oldest(), now); break;
    case Qt::Key_Right: view_.Scroll(view_.Span() / 10, logger_.Oldest(), now); break;
    case Qt::Key_Plus: view_.Zoom(0.8, view_.Start() + view_.Span() / 2, now); break;
    case Qt::Key_Minus: view_.Zoom(1.25, view_.Start() + view_.Span() / 2, now); break;
    case Qt::Key_End: view_.Resume(now); break;
    default: return QWidget::keyPressEvent(e);
  }
  emit ViewChanged();
  update();
}

}  // namespace zeb7::gui
