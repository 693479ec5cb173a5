// TfmSelectDir: the controls, the placement on creation (kept on the
// screen), and the close routes that all end a modal showing with the
// result Accepted.
#include "ui/qt/select_dir_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "ui/dialog_placement.h"
#include "ui/qt/keep_on_screen.h"
#include "ui/qt/placed_widget.h"
#include "ui/qt/return_presses_button.h"
#include "ui/qt/window_font.h"

TfmSelectDir* fmSelectDir = nullptr;

QPoint SelectDirPlacement(const QSize& screen, const QSize& inner,
                          const QMargins& frame) {
  const QSize whole = inner.grownBy(frame);
  const frg::DialogPlace place = frg::SelectDirPlace(
      screen.width(), screen.height(), whole.width(), whole.height());
  return QPoint(place.left, place.top);
}

TfmSelectDir::TfmSelectDir(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setFont(WindowFont());
  // At the stored place, replaced by FormCreate.
  PlaceWindow(this, frg::layout::fmSelectDir);
  CreateControls();
  FormCreate(this);
}

void TfmSelectDir::CreateControls() {
  namespace layout = frg::layout;
  dlbPathDir = Placed(new DirectoryListBox(this), layout::dlbPathDir);
  dcbPathDrive = Placed(new DriveComboBox(this), layout::dcbPathDrive);
  dcbPathDrive->SetDirList(dlbPathDir);
  btOK = Placed(new QPushButton(LayoutText(layout::btOK), this), layout::btOK);
  btCancel = Placed(new QPushButton(LayoutText(layout::btCancel), this),
                    layout::btCancel);
  // Enter belongs to the folder list and to a focused button, never to a
  // default button of the dialog.
  btOK->setAutoDefault(false);
  btCancel->setAutoDefault(false);
  PressOnReturn(btOK);
  PressOnReturn(btCancel);

  setTabOrder(dlbPathDir, dcbPathDrive);
  setTabOrder(dcbPathDrive, btOK);
  setTabOrder(btOK, btCancel);

  connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(btOK); });
  connect(btCancel, &QPushButton::clicked, this,
          [this] { btCancelClick(btCancel); });
  for (QObject* component :
       {static_cast<QObject*>(this), static_cast<QObject*>(dlbPathDir),
        static_cast<QObject*>(dcbPathDrive), static_cast<QObject*>(btOK),
        static_cast<QObject*>(btCancel)})
    component->installEventFilter(this);
}

QString TfmSelectDir::GetSelectedDir() const { return FSelectedDir; }

void TfmSelectDir::FormCreate(QObject* /*Sender*/) {
  FSelectedDir.clear();
  PlaceOnNearestScreen();
}

// On the screen nearest to the dialog where it stands now, by the whole
// bounds of that screen and the whole size of the dialog; then kept inside
// the screen's available area, where a large scale can push that place
// off it.  A dialog that has not been shown has no frame yet; it is placed
// again once the desktop has framed it (see event()).
void TfmSelectDir::PlaceOnNearestScreen() {
  const QScreen* screen = NearestScreen(frameGeometry());
  if (screen == nullptr) return;
  const QWindow* window = windowHandle();
  const QMargins frame =
      window != nullptr ? window->frameMargins() : QMargins();
  move(SelectDirPlacement(screen->geometry().size(), size(), frame));
  KeepOnScreen(this);
}

// The desktop frames a dialog only after it is shown, and tells the size
// of the frame a little later still: the first time the frame is known,
// the dialog goes where its whole size puts it.
bool TfmSelectDir::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (FrameNewlyKnown(this, event, &placed_with_frame_)) PlaceOnNearestScreen();
  return handled;
}

void TfmSelectDir::btOKClick(QObject* /*Sender*/) {
  FSelectedDir = dlbPathDir->Directory();
  close();
}

void TfmSelectDir::btCancelClick(QObject* /*Sender*/) { close(); }

void TfmSelectDir::ComponentKeyDown(QObject* /*Sender*/, int& Key,
                                    Qt::KeyboardModifiers /*Shift*/) {
  if (Key != Qt::Key_Escape) return;
  close();
  Key = 0;
}

void TfmSelectDir::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
  setResult(QDialog::Accepted);
  CanClose = true;
}

void TfmSelectDir::reject() { close(); }

bool TfmSelectDir::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key_event = static_cast<QKeyEvent*>(event);
  int key = key_event->key();
  ComponentKeyDown(watched, key, key_event->modifiers());
  return key == 0;  // a key that the handler used goes no further
}

// Every route of closing comes here: the query sets the result, and a
// modal showing ends with it.
void TfmSelectDir::closeEvent(QCloseEvent* event) {
  bool can_close = true;
  FormCloseQuery(this, can_close);
  if (!can_close) {
    event->ignore();
    return;
  }
  event->accept();
  done(result());
}
