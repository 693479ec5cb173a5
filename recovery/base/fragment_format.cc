// The fragment file format: decoding, checking and building file headers,
// and measuring frames under either generation of frame headers.
#include "recovery/base/fragment_format.h"

#include <cstring>

#include "platform/local_time.h"

namespace frg {

bool IsFragmentName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // The length counts the dot, so "a.frg" passes with 5 - 1 = 4, while "a.frg1" gives 5 and a name
  // without a dot is refused.
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  static constexpr char kUpper[] = ".FRG";
  for (size_t i = 0; i < 4; ++i)
    if (UpperAscii(name[dot + i]) != kUpper[i]) return false;
  return true;
}

uint64_t LoadLE64(const uint8_t* p) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return uint64_t{LoadLE32(p)} | uint64_t{LoadLE32(p + 4)} << 32;
}

void StoreLE64(uint8_t* p, uint64_t v) {
  StoreLE32(p, uint32_t(v));
  StoreLE32(p + 4, uint32_t(v >> 32));
}

// Goes field by field because Created sits at byte 12, where a compiler that aligns doubles to 8
// bytes would not place it in the struct.
TFragmentHeader DecodeFragmentHeader(const uint8_t* bytes) {
  TFragmentHeader h;
  std::memcpy(h.Magic, bytes, 8);
  h.Kind = int32_t(LoadLE32(bytes + kFragmentKindOffset));
  uint64_t bits = LoadLE64(bytes + kFragmentCreatedOffset);
  std::memcpy(&h.Created, &bits, sizeof bits);
  std::memcpy(h.Reserved, bytes + kFragmentReservedOffset, 32);
  h.Check = LoadLE32(bytes + kFragmentCheckOffset);
  return h;
}

// Check is stored as given, so a caller that alters another field must renew it or
// CheckFragmentHeader fails.
void EncodeFragmentHeader(const TFragmentHeader& h, uint8_t* bytes) {
  std::memcpy(bytes, h.Magic, 8);
  StoreLE32(bytes + kFragmentKindOffset, uint32_t(h.Kind));
  uint64_t bits;
  std::memcpy(&bits, &h.Created, sizeof bits);
  StoreLE64(bytes + kFragmentCreatedOffset, bits);
  std::memcpy(bytes + kFragmentReservedOffset, h.Reserved, 32);
  StoreLE32(bytes + kFragmentCheckOffset, h.Check);
}

// The check word equals the XOR of the 13 words before it, so XORing all 56 / 4 = 14 words cancels
// to zero.
bool CheckFragmentHeader(const uint8_t* header) {
  return std::memcmp(header, kFragmentMagic, 4) == 0 &&
         std::memcmp(header + 4, kFragmentMagic + 4, 4) == 0 &&
         XorWords(header, kFragmentHeaderSize / 4) == 0;
}

int32_t FragmentHeaderKind(const uint8_t* header) {
  return int32_t(LoadLE32(header + kFragmentKindOffset));
}

void BuildFragmentHeaderAt(uint8_t* buffer, int32_t kind, double created) {
  std::memset(buffer, 0, kFragmentHeaderSize);
  std::memcpy(buffer, kFragmentMagic, 8);
  StoreLE32(buffer + kFragmentKindOffset, uint32_t(kind));
  uint64_t bits;
  std::memcpy(&bits, &created, sizeof bits);
  StoreLE64(buffer + kFragmentCreatedOffset, bits);
  // Must come last: it covers the 52 / 4 = 13 words already written, including the zeroed Reserved
  // bytes.
  StoreLE32(buffer + kFragmentCheckOffset,
            XorWords(buffer, kFragmentCheckOffset / 4));
}

void BuildFragmentHeader(uint8_t* buffer, int32_t kind) {
  BuildFragmentHeaderAt(buffer, kind, plat::ToOleDate(plat::NowLocal()));
}

FrameLengths GetFrameLengths(const uint8_t* header, int32_t format_kind) {
  // A negative kind also lands here, so MeasureFrame settles the kind before calling.
  if (format_kind < kFormatSized) {
    return {kShortHeaderSize,
            kShortHeaderSize + LoadLE32(header + kShortDataSizeOffset)};
  }
  // Held in 64 bits so that adding a data size near 2^32 cannot wrap; the length itself is
  // unchecked here.
  const uint64_t header_length = LoadLE32(header + kSizedHeaderSizeOffset);
  return {header_length,
          header_length + LoadLE32(header + kSizedDataSizeOffset)};
}

}  // namespace frg
