#pragma once
// What a user new to the program finds on screen: the standard shortcuts of
// the menus, F1 for the manual at the chapter of the window in front, the
// manual from the About box and from the oscillogram window's "&Hilfe".
#include <QString>

class QWidget;

namespace zeb7::gui {

class TMainForm;
class TManualWindow;

void AttachGuidance(TMainForm& main);
// The manual window of `main` (made on first use), shown at `chapter`.
TManualWindow* OpenManual(TMainForm& main, const QString& chapter);
// The chapter for the window the user works in now (a dialog counts as its owner's when unknown).
QString ChapterForActiveWindow(const QWidget* active);

}  // namespace zeb7::gui
