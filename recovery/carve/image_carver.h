// ImageCarver: the carve of one disk image into a destination folder.
//
// It reads the image once from start to end (image_reader.h: large reads
// with the system asked to read ahead, holes skipped, a failed read made
// again a page and a sector at a time; or a stream read forward once) and
// hands the bytes to a CarveScan (carve_scan.h); each run that the scan
// finds becomes a file in carved/ or orphans/ (run_files.h), or in an
// audit is only told of.  The carver is the driver between them: it keeps
// the bytes that wait for the next read in front of it, tells the scan of
// holes and of stretches that could not be read, and keeps where a
// stopped carve may go on from.
//
// Like the salvage of one file, the carver tells a CarveReporter what
// became of each file and of each stretch it could not read, and goes on:
// a read that fails loses only the sectors that cannot be read, and the
// scan goes on behind them.
//
// The owner may ask it to stop (the runs in hand are finished, no new one
// starts) or to drop the runs in hand and end at once; it looks between
// reads, and a stream's wait for bytes that do not come ends at either
// request.  The image is only read.
//
// One thread at a time: the carve job's worker thread.  The owner's thread
// reads only the progress counter it lends.
#ifndef FRG_RECOVERY_CARVE_IMAGE_CARVER_H_
#define FRG_RECOVERY_CARVE_IMAGE_CARVER_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/wakeup.h"
#include "recovery/base/file_io.h"
#include "recovery/carve/carve_names.h"
#include "recovery/carve/carve_scan.h"
#include "recovery/carve/halves_meet.h"
#include "recovery/carve/image_reader.h"
#include "recovery/carve/run_files.h"

namespace frg {

// What the carver reads and copies with: the image's reads go to
// `read_area` (kCarveReadSize and the bytes that wait in front), a copy
// that must go through memory uses `copy_area`.
struct CarveBuffers {
  uint8_t* read_area = nullptr;
  size_t read_size = 0;
  uint8_t* copy_area = nullptr;
  size_t copy_size = 0;
};

class CarveReporter {
 public:
  virtual ~CarveReporter() = default;
  // One run became a file, or failed to.
  virtual void FileCarved(const CarvedFile& file) = 0;
  // [offset, offset + length) of the image could not be read; `error` is
  // the system's code (0: the image ended before its size said).
  virtual void Unreadable(uint64_t offset, uint64_t length, int error) = 0;
  // A file header that was not carved: too many runs were in hand.
  virtual void HeaderPassedOver(uint64_t offset) = 0;
};

// What a carve came to.
struct CarveOutcome {
  uint64_t image_size = 0;
  uint64_t bytes_scanned = 0;  // examined, holes included
  uint64_t bytes_unreadable = 0;
  uint64_t carved = 0;   // carved files written (an audit: found)
  uint64_t orphans = 0;  // orphan files written (found)
  uint64_t failed = 0;   // runs whose file could not be written
  uint64_t passed_over = 0;
  bool completed = false;  // the whole image (or range) was examined
  int dest_error = 0;      // the destination could not be opened
  // Where a carve that did not come to its end may go on from (--resume):
  // the last offset at which no run was in hand and every offset before
  // it had been examined; from there a carve leaves what a whole carve
  // leaves.
  uint64_t resume_from = 0;
  // A stream: the bytes read from it, those before the range included (its
  // size, once it ended).
  uint64_t bytes_read = 0;
};

// What the owner lends the carve besides the buffers: the disk that the
// bytes move through, its requests, and where the progress goes.
struct CarveControl {
  FileIo* io = &FileIo::Real();
  // Raised (above 0): start no new run, end once the runs in hand end.
  const std::atomic<int32_t>* stop = nullptr;
  // Set: drop the runs in hand (no file, no report) and end at once.
  const std::atomic<bool>* abandon = nullptr;
  // Bytes examined so far.
  std::atomic<uint64_t>* scanned = nullptr;
  // The part of the image whose offsets may start a file or an orphan run
  // (a run that starts there is followed to its end, past `to` if need
  // be); nothing before `from` is read.
  uint64_t from = 0;
  uint64_t to = UINT64_MAX;
  // An audit: the same scan and the same runs, and no file is written.
  bool audit = false;
  // The image is a stream (standard input): read forward once, its size
  // not known until its end, the bytes of each run written from memory as
  // they pass.  The read area must hold kStreamReadArea bytes.  Raised
  // with each request of the owner's (when given), `wake` ends a wait for
  // the stream's bytes; `read` gets the bytes read so far.
  bool stream = false;
  plat::Wakeup* wake = nullptr;
  std::atomic<uint64_t>* read = nullptr;
  // Where each whole file waits to be made durable and put in place
  // (base/durable_batch.h); null: each is put in place as it ends.
  DurableBatch* batch = nullptr;
  // An image that may be read anywhere may be carved by two threads, its
  // range split at `middle` (carve_halves.h; 0: one thread).  The halves
  // may meet at the multiples of `meet_grid`; the second half holds at
  // most `most_held` of its findings while it waits for the first.
  uint64_t middle = 0;
  uint64_t meet_grid = uint64_t{1} << 20;
  size_t most_held = 32768;
};

class ImageCarver final : private CarveScanReporter {
 public:
  // `image` is open for reading (plat::File::OpenImage) with `image_size`
  // bytes; `dest_root` is the destination folder (ending with the
  // separator).  All of them outlive the carver.
  ImageCarver(plat::File& image, uint64_t image_size, std::string dest_root,
              const CarveBuffers& buffers, const CarveControl& control,
              CarveReporter& reporter);
  ~ImageCarver() override;

