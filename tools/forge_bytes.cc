// Random streams, headers and signature-free data of forged files.
#include "tools/forge_bytes.h"

#include <algorithm>
#include <cstring>

#include "recovery/base/fragment_format.h"

namespace frg::forge {
namespace {

constexpr uint8_t kByteI = 'I';
// Word index of the check word of a frame header of `header_length` bytes.
constexpr size_t CheckIndex(uint32_t header_length) {
  return header_length / 4 - 1;
}

// Running XORs S8..S11 of the 48 bytes at `p`: Sk is zero when word k is a
// correct check word.
bool AnyCheckWordHolds(const uint8_t* p) {
  uint32_t running = XorWords(p, 8);
  for (size_t k = 8; k < 12; ++k) {
    running ^= LoadLE32(p + 4 * k);
    if (running == 0) return true;
  }
  return false;
}

// Fills the fields that the format does not interpret, with no 'I', and
// stores the interpreted ones.  The check word is left for the caller.
void FillFrameFields(ByteSource& source, int32_t kind, uint32_t header_length,
                     uint32_t data_size, uint8_t* out) {
  std::memcpy(out, kFrameSignature, kFrameSignatureSize);
  source.FillWithoutI(out + 8, header_length - 8);
  if (kind == kFormatSized) {
    StoreLE32(out + kSizedHeaderSizeOffset, header_length);
    StoreLE32(out + kSizedDataSizeOffset, data_size);
    return;
  }
  // Offset 8 of a short header: never 36 (that would read as sized), and
  // in one header of sixteen one of 40, 44, 48, which stays short because
  // its check word at offset 32 is tested first.
  const uint64_t draw = source.Next();
  if (draw % 16 == 0) {
    StoreLE32(out + 8, static_cast<uint32_t>(40 + 4 * (draw / 16 % 3)));
  } else if (LoadLE32(out + 8) == kShortHeaderSize) {
    StoreLE32(out + 8, kShortHeaderSize + 1);
  }
  StoreLE32(out + kShortDataSizeOffset, data_size);
}

}  // namespace

void ByteSource::Fill(uint8_t* out, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = rng_();
    std::memcpy(out + i, &word, 8);
  }
  if (i < size) {
    const uint64_t word = rng_();
    std::memcpy(out + i, &word, size - i);
  }
}

void ByteSource::FillWithoutI(uint8_t* out, size_t size) {
  Fill(out, size);
  for (size_t i = 0; i < size; ++i) {
    if (out[i] == kByteI) out[i] ^= 0x80;
  }
}

bool HoldsByteI(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (((value >> shift) & 0xFF) == kByteI) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// DataStream

void DataStream::Fill(ByteSource& source, uint8_t* out, size_t size) {
  source.Fill(out, size);
  BreakSignatures(out, size);
}

void DataStream::BreakSignatures(uint8_t* out, size_t size) {
  BreakAcrossChunks(out, size);
  const uint8_t* end = out + size;
  for (uint8_t* p = out; p < end; ++p) {
    p = static_cast<uint8_t*>(std::memchr(p, kByteI, end - p));
    if (p == nullptr) break;
    if (end - p >= 8 && std::memcmp(p, kFrameSignature, 8) == 0) p[7] = 0;
  }
  KeepCarry(out, size);
}

// Breaks a signature that begins in the carried bytes of the run and ends
// in this chunk.
void DataStream::BreakAcrossChunks(uint8_t* out, size_t size) {
  if (carry_size_ == 0) return;
  uint8_t joined[14];
  const size_t head = std::min<size_t>(size, 7);
  std::memcpy(joined, carry_, carry_size_);
  std::memcpy(joined + carry_size_, out, head);
  const size_t total = carry_size_ + head;
  for (size_t i = 0; i < carry_size_ && i + 8 <= total; ++i) {
    if (std::memcmp(joined + i, kFrameSignature, 8) == 0) {
      out[i + 7 - carry_size_] = 0;
      joined[i + 7] = 0;
    }
  }
}

// Keeps the last 7 bytes of the run for the next chunk.
void DataStream::KeepCarry(const uint8_t* out, size_t size) {
  if (size >= 7) {
    std::memcpy(carry_, out + size - 7, 7);
    carry_size_ = 7;
    return;
  }
  uint8_t joined[14];
  std::memcpy(joined, carry_, carry_size_);
  std::memcpy(joined + carry_size_, out, size);
  const size_t total = carry_size_ + size;
  const size_t keep = std::min<size_t>(total, 7);
  std::memcpy(carry_, joined + total - keep, keep);
  carry_size_ = keep;
}

// ---------------------------------------------------------------------------
// Headers

double CreatedDate(uint64_t seed) {
  constexpr uint64_t kFirstDay = 36526;  // 1 January 2000
  constexpr uint64_t kDays = 10958;      // to the end of 2029
  constexpr uint64_t kMillisecondsPerDay = 86400000;
  const uint64_t day = kFirstDay + seed % kDays;
  const uint64_t millisecond = seed / kDays % kMillisecondsPerDay;
  return static_cast<double>(day) +
         static_cast<double>(millisecond) / kMillisecondsPerDay;
}

void BuildFileHeader(ByteSource& source, int32_t kind, double created,
                     bool damaged, uint8_t* out) {
  BuildFragmentHeaderAt(out, kind, created);
  if (!damaged) return;
  const uint64_t draw = source.Next();
  const uint8_t bit = static_cast<uint8_t>(1u << (draw / 4 % 8));
  switch (draw % 3) {
    case 0:
      out[kFragmentCheckOffset + draw / 32 % 4] ^= bit;
      break;
    case 1:
      out[draw / 32 % 8] ^= bit;
      break;
    default:
      out[4 + draw / 32 % 4] ^= bit;
      StoreLE32(out + kFragmentCheckOffset, XorWords(out, 13));
      break;
  }
}

void BuildFrameHeader(ByteSource& source, int32_t kind, uint32_t header_length,
                      uint32_t data_size, uint8_t* out) {
  const size_t check_index = CheckIndex(header_length);
  for (;;) {
    FillFrameFields(source, kind, header_length, data_size, out);
    // A sized header longer than 36 bytes must not hold a correct check
    // word at offset 32, or it would classify as short.
    if (check_index > 8 && LoadLE32(out + 32) == XorWords(out, 8)) continue;
    const uint32_t check = XorWords(out, check_index);
    if (HoldsByteI(check)) continue;
    StoreLE32(out + 4 * check_index, check);
    return;
  }
}

void BuildBadFrameHeader(ByteSource& source, DataStream& stream, int32_t kind,
                         uint32_t header_length, uint32_t data_size,
                         uint8_t* out) {
  const size_t check_at = 4 * CheckIndex(header_length);
  for (;;) {
    BuildFrameHeader(source, kind, header_length, data_size, out);
    const uint32_t flip = 1u << (source.Next() % 32);
    const uint32_t check = LoadLE32(out + check_at) ^ flip;
    StoreLE32(out + check_at, check);
    stream.Restart();
    stream.Fill(source, out + header_length, kFrameProbeSize - header_length);
    if (!HoldsByteI(check) && !AnyCheckWordHolds(out)) return;
  }
}

}  // namespace frg::forge
