// Job: one life for every job that the programs run, the repair (or the
// check) of a folder tree and the carve of a disk image.
//
// Every job does the same around its own work, and does it here, once:
//   - it is handed a destination that passed its checks
//     (destination_checks.h and the job's own root checks);
//   - the destination is held for this job alone before anything is
//     written there (HoldDestination), so that two runs never write into
//     one destination at once; a check writes nothing and holds nothing;
//   - the log in the destination is opened and its opening lines written
//     (Start), without following a link or waiting on a FIFO (job_log.h);
//   - the worker is made as a held thread before anything is written, so
//     that a run the system gives no thread to writes nothing (Create, or
//     Start), and nothing of the job runs before its opening lines are
//     written (Start);
//   - on the worker, before the job's own work, the temporary files that a
//     killed run left in the job's places are removed (partial_sweep.h);
//   - the stop comes in two steps: RequestStop lets the job finish what it
//     has in hand and start nothing new; RequestAbandon drops what it has
//     in hand as well (its temporary files go, nothing is put in place);
//     each also wakes a worker that waits on a stream (StopWakeup);
//   - the outcome: the errors by code, what was lost, the log's state, the
//     bytes found and taken up (job_outcome.h, which also turns it into an
//     exit status).
// A job of a kind derives from JobOf (below), names its kind (JobKind: the
// word of its log's start, the log's name, its sweep), gives its opening
// lines and its driver Execute, which runs on the worker thread, and plugs
// its own work in between.  The owner (the window or frg-recover) drives
// every kind through the operations below, and starts it through the one
// start sequence of job_start.h.
//
// The job holds its thread as a member.  The owner stops a started job and
// waits for its thread before destroying it (the window and frg-recover
// do); the thread, the job's last member, is awaited again as the job goes,
// before any of the job's own fields.
//
// Every operation that can fail answers 0 or the system's error code.
//
// Threads: the owner's thread calls the public operations; Execute and all
// that it calls run on the worker thread.  While both run they share only
// the atomic counters and requests and the end of the thread; every other
// field belongs to the owner until Start resumes the thread and to the
// worker afterwards.  The log's name is set before the resume and never
// changed, so the owner may read it at any time; the outcome is read once
// the thread has ended.
#ifndef FRG_RECOVERY_JOB_JOB_H_
#define FRG_RECOVERY_JOB_JOB_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "platform/held_thread.h"
#include "platform/paths.h"
#include "platform/wakeup.h"
#include "recovery/base/file_io.h"
#include "recovery/job/job_log.h"
#include "recovery/job/job_outcome.h"
#include "recovery/job/partial_sweep.h"

namespace frg {

// What sets a kind of job apart in its life.
struct JobKind {
  const char* starting;  // the log's start: "<time>  Starting <starting>"
  const char* log_name;  // the log's name in the destination
  const char* partials;  // "partial copies": the sweep's line names them so
  std::span<const SweepPlace> sweep;  // where its temporary files may lie
};

class Job {
 public:
  virtual ~Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Owner's operations, in the order in which it calls them.
  //
  // Holds the destination for this job alone until the job goes, before
  // anything is written there; a job that may not write there holds
  // nothing.  plat::FolderLock::IsHeld() tells the code of a destination
  // that another run is writing into.
  int HoldDestination();
  // Makes the worker's thread, held: 0 or the system's code, with nothing
  // written either way.  A thread made and never started ends without
  // running the job.
  int Create() { return thread_.Create(); }
  //
  // Makes the thread unless it was made, then opens the log (none for a
  // check), writes its opening lines and lets the worker run.  The system's
  // code when it could not make the thread: nothing is written, nothing
  // runs, and the job counts as finished at once.
  int Start();
  // Finish what is in hand, start nothing new.
  void RequestStop();
  // Drop what is in hand as well: its temporary files go, it gets no log
  // line and no report, and the job ends at its next look.
  void RequestAbandon();
  bool IsFinished() const { return thread_.IsEnded(); }
  // Returns once the thread has ended or `most` has passed: IsFinished().
  bool WaitForEnd(std::chrono::milliseconds most) const {
    return thread_.WaitForEnd(most);
  }
  // Returns once the thread has ended; at once when it was never made.
  void WaitFor() { thread_.WaitFor(); }

  // A job makes what it writes durable before it says so (durable_batch.h)
  // unless its destination is a scratch one, by the user's choice: then
  // nothing waits for the disk, and a power cut may take what the job said
  // it wrote.  Before Start.
  void SetFlushes(bool flushes) { flushes_ = flushes; }
  bool Flushes() const { return flushes_; }

  // The threads the job's work may use: 0 lets it take a second where a
  // processor is free as its work begins (plat::SpareCore), 1 keeps it on
  // one, 2 gives it a second whatever else runs.  What it writes is the
  // same either way.  Before Start.
  void SetThreads(int threads) { threads_ = threads; }
  int threads() const { return threads_; }
  // Whether the job takes a second thread of its own: asked once, as the
  // work that would use it begins.
  bool TakesSecondThread() const;

  // Makes the job a check (a repair's) or an audit (a carve's): the same
  // work, and nothing written anywhere (no file, no log); the destination
  // is not used and not held.  Before Start.
  void SetCheckOnly() { outcome_.check_only = true; }

  bool CheckOnly() const { return outcome_.check_only; }

  // A file that the job writes besides its log (a report), which it must
  // never take for one to read, whatever name or mount leads there.
  // Before Start.
  void NoteOwnFile(const plat::FileId& id) { own_files_.push_back(id); }

