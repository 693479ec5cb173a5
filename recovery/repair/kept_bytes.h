// KeptBytes: how the bytes that the salvage of one file keeps reach its
// copy sink, in order and in few large requests.
//
// The salvage (file_salvage.h) decides what to keep: the good prefix or a
// fresh file header, then each kept frame in file order.  KeptBytes moves
// those bytes, and every kept byte is read once and passes through the
// process at most once:
//   - frames up to kReadThrough bytes are read by the salvage's view as the
//     scan goes (the scan reads through them rather than jump), and a run
//     of them that lie back to back is written from the view before the
//     view moves on, while its bytes are still in the processor's cache;
//   - a larger frame is copied inside the system from the source file as
//     soon as it is kept, its data never read by the scan, and with it the
//     next kCopyAhead bytes of the file, taken on trust: behind a large
//     frame more of them most often follow.  The scan then reads their
//     headers from the cache that the copy filled, confirms each frame it
//     keeps there, and gives back (truncates) what turns out not to be
//     kept.  So the file is copied in large requests, in order, with the
//     system reading ahead of the copy, and no byte is read twice.
// A sink that cannot give bytes back (a check's) is given no bytes ahead:
// what it reads is what the repair keeps.  Bytes copied ahead end where
// the copy's length is a multiple of kAheadAlign, and the rest of a frame
// that runs past them goes out in one request with the next bytes ahead,
// so every request but the first starts on such a boundary of the copy.
// A long run goes out in requests of at most kLongestCopy bytes, so that a
// request to drop the file is heard between them.
//
// Where the job lends a copy thread (copy_behind.h) and the sink lets one
// append to it, the runs of small frames are not written from the view:
// they are handed to that thread as ranges of the source, in order, merged
// while they lie back to back and handed whenever the copy's length
// reaches a multiple of kAheadAlign, at a gap and at the end, and the
// thread copies them inside the system while the scan goes on.  Every
// other request (the prefix, a large frame and the bytes ahead of it,
// giving back, putting the copy in place) stays on the salvage's thread,
// which waits for the copy thread to drain first.  The file then ends as on
// one thread: a failure of the copy thread is told where one thread would
// have written the failing bytes from the view (so the scan's numbers and
// a failure that the scan meets before that point are those of one
// thread), and the copy is put in place only once the thread has copied
// every range.
//
// A request that fails ends the copy: the operation answers false and
// stop() tells why (a failure to create the copy, to read the source, to
// write the copy, or the owner's request to drop the file).  A failure
// among the bytes copied ahead is no failure of the file: they are given
// back, and the copy goes on without copying ahead.
//
// Owned by one salvage call on the worker thread.
#ifndef FRG_RECOVERY_REPAIR_KEPT_BYTES_H_
#define FRG_RECOVERY_REPAIR_KEPT_BYTES_H_

#include <atomic>
#include <cstdint>
#include <deque>

#include "platform/file.h"
#include "recovery/base/copy_sink.h"
#include "recovery/repair/copy_behind.h"
#include "recovery/repair/source_view.h"

namespace frg {

// Why the copy ended before its end.
enum class KeptFailure {
  kNone,
  kCreate,      // the copy could not be made (or put in place)
  kReadSource,  // the source could not be read
  kWrite,       // the copy could not be written
  kAbandoned,   // the owner asked to drop the file
};

struct KeptStop {
  KeptFailure failure = KeptFailure::kNone;
  int error = 0;  // the system's code
  // For a failure of the copy thread, the signatures that the scan had
  // found where one thread would have met it; -1 otherwise.
  int32_t found = -1;
};

class KeptBytes {
 public:
  // Frames up to this size are read through by the view.
  static constexpr uint64_t kReadThrough = 64u << 10;
  static constexpr uint64_t kCopyAhead = 8u << 20;
  static constexpr uint64_t kAheadAlign = 1u << 20;

  // The copy goes to `copy`; its bytes come from `source` (of
  // `source_size` bytes) and from what `view` holds of it.  All of them
  // outlive this object.  `abandon`, when given, is the owner's request to
  // drop the file, heard between requests.  `behind`, when given, is the
  // job's copy thread, lent this file from Begin on where the sink lets it
  // append.
  KeptBytes(CopySink& copy, plat::File& source, uint64_t source_size,
            SourceView& view, const std::atomic<bool>* abandon,
            CopyBehind* behind = nullptr);
  // Takes the file back from the copy thread: nothing of it is copied
  // after.
  ~KeptBytes();
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;

  // The scan's count of signatures found, read where a failure of the copy
  // thread is placed.
  void CountFoundIn(const int32_t* found) { found_ = found; }

