// A plain model of the carve's scan of a disk image, written for the tests
// and the fuzz target straight from the rules of docs/format.md ("How a
// carve reads a disk image") with no concern for speed: every position of
// the whole image in order, a fresh 56-byte window for each (zeros past the
// image's end).  The engine's scan, fed in pieces of any size, must end the
// same runs in the same order.
#ifndef FRG_TESTS_REFERENCE_CARVE_H_
#define FRG_TESTS_REFERENCE_CARVE_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "recovery/carve/carve_scan.h"

namespace frg::test {

// A run as it ended.
struct ReferenceRun {
  CarveKind kind;
  uint64_t offset;
  uint64_t end;
  uint64_t frames;
  int32_t generation;
  RunEnd why;
  bool operator==(const ReferenceRun&) const = default;
};

std::vector<ReferenceRun> ReferenceCarve(const std::vector<uint8_t>& image);

// For the tests' messages.
inline void PrintTo(const ReferenceRun& run, std::ostream* out) {
  *out << (run.kind == CarveKind::kCarved ? "carved" : "orphan") << " ["
       << run.offset << ", " << run.end << ") frames " << run.frames
       << " generation " << run.generation << " why " << int(run.why);
}

}  // namespace frg::test

#endif  // FRG_TESTS_REFERENCE_CARVE_H_
