// TfmSelectDir on the Win32 API: the controls, the placement on creation,
// the folder and drive lists, the modal showing and the close routes.
#include "ui/win32/select_dir_dialog_win32.h"

#include <windowsx.h>

#include "ui/dialog_placement.h"
#include "ui/win32/message_loop.h"

namespace frg::win32 {

TfmSelectDir* fmSelectDir = nullptr;

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
// Of the folder list, at 96 dots per inch.
constexpr int kItemHeight = layout::kDirItemHeight;
constexpr int kDriveListRows = 8;  // of the drive list when it is open

const std::vector<ControlPlace>& Places() {
  // In the tab order: dlbPathDir, dcbPathDrive, btOK, btCancel.
  static const std::vector<ControlPlace> places = {
      {kPathDir, L"LISTBOX",
       WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
           LBS_HASSTRINGS,
       WS_EX_CLIENTEDGE, layout::dlbPathDir},
      {kPathDrive, L"COMBOBOX",
       WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0,
       layout::dcbPathDrive,
       layout::dcbPathDrive.height + kDriveListRows * kItemHeight},
      {kOK, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, layout::btOK},
      {kCancel, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, layout::btCancel},
  };
  return places;
}

}  // namespace

TfmSelectDir::TfmSelectDir() {
  // At the stored place; FormCreate puts the dialog where it belongs.
  if (!Create(L"TfmSelectDir", kStyle, kExStyle, layout::fmSelectDir)) return;
  CreateControls(Places());
  directory_ = CurrentFolder();
  FillDrives();
  FillList();
  FollowDrive();
  FormCreate(hwnd());
}

void TfmSelectDir::FormCreate(HWND /*Sender*/) {
  FSelectedDir.clear();
  // The monitor nearest to the dialog where it stands now, by its whole
  // bounds (not its work area), and the dialog's whole size.
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST),
                       &monitor))
    return;
  RECT whole;
  GetWindowRect(hwnd(), &whole);
  const DialogPlace place =
      SelectDirPlace(monitor.rcMonitor.right - monitor.rcMonitor.left,
                     monitor.rcMonitor.bottom - monitor.rcMonitor.top,
                     whole.right - whole.left, whole.bottom - whole.top);
  SetWindowPos(hwnd(), nullptr, place.left, place.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Then inside the work area of its monitor, where a high resolution
  // pushes that place off it.
  KeepOnMonitor();
}

void TfmSelectDir::ShowModal() {
  ended_ = false;
  const HWND had_focus = GetFocus();
  {
    // The others are enabled again before this one is hidden, so that the
    // activation goes back to them.
    OtherWindowsDisabled others(hwnd());
    ShowWindow(hwnd(), SW_SHOW);
    SetFocus(dlbPathDir());
    RunModalLoop(ended_);
  }
  ShowWindow(hwnd(), SW_HIDE);
  // The control that had the focus before gets it back.
  if (had_focus != nullptr && IsWindow(had_focus) && IsWindowEnabled(had_focus))
    SetFocus(had_focus);
}

bool TfmSelectDir::OpenDirectory(const std::wstring& folder) {
  const std::wstring open = FolderForm(folder);
  if (!EnterFolder(open)) return false;
  directory_ = open;
  FillList();
  FollowDrive();
  return true;
}

void TfmSelectDir::btOKClick(HWND /*Sender*/) {
  FSelectedDir = directory_;
  CloseDialog();
}

void TfmSelectDir::btCancelClick(HWND /*Sender*/) { CloseDialog(); }

void TfmSelectDir::ComponentKeyDown(HWND /*Sender*/, WORD& Key,
                                    UINT /*Shift*/) {
  if (Key != VK_ESCAPE) return;
  CloseDialog();
  Key = 0;
}

void TfmSelectDir::FormCloseQuery(HWND /*Sender*/, bool& CanClose) {
  modal_result_ = IDOK;
  CanClose = true;
}

// Every route of closing comes here: the query sets the result, and a
// modal showing ends with it.
void TfmSelectDir::CloseDialog() {
  bool can_close = true;
  FormCloseQuery(hwnd(), can_close);
  if (can_close) ended_ = true;
}

