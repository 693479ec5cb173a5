// Frame recognition: the frame header check with its running XOR, and the
// signature search that skips to the next "I" before comparing all eight
// bytes.
#include "recovery/frame_scan.h"

#include <cstring>

#include "recovery/fragment_format.h"

namespace frg {

int32_t CheckFrameHeader(const uint8_t* header) {
  // 1. The signature, in two halves, so a mismatch in the first half reads
  //    no further than byte 3.
  if (std::memcmp(header, kFrameSignature, 4) != 0) return -1;
  if (std::memcmp(header + 4, kFrameSignature + 4, 4) != 0) return -1;
  // 2-3. All twelve words, and the running XOR from word 8 on.
  const uint32_t s8 = XorWords(header, 9);
  const uint32_t s9 = s8 ^ LoadLE32(header + 36);
  const uint32_t s10 = s9 ^ LoadLE32(header + 40);
  const uint32_t s11 = s10 ^ LoadLE32(header + 44);
  const uint32_t word2 = LoadLE32(header + 8);
  // 4. A correct check word at offset 32 decides alone.
  if (s8 == 0) return word2 == 36 ? kFormatSized : kFormatShort;
  // 5. A correct check word at offset 36, 40 or 44 needs a sized length.
  if (s9 == 0 || s10 == 0 || s11 == 0)
    return (word2 == 40 || word2 == 44 || word2 == 48) ? kFormatSized : -1;
  // 6.
  return -1;
}

const uint8_t* FindFrameSignature(const uint8_t* buffer, int32_t count) {
  const uint8_t* p = buffer;
  const uint8_t* const end = buffer + (count > 0 ? count : 0);
  while (p < end) {
    p = static_cast<const uint8_t*>(std::memchr(p, 'I', size_t(end - p)));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p, kFrameSignature, kFrameSignatureSize) == 0) return p;
    ++p;
  }
  return nullptr;
}

}  // namespace frg
