// TWorkThread: the worker's life, the owner's operations, the job's driver
// Execute and the lock-free stop test.
#include "recovery/work_thread.h"

#include <new>

namespace frg {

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

void TWorkThread::RequestStop() { FStopRequest.fetch_add(1); }

bool TWorkThread::IsFinished() const { return IsEnded(); }

int32_t TWorkThread::GetProcessedCount() const {
  return FProcessedCount.load();
}

int32_t TWorkThread::GetFoundCount() const { return FFoundCount.load(); }

std::string TWorkThread::GetLogFileName() const { return FLogFileName; }

bool TWorkThread::StopRequested() {
  // Lowered and raised again, so the counter is tested without a lock and
  // left as it was; a request raised in between is seen by the next test.
  const int32_t noted = FStopRequest.fetch_sub(1) - 1;
  FStopRequest.fetch_add(1);
  return noted >= 0;
}

std::string TWorkThread::FullDirPath(int32_t dir_index) const {
  const std::vector<std::string>& dirs = *FDirList;
  return dir_index == 0 ? dirs[0] : dirs[0] + dirs[size_t(dir_index)];
}

void TWorkThread::Execute() {
  // 1. Announce the walk.
  WriteLogLine("  Collecting source directory tree and seeking fragments ...");
  // 2. Walk breadth first: FDirList is the queue and grows while listed.
  for (size_t i = 0; i < FDirList->size(); ++i) {
    ScanDirectory(int32_t(i));
    if (StopRequested()) return;
  }
  // 3. The totals.
  WriteLogLine("  Found " + std::to_string(FFileList->size()) +
               " fragments in " + std::to_string(FDirList->size()) +
               " directories");
  // 4. Salvage the files in list order; the file under way is finished.
  for (size_t j = 0; j < FFileList->size(); ++j) {
    RecoverFile(int32_t(j));
    if (StopRequested()) return;
  }
  // 5. The end of a run that nobody stopped.
  WriteLogLine("Recovery completed");
}

}  // namespace frg
