// TWorkThread: one recovery job on a worker thread of its own.
//
// The owner (the main window or the headless runner) creates the worker,
// hands it the two roots with SetJob, holds the destination with
// HoldDestination, starts it with StartRecovery, polls
// GetFoundCount/GetProcessedCount, may call RequestStop (and the runner
// RequestAbandon), and awaits the thread with WaitFor before destroying the
// worker.  The job first walks the whole source tree breadth first
// (tree_walk.h), listing every fragment file, then salvages the listed
// files one by one (file_salvage.h), and records the run in
// "RecoveryLog.txt" in the destination (recovery_log.h).  A worker runs one
// job, once.
//
// Every operation that can fail answers 0 or the system's error code.
//
// Threads: the owner's thread calls the public operations; Execute and all
// that it calls run on the worker thread.  While both run they share only
// the interlocked counters and flags and the end of the thread; every other
// field belongs to the owner until StartRecovery resumes the thread and to
// the worker afterwards.  FLogFileName is set before the resume and never
// changed, so the owner may read it at any time; GetOutcome is read once
// the thread has ended.
#ifndef FRG_RECOVERY_REPAIR_WORK_THREAD_H_
#define FRG_RECOVERY_REPAIR_WORK_THREAD_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_lock.h"
#include "platform/held_thread.h"
#include "recovery/repair/file_salvage.h"
#include "recovery/job/job_log.h"
#include "recovery/repair/source_prefetch.h"
#include "recovery/base/tree_walk.h"

namespace frg {

// Size of the salvage's working buffer, held by the worker for its life
// and lent to the salvage of each file in turn.
constexpr size_t kWorkBufferSize = 1048576;

// What an owner tells the user when no worker could be made for lack of
// memory, and when the worker could not take its job or start its thread.
extern const char kMsgNoMemory[];     // "ERROR: Not sufficiently memmory!"
extern const char kMsgNoResources[];  // "ERROR: Not sufficiently resources!"

// What a job came to, for its owner once the thread has ended.
struct JobOutcome {
  bool check_only = false;   // a check: nothing written, no log
  bool completed = false;    // the job ran to its end without a stop
  int32_t repaired = 0;      // files with a RECOVERED line
  int32_t intact = 0;        // files whose chain is whole: nothing to do
  int32_t nothing_kept = 0;  // broken files in which no frame was kept
  int32_t failed = 0;        // files with a NO RECOVERY line
  int32_t folders_not_searched = 0;
  // Temporary copies that an earlier run into the same destination left
  // behind when it was killed, removed by this one.
  int32_t partials_removed = 0;
  bool log_opened = false;
  bool log_written = false;  // opened, and every line reached it whole
  int log_error = 0;         // why it was not opened, or a line not written
  // The system's codes of the failure lines and the folders not searched,
  // each with how often it came.
  std::map<int, int32_t> errors;

  // True when the job ran to its end and nothing was lost to it: every
  // file and folder taken up without a failure, and the log (of a repair)
  // whole.
  bool Clean() const;
};

// An owner's second pair of ears: told on the worker thread, while the job
// runs, what became of each fragment file and of each folder that could
// not be searched.  The owner leaves it alone until the thread has ended.
// Relative paths are as the walk listed them: the folders below the
// source root with the system's separator, then the file's name; the root
// itself is "".
class JobReporter {
 public:
  virtual ~JobReporter() = default;
  virtual void FileDone(const std::string& relative_path,
                        const SalvageOutcome& outcome) = 0;
  virtual void FolderNotSearched(const std::string& relative_path,
                                 int error) = 0;
};

class TWorkThread : public plat::HeldThread {
 public:
  // Every read of a source and write of a copy goes through `io` (the
  // tests give one that fails on purpose), which must outlive the worker.
  explicit TWorkThread(FileIo& io = FileIo::Real());
  ~TWorkThread() override;  // Destroy

