// Widget tests of the main window TForm1: its controls, the refused and
// the successful start, the progress rule, the end of a run, the stop with
// its confirmation, closing during a run and the two browse buttons.
//
// The window gets RecordingPrompts instead of a person and, for most
// tests, a ScriptedWorker whose counters and end the test decides; one
// test runs a real job on a small tree.
#include "ui/qt/main_window.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "recording_prompts.h"
#include "tests/refusal_cases.h"
#include "recovery/repair/repair_job.h"
#include "scripted_worker.h"
#include "ui_test_support.h"

namespace {

// Gives the 8-bit form of a Qt path, for comparison with the roots that the worker holds as engine
// strings.
std::string EnginePath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Reads the text through whichever class the widget has. Other widgets give an empty string, which
// is what the table of controls expects for the progress bar.
QString TextOf(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget))
    return button->text();
  return QString();
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name with
// _data makes. init() and cleanup() are run around every row, so each one starts with a new tree,
// new prompts and a new probe. The tests reach the window through its own controls and call its
// timer handler directly, then read what happened from the prompts and the probe.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void controls_data();
  void controls();
  void windowProperties();
  void tabOrder();

  void refusedStart_data();
  void refusedStart();
  void workerCreationFails_data();
  void workerCreationFails();
  void workerRefusesJob();
  void start_data();
  void start();

  void progress_data();
  void progress();
  void runEnds_data();
  void runEnds();
  void realJobEnds();

  void stopConfirmation_data();
  void stopConfirmation();
  void closeDuringRun();

  void browse_data();
  void browse();

  void returnKey_data();
  void returnKey();

 private:
  // A window with the recording prompts and the scripted worker.
  std::unique_ptr<TForm1> MakeForm();
  // For tests that need another worker than the scripted one, or none at all.
  std::unique_ptr<TForm1> MakeForm(WorkerFactory make_worker);
  // A window with a started scripted run from @src to @dst.
  std::unique_ptr<TForm1> StartScriptedRun();
  // Checks that the window is ready for a new start and that both boxes kept their text. A failed
  // check returns from this helper only; the failure is recorded, but the calling test goes on.
  void VerifyIdle(const TForm1& form, const QString& source,
                  const QString& dest);

  std::unique_ptr<TestTree> tree_;
  // Shared with the window, so that a test can set the answers beforehand and read the records
  // afterwards.
  std::shared_ptr<RecordingPrompts> prompts_;
  // Shared with the scripted worker and held here as well, so it can still be read after the
  // window and its worker are gone.
  std::shared_ptr<WorkerProbe> probe_;
  // The current folder belongs to the whole process, so a change made in one row would carry over
  // to the next.
  QString saved_current_dir_;
};

void MainWindowTest::init() {
  tree_ = std::make_unique<TestTree>();
  prompts_ = std::make_shared<RecordingPrompts>();
  probe_ = std::make_shared<WorkerProbe>();
  saved_current_dir_ = QDir::currentPath();
}

void MainWindowTest::cleanup() {
  // Comes before the tree is removed, so that the process is not left in a folder that no longer
  // exists.
  QDir::setCurrent(saved_current_dir_);
  tree_.reset();
}

std::unique_ptr<TForm1> MainWindowTest::MakeForm() {
  // The factory captures its own share of the probe by value; it does not depend on the test
  // object's member.
  std::shared_ptr<WorkerProbe> probe = probe_;
  return MakeForm([probe]() -> std::unique_ptr<frg::TWorkThread> {
    // Counts calls of the factory, which lets the refusal tests show that no worker was even asked
    // for.
    ++probe->created;
    return std::make_unique<ScriptedWorker>(probe);
  });
}

std::unique_ptr<TForm1> MainWindowTest::MakeForm(WorkerFactory make_worker) {
  auto form = std::make_unique<TForm1>(prompts_, std::move(make_worker));
  form->Timer1->stop();  // the tests tick by hand
  return form;
}

