// Takes the manual's pictures: the program as `zeb7 --simulate` starts it on a
// fresh settings file (the demo project on the living virtual drive), each
// window opened in turn through its menu entry, as a user opens it, and grabbed
// into DIR/NAME.png. Run by scripts/manual-shots.sh (under Xvfb when there is
// one); pictures depend on the fonts of the machine they are taken on.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "gui/logger/FrmDataLogger.h"
#include "gui/paramfiles/ParamFileMenus.h"
#include "gui/scope/FrmOscill.h"
#include "gui/workspace/CommandLine.h"
#include "gui/workspace/DrivePanel.h"
#include "gui/workspace/Guidance.h"
#include "gui/workspace/Main.h"
#include "gui/workspace/Startup.h"
#include "model/DriveModel.h"

using namespace zeb7::gui;

namespace {

QString gOut;
int gFailures = 0;

// Lets the program run (links, timers, repaints) for `ms`, or until `done`.
bool Run(int ms, const std::function<bool()>& done = {}) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (done && done()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return !done || done();
}

void Shot(QWidget* w, const QString& name) {
  Run(300);
  const QString file = gOut + "/" + name + ".png";
  if (!w || !w->grab().save(file)) {
    std::fprintf(stderr, "manual_shots: no picture %s\n", qPrintable(file));
    ++gFailures;
    return;
  }
  std::printf("%s\n", qPrintable(file));
}

QWidget* Window(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// Triggers the main window's menu entry and grabs the window it opens.
QWidget* Open(TMainForm& main, const char* action, const char* window, const QString& name, int settle = 1500) {
  if (auto* a = main.findChild<QAction*>(action)) a->trigger();
  Run(settle);
  QWidget* w = Window(window);
  Shot(w, name);
  return w;
}

// Answers the next modal file dialog with `file` (or grabs and cancels a dialog).
void AnswerNextModal(const std::function<void(QDialog*)>& answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    timer->stop();
    timer->deleteLater();
    answer(d);
  });
  timer->start(100);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InitProgram();
  const QStringList args = app.arguments();
  gOut = args.size() > 1 ? args[1] : QString("docs/manual/images");
  QDir().mkpath(gOut);
  QTemporaryDir home;  // a first start: no settings, no projects of the user's
  ::setenv("ZEB7_SETTINGS", qPrintable(home.filePath("Zeb7Setup.ini")), 1);
  QDir::setCurrent(home.path());

  TCommandLine cl = ParseCommandLine({"--simulate", "--seed", "1"});
  TApplicationContext ctx;
  std::string error;
  if (!ctx.Prepare(cl, error)) {
    std::fprintf(stderr, "manual_shots: %s\n", error.c_str());
    return 1;
  }
  TMainForm& main = *ctx.CreateMainForm();
  main.resize(1100, 720);
  main.move(0, 0);
  main.show();
  zeb7::TDriveModel* model = main.DriveModel();
  if (!Run(120000, [model] { return model->ProjectState.ProjState() == zeb7::statDone; })) {
    std::fprintf(stderr, "manual_shots: the drive did not synchronise\n");
    return 1;
  }
  Shot(&main, "first-start");
  main.Panel2->SpeedButtonEnableDrive->click();
  Run(7000);  // up the speed ramp and into the hold
  Shot(&main, "main-window");
  main.PageControl1->setCurrentIndex(1);
  Shot(&main, "sheet-tuning");
  main.PageControl1->setCurrentIndex(2);
  Shot(&main, "sheet-encoder");
  main.PageControl1->setCurrentIndex(0);

  if (auto* a = main.findChild<QAction*>("Parameters1")) a->trigger();
  Run(1000);
  QWidget* w = Window("FormParameterTree");
  if (auto* tree = w ? w->findChild<QTreeWidget*>("TreeView1") : nullptr) tree->expandAll();
  Shot(w, "parameter-tree");
  if (w) w->hide();
  w = Open(main, "ShowDatabase1", "FormDatabase", "database");
  if (w) w->hide();
  w = Open(main, "ShowGroups1", "FormDatabase2", "groups");
  if (w) w->hide();
  w = Open(main, "TypePlate1", "FormTypePlate", "type-plate");
  if (w) w->hide();
  w = Open(main, "ShowCommunication1", "FormDebug", "monitor");
  if (w) w->hide();
  // The data logger on three values of the running axis.
  if (auto* a = main.findChild<QAction*>("DataLogger1")) a->trigger();
  Run(500);
  if (auto* logger = qobject_cast<TFrmDataLogger*>(w = Window("FrmDataLogger"))) {
    for (const char* name : {"NACT", "IACT", "TEMP"}) {
      int32_t key = -1;
      {
        auto lock = model->Lock();
        if (zeb7::TParameter* p = model->ParameterList.GetParameterByName(name, 0)) key = p->Key();
      }
      if (key >= 0) logger->AddKey(key);
    }
    Run(6000);
    Shot(w, "data-logger");
    w->hide();
  }
  // The message log behind the link's field in the status bar.
  if (auto* field = main.findChild<QWidget*>("LinkStatusField")) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    Run(800);
    w = Window("MessageLogWindow");
    Shot(w, "message-log");
    if (w) w->hide();
  }

  // The oscilloscope with recorder 0's step response.
  if (auto* osci = main.FormOsci) {
    main.Oscilloscope1->trigger();
    Run(500);
    osci->ComboBoxRecorder->setCurrentIndex(0);
    osci->ButtonUpload->click();
    Run(60000, [osci] { return osci->windowTitle().contains('['); });
    Shot(osci, "oscilloscope");
    osci->hide();
  }

  w = Open(main, "FirmwareUpdateTool1", "FormDownload", "firmware-update");
  if (w) w->hide();
  w = Open(main, "UploadControllerFlash1", "FormUpload", "flash-upload");
  if (w) w->hide();

  // A parameter file of the drive, then examined.
  const QString params = home.filePath("axis.kvtp");
  QString why;
  if (!SaveParametersTo(main, params, why)) std::fprintf(stderr, "manual_shots: %s\n", qPrintable(why));
  AnswerNextModal([params](QDialog* d) {
    if (auto* f = qobject_cast<QFileDialog*>(d)) f->selectFile(params);
    d->accept();
  });
  w = Open(main, "ExamineParameterFile1", "FormParameterPreview", "parameter-preview", 2500);
  if (w) w->hide();

  AnswerNextModal([](QDialog* d) {
    Shot(d, "com-port");
    d->reject();
  });
  main.SerielleSchnittstelle1->trigger();
  Run(1000);

  w = Open(main, "About1", "AboutBox", "about");
  if (w) w->hide();
  OpenManual(main, "index.md");
  Run(800);
  Shot(Window("ManualWindow"), "manual");
  if (QWidget* m = Window("ManualWindow")) m->hide();

  // Design mode, and an empty sheet with its hint.
  main.Modify1->trigger();
  Shot(&main, "design-mode");
  main.Modify1->trigger();
  main.New1->trigger();
  Run(1000);
  Shot(&main, "empty-sheet");

  main.Panel2->SpeedButtonDisableDrive->click();
  Run(500);
  // Questions at exit (save the project? write the flash?) are answered No.
  QTimer answerNo;
  QObject::connect(&answerNo, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(QMessageBox::No);
  });
  answerNo.start(100);
  ctx.Shutdown();
  return gFailures == 0 ? 0 : 1;
}
