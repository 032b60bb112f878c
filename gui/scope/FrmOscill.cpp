/*
 * Builds and runs the oscillogram window: a chart in a scroll area, zoom and Y-range combo boxes,
 * and one check box, name label and colour swatch per channel. RedrawSingle computes a channel's
 * curve from data_ point by point, directly or through that channel's formula evaluator. RedrawAll
 * first applies the Y range and zoom from the combo boxes. An application-wide event filter sends
 * key presses in this window to KeyPreview for scrolling, hiding and toggling channels. An upload
 * zeroes data_'s buffer, fills it through the upload window's callback and redraws on success.
 * SetData loads data_ and sets the controls to match, with their change handlers held off by
 * settingUp_.
 */
#include "gui/scope/FrmOscill.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/scope/COscill.h"
#include "gui/scope/FrmPrnt2.h"
#include "gui/scope/FrmRecorderUpload.h"

namespace zeb7::gui {

namespace {

// Copies the three colour components of TRgb into an opaque QColor.
QColor ToColor(TRgb c) { return QColor(c.r, c.g, c.b); }

// Creates a named combo box with the given entries in their order and selects the first entry, so
// currentText starts at items[0].
template <size_t N>
QComboBox* Combo(QWidget* parent, const char* name, const std::array<std::string_view, N>& items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  for (auto s : items) c->addItem(QString::fromUtf8(s.data(), static_cast<int>(s.size())));
  c->setCurrentIndex(0);
  return c;
}

// The ampersand in the text sets the mnemonic; for example "Zoom &X:" moves focus to the zoom
// combo box on Alt+X, because Alt+X is not one of the keys KeyPreview consumes.
QLabel* Caption(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(buddy);
  return l;
}

// Point of interest of a scroll direction in thousandths of the chart size;
// 0 for a chart without size.
int64_t ZoomPoint(int64_t p, int64_t c, int64_t s) { return s > 0 ? (p + c * c / (2 * s)) * 1000 / s : 0; }
// Inverse of ZoomPoint for the same viewport and chart sizes. ZoomPoint with scroll value 100,
// viewport 400 and chart 800 gives (100 + 160000/1600) * 1000 / 800 = 250. ZoomPosition with 250,
// viewport 400 and the chart enlarged to 1600 gives 250*1600/1000 − 160000/3200 = 400 − 50 = 350.
int64_t ZoomPosition(int64_t point, int64_t c, int64_t s) { return s > 0 ? point * s / 1000 - c * c / (2 * s) : 0; }

}  // namespace

TFormOsci::TFormOsci(QWidget* parent) : QMainWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("FormOsci");
  setWindowTitle("Oszillogramm");
  resize(900, 560);
  // aColor must be filled before CreateChannelPanels, which paints each swatch and graph from it
  // through SetColor.
  for (int i = 0; i < kOscChannels; ++i) aColor[static_cast<size_t>(i)] = ToColor(kChannelColors[i]);
  // One evaluator per channel; its channel callback reads data_.ChannelValue, so formulas see the
  // data current at the time of each calculation.
  for (int i = 0; i < kOscChannels; ++i)
    aEvaluate.emplace_back(nullptr, nullptr, [this](uint32_t ch) { return data_.ChannelValue(ch); });
  // Default message sink: a warning box with the window title; replacing the member changes every
  // file operation's error output.
  ShowMessage = [this](const QString& s) { QMessageBox::warning(this, windowTitle(), s); };
  CreateControls();
  CreateMenus();
  CreateChannelPanels();
  RecorderUpload = new TRecorderUpload(this);
  // The print dialog needs the chart, so it is created only after CreateControls has made Osci1.
  FormPrnt2 = new TFormPrnt2(Osci1, this);
  // Installed on the application so key presses reach KeyPreview whichever child has focus; the
  // destructor removes it again.
  qApp->installEventFilter(this);
  // Combo signals are ignored until here (settingUp_ starts true). RedrawAll then applies the
  // initial combo choices once, with every control in place.
  settingUp_ = false;
  RedrawAll();
}