// Starts the run by a click on the button, the way a user does. It does not check that the start
// worked, so the callers test probe_->worker before they use it.
std::unique_ptr<TForm1> MainWindowTest::StartScriptedRun() {
  auto form = MakeForm();
  form->Edit1->setText(tree_->Path("@src"));
  form->Edit2->setText(tree_->Path("@dst"));
  form->Button3->click();
  return form;
}

void MainWindowTest::VerifyIdle(const TForm1& form, const QString& source,
                                const QString& dest) {
  // The button's caption tells the two states apart: "Start" while idle, "Stop" during a run.
  QCOMPARE(form.Button3->text(), QStringLiteral("Start"));
  QVERIFY(form.Button3->isEnabled());
  QCOMPARE(form.ProgressBar1->value(), 0);
  QVERIFY(form.Edit1->isEnabled());
  QVERIFY(form.Edit2->isEnabled());
  QCOMPARE(form.Edit1->text(), source);
  QCOMPARE(form.Edit2->text(), dest);
}

// ---------------------------------------------------------------------------
// The window as it is made

void MainWindowTest::controls_data() {
  // The row's name is also the object name by which controls() finds the widget, so renaming a row
  // changes which control is tested.
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  QTest::newRow("Label1") << "QLabel" << QRect(21, 17, 92, 13)
                          << "Select source path:";
  QTest::newRow("Edit1") << "QLineEdit" << QRect(120, 14, 419, 21) << "";
  QTest::newRow("Button1") << "QPushButton" << QRect(545, 9, 33, 30) << "...";
  QTest::newRow("Label2") << "QLabel" << QRect(7, 60, 111, 13)
                          << "Select destination path:";
  QTest::newRow("Edit2") << "QLineEdit" << QRect(120, 57, 419, 21) << "";
  QTest::newRow("Button2") << "QPushButton" << QRect(545, 52, 33, 30) << "...";
  QTest::newRow("Button3") << "QPushButton" << QRect(216, 136, 105, 41)
                           << "Start";
  // A progress bar has no text that TextOf reads, hence the empty string.
  QTest::newRow("ProgressBar1")
      << "QProgressBar" << QRect(8, 192, 569, 25) << "";
}

void MainWindowTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  auto form = MakeForm();
  // Finds the control by object name; the null check below must come before any use of it.
  auto* control = form->findChild<QWidget*>(QTest::currentDataTag());
  QVERIFY(control != nullptr);
  // Asks by class name, so a subclass of the expected kind passes too.
  QVERIFY(control->inherits(kind.toLatin1().constData()));
  QCOMPARE(control->geometry(), geometry);
  QCOMPARE(TextOf(control), text);
  QVERIFY(control->isEnabled());
}

void MainWindowTest::windowProperties() {
  // Made directly and not with MakeForm, which stops the timer: the check further down needs it
  // still running. The empty factory does no harm here because no run is started.
  TForm1 form(prompts_, {});
  QCOMPARE(form.windowTitle(),
           QStringLiteral("Recovery Morvane Archive Fragments"));
  QCOMPARE(form.size(), QSize(585, 223));
  // Equal smallest and largest sizes mean that the window cannot be resized.
  QCOMPARE(form.minimumSize(), form.maximumSize());
  QCOMPARE(form.pos(), QPoint(211, 149));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(form.font().pixelSize(), 11);
  QCOMPARE(form.ProgressBar1->minimum(), 0);
  QCOMPARE(form.ProgressBar1->maximum(), 100);
  QCOMPARE(form.ProgressBar1->value(), 0);
  // One tick a second, in milliseconds.
  QCOMPARE(form.Timer1->interval(), 1000);
  QVERIFY(form.Timer1->isActive());
  // The timer must be reachable by its object name too, and be the same object as the member.
  QCOMPARE(form.findChild<QTimer*>(QStringLiteral("Timer1")), form.Timer1);
}

