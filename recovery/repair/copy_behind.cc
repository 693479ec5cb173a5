// CopyBehind: the ranges that wait, the copy thread's loop, and the
// hand-over and drain of the worker.
#include "recovery/repair/copy_behind.h"

#include <algorithm>

namespace frg {

CopyBehind::~CopyBehind() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
    count_ = 0;
    waiting_bytes_ = 0;
  }
  work_.notify_one();
  WaitFor();
}

int CopyBehind::Start() { return Resume(); }

void CopyBehind::BeginFile(CopySink& sink, plat::File& source,
                           const std::atomic<bool>* abandon) {
  std::lock_guard<std::mutex> hold(lock_);
  sink_ = &sink;
  source_ = &source;
  abandon_ = abandon;
  copied_to_ = 0;
  stop_ = BehindStop();
}

CopyBehind::Handed CopyBehind::Hand(uint64_t offset, uint64_t length) {
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [this] {
    return stop_.stopped ||
           (count_ < kWaitingRanges && waiting_bytes_ < kWaitingBytes);
  });
  if (stop_.stopped) return Handed::kStopped;
  if (stop_.through_memory) return Handed::kThroughMemory;
  ranges_[(first_ + count_) % kWaitingRanges] = {offset, length};
  waiting_bytes_ += length;
  // The thread waits only when nothing waited.
  const bool wake = ++count_ == 1 && !in_hand_;
  hold.unlock();
  if (wake) work_.notify_one();
  return Handed::kTaken;
}

bool CopyBehind::Drain() {
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [this] { return count_ == 0 && !in_hand_; });
  return !stop_.stopped;
}

void CopyBehind::EndFile() {
  std::unique_lock<std::mutex> hold(lock_);
  count_ = 0;
  waiting_bytes_ = 0;
  room_.wait(hold, [this] { return !in_hand_; });
  sink_ = nullptr;
  source_ = nullptr;
  abandon_ = nullptr;
}

uint64_t CopyBehind::CopiedTo() {
  std::lock_guard<std::mutex> hold(lock_);
  return copied_to_;
}

void CopyBehind::ThreadMain() {
  Range range{};
  while (NextRange(&range)) {
    BehindStop stop;
    Copy(range, &stop);
    Done(range, stop, sink_->CopiesBehind());
  }
}

// Waits for the next range and takes it in hand; false once the owner
// ends the thread.
bool CopyBehind::NextRange(Range* range) {
  std::unique_lock<std::mutex> hold(lock_);
  work_.wait(hold, [this] { return quit_ || count_ != 0; });
  if (quit_) return false;
  *range = ranges_[first_];
  first_ = (first_ + 1) % kWaitingRanges;
  --count_;
  waiting_bytes_ -= range->length;
  in_hand_ = true;
  return true;
}

// Copies one range, in requests short enough that a drop is heard between
// them; false, with why in *stop, when a request did not copy all of its
// bytes or the owner asked to drop the file.  The sink and the source are
// this thread's while the range is in hand.
bool CopyBehind::Copy(const Range& range, BehindStop* stop) {
  uint64_t done = 0;
  while (done < range.length) {
    if (abandon_ != nullptr && abandon_->load(std::memory_order_relaxed)) {
      *stop = {true, true, false, 0, range.offset + done};
      return false;
    }
    const uint64_t piece = std::min(range.length - done, kLongestCopy);
    const plat::CopyResult copied =
        sink_->CopyFrom(*source_, range.offset + done, piece);
    done += uint64_t(std::max<int64_t>(copied.count, 0));
    if (uint64_t(copied.count) != piece) {
      *stop = {true, false, copied.source_side, copied.error,
               range.offset + done};
      return false;
    }
  }
  return true;
}

// The range in hand is done: a stop drops what waits and is kept for the
// worker, and so is a copy that went through memory.
void CopyBehind::Done(const Range& range, const BehindStop& stop,
                      bool in_system) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    in_hand_ = false;
    if (!in_system) stop_.through_memory = true;
    if (stop.stopped) {
      stop_ = stop;
      count_ = 0;
      waiting_bytes_ = 0;
    } else {
      copied_to_ = range.offset + range.length;
    }
  }
  room_.notify_all();
}

}  // namespace frg
