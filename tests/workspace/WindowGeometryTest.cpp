#include <gtest/gtest.h>

#include "TempDir.h"
#include "workspace/IniFiles.h"
#include "workspace/WindowGeometry.h"

using namespace zeb7;

namespace {
const TWinRect kLeft{0, 0, 1280, 800}, kRight{1280, 0, 1920, 1080};
}

TEST(WindowGeometry, APlaceOnAScreenStaysAndOneOffEveryScreenComesBack) {
  const std::vector<TWinRect> both{kLeft, kRight};
  const TWinRect onRight{1500, 100, 600, 400};
  EXPECT_EQ(FitOnScreens(onRight, both), onRight);
  // Partly off the side, title bar still in reach: left where the user put it.
  const TWinRect hanging{1100, 300, 600, 400};
  EXPECT_EQ(FitOnScreens(hanging, {kLeft}), hanging);

  // The second monitor is gone: the window comes onto the one that is left.
  const TWinRect back = FitOnScreens(onRight, {kLeft});
  EXPECT_EQ(back.Width, 600);
  EXPECT_EQ(back.Height, 400);
  EXPECT_GE(back.Left, 0);
  EXPECT_LE(back.Right(), 1280);
  // Far off in every direction, or above the top edge where no title bar can be grabbed.
  for (TWinRect lost : {TWinRect{-5000, -5000, 400, 300}, TWinRect{90000, 200, 400, 300},
                        TWinRect{200, -290, 400, 300}, TWinRect{-390, 100, 400, 300}}) {
    const TWinRect r = FitOnScreens(lost, {kLeft});
    EXPECT_TRUE(kLeft.Contains(r.Left, r.Top) && r.Right() <= kLeft.Right() && r.Bottom() <= kLeft.Bottom())
        << lost.Left << "," << lost.Top << " -> " << r.Left << "," << r.Top;
  }
  // Larger than the screen it is on: cut to it.
  const TWinRect huge = FitOnScreens({100, 100, 3000, 2000}, {kLeft});
  EXPECT_EQ(huge, (TWinRect{0, 0, 1280, 800}));
  // It overlaps the right screen most: it goes there.
  EXPECT_GE(FitOnScreens({3180, 1075, 400, 300}, both).Left, 1280);
  EXPECT_EQ(FitOnScreens(onRight, {}), onRight) << "no screen known: nothing to fit to";
}

TEST(WindowGeometry, ToolWindowsCascadeInsideTheAreaAndStartOverWhenFull) {
  const TWinRect area{100, 60, 1000, 600};
  TWinRect first = CascadedPlace(area, 530, 400, 0);
  EXPECT_EQ(first, (TWinRect{100, 60, 530, 400}));
  TWinRect second = CascadedPlace(area, 530, 400, 1);
  EXPECT_EQ(second.Left, 100 + kCascadeStep);
  EXPECT_EQ(second.Top, 60 + kCascadeStep);
  for (int n = 0; n < 40; ++n) {
    const TWinRect r = CascadedPlace(area, 530, 400, n);
    EXPECT_GE(r.Top, area.Top) << "never over the menu bar";
    EXPECT_LE(r.Bottom(), area.Bottom()) << n;
    EXPECT_LE(r.Right(), area.Right()) << n;
  }
  // A window taller than the area is cut to it and stays at the corner.
  EXPECT_EQ(CascadedPlace(area, 400, 900, 3), (TWinRect{100, 60, 400, 600}));
  const TWinRect start = FirstStartPlace(kRight);
  EXPECT_EQ(start.Width, 1536);
  EXPECT_EQ(start.Left, 1280 + 192);
}

TEST(WindowGeometry, PlacesAreKeptInASectionPerWindow) {
  zeb7::test::TempDir dir("zeb7_geometry");
  TIniFile ini(dir.File("Zeb7Setup.ini"));
  EXPECT_TRUE(ReadWindowRect(ini, "FormDatabase").Empty()) << "nothing remembered yet";
  WriteWindowRect(ini, "FormDatabase", {10, 20, 530, 400});
  WriteWindowRect(ini, "MainForm", {0, 0, 1000, 700}, true);
  bool maximized = false;
  EXPECT_EQ(ReadWindowRect(ini, "FormDatabase", &maximized), (TWinRect{10, 20, 530, 400}));
  EXPECT_FALSE(maximized);
  EXPECT_EQ(ReadWindowRect(ini, "MainForm", &maximized), (TWinRect{0, 0, 1000, 700}));
  EXPECT_TRUE(maximized);
  ini.WriteString(WindowSection("FormOsci"), "Width", "-5");
  ini.WriteString(WindowSection("FormOsci"), "Height", "300");
  EXPECT_TRUE(ReadWindowRect(ini, "FormOsci").Empty()) << "a broken size counts as none";
}
