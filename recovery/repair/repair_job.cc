// TWorkThread: the repair's own operations, the job's driver Execute with
// its tree walk, and the log's lines about files and folders.
#include "recovery/repair/repair_job.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "recovery/base/destination_copy.h"
#include "recovery/base/fragment_format.h"
#include "recovery/repair/repair_names.h"
#include "recovery/job/failure_text.h"
#include "recovery/repair/check_sink.h"
#include "platform/system_error.h"

namespace frg {

namespace {

// What sets a repair apart in a job's life: its log, and its temporary
// copies anywhere in the destination tree.
constexpr SweepPlace kRepairSweep[] = {{"", true}};
// The most copies parked at once, and the most files whose lines wait for
// them: enough that the waits for the disk overlap.
constexpr size_t kBatchCopies = 32;
constexpr size_t kMostUnsettled = 256;
// The least file whose kept runs go to the copy thread (unless the user
// gave the job two threads): for a smaller one, handing its runs over and
// waiting for them at its end costs more than writing them (a tree of
// 20,000 files of 55 KiB took 1.4 times as long with each file's runs
// handed over).
constexpr uint64_t kLeastCopiedBehind = uint64_t{1} << 20;
const JobKind kRepairKind{"Recovery", kLogFileName, "partial copies",
                          kRepairSweep};

}  // namespace

// Hands the walk's findings to the job.
class TWorkThread::WalkReporter final : public TreeWalkReporter {
 public:
  explicit WalkReporter(TWorkThread& job) : job_(job) {}
  void FileFound(int32_t file_index) override {
    job_.found_bytes().fetch_add((*job_.FFileList)[size_t(file_index)].size,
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

// ---------------------------------------------------------------------------
// The worker's life and the owner's operations

TWorkThread::TWorkThread(FileIo& io)
    : JobOf(kRepairKind, io),
      FDirList(new (std::nothrow) FolderList),
      FFileList(new (std::nothrow) frg::FileList),
      // Not cleared: every byte is written before it is read, and a job of
      // small files touches only the first pages.
      FBuffer(new uint8_t[kWorkBufferSize]) {}

// The owner has awaited the thread (Job's rule): the lists and the walk go.
TWorkThread::~TWorkThread() = default;

int TWorkThread::SetJob(const std::string& source_root,
                        const std::string& dest_root) {
  if (!FDirList || !FFileList) return ENOMEM;
  FDirList->push_back({source_root, -1, 0, 0});
  SetDestination(dest_root);
  // The sweep of the destination never enters the source tree.
  NeverSweep(source_root);
  return 0;
}

std::string TWorkThread::SourceRoot() const {
  return FDirList && !FDirList->empty() ? (*FDirList)[0].path : "";
}

std::vector<std::string> TWorkThread::OpeningLines() const {
  return {"Source path: " + SourceRoot(), "Destination path: " + DestRoot()};
}

int32_t TWorkThread::GetProcessedCount() const {
  return FProcessedCount.load();
}

int32_t TWorkThread::GetFoundCount() const { return FFoundCount.load(); }

std::string TWorkThread::GetFileInHand() const {
  // The processed count is raised (with full ordering) only once the walk
  // has ended, so the list it guards is whole and still when it is read.
  const int32_t processed = FProcessedCount.load();
  if (processed <= 0 || !FFileList || size_t(processed) > FFileList->size())
    return std::string();
  return RelativePath(processed - 1);
}

// ---------------------------------------------------------------------------
// The job on the worker thread

void TWorkThread::Execute() {
  WriteLogLine("  Collecting source directory tree and seeking fragments ...");
  BeginWalk();
  // The walk, breadth first: FDirList is the queue and grows while listed.
  bool stopped = false;
  for (size_t i = 0; i < FDirList->size() && !stopped; ++i) {
    ScanDirectory(int32_t(i));
    stopped = StopRequested();
  }
  Report([this](JobReporter& r) { r.WalkEnded(*FDirList, *FFileList); });
  if (stopped) return;
  WriteLogLine("  Found " + std::to_string(FFileList->size()) +
               " fragments in " + std::to_string(FDirList->size()) +
               " directories");
  // The salvage in list order; the file under way is always finished.
  StartCopyBehind();
  for (size_t j = 0; j < FFileList->size() && !stopped; ++j) {
    RecoverFile(int32_t(j));
    stopped = StopRequested();
  }
  copy_behind_.reset();
  SettleFiles();
  if (!stopped) EndCompleted("Recovery completed");
}

void TWorkThread::BeginWalk() {
  const std::string& root = (*FDirList)[0].path;
  source_folders_ = std::make_unique<FolderChain>(*FDirList, root, false);
  dest_folders_ =
      std::make_unique<FolderChain>(*FDirList, DestRoot(), true, Flushes());
  batch_ = std::make_unique<DurableBatch>(io(), Flushes(), 0);
  // Room for every file that may wait for its batch, made now: a file
  // salvaged later never lacks memory to wait in.
  unsettled_.reserve(kMostUnsettled);
  walk_reporter_ = std::make_unique<WalkReporter>(*this);
  walk_ = std::make_unique<TreeWalk>(*FDirList, *FFileList, *source_folders_,
                                     IsFragmentName, *walk_reporter_);
  // The destination is never walked as a part of the source, wherever it
  // is mounted.
  plat::Folder dest;
  plat::FolderId dest_id;
  if (!CheckOnly() && dest.Open(DestRoot()) == 0 &&
      dest.Identity(&dest_id) == 0)
    walk_->SkipFolder(dest_id);
}

std::string TWorkThread::RelativeDir(int32_t dir_index) const {
  return dir_index == 0 ? std::string() : (*FDirList)[size_t(dir_index)].path;
}

std::string TWorkThread::FullDirPath(int32_t dir_index) const {
  return (*FDirList)[0].path + RelativeDir(dir_index);
}

std::string TWorkThread::RelativePath(int32_t file_index) const {
  const TreeFile& file = (*FFileList)[size_t(file_index)];
  return RelativeDir(file.folder) + file.name;
}

size_t TWorkThread::PrefetchDepth() {
  if (prefetch_depth_ != SIZE_MAX) return prefetch_depth_;
  // What the job may have open at once besides the files opened ahead:
  // the source's and the destination's folders down to the deepest
  // folder, a source and its copy, and a few to spare.
  int32_t deepest = 0;
  for (const TreeFolder& folder : *FDirList)
    deepest = std::max(deepest, folder.depth);
  // Where the chains of folders down to the deepest do not fit, each keeps
  // only the folder it reached (folder_chain.h): a low limit on open files
  // costs the opening of folders again, not files.  Half of the rest goes
  // to the copies parked in the batch's two halves, each of which holds
  // its file and a handle of its folder (and the batch a ring for their
  // flushes); files are opened ahead in what is left.
  size_t reserve = 2 * size_t(deepest + 1) + 8;
  size_t left = plat::OpenFilesLeft();
  if (left < reserve) {
    source_folders_->SetLean(true);
    dest_folders_->SetLean(true);
    reserve = 2 * 2 + 8;
    left = plat::OpenFilesLeft();
  }
  const size_t room = left > reserve ? left - reserve : 0;
  const size_t parked = std::min(kBatchCopies, room / 8);
  batch_->set_capacity(parked);
  const size_t held = parked > 0 ? 4 * parked + 1 : 0;
  prefetch_depth_ =
      room > held ? std::min(SourcePrefetch::kDepth, room - held) : 0;
  return prefetch_depth_;
}

void TWorkThread::PrefetchAfter(int32_t file_index) {
  const int32_t end = int32_t(std::min<size_t>(
      FFileList->size(), size_t(file_index) + 1 + PrefetchDepth()));
  for (int32_t next = std::max(prefetch_.next(), file_index + 1); next < end;
       ++next) {
    try {
      const TreeFile& file = (*FFileList)[size_t(next)];
      const plat::Folder* folder = nullptr;
      if (source_folders_->Reach(file.folder, &folder) == 0)
        prefetch_.Add(next, *folder, file.name);
    } catch (const std::bad_alloc&) {
      return;  // only a hint
    }
  }
}

SalvageSource TWorkThread::OpenSource(int32_t file_index) {
  const TreeFile& file = (*FFileList)[size_t(file_index)];
  SalvageSource source;
  source.listed_size = file.size;
  source.file = prefetch_.Take(file_index);
  if (!source.file.IsOpen()) {
    const plat::Folder* folder = nullptr;
    source.open_error = source_folders_->Reach(file.folder, &folder);
    if (source.open_error == 0)
      source.open_error = source.file.OpenReadIn(*folder, file.name);
    // Out of open files: the folders the chains keep open make room.
    if (plat::IsOutOfHandles(source.open_error)) {
      const bool source_room = source_folders_->CloseOthers();
      if (dest_folders_->CloseOthers() || source_room)
        source.open_error = source.file.OpenReadIn(*folder, file.name);
    }
  }
  if (const int own = RefuseOwnFile(source.file)) source.open_error = own;
  return source;
}

// Lists one folder: its subfolders join the walk's queue, its fragment
// files the list of files.  A folder that cannot be listed, or whose
// listing fails part way, is noted and the walk goes on.
void TWorkThread::ScanDirectory(int32_t dir_index) {
  walk_->ListFolder(dir_index);
  Report([dir_index](JobReporter& r) { r.FolderListed(dir_index); });
}

void TWorkThread::StartCopyBehind() {
#ifndef _WIN32
  // A check writes nothing, and Windows copies through memory alone (a
  // second thread there would read every kept byte once more).
  if (CheckOnly() || !TakesSecondThread()) return;
  copy_behind_.reset(new (std::nothrow) CopyBehind);
  if (copy_behind_ && copy_behind_->Start() != 0) copy_behind_.reset();
#endif
}

void TWorkThread::FolderNotSearched(int32_t dir_index, int error) {
  ++counts().folders_not_searched;
  Report([&](JobReporter& r) {
    r.FolderNotSearched(RelativeDir(dir_index), error);
  });
  LogFailure(error, "read directory " + FullDirPath(dir_index), kNotSearched);
}

// Salvages one listed file into the same relative path in the destination.
// Never looks at the stop request: the file under way is always finished
// (unless the owner asks to drop it).
void TWorkThread::RecoverFile(int32_t file_index) {
  FProcessedCount.fetch_add(1);
  PrefetchAfter(file_index);
  std::atomic<uint64_t>& taken_up = taken_up_bytes();
  const uint64_t taken_before = taken_up.load(std::memory_order_relaxed);
  const size_t parked_before = batch_->size();
  SalvageOutcome outcome = SalvageToCopy(file_index, taken_before);
  // However the file ended, all its listed bytes count as taken up; a file
  // dropped at the owner's request was not taken up.
  const bool dropped = outcome.result == SalvageResult::kAbandoned;
  taken_up.store(
      taken_before + (dropped ? 0 : (*FFileList)[size_t(file_index)].size),
      std::memory_order_relaxed);
  const bool parked = batch_->size() > parked_before;
  try {
    unsettled_.push_back({file_index, std::move(outcome), parked});
  } catch (const std::bad_alloc&) {
    // What waits is said now, and this file without its copy.
    SettleFiles();
    FileSalvaged(file_index, NoMemoryOutcome());
    return;
  }
  // Without copies waiting every file is told at once; a full half is
  // committed while the next one fills.
  if (batch_->size() == 0 || unsettled_.size() >= kMostUnsettled)
    SettleFiles();
  else if (batch_->Full())
    TellDurable(batch_->Rotate());
}

// The salvage of file `file_index` into its copy (or, for a check, into a
// sink that keeps nothing), its progress stored from `taken_before` on.
SalvageOutcome TWorkThread::SalvageToCopy(int32_t file_index,
                                          uint64_t taken_before) {
  const WorkBuffer buffer{FBuffer.get(), kWorkBufferSize};
  SalvageEnv env(buffer, io(), AbandonRequest());
  env.progress = &taken_up_bytes();
  env.progress_base = taken_before;
  try {
    SalvageSource source = OpenSource(file_index);
    if (source.listed_size >= kLeastCopiedBehind || threads() == 2)
      env.copy_behind = copy_behind_.get();
    if (CheckOnly()) {
      CheckSink nothing(buffer.copy_area(), buffer.copy_size(), io());
      return SalvageFile(std::move(source), nothing, env);
    }
    const TreeFile& file = (*FFileList)[size_t(file_index)];
    auto reach = [this, &file](const plat::Folder** folder) {
      return dest_folders_->Reach(file.folder, folder);
    };
    DestinationCopy copy(reach, file.name, CopyPath(file_index),
                         buffer.copy_area(), buffer.copy_size(), io(),
                         &placed_);
    copy.ParkIn(batch_.get());
    return SalvageFile(std::move(source), copy, env);
  } catch (const std::bad_alloc&) {
    return NoMemoryOutcome();
  }
}

void TWorkThread::SettleFiles() { TellDurable(batch_->Commit()); }

void TWorkThread::TellDurable(const std::vector<PlacedCopy>& placed) {
  frg::TellDurable(unsettled_, placed,
                   [this](SalvagedFile& file, const PlacedCopy* copy) {
                     if (copy != nullptr && copy->error != 0)
                       CopyNotPlaced(&file.outcome, copy->error, copy->flushing,
                                     CopyPath(file.file_index));
                     FileSalvaged(file.file_index, file.outcome);
                   });
}

std::string TWorkThread::CopyPath(int32_t file_index) const {
  const TreeFile& file = (*FFileList)[size_t(file_index)];
  return DestRoot() + RelativeDir(file.folder) + file.name;
}

void TWorkThread::FileSalvaged(int32_t file_index,
                               const SalvageOutcome& outcome) {
  RepairOutcome& counts = this->counts();
  switch (outcome.result) {
    case SalvageResult::kIntact:
      ++counts.intact;
      break;
    case SalvageResult::kNothingKept:
      ++counts.nothing_kept;
      if (CheckOnly()) CountDamage();
      break;
    case SalvageResult::kRepaired:
      ++counts.repaired;
      if (CheckOnly()) CountDamage();
      break;
    case SalvageResult::kFailed:
      ++counts.failed;
      CountLoss();
      if (outcome.has_error) CountError(outcome.error);
      break;
    case SalvageResult::kAbandoned:
      ++counts.dropped;
      return;  // dropped at the owner's request: no line, no report
  }
  if (!outcome.message.empty()) LogFileMessage(file_index, outcome.message);
  if (HasReporters()) {
    const std::string relative = RelativePath(file_index);
    Report([&](JobReporter& r) { r.FileDone(relative, outcome); });
  }
}

// ---------------------------------------------------------------------------
// The log's lines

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
  WriteLogLines({lines, count});
}

}  // namespace frg