TFormOsci::~TFormOsci() { qApp->removeEventFilter(this); }

void TFormOsci::CreateControls() {
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(2, 2, 2, 2);
  auto* top = new QHBoxLayout;
  ComboBoxRecorder = Combo(central, "ComboBoxRecorder", kRecorderItems);
  ButtonUpload = new QPushButton("&Laden", central);
  ButtonUpload->setObjectName("ButtonUpload");
  ComboBoxZoomX = Combo(central, "ComboBoxZoomX", kZoomItems);
  ComboBoxZoomY = Combo(central, "ComboBoxZoomY", kZoomItems);
  ComboBoxMaxY = Combo(central, "ComboBoxMaxY", kMaxYItems);
  ComboBoxMinY = Combo(central, "ComboBoxMinY", kMinYItems);
  top->addWidget(new QLabel("Oszillogramm-Auswahl:", central));
  top->addWidget(ComboBoxRecorder);
  top->addWidget(ButtonUpload);
  top->addSpacing(12);
  top->addWidget(Caption(central, "Zoom &X:", ComboBoxZoomX));
  top->addWidget(ComboBoxZoomX);
  top->addWidget(Caption(central, "Zoom &Y:", ComboBoxZoomY));
  top->addWidget(ComboBoxZoomY);
  top->addWidget(Caption(central, "M&ax Y:", ComboBoxMaxY));
  top->addWidget(ComboBoxMaxY);
  top->addWidget(Caption(central, "M&in Y:", ComboBoxMinY));
  top->addWidget(ComboBoxMinY);
  PanelHint = new QLabel("Bild scrollen mit Alt+Pfeiltasten", central);
  PanelHint->setObjectName("PanelHint");
  top->addWidget(PanelHint);
  top->addStretch();
  outer->addLayout(top);

  auto* body = new QHBoxLayout;
  ScrollBox1 = new QScrollArea(central);
  ScrollBox1->setObjectName("ScrollBox1");
  // Not resizable: the chart keeps the size FormResize gives it, and that size sets the zoom and
  // the scroll range.
  ScrollBox1->setWidgetResizable(false);
  Osci1 = new TOsci;
  Osci1->setObjectName("Osci1");
  ScrollBox1->setWidget(Osci1);
  Osci1->SetTextXAxis("X");
  Osci1->SetTextYAxis("Y");
  // The X axis spans the kOscPoints samples; the Y range of −1..1 holds only until ApplyYRange
  // runs.
  Osci1->SetXMax(kOscPoints);
  Osci1->SetYMin(-1);
  Osci1->SetYMax(1);
  Osci1->SetAutoRedraw(true);
  PanelChannels = new QWidget(central);
  PanelChannels->setObjectName("PanelChannels");
  PanelChannels->setFixedWidth(150);
  body->addWidget(ScrollBox1, 1);
  body->addWidget(PanelChannels);
  outer->addLayout(body, 1);
  setCentralWidget(central);

  connect(ButtonUpload, &QPushButton::clicked, this, [this] { ButtonUploadClick(); });
  // Index changes while settingUp_ is true are dropped; SetData relies on this to set all four
  // combos before a single RedrawAll.
  auto zoom = [this](int) {
    if (settingUp_) return;
    ApplyZoom();
  };
  connect(ComboBoxZoomX, &QComboBox::currentIndexChanged, this, zoom);
  connect(ComboBoxZoomY, &QComboBox::currentIndexChanged, this, zoom);
  // A range change applies the new limits, switches auto redraw off and schedules a repaint with
  // update().
  auto range = [this](int) {
    if (settingUp_) return;
    ApplyYRange();
    Osci1->SetAutoRedraw(false);
    Osci1->update();
  };
  connect(ComboBoxMaxY, &QComboBox::currentIndexChanged, this, range);
  connect(ComboBoxMinY, &QComboBox::currentIndexChanged, this, range);
}

