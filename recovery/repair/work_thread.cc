// TWorkThread: the worker's life, the owner's operations, the job's driver
// Execute with its tree walk, the log's lines about files and folders, and
// the lock-free stop test.
#include "recovery/repair/work_thread.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/local_time.h"
#include "recovery/repair/check_sink.h"
#include "recovery/base/fragment_format.h"
#include "recovery/base/destination_copy.h"

namespace frg {

const char kMsgNoMemory[] = "ERROR: Not sufficiently memmory!";
const char kMsgNoResources[] = "ERROR: Not sufficiently resources!";

bool JobOutcome::Clean() const {
  return completed && failed == 0 && folders_not_searched == 0 &&
         (check_only || log_written);
}

// Hands the walk's findings to the job.
class TWorkThread::WalkReporter final : public TreeWalkReporter {
 public:
  explicit WalkReporter(TWorkThread& job) : job_(job) {}
  void FileFound(int32_t file_index) override {
    job_.FFoundBytes.fetch_add((*job_.FFileList)[size_t(file_index)].size,
                               std::memory_order_relaxed);
    job_.FFoundCount.fetch_add(1);
  }
  void FolderNotSearched(int32_t folder_index, int error) override {
    job_.FolderNotSearched(folder_index, error);
  }
  bool StopRequested() override { return job_.StopRequested(); }

 private:
  TWorkThread& job_;
};

// Hands one file's outcome from the salvage to the job.
class TWorkThread::FileReporter final : public SalvageReporter {
 public:
  FileReporter(TWorkThread& job, int32_t file_index)
      : job_(job), file_index_(file_index) {}
  void FileSalvaged(const SalvageOutcome& outcome) override {
    job_.FileSalvaged(file_index_, outcome);
  }

