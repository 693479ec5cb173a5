// The real prompts of the Win32 main window: MessageBoxW with an owner
// window (a box without one leaves no window active when it closes, and
// the keyboard then reaches nothing until the user clicks a window),
// ShellExecuteW with the "open" action, and the folder dialog.
#include "ui/win32/desktop_prompts_win32.h"

#include <windows.h>
#include <shellapi.h>

#include "ui/win32/select_dir_dialog_win32.h"

namespace frg::win32 {

std::wstring ProgramTitle() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  name = name.substr(name.find_last_of(L"\\/:") + 1);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

void DesktopPrompts::ShowMessage(HWND owner, const std::wstring& text) {
  MessageBoxW(owner, text.c_str(), ProgramTitle().c_str(),
              MB_OK | MB_APPLMODAL);
}

bool DesktopPrompts::AskYesNo(HWND owner, const std::wstring& caption,
                              const std::wstring& text) {
  return MessageBoxW(owner, text.c_str(), caption.c_str(),
                     MB_YESNO | MB_DEFBUTTON2 | MB_APPLMODAL) == IDYES;
}

bool DesktopPrompts::OpenWithDesktop(const std::wstring& path) {
  // The working folder: the path up to and including its last "\" or ":".
  const size_t end = path.find_last_of(L"\\:");
  const std::wstring folder =
      end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
  const HINSTANCE result = ShellExecuteW(
      nullptr, L"open", path.c_str(), nullptr,
      folder.empty() ? nullptr : folder.c_str(), SW_SHOWMAXIMIZED);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

std::wstring DesktopPrompts::ChooseFolder() {
  TfmSelectDir dialog;
  dialog.ShowModal();
  return dialog.GetSelectedDir();
}

}  // namespace frg::win32
