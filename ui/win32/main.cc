// frg-recover-gui.exe: the program's main routine on Windows.  Creates the
// main window Form1 and the folder dialog fmSelectDir (never shown), runs
// the message loop until the main window closes by any route, and destroys
// both on the way out; destroying Form1 stops and awaits a worker that
// still runs.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "ui/win32/main_window_win32.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/select_dir_dialog_win32.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/,
                    PWSTR /*command_line*/, int show) {
  // The shell's "open" action needs COM on the thread that asks for it.
  const HRESULT com = CoInitializeEx(
      nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls = {sizeof(controls),
                                   ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  auto main_window = std::make_unique<frg::win32::TForm1>();
  if (!main_window->Created()) return 1;
  frg::win32::Form1 = main_window.get();
  auto select_dir = std::make_unique<frg::win32::TfmSelectDir>();
  frg::win32::fmSelectDir = select_dir.get();
  main_window->Show(show);
  const int result = frg::win32::RunMessageLoop();
  frg::win32::fmSelectDir = nullptr;
  select_dir.reset();
  frg::win32::Form1 = nullptr;
  main_window.reset();
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}
