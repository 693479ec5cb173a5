// CarveJob: the carve of one disk image on a worker thread of its own.
//
// The owner (the headless runner) creates the job, hands it the checked
// image and destination with SetJob, opens the image with OpenImage, holds
// the destination with HoldDestination, starts the job with StartCarve,
// polls GetBytesScanned/GetCarvedCount/GetOrphanCount, may call
// RequestStop (the files in hand are finished, no new one is started) or
// RequestAbandon (the files in hand are dropped), and awaits the thread
// with WaitFor before destroying the job.  The job removes the temporary
// files that a killed run left, carves the image (image_carver.h) and
// records the run in "CarveLog.txt" in the destination, a log opened like
// the recovery log (recovery_log.h).  A job runs once.
//
// Every operation that can fail answers 0 or the system's error code.
//
// Threads: the owner's thread calls the public operations; Execute and all
// that it calls run on the worker thread.  While both run they share only
// the atomic counters and requests and the end of the thread; everything
// else belongs to the owner until StartCarve resumes the thread and to the
// worker afterwards.  GetOutcome is read once the thread has ended.
#ifndef FRG_RECOVERY_CARVE_CARVE_JOB_H_
#define FRG_RECOVERY_CARVE_CARVE_JOB_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "platform/held_thread.h"
#include "recovery/carve/image_carver.h"
#include "recovery/job/job_log.h"

namespace frg {

// The job's buffers: the image's reads and the copies through memory.
constexpr size_t kCarveCopyBufferSize = 1048576;

// What a carve came to, for its owner once the thread has ended.
struct CarveJobOutcome {
  CarveOutcome carve;
  bool completed = false;  // the whole image was examined without a stop
  int32_t partials_removed = 0;
  bool no_memory = false;  // memory ran out in the middle of the carve
  bool log_opened = false;
  bool log_written = false;  // opened, and every line reached it whole
  int log_error = 0;
  // The system's codes of the failures (unreadable stretches, files not
  // written), each with how often it came.
  std::map<int, int32_t> errors;

  // True when the carve ran to its end and lost nothing to a failure:
  // every byte read, every file written, the log whole.
  bool Clean() const;
};

class CarveJob : public plat::HeldThread, private CarveReporter {
 public:
  // Every read of the image and write of a file goes through `io` (the
  // tests give one that fails on purpose), which must outlive the job.
  // The buffers are allocated here (std::bad_alloc when they cannot be).
  explicit CarveJob(FileIo& io = FileIo::Real());
  ~CarveJob() override;

  // Owner's operations, in the order it calls them.
  //
  // Takes the checked image and destination (carve_roots.h).
  void SetJob(const std::string& image, const std::string& dest_root);
  // Adds a reporter, told of every file and every unreadable stretch on the
  // worker thread; it must outlive the thread.  Before StartCarve.
  void AddReporter(CarveReporter* reporter);
  // Opens the image for reading and takes its size.  0 or the system's
  // code; nothing is written either way.
  int OpenImage();
  // Holds the destination for this job alone until the job goes, before
  // anything is written there.  plat::FolderLock::IsHeld() tells the code
  // of a destination that another run is writing into.
  int HoldDestination();
  // Opens the log, writes its opening lines and lets the worker run.  The
  // system's code when it could not create the thread: nothing runs.
  int StartCarve();
  void RequestStop();
  void RequestAbandon();

  bool IsFinished() const { return IsEnded(); }
  uint64_t GetImageSize() const { return image_size_; }
  uint64_t GetBytesScanned() const { return scanned_.load(); }
  uint64_t GetCarvedCount() const { return carved_.load(); }
  uint64_t GetOrphanCount() const { return orphans_.load(); }
  const std::string& GetLogFileName() const { return log_name_; }
  // What the job came to; meaningful once IsFinished() is true.
  CarveJobOutcome GetOutcome() const;

 protected:
  void ThreadMain() override { Execute(); }
  virtual void Execute();

 private:
  void RemoveStalePartials();
  int32_t RemovePartialsIn(const plat::Folder& root, const char* name);
  void WriteLogLine(const std::string& text);

  // CarveReporter: the log, the counts and the owner's reporters.
  void FileCarved(const CarvedFile& file) override;
  void Unreadable(uint64_t offset, uint64_t length, int error) override;
  void HeaderPassedOver(uint64_t offset) override;

  FileIo& io_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::string image_path_;
  std::string dest_root_;
  plat::File image_;
  uint64_t image_size_ = 0;
  plat::FolderLock dest_lock_;
  JobLog log_;
  std::string log_name_;  // set before the thread runs, never changed
  std::vector<CarveReporter*> reporters_;
  std::atomic<int32_t> stop_{0};
  std::atomic<bool> abandon_{false};
  std::atomic<uint64_t> scanned_{0};
  std::atomic<uint64_t> carved_{0};
  std::atomic<uint64_t> orphans_{0};
  CarveJobOutcome outcome_;
};

// "0x00000000DEADBEEF": an image offset as the log and the messages give it.
std::string OffsetText(uint64_t offset);

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_JOB_H_
