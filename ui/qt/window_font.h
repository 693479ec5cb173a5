// The font of both windows: "MS Sans Serif" at 8 points.  The windows'
// controls were placed for that narrow font; where it is missing, the
// closest widths among the common families stand in for it, so that the
// labels' texts fit their places as nearly as the fonts at hand allow.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_WINDOW_FONT_H_
#define FRG_UI_QT_WINDOW_FONT_H_

#include <QFont>

QFont WindowFont();

#endif  // FRG_UI_QT_WINDOW_FONT_H_
