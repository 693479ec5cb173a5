// MainWindowCore: every decision of the main window TForm1, once, for each
// window that shows it (the Qt window on Linux, the Win32 window on
// Windows).  A window builds its controls, hands its events to the core's
// handlers and carries out what the core asks of it through its
// MainWindowView; it decides nothing itself.
//
// What the core decides: the checks at Start and the refusals, creating,
// setting and starting the worker, the running state (Button3 "Stop", the
// bar at 10, the two edit boxes disabled), the progress on each tick, the
// end of a run (the bar at its final share and Button3 back to a disabled
// "Start", then the log opened, or a message that says why it cannot be
// shown, then the window closed), the stop with its confirmation, and
// stopping a remaining worker when the window goes (FormDestroy).
//
// Ownership: the core owns at most one worker (FWorkThread), from a
// successful start until the stop path or FormDestroy, which asks it to
// stop and waits for its thread before destroying it.  It meets the worker
// only through its public operations.  The view outlives the core.
//
// Texts and paths cross the view in the engine's encoding: the file
// system's bytes on POSIX systems, UTF-8 on Windows.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_MAIN_WINDOW_CORE_H_
#define FRG_UI_MAIN_WINDOW_CORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "recovery/repair/repair_job.h"

namespace frg {

struct RepairRoots;

// The two folder boxes of the window.
enum class FolderBox { kSource, kDestination };  // Edit1, Edit2

// Makes the worker of one job.  May throw std::bad_alloc, or return null,
// when there is not memory enough for it.
using WorkerFactory = std::function<std::unique_ptr<TWorkThread>()>;

// Texts of the window that the core sets.
extern const char kStartCaption[];     // "Start"
extern const char kStopCaption[];      // "Stop"
extern const char kAbortCaption[];     // "Abort Dialog"
extern const char kAbortQuestion[];    // "Do you really wont sopping ..."
constexpr int kPollIntervalMs = 1000;  // Timer1
constexpr int kStartPosition = 10;     // the bar's position from the start on

// The share of files taken up, in percent, held between kStartPosition and
// 100.  `found` is above 0.  Formed in 64 bits, so no count overflows it.
int ProgressPosition(int32_t processed, int32_t found);
// The bar once the run has ended: the share as a tick shows it, and 100
// when every file found was taken up (also when none was found).
int FinalPosition(int32_t processed, int32_t found);

// What the core asks of the window that shows it.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  // The text of a folder box as it stands.
  virtual std::string FolderText(FolderBox box) = 0;
  // Replaces the text of a folder box (also while it is disabled).
  virtual void SetFolderText(FolderBox box, const std::string& text) = 0;
  virtual void SetFolderBoxEnabled(FolderBox box, bool enabled) = 0;
  virtual void SetButton3Text(const std::string& text) = 0;
  virtual void SetButton3Enabled(bool enabled) = 0;
  virtual void SetProgress(int position) = 0;  // ProgressBar1, 0 to 100
  virtual void StopTimer() = 0;                // Timer1 ticks no more
  // Closes the main window, which ends the program; the core itself goes
  // later, with the window (FormDestroy).  May be called from within a
  // modal box or dialog: those close with the window.
  virtual void Close() = 0;

  // A modal box with `text`, no icon and one OK button, centred on the
  // screen; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // A modal Yes/No box with `caption` and `text`, No as the default button
  // and no icon, blocking every window of the program; true only for Yes.
  virtual bool AskYesNo(const std::string& caption,
                        const std::string& text) = 0;
  // Opens the file `path` with the desktop's "open" action.  False when
  // the desktop has no application for it or could not start one.
  virtual bool OpenWithDesktop(const std::string& path) = 0;
  // Shows a fresh folder dialog modally and gives the folder taken with
  // its open button, or "" when it was closed another way.
  virtual std::string ChooseFolder() = 0;
};

class MainWindowCore {
 public:
  MainWindowCore(MainWindowView* view, WorkerFactory make_worker);
  ~MainWindowCore();  // runs FormDestroy
  MainWindowCore(const MainWindowCore&) = delete;
  MainWindowCore& operator=(const MainWindowCore&) = delete;

  // The window's handlers, named as the window's own.
  void FormCreate();
  void FormDestroy();   // stops and awaits a remaining worker
  void Button1Click();  // browse for the source folder
  void Button2Click();  // browse for the destination folder
  void Button3Click();  // start, or stop after asking
  void Timer1Timer();   // polls the worker

  bool Running() const { return FRunning; }
  // The worker of the current job, or null.
  TWorkThread* Worker() const { return FWorkThread.get(); }

 private:
  void StartJob();
  bool CreateWorker(const RepairRoots& roots);
  void AskAndStop();
  void EndOfRun();
  void ShowRunEnded();
  void ShowProgress();
  void StopAndDestroyWorker();
  void BrowseInto(FolderBox box);
  void CloseWindow();

  MainWindowView* view_;
  WorkerFactory make_worker_;
  bool FRunning = false;
  std::unique_ptr<TWorkThread> FWorkThread;
  bool closed_ = false;       // the window was asked to close: the run is over
  std::string run_texts_[2];  // the folder boxes as the run was started
};

}  // namespace frg

#endif  // FRG_UI_MAIN_WINDOW_CORE_H_