void TFormOsci::CreateChannelPanels() {
  // PanelChannels has a fixed width of 150, so each name label is 98 pixels wide.
  const int panelWidth = PanelChannels->width();
  for (int i = 0; i < kOscChannels; ++i) {
    auto* cb = new QCheckBox(PanelChannels);
    cb->setObjectName(QString("CheckBox%1").arg(i));
    // Rows are 32 pixels apart, starting at y = 45; for example, channel 2 sits at y = 109 and its
    // swatch at y = 111.
    cb->setGeometry(25, 45 + 32 * i, 21, 21);
    cb->setChecked(true);
    cb->setFocusPolicy(Qt::ClickFocus);
    auto* name = new QLabel(QString::fromStdString(data_.asName[static_cast<size_t>(i)]), PanelChannels);
    name->setObjectName(QString("Panel%1").arg(i));
    name->setGeometry(50, 45 + 32 * i, panelWidth - 52, 21);
    name->setFrameShape(QFrame::Panel);
    name->setFrameShadow(QFrame::Raised);
    name->setFocusPolicy(Qt::StrongFocus);
    name->setAutoFillBackground(true);
    auto* swatch = new QFrame(PanelChannels);
    swatch->setObjectName(QString("ColorPanel%1").arg(i));
    swatch->setGeometry(2, 47 + 32 * i, 17, 17);
    swatch->setEnabled(false);
    swatch->setAutoFillBackground(true);
    aCheckBox[static_cast<size_t>(i)] = cb;
    aPanel[static_cast<size_t>(i)] = name;
    aColorPanel[static_cast<size_t>(i)] = swatch;
    // Both widgets are filtered so that eventFilter can highlight the label on focus changes and
    // give it focus on a mouse press.
    cb->installEventFilter(this);
    name->installEventFilter(this);
    // Stores the new state in data_.aboChecked, moves focus to the channel's label only while the
    // window is visible, and redraws that one channel.
    connect(cb, &QCheckBox::clicked, this, [this, i] {
      data_.aboChecked[static_cast<size_t>(i)] = aCheckBox[static_cast<size_t>(i)]->isChecked();
      if (isVisible()) aPanel[static_cast<size_t>(i)]->setFocus();
      RedrawSingle(i, true);
    });
    // SetColor ends in RedrawSingle, which reads aCheckBox[i], so the array entries must be stored
    // before this call.
    SetColor(i, aColor[static_cast<size_t>(i)]);
  }
  // Only the labels form the tab chain; the check boxes take focus by click only, and Enter on a
  // label toggles its check box.
  for (int i = 1; i < kOscChannels; ++i) setTabOrder(aPanel[static_cast<size_t>(i - 1)], aPanel[static_cast<size_t>(i)]);
}

void TFormOsci::CreateMenus() {
  QMenu* file = menuBar()->addMenu("&Datei");
  Grafikladen1 = file->addAction("Grafik &laden");
  Speichernunter1 = file->addAction("Grafik &speichern unter ...");
  Drucken1 = file->addAction("&Drucken...");
  file->addSeparator();
  ExportCsv1 = file->addAction("Kan\u00e4le als &CSV exportieren ...");
  ExportPng1 = file->addAction("Grafik als &PNG exportieren ...");
  ExportPdf1 = file->addAction("Grafik als P&DF exportieren ...");
  file->addSeparator();
  Ende1 = file->addAction("&Ende");
  // A menu title that acts at once, as the entry opened the help file.
  Hilfe1 = menuBar()->addAction("&Hilfe");
  Hilfe1->setObjectName("Hilfe1");
  // Passes help topic 300; when OnHelp is unset, the entry does nothing.
  connect(Hilfe1, &QAction::triggered, this, [this] {
    if (OnHelp) OnHelp(300);
  });
  connect(Grafikladen1, &QAction::triggered, this, [this] { LoadFileClick(); });
  connect(Speichernunter1, &QAction::triggered, this, [this] { SaveFileClick(); });
  connect(Drucken1, &QAction::triggered, this, [this] { FormPrnt2->exec(); });
  connect(ExportCsv1, &QAction::triggered, this, [this] { ExportClick("csv"); });
  connect(ExportPng1, &QAction::triggered, this, [this] { ExportClick("png"); });
  connect(ExportPdf1, &QAction::triggered, this, [this] { ExportClick("pdf"); });
}

