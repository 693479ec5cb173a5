// MainWindowCore: the start with its checks, the progress poll, the end of
// a run, the two ways of stopping a worker, and browsing into a folder box.
#include "ui/main_window_core.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "recovery/base/visible_text.h"
#include "recovery/job/job_start.h"
#include "recovery/job/refusals.h"
#include "recovery/repair/repair_roots.h"
#include "ui/end_of_run.h"

namespace frg {

const char kStartCaption[] = "Start";
const char kStopCaption[] = "Stop";
const char kAbortCaption[] = "Abort Dialog";
const char kAbortQuestion[] = "Do you really wont sopping recovery?";

int ProgressPosition(int32_t processed, int32_t found) {
  const int64_t percent = int64_t{processed} * 100 / found;
  return static_cast<int>(std::clamp<int64_t>(percent, kStartPosition, 100));
}

int FinalPosition(int32_t processed, int32_t found) {
  return processed >= found ? 100 : ProgressPosition(processed, found);
}

MainWindowCore::MainWindowCore(MainWindowView* view, WorkerFactory make_worker)
    : view_(view), make_worker_(std::move(make_worker)) {
  FormCreate();
}

MainWindowCore::~MainWindowCore() { FormDestroy(); }

void MainWindowCore::FormCreate() {
  FWorkThread.reset();
  FRunning = false;
}

void MainWindowCore::FormDestroy() { StopAndDestroyWorker(); }

void MainWindowCore::Button1Click() { BrowseInto(FolderBox::kSource); }

void MainWindowCore::Button2Click() { BrowseInto(FolderBox::kDestination); }

void MainWindowCore::Button3Click() {
  if (closed_) return;
  if (FRunning)
    AskAndStop();
  else
    StartJob();
}

void MainWindowCore::Timer1Timer() {
  if (closed_ || !FWorkThread) return;
  if (FWorkThread->IsFinished())
    EndOfRun();
  else
    ShowProgress();
}

// Checks the two folders, then creates, sets and starts the worker.  Every
// refusal leaves the window idle with the folder boxes as they were.
void MainWindowCore::StartJob() {
  const RepairRoots roots =
      CheckRepairRoots(view_->FolderText(FolderBox::kSource),
                       view_->FolderText(FolderBox::kDestination));
  if (!roots.ok) {
    const Refusal& refusal = roots.refusal;
    view_->ShowMessage(refusal.detail.empty()
                           ? refusal.text
                           : refusal.text + "\n" + VisibleText(refusal.detail));
    return;
  }
  if (!CreateWorker(roots)) return;
  // Another run is writing into this destination, or the system gives the
  // job no thread: nothing is written, nothing runs.
  Refusal refusal = ClaimJob(*FWorkThread);
  if (!refusal.refused()) refusal = LaunchJob(*FWorkThread);
  if (refusal.refused()) {
    FWorkThread.reset();
    view_->ShowMessage(refusal.text);
    return;
  }
  FRunning = true;
  run_texts_[0] = view_->FolderText(FolderBox::kSource);
  run_texts_[1] = view_->FolderText(FolderBox::kDestination);
  view_->SetButton3Text(kStopCaption);
  view_->SetProgress(kStartPosition);
  view_->SetFolderBoxEnabled(FolderBox::kSource, false);
  view_->SetFolderBoxEnabled(FolderBox::kDestination, false);
}

// Sets FWorkThread to a worker that took the job, or reports why there is
// none and leaves FWorkThread empty.
bool MainWindowCore::CreateWorker(const RepairRoots& roots) {
  try {
    FWorkThread = make_worker_();
  } catch (const std::bad_alloc&) {
    FWorkThread.reset();
  }
  if (!FWorkThread) {
    view_->ShowMessage(kMsgNoMemory);
    return false;
  }
  if (FWorkThread->SetJob(roots.source, roots.dest) != 0) {
    FWorkThread.reset();
    view_->ShowMessage(kMsgNoResources);
    return false;
  }
  return true;
}

// The stop: only a Yes stops the run, and then the program ends without
// opening the log.  The window goes at once, as when its close box is
// pressed, and the program waits for the worker to finish the file in
// hand when the window is destroyed (FormDestroy): no frozen window stands
// on the screen meanwhile.  The timer ticks on while the box is open; a
// run that ended meanwhile has been taken care of by its tick and closed
// the window, and the answer no longer counts.
void MainWindowCore::AskAndStop() {
  if (!view_->AskYesNo(kAbortCaption, kAbortQuestion) || closed_) return;
  FRunning = false;
  view_->SetButton3Enabled(false);
  if (FWorkThread) FWorkThread->RequestStop();
  CloseWindow();
}

// The worker has ended by itself: open its log and close.  When the log
// cannot be shown (none was written, it is gone, or the desktop has no
// application for it) a message says where it is or why there is none,
// with what became of the files, so the user never loses the run's
// result.  The worker itself is left to FormDestroy.  The poll stops first
// so that no tick while a box is open handles the end a second time, and
// the window shows the run as ended before anything else opens beside it.
void MainWindowCore::EndOfRun() {
  view_->StopTimer();
  closed_ = true;
  ShowRunEnded();
  const std::string log = FWorkThread->GetLogFileName();
  const RepairOutcome outcome = FWorkThread->GetOutcome();
  std::optional<LogNotShown> not_shown;
  if (!outcome.log_opened)
    not_shown = LogNotShown::kNotWritten;
  else if (log.empty() || !plat::FileExists(log))
    not_shown = LogNotShown::kMissing;
  else if (!view_->OpenWithDesktop(log))
    not_shown = LogNotShown::kNoOpener;
  else if (!outcome.log_written)
    not_shown = LogNotShown::kIncomplete;
  if (not_shown)
    view_->ShowMessage(EndOfRunMessage(*not_shown, log, outcome,
                                       FWorkThread->GetFoundCount(),
                                       FWorkThread->GetProcessedCount()));
  view_->Close();
}

// The bar at the share that the run reached, no "Stop" left to press, and
// the folders of the run in the boxes, whatever a view did to their texts
// meanwhile: the end of the run names only what it repaired.
void MainWindowCore::ShowRunEnded() {
  for (const FolderBox box : {FolderBox::kSource, FolderBox::kDestination}) {
    const std::string& text = run_texts_[box == FolderBox::kSource ? 0 : 1];
    if (view_->FolderText(box) != text) view_->SetFolderText(box, text);
  }
  view_->SetProgress(FinalPosition(FWorkThread->GetProcessedCount(),
                                   FWorkThread->GetFoundCount()));
  view_->SetButton3Text(kStartCaption);
  view_->SetButton3Enabled(false);
}

void MainWindowCore::ShowProgress() {
  const int32_t found = FWorkThread->GetFoundCount();
  const int32_t processed = FWorkThread->GetProcessedCount();
  if (found <= 0) return;  // nothing found yet: the bar stays as it is
  view_->SetProgress(ProgressPosition(processed, found));
}

// Asks a remaining worker to stop, waits for its thread and destroys it.
// Blocks this thread until the worker has finished the entry or the file
// in hand.
void MainWindowCore::StopAndDestroyWorker() {
  if (!FWorkThread) return;
  FWorkThread->RequestStop();
  FWorkThread->WaitFor();
  FWorkThread.reset();
}

// A folder taken in a fresh folder dialog replaces the text of `box`.
// During a run the boxes show the folders that the run reads and writes
// until it ends: a folder taken meanwhile is not shown (the window closes
// with the run's end, so there is no later run of it to take the folder).
void MainWindowCore::BrowseInto(FolderBox box) {
  const std::string chosen = view_->ChooseFolder();
  if (!chosen.empty() && !closed_ && !FRunning)
    view_->SetFolderText(box, chosen);
}

void MainWindowCore::CloseWindow() {
  closed_ = true;
  view_->StopTimer();
  view_->Close();
}

}  // namespace frg
