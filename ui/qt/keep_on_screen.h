// The Qt windows kept wholly on their screen (screen_fit.h): each window
// asks for it once it has its place, and again once the desktop has
// framed it, since only then is its whole size known.  The screen is the
// one nearest to the window, its area what Qt calls the available
// geometry: the screen less the task bar and docks, in Qt's pixels (with
// QT_SCALE_FACTOR in effect).
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_KEEP_ON_SCREEN_H_
#define FRG_UI_QT_KEEP_ON_SCREEN_H_

class QEvent;
class QRect;
class QScreen;
class QWidget;

// The screen that holds the centre of `frame`, else the one whose bounds
// come nearest to it, else the primary screen.
QScreen* NearestScreen(const QRect& frame);

// Moves the top-level `window` as little as it takes for its whole frame
// to lie inside the available area of the screen nearest to it; a window
// that lies inside stays where it is.
void KeepOnScreen(QWidget* window);

// True for the first event of `window` at which the desktop's frame
// around it is known (a little after it is first shown); `*framed`
// remembers that it has come.
bool FrameNewlyKnown(const QWidget* window, const QEvent* event, bool* framed);

#endif  // FRG_UI_QT_KEEP_ON_SCREEN_H_
