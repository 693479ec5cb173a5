// The real prompts of the main window: modal message boxes without an
// owner window and the desktop's "open" action.
#include "ui/user_prompts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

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

void DesktopPrompts::OpenWithDesktop(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
