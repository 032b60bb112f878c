#include "gui/displays/DisplayWin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include "gui/workspace/Broadcast.h"
#include "model/DriveModel.h"

namespace zeb7::gui {

namespace {

QFont CaptionFont(bool bold) {
  QFont f;
  f.setPixelSize(11);
  f.setBold(bold);
  return f;
}

QFont GroupFont() {
  QFont f("Arial");
  f.setPixelSize(10);
  return f;
}

// The group names run upward on the baselines x = 16 + 10 i (lines i = 0 to 2);
// nothing of them lies right of this.
constexpr int kGroupColumnRight = 40;

QFont TextFont11() {
  QFont f;
  f.setPixelSize(11);
  return f;
}

// Text widths in the three fixed fonts. Every display measures its caption and
// the prefixes of its group name, and a project shows the same texts many
// times: shaping each anew was most of the cost of building a sheet.
int32_t MeasuredTextWidth(std::string_view latin1, zeb7::TFontRole role) {
  static const QFontMetrics metrics[] = {QFontMetrics(CaptionFont(true)), QFontMetrics(GroupFont()),
                                         QFontMetrics(TextFont11())};
  static QHash<QString, int32_t> cache[3];
  const int r = role == zeb7::frCaption ? 0 : role == zeb7::frGroup ? 1 : 2;
  const QString q = QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
  QHash<QString, int32_t>& c = cache[r];
  if (auto it = c.constFind(q); it != c.constEnd()) return *it;
  if (c.size() > 50000) c.clear();  // bounded: texts come from the drive and from files
  const auto w = static_cast<int32_t>(metrics[r].horizontalAdvance(q));
  c.insert(q, w);
  return w;
}

// The rounded frame, drawn once for each size and look: stroking it with
// antialiasing cost more than everything else a display paints, and a sheet
// holds many displays of the same size.
QPixmap FramePixmap(QSize size, const zeb7::TDisplayLook& look, qreal dpr) {
  const QString key = QString("zeb7-frame-%1x%2-%3-%4-%5")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(look.FramePenWidth)
                          .arg(look.Gray ? 1 : 0)
                          .arg(dpr);
  QPixmap pm;
  if (QPixmapCache::find(key, &pm)) return pm;
  pm = QPixmap(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  QPen pen(look.Gray ? QColor(128, 128, 128) : QColor(Qt::black));
  pen.setWidth(look.FramePenWidth);
  g.setPen(pen);
  g.setBrush(Qt::NoBrush);
  g.drawRoundedRect(QRectF(4, 6, size.width() - 8, size.height() - 10), 6, 6);
  g.end();
  QPixmapCache::insert(key, pm);
  return pm;
}

// Paints the state marker above every control of the display.
class TStateMarkerOverlay : public QWidget {
 public:
  TStateMarkerOverlay(TDisplayWin* owner) : QWidget(owner), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const zeb7::TStateMarker m = owner_->Core().Marker();
    if (m == zeb7::smNone) return;
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    if (m == zeb7::smCross) {
      g.setPen(QPen(Qt::red, 5));
      g.drawLine(6, 8, width() - 6, height() - 8);
      g.drawLine(6, height() - 8, width() - 6, 8);
    } else {
      QFont f;
      f.setPixelSize(std::max(14, std::min(height() - 10, 40)));
      f.setBold(true);
      g.setFont(f);
      g.setPen(Qt::red);
      g.drawText(QRect(6, 8, width() - 6, height() - 8), Qt::AlignLeft | Qt::AlignTop, "?");
    }
  }

 private:
  TDisplayWin* owner_;
};

}  // namespace

TGuiDisplayBinding::TGuiDisplayBinding(std::unique_ptr<zeb7::TDisplayCore> core, zeb7::TDriveModel* model,
                                       TDisplayWin* widget)
    : TDisplayBinding(std::move(core), model ? &model->ParameterList : nullptr,
                      model ? &model->Context : nullptr),
      widget_(widget) {}

TDisplayWin::TDisplayWin(QWidget* parent, zeb7::TDriveModel* model, zeb7::TDisplayClass cls)
    : TFocusWin(parent), model_(model) {
  binding_ = std::make_unique<TGuiDisplayBinding>(zeb7::CreateDisplayCore(cls), model, this);
  LabelCaption = new QLabel(this);
  LabelCaption->setObjectName("LabelCaption");
  LabelCaption->move(8, 0);
  LabelCaption->setAutoFillBackground(true);  // the label covers the frame line
  LabelCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
  LabelCaption->setTextFormat(Qt::PlainText);
  core().SetTextWidth(&MeasuredTextWidth);
  core().OnChanged = [this] { SyncFromCore(); };
  ApplyCoreBounds();
  SyncFromCore();
}

TDisplayWin::~TDisplayWin() {
  core().OnChanged = nullptr;
  binding_.reset();  // unlinks under the model lock
}

QFont TDisplayWin::TextFont() const { return TextFont11(); }

void TDisplayWin::ApplyCoreBounds() {
  const zeb7::TRect& r = core().Bounds();
  const QRect want(r.Left, r.Top, r.Width, r.Height);
  SetBounds(this, want);
}

void TDisplayWin::SyncFromCore() {
  if (syncing_) return;
  if (hold_ > 0) {
    holdDirty_ = true;
    return;
  }
  holdDirty_ = false;
  syncing_ = true;
  const zeb7::TDisplayLook look = core().Look();
  const bool lookChanged = !captionShown_ || look.BoldCaption != shownLook_.BoldCaption ||
                           look.Gray != shownLook_.Gray || look.FramePenWidth != shownLook_.FramePenWidth;
  shownLook_ = look;
  if (lookChanged) captionShown_ = false;
  SyncCaption();
  ApplyCoreBounds();
  UpdateControls();
  // The frame and the group names are this window's own painting; a value
  // changes neither.
  const std::array<std::string, 3>& group = core().GroupSubNames();
  if (lookChanged || group != shownGroup_) {
    shownGroup_ = group;
    update();
  }
  if (marker_ && marker_->isVisible()) marker_->raise();  // above controls made just now
  MarkerMayHaveChanged();
  syncing_ = false;
}

void TDisplayWin::SyncCaption() {
  const QString text = QString::fromStdString(core().LabelTextUtf8());
  if (captionShown_ && text == LabelCaption->text()) return;
  if (!captionShown_) {
    LabelCaption->setFont(CaptionFont(shownLook_.BoldCaption));
    QPalette pal = LabelCaption->palette();
    pal.setColor(QPalette::WindowText,
                 shownLook_.Gray ? QColor(128, 128, 128) : palette().color(QPalette::WindowText));
    LabelCaption->setPalette(pal);
    captionShown_ = true;
  }
  LabelCaption->setText(text);
  LabelCaption->adjustSize();
}

// A state change and its reversal within one hand-over (an update that starts
// and ends in the same answer) leave the window as it was: the marker is
// compared once the burst is over.
void TDisplayWin::MarkerMayHaveChanged() {
  if (markerCheckPending_ || core().Marker() == shownMarker_) return;
  markerCheckPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        markerCheckPending_ = false;
        ShowMarker();
      },
      Qt::QueuedConnection);
}

