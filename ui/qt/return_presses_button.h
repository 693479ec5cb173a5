// PressOnReturn: Return (and Enter on the keypad) presses a push button
// that has the focus, as Space does, in every window of the program; a
// button that does not have the focus is never pressed by it.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_RETURN_PRESSES_BUTTON_H_
#define FRG_UI_QT_RETURN_PRESSES_BUTTON_H_

class QPushButton;

// From now on Return pressed while `button` has the focus clicks it (when
// it is enabled) and goes no further.
void PressOnReturn(QPushButton* button);

#endif  // FRG_UI_QT_RETURN_PRESSES_BUTTON_H_
