// HalvesMeet: where the two threads of a carve split in halves learn of
// each other.
//
// The carve's range is split at its middle.  The first half's thread
// carves from the start as one thread would, on past the middle; the
// second half's thread scans from the middle on, and notes at each point
// of a grid (every `grid` bytes of the image) whether its scan stood there
// quiet: no run in hand, no byte ahead taken by a run, no unreadable
// stretch waiting to be told.  A scan that is quiet at a point goes on
// from it as any scan quiet there does, whatever it saw before; so once
// the first half stands quiet at a grid point where the second half stood
// quiet, the second half's runs from that point on are exactly those of
// one thread.  There the halves meet: the first half ends, and the second
// half's runs from the meeting point on become files, in order, behind
// the first half's.
//
// Until then the second half writes nothing and tells nothing: it keeps
// what its scan found (at most a bounded number of events, then it waits).
// The first half decides, once: met at a point, or alone, when it passed
// every point the second half has noted (the second half is slower, or
// waits), when a stop or a request to drop the runs came, or when it
// ended.  The second half waits for that decision before it writes
// anything; alone, it ends and its findings go.
//
// Meeting, the first half hands the second its handle of the destination
// folder, so that the two hold no more open files than one thread: the
// second half opens none of its own before.
//
// Shared by the two threads of one carve: the second half writes the
// marks and its reach (released), the first half reads them (acquired)
// and writes the decision (released, under a lock that the second half's
// wait for it takes).
#ifndef FRG_RECOVERY_CARVE_HALVES_MEET_H_
#define FRG_RECOVERY_CARVE_HALVES_MEET_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/folder.h"

namespace frg {

class HalvesMeet {
 public:
  enum class Verdict : uint32_t { kOpen, kMet, kAlone };

  // The first half scans from `start`, the second from `middle`; the
  // halves may meet at the multiples of `grid` from `middle` up to `end`
  // (the range's end).
  HalvesMeet(uint64_t start, uint64_t middle, uint64_t end, uint64_t grid);

  uint64_t middle() const { return middle_; }
  // The first grid point at or after `position`.
  uint64_t GridPointFrom(uint64_t position) const;
  uint64_t grid() const { return grid_; }

  // The second half's: its scan stood at the grid point `point`, quiet or
  // not; every point before it is noted.
  void SecondAt(uint64_t point, bool quiet);
  // The second half's: it notes no point before `position` from now on
  // (it waits, or its scan ended there).
  void SecondStands(uint64_t position);

  // The first half's, at a grid point where it stands quiet: true when the
  // second half stood quiet there.  *passed is set when the second half
  // has not noted the point: it will not help any more.
  bool SecondQuietAt(uint64_t point, bool* passed) const;
  // The first half's decision, made once (later ones are ignored): alone,
  // or to meet at `at`, handing over *destination
  // (the destination folder, open or not); false, with *destination kept,
  // where it had decided already.
  void DecideAlone();
  bool DecideMet(uint64_t at, plat::Folder* destination);
  Verdict verdict() const {
    return Verdict(verdict_.load(std::memory_order_acquire));
  }
  uint64_t met_at() const { return met_at_; }
  // The second half's: waits until the first half has decided.
  Verdict WaitForVerdict() const;
  // The second half's, once they met: the destination folder handed over.
  plat::Folder TakeDestination() { return std::move(destination_); }

  // The bytes examined by both, for the owner's progress: each half gives
  // its own count (from its start), and gets the carve's.
  uint64_t Progress(bool second, uint64_t scanned);

 private:
  const uint64_t first_half_;  // the bytes from the start to the middle
  const uint64_t middle_;
  const uint64_t grid_;
  const uint64_t first_point_;  // the first grid point at or after middle_
  const uint64_t points_;       // grid points that may meet
  std::unique_ptr<std::atomic<uint64_t>[]> quiet_;  // a bit per point
  // Every point before this is noted by the second half.
  std::atomic<uint64_t> reach_;
  std::atomic<uint32_t> verdict_{uint32_t(Verdict::kOpen)};
  uint64_t met_at_ = 0;       // written before the verdict is released
  plat::Folder destination_;  // likewise
  // The second half's wait for the verdict (a lock and a condition, which
  // every system's threads wake from alike).
  mutable std::mutex decided_mutex_;
  mutable std::condition_variable decided_;
  std::atomic<uint64_t> first_scanned_{0};
  std::atomic<uint64_t> second_scanned_{0};
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_HALVES_MEET_H_