void TDisplayWin::ShowMarker() {
  const zeb7::TStateMarker m = core().Marker();
  if (m == shownMarker_) return;
  shownMarker_ = m;
  if (m == zeb7::smNone) {
    if (marker_) marker_->hide();
    return;
  }
  if (!marker_) marker_ = new TStateMarkerOverlay(this);
  SetBounds(marker_, rect());
  marker_->raise();
  marker_->show();
  marker_->update();
}

void TDisplayWin::CoreBoundsFromWidget() {
  if (syncing_) return;
  const zeb7::TRect now = CurrentBounds();
  if (!(now == core().Bounds())) core().SetBounds(now);
}

void TDisplayWin::resizeEvent(QResizeEvent* e) {
  TFocusWin::resizeEvent(e);
  if (marker_) SetBounds(marker_, rect());
  CoreBoundsFromWidget();
}

void TDisplayWin::changeEvent(QEvent* e) {
  // The caption colour follows the window text colour.
  if (e->type() == QEvent::PaletteChange && captionShown_) {
    captionShown_ = false;
    SyncCaption();
  }
  TFocusWin::changeEvent(e);
}

void TDisplayWin::moveEvent(QMoveEvent* e) {
  TFocusWin::moveEvent(e);
  CoreBoundsFromWidget();
}

void TDisplayWin::paintEvent(QPaintEvent* e) {
  // A control inside the frame repaints over this window: stroking the
  // rounded frame and turning the group names costs more than the control.
  const int m = 6 + core().Look().FramePenWidth + 1;  // corner radius and pen
  const QRect inside = QRect(4, 6, width() - 8, height() - 10).adjusted(m, m, -m, -m);
  const QRect dirty = e->rect();
  const bool frame = !inside.contains(dirty);
  const bool group = dirty.left() <= kGroupColumnRight;
  if (!frame && !group) return;
  QPainter g(this);
  if (frame) g.drawPixmap(0, 0, FramePixmap(size(), core().Look(), devicePixelRatioF()));
  if (!group) return;
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(128, 0, 128));
  g.setFont(GroupFont());
  for (int i = 0; i < 3; ++i) {
    const std::string line = core().GroupSubNameUtf8(i);
    if (line.empty()) continue;
    g.save();
    g.translate(6 + 10 * i + 10, height() - 8);
    g.rotate(-90);
    g.drawText(0, 0, QString::fromStdString(line));
    g.restore();
  }
}

