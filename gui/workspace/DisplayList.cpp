/*
 * TWorkspace manages the tabbed sheets and the display windows on them. It creates, renames, moves
 * and deletes sheets, builds displays from dropped parameter keys or from the new-element dialog,
 * and converts the whole workspace to a TProjectDocument and back. DisplayList is a flat list of
 * guarded pointers to sheets and enabled displays; it is rebuilt by walking the widget tree after
 * structural changes, and Document saves items in its order. Every display receives its callbacks
 * through BindHandlers, and changes are reported through hooks_.DataModified. During Build,
 * messages go to the caller's list instead of the Message hook.
 */
#include "gui/workspace/DisplayList.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "displays/DisplayMath.h"
#include "gui/displays/DisplayFactory.h"
#include "gui/displays/DisplayWin.h"
#include "gui/views/FrmTabelle.h"
#include "gui/workspace/DlgNewElement.h"
#include "gui/workspace/ScrollingTabSheet.h"
#include "model/DriveModel.h"
#include "workspace/ProjectDocument.h"
#include "workspace/ProjectIni.h"

namespace zeb7::gui {

namespace {
// Project strings are held as 8-bit text and converted as Latin-1 in both directions.
QString L1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToL1(const QString& s) { return s.toLatin1().toStdString(); }

// Accepts only the parameter-key format whose trimmed text is a non-negative integer: " 42" gives
// 42, while "-1" or "x" give false.
bool KeyOf(const QMimeData* mime, int32_t& key) {
  if (!mime || !mime->hasFormat(kParamKeyMimeType)) return false;
  bool ok = false;
  key = mime->data(kParamKeyMimeType).trimmed().toInt(&ok);
  return ok && key >= 0;
}

QString ParentNameOf(const QWidget* w) {
  const QWidget* p = w->parentWidget();
  return p ? p->objectName() : QString();
}
}  // namespace

TWorkspace::TWorkspace(QTabWidget* pageControl, QWidget* owner, zeb7::TDriveModel* model, TWorkspaceHooks hooks)
    : QObject(owner), pageControl_(pageControl), owner_(owner), model_(model), hooks_(std::move(hooks)) {
  // The event filter on the page control lets drops onto the tab strip itself create displays.
  pageControl_->setAcceptDrops(true);
  pageControl_->installEventFilter(this);
}

TWorkspace::~TWorkspace() = default;

void TWorkspace::Modified() {
  if (hooks_.DataModified) hooks_.DataModified();
}

TScrollingTabSheet* TWorkspace::Sheet(int page) const {
  return qobject_cast<TScrollingTabSheet*>(pageControl_->widget(page));
}

TScrollingTabSheet* TWorkspace::ActiveSheet() const { return Sheet(pageControl_->currentIndex()); }

// ---- display list

void TWorkspace::CollectDisplays(QWidget* parent, QList<QPointer<QWidget>>& out) const {
  // Depth first: each display comes before the displays inside it. Clear relies on this when it
  // deletes in reverse order.
  for (QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* d = qobject_cast<TDisplayWin*>(c);
    if (!d || !d->isEnabled()) continue;  // disabled: being deleted
    out.append(d);
    CollectDisplays(d, out);
  }
}

void TWorkspace::RebuildDisplayList() {
  DisplayList.clear();
  // Order: each enabled sheet, then the displays on it, and last the displays lying directly on
  // the page control.
  for (int i = 0; i < pageControl_->count(); ++i) {
    TScrollingTabSheet* s = Sheet(i);
    if (!s || !s->isEnabled()) continue;
    DisplayList.append(s);
    CollectDisplays(s->ScrollBox, DisplayList);
  }
  CollectDisplays(pageControl_, DisplayList);  // dropped onto the tab strip
}

QWidget* TWorkspace::GetParentByName(const QString& wanted) {
  // An empty parent name, or "DUMMY", stands for the lost page.
  const QString name = (wanted.isEmpty() || wanted == "DUMMY") ? QString(zeb7::kLostPageName) : wanted;
  auto find = [&]() -> QWidget* {
    if (pageControl_->objectName() == name) return pageControl_;
    // Only sheet contents and displays count as parents. Other widgets with the same name are
    // passed over.
    for (QWidget* w : pageControl_->findChildren<QWidget*>(name))
      if (qobject_cast<TSheetContent*>(w) || qobject_cast<TDisplayWin*>(w)) return w;
    return nullptr;
  };
  if (QWidget* w = find()) return w;
  Report(QString("Parent %1 not found!").arg(name));
  // A parent that cannot be found gets a new sheet under its name, so the item still has a home.
  // The caption tells a lost page apart from broken parameters.
  try {
    TScrollingTabSheet* s = NewSheet(name, name == zeb7::kLostPageName ? zeb7::kMissingPageCaption
                                                                        : zeb7::kBrokenParametersCaption);
    DisplayList.append(s);
    Modified();
    // The lookup runs again instead of returning the sheet, because find accepts only sheet
    // contents and displays.
    QWidget* w = find();
    Report(QString("Dummy Page %1 created!").arg(name));
    return w;
  } catch (...) {
    Report(QString("Parent %1 not found!").arg(name));
    return nullptr;
  }
}

void TWorkspace::Report(const QString& line) {
  // While Build runs, buildLines_ is set and messages are collected there. Otherwise they go to
  // the Message hook, if one is set.
  if (buildLines_) buildLines_->append(line);
  else if (hooks_.Message) hooks_.Message(line);
}

// ---- sheets

void TWorkspace::BindSheet(TScrollingTabSheet* sheet) {
  // Each sheet's scroll box asks the workspace whether to accept a drag and what to do on a drop.
  sheet->ScrollBox->OnDragOver = [this](const QMimeData* m) { return AcceptsDrop(m); };
  sheet->ScrollBox->OnDrop = [this](QWidget* t, const QMimeData* m, QPoint p) { Drop(t, m, p); };
}

TScrollingTabSheet* TWorkspace::NewSheet(const QString& name, const QString& caption) {
  auto* s = new TScrollingTabSheet(pageControl_);
  s->SetName(name);
  pageControl_->addTab(s, caption);
  BindSheet(s);
  return s;
}

// Takes the next free name from kSheetNameBase among the owner's components.
QString TWorkspace::FreeSheetName() const { return TComponentNames(owner_).Take(zeb7::kSheetNameBase); }

TScrollingTabSheet* TWorkspace::AddSheet1Click() {
  TScrollingTabSheet* s = NewSheet(FreeSheetName(), QString());
  DisplayList.append(s);
  Modified();
  return s;
}

void TWorkspace::Caption1Click() {
  const int page = pageControl_->currentIndex();
  if (page < 0) return;
  const QString old = pageControl_->tabText(page);
  bool ok = false;
  // The input dialog runs its own event loop, during which the page control may be deleted or its
  // tabs removed. So the pointer and the page index are checked again afterwards.
  QPointer<QTabWidget> pc(pageControl_);
  const QString text = QInputDialog::getText(owner_, "Input Dialog", "Caption:", QLineEdit::Normal, old, &ok);
  if (!pc || !ok || text == old || page >= pc->count()) return;
  pc->setTabText(page, text);
  Modified();
}

void TWorkspace::RemoveSheet1Click() {
  TScrollingTabSheet* s = ActiveSheet();
  if (!s) return;
  // Off the parameter lists first: deleting the sheet deletes its displays.
  for (TDisplayWin* d : s->findChildren<TDisplayWin*>()) d->Binding().Unlink();
  pageControl_->removeTab(pageControl_->indexOf(s));
  delete s;  // now, so its name is free for the next sheet
  RebuildDisplayList();
  Modified();
}

void TWorkspace::MoveLeft1Click() {
  const int i = pageControl_->currentIndex();
  // The first tab cannot move left, and with no current tab (-1) nothing happens. MoveRight
  // likewise stops at the last tab.
  if (i <= 0) return;
  pageControl_->tabBar()->moveTab(i, i - 1);
  Modified();
}

void TWorkspace::MoveRight1Click() {
  const int i = pageControl_->currentIndex();
  if (i < 0 || i >= pageControl_->count() - 1) return;
  pageControl_->tabBar()->moveTab(i, i + 1);
  Modified();
}

// ---- drops and display creation

bool TWorkspace::AcceptsDrop(const QMimeData* mime) const {
  int32_t key = 0;
  if (!model_ || !KeyOf(mime, key)) return false;
  // The model is locked for the lookup. A drop is accepted only while the key still names a
  // parameter in the model.
  auto lock = model_->Lock();
  return model_->ParameterList.Find(key) != nullptr;
}

void TWorkspace::Drop(QWidget* target, const QMimeData* mime, QPoint pos) {
  int32_t key = 0;
  // Checked again at drop time, since the parameter may have gone since the drag passed over.
  if (!AcceptsDrop(mime) || !KeyOf(mime, key)) return;
  CreateNewDisplayWin(target, key, pos.y(), pos.x());
}

bool TWorkspace::eventFilter(QObject* o, QEvent* e) {
  if (o == pageControl_) {
    // Enter and move are both answered and consumed, so the page control's own handling never sees
    // them.
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
      auto* de = static_cast<QDragMoveEvent*>(e);
      if (AcceptsDrop(de->mimeData())) de->acceptProposedAction();
      else de->ignore();
      return true;
    }
    if (e->type() == QEvent::Drop) {
      auto* de = static_cast<QDropEvent*>(e);
      if (AcceptsDrop(de->mimeData())) {
        de->acceptProposedAction();
        // The position is relative to the page control, so the new display lands where the drop
        // happened.
        Drop(pageControl_, de->mimeData(), de->position().toPoint());
      }
      return true;
    }
  }
  return QObject::eventFilter(o, e);
}

