// HalvesMeet: the marks of the second half, and the first half's decision.
#include "recovery/carve/halves_meet.h"

#include <algorithm>

namespace frg {

namespace {

uint64_t AlignUp(uint64_t value, uint64_t to) {
  const uint64_t rest = value % to;
  return rest == 0 ? value : value + (to - rest);
}

}  // namespace

// Each member is computed from those declared before it, so their order in the class matters. A
// grid of 0 becomes 1, since AlignUp divides by it. With middle 100, end 200 and grid 64, the
// first point is 128 and points_ is 72 / 64 + 1 = 2 (128 and 192).
HalvesMeet::HalvesMeet(uint64_t start, uint64_t middle, uint64_t end,
                       uint64_t grid)
    : first_half_(middle - start),
      middle_(middle),
      grid_(std::max<uint64_t>(grid, 1)),
      first_point_(AlignUp(middle, grid_)),
      points_(end > first_point_ ? (end - first_point_) / grid_ + 1 : 0),
      quiet_(new std::atomic<uint64_t>[points_ / 64 + 1]()),
      reach_(middle) {}

uint64_t HalvesMeet::GridPointFrom(uint64_t position) const {
  return position <= first_point_ ? first_point_ : AlignUp(position, grid_);
}

void HalvesMeet::SecondAt(uint64_t point, bool quiet) {
  const uint64_t index = (point - first_point_) / grid_;
  // For a point before first_point_ the subtraction above wraps, so the index is used only after
  // this check.
  if (quiet && point >= first_point_ && index < points_)
    quiet_[index / 64].fetch_or(uint64_t{1} << (index % 64),
                                std::memory_order_relaxed);
  // The bit is set before reach_ is released, so a first half that acquires the new reach_ sees
  // the bit too.
  SecondStands(point + 1);
}

void HalvesMeet::SecondStands(uint64_t position) {
  // Only the second half stores reach_, so a relaxed load is enough here; it never moves back.
  if (position > reach_.load(std::memory_order_relaxed))
    reach_.store(position, std::memory_order_release);
}

bool HalvesMeet::SecondQuietAt(uint64_t point, bool* passed) const {
  *passed = point >= reach_.load(std::memory_order_acquire);
  if (*passed || point < first_point_) return false;
  const uint64_t index = (point - first_point_) / grid_;
  if (index >= points_) return false;
  // Index 70 is bit 6 of word 1.
  return (quiet_[index / 64].load(std::memory_order_relaxed) >> (index % 64)) &
         1;
}

void HalvesMeet::DecideAlone() {
  {
    const std::lock_guard<std::mutex> lock(decided_mutex_);
    if (verdict() != Verdict::kOpen) return;
    verdict_.store(uint32_t(Verdict::kAlone), std::memory_order_release);
  }
  decided_.notify_all();
}

bool HalvesMeet::DecideMet(uint64_t at, plat::Folder* destination) {
  {
    const std::lock_guard<std::mutex> lock(decided_mutex_);
    // Returns before the move, so a late call leaves the caller's folder untouched.
    if (verdict() != Verdict::kOpen) return false;
    met_at_ = at;
    destination_ = std::move(*destination);
    verdict_.store(uint32_t(Verdict::kMet), std::memory_order_release);
  }
  decided_.notify_all();
  return true;
}

HalvesMeet::Verdict HalvesMeet::WaitForVerdict() const {
  std::unique_lock<std::mutex> lock(decided_mutex_);
  // The verdict is stored under this mutex, so it cannot change unnoticed between the check and
  // the sleep.
  decided_.wait(lock, [this] { return verdict() != Verdict::kOpen; });
  return verdict();
}

// The first half's count beyond the middle is the second half's too.
uint64_t HalvesMeet::Progress(bool second, uint64_t scanned) {
  (second ? second_scanned_ : first_scanned_)
      .store(scanned, std::memory_order_relaxed);
  const uint64_t first = first_scanned_.load(std::memory_order_relaxed);
  // With a first half of 100 bytes, counts of 130 and 50 give 100 + 50 = 150.
  return std::min(first, first_half_) +
         second_scanned_.load(std::memory_order_relaxed);
}

}  // namespace frg
