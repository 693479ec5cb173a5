// What the Win32 main window asks of the person at the desk: the simple
// message box, the Yes/No confirmation before a run is stopped, the
// shell's "open" action, and a folder chosen in a fresh folder dialog.
//
// The window holds a Win32Prompts and never calls the boxes, the shell or
// the dialog directly, so that a test can answer in a person's place.
// DesktopPrompts is the real one.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_WIN32_DESKTOP_PROMPTS_WIN32_H_
#define FRG_UI_WIN32_DESKTOP_PROMPTS_WIN32_H_

#include <windows.h>

#include <string>

namespace frg::win32 {

class Win32Prompts {
 public:
  virtual ~Win32Prompts() = default;

  // A modal box with `text`, no icon and one OK button, centred on the
  // screen, owned by `owner`: the owner takes no input while the box is
  // open, and gets the activation and the keyboard back when it closes.
  virtual void ShowMessage(HWND owner, const std::wstring& text) = 0;
  // A modal Yes/No box owned by `owner` in the same way, No the default
  // button, no icon; true only for Yes.
  virtual bool AskYesNo(HWND owner, const std::wstring& caption,
                        const std::wstring& text) = 0;
  // The shell's "open" action on `path`, with the file's folder as the
  // working folder, shown maximised.  False when the shell reported a
  // failure (no application for the file, or it could not be started).
  virtual bool OpenWithDesktop(const std::wstring& path) = 0;
  // A fresh folder dialog without an owner, shown modally; the folder
  // taken with its open button, or "".
  virtual std::wstring ChooseFolder() = 0;
};

class DesktopPrompts final : public Win32Prompts {
 public:
  void ShowMessage(HWND owner, const std::wstring& text) override;
  bool AskYesNo(HWND owner, const std::wstring& caption,
                const std::wstring& text) override;
  bool OpenWithDesktop(const std::wstring& path) override;
  std::wstring ChooseFolder() override;
};

// The program's title: the name of its executable without ".exe", which
// the program leaves as it is; the caption of the simple message box.
std::wstring ProgramTitle();

}  // namespace frg::win32

#endif  // FRG_UI_WIN32_DESKTOP_PROMPTS_WIN32_H_
