// TfmSelectDir on the Win32 API: the folder dialog behind the main
// window's "..." buttons, and fmSelectDir, the instance that the program
// creates at its start and never shows.
//
// The folder list dlbPathDir stands at one folder, its open folder, which
// is the process's current folder when the dialog is made: it shows the
// root, each folder on the way down, and the open folder's subfolders.
// Opening an entry (a double click, or Return) makes it the open folder
// and the process's current folder; an entry that is merely highlighted
// changes nothing.  The drive list dcbPathDrive shows the drives and the
// open folder's drive; choosing a drive moves the list to that drive's
// current folder.
//
// A dialog is created, shown modally once, closed and read with
// GetSelectedDir: the folder taken is the open folder at the moment the
// open button is pressed; the cancel button, Esc from any control and the
// close box leave it empty.  Every way of closing passes FormCloseQuery,
// which sets the modal result to OK (1).
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_WIN32_SELECT_DIR_DIALOG_WIN32_H_
#define FRG_UI_WIN32_SELECT_DIR_DIALOG_WIN32_H_

#include <windows.h>

#include <string>
#include <vector>

#include "ui/win32/folder_entries.h"
#include "ui/win32/win32_window.h"

namespace frg::win32 {

enum SelectDirControl {
  kPathDir = 201,  // dlbPathDir
  kPathDrive,      // dcbPathDrive
  kOK,             // btOK
  kCancel,         // btCancel
};

class TfmSelectDir final : public Win32Window {
 public:
  TfmSelectDir();

  HWND dlbPathDir() const { return Control(kPathDir); }
  HWND dcbPathDrive() const { return Control(kPathDrive); }
  HWND btOK() const { return Control(kOK); }
  HWND btCancel() const { return Control(kCancel); }

  // The folder taken with the open button; empty until then.
  std::wstring GetSelectedDir() const { return FSelectedDir; }
  // Shows the dialog, disabling the program's other windows, until it is
  // closed or the program ends.
  void ShowModal();
  int ModalResult() const { return modal_result_; }
  // The folder list's open folder: full, without a trailing "\" except at
  // a root.
  std::wstring Directory() const { return directory_; }
  // Makes `folder` the list's open folder and the process's current
  // folder.  False, and nothing changes, when it cannot be entered.
  bool OpenDirectory(const std::wstring& folder);

  // Handlers.
  void FormCreate(HWND Sender);
  void btOKClick(HWND Sender);
  void btCancelClick(HWND Sender);
  // Closes the dialog on Esc and then clears `Key`; every other key goes
  // on to the control as usual.
  void ComponentKeyDown(HWND Sender, WORD& Key, UINT Shift);
  void FormCloseQuery(HWND Sender, bool& CanClose);

  bool KeyDown(HWND focus, WPARAM key) override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ControlsLaidOut() override;

 private:
  void CloseDialog();
  void Command(int id, int code);
  void OpenHighlightedEntry();
  void FillList();
  void FillDrives();
  void FollowDrive();
  void ChooseDrive();

  std::wstring FSelectedDir;
  std::wstring directory_;
  std::vector<FolderEntry> entries_;
  std::vector<std::wstring> drives_;
  int modal_result_ = 0;
  bool ended_ = false;
};

// The dialog made at program start, never shown or read.
extern TfmSelectDir* fmSelectDir;

}  // namespace frg::win32

#endif  // FRG_UI_WIN32_SELECT_DIR_DIALOG_WIN32_H_
