// CarveScan: the search of a disk image for fragment files when no file
// system is left to tell where they are, over the image's bytes as they
// come, once from start to end.
//
// Every byte offset is looked at for a valid file header.  Each one found
// starts a carved run: the header and the chain of frames behind it, read
// under the header's generation (for a negative Kind, the generation of
// the first frame header that passes the check), for as long as each
// frame header passes the check, its data size is within the limit and
// its frame lies within the image.  Frames that no run took are not lost:
// where a frame header that passes the check begins outside every run, a
// run of consecutive frames of its generation starts there, an orphan run.
// The search for file headers goes on inside every run, so a file header
// inside the data of another file's frame is found and carved too, while
// the frames that a run took are never taken again as orphans.
//
// Damage is data here as in the salvage of one file: the scan tells a
// CarveScanReporter where each run starts, each frame that it has read
// whole, and where and why each run ends, and goes on.  It knows nothing
// of files, reads or threads, so it runs over bytes in memory as well as
// over a disk, and its owner decides what becomes of each run.
//
// The owner hands it the image in pieces of any size, in order (Scan),
// and tells it of stretches that are zero (a hole of a sparse image file)
// or that could not be read.  Memory does not grow with the image: the
// scan holds the runs in hand (a few; at most kMaxRunsInHand, one inside
// the other) and no bytes.
//
// One thread at a time.
#ifndef FRG_RECOVERY_CARVE_CARVE_SCAN_H_
#define FRG_RECOVERY_CARVE_CARVE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recovery/base/fragment_format.h"

namespace frg {

// Bytes of the image that one start position is judged by: a whole file
// header (a frame header's probe is shorter).
constexpr size_t kCarveWindow = kFragmentHeaderSize;

// The longest frame that a run takes: the largest data and the longest
// frame header.
constexpr uint64_t kMaxFrameLength = MaxFrameData + 48;

// Runs in hand at once, each inside the data of the one before; a file
// header found while this many are in hand is passed over.
constexpr size_t kMaxRunsInHand = 64;

enum class CarveKind {
  kCarved,  // a valid file header and the chain behind it
  kOrphan,  // frames that follow no file header
};

// One run of the image that becomes a file.
struct CarveRun {
  uint64_t id = 0;  // tells runs apart, in the order they were found
  CarveKind kind = CarveKind::kCarved;
  // The image offset of the file header, or of an orphan run's first
  // frame.
  uint64_t offset = 0;
  // The end of what was read whole: the file header and the whole frames
  // (an orphan run without a whole frame: its offset).
  uint64_t end = 0;
  uint64_t frames = 0;  // whole frames
  // The generation that the frames are read under; kFormatUnknown while a
  // carved run whose Kind is negative has met no frame header.
  int32_t generation = kFormatUnknown;

  uint64_t length() const { return end - offset; }
};

// Why a run ended.
enum class RunEnd {
  kChainEnds,   // the header behind its last frame fails the check, or its
                // frame does not fit (too large, past the end of the image)
  kImageEnds,   // the image ends right behind its last frame
  kUnreadable,  // its next frame could not be read whole
  kDropped,     // the owner abandoned the scan
};

class CarveScanReporter {
 public:
  virtual ~CarveScanReporter() = default;
  // A run starts: a carved run with its file header read whole (`end` is
  // offset + 56), an orphan run at its first frame header, whose frame is
  // not yet read (`end` is its offset).
  virtual void RunStarted(const CarveRun& run) = 0;
  // One more frame of the run was read whole; `end` moved on.
  virtual void RunGrew(const CarveRun& run) = 0;
  // The run ends at `end`: what it holds is final.
  virtual void RunEnded(const CarveRun& run, RunEnd why) = 0;
  // A valid file header at `offset` was passed over: kMaxRunsInHand runs
  // were in hand.
  virtual void HeaderPassedOver(uint64_t offset) = 0;
};

class CarveScan {
 public:
  // The scan begins at `start` (0: the image's first byte); nothing before
  // it is looked at, so frames there of a file begun before it come back
  // as an orphan run.
  CarveScan(uint64_t image_size, CarveScanReporter& reporter,
            uint64_t start = 0);

