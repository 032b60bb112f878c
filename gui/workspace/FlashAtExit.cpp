/*
 * Decides at exit whether drive values that are not yet in flash may be dropped.
 * ConfirmFlashAtExit checks, in order, the model's status, the link and online state, and whether
 * the drive is disabled, and asks the user at each step that blocks. On "Yes" it sends the
 * write-flash command and WaitForFlash runs a local event loop. That loop polls the status every
 * 20 ms until the flag clears or kFlashConfirmMs passes. The result tells the caller whether
 * closing may go on.
 */
#include "gui/workspace/FlashAtExit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include "gui/link/DriveLink.h"
#include "gui/workspace/Main.h"
#include "link/Commands.h"
#include "model/DriveModel.h"

namespace zeb7::gui {

namespace {

constexpr const char* kNotInFlash =
    "Values were written to the drive since the last \"Write Parameters to Flash\". "
    "They are lost when the drive is switched off.";

// No is the default button, so pressing Enter keeps the program open; only an explicit Yes returns
// true.
bool ExitAnyway(TMainForm& main, const QString& why) {
  return QMessageBox::warning(&main, "Write Parameters to Flash", QString(kNotInFlash) + "\n\n" + why + "\nExit anyway?",
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Serves the link's hand-overs until the drive has acknowledged, or the time is up.
bool WaitForFlash(const zeb7::TDriveStatus& status) {
  QElapsedTimer elapsed;
  elapsed.start();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // Ends the loop on acknowledgement or after 5000 ms; at a 20 ms interval that is at most about
    // 250 checks.
    if (!status.ValuesNotInFlash() || elapsed.elapsed() >= kFlashConfirmMs) loop.quit();
  });
  poll.start();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // User input is held back, but timers and queued updates still run, so the status can change
  // while the loop waits.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  QApplication::restoreOverrideCursor();
  // The flag is read again after the loop, so a timeout returns false.
  return !status.ValuesNotInFlash();
}

}  // namespace

bool ConfirmFlashAtExit(TMainForm& main) {
  zeb7::TDriveModel* model = main.DriveModel();
  // With no model, or nothing pending, exit goes ahead without a question.
  if (!model || !model->Status.ValuesNotInFlash()) return true;
  TDriveLink* link = main.Link();
  if (!link || !link->Opened() || !main.Online()) return ExitAnyway(main, "There is no connection to the drive.");
  // The drive writes its flash only while disabled (the button follows that too).
  if (!model->Status.ActionButtonsEnabled())
    return ExitAnyway(main, "The drive is not disabled, so it cannot write them to flash now.");
  const auto answer = QMessageBox::question(&main, "Write Parameters to Flash",
                                            QString(kNotInFlash) + "\n\nWrite them to flash now?",
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // No means exit without writing; Cancel, or closing the box, keeps the program open.
  if (answer == QMessageBox::No) return true;
  if (answer != QMessageBox::Yes) return false;
  model->ExchVars.SendCommand(zeb7::kDriveCmdWriteFlash);
  // On a timeout the user decides once more.
  if (WaitForFlash(model->Status)) return true;
  return QMessageBox::warning(&main, "Write Parameters to Flash",
                              "The drive did not confirm writing the parameters to flash.\nExit anyway?",
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace zeb7::gui
