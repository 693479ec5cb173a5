// Byte-level builders of fragment files for the engine's tests: file
// headers, frames of both generations with their check words, and small
// damage helpers (flip a byte, cut the tail, re-fix a check word).
#ifndef FRG_TESTS_FRAGMENT_BUILDER_H_
#define FRG_TESTS_FRAGMENT_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/base/fragment_format.h"

namespace frg::test {

using Bytes = std::vector<uint8_t>;

// A valid 56-byte file header of `kind` with a fixed creation date.
Bytes FileHeader(int32_t kind);

// A short frame (36-byte header, DataSize at 16, check word at 32) whose
// data is `data_size` bytes of `fill`.  `word2` is the value at offset 8.
Bytes ShortFrame(uint32_t data_size, uint8_t fill = 'x', uint32_t word2 = 0);

// A sized frame: HeaderSize `header_size` at offset 8, DataSize at 24, the
// check word at `check_offset` (default: the header's last word).
Bytes SizedFrame(uint32_t header_size, uint32_t data_size, uint8_t fill = 'y',
                 uint32_t check_offset = 0);

// Sets the word at `offset` so that it is a correct check word there.
void FixCheckWord(Bytes& bytes, size_t start, size_t offset);
void PutWord(Bytes& bytes, size_t offset, uint32_t value);
uint32_t GetWord(const Bytes& bytes, size_t offset);

// Bytes without the letter "I", so they hold no signature.
Bytes Filler(size_t size, uint8_t fill = 0x5a);

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Slice(const Bytes& bytes, size_t offset, size_t size);

}  // namespace frg::test

#endif  // FRG_TESTS_FRAGMENT_BUILDER_H_
