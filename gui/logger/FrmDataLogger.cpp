/*
 * Builds the data logger window around a TDataLogger it owns and a TLogChart that reads from it.
 * The window has a toolbar, a legend tree with one row per channel in curve colour, the chart, and
 * a status line. Parameter keys come from the picker dialog or from drops and go through AddKey. A
 * 100 ms timer calls Tick, which lets the logger poll and repaints when new data came or the chart
 * follows the present. The logger runs while the window is visible or a recording goes on. Exports
 * write the chart's visible span through WriteFileAtomically.
 */
#include "gui/logger/FrmDataLogger.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "gui/displays/DisplayWin.h"
#include "gui/logger/LogChart.h"
#include "gui/logger/ParamPicker.h"
#include "gui/views/FrmTabelle.h"
#include "logger/DataLogger.h"
#include "model/DriveModel.h"
#include "platform/AtomicFile.h"

namespace zeb7::gui {

namespace {

// Converts using the string's own length, so the text is not cut at an embedded zero byte.
QString U8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Turns a Qt path into the platform's file-name encoding, for the core's std::string paths.
std::string Path8(const QString& path) { return QFile::encodeName(path).toStdString(); }

struct TSpanItem {
  const char* text;
  double seconds;
};
// Span choices, ascending, with the seconds stored as each combo item's data; index 2, "1 min", is
// preselected below.
constexpr TSpanItem kSpans[] = {{"10 s", 10},     {"30 s", 30},       {"1 min", 60},       {"5 min", 300},
                                {"15 min", 900},  {"1 h", 3600},      {"4 h", 4 * 3600.0}, {"12 h", 12 * 3600.0},
                                {"24 h", 86400}};
// Keep choices in ascending order. The span handler relies on this order to find the shortest keep
// that covers a span.
constexpr TSpanItem kKeeps[] = {{"1 h", 3600}, {"4 h", 4 * 3600.0}, {"24 h", 86400}};

// The key a drag carries, -1 when it carries none.
int32_t KeyOf(const QMimeData* mime) {
  // Tries the parameter-key format, then the display format. A null mime, a missing format, text
  // that is not a number, or a negative number all give -1.
  for (const char* type : {kParamKeyMimeType, kDisplayParamMimeType}) {
    if (!mime || !mime->hasFormat(type)) continue;
    bool ok = false;
    const int key = mime->data(type).trimmed().toInt(&ok);
    if (ok && key >= 0) return key;
  }
  return -1;
}

}  // namespace

TFrmDataLogger::TFrmDataLogger(zeb7::TDriveModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(&model) {
  setObjectName("FrmDataLogger");
  setWindowTitle("Data Logger");
  setAcceptDrops(true);
  logger_ = std::make_unique<zeb7::TDataLogger>(model);
  // A logger message goes both to the status line and into a warning box. open() leaves the box
  // non-modal, and it deletes itself when closed. The buttons are then set again from the logger's
  // state.
  logger_->OnMessage = [this](const std::string& line) {
    Say(U8(line));
    auto* box = new QMessageBox(QMessageBox::Warning, "Data Logger", U8(line), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    UpdateButtons();
  };

  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  lay->addLayout(bar);
  ButtonAdd = new QPushButton("&Add...", this);
  ButtonAdd->setObjectName("ButtonAdd");
  ButtonAdd->setToolTip("Choose parameters to log (or drag them here from the tables, the tree or a display)");
  ButtonRemove = new QPushButton("Re&move", this);
  ButtonRemove->setObjectName("ButtonRemove");
  ComboSpan = new QComboBox(this);
  ComboSpan->setObjectName("ComboSpan");
  for (const auto& s : kSpans) ComboSpan->addItem(s.text, s.seconds);
  ComboSpan->setCurrentIndex(2);
  ComboKeep = new QComboBox(this);
  ComboKeep->setObjectName("ComboKeep");
  for (const auto& s : kKeeps) ComboKeep->addItem(s.text, s.seconds);
  ComboKeep->setToolTip("How long values stay in memory");
  ComboScale = new QComboBox(this);
  ComboScale->setObjectName("ComboScale");
  ComboScale->addItems({"Own scale per curve", "One scale for all"});
  ButtonPause = new QPushButton("&Pause", this);
  ButtonPause->setObjectName("ButtonPause");
  ButtonPause->setCheckable(true);
  ButtonRecord = new QPushButton("&Record...", this);
  ButtonRecord->setObjectName("ButtonRecord");
  ButtonRecord->setCheckable(true);
  ButtonExport = new QToolButton(this);
  ButtonExport->setObjectName("ButtonExport");
  ButtonExport->setText("&Export");
  ButtonExport->setPopupMode(QToolButton::InstantPopup);
  auto* exportMenu = new QMenu(ButtonExport);
  for (const char* kind : {"CSV", "PNG", "PDF"})
    exportMenu->addAction(QString("Visible span as &%1...").arg(kind), this, [this, kind] { ExportClicked(kind); });
  ButtonExport->setMenu(exportMenu);
  bar->addWidget(ButtonAdd);
  bar->addWidget(ButtonRemove);
  bar->addSpacing(12);
  bar->addWidget(new QLabel("Span:", this));
  bar->addWidget(ComboSpan);
  bar->addWidget(new QLabel("Keep:", this));
  bar->addWidget(ComboKeep);
  bar->addWidget(ComboScale);
  bar->addWidget(ButtonPause);
  bar->addStretch();
  bar->addWidget(ButtonRecord);
  bar->addWidget(ButtonExport);

  auto* split = new QSplitter(Qt::Horizontal, this);
  Legend = new QTreeWidget(split);
  Legend->setObjectName("Legend");
  Legend->setRootIsDecorated(false);
  Legend->setHeaderLabels({"Parameter", "Caption", "Value", "Unit"});
  Legend->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Legend->setToolTip("Drag parameters here; the selected curve's scale is shown");
  chart_ = new TLogChart(*logger_, split);
  split->addWidget(Legend);
  split->addWidget(chart_);
  split->setStretchFactor(1, 1);
  split->setSizes({300, 700});
  lay->addWidget(split, 1);
  LabelStatus = new QLabel(this);
  LabelStatus->setObjectName("LabelStatus");
  LabelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(LabelStatus);

  // Set by hand because setCurrentIndex(2) ran before the combo was connected, so no change signal
  // reached the chart.
  chart_->View().SetSpan(ComboSpan->currentData().toDouble());
  connect(ButtonAdd, &QPushButton::clicked, this, [this] {
    TParamPicker picker(model_, this);
    if (picker.exec() != QDialog::Accepted) return;
    // Stops at the first key the logger refuses, which leaves that reason in the status line.
    for (int32_t key : picker.SelectedKeys())
      if (!AddKey(key)) break;
  });
  connect(ButtonRemove, &QPushButton::clicked, this, [this] { RemoveClicked(); });
  connect(ComboSpan, &QComboBox::currentIndexChanged, this, [this] {
    const double span = ComboSpan->currentData().toDouble();
    chart_->View().SetSpan(span);
    // A span longer than what memory keeps would show an empty start.
    for (int i = 0; i < ComboKeep->count(); ++i)
      if (ComboKeep->itemData(i).toDouble() >= span) {
        if (ComboKeep->currentData().toDouble() < span) ComboKeep->setCurrentIndex(i);
        break;
      }
    chart_->Refresh();
  });
  connect(ComboKeep, &QComboBox::currentIndexChanged, this,
          [this] { logger_->SetKeepSeconds(ComboKeep->currentData().toDouble()); });
  connect(ComboScale, &QComboBox::currentIndexChanged, this,
          [this](int i) { chart_->SetSharedScale(i == 1); });
  connect(ButtonPause, &QPushButton::toggled, this, [this](bool paused) {
    if (paused) chart_->View().Pause();
    else chart_->View().Resume(logger_->Now());
    chart_->Refresh();
  });
  connect(ButtonRecord, &QPushButton::clicked, this, [this](bool on) { RecordClicked(on); });
  connect(Legend, &QTreeWidget::currentItemChanged, this, [this] {
    chart_->SetSelected(Legend->indexOfTopLevelItem(Legend->currentItem()));
  });
  connect(chart_, &TLogChart::ViewChanged, this, [this] {
    // Blocks toggled, so matching the button to the chart's follow state does not call Pause or
    // Resume in turn.
    const QSignalBlocker block(ButtonPause);
    ButtonPause->setChecked(!chart_->View().Following());
  });
  connect(chart_, &TLogChart::CursorMoved, this, [this] { UpdateLegendValues(); });

  // Not started here: showEvent or a started recording starts it.
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  resize(1000, 560);
  UpdateButtons();
  Say("Drag parameters here from the tables, the tree or a display, or use Add...");
}

// logger_ is destroyed with the members before ~QWidget deletes the child widgets. The chart is
// therefore deleted by hand while the logger still exists.
TFrmDataLogger::~TFrmDataLogger() {
  // The chart reads the logger: it goes first.
  delete chart_;
  chart_ = nullptr;
}

bool TFrmDataLogger::AddKey(int32_t key) {
  std::string why;
  if (!logger_->AddParameter(key, why)) {
    Say(U8(why));
    return false;
  }
  // An accepted key clears any earlier refusal from the status line.
  Say(QString());
  // Polling starts only on a shown window; a hidden one is started by showEvent.
  if (isVisible()) logger_->Start();
  FillLegend();
  return true;
}

void TFrmDataLogger::FillLegend() {
  // Rebuilt from scratch, so row i is channel i. RemoveClicked, the chart's selection and the
  // value column rely on this. The value cell starts empty and UpdateLegendValues fills it.
  Legend->clear();
  for (size_t i = 0; i < logger_->ChannelCount(); ++i) {
    const zeb7::TLogChannel& ch = logger_->Channel(i);
    auto* it = new QTreeWidgetItem(QStringList{U8(ch.Name()), U8(ch.Caption()), "", U8(ch.Unit())});
    QPixmap swatch(12, 12);
    swatch.fill(TLogChart::CurveColor(static_cast<int>(i)));
    it->setIcon(0, QIcon(swatch));
    it->setForeground(0, TLogChart::CurveColor(static_cast<int>(i)));
    Legend->addTopLevelItem(it);
  }
  // Making row 0 current fires currentItemChanged, so the chart also gets its scale curve.
  if (Legend->topLevelItemCount()) Legend->setCurrentItem(Legend->topLevelItem(0));
  UpdateLegendValues();
  UpdateButtons();
}

void TFrmDataLogger::UpdateLegendValues() {
  // NaN when the mouse is off the chart; each value then shows the newest sample instead of the
  // one nearest the cursor.
  const double cursor = chart_ ? chart_->CursorTime() : NAN;
  // Both bounds hold, so a legend and a channel list of different lengths never index past either.
  for (int i = 0; i < Legend->topLevelItemCount() && static_cast<size_t>(i) < logger_->ChannelCount(); ++i) {
    zeb7::TLogChannel& ch = logger_->Channel(static_cast<size_t>(i));
    const zeb7::TSampleRing& r = ch.Samples();
    QString text;
    // An unattached channel of a running logger gets a note in place of its last value. An empty
    // ring leaves the cell blank.
    if (!ch.Attached() && logger_->Running()) text = "(not on the drive)";
    else if (!r.Empty()) text = U8(ch.TextOf(std::isnan(cursor) ? r.Back().Value : r[r.Nearest(cursor)].Value));
    QTreeWidgetItem* it = Legend->topLevelItem(i);
    // Writes only cells that changed, as this runs on every tick while the chart follows.
    if (it->text(2) != text) it->setText(2, text);
  }
}

void TFrmDataLogger::UpdateButtons() {
  // While recording, the channel set is frozen: Add and Remove are disabled. Record needs at least
  // one channel, both to start and to stop.
  const bool recording = logger_->Recording();
  const QSignalBlocker block(ButtonRecord);
  ButtonRecord->setChecked(recording);
  ButtonRecord->setText(recording ? "Stop &Recording" : "&Record...");
  ButtonRecord->setEnabled(logger_->ChannelCount() > 0);
  ButtonRemove->setEnabled(!recording && logger_->ChannelCount() > 0);
  ButtonAdd->setEnabled(!recording);
}

void TFrmDataLogger::Say(const QString& text) {
  // Kept in message_ so that Tick's refresh of the status text repeats it.
  message_ = text;
  LabelStatus->setText(StatusText());
}

// Joins the channel summary, the recording target with its row count, and the last message with "
// - ". Example: 2 channels holding 1 530 000 bytes, with no recording and no message, give "2
// parameters, 1.5 MB in memory".
QString TFrmDataLogger::StatusText() const {
  QStringList parts;
  if (logger_->ChannelCount())
    parts << QString("%1 parameter%2, %3 MB in memory")
                 .arg(logger_->ChannelCount())
                 .arg(logger_->ChannelCount() == 1 ? "" : "s")
                 .arg(static_cast<double>(logger_->MemoryBytes()) / 1e6, 0, 'f', 1);
  if (logger_->Recording())
    parts << QString("recording to %1: %2 rows")
                 .arg(QString::fromLocal8Bit(logger_->RecordingPath().c_str()))
                 .arg(static_cast<qulonglong>(logger_->RecordedRows()));
  if (!message_.isEmpty()) parts << message_;
  return parts.join(" - ");
}

void TFrmDataLogger::Tick() {
  logger_->Tick();
  // Repaints when the logger's generation moved on. While following, it repaints on every tick, so
  // the time axis keeps moving with the present.
  if (logger_->Generation() != shownGeneration_ || chart_->View().Following()) {
    shownGeneration_ = logger_->Generation();
    chart_->Refresh();
    UpdateLegendValues();
    LabelStatus->setText(StatusText());
  }
}

void TFrmDataLogger::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  logger_->Start();
  timer_->start();
}

void TFrmDataLogger::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A recording goes on with the window closed; otherwise the line is freed.
  if (!logger_->Recording()) {
    logger_->Stop();
    // The timer stops with the logger, so Tick does not poll a stopped logger. During a recording
    // both go on, and the status line keeps counting rows.
    timer_->stop();
  }
}

void TFrmDataLogger::keyPressEvent(QKeyEvent* e) {
  // Escape only hides, so hideEvent decides whether logging goes on.
  if (e->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TFrmDataLogger::dragEnterEvent(QDragEnterEvent* e) {
  // A drag without a usable key is not accepted, so no drop is offered.
  if (KeyOf(e->mimeData()) >= 0) e->acceptProposedAction();
}

void TFrmDataLogger::dropEvent(QDropEvent* e) {
  const int32_t key = KeyOf(e->mimeData());
  if (key < 0) return;
  e->acceptProposedAction();
  AddKey(key);
}

void TFrmDataLogger::RemoveClicked() {
  const int row = Legend->indexOfTopLevelItem(Legend->currentItem());
  // No current row: nothing to remove.
  if (row < 0) return;
  // A refusal is reported as a running recording, matching Remove being disabled then.
  if (!logger_->RemoveChannel(static_cast<size_t>(row))) {
    Say("Stop the recording before changing the parameters.");
    return;
  }
  FillLegend();
}

QString TFrmDataLogger::AskFile(const QString& title, const QString& suffix, const QString& filter) {
  // The default name is "zeb7-log-" with the local time as yyyyMMdd-HHmmss and the suffix. The
  // dialog opens in the last folder used, or in the home folder.
  const QString name = "zeb7-log-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + "." + suffix;
  const QString dir = lastDir_.isEmpty() ? QDir::homePath() : lastDir_;
  QString path = QFileDialog::getSaveFileName(this, title, QDir(dir).filePath(name), filter);
  if (path.isEmpty()) return path;
  // A name typed without a suffix gets the expected one. The folder is remembered only when a file
  // was chosen.
  if (QFileInfo(path).suffix().isEmpty()) path += "." + suffix;
  lastDir_ = QFileInfo(path).absolutePath();
  return path;
}

void TFrmDataLogger::RecordClicked(bool on) {
  // The checkable button has already toggled when clicked fires, so unchecked means stop.
  if (!on) {
    StopRecording();
    return;
  }
  const QString path = AskFile("Record to CSV", "csv", "CSV files (*.csv);;All files (*)");
  if (path.isEmpty()) {
    UpdateButtons();  // cancelled: nothing starts
    return;
  }
  StartRecordingTo(path);
}

bool TFrmDataLogger::StartRecordingTo(const QString& path) {
  std::string error;
  const bool ok = logger_->StartRecording(Path8(path), error);
  if (!ok) {
    Say(U8(error));
    auto* box = new QMessageBox(QMessageBox::Warning, "Data Logger", U8(error), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  } else {
    Say(QString());
    // Started even for a hidden window, since a recording needs the logger polling and the timer
    // running.
    logger_->Start();
    timer_->start();
  }
  UpdateButtons();
  return ok;
}

void TFrmDataLogger::StopRecording() {
  std::string error;
  // Taken before stopping, for the message that follows.
  const uint64_t rows = logger_->RecordedRows();
  const QString path = QString::fromLocal8Bit(logger_->RecordingPath().c_str());
  if (!logger_->StopRecording(error)) Say(U8(error));
  else Say(QString("%1 rows written to %2").arg(static_cast<qulonglong>(rows)).arg(path));
  // With the recording over, nothing keeps a hidden window's logger running, as in hideEvent.
  if (!isVisible()) logger_->Stop();
  UpdateButtons();
}

void TFrmDataLogger::ExportClicked(const QString& kind) {
  const QString lower = kind.toLower();
  const QString path = AskFile("Export the visible span as " + kind, lower, kind + " files (*." + lower + ")");
  if (path.isEmpty()) return;
  // kind comes from the three menu names; anything other than CSV or PNG goes to PDF.
  const bool ok = kind == "CSV" ? ExportCsvTo(path) : kind == "PNG" ? ExportPngTo(path) : ExportPdfTo(path);
  if (ok) Say("Exported to " + path);
}

bool TFrmDataLogger::ExportCsvTo(const QString& path) {
  const zeb7::TChartView& v = chart_->View();
  std::string error;
  // Only samples between the view's start and end go into the file.
  if (!zeb7::WriteFileAtomically(Path8(path), logger_->CsvOf(v.Start(), v.End()), error)) {
    Say(U8(error));
    return false;
  }
  return true;
}

bool TFrmDataLogger::ExportPngTo(const QString& path) {
  // At least 1000 by 560 pixels, so a small window still exports a readable picture. Render with
  // legend true draws the channel legend under the plot.
  QImage image(std::max(chart_->width(), 1000), std::max(chart_->height(), 560), QImage::Format_RGB32);
  {
    // The painter sits in its own block, so it has finished with the image before the image is
    // saved.
    QPainter p(&image);
    p.setFont(chart_->font());
    chart_->Render(p, image.rect(), true);
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  std::string error;
  if (!image.save(&buffer, "PNG") ||
      !zeb7::WriteFileAtomically(Path8(path), std::string_view(buffer.data().constData(), buffer.data().size()), error)) {
    // A failed PNG encoding leaves error empty, hence the general text.
    Say(error.empty() ? "The picture could not be made." : U8(error));
    return false;
  }
  return true;
}

bool TFrmDataLogger::ExportPdfTo(const QString& path) {
  QBuffer buffer;
  // The PDF is built in memory. The writer and painter close at the end of the block, which
  // completes the document before the buffer goes to the file.
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&buffer);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    // Font heights, page sizes and positions below are all in these device units.
    pdf.setResolution(300);
    pdf.setTitle("Data Logger");
    QPainter p(&pdf);
    QFont font("Sans Serif");
    font.setPointSizeF(7);
    p.setFont(font);
    const QFontMetrics fm(p.font());
    const int h = fm.height();
    const QRect page(0, 0, pdf.width(), pdf.height());
    const zeb7::TChartView& v = chart_->View();
    // WallAtZero plus a logger time gives wall-clock seconds. The UTC offset is taken at each end
    // separately.
    const double w0 = logger_->WallAtZero() + v.Start(), w1 = logger_->WallAtZero() + v.End();
    QFont bold = font;
    bold.setBold(true);
    bold.setPointSizeF(10);
    p.setFont(bold);
    p.drawText(QRect(0, 0, page.width(), 2 * h), Qt::AlignLeft | Qt::AlignVCenter,
               "Data Logger: " + U8(zeb7::WallClockText(w0, zeb7::LocalUtcOffset(w0))) + " to " +
                   U8(zeb7::WallClockText(w1, zeb7::LocalUtcOffset(w1))));
    p.setFont(font);
    // The page is laid out top to bottom: a two-line title, the chart on 64% of the page height,
    // one blank line, then the events heading.
    const int chartHeight = page.height() * 64 / 100;
    chart_->Render(p, QRect(0, 2 * h, page.width(), chartHeight), true);
    // The events of the span, as many as the page holds.
    const zeb7::TEventLog& ev = logger_->Events();
    std::vector<const zeb7::TLogEvent*> shown;
    // Collects the events whose time lies within the span, starting at the first one not before
    // its start.
    for (size_t i = ev.LowerBound(v.Start()); i < ev.Size() && ev[i].Time <= v.End(); ++i) shown.push_back(&ev[i]);
    int y = 2 * h + chartHeight + h;
    p.setFont(bold);
    p.drawText(QRect(0, y, page.width(), h * 3 / 2), Qt::AlignLeft | Qt::AlignVCenter,
               shown.empty() ? QString("No events in this span") : QString("Events (%1)").arg(shown.size()));
    p.setFont(font);
    y += 2 * h;
    const int columns = 2, columnWidth = page.width() / columns;
    // Events fill column 0 top to bottom, then column 1. Example: 40 lines per column give room
    // for 80. With 100 events, entries 0 to 78 are printed and slot 79 reads "... and 21 more".
    const int perColumn = std::max(1, (page.height() - y) / h);
    const size_t room = static_cast<size_t>(perColumn * columns);
    for (size_t k = 0; k < shown.size() && k < room; ++k) {
      const bool last = k + 1 == room && shown.size() > room;
      const double wall = logger_->WallAtZero() + shown[k]->Time;
      const QString line = last ? QString("... and %1 more").arg(shown.size() - k)
                                : U8(zeb7::WallClockText(wall, zeb7::LocalUtcOffset(wall))) + "  " +
                                      U8(shown[k]->Label());
      const int col = static_cast<int>(k) / perColumn, row = static_cast<int>(k) % perColumn;
      // Each line is elided to its column, less a gap of one line height.
      p.drawText(QRect(col * columnWidth, y + row * h, columnWidth - h, h), Qt::AlignLeft | Qt::AlignVCenter,
                 fm.elidedText(line, Qt::ElideRight, columnWidth - h));
    }
  }
  std::string error;
  if (!zeb7::WriteFileAtomically(Path8(path), std::string_view(buffer.data().constData(), buffer.data().size()), error)) {
    Say(U8(error));
    return false;
  }
  return true;
}

}  // namespace zeb7::gui
