#pragma once
// The files that ship with the program: the demo project and the manual. They
// are looked for beside the program as installed (<prefix>/bin/../share), in the
// install folder it was built for, and in the build tree, which mirrors the
// installed layout (so the program and the tests find them before installing).
#include <QString>

namespace zeb7::gui {

// The folder of the shipped project files (share/zeb7), empty when none is found.
QString ShippedDataDir();
// The demo project opened by --simulate when the user has none; empty when missing.
QString DemoProjectPath();
// The folder of the manual's Markdown files (share/doc/zeb7/manual), empty when missing.
QString ManualDir();

}  // namespace zeb7::gui
