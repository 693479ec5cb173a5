// TWorkThread: one recovery job on a worker thread of its own.
//
// A Job (job/job.h) whose work is the repair of one folder tree.  The owner
// (the main window or the headless runner) creates the worker, hands it
// the two roots with SetJob, holds the destination with HoldDestination,
// starts it with StartRecovery, polls GetFoundCount/GetProcessedCount, may
// call RequestStop (and the runner RequestAbandon), and awaits the thread
// with WaitFor before destroying the worker; the job's life is Job's.  The
// job first walks the whole source tree breadth first (base/tree_walk.h),
// listing every fragment file, then salvages the listed files one by one
// (file_salvage.h), and records the run in "RecoveryLog.txt" in the
// destination.  A worker runs one job, once.
//
// Every operation that can fail answers 0 or the system's error code.
//
// Threads: as Job's.  The found and processed counts are shared with the
// owner, who reads them at any time; the lists belong to the worker once it
// runs.
#ifndef FRG_RECOVERY_REPAIR_REPAIR_JOB_H_
#define FRG_RECOVERY_REPAIR_REPAIR_JOB_H_

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "recovery/base/destination_copy.h"
#include "recovery/base/durable_batch.h"
#include "recovery/base/folder_chain.h"
#include "recovery/base/tree_walk.h"
#include "recovery/job/job.h"
#include "recovery/repair/copy_behind.h"
#include "recovery/repair/file_salvage.h"
#include "recovery/repair/source_prefetch.h"

namespace frg {

// Size of the salvage's working buffer, held by the worker for its life
// and lent to the salvage of each file in turn.
constexpr size_t kWorkBufferSize = 1048576;

// What a repair (or a check) came to, for its owner once the thread has
// ended: the life's outcome, and the files by what became of them.
struct RepairOutcome : JobOutcome {
  int32_t repaired = 0;      // files with a RECOVERED line
  int32_t intact = 0;        // files whose chain is whole: nothing to do
  int32_t nothing_kept = 0;  // broken files in which no frame was kept
  int32_t failed = 0;        // files with a NO RECOVERY line
  int32_t folders_not_searched = 0;
  // Files dropped at the owner's request, taken up and then let go: no
  // line, no report, and neither processed nor taken up in a summary.
  int32_t dropped = 0;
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
  // The walk's steps, for an owner that follows the job closely: folder
  // `folder_index` of the walk's list has been listed; the walk has ended
  // with these lists, which no longer change.
  virtual void FolderListed(int32_t /*folder_index*/) {}
  virtual void WalkEnded(const FolderList& /*folders*/,
                         const FileList& /*files*/) {}
};

class TWorkThread : public JobOf<JobReporter, RepairOutcome> {
 public:
  // Every read of a source and write of a copy goes through `io` (the
  // tests give one that fails on purpose), which must outlive the worker.
  explicit TWorkThread(FileIo& io = FileIo::Real());
  ~TWorkThread() override;  // Destroy

  // Owner's operations, in the order it calls them (the rest are Job's).
  //
  // Takes the two roots.  ENOMEM when the lists could not be made.
  int SetJob(const std::string& source_root, const std::string& dest_root);
  // Job::Start: opens the log, writes its opening lines and lets the
  // worker run.
  int StartRecovery() { return Start(); }
  int32_t GetProcessedCount() const;
  int32_t GetFoundCount() const;
  // The path of the file in hand relative to the source root, as the walk
  // listed it; "" while the tree is walked.  Read at any time: the list no
  // longer changes once the first file is taken up, which the owner sees
  // through the processed count.
  std::string GetFileInHand() const;
  // The source root as SetJob took it; "" before.
  std::string SourceRoot() const;

 protected:
  std::vector<std::string> OpeningLines() const override;
  void Execute() override;

  // Worker-thread operations.
  void LogFileMessage(int32_t file_index, const std::string& message);

  // The walk's two lists (null when they could not be created, and then
  // SetJob refuses the job) and the two counters that the owner reads: the
  // worker's own, raised as it goes; a derived class that plays the job
  // itself sets them as the walk and the salvage would.
  std::unique_ptr<FolderList> FDirList;
  std::unique_ptr<FileList> FFileList;
  std::atomic<int32_t> FFoundCount{0};
  std::atomic<int32_t> FProcessedCount{0};

 private:
  class WalkReporter;

  // Folder `dir_index` of FDirList relative to the source root ("" for the
  // root itself), and its full path; both end with a separator but "".
  std::string RelativeDir(int32_t dir_index) const;
  std::string FullDirPath(int32_t dir_index) const;
  // The path of file `file_index` of FFileList relative to the source
  // root.
  std::string RelativePath(int32_t file_index) const;
  // Prepares the walk of the source tree, which never enters the
  // destination; lists one folder.
  void BeginWalk();
  void ScanDirectory(int32_t dir_index);
  // Salvages one listed file into the same relative path in the
  // destination.
  void RecoverFile(int32_t file_index);
  // The salvage of one file, its progress counted from `taken_before`.
  SalvageOutcome SalvageToCopy(int32_t file_index, uint64_t taken_before);
  // Opens file `file_index` for its salvage (opened ahead, or now).
  SalvageSource OpenSource(int32_t file_index);
  // Opens the files after `file_index` ahead of their turn.
  void PrefetchAfter(int32_t file_index);
  // How many files may be open ahead: SourcePrefetch::kDepth, or fewer when
  // the process may open few files, so that opening ahead never costs a
  // file that the job could have repaired.
  size_t PrefetchDepth();
  // Starts the copy thread that copies the kept runs of small frames
  // behind the scan, where a second processor is free as the salvage
  // begins; the job works on one thread otherwise.
  void StartCopyBehind();
  // Notes a folder whose listing failed, in the log and the outcome.
  void FolderNotSearched(int32_t dir_index, int error);
  // Counts one file's outcome and logs its line, if it has one.
  void FileSalvaged(int32_t file_index, const SalvageOutcome& outcome);
  // Puts every parked copy in place once durable, then says what became
  // of every file salvaged since the last time, in list order.
  void SettleFiles();
  // Says what became of the files whose copies `placed` tells of, and of
  // the files before the next copy that still waits.
  void TellDurable(const std::vector<PlacedCopy>& placed);
  // The full path of file `file_index`'s copy in the destination.
  std::string CopyPath(int32_t file_index) const;

  int32_t FLastLogDir = -1;
  int32_t FLastLogFile = -1;
  std::unique_ptr<uint8_t[]> FBuffer;
  std::unique_ptr<FolderChain> source_folders_;  // the source tree's folders
  std::unique_ptr<FolderChain> dest_folders_;    // and the destination's
  std::unique_ptr<TreeWalk> walk_;
  std::unique_ptr<WalkReporter> walk_reporter_;
  SourcePrefetch prefetch_;  // the next files, opened ahead of their turn
  size_t prefetch_depth_ = SIZE_MAX;  // not yet known
  PlacedFiles placed_;                // the copies this run put in place
  // The whole copies waiting to be made durable and put in place, and the
  // files salvaged since the batch was last committed, whose lines and
  // reports wait for it (in list order; `parked`: its copy is in the
  // batch).
  struct SalvagedFile {
    int32_t file_index;
    SalvageOutcome outcome;
    bool parked;
  };
  std::unique_ptr<DurableBatch> batch_;
  std::vector<SalvagedFile> unsettled_;
  // The copy thread, lent to each salvage; null on one thread.  Ended
  // (asked, awaited) with the salvage of the last file.
  std::unique_ptr<CopyBehind> copy_behind_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_REPAIR_JOB_H_
