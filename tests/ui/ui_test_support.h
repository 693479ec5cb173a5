// Helpers shared by the widget tests: a temporary tree that names its
// folders with "@" (so that test tables can spell paths before the tree
// exists), and a driver for a folder dialog that a handler shows modally.
#ifndef FRG_TESTS_UI_UI_TEST_SUPPORT_H_
#define FRG_TESTS_UI_UI_TEST_SUPPORT_H_

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "ui/qt/select_dir_dialog.h"

// A temporary folder with src/, src/sub/, dst/, file.txt and link (a link
// to src), removed afterwards.  Paths use the folder's canonical form, the
// one that the process's current folder reports.
class TestTree {
 public:
  TestTree() {
    root_ = QDir(dir_.path()).canonicalPath();
    QDir(root_).mkpath(QStringLiteral("src/sub"));
    QDir(root_).mkpath(QStringLiteral("dst"));
    QFile file(Path(QStringLiteral("@file.txt")));
    file.open(QIODevice::WriteOnly);
    file.write("not a folder\n");
    file.close();
    QFile::link(Path(QStringLiteral("@src")), Path(QStringLiteral("@link")));
  }
  // `spelled` with a leading "@" standing for the tree's root and its
  // separator; other texts unchanged.
  QString Path(const QString& spelled) const {
    if (!spelled.startsWith(QLatin1Char('@'))) return spelled;
    return root_ + QLatin1Char('/') + spelled.mid(1);
  }
  // The same in the system's notation, as the folder list gives it.
  QString NativePath(const QString& spelled) const {
    return QDir::toNativeSeparators(Path(spelled));
  }

 private:
  QTemporaryDir dir_;
  QString root_;
};

// Answers the next folder dialog shown modally: opens `folder` in its list
// (unless empty), then closes it by `route`: "open", "cancel", "escape" or
// "close box".  Sets *answered once it has found the dialog.
inline void AnswerNextFolderDialog(const QString& folder, const QString& route,
                                   bool* answered) {
  QTimer::singleShot(0, [folder, route, answered] {
    TfmSelectDir* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* candidate = qobject_cast<TfmSelectDir*>(widget);
      if (candidate != nullptr && candidate->isVisible()) dialog = candidate;
    }
    if (dialog == nullptr) return;
    *answered = true;
    if (!folder.isEmpty()) dialog->dlbPathDir->OpenDirectory(folder);
    if (route == QLatin1String("open"))
      dialog->btOK->click();
    else if (route == QLatin1String("cancel"))
      dialog->btCancel->click();
    else if (route == QLatin1String("escape"))
      QTest::keyClick(dialog->dlbPathDir, Qt::Key_Escape);
    else
      dialog->close();
  });
}

#endif  // FRG_TESTS_UI_UI_TEST_SUPPORT_H_