  // Owner's operations, in the order it calls them.
  //
  // Takes the two roots.  ENOMEM when the lists could not be made.
  int SetJob(const std::string& source_root, const std::string& dest_root);
  // Makes the job a check: every file is examined exactly as a repair
  // would, and nothing is written anywhere (no copy, no log).  Before
  // StartRecovery; the destination root is not used.
  void SetCheckOnly();
  // Adds a reporter, which must outlive the thread.  Before StartRecovery.
  void AddReporter(JobReporter* reporter);
  // Holds the destination for this job alone until the worker goes, before
  // anything is written there; a job that holds it also removes the
  // temporary copies that a killed run left.  plat::FolderLock::IsHeld()
  // tells the code of a destination that another run is writing into.
  int HoldDestination();
  // Opens the log, writes its opening lines and lets the worker run.  The
  // system's code when it could not create the thread: nothing runs, and
  // the worker counts as finished at once.
  int StartRecovery();
  void RequestStop();
  // A stop that does not wait for the file in hand: its copy is dropped
  // (the source untouched), it gets no log line and no report, and the job
  // ends at its next look.
  void RequestAbandon();
  bool IsFinished() const;
  int32_t GetProcessedCount() const;
  int32_t GetFoundCount() const;
  // The bytes of the fragment files found so far (by the sizes that the
  // walk listed), and of those taken up: the files done, and the part of
  // the file in hand that the salvage has passed.  Read at any time.
  uint64_t GetFoundBytes() const;
  uint64_t GetTakenUpBytes() const;
  // The path of the file in hand relative to the source root, as the walk
  // listed it; "" while the tree is walked.  Read at any time: the list no
  // longer changes once the first file is taken up, which the owner sees
  // through the processed count.
  std::string GetFileInHand() const;
  std::string GetLogFileName() const;
  // The base's wait: returns once the thread has ended.
  using plat::HeldThread::WaitFor;
  // What the job came to; meaningful once IsFinished() is true.
  JobOutcome GetOutcome() const;

 protected:
  void ThreadMain() override { Execute(); }
  virtual void Execute();

  // Worker-thread operations.  The listing of one folder and the salvage
  // of one file are virtual so that a job's steps can be watched from a
  // derived class (the tests stop a job at an exact step this way).
  bool StopRequested();
  virtual void ScanDirectory(int32_t dir_index);
  void WriteLogLine(const std::string& text);
  void LogFileMessage(int32_t file_index, const std::string& message);
  virtual void RecoverFile(int32_t file_index);

  // For a derived class that watches the job or plays it itself: the
  // lists as the walk built them, the destination root, the two progress
  // counters set outright, and the lists let go of, as when they could not
  // be created.
  const FolderList& WalkFolders() const { return *FDirList; }
  const FileList& WalkFiles() const { return *FFileList; }
  const std::string& DestRoot() const { return FDestPath; }
  void StoreCounts(int32_t found, int32_t processed);
  void DropLists();

 private:
  class WalkReporter;
  class FileReporter;

  // Folder `dir_index` of FDirList relative to the source root ("" for the
  // root itself), and its full path; both end with a separator but "".
  std::string RelativeDir(int32_t dir_index) const;
  std::string FullDirPath(int32_t dir_index) const;
  // Full path of file `file_index` of FFileList in the source tree, and
  // its path relative to the source root.
  std::string SourcePath(int32_t file_index) const;
  std::string RelativePath(int32_t file_index) const;
  // Removes the temporary copies that a killed run left in the destination
  // tree, and says how many in the log.
  void RemoveStalePartials();
  // Prepares the walk of the source tree, which never enters the
  // destination.
  void BeginWalk();
  // Opens file `file_index` for its salvage (opened ahead, or now).
  SalvageSource OpenSource(int32_t file_index);
  // Opens the files after `file_index` ahead of their turn.
  void PrefetchAfter(int32_t file_index);
  // Notes a folder whose listing failed, in the log and the outcome.
  void FolderNotSearched(int32_t dir_index, int error);
  // Counts one file's outcome and logs its line, if it has one.
  void FileSalvaged(int32_t file_index, const SalvageOutcome& outcome);

  FileIo& io_;
  std::atomic<int32_t> FStopRequest{0};
  std::atomic<bool> FAbandon{false};
  std::string FDestPath;
  std::unique_ptr<FolderList> FDirList;
  std::unique_ptr<FileList> FFileList;
  std::atomic<int32_t> FFoundCount{0};
  std::atomic<int32_t> FProcessedCount{0};
  std::atomic<uint64_t> FFoundBytes{0};
  std::atomic<uint64_t> FTakenUpBytes{0};
  JobLog FLogHandle;  // the log file and what became of it
  std::string FLogFileName;
  int32_t FLastLogDir = -1;
  int32_t FLastLogFile = -1;
  std::unique_ptr<uint8_t[]> FBuffer;
  plat::FolderLock FDestLock;  // the destination, held for this job
  std::unique_ptr<FolderChain> FSourceFolders;  // the source tree's folders
  std::unique_ptr<FolderChain> FDestFolders;    // and the destination's
  std::unique_ptr<TreeWalk> FWalk;
  std::unique_ptr<WalkReporter> FWalkReporter;
  SourcePrefetch FPrefetch;  // the next files, opened ahead of their turn
  JobOutcome FOutcome;
  std::vector<JobReporter*> FReporters;
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_WORK_THREAD_H_
