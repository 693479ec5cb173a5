// TWorkThread: the worker's life, the owner's operations, the job's driver
// Execute with its tree walk, the log's lines about files and folders, and
// the lock-free stop test.
#include "recovery/work_thread.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "platform/dir_listing.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "recovery/checking_copy.h"
#include "recovery/repaired_copy.h"

namespace frg {

namespace {

// The name's extension (from its last "." on) upper-cased by ASCII rules
// equals ".FRG".
bool HasFragmentExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  static constexpr char kUpper[] = ".FRG";
  for (size_t i = 0; i < 4; ++i) {
    char c = name[dot + i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != kUpper[i]) return false;
  }
  return true;
}

}  // namespace

bool JobOutcome::Clean() const {
  return completed && failed == 0 && folders_not_searched == 0 &&
         (check_only || log_written);
}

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

// ---------------------------------------------------------------------------
// The worker's life and the owner's operations

TWorkThread::TWorkThread()
    : FDirList(new (std::nothrow) std::vector<std::string>),
      FFileList(new (std::nothrow)
                    std::vector<std::pair<std::string, int32_t>>),
      FBuffer(new uint8_t[kWorkBufferSize]()) {}

TWorkThread::~TWorkThread() {
  // The owner awaits a started job before destroying it; waiting here as
  // well keeps the thread from outliving the fields it uses.
  WaitFor();
}

int TWorkThread::SetJob(const std::string& source_root,
                        const std::string& dest_root) {
  if (!FDirList || !FFileList) return -1;
  FDirList->push_back(source_root);
  FDestPath = dest_root;
  return 1;
}

void TWorkThread::SetCheckOnly() { FOutcome.check_only = true; }

void TWorkThread::AddReporter(JobReporter* reporter) {
  FReporters.push_back(reporter);
}

bool TWorkThread::StartRecovery() {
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
               (FDirList && !FDirList->empty() ? (*FDirList)[0] : ""));
  WriteLogLine("Destination path: " + FDestPath);
  // Last: let the worker run.
  return Resume();
}

void TWorkThread::RequestStop() { FStopRequest.fetch_add(1); }

bool TWorkThread::IsFinished() const { return IsEnded(); }

int32_t TWorkThread::GetProcessedCount() const {
  return FProcessedCount.load();
}

int32_t TWorkThread::GetFoundCount() const { return FFoundCount.load(); }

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
  WriteLogLine("  Collecting source directory tree and seeking fragments ...");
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

std::string TWorkThread::RelativeDir(int32_t dir_index) const {
  return dir_index == 0 ? std::string() : (*FDirList)[size_t(dir_index)];
}

std::string TWorkThread::FullDirPath(int32_t dir_index) const {
  return (*FDirList)[0] + RelativeDir(dir_index);
}

std::string TWorkThread::SourcePath(int32_t file_index) const {
  const auto& [name, dir_index] = (*FFileList)[size_t(file_index)];
  return FullDirPath(dir_index) + name;
}

std::string TWorkThread::RelativePath(int32_t file_index) const {
  const auto& [name, dir_index] = (*FFileList)[size_t(file_index)];
  return RelativeDir(dir_index) + name;
}

void TWorkThread::PrefetchAfter(int32_t file_index) {
  const int32_t end = int32_t(std::min<size_t>(
      FFileList->size(), size_t(file_index) + 1 + SourcePrefetch::kDepth));
  for (int32_t next = std::max(FPrefetch.next(), file_index + 1); next < end;
       ++next) {
    try {
      FPrefetch.Add(next, SourcePath(next));
    } catch (const std::bad_alloc&) {
      return;  // only a hint
    }
  }
}

// Lists one folder: its subfolders join the walk's queue, its fragment
// files the list of files.  A folder that cannot be listed, or whose
// listing fails part way, is noted and the walk goes on.
void TWorkThread::ScanDirectory(int32_t dir_index) {
  const std::string rel = RelativeDir(dir_index);
  plat::DirListing listing;
  if (const int error = listing.Open(FullDirPath(dir_index)))
    return FolderNotSearched(dir_index, error);
  plat::DirEntry entry;
  while (listing.Next(&entry)) {
    if (entry.kind & plat::kEntryDirectory) {
      if (entry.name != "." && entry.name != "..")
        FDirList->push_back(rel + entry.name + plat::kPathSeparator);
    } else if (!(entry.kind & (plat::kEntrySystem | plat::kEntryVolumeLabel)) &&
               HasFragmentExtension(entry.name)) {
      FFileList->emplace_back(entry.name, dir_index);
      FFoundCount.fetch_add(1);
    }
    if (StopRequested()) return;
  }
  if (listing.error() != 0) FolderNotSearched(dir_index, listing.error());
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
// Never looks at the stop request: the file under way is always finished.
void TWorkThread::RecoverFile(int32_t file_index) {
  FProcessedCount.fetch_add(1);
  PrefetchAfter(file_index);
  const WorkBuffer buffer{FBuffer.get(), kWorkBufferSize};
  FileReporter reporter(*this, file_index);
  try {
    const std::string source = SourcePath(file_index);
    if (FOutcome.check_only) {
      CheckingCopy nothing(buffer.copy_area(), buffer.copy_size());
      SalvageFile(source, FPrefetch.Take(file_index), buffer, nothing,
                  reporter);
      return;
    }
    const auto& [name, dir_index] = (*FFileList)[size_t(file_index)];
    const std::string dest_folder = FDestPath + RelativeDir(dir_index);
    RepairedCopy copy(dest_folder, dest_folder + name, buffer.copy_area(),
                      buffer.copy_size());
    SalvageFile(source, FPrefetch.Take(file_index), buffer, copy, reporter);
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
  const int32_t dir_index = (*FFileList)[size_t(file_index)].second;
  if (dir_index != FLastLogDir) {
    FLastLogDir = dir_index;
    WriteLogLine("    Path: " + FullDirPath(dir_index));
  }
  if (file_index != FLastLogFile) {
    FLastLogFile = file_index;
    WriteLogLine("      File: " + (*FFileList)[size_t(file_index)].first);
  }
  WriteLogLine("        " + message);
}

}  // namespace frg
