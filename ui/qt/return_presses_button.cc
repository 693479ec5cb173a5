// PressOnReturn: an event filter owned by the button it serves.
#include "ui/qt/return_presses_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPushButton>

namespace {

class ReturnPressesButton final : public QObject {
 public:
  explicit ReturnPressesButton(QPushButton* button)
      : QObject(button), button_(button) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != button_ || event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    button_->click();  // does nothing while the button is disabled
    return true;
  }

 private:
  QPushButton* button_;
};

}  // namespace

void PressOnReturn(QPushButton* button) {
  button->installEventFilter(new ReturnPressesButton(button));
}