void TDisplayWin::Modified() {
  if (binding_->OnModify) binding_->OnModify();
}

void TDisplayWin::contextMenuEvent(QContextMenuEvent* e) {
  // The only visible entry: "&Delete", in design mode when someone deletes.
  if (!DesignMode() || !binding_->OnLoeschen) {
    e->ignore();
    return;
  }
  e->accept();
  AskDelete(e->globalPos());
}

void TDisplayWin::AskDelete(QPoint globalPos) {
  QPointer<TDisplayWin> self(this);
  // The menu and the question box belong to the main window, not to this one:
  // the nested loops may delete this window, and with it its children, which
  // here live on the stack.
  QWidget* host = window() != this ? window() : nullptr;
  QMenu menu(host);
  QAction* del = menu.addAction(DeleteMenuText(core().Language()));
  QAction* chosen = menu.exec(globalPos);
  if (!self || chosen != del) return;
  const auto answer = QMessageBox::question(host, QString(), QString::fromLatin1(DeleteQuestionText(core().Language())),
                                            QMessageBox::Yes | QMessageBox::No);
  // The nested loop may have deleted us (a workspace change, a replacement).
  if (!self || answer != QMessageBox::Yes) return;
  auto onDelete = binding_->OnLoeschen;
  auto onModify = binding_->OnModify;
  onDelete(binding_.get());
  if (onModify) onModify();
}

TComponentNames::TComponentNames(const QObject* owner) {
  if (!owner) return;
  for (const QObject* o : owner->findChildren<QObject*>())
    if (!o->objectName().isEmpty()) taken_.insert(o->objectName());
}

QString TComponentNames::Take(const std::string& base) {
  const QString prefix = QString::fromLatin1(base.data(), static_cast<qsizetype>(base.size()));
  int& i = next_[prefix];  // nothing is freed meanwhile: no smaller number can be free
  if (i < 1) i = 1;
  QString name = prefix + QString::number(i);
  while (taken_.contains(name)) name = prefix + QString::number(++i);
  taken_.insert(name);
  return name;
}

void TDisplayWin::SetUniqueName(QObject* owner) {
  TComponentNames names(owner);
  SetUniqueName(names);
}

void TDisplayWin::SetUniqueName(TComponentNames& names) {
  if (objectName().isEmpty()) setObjectName(names.Take(zeb7::UniqueNameBase(DisplayClass()).substr(0, 32)));
}

bool TDisplayWin::event(QEvent* e) {
  if (IsBroadcastEvent(e) && static_cast<int>(e->type()) == WM_REFRESH_DISPLAYS) {
    QPointer<TDisplayWin> self(this);
    return GuardBroadcast(e, [this](const TBroadcastEvent& be) {
      if (!isEnabled()) return;
      THold hold(this);  // the state and then the refresh: one update of the widgets
      binding_->HandleRefresh(be.LParam());
    });
  }
  // Outside design mode the frame drags the parameter (to the data logger).
  const bool press = e->type() == QEvent::MouseButtonPress, move = e->type() == QEvent::MouseMove;
  if (e->type() == QEvent::MouseButtonRelease) dragArmed_ = false;
  if ((press || move) && !DesignMode() && core().HasParameter()) {
    const auto* me = static_cast<QMouseEvent*>(e);
    if (press && me->button() == Qt::LeftButton) {
      dragStart_ = me->position().toPoint();
      dragArmed_ = true;
    } else if (move && dragArmed_ && (me->buttons() & Qt::LeftButton) &&
               (me->position().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
      const zeb7::TDispParam& l = core().LocalParam;
      auto* mime = new QMimeData;
      mime->setData(kDisplayParamMimeType, QByteArray::number(zeb7::ParamKey(l.iMyIndex, l.iMyTarget)));
      dragArmed_ = false;
      auto* drag = new QDrag(this);
      drag->setMimeData(mime);
      drag->exec(Qt::CopyAction);
      return true;
    }
  }
  return TFocusWin::event(e);
}

}  // namespace zeb7::gui