void MainWindowTest::tabOrder() {
  auto form = MakeForm();
  QList<QWidget*> order;
  // The focus chain is a ring, so starting at the first box and going on until it comes round
  // again visits each widget once.
  QWidget* widget = form->Edit1;
  do {
    // The ring also holds widgets that Tab passes over, such as the labels and the progress bar;
    // only those that take focus by Tab belong in the comparison.
    if (widget->focusPolicy() & Qt::TabFocus) order << widget;
    widget = widget->nextInFocusChain();
  } while (widget != form->Edit1);
  const QList<QWidget*> expected = {form->Edit1, form->Button1, form->Edit2,
                                    form->Button2, form->Button3};
  QCOMPARE(order, expected);
}

// ---------------------------------------------------------------------------
// Start

void MainWindowTest::refusedStart_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dest");
  QTest::addColumn<QString>("message");
  // The test tree spells its folders with "@".
  auto spelled = [](const char* relative) {
    // An empty path must stay empty, as it stands for an empty box; a bare "@" would name a folder
    // of the test tree. A relative path "src" becomes "@src".
    return *relative == '\0' ? QString() : "@" + QString::fromUtf8(relative);
  };
  for (const frg::test::RefusalCase& c : frg::test::RefusalCases())
    QTest::newRow(c.name) << spelled(c.source) << spelled(c.dest)
                          << QString::fromUtf8(c.message);
}

void MainWindowTest::refusedStart() {
  QFETCH(QString, source);
  QFETCH(QString, dest);
  QFETCH(QString, message);
  auto form = MakeForm();
  form->Edit1->setText(tree_->Path(source));
  form->Edit2->setText(tree_->Path(dest));
  form->Button3->click();
  // Compares the whole list, so a second message after the right one fails as well.
  QCOMPARE(prompts_->messages, QStringList{message});
  // The folders must be refused before a worker is asked for.
  QCOMPARE(probe_->created, 0);
  VerifyIdle(*form, tree_->Path(source), tree_->Path(dest));
}

void MainWindowTest::workerCreationFails_data() {
  // Two ways for the factory to fail, an exception and a null pointer, which must look the same to
  // the user.
  QTest::addColumn<bool>("throws");
  QTest::newRow("creation throws bad_alloc") << true;
  QTest::newRow("creation gives no worker") << false;
}

void MainWindowTest::workerCreationFails() {
  QFETCH(bool, throws);
  auto form = MakeForm([throws]() -> std::unique_ptr<frg::TWorkThread> {
    // The exception is thrown inside the button's click handler, so the window has to catch it
    // there; the test then finds the usual message.
    if (throws) throw std::bad_alloc();
    return nullptr;
  });
  form->Edit1->setText(tree_->Path("@src"));
  form->Edit2->setText(tree_->Path("@dst"));
  form->Button3->click();
  QCOMPARE(prompts_->messages,
           QStringList{QStringLiteral("ERROR: Not sufficiently memmory!")});
  // After the failure the window must be ready for another try, with the folders still in the
  // boxes.
  VerifyIdle(*form, tree_->Path("@src"), tree_->Path("@dst"));
  form->Timer1Timer(form->Timer1);  // no worker: a tick does nothing
  QCOMPARE(form->ProgressBar1->value(), 0);
}

void MainWindowTest::workerRefusesJob() {
  // Set before the form is made, since the worker reads it from the probe that it shares with the
  // test.
  probe_->lists_missing = true;
  auto form = MakeForm();
  form->Edit1->setText(tree_->Path("@src"));
  form->Edit2->setText(tree_->Path("@dst"));
  form->Button3->click();
  QCOMPARE(prompts_->messages,
           QStringList{QStringLiteral("ERROR: Not sufficiently resources!")});
  // The factory did give a worker, so the window has to get rid of it when the job is refused.
  QVERIFY(probe_->destroyed);
  QVERIFY(!probe_->execute_returned);  // never started
  // A refused job must leave no log behind in the destination folder.
  QVERIFY(!QFileInfo::exists(tree_->Path("@dst/RecoveryLog.txt")));
  VerifyIdle(*form, tree_->Path("@src"), tree_->Path("@dst"));
}

