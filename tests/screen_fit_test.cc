// The rule that keeps the windows on the screen (ui/screen_fit.h): a place
// that fits is kept, one that does not is moved inside the work area as
// little as it takes, and a window larger than the area starts at its
// left or top edge.  One table, from the main window at a scale of 1.5 on
// a small screen to screens that do not start at the desktop's origin.
#include "ui/screen_fit.h"

#include <gtest/gtest.h>

#include "ui/dialog_placement.h"
#include "ui/window_layout.h"

namespace frg::test {
namespace {

struct FitCase {
  const char* name;
  ScreenRect window, area;
  int left, top;  // where the window's frame goes
};

// The main window's place, and its client area at a scale of 1.5
// (878 x 335) with a frame of 8 pixels each side and a caption of 31.
constexpr int kLeft = layout::Form1.left, kTop = layout::Form1.top;
constexpr int kScaledWidth = 878 + 16;
constexpr int kScaledHeight = 335 + 31 + 8;
// A 1024 x 768 screen less a task bar of 40 pixels at its bottom.
constexpr ScreenRect kSmallScreen{0, 0, 1024, 728};

TEST(ScreenFit, KeepsAPlaceThatFitsAndMovesOneThatDoesNot) {
  const FitCase cases[] = {
      {"the main window at its place on a small screen",
       {kLeft, kTop, 585 + 16, 223 + 39},
       kSmallScreen,
       kLeft,
       kTop},
      {"the main window at scale 1.5 runs off the right edge",
       {kLeft, kTop, kScaledWidth, kScaledHeight},
       kSmallScreen,
       1024 - kScaledWidth,
       kTop},
      {"at scale 2 it is wider than the screen",
       {kLeft, kTop, 1170 + 16, 446 + 39},
       kSmallScreen,
       0,
       kTop},
      {"a window off the bottom stops above the task bar",
       {100, 600, 400, 200},
       kSmallScreen,
       100,
       528},
      {"a window off the left and the top edge",
       {-50, -20, 400, 200},
       kSmallScreen,
       0,
       0},
      {"a window taller than the area starts at its top",
       {100, 300, 400, 900},
       kSmallScreen,
       100,
       0},
      {"a task bar at the top of the screen",
       {211, 10, 600, 260},
       {0, 30, 1024, 738},
       211,
       30},
      {"a second screen to the right of the first",
       {1900, 149, 600, 260},
       {1024, 0, 1280, 1024},
       1704,
       149},
      {"a screen to the left of the desktop's origin",
       {-100, 149, 600, 260},
       {-1280, 0, 1280, 1024},
       -600,
       149},
      {"a window that exactly fills the area",
       {0, 0, 1024, 728},
       kSmallScreen,
       0,
       0},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenRect fitted = FitOnScreen(c.window, c.area);
    EXPECT_EQ(fitted.left, c.left);
    EXPECT_EQ(fitted.top, c.top);
    EXPECT_EQ(fitted.width, c.window.width);
    EXPECT_EQ(fitted.height, c.window.height);
  }
}

// The folder dialog goes where its own rule puts it and is only then kept
// on the screen: the rule's place stands where the dialog fits.
TEST(ScreenFit, TheFolderDialogsPlaceStandsWhereItFits) {
  struct DialogCase {
    const char* name;
    int screen_width, screen_height, width, height;
    int left, top;
  };
  const DialogCase cases[] = {
      {"a dialog of 343 x 218 on 1024 x 768", 1024, 768, 343, 218, 341, 166},
      {"at scale 1.5 (506 x 290 and its frame)", 1024, 768, 522, 329, 251, 55},
      {"at scale 3 it is higher than half the screen", 1024, 768, 1027, 618, 0,
       0},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DialogPlace place =
        SelectDirPlace(c.screen_width, c.screen_height, c.width, c.height);
    const ScreenRect fitted =
        FitOnScreen({place.left, place.top, c.width, c.height},
                    {0, 0, c.screen_width, c.screen_height - 40});
    EXPECT_EQ(fitted.left, c.left);
    EXPECT_EQ(fitted.top, c.top);
  }
}

}  // namespace
}  // namespace frg::test
