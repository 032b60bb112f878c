#pragma once
// Where windows go: a remembered window rectangle kept on the screens that
// exist now, and the cascade of tool windows inside the main window's area
// below its menu bar. Rectangles are in screen pixels, frame included.
#include <string>
#include <vector>

namespace zeb7 {

class TCustomIniFile;

struct TWinRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }   // one past the last column
  int Bottom() const { return Top + Height; }  // one past the last row
  bool Empty() const { return Width <= 0 || Height <= 0; }
  bool Contains(int x, int y) const { return x >= Left && x < Right() && y >= Top && y < Bottom(); }
  bool operator==(const TWinRect&) const = default;
};

// How much of a window's top edge must lie on a screen for it to be grabbed and moved.
inline constexpr int kGrabHeight = 24;
inline constexpr int kGrabWidth = 80;

// `r` as it is when its title bar can be reached on one of `screens` (their
// available areas) and it fits there; otherwise moved, and shrunk when larger,
// onto the screen it overlaps most (the first screen when it overlaps none).
TWinRect FitOnScreens(TWinRect r, const std::vector<TWinRect>& screens);

// The place of the `n`-th tool window (0 first) of size width x height in
// `area` (the main window's area below its menu bar): each one step further
// right and down, starting again at the corner when the next would not fit;
// the size is cut to the area.
inline constexpr int kCascadeStep = 28;
TWinRect CascadedPlace(const TWinRect& area, int width, int height, int n);

// The first start: about four fifths of the screen's available area, centred.
TWinRect FirstStartPlace(const TWinRect& screen);

// A window's rectangle in the settings file: section "Window-" + name with
// "Left", "Top", "Width", "Height" (and "Maximized" for the main window).
// Nothing (Empty) when the section is missing or its size is not positive.
std::string WindowSection(const std::string& name);
TWinRect ReadWindowRect(const TCustomIniFile& ini, const std::string& name, bool* maximized = nullptr);
void WriteWindowRect(TCustomIniFile& ini, const std::string& name, const TWinRect& r, bool maximized = false);

}  // namespace zeb7