TDisplayWin* TWorkspace::CreateDisplayWinFromParameter(QWidget* parent, int32_t key) {
  if (!parent || !model_) return nullptr;
  // The descriptor is copied under the lock, and the lock is released before any widget is built.
  // The parameter pointer is not kept.
  zeb7::TDispParam desc;
  {
    auto lock = model_->Lock();
    zeb7::TParameter* p = model_->ParameterList.Find(key);
    if (!p) return nullptr;
    desc = p->Descriptor();
  }
  const zeb7::TDisplayClass cls = zeb7::DisplayClassForParameter(desc.sControl);
  // A parameter whose control maps to no display class yields no window.
  if (cls == zeb7::dcNone) return nullptr;
  TDisplayWin* w = CreateDisplayWin(cls, parent, model_);
  if (!w) return nullptr;
  {
    // The settings are made one after another inside a THold on w, and SyncFromCore then brings
    // the widget up to date once afterwards.
    TDisplayWin::THold hold(w);
    w->Core().SetControlProperties(desc.sControlProperties);
    BindHandlers(w);
    w->SetUniqueName(owner_);
    w->Core().TakeDescriptor(desc);
    w->Core().OptimalSize();
    w->SetDesignMode(true);  // movable at once, whatever "Modify" says
  }
  w->SyncFromCore();
  // The window is attached to its key only once it is fully set up.
  w->Binding().AttachTo(key);
  DisplayList.append(w);
  Modified();
  return w;
}

