// FaultyDisk: byte budgets after which requests fail.
#include "tests/faulty_disk.h"

#include <algorithm>

namespace frg::test {

// Sits in front of the real disk and turns chosen requests into failures. Reads and copies are
// checked against the bad offset, then the read budget, and are refused whole. Writes and the
// write side of copies draw on a budget of their own and pass on the part that still fits.
void FaultyDisk::Budget::Arm(int64_t budget, int failure) {
  left.store(budget);
  error.store(failure);
  // Stored last, so a thread that sees the budget armed for the first time also finds its bytes
  // and error.
  armed.store(true);
}

int64_t FaultyDisk::Budget::Admit(int64_t count, int* failure) {
  *failure = 0;
  if (!armed.load()) return count;
  // The full count is taken even when it doesn't fit: with 100 left, two requests of 60 get 60 and
  // 40, left ends at -20, and later ones get 0.
  const int64_t before = left.fetch_sub(count);
  if (before >= count) return count;
  *failure = error.load();
  return std::max<int64_t>(before, 0);
}

bool FaultyDisk::HitsBadSpot(uint64_t offset, int64_t count,
                             int* failure) const {
  const uint64_t bad = bad_offset_.load();
  // Comparing the distance, not offset + count, can't overflow; the first test keeps the
  // subtraction from wrapping.
  if (bad < offset || bad - offset >= uint64_t(count)) return false;
  *failure = bad_error_.load();
  return true;
}

plat::IoResult FaultyDisk::ReadAt(plat::File& file, void* buffer,
                                  int64_t count, uint64_t offset) {
  int failure = 0;
  if (HitsBadSpot(offset, count, &failure) ||
      reads_.Admit(count, &failure) < count)
    return {0, failure};
  return Disk::Real().ReadAt(file, buffer, count, offset);
}

plat::IoResult FaultyDisk::Write(plat::File& file, const void* buffer,
                                 int64_t count) {
  int failure = 0;
  const int64_t admitted = writes_.Admit(count, &failure);
  plat::IoResult result = Disk::Real().Write(file, buffer, admitted);
  if (result.ok() && admitted < count) result.error = failure;
  return result;
}

plat::CopyResult FaultyDisk::CopyRange(plat::File& to, plat::File& from,
                                       uint64_t offset, int64_t count,
                                       uint8_t* buffer, size_t buffer_size) {
  int failure = 0;
  if (HitsBadSpot(offset, count, &failure) ||
      reads_.Admit(count, &failure) < count)
    return {0, failure, true};
  const int64_t admitted = writes_.Admit(count, &failure);
  plat::CopyResult result =
      Disk::Real().CopyRange(to, from, offset, admitted, buffer, buffer_size);
  if (result.error == 0 && admitted < count) result.error = failure;
  return result;
}

}  // namespace frg::test
