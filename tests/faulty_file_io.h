// FaultyFileIo: a FileIo (recovery/base/file_io.h) that makes the engine's
// reads and writes fail on purpose, for the failure paths that no real fault on
// a test machine produces on demand: a read error of the medium in the middle
// of a file, a disk that fills up part way.
//
// Each kind of request carries a budget of bytes; the request that would
// go past it moves what fits (writes and the write side of copies only)
// and then fails with the error given, and so do all later ones.  A bad
// stretch fails the reads that reach it: every one, only the first (a
// fault that a read made again gets past), or those through the system's
// cache only (a sector read past it gets the bytes).  Without either every
// request goes to the real disk.  The budgets are atomic, so a test may
// set them while a job's thread uses the disk.
#ifndef FRG_TESTS_FAULTY_FILE_IO_H_
#define FRG_TESTS_FAULTY_FILE_IO_H_

#include <atomic>
#include <cstdint>
#include <span>

#include "recovery/base/file_io.h"

namespace frg::test {

// Which reads a bad stretch fails.
enum class StretchFault {
  kEveryRead,    // every read that reaches it, for good
  kFirstRead,    // the first read that reaches it; later ones read it
  kCachedReads,  // reads through the system's cache and copies, for good;
                 // a read of whole sectors past the cache reads it
};

class FaultyFileIo final : public FileIo {
 public:
  // Reads (and the reading side of copies) move `budget` more bytes.
  void FailReadsAfter(int64_t budget, int error) { reads_.Arm(budget, error); }
  // Writes (and the writing side of copies) move `budget` more bytes.
  void FailWritesAfter(int64_t budget, int error) {
    writes_.Arm(budget, error);
  }
  // Reads that reach [offset, offset + length) of any file fail there with
  // `error`, after the bytes before it; so does the reading side of a copy
  // that reaches it.  A bad stretch of a medium, met again at every try
  // unless `fault` says otherwise; up to kBadStretches of them, each call
  // adds one.
  void FailReadsAt(uint64_t offset, uint64_t length, int error,
                   StretchFault fault = StretchFault::kEveryRead);
  // How many reads (and copies) the bad stretches have failed so far.
  int ReadsFailed() const { return reads_failed_.load(); }
  // Flushes of files after the first `count` fail with `error` (a disk
  // that refuses the bytes at write-back).
  void FailSyncsAfter(int count, int error) {
    syncs_left_ = count;
    sync_error_ = error;
  }

  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override;
  plat::IoResult ReadSectorsAt(plat::File& file, void* buffer, int64_t count,
                               uint64_t offset) override;
  plat::IoResult Write(plat::File& file, const void* buffer,
                       int64_t count) override;
  plat::CopyResult CopyRange(plat::File& to, plat::File& from, uint64_t offset,
                             int64_t count, uint8_t* buffer,
                             size_t buffer_size) override;
  void FinishFlushes(plat::FileFlushes& flushes,
                     std::span<int> errors) override;

 private:
  struct Budget {
    std::atomic<bool> armed{false};
    std::atomic<int64_t> left{0};
    std::atomic<int> error{0};
    void Arm(int64_t budget, int failure);
    // How many of `count` bytes may move; *failure gets the error when
    // fewer than `count`.
    int64_t Admit(int64_t count, int* failure);
  };

  struct Stretch {
    std::atomic<uint64_t> from{0};
    std::atomic<uint64_t> to{0};
    std::atomic<int> error{0};
    std::atomic<StretchFault> fault{StretchFault::kEveryRead};
    std::atomic<bool> spent{false};  // a first-read fault that has failed
  };
  static constexpr int kBadStretches = 4;

  // The bytes before the first bad stretch that a request from `offset`
  // for `count` bytes reaches, with its error in *error; `count` when it
  // reaches none.  `past_cache`: a read of whole sectors past the system's
  // cache.  The stretch that fails the request counts it.
  int64_t BeforeBadStretch(uint64_t offset, int64_t count, bool past_cache,
                           int* error);
  plat::IoResult Read(plat::File& file, void* buffer, int64_t count,
                      uint64_t offset, bool past_cache);

  std::atomic<int> syncs_left_{-1};  // -1: every flush goes to the disk
  std::atomic<int> sync_error_{0};
  Budget reads_;
  Budget writes_;
  Stretch bad_[kBadStretches];
  std::atomic<int> bad_count_{0};
  std::atomic<int> reads_failed_{0};
};

}  // namespace frg::test

#endif  // FRG_TESTS_FAULTY_FILE_IO_H_
