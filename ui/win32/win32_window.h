// Win32Window: what the program's two windows share on the Win32 API: a
// window of a class of their own that hands its messages to the object,
// destroyed with the object; their controls built from a table of places
// at 96 dots per inch and laid out again for the display's resolution;
// their font; and keeping the whole window on its monitor.
//
// The message loop (message_loop.h) finds the program's windows by their
// handles and gives them the keys first (KeyDown), then passes the
// message through IsDialogMessageW, so that Tab and Shift+Tab move the
// focus along the controls' tab order.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_WIN32_WIN32_WINDOW_H_
#define FRG_UI_WIN32_WIN32_WINDOW_H_

#include <windows.h>

#include <string>
#include <vector>

#include "ui/window_layout.h"

namespace frg::win32 {

// One control: how it is made, and its place and text at 96 dots per inch
// from the layout table (window_layout.h).
struct ControlPlace {
  int id;
  const wchar_t* window_class;
  DWORD style;
  DWORD ex_style;
  layout::Place place;
  // The height it is made with when not the place's (a drop-down list's,
  // which counts its open list); 0 for the place's.
  int made_height = 0;
};

// `value` pixels at 96 dots per inch, on a display of `dpi`.
int Scaled(int value, UINT dpi);
// The height at 96 dots per inch that `control` is made with.
int MadeHeight(const ControlPlace& control);

// A font handle, deleted when the object goes.
class ScopedFont {
 public:
  ScopedFont() = default;
  ~ScopedFont() { Reset(nullptr); }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;
  void Reset(HFONT font);
  HFONT get() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

// The windows' font, "MS Sans Serif" with characters 11 pixels high at 96
// dots per inch, for a display of `dpi`.
HFONT CreateWindowFont(UINT dpi);

class Win32Window {
 public:
  Win32Window() = default;
  virtual ~Win32Window();  // destroys the window if it is still there
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The program's window object of the top-level window `hwnd`, or null.
  static Win32Window* FromHandle(HWND hwnd);

  // A key pressed while `focus` (this window or one of its controls) has
  // the focus, before the system's own keyboard handling.  True when the
  // key was used and goes no further.
  virtual bool KeyDown(HWND focus, WPARAM key) = 0;

 protected:
  // Makes the window, of the program's own class `class_name`, with the
  // caption, place and client area of `window` (at 96 dots per inch, laid
  // out for the resolution where it stands).  False when it could not be
  // made.
  bool Create(const wchar_t* class_name, DWORD style, DWORD ex_style,
              const layout::Place& window);
  // Makes the controls of `places`, in order (which is the tab order).
  void CreateControls(const std::vector<ControlPlace>& places);
  // Places and sizes the window's client area and its controls for `dpi`,
  // with the font for it; the window's top left corner stays.
  void LayOut(UINT dpi);
  // Moves the whole window as little as it takes to lie inside the work
  // area of the monitor nearest to it (screen_fit.h); a window that lies
  // inside stays where it is.
  void KeepOnMonitor();
  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
  UINT dpi() const { return dpi_; }

  // The window's messages; the default handling for those it leaves.
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // The controls have been laid out again for dpi().
  virtual void ControlsLaidOut() {}

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam,
                                    LPARAM lparam);

  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  int client_width_ = 0, client_height_ = 0;
  std::vector<ControlPlace> places_;
  ScopedFont font_;
};

}  // namespace frg::win32

#endif  // FRG_UI_WIN32_WIN32_WINDOW_H_
