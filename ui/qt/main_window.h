// TForm1, the main window, and Form1, its single instance.
//
// In the window the user names a source and a destination folder (typed, or
// chosen with the folder dialog behind the two "..." buttons) and presses
// Button3, which reads "Start" and, while a recovery runs, "Stop".  A start
// checks the two folders, creates one worker, hands it the job and starts
// it; Timer1 polls the worker once a second for the progress bar and for
// its end.  When the worker has ended by itself the log is opened with the
// desktop and the window closes; a stop asks first, stops the worker, waits
// for it and closes.  Every run ends the program: the window never returns
// to its idle state.
//
// The decisions, and the worker with them, belong to MainWindowCore
// (main_window_core.h), which the Win32 window shares: this window builds
// the Qt controls, forwards their events to the core's handlers and carries
// out what the core asks of it as its MainWindowView.
//
// The window stands at its place from the layout table wherever it fits
// on its screen, and is moved inside the screen where it does not (a
// small screen, a large scale factor).
//
// The worker comes from a factory and every box from a UserPrompts, both
// given at construction; the default constructor takes the real worker and
// the real desktop prompts.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_MAIN_WINDOW_H_
#define FRG_UI_QT_MAIN_WINDOW_H_

#include <QWidget>
#include <functional>
#include <memory>

#include "recovery/repair/repair_job.h"
#include "ui/main_window_core.h"
#include "ui/qt/user_prompts.h"

class QCloseEvent;
class QEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

using frg::WorkerFactory;

class TForm1 : public QWidget, private frg::MainWindowView {
  Q_OBJECT

 public:
  // The window with the real worker and the real desktop prompts.
  explicit TForm1(QWidget* parent = nullptr);
  TForm1(std::shared_ptr<UserPrompts> prompts, WorkerFactory make_worker,
         QWidget* parent = nullptr);
  ~TForm1() override;  // runs FormDestroy

  // Controls, each also named by its objectName.
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QPushButton* Button2;
  QPushButton* Button3;
  QProgressBar* ProgressBar1;
  QTimer* Timer1;

  // Handlers.
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void Button1Click(QObject* Sender);  // browse for the source folder
  void Button2Click(QObject* Sender);  // browse for the destination folder
  void Button3Click(QObject* Sender);  // start, or stop after asking
  void Timer1Timer(QObject* Sender);   // polls the worker

 signals:
  // The window has been closed, by any route; the program ends with it.
  void Closed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  QLineEdit* EditOf(frg::FolderBox box) const;

  // MainWindowView: what the core asks of this window.
  std::string FolderText(frg::FolderBox box) override;
  void SetFolderText(frg::FolderBox box, const std::string& text) override;
  void SetFolderBoxEnabled(frg::FolderBox box, bool enabled) override;
  void SetButton3Text(const std::string& text) override;
  void SetButton3Enabled(bool enabled) override;
  void SetProgress(int position) override;
  void StopTimer() override;
  void Close() override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  bool OpenWithDesktop(const std::string& path) override;
  std::string ChooseFolder() override;

  std::shared_ptr<UserPrompts> prompts_;
  std::unique_ptr<frg::MainWindowCore> core_;
  // Kept on the screen with the frame that the desktop gave it.
  bool fitted_with_frame_ = false;
};

// The main window of the program, created by the program's main routine.
extern TForm1* Form1;

#endif  // FRG_UI_QT_MAIN_WINDOW_H_