void MainWindowTest::start_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dest");
  // The roots as the worker should hold them: each ends with exactly one separator, whether or not
  // the box had one.
  QTest::addColumn<QString>("source_root");
  QTest::addColumn<QString>("dest_root");
  QTest::newRow("two folders") << "@src"
                               << "@dst"
                               << "@src/"
                               << "@dst/";
  QTest::newRow("separator not doubled") << "@src/"
                                         << "@dst/"
                                         << "@src/"
                                         << "@dst/";
}

void MainWindowTest::start() {
  QFETCH(QString, source);
  QFETCH(QString, dest);
  QFETCH(QString, source_root);
  QFETCH(QString, dest_root);
  auto form = MakeForm();
  // Set up before the click, so that a close during the start would be counted.
  QSignalSpy closed(form.get(), &TForm1::Closed);
  form->Edit1->setText(tree_->Path(source));
  form->Edit2->setText(tree_->Path(dest));
  form->Button3->click();

  QVERIFY(prompts_->messages.isEmpty());
  QCOMPARE(probe_->created, 1);
  QVERIFY(probe_->worker != nullptr);
  // What was typed and what the worker gets may differ by the final separator; here the worker's
  // side is checked, further down the box's.
  QCOMPARE(probe_->worker->SourceRoot(), EnginePath(tree_->Path(source_root)));
  QCOMPARE(probe_->worker->DestRoot(), EnginePath(tree_->Path(dest_root)));
  // The log file is there as soon as the click returns, before any tick of the timer.
  QVERIFY(QFileInfo(tree_->Path(dest_root) + "RecoveryLog.txt").isFile());
  QCOMPARE(form->Button3->text(), QStringLiteral("Stop"));
  // The bar stands at 10 from the start, before anything is counted.
  QCOMPARE(form->ProgressBar1->value(), 10);
  QVERIFY(!form->Edit1->isEnabled());
  QVERIFY(!form->Edit2->isEnabled());
  // The browse buttons stay usable during a run, while the boxes are locked; browse() checks that
  // taking a folder then changes nothing.
  QVERIFY(form->Button1->isEnabled());
  QVERIFY(form->Button2->isEnabled());
  QCOMPARE(form->Edit1->text(), tree_->Path(source));  // not completed
  QCOMPARE(form->Edit2->text(), tree_->Path(dest));
  QCOMPARE(closed.count(), 0);
}

// ---------------------------------------------------------------------------
// Progress and the end of a run

void MainWindowTest::progress_data() {
  QTest::addColumn<int>("found");
  QTest::addColumn<int>("processed");
  // The expected bar is processed * 100 / found in whole numbers, but at least 10.
  QTest::addColumn<int>("position");
  QTest::newRow("nothing found yet: the bar stays") << 0 << 0 << 10;
  QTest::newRow("1 of 3") << 3 << 1 << 33;
  // 2 * 100 / 3 is 66.67 and the fraction is cut off, not rounded up.
  QTest::newRow("2 of 3, truncated") << 3 << 2 << 66;
  // 1 * 100 / 1000 is 0 in whole numbers, which the lower bound lifts to 10.
  QTest::newRow("1 of 1000 raised to 10") << 1000 << 1 << 10;
  QTest::newRow("walk under way, none taken") << 7 << 0 << 10;
  QTest::newRow("all taken") << 5 << 5 << 100;
  // 1999999999 * 100 is 199999999900, far more than 32 bits hold. The quotient is 99.99..., so the
  // bar must show 99 and not yet 100.
  QTest::newRow("product past 32 bits") << 2000000000 << 1999999999 << 99;
}

