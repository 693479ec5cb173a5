// What the main window asks of the person at the desk: a simple message
// box, the Yes/No confirmation before a run is stopped, and opening a file
// with the desktop's own handler.
//
// The window holds a UserPrompts and never calls the toolkit's boxes or the
// desktop directly, so that another implementation can answer in its place.
// DesktopPrompts is the real one: modal boxes and the desktop services.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_USER_PROMPTS_H_
#define FRG_UI_QT_USER_PROMPTS_H_

#include <QString>

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // A modal box with `text`, no icon and one OK button, centred on the
  // screen; returns when it is closed.
  virtual void ShowMessage(const QString& text) = 0;
  // A modal Yes/No box with `caption` and `text`, No as the default button
  // and no icon, blocking every window of the program; true only for Yes.
  virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
  // Opens the file `path` with the desktop's handler for it.  False when
  // the desktop has no handler for it or could not start one.
  virtual bool OpenWithDesktop(const QString& path) = 0;
};

// The real prompts: QMessageBox, and the desktop's opener (xdg-open on
// Linux and other free desktops, whose exit status tells whether an
// application took the file; QDesktopServices elsewhere).
class DesktopPrompts final : public UserPrompts {
 public:
  void ShowMessage(const QString& text) override;
  bool AskYesNo(const QString& caption, const QString& text) override;
  bool OpenWithDesktop(const QString& path) override;
};

#endif  // FRG_UI_QT_USER_PROMPTS_H_
