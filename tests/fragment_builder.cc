// Byte-level builders of fragment files for the engine's tests.
#include "tests/fragment_builder.h"

#include <cstring>

namespace frg::test {

// Builds fragment headers and frames as byte vectors, which Concat joins into a whole file image
// and Slice cuts up again. The frame builders write their header words first and seal them last
// through FixCheckWord, so a test that later changes a covered word must call it again to keep the
// frame valid. Offsets are in bytes and are not bounds-checked.
void PutWord(Bytes& bytes, size_t offset, uint32_t value) {
  StoreLE32(bytes.data() + offset, value);
}

uint32_t GetWord(const Bytes& bytes, size_t offset) {
  return LoadLE32(bytes.data() + offset);
}

// The check covers the offset / 4 words from start up to the check word itself; offset 32 covers
// words 0 to 7.
void FixCheckWord(Bytes& bytes, size_t start, size_t offset) {
  PutWord(bytes, start + offset, XorWords(bytes.data() + start, offset / 4));
}

Bytes FileHeader(int32_t kind) {
  Bytes header(kFragmentHeaderSize);
  BuildFragmentHeaderAt(header.data(), kind, 46000.25);
  return header;
}

Bytes ShortFrame(uint32_t data_size, uint8_t fill, uint32_t word2) {
  Bytes frame(kShortHeaderSize + data_size, fill);
  // The constructor put fill in the header too; clear it so that only the data carries the
  // pattern.
  std::memset(frame.data(), 0, kShortHeaderSize);
  std::memcpy(frame.data(), kFrameSignature, 8);
  PutWord(frame, 8, word2);
  PutWord(frame, 12, 0x01020304);
  PutWord(frame, kShortDataSizeOffset, data_size);
  PutWord(frame, 20, 0x0a0b0c0d);
  FixCheckWord(frame, 0, kShortCheckOffset);
  return frame;
}

Bytes SizedFrame(uint32_t header_size, uint32_t data_size, uint8_t fill,
                 uint32_t check_offset) {
  Bytes frame(header_size + data_size, fill);
  std::memset(frame.data(), 0, header_size);
  std::memcpy(frame.data(), kFrameSignature, 8);
  PutWord(frame, 8, header_size);
  PutWord(frame, 12, 0x11223344);
  PutWord(frame, kSizedDataSizeOffset, data_size);
  // Zero selects the header's last word, so a 64-byte header is checked at 60.
  if (check_offset == 0) check_offset = header_size - 4;
  // Keep the words before the check word apart from the test at offset 32:
  // word 8 must not happen to be a correct check word of its own.
  if (check_offset > 32) PutWord(frame, 32, 0x5a5a5a5a);
  FixCheckWord(frame, 0, check_offset);
  return frame;
}

Bytes Filler(size_t size, uint8_t fill) { return Bytes(size, fill); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The range must lie within bytes; nothing is clamped.
Bytes Slice(const Bytes& bytes, size_t offset, size_t size) {
  return Bytes(bytes.begin() + long(offset),
               bytes.begin() + long(offset + size));
}

}  // namespace frg::test