  CarveOutcome Run();

  // The size of a stream once it is known (the bytes it held).
  uint64_t image_size() const { return image_size_; }

  // Makes the carver one of the two halves of a carve that `meet` splits
  // (halves_meet.h), before Run.  The first half's control gives the
  // carve's range; the second half's starts at the middle.  The first
  // half's Run ends where the halves meet, with the outcome of what it
  // carved before; or, going on alone, is the whole carve.  The second
  // half's Run tells and writes nothing until they meet, and then goes on
  // as the carve's tail; it is dropped() when they do not.
  void TakeFirstHalf(HalvesMeet* meet);
  void TakeSecondHalf(HalvesMeet* meet);
  bool dropped() const { return dropped_; }

 private:
  // What the second half found while it waited, in order.
  struct HeldEvent {
    enum class Kind { kStarted, kEnded, kPassedOver, kUnreadable, kTold };
    Kind kind;
    CarveRun run;  // kStarted, kEnded
    RunEnd why = RunEnd::kChainEnds;
    uint64_t from = 0;  // kPassedOver: the header; kUnreadable: the stretch
    uint64_t to = 0;
    int error = 0;
  };

  // The reads of an image that may be read anywhere, and what the scan
  // makes of each piece.
  void ReadImage();
  void Take(const ImagePiece& piece);
  void ScanRead(const ImagePiece& piece, uint64_t count, bool last);
  // The reads of a stream.
  void ReadStream();
  void ScanStream(bool ended);

  bool StopHeard();
  bool RangeDone() const;
  // The halves: the scan stopped at each grid point that the bytes in
  // hand reach (false once the halves met there), what each half makes of
  // a point, and the second half's wait for the first's decision.
  bool ScanToGridPoints(const uint8_t* start, uint64_t base, size_t size);
  void AtGridPoint(uint64_t point);
  bool Quiet() const;
  bool Paused() const;
  bool AwaitMeet();
  void Hold(const HeldEvent& event);
  void Replay(uint64_t from);
  // Where the reads begin: the start of the range.
  uint64_t read_start() const { return std::min(control_.from, image_size_); }
  void NoteWhereItStands();
  void NoteUnreadable(uint64_t from, uint64_t to, int error);
  void ReportUnreadable();

  // CarveScanReporter: runs become files.
  void RunStarted(const CarveRun& run) override;
  void RunGrew(const CarveRun& run) override;
  void RunEnded(const CarveRun& run, RunEnd why) override;
  void HeaderPassedOver(uint64_t offset) override;

  uint64_t image_size_;
  const CarveControl control_;
  CarveReporter& reporter_;
  // The reads land here; the bytes that wait for the next read lie in
  // front of it.
  uint8_t* const read_into_;
  CarveScan scan_;
  ImageReader image_reader_;
  StreamReader stream_reader_;
  RunFiles files_;
  CarveOutcome outcome_;
  // The last offset where no run was in hand while runs could start.
  uint64_t clean_point_ = 0;
  // The scan acted on a request to stop or to drop its runs: a carve that
  // got to its end all the same left offsets unexamined.  A request that
  // comes once the scan is done changes nothing of what it left.
  bool stop_heard_ = false;
  // The bytes from the scan's position on that wait for the next read.
  size_t held_ = 0;
  // Unreadable bytes not yet reported, merged while they follow one
  // another.
  uint64_t unreadable_from_ = 0;
  uint64_t unreadable_to_ = 0;
  int unreadable_error_ = 0;

  // The halves (null, false: a carve on one thread).
  HalvesMeet* meet_ = nullptr;
  bool second_ = false;           // the second half
  bool at_grid_ = false;          // the grid points are looked at
  bool recording_ = false;        // the second half, holding what it finds
  bool met_ = false;              // the first half, ended where they met
  bool dropped_ = false;          // the second half, not wanted
  bool held_unreadable_ = false;  // an unreadable stretch not yet told
  uint64_t next_point_ = 0;
  std::vector<HeldEvent> held_events_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_IMAGE_CARVER_H_
