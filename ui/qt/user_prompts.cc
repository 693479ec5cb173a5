// The real prompts of the main window: modal message boxes without an
// owner window and the desktop's "open" action.
#include "ui/qt/user_prompts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// How long the desktop's opener may take to say whether an application took
// the file.  An opener that is still running after that has handed the file
// to an application that it waits for, which counts as opened.
constexpr int kOpenerAnswerMs = 5000;

}  // namespace

void DesktopPrompts::ShowMessage(const QString& text) {
  // The caption is the program's title, which the program leaves at the
  // name of its executable.
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                  text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool DesktopPrompts::AskYesNo(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text,
                  QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec() == QMessageBox::Yes;
}

bool DesktopPrompts::OpenWithDesktop(const QString& path) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // QDesktopServices starts xdg-open without waiting for it, so it cannot
  // tell that no application takes text files; xdg-open's status can.
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (!opener.isEmpty()) {
    // Kept beyond this call when it has not finished: it holds the
    // application that it started, which goes on after the program ends.
    [[maybe_unused]] static QProcess* still_running = nullptr;
    auto* process = new QProcess;
    process->start(opener, {path});
    if (!process->waitForFinished(kOpenerAnswerMs)) {
      const bool running = process->state() == QProcess::Running;
      if (running) {
        still_running = process;
        return true;
      }
      delete process;
      return false;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit &&
                        process->exitCode() == 0;
    delete process;
    return opened;
  }
#endif
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
