// CopyBehind: a second thread that appends the kept runs of a repair's
// small frames to the copy, inside the system, just behind the scan.
//
// With small frames the worker thread is busy with the scan; the bytes it
// keeps are in the system's cache, and a copy from the source file to the
// copy inside the system (CopySink::CopyFrom) moves them without passing
// them through either thread.  So the scan hands the kept runs over as
// (source offset, length) ranges, in order, and this thread copies them
// while the scan goes on.  Where the system cannot copy between the two
// files (across file systems) the sink copies through its own buffer, as
// it does on one thread; that buffer is this thread's while it holds the
// sink.
//
// Who owns what: the job owns one CopyBehind for the salvage of its files,
// made as that begins where a second processor is free and ended after
// the last file; its thread starts once and serves every file.  A salvage lends
// it one file at a time (BeginFile .. EndFile): the copy sink and the source
// file.  From BeginFile to EndFile the sink belongs to this thread whenever
// ranges wait or one is in hand; the worker touches the sink only once Drain
// has returned, and EndFile returns only when this thread has let go of it, so
// the sink and the source may go once it returns.
//
// How a stop reaches both threads: the owner's request to drop the file is
// read by this thread before every request, as the worker reads it before
// its own; either ends the file (the worker hears the drop at its next
// look, and this thread's drop is told at the next hand-over).  A job that
// stops does so between files, and the destructor ends the thread: what
// waits is dropped, the request in hand finishes, and the thread is
// awaited.
//
// How an error of either ends the file: a request of this thread that
// fails ends its copying for the file: the ranges that wait are dropped
// and the failure (the request's result and the source offset it reached)
// waits for the worker, which hears it at its next hand-over or drain and
// ends the file as the same failure on one thread would.  A failure of the
// worker ends the file through EndFile, which drops what waits and waits
// for the request in hand.
//
// Where the sink's copies turn out to go through memory (two file
// systems), this thread finishes the ranges handed and takes no more: the
// worker goes on with the file alone, as on one thread.
//
// Handing over and draining are the worker's; the rest is this thread's.
#ifndef FRG_RECOVERY_REPAIR_COPY_BEHIND_H_
#define FRG_RECOVERY_REPAIR_COPY_BEHIND_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/file.h"
#include "platform/held_thread.h"
#include "recovery/base/copy_sink.h"

namespace frg {

// Why the copy thread stopped copying a file.
struct BehindStop {
  bool stopped = false;
  bool abandoned = false;    // the owner asked to drop the file
  bool source_side = false;  // the source could not be read
  int error = 0;             // the system's code
  uint64_t at = 0;           // the source offset the failed request reached
  // Not stopped, but the sink's copies went through memory: the ranges
  // handed are copied, and no more are taken.
  bool through_memory = false;
};

class CopyBehind final : private plat::HeldThread {
 public:
  // The most ranges, and about the most bytes, that wait: the scan gets
  // that far ahead of the copy before it waits for it, so the bytes still
  // to copy stay in the system's cache.
  static constexpr size_t kWaitingRanges = 256;
  static constexpr uint64_t kWaitingBytes = 16u << 20;

  CopyBehind() = default;
  ~CopyBehind() override;

  // Starts the thread: 0, or the system's code (the job then works on one
  // thread).
  int Start();

  // Lends the file: ranges of `source` go to `sink`, and `abandon`, when
  // given, is the owner's request to drop the file.
  void BeginFile(CopySink& sink, plat::File& source,
                 const std::atomic<bool>* abandon);
  // Appends [offset, offset + length) of the source to the copy, after the
  // ranges handed before; waits while kWaitingRanges or kWaitingBytes
  // wait.  The range is not taken once the copy stopped (stop() tells
  // why: nothing more is copied) or went through memory (the ranges taken
  // are still copied: Drain).
  enum class Handed { kTaken, kStopped, kThroughMemory };
  Handed Hand(uint64_t offset, uint64_t length);
  // Returns once every range handed is in the copy (true) or the copy
  // stopped (false).
  bool Drain();
  // Drops the ranges that wait, waits for the one in hand and takes the
  // file back.
  void EndFile();

  // Why the copy stopped; the worker's to read once Hand or Drain said so
  // (the thread then holds no range).
  const BehindStop& stop() const { return stop_; }
  // The source offset up to which every range handed is in the copy.
  uint64_t CopiedTo();

 private:
  struct Range {
    uint64_t offset;
    uint64_t length;
  };

  void ThreadMain() override;
  bool NextRange(Range* range);
  bool Copy(const Range& range, BehindStop* stop);
  void Done(const Range& range, const BehindStop& stop, bool in_system);

  std::mutex lock_;
  std::condition_variable work_;  // this thread waits for ranges
  std::condition_variable room_;  // the worker waits for room or the end
  std::array<Range, kWaitingRanges> ranges_{};
  size_t first_ = 0;  // the oldest range that waits
  size_t count_ = 0;  // how many wait
  uint64_t waiting_bytes_ = 0;
  bool in_hand_ = false;
  bool quit_ = false;
  CopySink* sink_ = nullptr;
  plat::File* source_ = nullptr;
  const std::atomic<bool>* abandon_ = nullptr;
  uint64_t copied_to_ = 0;
  BehindStop stop_;  // written under the lock; the worker reads it after
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_COPY_BEHIND_H_
