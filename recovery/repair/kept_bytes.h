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

#include "platform/file.h"
#include "recovery/base/copy_sink.h"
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
  // drop the file, heard between requests.
  KeptBytes(CopySink& copy, plat::File& source, uint64_t source_size,
            SourceView& view, const std::atomic<bool>* abandon);

  // Starts the copy with the permission bits `mode`: with the good prefix
  // [0, prefix_end) of the source, or, when `prefix_end` is below a file
  // header's size, with the fresh file header at `fresh_header`.
  bool Begin(uint32_t mode, uint64_t prefix_end, const uint8_t* fresh_header);
  // Adds the kept frame [offset, offset + length), after the last one.
  bool Keep(uint64_t offset, uint64_t length);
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

 private:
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
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_KEPT_BYTES_H_