// Channels outside 0..kOscChannels−1 are ignored.
void TFormOsci::SetColor(int iChannel, QColor c) {
  if (iChannel < 0 || iChannel >= kOscChannels) return;
  aColor[static_cast<size_t>(iChannel)] = c;
  QPalette pal = aColorPanel[static_cast<size_t>(iChannel)]->palette();
  pal.setColor(QPalette::Window, c);
  // The swatch is disabled, so it is painted with the palette's Disabled group; setting only the
  // active group would not show the colour.
  pal.setColor(QPalette::Disabled, QPalette::Window, c);
  aColorPanel[static_cast<size_t>(iChannel)]->setPalette(pal);
  Osci1->SetGraphColor(iChannel, c);
  RedrawSingle(iChannel, true);
}

void TFormOsci::RedrawSingle(int iNr, bool boRefresh) {
  if (iNr < 0 || iNr >= kOscChannels) return;
  // A missing check box or an unchecked one clears the channel's curve instead of computing it.
  if (!aCheckBox[static_cast<size_t>(iNr)] || !aCheckBox[static_cast<size_t>(iNr)]->isChecked()) {
    Osci1->Clear(iNr);
    return;
  }
  TEvaluate& ev = aEvaluate[static_cast<size_t>(iNr)];
  // The formula is evaluated again on every redraw; when it is not valid, the curve is cleared.
  const bool valid = ev.EvaluateFormula(data_.asFormula[static_cast<size_t>(iNr)]);
  if (!valid) {
    Osci1->Clear(iNr);
    return;
  }
  std::vector<double> curve(kOscPoints);
  for (int j = 0; j < kOscPoints; ++j) {
    // The point index is stored in data_ before each value is read; both the direct read and the
    // evaluator's channel callback go through data_.ChannelValue.
    data_.iActPoint = j;
    if (ev.FormulaEmpty()) {
      curve[static_cast<size_t>(j)] = data_.ChannelValue(static_cast<uint32_t>(iNr));
    } else {
      double r = 0;
      // A calculation that fails yields 0 at that point rather than ending the curve.
      curve[static_cast<size_t>(j)] = ev.Calculate(r) ? r : 0.0;
    }
  }
  // A raw channel is drawn as a single line and a formula result as a double line.
  Osci1->SetGraphStyle(iNr, ev.FormulaEmpty() ? gsSingleLine : gsDoubleLine);
  Osci1->SetCurve(curve, iNr, boRefresh);
}

// The range and zoom are applied before the curves are built, and each curve is set without
// refresh so the chart redraws only once at the end.
void TFormOsci::RedrawAll() {
  ApplyYRange();
  ApplyZoom();
  for (int i = 0; i < kOscChannels; ++i) RedrawSingle(i, false);
  Osci1->Redraw();
}

// The combo indices are stored in data_ even when auto scaling is chosen, so they are saved with
// the data.
void TFormOsci::ApplyYRange() {
  data_.iMaxYIndex = ComboBoxMaxY->currentIndex();
  data_.iMinYIndex = ComboBoxMinY->currentIndex();
  const QString maxText = ComboBoxMaxY->currentText();
  if (maxText == "AUTO" || data_.iMaxYIndex < 0) {
    Osci1->SetAutoScaling(true);
    ComboBoxMinY->setEnabled(false);
    return;
  }
  ComboBoxMinY->setEnabled(true);
  bool okMax = false, okMin = true;
  const double dMax = maxText.toDouble(&okMax);
  // With the first Min Y entry, the range is symmetric: a Max Y of 10 gives −10..10. Any other
  // entry's number is used as the minimum.
  double dMin = -dMax;
  if (ComboBoxMinY->currentIndex() > 0) dMin = ComboBoxMinY->currentText().toDouble(&okMin);
  // A text that is not a number leaves the chart's range and its auto scaling as they were.
  if (!okMax || !okMin) return;  // conversion errors are ignored
  Osci1->SetYRange(true, dMin, dMax);
  Osci1->SetAutoScaling(false);
}