void MainWindowTest::progress() {
  QFETCH(int, found);
  QFETCH(int, processed);
  QFETCH(int, position);
  auto form = StartScriptedRun();
  QVERIFY(probe_->worker != nullptr);
  probe_->worker->SetCounts(found, processed);
  // Calls the timer's handler directly, as the timer itself was stopped in MakeForm; the test
  // needs no waiting and knows exactly when a tick happens.
  form->Timer1Timer(form->Timer1);
  QCOMPARE(form->ProgressBar1->value(), position);
  // Holds at 100 as well: having taken up every file does not end the run, which is over only when
  // the worker has ended.
  QCOMPARE(form->Button3->text(), QStringLiteral("Stop"));
  QVERIFY(prompts_->opened.isEmpty());
  if (found == 0) {  // not merely held at 10: left as it stands
    form->ProgressBar1->setValue(42);
    form->Timer1Timer(form->Timer1);
    QCOMPARE(form->ProgressBar1->value(), 42);
  }
}

void MainWindowTest::runEnds_data() {
  // "kept" leaves the log alone, "removed" deletes it after the run's end and "blocked" keeps the
  // job from opening it at all.
  QTest::addColumn<QString>("log_state");
  QTest::addColumn<bool>("desktop_opens");
  // Whether the log is expected to be passed to the desktop. It is also true where no application
  // takes it, since the attempt comes before the message.
  QTest::addColumn<bool>("handed_to_desktop");
  QTest::addColumn<QString>("message_says");  // "" for no message
  QTest::newRow("log handed to the desktop") << "kept" << true << true << "";
  QTest::newRow("no application for the log")
      << "kept" << false << true << "No application could open the log";
  QTest::newRow("log gone since")
      << "removed" << true << false << "The log is missing";
  QTest::newRow("log never written")
      << "blocked" << true << false << "No log was written";
}

void MainWindowTest::runEnds() {
  QFETCH(QString, log_state);
  QFETCH(bool, desktop_opens);
  QFETCH(bool, handed_to_desktop);
  QFETCH(QString, message_says);
  const QString log = tree_->Path("@dst/RecoveryLog.txt");
  // Another writer that holds the log keeps the job from opening it.
  int holder = -1;
  if (log_state == "blocked") {
    // Creates the file and holds it open. A flock lock belongs to the open file and not to the
    // process, so it shuts out the job's own opening although both are in this one program.
    holder = open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(flock(holder, LOCK_EX | LOCK_NB) == 0);
  }
  // Closing the descriptor gives up the lock. The guard does this on every way out, including the
  // early return of a failed check.
  const auto release = qScopeGuard([holder] {
    if (holder >= 0) close(holder);
  });
  prompts_->desktop_opens = desktop_opens;
  // The worker ends without being asked to stop; otherwise WaitFor() below would not return.
  probe_->ends_by_itself = true;
  auto form = StartScriptedRun();
  QSignalSpy closed(form.get(), &TForm1::Closed);
  // The window as it stands whenever a message shows or the log opens.
  QStringList at_boxes;
  // Notes the button's caption, whether it is enabled, and the bar at the moment something is
  // shown, which could not be told apart once the tick has returned.
  prompts_->while_shown = [&at_boxes, &form] {
    at_boxes << QStringLiteral("%1, %2, bar %3")
                    .arg(form->Button3->text())
                    .arg(form->Button3->isEnabled() ? "enabled" : "disabled")
                    .arg(form->ProgressBar1->value());
  };
  QVERIFY(probe_->worker != nullptr);
  probe_->worker->SetCounts(7, 7);  // no tick saw them: the bar is at 10
  // The worker must have ended before the tick, as the tick is where the window notices the end.
  probe_->worker->WaitFor();
  // Removed between the end of the run and the tick, so the job did write the log but the window
  // no longer finds it.
  if (log_state == "removed") QVERIFY(QFile::remove(log));

  form->Timer1Timer(form->Timer1);

  // With the log gone or never written, the desktop must not be asked at all.
  QCOMPARE(prompts_->opened,
           handed_to_desktop ? QStringList{log} : QStringList{});
  if (message_says.isEmpty()) {
    QVERIFY(prompts_->messages.isEmpty());
  } else {
    // Where the log is, or why there is none, and the counts.
    QCOMPARE(prompts_->messages.size(), 1);
    // Safe to take the front only after the size check above.
    const QString& message = prompts_->messages.front();
    QVERIFY2(message.contains(message_says), qPrintable(message));
    QVERIFY2(message.contains(log), qPrintable(message));
    QVERIFY2(message.contains("Fragment files found: 7, taken up: 7"),
             qPrintable(message));
  }
  // The run shows as over before anything opens beside the window.
  QCOMPARE(at_boxes.size(),
           prompts_->opened.size() + prompts_->messages.size());
  // The bar goes from 10 straight to 100 with the tick that ends the run, and the disabled button
  // keeps a second start out.
  for (const QString& state : at_boxes)
    QCOMPARE(state, QStringLiteral("Start, disabled, bar 100"));
  // The window closes once, after the log or the message was shown.
  QCOMPARE(closed.count(), 1);
  QVERIFY(prompts_->questions.isEmpty());
  QVERIFY(!probe_->destroyed);  // left to FormDestroy
  form.reset();
  QVERIFY(probe_->destroyed);
  // The end came from the worker itself, and destroying the window afterwards did not count as a
  // stop that it saw.
  QVERIFY(!probe_->stop_seen);
}

