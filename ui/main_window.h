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
// Ownership: the window owns at most one worker (FWorkThread), from a
// successful start until the stop path or FormDestroy, which asks it to
// stop and waits for its thread before destroying it.  The window meets the
// worker only through its public operations: no lock, no notification.
//
// The worker comes from a factory and every box from a UserPrompts, both
// given at construction; the default constructor takes the real worker and
// the real desktop prompts.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_MAIN_WINDOW_H_
#define FRG_UI_MAIN_WINDOW_H_

#include <QWidget>
#include <functional>
#include <memory>

#include "recovery/work_thread.h"
#include "ui/user_prompts.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace frg {
struct JobRoots;
}

// Makes the worker of one job.  May throw std::bad_alloc, or return null,
// when there is not memory enough for it.
using WorkerFactory = std::function<std::unique_ptr<frg::TWorkThread>()>;

class TForm1 : public QWidget {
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
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  void StartJob();
  bool CreateWorker(const frg::JobRoots& roots);
  void AskAndStop();
  void EndOfRun();
  void ShowProgress();
  void StopAndDestroyWorker();
  void BrowseInto(QLineEdit* edit);

  bool FRunning = false;
  std::unique_ptr<frg::TWorkThread> FWorkThread;
  std::shared_ptr<UserPrompts> prompts_;
  WorkerFactory make_worker_;
};

// The main window of the program, created by the program's main routine.
extern TForm1* Form1;

#endif  // FRG_UI_MAIN_WINDOW_H_
