// Frame recognition: the frame header check with its running XOR, the
// signature search, the measure of a frame, and the search for either
// kind of header.
#include "recovery/base/frame_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FRG_X86 1
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#define FRG_WIDE_VECTORS 1
#endif

#include <cstring>

#include "recovery/base/fragment_format.h"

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

// The candidates of one block, as a bit mask of positions, compared in
// full in order with `Match`; the first that matches, or null.
template <bool (*Match)(const uint8_t*), typename Mask>
const uint8_t* FirstInMask(const uint8_t* block, Mask mask) {
  while (mask != 0) {
    const int bit = __builtin_ctzll(static_cast<unsigned long long>(mask));
    if (Match(block + bit)) return block + bit;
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
  const __m256i h =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 7));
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
    if (const uint8_t* hit = FirstInMask<IsFrameSignature>(p, mask)) return hit;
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
    if (const uint8_t* hit = FirstInMask<IsFrameSignature>(p, mask)) return hit;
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

std::optional<FrameLengths> MeasureFrame(const uint8_t* header,
                                         int32_t* format_kind) {
  const int32_t check = CheckFrameHeader(header);
  if (check < 0) return std::nullopt;
  if (*format_kind < 0) *format_kind = check;
  const FrameLengths lengths = GetFrameLengths(header, *format_kind);
  if (*format_kind >= kFormatSized &&
      !IsSizedHeaderLength(lengths.header_length))
    return std::nullopt;
  return lengths;
}

namespace {

// Either header begins at `p`.
bool EitherHeaderAt(const uint8_t* p) {
  return std::memcmp(p, kFragmentMagic, 8) == 0 ||
         std::memcmp(p, kFrameSignature, kFrameSignatureSize) == 0;
}

// Byte by byte: what the vector loops leave over, and processors without
// them.
const uint8_t* PlainSearch(const uint8_t* p, const uint8_t* last) {
  for (; p < last; ++p) {
    if ((*p == 'M' || *p == 'I') && EitherHeaderAt(p)) return p;
  }
  return nullptr;
}

// The vector searches filter candidates on the first and the eighth byte
// of both headers and compare the few that pass in full.  The wide ones
// take "M" or "I" first (one test: "I" with bit 2 set is "M") and "E" or
// "R" eighth, a looser filter than the pairs themselves that costs fewer
// instructions and still lets through about one random position in 16000.
// They load each block of the buffer once: the masks of the eighth bytes
// come from the same block shifted by seven positions and from the next
// block, which the following round uses as its own.  A round reads two
// blocks, within the count + 7 readable bytes; what is left goes to the
// 16-byte search.
#if defined(__SSE2__)
const uint8_t* SearchSse2(const uint8_t* p, const uint8_t* last);
#endif

#if defined(FRG_WIDE_VECTORS)
// Masks of one block: positions that may start a header, and positions
// that may end its first eight bytes.
struct BlockMasks {
  uint64_t first, eighth;
};

__attribute__((target("avx512f,avx512bw"))) BlockMasks MasksAvx512(
    const uint8_t* p) {
  const __m512i block = _mm512_loadu_si512(p);
  const __m512i folded = _mm512_or_si512(block, _mm512_set1_epi8(4));
  return {_mm512_cmpeq_epi8_mask(folded, _mm512_set1_epi8('M')),
          _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('E')) |
              _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('R'))};
}

__attribute__((target("avx512f,avx512bw"))) const uint8_t* SearchAvx512(
    const uint8_t* p, const uint8_t* last) {
  const uint8_t* const readable = last + 7;
  if (readable - p >= 128) {
    BlockMasks now = MasksAvx512(p);
    for (; readable - p >= 128; p += 64) {
      const BlockMasks next = MasksAvx512(p + 64);
      const uint64_t hits =
          now.first & ((now.eighth >> 7) | (next.eighth << 57));
      if (hits != 0) {
        if (const uint8_t* hit = FirstInMask<EitherHeaderAt>(p, hits))
          return hit;
      }
      now = next;
    }
  }
  return SearchSse2(p, last);
}

__attribute__((target("avx2"))) uint64_t MaskAvx2(__m256i block, char c) {
  return uint32_t(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(c))));
}

__attribute__((target("avx2"))) BlockMasks MasksAvx2(const uint8_t* p) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i folded = _mm256_or_si256(block, _mm256_set1_epi8(4));
  return {MaskAvx2(folded, 'M'), MaskAvx2(block, 'E') | MaskAvx2(block, 'R')};
}

__attribute__((target("avx2"))) const uint8_t* SearchAvx2(const uint8_t* p,
                                                          const uint8_t* last) {
  const uint8_t* const readable = last + 7;
  if (readable - p >= 64) {
    BlockMasks now = MasksAvx2(p);
    for (; readable - p >= 64; p += 32) {
      const BlockMasks next = MasksAvx2(p + 32);
      const uint64_t hits =
          now.first & ((now.eighth >> 7) | (next.eighth << 25)) & 0xFFFFFFFFu;
      if (hits != 0) {
        if (const uint8_t* hit = FirstInMask<EitherHeaderAt>(p, hits))
          return hit;
      }
      now = next;
    }
  }
  return SearchSse2(p, last);
}
#endif

#if defined(__SSE2__)
const uint8_t* SearchSse2(const uint8_t* p, const uint8_t* last) {
  const __m128i m = _mm_set1_epi8('M'), e = _mm_set1_epi8('E');
  const __m128i i = _mm_set1_epi8('I'), r = _mm_set1_epi8('R');
  for (; last - p >= 16; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 7));
    const __m128i hits =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(a, m), _mm_cmpeq_epi8(h, e)),
                     _mm_and_si128(_mm_cmpeq_epi8(a, i), _mm_cmpeq_epi8(h, r)));
    const unsigned mask = unsigned(_mm_movemask_epi8(hits));
    if (mask != 0) {
      if (const uint8_t* hit = FirstInMask<EitherHeaderAt>(p, mask)) return hit;
    }
  }
  return PlainSearch(p, last);
}
#endif

using Search = const uint8_t* (*)(const uint8_t*, const uint8_t*);

// The search of `level`, or nullptr where this build or this processor
// has none.
Search SearchOf(SearchLevel level) {
  switch (level) {
    case SearchLevel::kBytes:
      return PlainSearch;
#if defined(__SSE2__)
    case SearchLevel::kSse2:
      return SearchSse2;
#endif
#if defined(FRG_WIDE_VECTORS)
    case SearchLevel::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") ? SearchAvx2 : nullptr;
    case SearchLevel::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512bw") ? SearchAvx512 : nullptr;
#endif
    default:
      return nullptr;
  }
}

// The widest search that this processor runs, chosen once.
Search ChooseSearch() {
  for (SearchLevel level :
       {SearchLevel::kAvx512, SearchLevel::kAvx2, SearchLevel::kSse2}) {
    if (const Search search = SearchOf(level)) return search;
  }
  return PlainSearch;
}

}  // namespace

const uint8_t* FindMagicOrSignature(const uint8_t* buffer, size_t count) {
  static const Search search = ChooseSearch();
  return search(buffer, buffer + count);
}

bool ProcessorRuns(SearchLevel level) { return SearchOf(level) != nullptr; }

const uint8_t* FindMagicOrSignatureWith(SearchLevel level,
                                        const uint8_t* buffer, size_t count) {
  const Search search = SearchOf(level);
  return search == nullptr ? nullptr : search(buffer, buffer + count);
}

}  // namespace frg
