// TfmSelectDir, the folder dialog behind the main window's "..." buttons,
// and fmSelectDir, the instance that the program creates at its start and
// never shows.
//
// A dialog is created, shown modally once, closed and read with
// GetSelectedDir.  The folder taken is the open folder of the list at the
// moment the open button is pressed; the cancel button, Esc from any
// control and the close box leave it empty.  Every way of closing passes
// FormCloseQuery, so a modal showing always ends with the result Accepted
// and the caller tells a choice from a cancel by GetSelectedDir alone.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_SELECT_DIR_DIALOG_H_
#define FRG_UI_QT_SELECT_DIR_DIALOG_H_

#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>

#include "ui/qt/directory_list_box.h"
#include "ui/qt/drive_combo_box.h"

class QCloseEvent;
class QEvent;
class QPushButton;

// Where a dialog goes on a screen of the whole size `screen`: its whole
// size is its client area `inner` with its `frame` (border and caption)
// around it; it stands centred across the screen, with its lower edge on
// the screen's middle line.  The place of the frame's top left corner, in
// desktop coordinates; the screen's own origin is not added.
QPoint SelectDirPlacement(const QSize& screen, const QSize& inner,
                          const QMargins& frame);

class TfmSelectDir : public QDialog {
  Q_OBJECT

 public:
  explicit TfmSelectDir(QWidget* parent = nullptr);

  // Controls, each also named by its objectName.
  DirectoryListBox* dlbPathDir;
  DriveComboBox* dcbPathDrive;
  QPushButton* btOK;
  QPushButton* btCancel;

  // The folder taken with the open button; empty until then.
  QString GetSelectedDir() const;

  // Handlers.
  void FormCreate(QObject* Sender);
  void btOKClick(QObject* Sender);
  void btCancelClick(QObject* Sender);
  // Closes the dialog on Esc and then clears `Key`; every other key goes on
  // to the control as usual.
  void ComponentKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
  void FormCloseQuery(QObject* Sender, bool& CanClose);

  // The toolkit's own cancel (Esc that reaches the dialog) closes like
  // every other route.
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void PlaceOnNearestScreen();

  QString FSelectedDir;
  // The place was reckoned with the frame that the desktop gave the shown
  // dialog; before it is shown, the frame is not known.
  bool placed_with_frame_ = false;
};

// The dialog made at program start, never shown or read.
extern TfmSelectDir* fmSelectDir;

#endif  // FRG_UI_QT_SELECT_DIR_DIALOG_H_
