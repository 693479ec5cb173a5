// TForm1 on the Win32 API: the controls and their places, the events
// handed to the core, and the core's requests carried out with the
// wide-character API.
#include "ui/win32/main_window_win32.h"

#include <commctrl.h>

#include <vector>

#include "platform/win32_path.h"

namespace frg::win32 {

TForm1* Form1 = nullptr;

namespace {

constexpr UINT_PTR kTimer1 = 1;
constexpr DWORD kStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

const std::vector<ControlPlace>& Places() {
  constexpr DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
  constexpr DWORD kEdit = WS_TABSTOP | ES_AUTOHSCROLL;
  constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON;
  // In the tab order: Edit1, Button1, Edit2, Button2, Button3.
  static const std::vector<ControlPlace> places = {
      {kLabel1, L"STATIC", kLabel, 0, layout::Label1},
      {kEdit1, L"EDIT", kEdit, WS_EX_CLIENTEDGE, layout::Edit1},
      {kButton1, L"BUTTON", kButton, 0, layout::Button1},
      {kLabel2, L"STATIC", kLabel, 0, layout::Label2},
      {kEdit2, L"EDIT", kEdit, WS_EX_CLIENTEDGE, layout::Edit2},
      {kButton2, L"BUTTON", kButton, 0, layout::Button2},
      {kButton3, L"BUTTON", kButton, 0, layout::Button3},
      {kProgressBar1, PROGRESS_CLASSW, 0, 0, layout::ProgressBar1},
  };
  return places;
}

std::unique_ptr<TWorkThread> MakeRealWorker() {
  return std::make_unique<TWorkThread>();
}

std::string Utf8(const std::wstring& text) {
  return plat::win32::Narrow(text, CP_UTF8);
}

std::wstring TextOf(HWND control) {
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  return text;
}

}  // namespace

TForm1::TForm1() : TForm1(std::make_shared<DesktopPrompts>(), MakeRealWorker) {}

TForm1::TForm1(std::shared_ptr<Win32Prompts> prompts, WorkerFactory make_worker)
    : prompts_(std::move(prompts)) {
  if (!Create(L"TForm1", kStyle, 0, layout::Form1)) return;
  CreateControls(Places());
  // At its place where the whole window, laid out for the monitor's
  // resolution, fits on the monitor; moved inside where it does not.
  KeepOnMonitor();
  SendMessageW(ProgressBar1(), PBM_SETRANGE32, 0, 100);
  SendMessageW(ProgressBar1(), PBM_SETPOS, 0, 0);
  MainWindowView* view = this;
  core_ = std::make_unique<MainWindowCore>(view, std::move(make_worker));
  // Polls from creation to the end of the program.
  SetTimer(hwnd(), kTimer1, kPollIntervalMs, nullptr);
}

TForm1::~TForm1() { FormDestroy(hwnd()); }

void TForm1::Show(int how) {
  ShowWindow(hwnd(), how);
  UpdateWindow(hwnd());
  SetFocus(Edit1());
}

void TForm1::FormCreate(HWND /*Sender*/) {
  if (core_) core_->FormCreate();
}

void TForm1::FormDestroy(HWND /*Sender*/) {
  if (core_) core_->FormDestroy();
}

void TForm1::Button1Click(HWND /*Sender*/) { core_->Button1Click(); }

void TForm1::Button2Click(HWND /*Sender*/) { core_->Button2Click(); }

void TForm1::Button3Click(HWND /*Sender*/) { core_->Button3Click(); }

void TForm1::Timer1Timer(HWND /*Sender*/) { core_->Timer1Timer(); }

// Return presses the focused push button.
bool TForm1::KeyDown(HWND focus, WPARAM key) {
  if (key != VK_RETURN) return false;
  if (focus != Button1() && focus != Button2() && focus != Button3())
    return false;
  SendMessageW(focus, BM_CLICK, 0, 0);
  return true;
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) ButtonClicked(LOWORD(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kTimer1 && core_) Timer1Timer(hwnd());
      return 0;
    case WM_CLOSE:  // the close box, the system menu, Alt+F4
      Close();
      return 0;
    case WM_ACTIVATE:
      // The focus goes back to the control that had it.
      if (LOWORD(wparam) == WA_INACTIVE) {
        focus_ = GetFocus();
      } else {
        SetFocus(focus_ != nullptr && IsChild(hwnd(), focus_) ? focus_
                                                              : Edit1());
      }
      return 0;
    default:
      return Win32Window::HandleMessage(message, wparam, lparam);
  }
}

void TForm1::ButtonClicked(int id) {
  if (!core_) return;
  switch (id) {
    case kButton1:
      Button1Click(Button1());
      break;
    case kButton2:
      Button2Click(Button2());
      break;
    case kButton3:
      Button3Click(Button3());
      break;
    default:
      break;
  }
}

HWND TForm1::EditOf(FolderBox box) const {
  return box == FolderBox::kSource ? Edit1() : Edit2();
}

std::string TForm1::FolderText(FolderBox box) {
  return Utf8(TextOf(EditOf(box)));
}

void TForm1::SetFolderText(FolderBox box, const std::string& text) {
  SetWindowTextW(EditOf(box), plat::win32::Wide(text).c_str());
}

void TForm1::SetFolderBoxEnabled(FolderBox box, bool enabled) {
  EnableWindow(EditOf(box), enabled);
}

void TForm1::SetButton3Text(const std::string& text) {
  SetWindowTextW(Button3(), plat::win32::Wide(text).c_str());
}

void TForm1::SetButton3Enabled(bool enabled) {
  EnableWindow(Button3(), enabled);
}

void TForm1::SetProgress(int position) {
  SendMessageW(ProgressBar1(), PBM_SETPOS, WPARAM(position), 0);
}

void TForm1::StopTimer() { KillTimer(hwnd(), kTimer1); }

// Hides the window and ends every message loop; the main routine
// destroys the window once its loop has ended.
void TForm1::Close() {
  if (closed_) return;
  closed_ = true;
  ShowWindow(hwnd(), SW_HIDE);
  PostQuitMessage(0);
}

void TForm1::ShowMessage(const std::string& text) {
  prompts_->ShowMessage(BoxOwner(), plat::win32::Wide(text));
}

bool TForm1::AskYesNo(const std::string& caption, const std::string& text) {
  return prompts_->AskYesNo(BoxOwner(), plat::win32::Wide(caption),
                            plat::win32::Wide(text));
}

// The program's window that is active (the folder dialog, when a run ends
// while it is open), else this one: the box keeps the user's window from
// input while it is open and hands it back the activation, and with it
// the keyboard, when it closes.
HWND TForm1::BoxOwner() const {
  const HWND active = GetActiveWindow();
  return active != nullptr && Win32Window::FromHandle(active) != nullptr
             ? active
             : hwnd();
}

bool TForm1::OpenWithDesktop(const std::string& path) {
  return prompts_->OpenWithDesktop(plat::win32::Wide(path));
}

std::string TForm1::ChooseFolder() { return Utf8(prompts_->ChooseFolder()); }

}  // namespace frg::win32
