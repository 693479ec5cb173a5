// Frame recognition: the frame header check and the signature search that
// the salvage follows the chain with and scans damaged areas with, by the
// rules of docs/format.md ("Recognising a frame header").
//
// Both are pure functions of the bytes they read; any thread may call them.
#ifndef FRG_RECOVERY_FRAME_SCAN_H_
#define FRG_RECOVERY_FRAME_SCAN_H_

#include <cstdint>

namespace frg {

// Classifies the bytes at `header`: -1 (no frame header), 1 (short
// generation) or 3 (sized generation).  Reads at most 48 bytes; only 4 when
// the first four bytes are not "IDHE", only 8 when the next four are not
// "ADER".
int32_t CheckFrameHeader(const uint8_t* header);

// The lowest of the `count` start positions buffer[0 .. count-1] at which
// "IDHEADER" begins, or nullptr.  Reads at most count + 7 bytes.
const uint8_t* FindFrameSignature(const uint8_t* buffer, int32_t count);

}  // namespace frg

#endif  // FRG_RECOVERY_FRAME_SCAN_H_