  // The next start position to examine; every one before it is done.
  uint64_t position() const { return position_; }
  uint64_t image_size() const { return image_size_; }
  size_t runs_in_hand() const { return chains_.size(); }
  // No run in hand and no byte ahead taken by one: from here the scan goes
  // on as any scan quiet at its position, whatever it saw before.
  bool Quiet() const { return chains_.empty() && taken_until_ <= position_; }
  // True while runs may start at the position (StopStarting, StartNoneFrom).
  bool starting() const { return starting_ && position_ < start_none_from_; }

  // Examines the start positions whose whole window `bytes` holds: the
  // `size` bytes are the image's from position() on.  The positions of the
  // last kCarveWindow - 1 bytes wait for the next call, which begins with
  // them again; unless `last` says that no more bytes follow these (the
  // image ends, or a stretch that cannot be read begins): then every
  // position is examined, a frame header's missing bytes taken as zero
  // (which cannot make a check word correct that the header's own bytes do
  // not), and a file header needs its 56 bytes.
  void Scan(const uint8_t* bytes, size_t size, bool last);
  // The image's bytes from position() up to `until` are zero: nothing
  // starts there, and a run whose next frame header lies there ends.
  void SkipZeros(uint64_t until);
  // The bytes from position() up to `until` could not be read: every run in
  // hand ends, with its last frame read whole (a frame that reaches into
  // them is dropped), and the scan goes on behind them.
  void SkipUnreadable(uint64_t until);
  // Every position has been examined: the runs in hand end with the image.
  void Finish();

  // Starts no run from now on; the runs in hand go on to their ends.
  void StopStarting() { starting_ = false; }
  // Starts no run at a position of `at` or more (the end of a range); the
  // runs in hand go on to their ends.
  void StartNoneFrom(uint64_t at) { start_none_from_ = at; }
  // The image's size once it is known: a stream's, at its end.  Until then
  // the owner scans no position whose largest frame could reach past what
  // it has read (kMaxFrameLength), so that every frame is judged as it
  // would be with the size known.
  void SetImageSize(uint64_t size) { image_size_ = size; }
  // Ends every run in hand as dropped.
  void Abandon();

 private:
  struct Chain {
    CarveRun run;
    uint64_t next_frame = 0;  // where its next frame header is expected
  };

  // The bytes of one start position: a whole window, or at the end of
  // what is readable, the bytes there are with zeros behind them.
  void ExamineAt(uint64_t position, const uint8_t* window, bool whole);
  void AdvanceChains(uint64_t position, const uint8_t* probe);
  bool Extend(Chain& chain, const uint8_t* probe);
  void StartCarved(uint64_t position, const uint8_t* header);
  void StartOrphan(uint64_t position, const uint8_t* probe);
  // The frame of `probe` at `position`, when it fits in the image.
  bool FrameFits(uint64_t position, const uint8_t* probe, int32_t* kind,
                 uint64_t* length) const;
  // Counts the frame that ends at the chain's next header as whole.
  void CompleteFrame(Chain& chain);
  // Ends the chains whose next frame header lies before `until`.
  void EndChainsBefore(uint64_t until, RunEnd why);
  void EndChain(size_t index, RunEnd why);
  void NoteNextCheck();
  // The positions [from, to) of `bytes` (which start at `base`) that may
  // start something: a candidate by the first bytes of either header.
  uint64_t NextCandidate(const uint8_t* bytes, uint64_t base, uint64_t from,
                         uint64_t to) const;

  uint64_t image_size_;
  CarveScanReporter& reporter_;
  uint64_t position_ = 0;
  // Bytes before this belong to a run (a file header or a frame that a run
  // took): no orphan run starts there.
  uint64_t taken_until_ = 0;
  uint64_t next_check_ = UINT64_MAX;  // the nearest next_frame of a chain
  uint64_t next_id_ = 0;
  bool starting_ = true;
  uint64_t start_none_from_ = UINT64_MAX;
  std::vector<Chain> chains_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_SCAN_H_
