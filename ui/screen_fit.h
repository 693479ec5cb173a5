// Keeps a window wholly on its screen.  The windows stand where their
// layout puts them (window_layout.h, dialog_placement.h) whenever they fit
// there; on a small screen, or at a large scale factor, that place would
// push part of a window off the screen, out of the user's reach, so the
// window is moved inside, as little as it takes.
//
// The area is the screen's work area: the screen less the task bar and
// the docks.  A window larger than the area in one direction is put at
// the area's left (or top) edge, so that its caption and its first
// controls can be reached.
//
// Toolkit-free, shared by the Qt and the Win32 windows; any thread.
#ifndef FRG_UI_SCREEN_FIT_H_
#define FRG_UI_SCREEN_FIT_H_

#include <algorithm>

namespace frg {

// A rectangle on the desktop, in the window system's pixels.
struct ScreenRect {
  int left, top, width, height;
};

// Where a span of `length` that wants to start at `start` starts inside
// the span of `area_length` from `area_start`.
constexpr int FitSpan(int start, int length, int area_start, int area_length) {
  return std::max(area_start,
                  std::min(start, area_start + area_length - length));
}

// `window`, the whole window (frame and caption included), moved so that
// it lies inside `area` where it can; its size stays.
constexpr ScreenRect FitOnScreen(const ScreenRect& window,
                                 const ScreenRect& area) {
  return {FitSpan(window.left, window.width, area.left, area.width),
          FitSpan(window.top, window.height, area.top, area.height),
          window.width, window.height};
}

}  // namespace frg

#endif  // FRG_UI_SCREEN_FIT_H_
