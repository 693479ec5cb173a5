// Widget tests of the folder dialog TfmSelectDir: its controls and place,
// the folder list (what it shows, opening against highlighting, the
// process's current folder), the drive list, and the close routes, which
// all end a modal showing with Accepted and give a folder only through the
// open button.
#include "ui/qt/select_dir_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>
#include <memory>

#include "ui_test_support.h"

namespace {

// Each entry keeps its full path under Qt::UserRole, so the tests compare paths and do not depend
// on the text that the list shows. The order is that of the rows, top to bottom.
QStringList EntryPaths(const QListWidget& list) {
  QStringList paths;
  for (int row = 0; row < list.count(); ++row)
    paths << list.item(row)->data(Qt::UserRole).toString();
  return paths;
}

// Returns the first entry with exactly this path, or null when the list has none, so callers check
// the result before use. The list owns the item, so the pointer is good only while that entry
// stays in the list.
QListWidgetItem* EntryFor(const QListWidget& list, const QString& path) {
  for (int row = 0; row < list.count(); ++row)
    if (list.item(row)->data(Qt::UserRole).toString() == path)
      return list.item(row);
  return nullptr;
}

// The frame around a window's client area, as its geometries tell it.
QMargins FrameOf(const QWidget& window) {
  // QRect::right() and bottom() lie one pixel inside the true edge, but the same offset is in both
  // rectangles and cancels out. A window without a frame gives four zeros.
  const QRect whole = window.frameGeometry(), inner = window.geometry();
  return QMargins(inner.left() - whole.left(), inner.top() - whole.top(),
                  whole.right() - inner.right(),
                  whole.bottom() - inner.bottom());
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Tests that need a dialog build their own; what carries over between
// dialogs is the process's current folder, which init and cleanup set and restore.
class SelectDirDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void placement_data();
  void placement();
  void controls_data();
  void controls();
  void dialogProperties();

  void listStandsAtCurrentFolder();
  void openingAnEntry_data();
  void openingAnEntry();
  void highlightedEntryIsNotTaken();
  void rootKeepsItsSeparator();
  void nextDialogOpensWhereLeft();
  void driveListMovesTheList();

  void closeRoutes_data();
  void closeRoutes();
  void escapeFromEveryControl_data();
  void escapeFromEveryControl();
  void returnOnAButton_data();
  void returnOnAButton();

 private:
  std::unique_ptr<TestTree> tree_;
  // Taken before init moves the process into the tree, and needed by cleanup to move it back.
  QString saved_current_dir_;
};

// Runs before each test function and again before each data row. The dialog opens at the process's
// current folder, so that is set before a test builds one; the expected "@src" results rest on it.
void SelectDirDialogTest::init() {
  tree_ = std::make_unique<TestTree>();
  saved_current_dir_ = QDir::currentPath();
  QDir::setCurrent(tree_->Path("@src"));
}

void SelectDirDialogTest::cleanup() {
  // Leave the tree first: otherwise the process would still stand in a folder of a tree that is
  // being given up.
  QDir::setCurrent(saved_current_dir_);
  tree_.reset();
}

// ---------------------------------------------------------------------------
// The dialog as it is made

void SelectDirDialogTest::placement_data() {
  QTest::addColumn<QSize>("screen");
  QTest::addColumn<QSize>("inner");
  QTest::addColumn<QMargins>("frame");
  // The expected place is half the screen width less half the window width, and half the screen
  // height less the whole window height. For the first row that is 512 - 171 = 341 and 384 - 218 =
  // 166. The halves are rounded separately: halving the difference 1024 - 343 once would give 340.
  QTest::addColumn<QPoint>("place");
  // The dialog's own client area in a frame of 3 pixels with a caption of
  // 22: the whole 343 x 218 window is what is halved and subtracted.
  QTest::newRow("1024 x 768, dialog 343 x 218 with its frame")
      << QSize(1024, 768) << QSize(337, 193) << QMargins(3, 22, 3, 3)
      << QPoint(341, 166);
  QTest::newRow("frame 1 wide, caption 22 high")
      << QSize(1024, 768) << QSize(337, 193) << QMargins(1, 22, 1, 1)
      << QPoint(343, 168);
  QTest::newRow("no frame (no window manager)")
      << QSize(1024, 768) << QSize(337, 193) << QMargins() << QPoint(344, 191);
  QTest::newRow("odd sizes round each half down")
      << QSize(1025, 769) << QSize(343, 217) << QMargins() << QPoint(341, 167);
  // With its caption the window is 300 high, exactly half of the screen, so 300 - 300 puts it at
  // the top edge.
  QTest::newRow("whole height above the middle line")
      << QSize(800, 600) << QSize(100, 280) << QMargins(0, 20, 0, 0)
      << QPoint(350, 0);
}

void SelectDirDialogTest::placement() {
  QFETCH(QSize, screen);
  QFETCH(QSize, inner);
  QFETCH(QMargins, frame);
  QFETCH(QPoint, place);
  QCOMPARE(SelectDirPlacement(screen, inner, frame), place);
}

void SelectDirDialogTest::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  // The row's name is also the object name by which the test finds the control. The empty text is
  // not compared here, as only buttons have their text checked.
  QTest::newRow("dlbPathDir") << "QListWidget" << QRect(8, 8, 321, 145) << "";
  QTest::newRow("dcbPathDrive") << "QComboBox" << QRect(8, 163, 145, 19) << "";
  QTest::newRow("btOK") << "QPushButton" << QRect(176, 160, 75, 25)
                        << "Открыть";
  QTest::newRow("btCancel")
      << "QPushButton" << QRect(254, 160, 75, 25) << "Отмена";
}

void SelectDirDialogTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  TfmSelectDir dialog;
  auto* control = dialog.findChild<QWidget*>(QTest::currentDataTag());
  QVERIFY(control != nullptr);
  // inherits() also accepts subclasses, so the list and the drive box may be classes derived from
  // the Qt ones named in the rows.
  QVERIFY(control->inherits(kind.toLatin1().constData()));
  QCOMPARE(control->geometry(), geometry);
  if (auto* button = qobject_cast<QPushButton*>(control))
    QCOMPARE(button->text(), text);
}

void SelectDirDialogTest::dialogProperties() {
  TfmSelectDir dialog;
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Выбор директории"));
  QCOMPARE(dialog.size(), QSize(337, 193));
  // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  QVERIFY(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(dialog.GetSelectedDir().isEmpty());
  QCOMPARE(dialog.font().family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(dialog.font().pixelSize(), 11);
  const QScreen* screen = dialog.screen();
  QVERIFY(screen != nullptr);
  // The frame is read back from the dialog itself, so the expected place follows whatever frame
  // the dialog reports, including none.
  QCOMPARE(dialog.frameGeometry().topLeft(),
           SelectDirPlacement(screen->geometry().size(), dialog.size(),
                              FrameOf(dialog)));
  QWidget* widget = dialog.dlbPathDir;
  QList<QWidget*> order;
  // The focus chain is a ring, so the walk ends on coming back to the list it started from.
  // Widgets that Tab does not stop at are passed over, which leaves just the order a user meets.
  do {
    if (widget->focusPolicy() & Qt::TabFocus) order << widget;
    widget = widget->nextInFocusChain();
  } while (widget != dialog.dlbPathDir);
  const QList<QWidget*> expected = {dialog.dlbPathDir, dialog.dcbPathDrive,
                                    dialog.btOK, dialog.btCancel};
  QCOMPARE(order, expected);
}

// ---------------------------------------------------------------------------
// The folder list

void SelectDirDialogTest::listStandsAtCurrentFolder() {
  TfmSelectDir dialog;
  QCOMPARE(dialog.dlbPathDir->Directory(), tree_->NativePath("@src"));
  // The way down from the root, then the subfolders; the open one current.
  const QStringList entries = EntryPaths(*dialog.dlbPathDir);
  QCOMPARE(entries.first(), QDir::rootPath());
  // Comparing the last two entries also proves that "sub" is the sole subfolder listed and that
  // nothing follows it.
  QCOMPARE(entries.mid(entries.size() - 2),
           (QStringList{tree_->Path("@src"), tree_->Path("@src/sub")}));
  QCOMPARE(dialog.dlbPathDir->currentItem()->data(Qt::UserRole).toString(),
           tree_->Path("@src"));
  // A folder on the way down.
  QVERIFY(entries.contains(QFileInfo(tree_->Path("@src")).absolutePath()));
  // "@dst" is neither above the open folder nor inside it, so it has no entry.
  QVERIFY(!entries.contains(tree_->Path("@dst")));
}

void SelectDirDialogTest::openingAnEntry_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Enter") << "enter";
  QTest::newRow("double click") << "double click";
}