void TFormOsci::ApplyZoom() {
  data_.iZoomXIndex = ComboBoxZoomX->currentIndex();
  data_.iZoomYIndex = ComboBoxZoomY->currentIndex();
  // A zoom text that is not a number converts to 0 and is raised to 1, so both factors are at
  // least 1.
  iZoomX = std::max(1, ComboBoxZoomX->currentText().toInt());
  iZoomY = std::max(1, ComboBoxZoomY->currentText().toInt());
  FormResize();
}

void TFormOsci::FormResize() {
  QWidget* vp = ScrollBox1->viewport();
  // At 1×1 the chart simply fills the viewport and no scroll position needs keeping.
  if (iZoomX == 1 && iZoomY == 1) {
    Osci1->resize(vp->size());
    return;
  }
  QScrollBar* hs = ScrollBox1->horizontalScrollBar();
  QScrollBar* vs = ScrollBox1->verticalScrollBar();
  // The scroll positions are turned into size-independent points before the resize and back into
  // positions after it, so the view keeps its place when zooming.
  const int64_t px = ZoomPoint(hs->value(), vp->width(), Osci1->width());
  const int64_t py = ZoomPoint(vs->value(), vp->height(), Osci1->height());
  Osci1->resize(vp->width() * iZoomX, vp->height() * iZoomY);
  // The scroll bars may have taken some of the viewport: once more.
  Osci1->resize(vp->width() * iZoomX, Osci1->height());
  hs->setValue(static_cast<int>(ZoomPosition(px, vp->width(), Osci1->width())));
  vs->setValue(static_cast<int>(ZoomPosition(py, vp->height(), Osci1->height())));
}

void TFormOsci::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // Each window resize refits the chart to the new viewport at the current zoom.
  FormResize();
}

void TFormOsci::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  FormResize();
  ButtonUpload->setFocus();
}

// Maps a channel's check box or name label to its channel index; any other object gives −1.
int TFormOsci::ChannelOf(QObject* o) const {
  for (int i = 0; i < kOscChannels; ++i)
    if (o == aCheckBox[static_cast<size_t>(i)] || o == aPanel[static_cast<size_t>(i)]) return i;
  return -1;
}

void TFormOsci::ScrollBy(int dx, int dy) {
  for (auto [sb, d] : {std::pair{ScrollBox1->horizontalScrollBar(), dx}, std::pair{ScrollBox1->verticalScrollBar(), dy}}) {
    if (d == 0) continue;
    // The step is half the scroll range divided by iZoomY, and at least 1; for example, a maximum
    // of 1000 at iZoomY 2 gives 250. The value is clamped to 0..maximum.
    const int step = std::max(1, sb->maximum() / (2 * iZoomY));
    sb->setValue(std::clamp(sb->value() + d * step, 0, sb->maximum()));
  }
}

// Returns true when the key was handled, which makes eventFilter consume it.
bool TFormOsci::KeyPreview(QKeyEvent* k) {
  if (k->modifiers() & Qt::AltModifier) {
    switch (k->key()) {
      case Qt::Key_Left: ScrollBy(-1, 0); return true;
      case Qt::Key_Right: ScrollBy(1, 0); return true;
      case Qt::Key_Up: ScrollBy(0, -1); return true;
      case Qt::Key_Down: ScrollBy(0, 1); return true;
      default: break;
    }
  }
  // Only a plain Escape hides the window; it is hidden, not closed, so it can be shown again with
  // its data.
  if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
    hide();
    return true;
  }
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
    const int ch = ChannelOf(QApplication::focusWidget());
    // Only when a channel's name label has focus; click() emits clicked, so the handler updates
    // data_ and redraws just as a mouse click would.
    if (ch >= 0 && QApplication::focusWidget() == aPanel[static_cast<size_t>(ch)]) {
      aCheckBox[static_cast<size_t>(ch)]->click();
      return true;
    }
  }
  return false;
}

