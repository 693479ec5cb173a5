// Both windows on a small screen at a large scale factor: a virtual
// 1024 x 768 screen, with QT_SCALE_FACTOR set by the test's registration
// (1.5, and 3, where the windows no longer fit at all).  The main window's
// place (211, 149) and the folder dialog's own place are kept where the
// window fits and moved inside the screen's available area where it does
// not, with the desktop's frame counted; at 1.5 both browse buttons are
// on the screen.
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

#include "recording_prompts.h"
#include "ui/qt/main_window.h"
#include "ui/screen_fit.h"
#include "ui/qt/select_dir_dialog.h"
#include "ui/window_layout.h"

namespace {

frg::ScreenRect ToScreenRect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.width(), rect.height()};
}

// Where the rule puts a window whose frame wants to stand at `wanted`.
QPoint Fitted(const QPoint& wanted, const QRect& frame, const QRect& area) {
  const frg::ScreenRect fitted =
      frg::FitOnScreen({wanted.x(), wanted.y(), frame.width(), frame.height()},
                       ToScreenRect(area));
  return QPoint(fitted.left, fitted.top);
}

// At a scale factor such as 1.5 a place passes through the device's
// whole pixels and comes back up to one of Qt's pixels off.
bool Near(const QPoint& actual, const QPoint& expected) {
  const QPoint off = actual - expected;
  return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
}

bool Framed(const QWidget& window) {
  return window.windowHandle() != nullptr &&
         !window.windowHandle()->frameMargins().isNull();
}

// The frame around a window's client area, as its geometries tell it.
QMargins FrameOf(const QWidget& window) {
  const QRect whole = window.frameGeometry(), inner = window.geometry();
  return QMargins(inner.left() - whole.left(), inner.top() - whole.top(),
                  whole.right() - inner.right(),
                  whole.bottom() - inner.bottom());
}

QRect OnScreen(const QWidget* control) {
  return QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
}

}  // namespace

class SmallScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void mainWindow();
  void folderDialog();
};

void SmallScreenTest::mainWindow() {
  TForm1 form(std::make_shared<RecordingPrompts>(), {});
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTRY_VERIFY(Framed(form));
  const QRect area = form.screen()->availableGeometry();
  const QPoint place(frg::layout::Form1.left, frg::layout::Form1.top);
  // At this scale the window does not fit at its place.
  QVERIFY(place.x() + form.frameGeometry().width() > area.right() + 1);
  QTRY_VERIFY2(Near(form.frameGeometry().topLeft(),
                    Fitted(place, form.frameGeometry(), area)),
               qPrintable(QStringLiteral("at %1, %2")
                              .arg(form.frameGeometry().left())
                              .arg(form.frameGeometry().top())));
  if (form.frameGeometry().width() > area.width()) return;
  QVERIFY(form.frameGeometry().right() >= area.right() - 1);  // moved, no more
  QVERIFY(area.contains(form.frameGeometry()));
  QVERIFY(area.contains(OnScreen(form.Button1)));
  QVERIFY(area.contains(OnScreen(form.Button2)));
}

void SmallScreenTest::folderDialog() {
  TfmSelectDir dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QTRY_VERIFY(Framed(dialog));
  const QScreen* screen = dialog.screen();
  const QPoint rule = SelectDirPlacement(screen->geometry().size(),
                                         dialog.size(), FrameOf(dialog));
  QTRY_VERIFY(
      Near(dialog.frameGeometry().topLeft(),
           Fitted(rule, dialog.frameGeometry(), screen->availableGeometry())));
  QVERIFY(screen->availableGeometry().contains(dialog.frameGeometry()));
}

QTEST_MAIN(SmallScreenTest)
#include "small_screen_test.moc"