void SelectDirDialogTest::openingAnEntry() {
  QFETCH(QString, how);
  TfmSelectDir dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  DirectoryListBox* list = dialog.dlbPathDir;
  QListWidgetItem* sub = EntryFor(*list, tree_->Path("@src/sub"));
  QVERIFY(sub != nullptr);
  // This only highlights the entry; the key or the double click below has to open it.
  list->setCurrentItem(sub);
  if (how == QLatin1String("enter")) {
    QTest::keyClick(list, Qt::Key_Return);
  } else {
    // visualItemRect gives viewport coordinates, which is why the mouse events go to the viewport
    // and not to the list.
    const QPoint centre = list->visualItemRect(sub).center();
    // A person's double click: a click, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
  }
  QCOMPARE(list->Directory(), tree_->NativePath("@src/sub"));
  QCOMPARE(QDir::currentPath(), tree_->Path("@src/sub"));
  QVERIFY(dialog.isVisible());  // Enter opens, it does not close
  dialog.btOK->click();
  QCOMPARE(dialog.GetSelectedDir(), tree_->NativePath("@src/sub"));
}

// The counterpart of openingAnEntry: the entry is highlighted but never opened, so the open button
// gives the folder the list stands at, and the current folder does not move.
void SelectDirDialogTest::highlightedEntryIsNotTaken() {
  TfmSelectDir dialog;
  QListWidgetItem* sub = EntryFor(*dialog.dlbPathDir, tree_->Path("@src/sub"));
  QVERIFY(sub != nullptr);
  dialog.dlbPathDir->setCurrentItem(sub);
  dialog.btOK->click();
  QCOMPARE(dialog.GetSelectedDir(), tree_->NativePath("@src"));
  QCOMPARE(QDir::currentPath(), tree_->Path("@src"));
}

void SelectDirDialogTest::rootKeepsItsSeparator() {
  TfmSelectDir dialog;
  QVERIFY(dialog.dlbPathDir->OpenDirectory(QDir::rootPath()));
  dialog.btOK->click();
  // The root is the one path that ends in its separator: "/" must not come back empty, nor a
  // Windows root as a bare drive letter.
  QCOMPARE(dialog.GetSelectedDir(), QDir::toNativeSeparators(QDir::rootPath()));
}

// Opening a folder moves the process's current folder, and cancelling does not move it back. The
// first dialog is destroyed before the second is built, so the place can pass only through state
// outside the dialog.
void SelectDirDialogTest::nextDialogOpensWhereLeft() {
  {
    TfmSelectDir first;
    QVERIFY(first.dlbPathDir->OpenDirectory(tree_->Path("@dst")));
    first.btCancel->click();
    QVERIFY(first.GetSelectedDir().isEmpty());
  }
  TfmSelectDir second;
  QCOMPARE(second.dlbPathDir->Directory(), tree_->NativePath("@dst"));
}

// The drive list shows the volume of the open folder; choosing a volume
// goes to the folder last opened on it, or to its root when none was.
void SelectDirDialogTest::driveListMovesTheList() {
  TfmSelectDir dialog;
  DriveComboBox* drives = dialog.dcbPathDrive;
  const QString volume =
      QDir::toNativeSeparators(QStorageInfo(tree_->Path("@src")).rootPath());
  QCOMPARE(drives->currentData().toString(), volume);
  // Makes "@src/sub" the folder last opened on this volume, which the choice below has to return
  // to.
  QVERIFY(dialog.dlbPathDir->OpenDirectory(tree_->Path("@src/sub")));
  // Elsewhere on the same volume by other means, then back by the volume.
  QDir::setCurrent(tree_->Path("@dst"));
  const int index = drives->findData(volume);
  QVERIFY(index >= 0);
  drives->setCurrentIndex(index);
  // Setting the index from code does not emit activated(), which Qt keeps for a user's choice, so
  // the test emits it. The result is "@src/sub" and not "@dst", though the current folder was
  // "@dst" at that moment.
  emit drives->activated(index);
  QCOMPARE(dialog.dlbPathDir->Directory(), tree_->NativePath("@src/sub"));
  QCOMPARE(QDir::currentPath(), tree_->Path("@src/sub"));

  // A volume where nothing was opened in this process, when there is one.
  int untouched = -1;
  // Stops at the first match. Drives that cannot be read, such as one with no disk in it, are
  // passed over because their root could not be opened.
  for (int i = 0; i < drives->count() && untouched < 0; ++i) {
    const QString root = drives->itemData(i).toString();
    const QFileInfo info(root);
    if (root != volume && info.isDir() && info.isReadable()) untouched = i;
  }
  // The checks above have already run by now, so a skip gives up only the second half of the test.
  if (untouched < 0) QSKIP("only one readable volume is mounted");
  emit drives->activated(untouched);
  QCOMPARE(dialog.dlbPathDir->Directory(),
           drives->itemData(untouched).toString());
  // Here the test emitted the signal without setting the index, so the drive box must have
  // followed the newly opened folder.
  QCOMPARE(drives->currentIndex(), untouched);
}