TDisplayWin* TWorkspace::CreateNewDisplayWin(QWidget* target, int32_t key, int y, int x) {
  TDisplayWin* w = CreateDisplayWinFromParameter(target, key);
  if (!w) return nullptr;
  // The drop point is snapped to the raster before the window is placed and shown.
  w->Core().MoveTo(zeb7::NearestRaster(x, false), zeb7::NearestRaster(y, false));
  w->ApplyCoreBounds();
  w->show();
  w->update();
  return w;
}

void TWorkspace::DeleteDisplay(TDisplayWin* w) {
  if (!w) return;
  // Nothing below it may receive values once it is on its way out.
  w->Binding().Unlink();
  for (TDisplayWin* d : w->findChildren<TDisplayWin*>()) d->Binding().Unlink();
  // Disabled, it is skipped by CollectDisplays, so the rebuilt list no longer holds it.
  w->setEnabled(false);
  w->hide();
  RebuildDisplayList();
  w->deleteLater();  // we may be inside its own event handling
  Modified();
}

TDisplayWin* TWorkspace::MakeReplacement(TDisplayWin* old, zeb7::TDisplayClass cls) {
  // The replacement shares the old window's parent and gets a fresh name and handlers. It is
  // neither placed nor added to DisplayList here.
  if (!old || !old->parentWidget()) return nullptr;
  TDisplayWin* w = CreateDisplayWin(cls, old->parentWidget(), model_);
  if (!w) return nullptr;
  BindHandlers(w);
  w->SetUniqueName(owner_);
  w->show();
  return w;
}

