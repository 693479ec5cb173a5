// TWorkThread: one recovery job on a worker thread of its own.
//
// The owner (the main window or the headless runner) creates the worker,
// hands it the two roots with SetJob, starts it with StartRecovery, polls
// GetFoundCount/GetProcessedCount, may call RequestStop, and awaits the
// thread with WaitFor before destroying the worker.  The job first walks the
// whole source tree breadth first (tree_walk.cc), then salvages the listed
// fragment files one by one (salvage.cc), and records the run in
// "RecoveryLog.txt" in the destination (recovery_log.cc).
//
// Threads: the owner's thread calls the public operations; Execute and all
// that it calls run on the worker thread.  While both run they share only
// the three interlocked counters and the end of the thread; every other
// field belongs to the owner until StartRecovery resumes the thread and to
// the worker afterwards.  FLogFileName is set before the resume and never
// changed, so the owner may read it at any time.
#ifndef FRG_RECOVERY_WORK_THREAD_H_
#define FRG_RECOVERY_WORK_THREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace frg {

// Size of the salvage's working buffer, held inside the worker.
constexpr size_t kWorkBufferSize = 1048576;

// The name of the log in the destination root.
extern const char kLogFileName[];

class TWorkThread : public plat::HeldThread {
 public:
  TWorkThread();
  ~TWorkThread() override;  // Destroy

  // Owner's operations, in the order it calls them.
  int SetJob(const std::string& source_root, const std::string& dest_root);
  void StartRecovery();
  void RequestStop();
  bool IsFinished() const;
  int32_t GetProcessedCount() const;
  int32_t GetFoundCount() const;
  std::string GetLogFileName() const;
  // The base's wait: returns once the thread has ended.
  using plat::HeldThread::WaitFor;

 protected:
  void Execute() override;

  // Worker-thread operations.  The listing of one folder and the salvage
  // of one file are virtual so that a job's steps can be watched from a
  // derived class (the tests stop a job at an exact step this way).
  bool StopRequested();
  virtual void ScanDirectory(int32_t dir_index);
  void WriteLogLine(const std::string& text);
  void LogFileMessage(int32_t file_index, const std::string& message);
  virtual void RecoverFile(int32_t file_index);

  // Full path of folder `dir_index` of FDirList.
  std::string FullDirPath(int32_t dir_index) const;

  std::atomic<int32_t> FStopRequest{0};
  std::string FDestPath;
  std::unique_ptr<std::vector<std::string>> FDirList;
  std::unique_ptr<std::vector<std::pair<std::string, int32_t>>> FFileList;
  std::atomic<int32_t> FFoundCount{0};
  std::atomic<int32_t> FProcessedCount{0};
  plat::File FLogHandle;
  std::string FLogFileName;
  int32_t FLastLogDir = -1;
  int32_t FLastLogFile = -1;
  std::unique_ptr<uint8_t[]> FBuffer;
};

}  // namespace frg

#endif  // FRG_RECOVERY_WORK_THREAD_H_