// Esc from any control or the dialog itself; Return opens the highlighted
// entry of the folder list and presses a focused button.
bool TfmSelectDir::KeyDown(HWND focus, WPARAM key) {
  WORD code = WORD(key);
  ComponentKeyDown(focus, code, 0);
  if (code == 0) return true;
  if (key != VK_RETURN) return false;
  if (focus == dlbPathDir()) {
    OpenHighlightedEntry();
    return true;
  }
  if (focus == btOK() || focus == btCancel()) {
    SendMessageW(focus, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

LRESULT TfmSelectDir::HandleMessage(UINT message, WPARAM wparam,
                                    LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CLOSE:  // the close box, the system menu, Alt+F4
      CloseDialog();
      return 0;
    default:
      return Win32Window::HandleMessage(message, wparam, lparam);
  }
}

void TfmSelectDir::Command(int id, int code) {
  if (id == kOK && code == BN_CLICKED) {
    btOKClick(btOK());
  } else if (id == kCancel && code == BN_CLICKED) {
    btCancelClick(btCancel());
  } else if (id == kPathDir && code == LBN_DBLCLK) {
    OpenHighlightedEntry();
  } else if (id == kPathDrive && code == CBN_SELCHANGE) {
    // Arrowing through the open list chooses nothing until it closes.
    if (!ComboBox_GetDroppedState(dcbPathDrive())) ChooseDrive();
  } else if (id == kPathDrive && code == CBN_CLOSEUP) {
    ChooseDrive();
  }
}

// The folder list's items 16 pixels high, the closed drive list 19.
void TfmSelectDir::ControlsLaidOut() {
  const HWND list = dlbPathDir(), drives = dcbPathDrive();
  if (list == nullptr || drives == nullptr) return;
  ListBox_SetItemHeight(list, 0, Scaled(kItemHeight, dpi()));
  RECT closed;
  GetWindowRect(drives, &closed);
  const int field = int(SendMessageW(drives, CB_GETITEMHEIGHT, WPARAM(-1), 0));
  const int wanted = Scaled(layout::dcbPathDrive.height, dpi());
  SendMessageW(drives, CB_SETITEMHEIGHT, WPARAM(-1),
               field + wanted - (closed.bottom - closed.top));
}

void TfmSelectDir::OpenHighlightedEntry() {
  const int index = ListBox_GetCurSel(dlbPathDir());
  if (index < 0 || size_t(index) >= entries_.size()) return;
  // The entries go with the refill, so the path is copied first.
  const std::wstring path = entries_[size_t(index)].path;
  OpenDirectory(path);
}

// The way down from the root to the open folder, then its subfolders; the
// open folder is highlighted.
void TfmSelectDir::FillList() {
  const HWND list = dlbPathDir();
  entries_ = FolderEntries(directory_);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ListBox_ResetContent(list);
  int open_row = 0;
  for (size_t row = 0; row < entries_.size(); ++row) {
    ListBox_AddString(list, entries_[row].label.c_str());
    if (entries_[row].on_the_way) open_row = int(row);
  }
  ListBox_SetCurSel(list, open_row);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void TfmSelectDir::FillDrives() {
  drives_ = DriveRoots();
  for (const std::wstring& root : drives_)
    ComboBox_AddString(dcbPathDrive(), root.c_str());
}

// Shows the open folder's drive, adding it when the system did not list
// it (a share, for one).
void TfmSelectDir::FollowDrive() {
  const std::wstring root = RootOf(directory_);
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (CompareStringOrdinal(drives_[i].c_str(), -1, root.c_str(), -1, TRUE) ==
        CSTR_EQUAL) {
      ComboBox_SetCurSel(dcbPathDrive(), int(i));
      return;
    }
  }
  drives_.push_back(root);
  ComboBox_SetCurSel(dcbPathDrive(),
                     ComboBox_AddString(dcbPathDrive(), root.c_str()));
}

// The list goes to the chosen drive's current folder, or to its root; a
// drive that cannot be entered (no medium, say) leaves the list where it
// was.
void TfmSelectDir::ChooseDrive() {
  const int index = ComboBox_GetCurSel(dcbPathDrive());
  if (index < 0 || size_t(index) >= drives_.size()) return;
  const std::wstring root = drives_[size_t(index)];
  if (CompareStringOrdinal(root.c_str(), -1, RootOf(directory_).c_str(), -1,
                           TRUE) == CSTR_EQUAL)
    return;
  if (!OpenDirectory(DriveCurrentFolder(root)) && !OpenDirectory(root)) {
    MessageBeep(MB_OK);
    FollowDrive();
  }
}

}  // namespace frg::win32