void TWorkspace::BindHandlers(TDisplayWin* w) {
  zeb7::TDisplayBinding& b = w->Binding();
  QPointer<TDisplayWin> guard(w);
  // Captures the binding by reference, since it lives inside w. New input values are sent through
  // the model's ExchVars.
  b.OnEingabe = [this, &b] {
    if (model_) model_->ExchVars.SendeNeuenWert(&b);
  };
  b.OnLoeschen = [this](zeb7::TDisplayBinding* self) { DeleteDisplay(WidgetOf(self)); };
  b.OnModify = [this] { Modified(); };
  b.OnSearchParam = [this] {
    if (hooks_.SearchParams) hooks_.SearchParams();
  };
  b.OnDebugQuery = [this](const std::string& line) {
    if (hooks_.DebugLine) hooks_.DebugLine(L1(line));
  };
  // The old window is reached through a QPointer. Once it has been deleted, MakeReplacement
  // receives null and no replacement is made.
  b.OnCreateReplacement = [this, guard](zeb7::TDisplayClass cls) -> zeb7::TDisplayBinding* {
    TDisplayWin* n = MakeReplacement(guard, cls);
    return n ? &n->Binding() : nullptr;
  };
}

TDisplayWin* TWorkspace::CreateElement(zeb7::TDisplayClass cls, QWidget* target, const QString& caption) {
  // Unlike a display made from a parameter, this one is bound to no key.
  TDisplayWin* w = CreateDisplayWin(cls, target, model_);
  if (!w) return nullptr;
  BindHandlers(w);
  w->SetUniqueName(owner_);
  w->Core().SetCaption(ToL1(caption));
  w->SetDesignMode(true);
  w->show();
  DisplayList.append(w);
  return w;
}

TDisplayWin* TWorkspace::AddNewElement(QWidget* target) {
  if (!target) return nullptr;
  TFormNewElement dlg(owner_);
  // exec runs an event loop, so the target is guarded and used only if it still exists.
  QPointer<QWidget> t(target);
  TDisplayWin* w = nullptr;
  if (dlg.exec() == QDialog::Accepted && t) w = CreateElement(dlg.ChosenClass(), t, dlg.EditCaption->text());
  Modified();
  return w;
}

// ---- whole workspace

