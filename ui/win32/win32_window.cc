// Win32Window: the window classes, the message procedure that finds the
// object, the controls' layout for the display's resolution, the font.
#include "ui/win32/win32_window.h"

#include "platform/win32_path.h"
#include "ui/screen_fit.h"
#include "ui/win32/resource_ids.h"

namespace frg::win32 {

namespace {

// Gives each window object a native window of a prefixed class and routes that window's messages
// back to the object through the window's user data. Create registers the class and makes the
// window, and CreateControls then adds the children and keeps their table. Both end in LayOut,
// which derives sizes and font from the stored 96-dpi values, so repeated changes of resolution
// don't pile up rounding. The handle is set and cleared by the message procedure, in step with the
// window's life.
constexpr wchar_t kClassPrefix[] = L"FrgRecover.";

// Registers the window class `name` once.
bool RegisterOwnClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof(existing);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // Registering a name twice fails, so a class left by an earlier window counts as success.
  if (GetClassInfoExW(instance, name, &existing)) return true;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
  window_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                 LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  // The class takes a system colour index plus one in place of a brush handle.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0;
}

ScreenRect ToScreenRect(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// MulDiv rounds to the nearest pixel: 585 at 120 dpi is 731.25 and gives 731.
int Scaled(int value, UINT dpi) { return MulDiv(value, int(dpi), 96); }

// Used both when a control is made and when it is laid out, so that a resize keeps a drop-down
// list's open height.
int MadeHeight(const ControlPlace& control) {
  return control.made_height != 0 ? control.made_height : control.place.height;
}

// Takes ownership of `font`; null just frees the held one. Don't pass the font already held, as it
// would be deleted and then kept.
void ScopedFont::Reset(HFONT font) {
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
}

HFONT CreateWindowFont(UINT dpi) {
  // The minus sign asks for character height, not cell height: at 144 dpi, 16.5 rounds to -17.
  return CreateFontW(-Scaled(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                     L"MS Sans Serif");
}

Win32Window::~Win32Window() {
  if (hwnd_ != nullptr) {
    // Detached first, so that messages sent during DestroyWindow get default handling and not a
    // virtual call into a half-destroyed object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Win32Window* Win32Window::FromHandle(HWND hwnd) {
  wchar_t name[64];
  // Other programs' windows may keep anything in their user data, so the class prefix is checked
  // before the value is taken for a pointer.
  if (hwnd == nullptr || GetClassNameW(hwnd, name, 64) == 0 ||
      wcsncmp(name, kClassPrefix, wcslen(kClassPrefix)) != 0)
    return nullptr;
  return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

bool Win32Window::Create(const wchar_t* class_name, DWORD style, DWORD ex_style,
                         const layout::Place& window) {
  const std::wstring full_name = std::wstring(kClassPrefix) + class_name;
  if (!RegisterOwnClass(full_name.c_str(), &Win32Window::Procedure))
    return false;
  // Stored before LayOut, which computes the outer size from them.
  client_width_ = window.width;
  client_height_ = window.height;
  const std::wstring caption = plat::win32::Wide(window.text);
  // The table's size is a client size but is passed here as the outer size; LayOut corrects it
  // below. `this` reaches Procedure in WM_NCCREATE.
  hwnd_ = CreateWindowExW(ex_style, full_name.c_str(), caption.c_str(), style,
                          window.left, window.top, window.width, window.height,
                          nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) return false;
  LayOut(GetDpiForWindow(hwnd_));
  return true;
}

void Win32Window::CreateControls(const std::vector<ControlPlace>& places) {
  places_ = places;
  for (const ControlPlace& control : places_) {
    const layout::Place& place = control.place;
    // For a child window the menu argument carries the id by which Control finds it again, so ids
    // must differ within a window.
    CreateWindowExW(control.ex_style, control.window_class,
                    plat::win32::Wide(place.text).c_str(),
                    WS_CHILD | WS_VISIBLE | control.style, place.left,
                    place.top, place.width, MadeHeight(control), hwnd_,
                    reinterpret_cast<HMENU>(INT_PTR{control.id}),
                    GetModuleHandleW(nullptr), nullptr);
  }
  LayOut(dpi_);
}

void Win32Window::LayOut(UINT dpi) {
  dpi_ = dpi == 0 ? 96 : dpi;
  const DWORD style = DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD ex_style = DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  RECT outer = {0, 0, Scaled(client_width_, dpi_),
                Scaled(client_height_, dpi_)};
  // Grows the client rectangle by the frame, which can make left and top negative; hence the
  // differences below.
  AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style, dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left,
               outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  font_.Reset(CreateWindowFont(dpi_));
  for (const ControlPlace& control : places_) {
    const HWND handle = Control(control.id);
    const layout::Place& place = control.place;
    SendMessageW(handle, WM_SETFONT, WPARAM(font_.get()), FALSE);
    SetWindowPos(handle, nullptr, Scaled(place.left, dpi_),
                 Scaled(place.top, dpi_), Scaled(place.width, dpi_),
                 Scaled(MadeHeight(control), dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Also runs from Create, before any controls exist, so an override must cope with Control
  // returning null.
  ControlsLaidOut();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32Window::KeepOnMonitor() {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  RECT whole;
  if (!GetWindowRect(hwnd_, &whole) ||
      !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST),
                       &monitor))
    return;
  const ScreenRect fitted =
      FitOnScreen(ToScreenRect(whole), ToScreenRect(monitor.rcWork));
  // Only the position is compared and changed; the size is left alone.
  if (fitted.left == whole.left && fitted.top == whole.top) return;
  SetWindowPos(hwnd_, nullptr, fitted.left, fitted.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// An override should pass on what it doesn't use, or WM_DPICHANGED no longer lays the window out.
LRESULT Win32Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DPICHANGED) {
    // Moved to a display of another resolution: the size that the system
    // suggests, and the controls laid out again.
    const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
    // Takes only the suggested corner; LayOut sets the size from the new dpi.
    SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut(HIWORD(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::Procedure(HWND hwnd, UINT message, WPARAM wparam,
                                        LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* window = static_cast<Win32Window*>(create->lpCreateParams);
    // Set here because messages arrive before CreateWindowExW returns, and HandleMessage needs the
    // handle.
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(window));
  }
  auto* window =
      reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages come before WM_NCCREATE, when no object is attached yet.
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  // The window's last message, kept from HandleMessage. Clearing the handle stops the destructor
  // from destroying the window again.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return window->HandleMessage(message, wparam, lparam);
}

}  // namespace frg::win32
