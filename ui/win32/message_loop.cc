// The message loops and the keyboard's way through them.
#include "ui/win32/message_loop.h"

#include "ui/win32/win32_window.h"

namespace frg::win32 {

// Looks up the window object by the top-level window, since a key message is addressed to the
// focused control. Both loops skip TranslateMessage on true, so a key consumed here yields no
// WM_CHAR.
bool PreTranslate(MSG& message) {
  const HWND root = GetAncestor(message.hwnd, GA_ROOT);
  Win32Window* window = Win32Window::FromHandle(root);
  if (window == nullptr) return false;
  if (message.message == WM_KEYDOWN &&
      window->KeyDown(message.hwnd, message.wParam))
    return true;
  return IsDialogMessageW(root, &message) != FALSE;
}

int RunMessageLoop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    // GetMessageW returns -1 on failure, which the nonzero test alone would take for a message.
    if (got == -1) return -1;
    if (PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return int(message.wParam);
}

void RunModalLoop(const bool& ended) {
  MSG message;
  // `ended` is a reference that handlers set while a message is processed, so it is read again
  // before each wait.
  while (!ended) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) return;
    if (got == 0) {
      PostQuitMessage(int(message.wParam));
      return;
    }
    if (PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

OtherWindowsDisabled::OtherWindowsDisabled(HWND modal) : modal_(modal) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM self_address) -> BOOL {
        auto* self = reinterpret_cast<OtherWindowsDisabled*>(self_address);
        // Windows already disabled are not recorded, so a nested instance leaves them for the
        // outer one to enable.
        if (hwnd != self->modal_ && IsWindowVisible(hwnd) &&
            IsWindowEnabled(hwnd) && self->count_ < kMostWindows) {
          EnableWindow(hwnd, FALSE);
          self->disabled_[self->count_++] = hwnd;
        }
        return TRUE;
      },
      LPARAM(this));
}

OtherWindowsDisabled::~OtherWindowsDisabled() {
  while (count_ > 0) {
    const HWND hwnd = disabled_[--count_];
    // A recorded window may have been destroyed in the meantime.
    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
  }
}

}  // namespace frg::win32