void MainWindowTest::realJobEnds() {
  // Only a look at the worker, which the window owns; it may be used as long as the window keeps
  // the worker.
  frg::TWorkThread* worker = nullptr;
  auto form = MakeForm([&worker]() -> std::unique_ptr<frg::TWorkThread> {
    auto made = std::make_unique<frg::TWorkThread>();
    worker = made.get();
    return made;
  });
  QSignalSpy closed(form.get(), &TForm1::Closed);
  // In a subfolder and with its extension in capitals, so the job has to walk down and match the
  // name regardless of case.
  QFile fragment(tree_->Path("@src/sub/A.FRG"));
  QVERIFY(fragment.open(QIODevice::WriteOnly));
  fragment.write(QByteArray(200, 'x'));  // no valid header, no frames
  // Closed before the start, so that the job finds all 200 bytes in the file.
  fragment.close();
  form->Edit1->setText(tree_->Path("@src"));
  form->Edit2->setText(tree_->Path("@dst"));
  form->Button3->click();
  QVERIFY(worker != nullptr);
  // Waits for the real thread to finish, so the single tick that follows is sure to see the end.
  worker->WaitFor();
  // The file counts as found by its name alone, even though its content is no use.
  QCOMPARE(worker->GetFoundCount(), 1);

  form->Timer1Timer(form->Timer1);

  const QString log = tree_->Path("@dst/RecoveryLog.txt");
  QCOMPARE(prompts_->opened, QStringList{log});
  QCOMPARE(closed.count(), 1);
  QFile written(log);
  QVERIFY(written.open(QIODevice::ReadOnly));
  // A run with nothing to recover still ends as a completed one.
  QVERIFY(written.readAll().contains("Recovery completed"));
}

// ---------------------------------------------------------------------------
// Stopping

void MainWindowTest::stopConfirmation_data() {
  QTest::addColumn<bool>("answer_yes");
  QTest::newRow("No: the run goes on") << false;
  QTest::newRow("Yes: stopped and closed") << true;
}

