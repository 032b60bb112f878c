#pragma once
// At exit: values the drive took since its last "Write Parameters to Flash"
// live in its RAM only and are gone when it is switched off.

namespace zeb7::gui {

class TMainForm;

inline constexpr int kFlashConfirmMs = 5000;  // how long the drive gets to acknowledge

// Asks, only when such values exist, whether to write them to flash first,
// and does so. True when the program may close.
bool ConfirmFlashAtExit(TMainForm& main);

}  // namespace zeb7::gui
