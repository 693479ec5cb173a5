// The program's message loops: the main loop, which runs until the main
// window closes, and the loop of a modal dialog, which runs until the
// dialog has ended or the program is ending.
//
// Every message goes through PreTranslate first: a key goes to the window
// object that holds the focus (Win32Window::KeyDown), then to
// IsDialogMessageW, which moves the focus with Tab and Shift+Tab along the
// controls' tab order.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_WIN32_MESSAGE_LOOP_H_
#define FRG_UI_WIN32_MESSAGE_LOOP_H_

#include <windows.h>

namespace frg::win32 {

// True when `message` was handled here and is not to be dispatched.
bool PreTranslate(MSG& message);

// Runs the thread's messages until WM_QUIT; gives its exit code.
int RunMessageLoop();

// Runs the thread's messages until `ended` is true.  A WM_QUIT that comes
// first ends the loop too and is posted again, so that every loop around
// this one ends with it.
void RunModalLoop(const bool& ended);

// Disables every other enabled top-level window of this thread while it
// lives, as a modal dialog or box does, and enables them again when it
// goes.
class OtherWindowsDisabled {
 public:
  explicit OtherWindowsDisabled(HWND modal);
  ~OtherWindowsDisabled();
  OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
  OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

 private:
  static constexpr int kMostWindows = 16;
  HWND disabled_[kMostWindows];
  int count_ = 0;
  HWND modal_;
};

}  // namespace frg::win32

#endif  // FRG_UI_WIN32_MESSAGE_LOOP_H_