void MainWindowTest::stopConfirmation() {
  QFETCH(bool, answer_yes);
  auto form = StartScriptedRun();
  QSignalSpy closed(form.get(), &TForm1::Closed);
  // Set before the click, because the question is asked and answered while the click is being
  // handled.
  prompts_->answer_yes = answer_yes;
  form->Button3->click();

  // Both rows ask exactly once; what differs is what follows the answer.
  QCOMPARE(prompts_->questions,
           QStringList{QStringLiteral(
               "Abort Dialog | Do you really wont sopping recovery?")});
  QVERIFY(prompts_->messages.isEmpty());
  QVERIFY(prompts_->opened.isEmpty());  // the log is never opened here
  if (!answer_yes) {
    QCOMPARE(form->Button3->text(), QStringLiteral("Stop"));
    QVERIFY(form->Button3->isEnabled());
    QVERIFY(!form->Edit1->isEnabled());
    QVERIFY(probe_->worker != nullptr);
    QVERIFY(!probe_->worker->StopWasRequested());
    QCOMPARE(closed.count(), 0);
    // The run is still going here. It ends when `form` goes out of scope and the window is
    // destroyed.
    return;
  }
  // The window goes at once; the worker, asked to stop, is awaited when
  // the window is destroyed, which the program does on its way out.
  QVERIFY(!form->Button3->isEnabled());
  QCOMPARE(closed.count(), 1);
  QVERIFY(form->isHidden());
  QVERIFY(probe_->worker != nullptr);
  // Only the request can be checked at this point. Whether the worker has noticed depends on its
  // own thread, so stop_seen is checked after the window is gone.
  QVERIFY(probe_->worker->StopWasRequested());
  form->Timer1Timer(form->Timer1);  // the run is over: nothing to open
  QVERIFY(prompts_->opened.isEmpty());
  form.reset();
  QVERIFY(probe_->stop_seen);
  QVERIFY(probe_->destroyed);
  // The thread must have finished before its object is destroyed, or it would go on working with
  // freed memory.
  QVERIFY(probe_->ended_before_destroyed);
}

void MainWindowTest::closeDuringRun() {
  auto form = StartScriptedRun();
  QSignalSpy closed(form.get(), &TForm1::Closed);
  form->show();
  // close() gives true only when the window accepts the close, so a run under way does not hold it
  // back.
  QVERIFY(form->close());
  QCOMPARE(closed.count(), 1);
  // Closing leaves the worker alive; it goes when the window is destroyed.
  QVERIFY(!probe_->destroyed);
  form.reset();  // the program's way out
  QVERIFY(probe_->stop_seen);
  QVERIFY(probe_->ended_before_destroyed);
  QVERIFY(probe_->destroyed);
  // Unlike the Stop button, closing the window asks nothing, and it does not open the log either.
  QVERIFY(prompts_->questions.isEmpty());
  QVERIFY(prompts_->opened.isEmpty());
}

// ---------------------------------------------------------------------------
// Browsing

void MainWindowTest::browse_data() {
  // 1 stands for the source's button and box, 2 for the destination's.
  QTest::addColumn<int>("button");
  // How the dialog is left: by taking the folder or by one of the ways to give up.
  QTest::addColumn<QString>("route");
  QTest::addColumn<bool>("running");
  QTest::addColumn<bool>("replaced");
  QTest::newRow("source, open") << 1 << "open" << false << true;
  QTest::newRow("destination, open") << 2 << "open" << false << true;
  QTest::newRow("source, cancel") << 1 << "cancel" << false << false;
  QTest::newRow("destination, escape") << 2 << "escape" << false << false;
  QTest::newRow("source, close box") << 1 << "close box" << false << false;
  // During a run the box keeps the run's folder, whatever is taken.
  QTest::newRow("source, open during a run") << 1 << "open" << true << false;
  QTest::newRow("destination, cancel during a run")
      << 2 << "cancel" << true << false;
}

