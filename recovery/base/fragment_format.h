// The fragment file format (".FRG"), shared by the salvage, which reads and
// writes it, and by the sample maker, which builds it: the layout of the
// file header and of both generations of frame headers, their check words,
// the size limit and the name rule, as docs/format.md describes them.
// Integers are read and written byte by byte here, so the little-endian
// layout holds on any host.
//
// Everything here is a pure function of its bytes and may run on any thread.
#ifndef FRG_RECOVERY_BASE_FRAGMENT_FORMAT_H_
#define FRG_RECOVERY_BASE_FRAGMENT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace frg {

// A fragment file is known by its name: the extension, from the name's last
// "." on, is ".FRG" in any letter case (upper-cased by ASCII rules).  A
// name that is only ".frg" is one too.
bool IsFragmentName(std::string_view name);
// `c` upper-cased by ASCII rules; other bytes unchanged.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Frame header generations, as a file header's Kind and as the result of
// CheckFrameHeader.
enum FormatKind : int32_t {
  kFormatUnknown = -1,
  kFormatShort = 1,
  kFormatSized = 3,
};

// The largest frame data size, and the largest copy chunk.
constexpr uint32_t MaxFrameData = 1048576;

// File header layout.
constexpr size_t kFragmentHeaderSize = 56;
constexpr size_t kFragmentKindOffset = 8;
constexpr size_t kFragmentCreatedOffset = 12;
constexpr size_t kFragmentReservedOffset = 20;
constexpr size_t kFragmentCheckOffset = 52;
constexpr char kFragmentMagic[8] = {'M', 'R', 'V', 'N', 'F', 'I', 'L', 'E'};

// Frame header layout.
constexpr char kFrameSignature[8] = {'I', 'D', 'H', 'E', 'A', 'D', 'E', 'R'};
constexpr size_t kFrameSignatureSize = 8;
constexpr size_t kShortHeaderSize = 36;
constexpr size_t kShortDataSizeOffset = 16;
constexpr size_t kShortCheckOffset = 32;
constexpr size_t kSizedHeaderSizeOffset = 8;
constexpr size_t kSizedDataSizeOffset = 24;
// The bytes a frame header check reads, and so the bytes kept readable
// behind every candidate position.
constexpr size_t kFrameProbeSize = 48;

// The 56-byte file header, decoded.
struct TFragmentHeader {
  char Magic[8];
  int32_t Kind;
  double Created;
  uint8_t Reserved[32];
  uint32_t Check;
};

// Little-endian word access.
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint64_t LoadLE64(const uint8_t* p);
void StoreLE64(uint8_t* p, uint64_t v);

// True when the eight bytes at `p` are the frame signature.
inline bool IsFrameSignature(const uint8_t* p) {
  uint64_t word, signature;
  std::memcpy(&word, p, 8);
  std::memcpy(&signature, kFrameSignature, 8);
  return word == signature;
}

// XOR of the little-endian words 0 .. count-1 at `p`.
inline uint32_t XorWords(const uint8_t* p, size_t count) {
  uint32_t x = 0;
  for (size_t i = 0; i < count; ++i) x ^= LoadLE32(p + 4 * i);
  return x;
}

TFragmentHeader DecodeFragmentHeader(const uint8_t* bytes);
void EncodeFragmentHeader(const TFragmentHeader& header, uint8_t* bytes);

// True when the 56 bytes at `header` are a valid file header: "MRVN",
// "FILE", and the XOR of all fourteen words is zero.  Kind, Created and
// Reserved are not examined.
bool CheckFragmentHeader(const uint8_t* header);
// The Kind field (offset 8) of a file header, unchanged.
int32_t FragmentHeaderKind(const uint8_t* header);

// Writes a fresh file header for `kind` into buffer[0..56): zeros, Magic,
// Kind, Created (now, local time, as an OLE date), and last the check word.
void BuildFragmentHeader(uint8_t* buffer, int32_t kind);
// The same with a given OLE date, for callers that fix the time.
void BuildFragmentHeaderAt(uint8_t* buffer, int32_t kind, double created);

// Header length and frame length of the frame header at `header`, read
// under `format_kind` (below 3: short; 3 or more: sized).  Reads only the
// first 28 bytes.
struct FrameLengths {
  uint64_t header_length;
  uint64_t frame_length;
};
FrameLengths GetFrameLengths(const uint8_t* header, int32_t format_kind);

// True for the header lengths that a sized frame header may give.
inline bool IsSizedHeaderLength(uint64_t length) {
  return length == 36 || length == 40 || length == 44 || length == 48;
}
// True when the frame's data are larger than the size limit allows.
inline bool FrameDataTooLarge(const FrameLengths& lengths) {
  return lengths.frame_length - lengths.header_length > MaxFrameData;
}
// The FormatKind that a valid file header's Kind gives: short for 0, 1
// and 2, sized for 3 and above, and not given (kFormatUnknown) for a
// negative Kind.
inline int32_t FormatKindOfKind(int32_t kind) {
  return kind < 0              ? kFormatUnknown
         : kind < kFormatSized ? kFormatShort
                               : kFormatSized;
}

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_FRAGMENT_FORMAT_H_
