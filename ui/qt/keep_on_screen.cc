// KeepOnScreen: the nearest screen, its available area, and the move.
#include "ui/qt/keep_on_screen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/screen_fit.h"

namespace {

frg::ScreenRect ToScreenRect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.width(), rect.height()};
}

// How far `point` lies outside `bounds`, across and down together.
int DistanceOutside(const QRect& bounds, const QPoint& point) {
  const int dx =
      std::max({bounds.left() - point.x(), 0, point.x() - bounds.right()});
  const int dy =
      std::max({bounds.top() - point.y(), 0, point.y() - bounds.bottom()});
  return dx + dy;
}

// The screen's available area, in Qt's pixels.  At a scale factor that
// is not whole, a window's place and size each pass through the device's
// whole pixels rounded, and the screen's size comes back rounded too: the
// area is taken one pixel smaller at its right and bottom, so that the
// window's last column and row of the device's pixels stay on the screen.
QRect UsableArea(const QScreen& screen, const QWidget& window) {
  QRect area = screen.availableGeometry();
  const qreal ratio = window.devicePixelRatioF();
  if (ratio != std::floor(ratio)) area.adjust(0, 0, -1, -1);
  return area;
}

}  // namespace

QScreen* NearestScreen(const QRect& frame) {
  const QPoint centre = frame.center();
  if (QScreen* screen = QGuiApplication::screenAt(centre)) return screen;
  QScreen* nearest = QGuiApplication::primaryScreen();
  int best = INT_MAX;
  for (QScreen* screen : QGuiApplication::screens()) {
    const int distance = DistanceOutside(screen->geometry(), centre);
    if (distance < best) {
      best = distance;
      nearest = screen;
    }
  }
  return nearest;
}

void KeepOnScreen(QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QScreen* screen = NearestScreen(frame);
  if (screen == nullptr) return;
  const frg::ScreenRect fitted = frg::FitOnScreen(
      ToScreenRect(frame), ToScreenRect(UsableArea(*screen, *window)));
  if (fitted.left != frame.left() || fitted.top != frame.top())
    window->move(fitted.left, fitted.top);  // the frame's top left corner
}

bool FrameNewlyKnown(const QWidget* window, const QEvent* event, bool* framed) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
      break;
    default:
      return false;
  }
  if (*framed || window->windowHandle() == nullptr ||
      window->windowHandle()->frameMargins().isNull())
    return false;
  *framed = true;
  return true;
}
