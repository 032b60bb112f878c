#pragma once
// The "Data Logger" window of the main window: created hidden with it, opened
// from the service menu.
namespace zeb7::gui {

class TMainForm;
class TFrmDataLogger;

// Creates the window and its menu entry "Da&ta Logger" (after the
// oscilloscope's); without a drive model the entry stays disabled.
TFrmDataLogger* AttachLoggerWindow(TMainForm& main);

}  // namespace zeb7::gui
