// Frame recognition: the frame header check and the signature search that
// the salvage follows the chain with and scans damaged areas with, by the
// rules of docs/format.md ("Recognising a frame header"); the measure of a
// frame under the generation in force, which the salvage and the carve of
// a disk image share; and the search for the start of a file header or of
// a frame header at once, which the carve runs over every byte of an image.
//
// Both are pure functions of the bytes they read; any thread may call them.
#ifndef FRG_RECOVERY_BASE_FRAME_SCAN_H_
#define FRG_RECOVERY_BASE_FRAME_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "recovery/base/fragment_format.h"

namespace frg {

// Classifies the bytes at `header`: -1 (no frame header), 1 (short
// generation) or 3 (sized generation).  Reads at most 48 bytes; only 4 when
// the first four bytes are not "IDHE", only 8 when the next four are not
// "ADER".
int32_t CheckFrameHeader(const uint8_t* header);

// The lowest of the `count` start positions buffer[0 .. count-1] at which
// "IDHEADER" begins, or nullptr.  Reads at most count + 7 bytes.
const uint8_t* FindFrameSignature(const uint8_t* buffer, int32_t count);

// The frame at `header` (48 readable bytes) as a chain or a scan judges
// it: its lengths under *format_kind, or nothing when the check rejects
// the header or when, under sized headers, it gives a header length that
// a sized header cannot hold (so that every step moves forward).  The
// first header that passes the check settles a *format_kind not yet
// settled (negative).  The size limit and the end of the file are the
// caller's to judge.
std::optional<FrameLengths> MeasureFrame(const uint8_t* header,
                                         int32_t* format_kind);

// The lowest of the `count` start positions buffer[0 .. count-1] at which
// the file header's magic "MRVNFILE" or the frame signature "IDHEADER"
// begins, or nullptr.  Reads at most count + 7 bytes.  Runs at the speed
// of memory with the widest vector instructions that the processor has.
const uint8_t* FindMagicOrSignature(const uint8_t* buffer, size_t count);

// The instruction sets that FindMagicOrSignature may search with, the
// widest last, so that tests and benchmarks can try each one that the
// processor runs: the same answer from every one.
enum class SearchLevel { kBytes, kSse2, kAvx2, kAvx512 };
bool ProcessorRuns(SearchLevel level);
const uint8_t* FindMagicOrSignatureWith(SearchLevel level,
                                        const uint8_t* buffer, size_t count);

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_FRAME_SCAN_H_
