// CarveInHalves: the second half's thread, and the outcome of the two.
#include "recovery/carve/carve_halves.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "platform/held_thread.h"
#include "recovery/carve/halves_meet.h"

namespace frg {

namespace {

// The second half's buffers: a read and the bytes that wait in front of
// it, and a copy that must go through memory.
constexpr size_t kSecondReadArea = kCarveReadSize + size_t{64} * 1024;
constexpr size_t kSecondCopyArea = size_t{1} << 20;

// The second half's carve on a thread of its own.
class SecondHalf final : public plat::HeldThread {
 public:
  explicit SecondHalf(ImageCarver& carver) : carver_(carver) {}
  ~SecondHalf() override { WaitFor(); }

  CarveOutcome outcome;
  std::exception_ptr error;

 private:
  void ThreadMain() override {
    try {
      outcome = carver_.Run();
    } catch (...) {
      error = std::current_exception();
    }
  }

  ImageCarver& carver_;
};

}  // namespace

uint64_t MiddleOfRange(uint64_t from, uint64_t to, uint64_t image_size) {
  const uint64_t end = std::min(to, image_size);
  const uint64_t start = std::min(from, end);
  if (end - start < kLeastRangeInHalves) return 0;
  // On a read's boundary, so that both halves read whole pieces.
  const uint64_t middle = start + (end - start) / 2;
  return middle - middle % kCarveReadSize;
}

CarveInHalves::CarveInHalves(plat::File& image, uint64_t image_size,
                             std::string dest_root, const CarveBuffers& buffers,
                             const CarveControl& control,
                             CarveReporter& reporter)
    : image_(image),
      image_size_(image_size),
      dest_root_(dest_root),
      control_(control),
      reporter_(reporter),
      first_(image, image_size, std::move(dest_root), buffers, control,
             reporter) {}

bool CarveInHalves::Splits() const {
  const uint64_t start = std::min(control_.from, image_size_);
  const uint64_t end = std::min(control_.to, image_size_);
  return !control_.stream && control_.middle > start && control_.middle < end;
}

CarveOutcome CarveInHalves::Run() {
  if (!Splits()) return first_.Run();
  const uint64_t start = std::min(control_.from, image_size_);
  const uint64_t end = std::min(control_.to, image_size_);
  HalvesMeet meet(start, control_.middle, end, control_.meet_grid);

  std::unique_ptr<uint8_t[]> area(
      new uint8_t[kSecondReadArea + kSecondCopyArea]);
  const CarveBuffers buffers{area.get(), kSecondReadArea,
                             area.get() + kSecondReadArea, kSecondCopyArea};
  CarveControl control = control_;
  control.from = control_.middle;
  ImageCarver second(image_, image_size_, dest_root_, buffers, control,
                     reporter_);
  second.TakeSecondHalf(&meet);
  SecondHalf thread(second);
  // Without a second thread, one carves it all.
  if (thread.Resume() != 0) return first_.Run();
  first_.TakeFirstHalf(&meet);

  CarveOutcome first;
  try {
    first = first_.Run();
  } catch (...) {
    meet.DecideAlone();
    thread.WaitFor();
    throw;
  }
  meet.DecideAlone();  // (nothing, when they met)
  thread.WaitFor();
  if (meet.verdict() != HalvesMeet::Verdict::kMet) return first;
  if (thread.error) std::rethrow_exception(thread.error);

  met_at_ = meet.met_at();
  CarveOutcome whole = thread.outcome;
  whole.carved += first.carved;
  whole.orphans += first.orphans;
  whole.failed += first.failed;
  whole.passed_over += first.passed_over;
  whole.bytes_unreadable += first.bytes_unreadable;
  whole.bytes_scanned += control_.middle - start;
  return whole;
}

}  // namespace frg
