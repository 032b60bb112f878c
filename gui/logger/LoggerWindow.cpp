/*
 * Adds the "Da&ta Logger" action to the service menu, ahead of the reread-parameters entry, and
 * creates the logger window hidden, so that triggering the action only shows it and brings it to
 * the front.
 */
#include "gui/logger/LoggerWindow.h"

#include <QAction>
#include <QMenu>

#include "gui/logger/FrmDataLogger.h"
#include "gui/workspace/Main.h"

namespace zeb7::gui {

TFrmDataLogger* AttachLoggerWindow(TMainForm& main) {
  auto* action = new QAction("Da&ta Logger", &main);
  action->setObjectName("DataLogger1");
  action->setStatusTip("Parameters and the drive's messages over time");
  main.Service1->insertAction(main.RereadParameters, action);
  // The action is inserted before this check, so it stays in the menu, greyed out, and the caller
  // gets null.
  if (!main.DriveModel()) {
    action->setEnabled(false);
    return nullptr;
  }
  auto* window = new TFrmDataLogger(*main.DriveModel(), &main);
  window->hide();
  QObject::connect(action, &QAction::triggered, window, [window] {
    window->show();
    window->raise();
    window->activateWindow();
  });
  return window;
}

}  // namespace zeb7::gui