void MainWindowTest::browse() {
  QFETCH(int, button);
  QFETCH(QString, route);
  QFETCH(bool, running);
  QFETCH(bool, replaced);
  auto form = MakeForm();
  form->Edit1->setText(tree_->Path("@src"));
  form->Edit2->setText(tree_->Path("@dst"));
  // The run must start before the browse button is pressed, as its folders are taken from the
  // boxes at that moment.
  if (running) form->Button3->click();
  QLineEdit* edit = button == 1 ? form->Edit1 : form->Edit2;
  const QString before = edit->text();

  bool answered = false;
  // Arranged before the click, because the dialog is open while the click is handled and the click
  // returns only after it is closed.
  AnswerNextFolderDialog(tree_->Path("@src/sub"), route, &answered);
  (button == 1 ? form->Button1 : form->Button2)->click();

  // Without this, a button that showed no dialog would pass the rows where the box keeps its text.
  QVERIFY(answered);
  // A folder that was taken appears in the system's own spelling; in all other rows the text must
  // be what it was before the click.
  QCOMPARE(edit->text(), replaced ? tree_->NativePath("@src/sub") : before);
  // Checks that the dialog has not unlocked a box that the run had locked, or the other way round.
  QCOMPARE(edit->isEnabled(), !running);
  if (running) {  // the job keeps the folders it was given
    QVERIFY(probe_->worker != nullptr);
    QCOMPARE(probe_->worker->SourceRoot(), EnginePath(tree_->Path("@src/")));
    QCOMPARE(probe_->worker->DestRoot(), EnginePath(tree_->Path("@dst/")));
  }
}

// ---------------------------------------------------------------------------
// The keyboard

// Return presses the push button that has the focus, as Space does, and
// nothing else: in an edit box it presses no button.
void MainWindowTest::returnKey_data() {
  QTest::addColumn<QString>("focused");
  // Stored as a plain int in the table and turned back into Qt::Key when the key is sent.
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("pressed");  // "" for none
  QTest::newRow("Return on Start")
      << "Button3" << int(Qt::Key_Return) << "Button3";
  QTest::newRow("keypad Enter on Start")
      << "Button3" << int(Qt::Key_Enter) << "Button3";
  QTest::newRow("Space on Start")
      << "Button3" << int(Qt::Key_Space) << "Button3";
  QTest::newRow("Return on the source's browse button")
      << "Button1" << int(Qt::Key_Return) << "Button1";
  QTest::newRow("Return on the destination's browse button")
      << "Button2" << int(Qt::Key_Return) << "Button2";
  QTest::newRow("Return in the source box")
      << "Edit1" << int(Qt::Key_Return) << "";
}

void MainWindowTest::returnKey() {
  QFETCH(QString, focused);
  QFETCH(int, key);
  QFETCH(QString, pressed);
  auto form = MakeForm();
  form->show();
  // Keys and focus need a window that is really on the screen, which is not yet certain when
  // show() returns.
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  auto* control = form->findChild<QWidget*>(focused);
  QVERIFY(control != nullptr);
  control->setFocus();
  const bool browses = pressed == "Button1" || pressed == "Button2";
  bool answered = false;
  // Only where a dialog is expected. It must be prepared before the key, since an open dialog
  // would otherwise wait for an answer that never comes.
  if (browses)
    AnswerNextFolderDialog(QString(), QStringLiteral("cancel"), &answered);
  // Sent to the widget that has the focus, so the test covers what that widget does with the key
  // and what its window does.
  QTest::keyClick(control, Qt::Key(key));
  // Start with two empty boxes is refused; a browse button shows a dialog.
  QCOMPARE(prompts_->messages.size(), pressed == "Button3" ? 1 : 0);
  // Together the two checks tell which button was pressed: a message for Start, an answered dialog
  // for browsing, neither in the edit box.
  QCOMPARE(answered, browses);
}

// Makes the program's main(), with an application object as widgets need one. The generated file
// below is included here because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
