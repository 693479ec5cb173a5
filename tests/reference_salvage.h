// A plain model of the salvage of one file, written for the tests straight
// from the rules of docs/format.md with no concern for speed: 4144-byte
// windows read afresh, every candidate position compared in full.  The
// engine's salvage must give the same copy and the same message for every
// input.
#ifndef FRG_TESTS_REFERENCE_SALVAGE_H_
#define FRG_TESTS_REFERENCE_SALVAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace frg::test {

struct ReferenceResult {
  bool copy_written = false;
  // The copy without its first 56 bytes when the header is fresh (those
  // hold the time of the salvage), else the whole copy.
  std::vector<uint8_t> copy_tail;
  bool fresh_header = false;
  int32_t fresh_kind = 0;
  int32_t settled_kind = -1;  // the FormatKind in force at the end
  std::string message;        // "" when nothing is logged
};

ReferenceResult ReferenceSalvage(const std::vector<uint8_t>& file);

// The frame header check and the signature search, written plainly: the
// check on 48 bytes, the search comparing all eight bytes at every one of
// the `count` candidates.
int32_t ReferenceClassify(const uint8_t* header);
int32_t ReferenceFind(const uint8_t* buffer, int32_t count);

}  // namespace frg::test

#endif  // FRG_TESTS_REFERENCE_SALVAGE_H_
