// A plain model of the salvage of one file, for comparison with the engine.
#include "tests/reference_salvage.h"

#include <algorithm>
#include <cstring>

namespace frg::test {
namespace {

// Works out what the salvage of one file in memory must yield. ReferenceSalvage first walks the
// frames behind a valid file header to find the prefix that is kept as it is, then scans the rest
// for signatures and collects the frames that pass. Classify judges a header and Measure takes its
// lengths by the kind settled so far, which no later frame changes. The copy is that prefix and
// then the blocks in file order.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
         uint32_t(p[3]) << 24;
}

uint32_t Word(const std::vector<uint8_t>& f, uint64_t at) {
  return Word(f.data() + at);
}

bool ValidFileHeader(const std::vector<uint8_t>& f) {
  if (std::memcmp(f.data(), "MRVNFILE", 8) != 0) return false;
  uint32_t x = 0;
  for (size_t i = 0; i < 14; ++i) x ^= Word(f, 4 * i);
  return x == 0;
}

int32_t Classify(const std::vector<uint8_t>& f, uint64_t at) {
  return ReferenceClassify(f.data() + at);
}

struct Lengths {
  uint64_t header, frame;
};

Lengths Measure(const std::vector<uint8_t>& f, uint64_t at, int32_t kind) {
  if (kind < 3) return {36, 36 + uint64_t(Word(f, at + 16))};
  const uint64_t h = Word(f, at + 8);
  return {h, h + Word(f, at + 24)};
}

bool SizedLength(uint64_t h) {
  return h == 36 || h == 40 || h == 44 || h == 48;
}

}  // namespace

// The first XOR that comes to zero decides. Over 36 bytes it gives 3 if the word at 8 is 36, else
// 1; over 40, 44 or 48 bytes that word may be any of these three lengths, not just the one summed.
int32_t ReferenceClassify(const uint8_t* h) {
  if (std::memcmp(h, "IDHEADER", 8) != 0) return -1;
  uint32_t s = 0;
  for (size_t i = 0; i <= 8; ++i) s ^= Word(h + 4 * i);
  const uint32_t w2 = Word(h + 8);
  if (s == 0) return w2 == 36 ? 3 : 1;
  for (size_t k = 9; k <= 11; ++k) {
    s ^= Word(h + 4 * k);
    if (s == 0) return (w2 == 40 || w2 == 44 || w2 == 48) ? 3 : -1;
  }
  return -1;
}

int32_t ReferenceFind(const uint8_t* buffer, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (std::memcmp(buffer + i, "IDHEADER", 8) == 0) return i;
  return -1;
}

ReferenceResult ReferenceSalvage(const std::vector<uint8_t>& f) {
  ReferenceResult r;
  const uint64_t size = f.size();
  if (size < 56) {
    r.message =
        "File size(" + std::to_string(size) + ") too smal - NO RECOVERY";
    return r;
  }
  const bool valid = ValidFileHeader(f);
  int32_t kind = valid ? int32_t(Word(f, 8)) : -1;
  if (kind < 0) kind = -1;
  uint64_t pos = 56, prefix = 0;
  while (valid) {  // the walk
    // Stays at the start of the frame that ends the walk, while `pos` may move past its header, so
    // the copy's prefix holds only frames passed whole.
    prefix = pos;
    if (size - pos <= 48) break;
    const int32_t c = Classify(f, pos);
    if (c < 0) break;
    if (kind < 0) kind = c;
    const Lengths len = Measure(f, pos, kind);
    if (kind >= 3 && !SizedLength(len.header)) break;
    if (pos + len.frame >= size || len.frame - len.header > 1048576) {
      pos += len.header;
      break;
    }
    pos += len.frame;
  }
  std::vector<std::pair<uint64_t, uint64_t>> blocks;
  int32_t found = 0;
  // For an invalid header `pos` is still 56 here: a file of 1080 bytes is not scanned, one of 1081
  // is, and then from byte 0.
  if (size > pos && size - pos > 1024) {  // the scan, window by window
    if (!valid) pos = 0;
    for (;;) {
      const uint64_t window =
          std::min<uint64_t>(4144, size > pos ? size - pos : 0);
      if (window <= 48) break;
      uint64_t k = 0;
      while (k < window - 48 && std::memcmp(&f[pos + k], "IDHEADER", 8) != 0)
        ++k;
      if (k == window - 48) {
        // The window's last 48 bytes come up again in the next one, since no header starting there
        // was tried: a full window moves on by 4096.
        pos += window - 48;
        continue;
      }
      ++found;
      pos += k;
      const int32_t c = Classify(f, pos);
      if (c < 0) {
        pos += 8;
        continue;
      }
      if (kind < 0) kind = c;
      const Lengths len = Measure(f, pos, kind);
      // Without this check a header length of 0 could leave `pos` where it is, and the scan would
      // never end.
      if (kind >= 3 && !SizedLength(len.header)) {
        pos += 8;
        continue;
      }
      if (pos + len.frame > size || len.frame - len.header > 1048576) {
        pos += len.header;
        continue;
      }
      blocks.emplace_back(pos, len.frame);
      pos += len.frame;
    }
  }
  r.settled_kind = kind;
  if (blocks.empty()) return r;
  r.copy_written = true;
  // `prefix` is 0 when the walk never ran, else at least 56.
  r.fresh_header = prefix < 56;
  r.fresh_kind = kind;
  if (!r.fresh_header) r.copy_tail.assign(f.begin(), f.begin() + long(prefix));
  for (auto [at, len] : blocks)
    r.copy_tail.insert(r.copy_tail.end(), f.begin() + long(at),
                       f.begin() + long(at + len));
  r.message = "RECOVERED " + std::to_string(blocks.size()) + " blocks, found " +
              std::to_string(found) + " IdHeader";
  return r;
}

}  // namespace frg::test
