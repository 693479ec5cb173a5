// KeptBytes: the kept run, the bytes copied ahead and given back, and the
// requests aligned to the copy's boundaries.
#include "recovery/repair/kept_bytes.h"

#include <algorithm>

#include "recovery/base/fragment_format.h"

namespace frg {

static_assert(KeptBytes::kCopyAhead > KeptBytes::kAheadAlign);

KeptBytes::KeptBytes(CopySink& copy, plat::File& source, uint64_t source_size,
                     SourceView& view, const std::atomic<bool>* abandon,
                     CopyBehind* behind)
    : copy_(copy),
      source_(source),
      size_(source_size),
      view_(view),
      abandon_(abandon),
      behind_(copy.CopiesBehind() ? behind : nullptr) {}

KeptBytes::~KeptBytes() {
  if (lent_) behind_->EndFile();
}

bool KeptBytes::Begin(uint32_t mode, uint64_t prefix_end,
                      const uint8_t* fresh_header) {
  begun_ = true;
  if (const int error = copy_.Begin(mode))
    return Fail(KeptFailure::kCreate, error);
  if (behind_ != nullptr) {
    behind_->BeginFile(copy_, source_, abandon_);
    lent_ = true;
  }
  if (prefix_end < kFragmentHeaderSize) {
    const plat::IoResult put = copy_.Write(fresh_header, kFragmentHeaderSize);
    if (put.count != int64_t{kFragmentHeaderSize})
      return Fail(KeptFailure::kWrite, put.error);
    fresh_header_ = true;
    kept_ = kFragmentHeaderSize;
    return true;
  }
  run_offset_ = 0;
  run_size_ = prefix_end;
  if (!CopyRun()) return false;
  kept_ = prefix_end;
  return true;
}

// A frame of up to kReadThrough bytes joins the run that is written from
// the view (the view reads it when it does not hold it yet); a larger one
// is copied at once, after what waits.
bool KeptBytes::KeepAny(uint64_t offset, uint64_t length) {
  kept_ += length;
  bool done = false;
  if (!KeepCopiedAhead(offset, length, &done)) return false;
  if (done) return true;
  const bool follows = run_size_ != 0 && RunEnd() == offset;
  const bool large = length > kReadThrough;
  if (behind_ != nullptr && !solo_)
    return KeepBehind(offset, length, follows, large);
  if (!follows || large || !view_.Holds(offset, size_t(length))) {
    // What waits goes first: the view may move on for this frame.
    if (!WriteHeldRun() || !CopyRun()) return false;
  }
  if (run_size_ == 0) run_offset_ = offset;
  run_size_ += length;
  if (large) return CopyRunAndAhead();
  if (view_.Holds(offset, size_t(length))) return true;
  const ViewBytes bytes = view_.Fetch(offset, size_t(length));
  return bytes.data != nullptr || Fail(KeptFailure::kReadSource, bytes.error);
}

bool KeptBytes::PassedTo(uint64_t position) {
  // Passed the end of the kept bytes without a frame there: what was
  // copied ahead of it is no part of the copy.
  return position <= RunEnd() || TakeBackAhead();
}

bool KeptBytes::BeforeViewMoves() {
  if (behind_ == nullptr || solo_) return WriteHeldRun();
  // Where one thread writes the run that the view holds.
  if (held_size_ == 0 ||
      !view_.Holds(RunEnd() - held_size_, size_t(held_size_)))
    return true;
  return PassWritePoint();
}

bool KeptBytes::Finish() {
  if (behind_ != nullptr && !solo_ &&
      (!PassWritePoint() || !HandRun(run_size_) || !Quiet()))
    return false;
  if (!TakeBackAhead() || !WriteHeldRun() || !CopyRun()) return false;
  if (const int error = copy_.Commit())
    return Fail(KeptFailure::kCreate, error);
  return true;
}

// A frame kept where the copy holds bytes copied ahead: confirmed when it
// starts where the kept bytes end (*done, when it lies wholly among them;
// the rest of it and more ahead are copied when it runs past them); taken
// back when it starts elsewhere, and the frame is kept as any other.
bool KeptBytes::KeepCopiedAhead(uint64_t offset, uint64_t length, bool* done) {
  if (ahead_end_ <= RunEnd()) return true;
  if (offset != RunEnd()) return TakeBackAhead();
  *done = true;
  if (offset + length <= ahead_end_) {
    run_offset_ = offset + length;
    return true;
  }
  run_offset_ = ahead_end_;
  run_size_ = offset + length - ahead_end_;
  ahead_end_ = 0;
  return CopyRunAndAhead();
}

// Copies the kept bytes that wait and, in the same request, about
// kCopyAhead bytes behind them on trust, when the sink can give them back.
// A failure among the bytes ahead is no failure of the file: they are
// given back, and the file goes on without copying ahead, as the scan
// would meet whatever the failure was about if the bytes are kept.
bool KeptBytes::CopyRunAndAhead() {
  if (ahead_failed_ || !copy_.CanTakeBack() || RunEnd() >= size_)
    return CopyRun();
  // A long run goes out in pieces; the last one takes the bytes ahead.
  if (!CopyRun(/*leave=*/std::min(run_size_, kLongestCopy))) return false;
  if (Abandoned()) return false;
  const uint64_t kept = run_size_;
  const uint64_t copy_size = CopySize();
  const uint64_t copy_end =
      (copy_size + kept + kCopyAhead) / kAheadAlign * kAheadAlign;
  const uint64_t target = std::min(size_, run_offset_ + (copy_end - copy_size));
  const plat::CopyResult copied =
      copy_.CopyFrom(source_, run_offset_, target - run_offset_);
  const uint64_t count = uint64_t(copied.count);
  if (count == target - run_offset_) {
    run_offset_ += kept;
    run_size_ = 0;
    ahead_end_ = target;
    return true;
  }
  // Failed somewhere: the bytes ahead go back, and the kept ones that did
  // not go out are copied alone, which fails only for a fault of theirs.
  ahead_failed_ = true;
  if (count > kept) {
    if (const int error = copy_.TakeBack(count - kept))
      return Fail(KeptFailure::kWrite, error);
  }
  run_offset_ += std::min(count, kept);
  run_size_ -= std::min(count, kept);
  return CopyRun();
}

// The bytes that the copy holds: the kept ones that went out, and those
// copied ahead of them.
uint64_t KeptBytes::CopySize() const {
  const uint64_t ahead = ahead_end_ > RunEnd() ? ahead_end_ - RunEnd() : 0;
  return kept_ - run_size_ + ahead;
}

// Gives back the bytes copied ahead of the kept ones.
bool KeptBytes::TakeBackAhead() {
  if (ahead_end_ <= RunEnd()) return true;
  if (!Quiet()) return false;
  const uint64_t extra = ahead_end_ - RunEnd();
  ahead_end_ = 0;
  if (const int error = copy_.TakeBack(extra))
    return Fail(KeptFailure::kWrite, error);
  return true;
}

// Writes the kept run from the view when the view holds all of it.
bool KeptBytes::WriteHeldRun() {
  if (run_size_ == 0 || !view_.Holds(run_offset_, size_t(run_size_)))
    return true;
  const ViewBytes bytes = view_.Fetch(run_offset_, size_t(run_size_));
  const plat::IoResult put = copy_.Write(bytes.data, size_t(run_size_));
  if (put.count != int64_t(run_size_))
    return Fail(KeptFailure::kWrite, put.error);
  run_offset_ += run_size_;
  run_size_ = 0;
  return true;
}

// Copies the kept bytes that wait but the last `leave`, in requests short
// enough that a request to drop the file is heard between them.
bool KeptBytes::CopyRun(uint64_t leave) {
  if (run_size_ > leave && !Quiet()) return false;
  while (run_size_ > leave) {
    if (Abandoned()) return false;
    const uint64_t piece = std::min(run_size_ - leave, kLongestCopy);
    const plat::CopyResult run = copy_.CopyFrom(source_, run_offset_, piece);
    if (uint64_t(run.count) != piece) return FailCopy(run);
    run_offset_ += piece;
    run_size_ -= piece;
  }
  return true;
}

bool KeptBytes::Abandoned() {
  if (abandon_ == nullptr || !abandon_->load(std::memory_order_relaxed))
    return false;
  stop_ = {KeptFailure::kAbandoned, 0};
  return true;
}

bool KeptBytes::Fail(KeptFailure failure, int error) {
  stop_ = {failure, error};
  return false;
}

bool KeptBytes::FailCopy(const plat::CopyResult& result) {
  return Fail(
      result.source_side ? KeptFailure::kReadSource : KeptFailure::kWrite,
      result.error);
}

// ---------------------------------------------------------------------------
// The copy thread's part

// A small frame joins the run as on one thread, but the run goes to the
// copy thread: whole at a gap and before a large frame (which this thread
// copies once the copy thread has drained), and in pieces that end on the
// copy's boundaries while it grows.  Where one thread would write the run
// it holds, a write point is passed.
bool KeptBytes::KeepBehind(uint64_t offset, uint64_t length, bool follows,
                           bool large) {
  const bool held_follows = held_size_ != 0 && RunEnd() == offset;
  if (!held_follows || large || !view_.Holds(offset, size_t(length))) {
    if (!PassWritePoint()) return false;
  }
  if ((!follows || large) && !HandRun(run_size_)) return false;
  if (run_size_ == 0) run_offset_ = offset;
  run_size_ += length;
  if (large) return Quiet() && CopyRunAndAhead();
  held_size_ += length;
  if (!HandAligned()) return false;
  if (view_.Holds(offset, size_t(length))) return true;
  const ViewBytes bytes = view_.Fetch(offset, size_t(length));
  if (bytes.data != nullptr) return true;
  return !FailedBehind() && Fail(KeptFailure::kReadSource, bytes.error);
}

// One thread would write the run it holds here: a failure of the copy
// thread among those bytes ends the file now, as it would there.
// Otherwise the point is noted, for a failure told later.
bool KeptBytes::PassWritePoint() {
  if (held_size_ == 0) return true;
  held_size_ = 0;
  const int32_t found = found_ != nullptr ? *found_ : -1;
  if (behind_failed_) return FailBehind(found);
  // Points whose bytes are all in the copy can no longer fail.
  if (write_points_.size() >= 64) {
    const uint64_t copied = behind_->CopiedTo();
    while (!write_points_.empty() && write_points_.front().end <= copied)
      write_points_.pop_front();
  }
  write_points_.push_back({RunEnd(), found});
  return true;
}

// Hands the first `size` bytes of the run to the copy thread.  Once it
// has stopped, they are dropped: the file fails at the next write point.
bool KeptBytes::HandRun(uint64_t size) {
  if (size == 0) return true;
  const CopyBehind::Handed handed = behind_failed_
                                        ? CopyBehind::Handed::kTaken
                                        : behind_->Hand(run_offset_, size);
  if (handed == CopyBehind::Handed::kThroughMemory) return GoOnAlone();
  run_offset_ += size;
  run_size_ -= size;
  return handed == CopyBehind::Handed::kTaken || BehindStopped();
}

// The sink's copies go through memory, where the copy thread would read
// every kept byte once more: once it has copied what it holds, the rest of
// the file is this thread's, as on one thread, beginning with the run
// that waits.
bool KeptBytes::GoOnAlone() {
  if (!behind_->Drain()) return BehindStopped();
  solo_ = true;
  return WriteHeldRun() && CopyRun();
}

// Hands the run over up to the copy's next kAheadAlign boundary once it
// reaches it, so that the requests stay large and, but at gaps, start on
// such a boundary of the copy.
bool KeptBytes::HandAligned() {
  while (!solo_) {
    const uint64_t copy_size = kept_ - run_size_;
    const uint64_t boundary = (copy_size / kAheadAlign + 1) * kAheadAlign;
    if (copy_size + run_size_ < boundary) return true;
    if (!HandRun(boundary - copy_size)) return false;
  }
  return true;
}

// Waits until the copy thread has copied every range handed, so that this
// thread may use the sink.
bool KeptBytes::Quiet() {
  if (!lent_ || behind_failed_ || solo_) return true;
  return behind_->Drain() || BehindStopped();
}

// The copy thread stopped: a drop ends the file at once; a failure ends it
// where one thread would have met it, which may be a write point still to
// come.
bool KeptBytes::BehindStopped() {
  if (behind_->stop().abandoned) return Fail(KeptFailure::kAbandoned, 0);
  return !PlaceBehindFailure();
}

// Places the copy thread's failure at the first write point past the
// bytes it reached, and ends the copy there: true.  False when one thread
// would meet it only at a write point still to come.
bool KeptBytes::PlaceBehindFailure() {
  behind_failed_ = true;
  const BehindStop& stop = behind_->stop();
  for (const WritePoint& point : write_points_) {
    if (point.end > stop.at) {
      FailBehind(point.found);
      return true;
    }
  }
  return false;
}

// Ends the copy with the copy thread's failure, and the scan's count where
// one thread would have met it.
bool KeptBytes::FailBehind(int32_t found) {
  const BehindStop& stop = behind_->stop();
  Fail(stop.source_side ? KeptFailure::kReadSource : KeptFailure::kWrite,
       stop.error);
  stop_.found = found;
  return false;
}

bool KeptBytes::FailedBehind() {
  // A failure already placed is told; one still to come is not yet.
  if (!lent_ || behind_failed_ || solo_ || stop_.failure != KeptFailure::kNone)
    return false;
  // One thread wrote every byte up to the last write point, and none
  // after it: those of the run that wait up to there are copied before
  // the answer.
  const uint64_t written =
      write_points_.empty() ? run_offset_ : write_points_.back().end;
  const uint64_t hand = std::min(
      run_size_, written > run_offset_ ? written - run_offset_ : uint64_t{0});
  if (hand != 0 &&
      behind_->Hand(run_offset_, hand) == CopyBehind::Handed::kTaken) {
    run_offset_ += hand;
    run_size_ -= hand;
  }
  behind_->Drain();
  const BehindStop& stop = behind_->stop();
  if (!stop.stopped || stop.abandoned) return false;
  return PlaceBehindFailure();
}

}  // namespace frg
