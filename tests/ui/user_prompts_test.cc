// Tests of the real prompts, DesktopPrompts: the boxes that a person sees,
// inspected and answered while they are shown modally.
#include "ui/qt/user_prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Runs `inspect` on the next message box shown modally and then presses
// its button `answer`.
void AnswerNextBox(QMessageBox::StandardButton answer,
                   const std::function<void(QMessageBox*)>& inspect) {
  // The zero timer only queues the work: it runs once an event loop spins, which is the nested
  // loop of the modal box. So this must be called before the prompt, whose call blocks until the
  // box is answered.
  QTimer::singleShot(0, [answer, inspect] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // Inspection comes before the click, because the click ends the modal loop and the box may not
    // outlive it.
    inspect(box);
    if (QAbstractButton* button = box->button(answer)) button->click();
  });
}

// What Record copies out of a box, so that it can be compared after the box is gone. `seen` stays
// false when no message box was found.
struct SeenBox {
  bool seen = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  Qt::WindowModality modality = Qt::NonModal;
  // Starts as true, the opposite of what the tests expect, so only a real look at the box can
  // clear it.
  bool owned = true;
};

// The returned function keeps the pointer, so `*seen` must live until the prompt returns.
std::function<void(QMessageBox*)> Record(SeenBox* seen) {
  return [seen](QMessageBox* box) {
    seen->seen = true;
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->buttons = box->standardButtons();
    if (box->defaultButton() != nullptr)
      seen->default_button = box->standardButton(box->defaultButton());
    seen->modality = box->windowModality();
    seen->owned = box->parent() != nullptr;
  };
}

}  // namespace

class UserPromptsTest : public QObject {
  Q_OBJECT

 private slots:
  void askYesNo_data();
  void askYesNo();
  void showMessage();
};

void UserPromptsTest::askYesNo_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("yes");
  // The answer travels as an int and is cast back to a StandardButton in askYesNo.
  QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
  QTest::newRow("No") << int(QMessageBox::No) << false;
}

void UserPromptsTest::askYesNo() {
  QFETCH(int, answer);
  QFETCH(bool, yes);
  DesktopPrompts prompts;
  SeenBox seen;
  AnswerNextBox(QMessageBox::StandardButton(answer), Record(&seen));
  QCOMPARE(prompts.AskYesNo("Abort Dialog", "Stop now?"), yes);
  QVERIFY(seen.seen);
  QCOMPARE(seen.title, QStringLiteral("Abort Dialog"));
  QCOMPARE(seen.text, QStringLiteral("Stop now?"));
  QCOMPARE(seen.icon, QMessageBox::NoIcon);
  QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
  // Enter presses the default button, so a hasty key press answers No.
  QCOMPARE(seen.default_button, QMessageBox::No);
  QCOMPARE(seen.modality, Qt::ApplicationModal);
  QVERIFY(!seen.owned);
}

void UserPromptsTest::showMessage() {
  DesktopPrompts prompts;
  SeenBox seen;
  AnswerNextBox(QMessageBox::Ok, Record(&seen));
  prompts.ShowMessage("ERROR: Source path no found!");
  QVERIFY(seen.seen);
  QCOMPARE(seen.title, QCoreApplication::applicationName());
  QCOMPARE(seen.text, QStringLiteral("ERROR: Source path no found!"));
  QCOMPARE(seen.icon, QMessageBox::NoIcon);
  // QCOMPARE needs both sides of one type, hence the single button wrapped as a flag set.
  QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(seen.modality, Qt::ApplicationModal);
  QVERIFY(!seen.owned);
}

QTEST_MAIN(UserPromptsTest)
#include "user_prompts_test.moc"
