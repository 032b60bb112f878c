/*
 * Keeps a remembered window rectangle reachable on the current screens, places tool windows in a
 * cascade, and stores rectangles in the settings file. FitOnScreens relies on the local Grabbable
 * test and Overlap measure. ReadWindowRect and WriteWindowRect build the same section name through
 * WindowSection, so a rectangle is read back under the name it was written with.
 */
#include "workspace/WindowGeometry.h"

#include <algorithm>

#include "workspace/IniFiles.h"

namespace zeb7 {

namespace {

// Gives the area of the intersection, or 0 when the rectangles only touch or lie apart; the
// product is taken in long long.
long long Overlap(const TWinRect& a, const TWinRect& b) {
  const long long w = std::min(a.Right(), b.Right()) - std::max(a.Left, b.Left);
  const long long h = std::min(a.Bottom(), b.Bottom()) - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The middle of the title bar's left part: what the user takes hold of.
bool Grabbable(const TWinRect& r, const TWinRect& screen) {
  // A 300x200 window at (100,50) is tested at the point (140,62).
  const int x = r.Left + std::min(r.Width, kGrabWidth) / 2;
  const int y = r.Top + std::min(r.Height, kGrabHeight) / 2;
  return screen.Contains(x, y);
}

}  // namespace

TWinRect FitOnScreens(TWinRect r, const std::vector<TWinRect>& screens) {
  std::vector<TWinRect> usable;
  for (const TWinRect& s : screens)
    if (!s.Empty()) usable.push_back(s);
  if (usable.empty() || r.Empty()) return r;
  for (const TWinRect& s : usable)
    if (Grabbable(r, s) && r.Width <= s.Width && r.Height <= s.Height) return r;
  const TWinRect* best = &usable.front();
  // Only a strictly larger overlap wins, so with no overlap, or with a tie, the earlier screen
  // stays.
  long long most = 0;
  for (const TWinRect& s : usable)
    if (Overlap(r, s) > most) {
      most = Overlap(r, s);
      best = &s;
    }
  // Cutting the size first keeps Right() minus Width at or above Left, which std::clamp needs; a
  // 2000-wide window on a 0..1920 screen becomes 1920 wide at Left 0.
  r.Width = std::min(r.Width, best->Width);
  r.Height = std::min(r.Height, best->Height);
  r.Left = std::clamp(r.Left, best->Left, best->Right() - r.Width);
  r.Top = std::clamp(r.Top, best->Top, best->Bottom() - r.Height);
  return r;
}

TWinRect CascadedPlace(const TWinRect& area, int width, int height, int n) {
  TWinRect r;
  r.Width = std::max(1, std::min(width, area.Width));
  r.Height = std::max(1, std::min(height, area.Height));
  // Steps that still leave the window inside the area; then around again.
  const int roomX = (area.Width - r.Width) / kCascadeStep;
  const int roomY = (area.Height - r.Height) / kCascadeStep;
  // An area of 1000x600 and a window of 800x500 give roomX 7 and roomY 3, so there are 4 steps,
  // and n=5 lands at offset 28.
  const int steps = std::max(1, std::min(roomX, roomY) + 1);
  const int k = n < 0 ? 0 : n % steps;
  r.Left = area.Left + k * kCascadeStep;
  r.Top = area.Top + k * kCascadeStep;
  return r;
}

TWinRect FirstStartPlace(const TWinRect& screen) {
  TWinRect r;
  // A 1920x1080 screen gives 1536x864, placed at an offset of 192,108.
  r.Width = screen.Width * 4 / 5;
  r.Height = screen.Height * 4 / 5;
  r.Left = screen.Left + (screen.Width - r.Width) / 2;
  r.Top = screen.Top + (screen.Height - r.Height) / 2;
  return r;
}

std::string WindowSection(const std::string& name) { return "Window-" + name; }

TWinRect ReadWindowRect(const TCustomIniFile& ini, const std::string& name, bool* maximized) {
  const std::string s = WindowSection(name);
  TWinRect r;
  r.Left = ini.ReadInteger(s, "Left", 0);
  r.Top = ini.ReadInteger(s, "Top", 0);
  r.Width = ini.ReadInteger(s, "Width", 0);
  r.Height = ini.ReadInteger(s, "Height", 0);
  // Maximized is reported even when an empty size makes the whole rectangle come back as zeros.
  if (maximized) *maximized = ini.ReadInteger(s, "Maximized", 0) == 1;
  if (r.Empty()) return {};
  return r;
}

void WriteWindowRect(TCustomIniFile& ini, const std::string& name, const TWinRect& r, bool maximized) {
  const std::string s = WindowSection(name);
  ini.WriteInteger(s, "Left", r.Left);
  ini.WriteInteger(s, "Top", r.Top);
  ini.WriteInteger(s, "Width", r.Width);
  ini.WriteInteger(s, "Height", r.Height);
  if (maximized) ini.WriteInteger(s, "Maximized", 1);
  else ini.DeleteKey(s, "Maximized");
}

}  // namespace zeb7