void TWorkspace::Clear() {
  if (model_) {
    // The parameters drop their references to displays before any display is deleted.
    auto lock = model_->Lock();
    model_->ParameterList.RemoveAllDisplays();
  }
  // Every widget made since the event loop last ran still has a polish
  // request queued, and deleting an object with queued events searches the
  // thread's whole queue: thousands of displays built in one go (a project
  // opened, then another) made this quadratic. A widget is polished when it
  // is shown anyway, so the requests can go in one pass.
  QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
  RebuildDisplayList();
  // Reverse list order deletes what lies inside a box before the box.
  for (int i = DisplayList.size() - 1; i >= 0; --i)
    if (QWidget* w = DisplayList[i]; w && !qobject_cast<TScrollingTabSheet*>(w)) delete w;
  // Pages are removed from the end, so the indexes still to come stay valid.
  for (int i = pageControl_->count() - 1; i >= 0; --i) {
    QWidget* page = pageControl_->widget(i);
    pageControl_->removeTab(i);
    delete page;
  }
  // Direct children of the page control that are still left go here, including disabled ones that
  // the list skips.
  for (TDisplayWin* d : pageControl_->findChildren<TDisplayWin*>(Qt::FindDirectChildrenOnly)) delete d;
  DisplayList.clear();
}

void TWorkspace::NewWorkspace() {
  TScrollingTabSheet* s = AddSheet1Click();
  // The first sheet of a new workspace is captioned "Page1" instead of staying blank.
  pageControl_->setTabText(pageControl_->indexOf(s), "Page1");
}

// Writes the drive sections first, then one item for each entry in DisplayList, in list order, so
// each sheet or box comes before the displays it holds.
zeb7::TProjectDocument TWorkspace::Document() {
  RebuildDisplayList();
  zeb7::TProjectDocument doc;
  if (model_) {
    zeb7::TProjectIni ini;
    {
      auto lock = model_->Lock();
      model_->ProjectState.WriteToIniFile(ini);
    }
    doc.DriveSections = ini.Content();
  }
  for (const auto& p : DisplayList) {
    if (!p) continue;
    zeb7::TProjectItem item;
    if (auto* s = qobject_cast<TScrollingTabSheet*>(p.data())) {
      item.Class = zeb7::dcSheet;
      item.Name = ToL1(s->Name());
      item.Parent = zeb7::kPageControlName;
      item.Caption = ToL1(pageControl_->tabText(pageControl_->indexOf(s)));
      const QRect g = s->geometry();
      item.Height = g.height();
      item.Width = g.width();
      item.Top = g.y();
      item.Left = g.x();
      // The tab index is saved so that Build can restore the order of the tabs.
      item.PageIndex = pageControl_->indexOf(s);
      s->GetReferencePosition(item.ClientLeft, item.ClientTop);
    } else if (auto* d = qobject_cast<TDisplayWin*>(p.data())) {
      d->Core().WriteRecord(item);
      d->Core().SetCreatedFromIniFile(true);
      item.Class = d->DisplayClass();
      item.Name = ToL1(d->objectName());
      item.Parent = ToL1(ParentNameOf(d));
    } else {
      continue;
    }
    doc.Items.push_back(std::move(item));
  }
  return doc;
}

