// Job: the hold, the log's start, the thread, the sweep, the stop and the
// outcome, for every kind of job.
#include "recovery/job/job.h"

#include <algorithm>

#include "platform/cores.h"
#include "platform/folder.h"
#include "platform/local_time.h"
#include "platform/system_error.h"
#include "recovery/job/failure_text.h"

namespace frg {

Job::Job(const JobKind& kind, FileIo& io) : kind_(kind), io_(io) {}

int Job::HoldDestination() {
  // A run that may not write into the destination writes nothing there
  // (each file says why), so it holds nothing: it must not keep a run that
  // may write from its own destination.
  if (!plat::MayWriteIn(FDestPath)) return 0;
  return dest_lock_.Hold(FDestPath);
}

int Job::Start() {
  // The thread first: a job that cannot run leaves no trace.
  if (const int error = thread_.Create()) return error;
  // The log: another writer or a failed open turns it off for the job.  A
  // check has none.
  if (!outcome_.check_only) {
    FLogFileName = FDestPath + kind_.log_name;
    plat::FileId log;
    if (FLogHandle.Open(FLogFileName) == 0 && FLogHandle.Identity(&log) == 0)
      own_files_.push_back(log);
  }
  WriteLogLine(" ");
  WriteLogLine(
      plat::FormatDayMonthTime(plat::NowLocal(), plat::TimeSeparator()) +
      "  Starting " + kind_.starting);
  for (const std::string& line : OpeningLines()) WriteLogLine(line);
  // Last: let the worker run.
  return thread_.Resume();
}

void Job::RequestStop() {
  FStopRequest.fetch_add(1);
  stop_wakeup_.Raise();
}

void Job::RequestAbandon() {
  abandon_.store(true);
  RequestStop();
}

uint64_t Job::GetFoundBytes() const {
  return found_bytes_.load(std::memory_order_relaxed);
}

uint64_t Job::GetTakenUpBytes() const {
  return taken_up_bytes_.load(std::memory_order_relaxed);
}

JobOutcome Job::GetJobOutcome() const {
  JobOutcome outcome = outcome_;
  outcome.log_opened = FLogHandle.IsOpen();
  outcome.log_written = outcome.log_opened && FLogHandle.all_written();
  outcome.log_error = FLogHandle.error();
  return outcome;
}

bool Job::IsOwnFile(const plat::FileId& id) const {
  return std::find(own_files_.begin(), own_files_.end(), id) !=
         own_files_.end();
}

int Job::RefuseOwnFile(plat::File& file) const {
  // A job that writes no file of its own (a check without a report) asks
  // nothing of the system for each source.
  if (own_files_.empty()) return 0;
  plat::FileId id;
  if (!file.IsOpen() || file.Identity(&id) != 0 || !IsOwnFile(id)) return 0;
  file.Close();
  return plat::kErrorInUse;
}

void Job::LogFailure(int error, const std::string& what, const char* verdict) {
  CountLoss();
  CountError(error);
  WriteLogLine("    " + FailureLine(error, what, verdict));
}

bool Job::StopRequested() {
  // Lowered and raised again, so the counter is tested without a lock and
  // left as it was; a request raised in between is seen by the next test.
  const int32_t noted = FStopRequest.fetch_sub(1) - 1;
  FStopRequest.fetch_add(1);
  return noted >= 0;
}

void Job::ThreadMain() {
  if (dest_lock_.holding()) SweepStalePartials();
  // The opening lines reach the disk before anything the job writes: a
  // log whose last run lacks them is a run that wrote nothing.
  MakeLogDurable();
  Execute();
  // A stopped job's last lines reach the disk before the owner says so (a
  // completed job's did in EndCompleted).
  if (!outcome_.completed) MakeLogDurable();
}

void Job::EndCompleted(const std::string& line) {
  MakeLogDurable();
  WriteLogLine(line);
  MakeLogDurable();
  SetCompleted();
}

void Job::MakeLogDurable() {
  if (!flushes_ || !FLogHandle.IsOpen()) return;
  FLogHandle.Sync();
  if (log_name_durable_) return;
  // A log made by this run is found after a power cut only once its name
  // is on the disk too.
  plat::Folder dest;
  if (dest.Open(FDestPath) == 0 && dest.Sync() == 0) log_name_durable_ = true;
}

// A run that was killed (a power cut, SIGKILL) left its temporary files
// beside their destinations; the job that holds the destination now is the
// only writer there, so every one of them is a leftover.
void Job::SweepStalePartials() {
  plat::FolderId skip;
  plat::Folder folder;
  const bool skipping = !never_sweep_.empty() &&
                        folder.Open(never_sweep_) == 0 &&
                        folder.Identity(&skip) == 0;
  outcome_.partials_removed =
      SweepPartials(FDestPath, kind_.sweep, skipping ? &skip : nullptr);
  if (outcome_.partials_removed > 0)
    WriteLogLine("  Removed " + std::to_string(outcome_.partials_removed) +
                 " " + kind_.partials +
                 " left by an earlier run that did not end");
}

bool Job::TakesSecondThread() const {
  return threads_ == 2 || (threads_ == 0 && plat::SpareCore());
}

}  // namespace frg
