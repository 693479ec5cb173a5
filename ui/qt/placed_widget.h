// A Qt widget put where the layout table (window_layout.h) says: its
// object name, its geometry, and the table's text as a QString.
//
// User-interface thread.
#ifndef FRG_UI_QT_PLACED_WIDGET_H_
#define FRG_UI_QT_PLACED_WIDGET_H_

#include <QString>
#include <QWidget>

#include "ui/window_layout.h"

// The table's text of `place`.
inline QString LayoutText(const frg::layout::Place& place) {
  return QString::fromUtf8(place.text);
}

// Names and places `widget` as `place` says; returns it.
template <typename Widget>
Widget* Placed(Widget* widget, const frg::layout::Place& place) {
  widget->setObjectName(QString::fromLatin1(place.name));
  widget->setGeometry(place.left, place.top, place.width, place.height);
  return widget;
}

// Names a top-level window as `place` says, with its title, its client
// area's size and its place on the screen.
inline void PlaceWindow(QWidget* window, const frg::layout::Place& place) {
  window->setObjectName(QString::fromLatin1(place.name));
  window->setWindowTitle(LayoutText(place));
  window->setFixedSize(place.width, place.height);  // not sizeable
  window->move(place.left, place.top);
}

#endif  // FRG_UI_QT_PLACED_WIDGET_H_