  // Read at any time: the bytes the job found to take up (the sizes of the
  // files found, the size of an image) and those taken up so far.
  uint64_t GetFoundBytes() const;
  uint64_t GetTakenUpBytes() const;
  // The log's full path; "" before Start and for a check.
  std::string GetLogFileName() const { return FLogFileName; }
  // What every job came to; meaningful once IsFinished() is true.
  JobOutcome GetJobOutcome() const;
  // The destination as the job was given it, ending with the separator.
  const std::string& DestRoot() const { return FDestPath; }

 protected:
  Job(const JobKind& kind, FileIo& io);

  // Before Start: the checked destination (a check has none).
  void SetDestination(const std::string& dest_root) { FDestPath = dest_root; }
  // A folder that the sweep never enters (the source tree of a repair).
  void NeverSweep(const std::string& folder) { never_sweep_ = folder; }

  // The lines after the log's start line, for the owner's thread in Start.
  virtual std::vector<std::string> OpeningLines() const = 0;
  // The job's driver, on the worker thread, after the sweep.
  virtual void Execute() = 0;

  // Worker-thread operations.
  //
  // True once a stop was asked for; the request is left as it was.
  bool StopRequested();
  // The requests as the job's parts look at them.
  const std::atomic<int32_t>* StopRequest() const { return &FStopRequest; }
  const std::atomic<bool>* AbandonRequest() const { return &abandon_; }
  // A wakeup that each request raises, for a worker that waits on
  // something outside (a stream that gives nothing): made by the job that
  // needs it, on the owner's thread before Start (0 or the system's code),
  // and handed to the wait.
  int OpenStopWakeup() { return stop_wakeup_.Open(); }
  plat::Wakeup* StopWakeup() { return &stop_wakeup_; }
  void WriteLogLine(const std::string& text) { FLogHandle.WriteLine(text); }
  void WriteLogLines(std::span<const std::string> texts) {
    FLogHandle.WriteLines(texts);
  }
  // The job's own log or report, however it came to stand where the job
  // reads (a mount, a name made after the checks), is never read as a
  // source or an image: plat::kErrorInUse, with `file` closed, when the
  // open `file` is one of them; else 0.
  int RefuseOwnFile(plat::File& file) const;
  // One failure with the system's code `error`; and one thing lost to it.
  // LogFailure does both and writes the failure's line (failure_text.h).
  void CountError(int error) { ++outcome_.errors[error]; }
  void LogFailure(int error, const std::string& what, const char* verdict);
  void CountLoss() { ++outcome_.losses; }
  void CountDamage() { ++outcome_.damage_found; }
  void SetCompleted() { outcome_.completed = true; }
  // The job's last line, `line` ("Recovery completed"), written once every
  // line before it is on stable storage, and made durable itself; then the
  // job counts as completed.
  void EndCompleted(const std::string& line);
  // Makes every line written so far durable, and, the first time, the
  // log's name in the destination.
  void MakeLogDurable();
  FileIo& io() const { return io_; }
  std::atomic<uint64_t>& found_bytes() { return found_bytes_; }
  std::atomic<uint64_t>& taken_up_bytes() { return taken_up_bytes_; }

 private:
  // The job's thread: runs the sweep and Execute once resumed.
  class Thread final : public plat::HeldThread {
   public:
    explicit Thread(Job& job) : job_(job) {}

   private:
    void ThreadMain() override { job_.ThreadMain(); }
    Job& job_;
  };

  void ThreadMain();
  bool IsOwnFile(const plat::FileId& id) const;
  void SweepStalePartials();

  const JobKind& kind_;
  FileIo& io_;
  std::atomic<int32_t> FStopRequest{0};
  std::atomic<bool> abandon_{false};
  plat::Wakeup stop_wakeup_;
  std::string FDestPath;
  std::string never_sweep_;
  std::vector<plat::FileId> own_files_;
  plat::FolderLock dest_lock_;  // the destination, held for this job
  JobLog FLogHandle;            // the log file and what became of it
  std::string FLogFileName;
  bool flushes_ = true;
  int threads_ = 0;
  bool log_name_durable_ = false;
  std::atomic<uint64_t> found_bytes_{0};
  std::atomic<uint64_t> taken_up_bytes_{0};
  JobOutcome outcome_;
  Thread thread_{*this};  // last: it goes first, awaited
};

// A job of a kind: its reporters (told on the worker thread what became of
// each thing it takes up; the owner leaves them alone until the thread has
// ended) and its outcome, the life's part (JobOutcome) with the kind's own
// counts around it.
template <class Reporter, class Outcome>
class JobOf : public Job {
 public:
  // Adds a reporter, which must outlive the thread.  Before Start.
  void AddReporter(Reporter* reporter) { reporters_.push_back(reporter); }
  // What the job came to; meaningful once IsFinished() is true.
  Outcome GetOutcome() const {
    Outcome outcome = counts_;
    static_cast<JobOutcome&>(outcome) = GetJobOutcome();
    return outcome;
  }

 protected:
  using Job::Job;

  // Tells every reporter: `tell(reporter)`.
  template <class Tell>
  void Report(Tell&& tell) {
    for (Reporter* reporter : reporters_) tell(*reporter);
  }
  bool HasReporters() const { return !reporters_.empty(); }
  // The kind's own counts, the worker's while it runs.
  Outcome& counts() { return counts_; }
  const Outcome& counts() const { return counts_; }

 private:
  std::vector<Reporter*> reporters_;
  Outcome counts_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_JOB_H_