bool TFormOsci::eventFilter(QObject* o, QEvent* e) {
  // Key presses of any widget in this window go through KeyPreview; key presses in other windows
  // pass through to normal handling.
  if (e->type() == QEvent::KeyPress && o->isWidgetType() && static_cast<QWidget*>(o)->window() == this)
    return KeyPreview(static_cast<QKeyEvent*>(e));
  const int ch = ChannelOf(o);
  if (ch >= 0) {
    QLabel* panel = aPanel[static_cast<size_t>(ch)];
    // Focus on either the check box or the label colours the label with the highlight, and losing
    // focus restores the button colour.
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
      QPalette pal = panel->palette();
      pal.setColor(QPalette::Window, e->type() == QEvent::FocusIn ? palette().color(QPalette::Highlight)
                                                                  : palette().color(QPalette::Button));
      panel->setPalette(pal);
    } else if (e->type() == QEvent::MouseButtonPress && o == panel && isVisible()) {
      panel->setFocus();
    }
  }
  return QMainWindow::eventFilter(o, e);
}

void TFormOsci::ButtonUploadClick() {
  // Without LinkAccess, an empty TScopeLink with a null Comm is attached.
  TScopeLink link = LinkAccess ? LinkAccess() : TScopeLink{};
  RecorderUpload->Attach(link.Comm, link.Hooks);
  // Recorder -1 is never sent: without a choice, recorder 0.
  int recorder = ComboBoxRecorder->currentIndex();
  if (recorder < 0) {
    recorder = 0;
    ComboBoxRecorder->setCurrentIndex(0);
  }
  RecorderUpload->FormShow();
  // A fresh buffer: points that do not arrive must not show the last upload's values.
  for (int c = 0; c < kOscChannels; ++c)
    for (int p = 0; p < kOscPoints; ++p) data_.StoreUploadValue(p, c, 0);
  // Each arriving value is stored by point and channel into data_; at most kOscPoints points are
  // requested.
  const bool ok = RecorderUpload->StartUpload(
      recorder, [this](int32_t p, int32_t c, int32_t v) { data_.StoreUploadValue(p, c, v); }, kOscPoints);
  // Only a successful upload is accepted for the recorder, puts the recorder's entry text into the
  // title and redraws.
  if (ok) {
    data_.AcceptUpload(recorder);
    setWindowTitle("Oszillogramm [" + ComboBoxRecorder->itemText(recorder) + "]");
    RedrawAll();
  }
  RecorderUpload->FormHide();
  // The window is shown after the upload whether it succeeded or not.
  show();
}

void TFormOsci::AbandonUpload() { RecorderUpload->Abandon(); }

void TFormOsci::SetData(const TOscillData& d) {
  data_ = d;
  settingUp_ = true;
  // An index outside the combo's entries falls back to the first entry.
  auto pick = [](QComboBox* c, int i) { c->setCurrentIndex(i >= 0 && i < c->count() ? i : 0); };
  pick(ComboBoxZoomX, d.iZoomXIndex);
  pick(ComboBoxZoomY, d.iZoomYIndex);
  pick(ComboBoxMaxY, d.iMaxYIndex);
  pick(ComboBoxMinY, d.iMinYIndex);
  settingUp_ = false;
  // Runs after settingUp_ is cleared; the checks and names follow data_, and RedrawAll then
  // applies all combos once.
  ChannelsFromData();
  RedrawAll();
}

void TFormOsci::ChannelsFromData() {
  for (int i = 0; i < kOscChannels; ++i) {
    // setChecked does not emit clicked, so the click handler does not run and data_.aboChecked is
    // not written back here.
    aCheckBox[static_cast<size_t>(i)]->setChecked(data_.aboChecked[static_cast<size_t>(i)]);
    aPanel[static_cast<size_t>(i)]->setText(QString::fromStdString(data_.asName[static_cast<size_t>(i)]));
  }
}

}  // namespace zeb7::gui
