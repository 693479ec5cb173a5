// The bytes of a forged file: random streams, file and frame headers, and
// frame data free of the frame signature.
//
// Rules that keep "IDHEADER" out of everything but the planted headers:
//   - header fields that the format does not interpret are drawn without
//     the byte "I", and check words are re-drawn (through a free field)
//     until they hold no "I" either; DataSize and HeaderSize values up to
//     2 * MaxFrameData cannot begin the signature;
//   - frame data and garbage are random bytes in which every signature that
//     turns up, also one that starts in an earlier chunk of the same run,
//     is broken by zeroing its last byte.
// Since a header starts with the signature's only "I" and no proper suffix
// of the signature is a prefix of it, no signature can straddle a header
// and the bytes around it.
//
// Internal to frg_forge; one thread per object.
#ifndef FRG_TOOLS_FORGE_BYTES_H_
#define FRG_TOOLS_FORGE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <random>

namespace frg::forge {

// Random bytes for one file.
class ByteSource {
 public:
  explicit ByteSource(uint64_t seed) : rng_(seed) {}
  uint64_t Next() { return rng_(); }
  // Any byte values.
  void Fill(uint8_t* out, size_t size);
  // No byte is 'I'.
  void FillWithoutI(uint8_t* out, size_t size);

 private:
  std::mt19937_64 rng_;
};

// One run of frame data or garbage: random bytes with every signature in
// them broken.  Restart() begins a new run (behind a header).
class DataStream {
 public:
  void Restart() { carry_size_ = 0; }
  // The next `size` random bytes of the run.
  void Fill(ByteSource& source, uint8_t* out, size_t size);
  // Takes out[0, size) as the next bytes of the run and breaks every
  // signature that ends in them by zeroing its last byte.
  void BreakSignatures(uint8_t* out, size_t size);

 private:
  void BreakAcrossChunks(uint8_t* out, size_t size);
  void KeepCarry(const uint8_t* out, size_t size);

  uint8_t carry_[7] = {};
  size_t carry_size_ = 0;
};

// True when a 32-bit value holds the byte 'I' in any position.
bool HoldsByteI(uint32_t value);

// The OLE date (days since 30 December 1899, to the millisecond) that a
// file forged from `seed` carries in its header: a day in 2000 to 2029.
double CreatedDate(uint64_t seed);

// Writes the 56-byte file header.  A damaged one fails the header check in
// one of three ways: a flipped bit in Check, a flipped bit in Magic, or a
// flipped bit in the "FILE" half of Magic with Check made right again.
void BuildFileHeader(ByteSource& source, int32_t kind, double created,
                     bool damaged, uint8_t* out);

// Writes a sound frame header of `kind` into out[0, header_length): short
// (36 bytes, never 36 at offset 8, now and then 40/44/48 there) or sized
// (HeaderSize 36..48, its check word last; for 40..48 the word at offset
// 32 is never a correct check word).
void BuildFrameHeader(ByteSource& source, int32_t kind, uint32_t header_length,
                      uint32_t data_size, uint8_t* out);

// Writes a frame header whose check word is wrong (one flipped bit) into
// out[0, header_length) and the start of the garbage behind it into
// out[header_length, 48), continuing `stream`: all 48 bytes together fail
// every check word test, so the header is rejected whatever follows.
void BuildBadFrameHeader(ByteSource& source, DataStream& stream, int32_t kind,
                         uint32_t header_length, uint32_t data_size,
                         uint8_t* out);

}  // namespace frg::forge

#endif  // FRG_TOOLS_FORGE_BYTES_H_
