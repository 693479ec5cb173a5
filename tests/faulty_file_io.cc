// FaultyFileIo: byte budgets after which requests fail.
#include "tests/faulty_file_io.h"

#include <algorithm>

namespace frg::test {

// Wraps the real FileIo and decides how much of each request reaches it. A read pays its budget
// first, then is cut at the nearest bad stretch; a copy must pass both checks whole before its
// write side draws on the write budget. Flushes run for real, and their results are overwritten
// afterwards.
void FaultyFileIo::Budget::Arm(int64_t budget, int failure) {
  left.store(budget);
  error.store(failure);
  armed.store(true);
}

int64_t FaultyFileIo::Budget::Admit(int64_t count, int* failure) {
  *failure = 0;
  if (!armed.load()) return count;
  // One atomic step, so two threads can't spend the same bytes. Going below zero is what keeps the
  // budget used up, even for a later request smaller than the one that failed.
  const int64_t before = left.fetch_sub(count);
  if (before >= count) return count;
  *failure = error.load();
  return std::max<int64_t>(before, 0);
}

void FaultyFileIo::FailReadsAt(uint64_t offset, uint64_t length, int error,
                               StretchFault fault) {
  const int index = bad_count_.load();
  // Calls beyond the array's size add nothing.
  if (index >= kBadStretches) return;
  bad_[index].from.store(offset);
  bad_[index].to.store(offset + length);
  bad_[index].error.store(error);
  bad_[index].fault.store(fault);
  bad_[index].spent.store(false);
  // Raised only after the slot is filled, so a reader on another thread never meets a half-written
  // stretch.
  bad_count_.store(index + 1);
}

// Looks for the nearest live stretch that overlaps the request. With a stretch at 1500000, a read
// of 4096 bytes from 1499000 gets 1000; one that starts inside the stretch gets 0.
int64_t FaultyFileIo::BeforeBadStretch(uint64_t offset, int64_t count,
                                       bool past_cache, int* error) {
  int64_t readable = count;
  Stretch* failing = nullptr;
  for (int i = 0; i < bad_count_.load(); ++i) {
    Stretch& bad = bad_[i];
    const uint64_t from = bad.from.load(), to = bad.to.load();
    const StretchFault fault = bad.fault.load();
    if (offset >= to || offset + uint64_t(count) <= from || bad.spent.load() ||
        (past_cache && fault == StretchFault::kCachedReads))
      continue;
    const int64_t before = offset >= from ? 0 : int64_t(from - offset);
    // Strictly less, so of two stretches equally near, the one added first gives the error.
    if (before < readable) {
      readable = before;
      *error = bad.error.load();
      failing = &bad;
    }
  }
  // Only the stretch that cut the request is counted and spent; a first-read fault further on
  // stays live for a later read.
  if (failing != nullptr) {
    reads_failed_.fetch_add(1);
    if (failing->fault.load() == StretchFault::kFirstRead)
      failing->spent.store(true);
  }
  return readable;
}

plat::IoResult FaultyFileIo::Read(plat::File& file, void* buffer, int64_t count,
                                  uint64_t offset, bool past_cache) {
  int failure = 0;
  // The full count is charged even if a bad stretch then cuts the read short.
  if (reads_.Admit(count, &failure) < count) return {0, failure};
  const int64_t readable =
      BeforeBadStretch(offset, count, past_cache, &failure);
  plat::IoResult result =
      past_cache ? FileIo::Real().ReadSectorsAt(file, buffer, readable, offset)
                 : FileIo::Real().ReadAt(file, buffer, readable, offset);
  // An error of the real read takes precedence over the planned one.
  if (readable < count && result.ok()) result.error = failure;
  return result;
}

plat::IoResult FaultyFileIo::ReadAt(plat::File& file, void* buffer,
                                    int64_t count, uint64_t offset) {
  return Read(file, buffer, count, offset, false);
}

plat::IoResult FaultyFileIo::ReadSectorsAt(plat::File& file, void* buffer,
                                           int64_t count, uint64_t offset) {
  return Read(file, buffer, count, offset, true);
}

plat::IoResult FaultyFileIo::Write(plat::File& file, const void* buffer,
                                   int64_t count) {
  int failure = 0;
  const int64_t admitted = writes_.Admit(count, &failure);
  plat::IoResult result = FileIo::Real().Write(file, buffer, admitted);
  if (result.ok() && admitted < count) result.error = failure;
  return result;
}

plat::CopyResult FaultyFileIo::CopyRange(plat::File& to, plat::File& from,
                                         uint64_t offset, int64_t count,
                                         uint8_t* buffer, size_t buffer_size) {
  int failure = 0;
  if (reads_.Admit(count, &failure) < count) return {0, failure, true};
  // Unlike a read, a copy that meets a stretch moves nothing, not even the bytes before it, and
  // leaves the write budget untouched.
  if (BeforeBadStretch(offset, count, false, &failure) < count)
    return {0, failure, true};
  const int64_t admitted = writes_.Admit(count, &failure);
  plat::CopyResult result =
      FileIo::Real().CopyRange(to, from, offset, admitted, buffer, buffer_size);
  if (result.error == 0 && admitted < count) result.error = failure;
  return result;
}

void FaultyFileIo::FinishFlushes(plat::FileFlushes& flushes,
                                 std::span<int> errors) {
  flushes.Finish(errors);
  for (int& error : errors) {
    if (syncs_left_.load() < 0 || syncs_left_.fetch_sub(1) > 0) continue;
    // Back to 0 from the -1 that fetch_sub left, since a negative count means no fault is set and
    // later flushes would succeed. With a count of 2, the third entry and all after it fail.
    syncs_left_.store(0);
    error = sync_error_.load();
  }
}

}  // namespace frg::test