  // Starts the copy with the permission bits `mode`: with the good prefix
  // [0, prefix_end) of the source, or, when `prefix_end` is below a file
  // header's size, with the fresh file header at `fresh_header`.
  bool Begin(uint32_t mode, uint64_t prefix_end, const uint8_t* fresh_header);
  // Adds the kept frame [offset, offset + length), after the last one.
  // The common case is inline: a small frame right behind the run that the
  // view holds, where nothing is written, handed over or given back.
  bool Keep(uint64_t offset, uint64_t length) {
    if (offset == RunEnd() && length <= kReadThrough && ahead_end_ <= offset &&
        JoinsQuietly(length) && view_.Holds(offset, size_t(length))) {
      kept_ += length;
      run_size_ += length;
      if (behind_ != nullptr) held_size_ += length;
      return true;
    }
    return KeepAny(offset, length);
  }
  // The scan has reached `position`: bytes copied ahead before it that were
  // not kept go back.
  bool PassedTo(uint64_t position);
  // The view is about to move on: the kept run it holds goes out first.
  bool BeforeViewMoves();
  // Everything kept goes out, and the copy is put in place.
  bool Finish();

  bool begun() const { return begun_; }
  // The copy's size once whole: the prefix or the fresh header, and the
  // frames kept so far.
  uint64_t kept_bytes() const { return kept_; }
  bool fresh_header() const { return fresh_header_; }
  const KeptStop& stop() const { return stop_; }
  // Whether the copy thread met a failure that one thread would have met
  // by now; stop() then tells it.  Asked as the salvage ends on a failure
  // of its own, which the copy's failure then goes before.
  bool FailedBehind();

 private:
  bool KeepAny(uint64_t offset, uint64_t length);
  // Whether a small frame right behind the run the view holds just joins
  // it: on one thread, while a run waits; with the copy thread, while the
  // run that one thread would hold goes on and the copy's next boundary is
  // not reached.
  bool JoinsQuietly(uint64_t length) const {
    if (behind_ == nullptr || solo_) return run_size_ != 0;
    return held_size_ != 0 &&
           kept_ + length <
               ((kept_ - run_size_) / kAheadAlign + 1) * kAheadAlign;
  }
  bool KeepCopiedAhead(uint64_t offset, uint64_t length, bool* done);
  bool CopyRun(uint64_t leave = 0);
  bool WriteHeldRun();
  bool CopyRunAndAhead();
  bool TakeBackAhead();
  uint64_t RunEnd() const { return run_offset_ + run_size_; }
  uint64_t CopySize() const;
  bool Abandoned();
  bool Fail(KeptFailure failure, int error);
  bool FailCopy(const plat::CopyResult& result);
  // The copy thread's part.
  bool KeepBehind(uint64_t offset, uint64_t length, bool follows, bool large);
  bool PassWritePoint();
  bool HandRun(uint64_t size);
  bool GoOnAlone();
  bool HandAligned();
  bool Quiet();
  bool BehindStopped();
  bool PlaceBehindFailure();
  bool FailBehind(int32_t found);

  // A place where one thread would have written the kept run that ends at
  // `end` from the view, and the signatures the scan had found there.
  struct WritePoint {
    uint64_t end;
    int32_t found;
  };

  CopySink& copy_;
  plat::File& source_;
  const uint64_t size_;
  SourceView& view_;
  const std::atomic<bool>* const abandon_;
  bool begun_ = false;
  bool fresh_header_ = false;
  uint64_t kept_ = 0;
  uint64_t run_offset_ = 0;  // kept source bytes still to be copied
  uint64_t run_size_ = 0;
  // The copy holds the source's bytes up to here, beyond the kept ones,
  // copied ahead and not yet confirmed; 0 when none are.
  uint64_t ahead_end_ = 0;
  bool ahead_failed_ = false;  // copying ahead met a failure: no more of it
  KeptStop stop_;
  CopyBehind* const behind_;  // null: every request on this thread
  const int32_t* found_ = nullptr;
  bool lent_ = false;  // the copy thread holds the file
  // The run that one thread would still hold in the view, at the end of
  // the kept bytes.
  uint64_t held_size_ = 0;
  // The write points whose bytes the copy thread may not have copied yet.
  std::deque<WritePoint> write_points_;
  // The copy thread stopped on a failure that one thread meets later, at
  // the next write point.
  bool behind_failed_ = false;
  // The sink's copies went through memory: the rest of the file goes on
  // this thread alone.
  bool solo_ = false;
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_KEPT_BYTES_H_
