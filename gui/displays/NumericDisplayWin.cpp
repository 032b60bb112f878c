/*
 * Draws a numeric display as a row of black, sunken digit cells, a painted decimal dot and a unit
 * label, all placed from the numeric core. The constructor makes the dot and the unit label, then
 * sets ready_ and syncs. UpdateControls creates cells lazily as the core's cell list grows, never
 * deletes them, and hides those beyond the current count.
 */
#include "gui/displays/NumericDisplayWin.h"

#include <QLabel>
#include <QPainter>

namespace zeb7::gui {

namespace {
// A 5×5 black antialiased disc used as the decimal point; it paints at a fixed size, so its widget
// must stay 5×5.
class TDot : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(Qt::black);
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRectF(0, 0, 5, 5));
  }
};

QFont CellFont() {
  QFont f;
  f.setPixelSize(11);
  f.setBold(true);
  return f;
}
}  // namespace

TNumericDisplayWin::TNumericDisplayWin(QWidget* parent, zeb7::TDriveModel* model, zeb7::TDisplayClass cls)
    : TDisplayWin(parent, model, cls) {
  Shape1 = new TDot(this);
  Shape1->resize(5, 5);
  stEinheit = new QLabel(this);
  stEinheit->setObjectName("stEinheit");
  stEinheit->setFont(CellFont());
  stEinheit->setAttribute(Qt::WA_TransparentForMouseEvents);
  // From here on UpdateControls may touch the controls; calls made while the base constructor runs
  // return at its first line.
  ready_ = true;
  SyncFromCore();
}

// The cell starts hidden; UpdateControls shows it once the core gives it a place and marks it
// visible.
QLabel* TNumericDisplayWin::NewCell(int i) {
  auto* cell = new QLabel(this);
  cell->setObjectName(QString("Cell%1").arg(i));
  cell->setFont(CellFont());
  cell->setAlignment(Qt::AlignCenter);
  cell->setAutoFillBackground(true);
  QPalette p = cell->palette();
  p.setColor(QPalette::Window, Qt::black);
  p.setColor(QPalette::WindowText, Qt::white);
  cell->setPalette(p);
  cell->setFrameShape(QFrame::Panel);
  cell->setFrameShadow(QFrame::Sunken);
  cell->setAttribute(Qt::WA_TransparentForMouseEvents);
  cell->hide();
  return cell;
}

void TNumericDisplayWin::UpdateControls() {
  if (!ready_) return;  // during base construction
  const auto& cells = Numeric().Cells();
  // Cells as the digits need them (most displays use a few of the 13).
  while (aStaticText.size() < static_cast<int>(cells.size())) aStaticText << NewCell(aStaticText.size());
  for (int i = 0; i < aStaticText.size(); ++i) {
    QLabel* c = aStaticText[i];
    if (i >= static_cast<int>(cells.size())) {
      c->hide();
      continue;
    }
    const zeb7::TDigitCell& d = cells[static_cast<size_t>(i)];
    // Every cell shares one row at y 34, 11×18 pixels; only x comes from the core.
    SetBounds(c, QRect(d.Left, 34, 11, 18));
    // Each cell holds exactly one Latin-1 character.
    const QString t(QChar::fromLatin1(d.Text));
    if (c->text() != t) c->setText(t);
    c->setVisible(d.Visible);
  }
  SetBounds(Shape1, QRect(Numeric().DotLeft(), 46, 5, 5));
  // A negative DotLeft means there is no point: the dot is still placed, then hidden.
  Shape1->setVisible(Numeric().DotLeft() >= 0);
  // A negative unit width is clamped to zero, so the label never gets a negative size.
  SetBounds(stEinheit, QRect(Numeric().UnitLeft(), 34, std::max(0, Numeric().UnitWidth()), 18));
  const std::string unit = Numeric().UnitText();
  const QString u = QString::fromLatin1(unit.data(), static_cast<qsizetype>(unit.size()));
  if (stEinheit->text() != u) stEinheit->setText(u);
  stEinheit->setVisible(Numeric().UnitVisible());
}

}  // namespace zeb7::gui