// ---------------------------------------------------------------------------
// Closing

void SelectDirDialogTest::closeRoutes_data() {
  QTest::addColumn<QString>("route");
  QTest::addColumn<bool>("taken");
  QTest::newRow("open button") << "open" << true;
  QTest::newRow("cancel button") << "cancel" << false;
  QTest::newRow("Esc") << "escape" << false;
  QTest::newRow("close box") << "close box" << false;
}

void SelectDirDialogTest::closeRoutes() {
  QFETCH(QString, route);
  QFETCH(bool, taken);
  TfmSelectDir dialog;
  bool answered = false;
  // Has to be set up before exec(), which does not return until the dialog is closed. The flag
  // then shows that the dialog was closed by the scripted route.
  AnswerNextFolderDialog(tree_->Path("@src/sub"), route, &answered);
  const int result = dialog.exec();
  QVERIFY(answered);
  // The result code is the same for every route, so a caller can tell a cancel only by the empty
  // folder.
  QCOMPARE(result, int(QDialog::Accepted));
  QCOMPARE(dialog.GetSelectedDir(),
           taken ? tree_->NativePath("@src/sub") : QString());
  // The folder opened before a cancel stays the current one.
  QCOMPARE(QDir::currentPath(), tree_->Path("@src/sub"));
}

void SelectDirDialogTest::escapeFromEveryControl_data() {
  QTest::addColumn<QString>("control");
  QTest::newRow("folder list") << "dlbPathDir";
  QTest::newRow("drive list") << "dcbPathDrive";
  QTest::newRow("open button") << "btOK";
  QTest::newRow("cancel button") << "btCancel";
  QTest::newRow("the dialog itself") << "";
}

void SelectDirDialogTest::escapeFromEveryControl() {
  QFETCH(QString, control);
  TfmSelectDir dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // findChild looks only at descendants, so the dialog itself needs the empty name as a special
  // case.
  QWidget* target = control.isEmpty() ? static_cast<QWidget*>(&dialog)
                                      : dialog.findChild<QWidget*>(control);
  QVERIFY(target != nullptr);
  QTest::keyClick(target, Qt::Key_Escape);
  QVERIFY(!dialog.isVisible());
  // QDialog's standard answer to Esc is reject(), which would leave Rejected here.
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QVERIFY(dialog.GetSelectedDir().isEmpty());
}

// Return presses the focused open or cancel button, as Space does.
void SelectDirDialogTest::returnOnAButton_data() {
  QTest::addColumn<QString>("button");
  // Held as int, so the column needs no metatype for Qt::Key; the test casts it back.
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("taken");
  QTest::newRow("Return on the open button")
      << "btOK" << int(Qt::Key_Return) << true;
  QTest::newRow("keypad Enter on the open button")
      << "btOK" << int(Qt::Key_Enter) << true;
  QTest::newRow("Return on the cancel button")
      << "btCancel" << int(Qt::Key_Return) << false;
  QTest::newRow("Space on the open button")
      << "btOK" << int(Qt::Key_Space) << true;
}

void SelectDirDialogTest::returnOnAButton() {
  QFETCH(QString, button);
  QFETCH(int, key);
  QFETCH(bool, taken);
  TfmSelectDir dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* target = dialog.findChild<QPushButton*>(button);
  QVERIFY(target != nullptr);
  target->setFocus();
  QTest::keyClick(target, Qt::Key(key));
  QVERIFY(!dialog.isVisible());
  // No folder was opened in this test, so a taken folder is the "@src" that init made current.
  QCOMPARE(dialog.GetSelectedDir(),
           taken ? tree_->NativePath("@src") : QString());
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SelectDirDialogTest)
#include "select_dir_dialog_test.moc"
