// A plain model of reading a carve's log back, written for the tests and
// the fuzz target with no concern for memory: the whole log split into its
// lines, the last carve's start line that opens a block whose opening lines
// are all there looked for from the last line up, and that block's lines
// read in order.
// The engine's reader (recovery/carve/carve_log_reader.h), which reads a
// chunk at a time from the end, must come to the same last carve.
#ifndef FRG_TESTS_REFERENCE_CARVE_LOG_H_
#define FRG_TESTS_REFERENCE_CARVE_LOG_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "recovery/carve/carve_log_reader.h"

namespace frg::test {

// The last carve that the log `text` records; lines longer than
// `longest_line` bytes (a CR at the end counted) are passed over.
std::optional<LastCarve> ReferenceLastCarve(std::string_view text,
                                            size_t longest_line);

}  // namespace frg::test

#endif  // FRG_TESTS_REFERENCE_CARVE_LOG_H_
