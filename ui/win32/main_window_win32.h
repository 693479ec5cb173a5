// TForm1 on the Win32 API: the main window of frg-recover-gui.exe, and
// Form1, its single instance.
//
// The window builds its controls (two labels, two edit boxes with their
// "..." buttons, Button3 "Start"/"Stop", the progress bar) at their places
// for the display's resolution, stands at its own place wherever it fits
// on its monitor (and is moved inside where it does not, at a high
// resolution on a small screen), runs Timer1, hands every event to the
// window's core (main_window_core.h), which decides everything, and
// carries out what the core asks of it as its MainWindowView.  Return
// presses the focused push button, as Space does.
//
// Closing the window, by any route, hides it and ends the message loops
// (with WM_QUIT, which also closes a box or dialog that is open); the
// program's main routine destroys the window afterwards, which stops and
// awaits a worker that still runs.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_WIN32_MAIN_WINDOW_WIN32_H_
#define FRG_UI_WIN32_MAIN_WINDOW_WIN32_H_

#include <windows.h>

#include <memory>
#include <string>

#include "ui/main_window_core.h"
#include "ui/win32/desktop_prompts_win32.h"
#include "ui/win32/win32_window.h"

namespace frg::win32 {

// The controls' identifiers.  None is IDOK or IDCANCEL, which the system's
// keyboard handling sends for Return and Esc.
enum Form1Control {
  kLabel1 = 101,
  kEdit1,
  kButton1,
  kLabel2,
  kEdit2,
  kButton2,
  kButton3,
  kProgressBar1,
};

class TForm1 final : public Win32Window, private MainWindowView {
 public:
  // The window with the real worker and the real prompts.
  TForm1();
  TForm1(std::shared_ptr<Win32Prompts> prompts, WorkerFactory make_worker);
  ~TForm1() override;  // runs FormDestroy

  // False when the system could not make the window.
  bool Created() const { return hwnd() != nullptr; }
  void Show(int how);
  // The window was closed (by any route); the program is ending.
  bool Closed() const { return closed_; }

  HWND Label1() const { return Control(kLabel1); }
  HWND Edit1() const { return Control(kEdit1); }
  HWND Button1() const { return Control(kButton1); }
  HWND Label2() const { return Control(kLabel2); }
  HWND Edit2() const { return Control(kEdit2); }
  HWND Button2() const { return Control(kButton2); }
  HWND Button3() const { return Control(kButton3); }
  HWND ProgressBar1() const { return Control(kProgressBar1); }

  // Handlers.
  void FormCreate(HWND Sender);
  void FormDestroy(HWND Sender);
  void Button1Click(HWND Sender);  // browse for the source folder
  void Button2Click(HWND Sender);  // browse for the destination folder
  void Button3Click(HWND Sender);  // start, or stop after asking
  void Timer1Timer(HWND Sender);   // polls the worker

  bool KeyDown(HWND focus, WPARAM key) override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void ButtonClicked(int id);
  HWND EditOf(FolderBox box) const;
  HWND BoxOwner() const;

  // MainWindowView: what the core asks of this window.
  std::string FolderText(FolderBox box) override;
  void SetFolderText(FolderBox box, const std::string& text) override;
  void SetFolderBoxEnabled(FolderBox box, bool enabled) override;
  void SetButton3Text(const std::string& text) override;
  void SetButton3Enabled(bool enabled) override;
  void SetProgress(int position) override;
  void StopTimer() override;
  void Close() override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  bool OpenWithDesktop(const std::string& path) override;
  std::string ChooseFolder() override;

  std::shared_ptr<Win32Prompts> prompts_;
  std::unique_ptr<MainWindowCore> core_;
  HWND focus_ = nullptr;  // the control that had the focus last
  bool closed_ = false;
};

// The main window of the program, created by the program's main routine.
extern TForm1* Form1;

}  // namespace frg::win32

#endif  // FRG_UI_WIN32_MAIN_WINDOW_WIN32_H_