 private:
  TWorkThread& job_;
  const int32_t file_index_;
};

namespace {

// Counts the temporary copies that a sweep of the destination finds.
class SweepReporter final : public TreeWalkReporter {
 public:
  void FileFound(int32_t) override {}
  void FolderNotSearched(int32_t, int) override {}
  bool StopRequested() override { return false; }
};

}  // namespace

// ---------------------------------------------------------------------------
// The worker's life and the owner's operations

TWorkThread::TWorkThread(FileIo& io)
    : io_(io),
      FDirList(new (std::nothrow) FolderList),
      FFileList(new (std::nothrow) frg::FileList),
      // Not cleared: every byte is written before it is read, and a job of
      // small files touches only the first pages.
      FBuffer(new uint8_t[kWorkBufferSize]) {}

TWorkThread::~TWorkThread() {
  // The owner awaits a started job before destroying it; waiting here as
  // well keeps the thread from outliving the fields it uses.
  WaitFor();
}

int TWorkThread::SetJob(const std::string& source_root,
                        const std::string& dest_root) {
  if (!FDirList || !FFileList) return ENOMEM;
  FDirList->push_back({source_root, -1, 0, 0});
  FDestPath = dest_root;
  return 0;
}

void TWorkThread::SetCheckOnly() { FOutcome.check_only = true; }

void TWorkThread::AddReporter(JobReporter* reporter) {
  FReporters.push_back(reporter);
}

int TWorkThread::HoldDestination() { return FDestLock.Hold(FDestPath); }

int TWorkThread::StartRecovery() {
  // The log: another writer or a failed open turns it off for the job.  A
  // check has none.
  if (!FOutcome.check_only) {
    FLogFileName = FDestPath + kLogFileName;
    FLogHandle.Open(FLogFileName);
  }
  WriteLogLine(" ");
  WriteLogLine(
      plat::FormatDayMonthTime(plat::NowLocal(), plat::TimeSeparator()) +
      "  Starting Recovery");
  WriteLogLine("Source path: " +
               (FDirList && !FDirList->empty() ? (*FDirList)[0].path : ""));
  WriteLogLine("Destination path: " + FDestPath);
  // Last: let the worker run.
  return Resume();
}

void TWorkThread::RequestStop() { FStopRequest.fetch_add(1); }

void TWorkThread::RequestAbandon() {
  FAbandon.store(true);
  RequestStop();
}

bool TWorkThread::IsFinished() const { return IsEnded(); }

int32_t TWorkThread::GetProcessedCount() const {
  return FProcessedCount.load();
}

int32_t TWorkThread::GetFoundCount() const { return FFoundCount.load(); }

uint64_t TWorkThread::GetFoundBytes() const {
  return FFoundBytes.load(std::memory_order_relaxed);
}

uint64_t TWorkThread::GetTakenUpBytes() const {
  return FTakenUpBytes.load(std::memory_order_relaxed);
}

std::string TWorkThread::GetFileInHand() const {
  // The processed count is raised (with full ordering) only once the walk
  // has ended, so the list it guards is whole and still when it is read.
  const int32_t processed = FProcessedCount.load();
  if (processed <= 0 || !FFileList || size_t(processed) > FFileList->size())
    return std::string();
  return RelativePath(processed - 1);
}

std::string TWorkThread::GetLogFileName() const { return FLogFileName; }

JobOutcome TWorkThread::GetOutcome() const {
  JobOutcome outcome = FOutcome;
  outcome.log_opened = FLogHandle.IsOpen();
  outcome.log_written = outcome.log_opened && FLogHandle.all_written();
  outcome.log_error = FLogHandle.error();
  return outcome;
}

void TWorkThread::StoreCounts(int32_t found, int32_t processed) {
  FFoundCount.store(found);
  FProcessedCount.store(processed);
}

void TWorkThread::DropLists() {
  FDirList.reset();
  FFileList.reset();
}

// ---------------------------------------------------------------------------
// The job on the worker thread

bool TWorkThread::StopRequested() {
  // Lowered and raised again, so the counter is tested without a lock and
  // left as it was; a request raised in between is seen by the next test.
  const int32_t noted = FStopRequest.fetch_sub(1) - 1;
  FStopRequest.fetch_add(1);
  return noted >= 0;
}

void TWorkThread::Execute() {
  if (FDestLock.holding()) RemoveStalePartials();
  WriteLogLine("  Collecting source directory tree and seeking fragments ...");
  BeginWalk();
  // The walk, breadth first: FDirList is the queue and grows while listed.
  for (size_t i = 0; i < FDirList->size(); ++i) {
    ScanDirectory(int32_t(i));
    if (StopRequested()) return;
  }
  WriteLogLine("  Found " + std::to_string(FFileList->size()) +
               " fragments in " + std::to_string(FDirList->size()) +
               " directories");
  // The salvage in list order; the file under way is always finished.
  for (size_t j = 0; j < FFileList->size(); ++j) {
    RecoverFile(int32_t(j));
    if (StopRequested()) return;
  }
  WriteLogLine("Recovery completed");
  FOutcome.completed = true;
}

// A run that was killed (a power cut, SIGKILL) left its temporary copies
// beside their destinations; the job that holds the destination now is
// the only writer there, so every one of them is a leftover.
void TWorkThread::RemoveStalePartials() {
  FolderList folders{{FDestPath, -1, 0, 0}};
  frg::FileList partials;
  FolderChain chain(folders, FDestPath, /*make_missing=*/false);
  SweepReporter reporter;
  TreeWalk sweep(folders, partials, chain, IsPartialCopyName, reporter);
  plat::Folder source;
  plat::FolderId source_id;
  if (source.Open((*FDirList)[0].path) == 0 &&
      source.Identity(&source_id) == 0)
    sweep.SkipFolder(source_id);
  for (size_t i = 0; i < folders.size(); ++i) sweep.ListFolder(int32_t(i));
  for (const TreeFile& partial : partials) {
    const plat::Folder* folder = nullptr;
    if (chain.Reach(partial.folder, &folder) == 0 &&
        plat::RemoveIn(*folder, partial.name) == 0)
      ++FOutcome.partials_removed;
  }
  if (FOutcome.partials_removed > 0)
    WriteLogLine("  Removed " + std::to_string(FOutcome.partials_removed) +
                 " partial copies left by an earlier run that did not end");
}

void TWorkThread::BeginWalk() {
  const std::string& root = (*FDirList)[0].path;
  FSourceFolders = std::make_unique<FolderChain>(*FDirList, root, false);
  FDestFolders = std::make_unique<FolderChain>(*FDirList, FDestPath, true);
  FWalkReporter = std::make_unique<WalkReporter>(*this);
  FWalk = std::make_unique<TreeWalk>(*FDirList, *FFileList, *FSourceFolders,
                                     IsFragmentName, *FWalkReporter);
  // The destination is never walked as a part of the source, wherever it
  // is mounted.
  plat::Folder dest;
  plat::FolderId dest_id;
  if (!FOutcome.check_only && dest.Open(FDestPath) == 0 &&
      dest.Identity(&dest_id) == 0)
    FWalk->SkipFolder(dest_id);
}

std::string TWorkThread::RelativeDir(int32_t dir_index) const {
  return dir_index == 0 ? std::string() : (*FDirList)[size_t(dir_index)].path;
}

std::string TWorkThread::FullDirPath(int32_t dir_index) const {
  return (*FDirList)[0].path + RelativeDir(dir_index);
}

std::string TWorkThread::SourcePath(int32_t file_index) const {
  const TreeFile& file = (*FFileList)[size_t(file_index)];
  return FullDirPath(file.folder) + file.name;
}

std::string TWorkThread::RelativePath(int32_t file_index) const {
  const TreeFile& file = (*FFileList)[size_t(file_index)];
  return RelativeDir(file.folder) + file.name;
}

void TWorkThread::PrefetchAfter(int32_t file_index) {
  const int32_t end = int32_t(std::min<size_t>(
      FFileList->size(), size_t(file_index) + 1 + SourcePrefetch::kDepth));
  for (int32_t next = std::max(FPrefetch.next(), file_index + 1); next < end;
       ++next) {
    try {
      const TreeFile& file = (*FFileList)[size_t(next)];
      const plat::Folder* folder = nullptr;
      if (FSourceFolders->Reach(file.folder, &folder) == 0)
        FPrefetch.Add(next, *folder, file.name);
    } catch (const std::bad_alloc&) {
      return;  // only a hint
    }
  }
}

SalvageSource TWorkThread::OpenSource(int32_t file_index) {
  const TreeFile& file = (*FFileList)[size_t(file_index)];
  SalvageSource source;
  source.listed_size = file.size;
  source.file = FPrefetch.Take(file_index);
  if (source.file.IsOpen()) return source;
  const plat::Folder* folder = nullptr;
  source.open_error = FSourceFolders->Reach(file.folder, &folder);
  if (source.open_error == 0)
    source.open_error = source.file.OpenReadIn(*folder, file.name);
  return source;
}

// Lists one folder: its subfolders join the walk's queue, its fragment
// files the list of files.  A folder that cannot be listed, or whose
// listing fails part way, is noted and the walk goes on.
void TWorkThread::ScanDirectory(int32_t dir_index) {
  FWalk->ListFolder(dir_index);
}

void TWorkThread::FolderNotSearched(int32_t dir_index, int error) {
  ++FOutcome.folders_not_searched;
  ++FOutcome.errors[error];
  for (JobReporter* reporter : FReporters)
    reporter->FolderNotSearched(RelativeDir(dir_index), error);
  WriteLogLine("    Error(" + std::to_string(error) + ") read directory " +
               FullDirPath(dir_index) + " - NOT SEARCHED");
}

// Salvages one listed file into the same relative path in the destination.
// Never looks at the stop request: the file under way is always finished
// (unless the owner asks to drop it).
void TWorkThread::RecoverFile(int32_t file_index) {
  FProcessedCount.fetch_add(1);
  PrefetchAfter(file_index);
  const WorkBuffer buffer{FBuffer.get(), kWorkBufferSize};
  SalvageEnv env(buffer, io_, &FAbandon);
  const uint64_t taken_before = FTakenUpBytes.load(std::memory_order_relaxed);
  env.progress = &FTakenUpBytes;
  env.progress_base = taken_before;
  // However the file ends, all its listed bytes count as taken up.
  struct Done {
    std::atomic<uint64_t>& counter;
    uint64_t value;
    ~Done() { counter.store(value, std::memory_order_relaxed); }
  } done{FTakenUpBytes,
         taken_before + (*FFileList)[size_t(file_index)].size};
  FileReporter reporter(*this, file_index);
  try {
    SalvageSource source = OpenSource(file_index);
    if (FOutcome.check_only) {
      CheckSink nothing(buffer.copy_area(), buffer.copy_size(), io_);
      SalvageFile(std::move(source), nothing, reporter, env);
      return;
    }
    const TreeFile& file = (*FFileList)[size_t(file_index)];
    auto reach = [this, &file](const plat::Folder** folder) {
      return FDestFolders->Reach(file.folder, folder);
    };
    DestinationCopy copy(reach, file.name,
                      FDestPath + RelativeDir(file.folder) + file.name,
                      buffer.copy_area(), buffer.copy_size(), io_);
    SalvageFile(std::move(source), copy, reporter, env);
  } catch (const std::bad_alloc&) {
    reporter.FileSalvaged(NoMemoryOutcome());
  }
}

void TWorkThread::FileSalvaged(int32_t file_index,
                               const SalvageOutcome& outcome) {
  switch (outcome.result) {
    case SalvageResult::kIntact:
      ++FOutcome.intact;
      break;
    case SalvageResult::kNothingKept:
      ++FOutcome.nothing_kept;
      break;
    case SalvageResult::kRepaired:
      ++FOutcome.repaired;
      break;
    case SalvageResult::kFailed:
      ++FOutcome.failed;
      if (outcome.has_error) ++FOutcome.errors[outcome.error];
      break;
    case SalvageResult::kAbandoned:
      return;  // dropped at the owner's request: no line, no report
  }
  if (!outcome.message.empty()) LogFileMessage(file_index, outcome.message);
  if (!FReporters.empty()) {
    const std::string relative = RelativePath(file_index);
    for (JobReporter* reporter : FReporters)
      reporter->FileDone(relative, outcome);
  }
}

// ---------------------------------------------------------------------------
// The log's lines

void TWorkThread::WriteLogLine(const std::string& text) {
  FLogHandle.WriteLine(text);
}

void TWorkThread::LogFileMessage(int32_t file_index,
                                 const std::string& message) {
  // The file's lines go out in one request.
  const int32_t dir_index = (*FFileList)[size_t(file_index)].folder;
  std::string lines[3];
  size_t count = 0;
  if (dir_index != FLastLogDir) {
    FLastLogDir = dir_index;
    lines[count++] = "    Path: " + FullDirPath(dir_index);
  }
  if (file_index != FLastLogFile) {
    FLastLogFile = file_index;
    lines[count++] = "      File: " + (*FFileList)[size_t(file_index)].name;
  }
  lines[count++] = "        " + message;
  FLogHandle.WriteLines({lines, count});
}

}  // namespace frg
