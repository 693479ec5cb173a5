// frg-recover-gui: the program's main routine.  Creates the main window
// Form1 and the folder dialog fmSelectDir (never shown), runs the event
// loop until the main window closes by any route, and destroys both on the
// way out; destroying Form1 stops and awaits a worker that still runs.
// Without a display it says so and exits with status 2 (display_check.h).
#include <QApplication>
#include <QIcon>
#include <QObject>
#include <memory>
#include <optional>

#include "ui/qt/display_check.h"
#include "ui/qt/main_window.h"
#include "ui/qt/select_dir_dialog.h"

int main(int argc, char* argv[]) {
  if (const std::string missing = MissingDisplay(argc, argv);
      !missing.empty()) {
    SayNoDisplay(missing);
    return kNoDisplayStatus;
  }
  std::optional<NoDisplayIsNoCrash> starting(std::in_place);
  QApplication app(argc, argv);
  starting.reset();
  // The program's icon, on every window it shows.
  QIcon icon;
  for (int size : {16, 32, 48, 256})
    icon.addFile(QStringLiteral(":/icons/frg-recover-gui-%1.png").arg(size));
  QApplication::setWindowIcon(icon);
  auto main_window = std::make_unique<TForm1>();
  Form1 = main_window.get();
  auto select_dir = std::make_unique<TfmSelectDir>();
  fmSelectDir = select_dir.get();
  // Closing the main window ends the program, also while a modal box or a
  // folder dialog is open: those close with it.
  QObject::connect(Form1, &TForm1::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  Form1->show();
  const int result = app.exec();
  fmSelectDir = nullptr;
  select_dir.reset();
  Form1 = nullptr;
  main_window.reset();
  return result;
}
