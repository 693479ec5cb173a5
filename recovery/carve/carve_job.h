// CarveJob: the carve of one disk image on a worker thread of its own.
//
// A Job (job/job.h) whose work is the carve of a disk image.  The owner
// (the headless runner) creates the job, hands it the checked image and
// destination with SetJob (carve_roots.h), opens the image with OpenImage,
// holds the destination, starts the job, polls its counters, may ask it to
// stop (the files in hand are finished, no new one is started) or to
// abandon them (they are dropped), and awaits the thread before destroying
// the job; the job's life is Job's.  The job carves the image
// (image_carver.h) and records the run in "CarveLog.txt" in the
// destination.  A job runs once.
//
// Every operation that can fail answers 0 or the system's error code.
//
// Threads: as Job's.  The counts of files carved are shared with the
// owner, who reads them at any time.
#ifndef FRG_RECOVERY_CARVE_CARVE_JOB_H_
#define FRG_RECOVERY_CARVE_CARVE_JOB_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "recovery/carve/image_carver.h"
#include "recovery/carve/image_fingerprint.h"
#include "recovery/job/job.h"

namespace frg {

// The job's buffers: the image's reads and the copies through memory.
constexpr size_t kCarveCopyBufferSize = 1048576;

// The image's name that stands for the program's standard input: a stream.
inline constexpr char kStandardInput[] = "-";

// What a carve came to, for its owner once the thread has ended: the
// life's outcome, and the carver's.
struct CarveJobOutcome : JobOutcome {
  CarveOutcome carve;
  bool no_memory = false;  // memory ran out in the middle of the carve
  // The image was a stream (standard input): its size is known only once
  // it ended, and it is never read again, so a stopped carve of it cannot
  // be resumed.
  bool stream = false;
};

class CarveJob : public JobOf<CarveReporter, CarveJobOutcome>,
                 private CarveReporter {
 public:
  // Every read of the image and write of a file goes through `io` (the
  // tests give one that fails on purpose), which must outlive the job.
  // The buffers are allocated here (std::bad_alloc when they cannot be).
  explicit CarveJob(FileIo& io = FileIo::Real());

  // Owner's operations, in the order it calls them (the rest are Job's).
  //
  // Takes the checked image and destination (carve_roots.h).
  void SetJob(const std::string& image, const std::string& dest_root);
  // Carves [from, to) of the image only (runs that start there are
  // followed to their ends); `resumed` says that `from` is where a stopped
  // carve of the image into this destination stood.  Before Start.
  void SetRange(uint64_t from, uint64_t to, bool resumed);
  // Opens the image for reading and takes its size and, for a carve of a
  // file or a disk, its fingerprint (image_fingerprint.h).  0 or the
  // system's code; nothing is written either way.
  int OpenImage();

  uint64_t GetImageSize() const { return image_size_; }
  // The image's fingerprint, which the log records; none for a stream and
  // for an audit, which writes no log.
  const std::optional<ImageFingerprint>& GetImageFingerprint() const {
    return fingerprint_;
  }
  uint64_t GetCarvedCount() const { return carved_.load(); }
  uint64_t GetOrphanCount() const { return orphans_.load(); }
  // A stream: the bytes read from it so far.
  uint64_t GetBytesRead() const { return bytes_read_.load(); }

 protected:
  std::vector<std::string> OpeningLines() const override;
  void Execute() override;

 private:
  // The end of the carved range: the image's end, or the range's.
  uint64_t RangeEnd() const;
  // The bytes of the range; UINT64_MAX for a stream's whole, whose size is
  // not known before its end.
  uint64_t RangeSize() const;
  bool IsStream() const;

  // CarveReporter: what the carver tells, held (Hold) until the files it
  // names are durable, then logged, counted and passed on in order (Tell).
  void FileCarved(const CarvedFile& file) override;
  void Unreadable(uint64_t offset, uint64_t length, int error) override;
  void HeaderPassedOver(uint64_t offset) override;

  struct CarveEvent {
    enum class Kind { kFile, kUnreadable, kPassedOver } kind;
    CarvedFile file;  // kFile
    uint64_t offset = 0;
    uint64_t length = 0;
    int error = 0;
    bool parked = false;  // a file whose copy waits in the batch
  };
  void Hold(CarveEvent event);
  // Puts the parked files in place once durable, then tells every event
  // held since the last time.
  void Settle();
  // Tells the events whose files `placed` tells of, and the events before
  // the next file that still waits.
  void TellDurable(const std::vector<PlacedCopy>& placed);
  void Tell(const CarveEvent& event);
  void TellFileCarved(const CarvedFile& file);
  void TellUnreadable(uint64_t offset, uint64_t length, int error);
  void TellHeaderPassedOver(uint64_t offset);

  std::unique_ptr<uint8_t[]> buffer_;
  std::string image_path_;
  plat::File image_;
  uint64_t image_size_ = 0;
  std::optional<ImageFingerprint> fingerprint_;
  uint64_t from_ = 0;
  uint64_t to_ = UINT64_MAX;
  bool resumed_ = false;
  std::atomic<uint64_t> carved_{0};
  std::atomic<uint64_t> orphans_{0};
  std::atomic<uint64_t> bytes_read_{0};
  std::unique_ptr<DurableBatch> batch_;
  std::vector<CarveEvent> unsettled_;
  CarveOutcome unplaced_;  // carved files and orphans the batch refused
};

// "0x00000000DEADBEEF": an image offset as the log and the messages give it.
std::string OffsetText(uint64_t offset);

// The lines of CarveLog.txt that record what a carve carved and where it
// stopped, as carve_log_reader.h reads them back.
inline constexpr char kImageFingerprintLine[] = "Image fingerprint: ";
inline constexpr char kRangeLine[] = "Range: ";
inline constexpr char kResumedLine[] = "Resumed from ";
inline constexpr char kDestinationLine[] = "Destination path: ";
inline constexpr char kStoppedLine[] = "  Carve stopped: resume from ";
// A stopped carve of a stream, which is not read again: where it stood,
// and no resume.
inline constexpr char kStreamStoppedLine[] = "  Carve stopped at ";

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_JOB_H_