void TWorkspace::Build(const zeb7::TProjectDocument& doc, QStringList* lines) {
  // TRestore resets buildLines_ to null on every exit from Build, including an exception.
  buildLines_ = lines;  // until the end, however it comes
  struct TRestore {
    QStringList*& p;
    ~TRestore() { p = nullptr; }
  } restore{buildLines_};
  if (model_) {
    zeb7::TProjectIni ini(doc.DriveSections);
    auto lock = model_->Lock();
    model_->ProjectState.ReadFromIniFile(ini);
  }
  auto report = [&](const zeb7::TProjectItem& item, const QString& what) {
    Report(QString("%1: %2").arg(L1(item.Section.empty() ? item.Name : item.Section), what));
  };
  bool repaired = false;
  // made[i] holds what item i produced, for use as a parent by later items: for a sheet, its
  // ScrollBox. A QPointer, it turns null if that widget is deleted.
  std::vector<QPointer<QWidget>> made(doc.Items.size());
  std::vector<TScrollingTabSheet*> sheets;
  // Named once everything is built, so a new name cannot take one that a
  // later section brings.
  std::vector<std::pair<size_t, QPointer<QWidget>>> unnamed;
  for (size_t i = 0; i < doc.Items.size(); ++i) {
    const zeb7::TProjectItem& item = doc.Items[i];
    QPointer<TDisplayWin> w;
    try {
      if (item.IsSheet()) {
        TScrollingTabSheet* s = NewSheet(L1(item.Name), L1(item.Caption));
        s->RememberedPageIndex = item.PageIndex;
        sheets.push_back(s);
        made[i] = s->ScrollBox;
        if (item.Name.empty()) unnamed.emplace_back(i, s);
        continue;
      }
      QWidget* parent = nullptr;
      // A parent is resolved by item index when that item was built, then by the page control's
      // name, and otherwise by name, which may create a dummy sheet.
      if (item.ParentItem != zeb7::kNoParent && item.ParentItem < made.size() && made[item.ParentItem])
        parent = made[item.ParentItem];
      else if (item.Parent == zeb7::kPageControlName) parent = pageControl_;
      else parent = GetParentByName(L1(item.Parent));  // also when the parent's own section failed
      if (!parent) {
        report(item, "skipped, it has no parent");
        continue;
      }
      w = CreateDisplayWin(item.Class, parent, model_);
      if (!w) {
        report(item, "no display of this kind, skipped");
        continue;
      }
      {
        TDisplayWin::THold hold(w);  // reading sets one thing after another
        w->setObjectName(L1(item.Name));
        // Reading happens inside the hold, and the widget is synchronised once afterwards.
        w->Core().ReadRecord(item);
      }
      w->SyncFromCore();
      w->show();
      // Attached only after the whole record has been read and the window shown.
      w->Binding().AttachAfterLoad();
      made[i] = w.data();
      if (item.Name.empty()) unnamed.emplace_back(i, w.data());
    } catch (const std::exception& e) {
      delete w.data();  // one bad section never stops the others, nor leaves half a window
      report(item, QString("skipped (%1)").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
      delete w.data();
      report(item, "skipped");
    }
  }
  // Without a name nothing could be placed in it after the next save, and a
  // name given twice was cleared by the reader.
  TComponentNames names(owner_);
  for (auto& [i, p] : unnamed) {
    QString name;
    if (auto* s = qobject_cast<TScrollingTabSheet*>(p.data())) {
      name = names.Take(zeb7::kSheetNameBase);
      s->SetName(name);
    } else if (auto* d = qobject_cast<TDisplayWin*>(p.data())) {
      d->SetUniqueName(names);
      name = d->objectName();
    } else {
      continue;
    }
    report(doc.Items[i], QString("without a name, named %1").arg(name));
    repaired = true;
  }
  RebuildDisplayList();
  // Handlers are bound to every display now in the workspace, including those named in the repair
  // pass.
  for (const auto& p : DisplayList)
    if (auto* d = qobject_cast<TDisplayWin*>(p.data())) BindHandlers(d);
  // Remembered tab positions applied in ascending order restore the saved order
  // whatever the order of the sections.
  std::stable_sort(sheets.begin(), sheets.end(), [](auto* a, auto* b) {
    return a->RememberedPageIndex < b->RememberedPageIndex;
  });
  for (TScrollingTabSheet* s : sheets) {
    // Example: sheets remembered as 2, 0 and 1 are sorted to 0, 1, 2, and moving each one to its
    // index restores the saved order. A sheet whose index is -1 or beyond the count stays where it
    // is.
    const int want = s->RememberedPageIndex, now = pageControl_->indexOf(s);
    if (want >= 0 && want < pageControl_->count() && now >= 0 && now != want)
      pageControl_->tabBar()->moveTab(now, want);
  }
  // The first tab is selected after loading.
  if (pageControl_->count() > 0) pageControl_->setCurrentIndex(0);
  RebuildDisplayList();
  // The workspace is marked modified only when the document says so or a name had to be repaired.
  if (doc.Modified || repaired) Modified();
}

}  // namespace zeb7::gui
