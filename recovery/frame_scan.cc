// Frame recognition: the frame header check with its running XOR, and the
// signature search.
#include "recovery/frame_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FRG_X86 1
#endif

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

namespace {

// The plain search: skip to each "I" with memchr and compare the eight
// bytes there.  Fast where "I" is rare; used for what the block filter
// below leaves over.
const uint8_t* SkipToEachI(const uint8_t* p, const uint8_t* last) {
  while (p < last) {
    p = static_cast<const uint8_t*>(std::memchr(p, 'I', size_t(last - p)));
    if (p == nullptr) return nullptr;
    if (IsFrameSignature(p)) return p;
    ++p;
  }
  return nullptr;
}

// Compares in full the candidates of a block whose bits are set in `mask`
// (the first byte "I" and the eighth "R"); the first that matches, or null.
const uint8_t* FirstInMask(const uint8_t* block, uint64_t mask) {
  while (mask != 0) {
    const int bit = __builtin_ctzll(mask);
    if (IsFrameSignature(block + bit))
      return block + bit;
    mask &= mask - 1;
  }
  return nullptr;
}

#ifdef FRG_X86
// The block filter: a candidate is compared in full only where its first
// byte is "I" and its eighth is "R", which keeps the search at memory speed
// also over bytes that are all "I".  A block of N candidates reads bytes up
// to p + N + 6, within the count + 7 readable ones.  The AVX2 form takes 64
// candidates a time where the processor has it, the SSE2 form 16.
__attribute__((target("avx2"))) inline uint32_t Candidates32(
    const uint8_t* at) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 7));
  return uint32_t(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8('I')),
                       _mm256_cmpeq_epi8(h, _mm256_set1_epi8('R')))));
}

__attribute__((target("avx2"))) const uint8_t* FilterAvx2(
    const uint8_t* p, const uint8_t* last, const uint8_t** stop) {
  for (; last - p >= 64; p += 64) {
    const uint64_t mask =
        uint64_t{Candidates32(p)} | uint64_t{Candidates32(p + 32)} << 32;
    if (mask == 0) continue;
    if (const uint8_t* hit = FirstInMask(p, mask)) return hit;
  }
  *stop = p;
  return nullptr;
}

const uint8_t* FilterSse2(const uint8_t* p, const uint8_t* last,
                          const uint8_t** stop) {
  const __m128i first = _mm_set1_epi8('I');
  const __m128i eighth = _mm_set1_epi8('R');
  for (; last - p >= 16; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 7));
    const auto mask = uint64_t(unsigned(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(h, eighth)))));
    if (const uint8_t* hit = FirstInMask(p, mask)) return hit;
  }
  *stop = p;
  return nullptr;
}

using Filter = const uint8_t* (*)(const uint8_t*, const uint8_t*,
                                  const uint8_t**);

// The widest filter this processor runs, chosen once.
Filter BestFilter() {
  static const Filter filter =
      __builtin_cpu_supports("avx2") ? FilterAvx2 : FilterSse2;
  return filter;
}
#endif

}  // namespace

const uint8_t* FindFrameSignature(const uint8_t* buffer, int32_t count) {
  if (count <= 0) return nullptr;
  const uint8_t* p = buffer;
  const uint8_t* const last = buffer + count;  // one past the last candidate
#ifdef FRG_X86
  if (const uint8_t* hit = BestFilter()(p, last, &p)) return hit;
#endif
  return SkipToEachI(p, last);
}

}  // namespace frg
