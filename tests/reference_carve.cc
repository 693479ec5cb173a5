// The plain model of the carve: the chains in hand advanced at each
// position first, then a file header or an orphan run's first frame.
#include "tests/reference_carve.h"

#include <algorithm>
#include <array>

#include "recovery/base/frame_scan.h"

namespace frg::test {

namespace {

using Bytes = std::vector<uint8_t>;

struct Chain {
  ReferenceRun run;
  uint64_t next;  // where its next frame header is expected
};

using Window56 = std::array<uint8_t, kCarveWindow>;

// The 56 bytes at `p`, zeros past the end.
Window56 Window(const Bytes& image, uint64_t p) {
  Window56 window{};
  for (uint64_t i = 0; i < kCarveWindow && p + i < image.size(); ++i)
    window[i] = image[p + i];
  return window;
}

// The frame at `p` when it passes the check under *kind, its data fit the
// limit and it ends within the image.
bool Fits(const Bytes& image, uint64_t p, const Window56& window, int32_t* kind,
          uint64_t* length) {
  const auto lengths = MeasureFrame(window.data(), kind);
  if (!lengths || FrameDataTooLarge(*lengths) ||
      p + lengths->frame_length > image.size())
    return false;
  *length = lengths->frame_length;
  return true;
}

}  // namespace

std::vector<ReferenceRun> ReferenceCarve(const Bytes& image) {
  const uint64_t size = image.size();
  std::vector<ReferenceRun> ended;
  std::vector<Chain> chains;
  uint64_t taken = 0;
  for (uint64_t p = 0; p <= size; ++p) {
    const Window56 w = Window(image, p);
    for (size_t i = 0; i < chains.size();) {
      Chain& c = chains[i];
      if (c.next != p) {
        ++i;
        continue;
      }
      if (c.next > c.run.end) {
        c.run.end = c.next;
        ++c.run.frames;
      }
      int32_t kind = c.run.generation;
      uint64_t length = 0;
      if (p < size && Fits(image, p, w, &kind, &length)) {
        c.run.generation = kind;
        c.next += length;
        taken = std::max(taken, c.next);
        ++i;
        continue;
      }
      c.run.why = p == size ? RunEnd::kImageEnds : RunEnd::kChainEnds;
      ended.push_back(c.run);
      chains.erase(chains.begin() + long(i));
    }
    if (p == size) break;
    if (p + kFragmentHeaderSize <= size && CheckFragmentHeader(w.data())) {
      if (chains.size() >= kMaxRunsInHand) continue;
      const int32_t kind = FormatKindOfKind(FragmentHeaderKind(w.data()));
      chains.push_back(
          {{CarveKind::kCarved, p, p + 56, 0, kind, RunEnd::kChainEnds},
           p + 56});
      taken = std::max(taken, p + 56);
    } else if (p >= taken && CheckFrameHeader(w.data()) >= 0) {
      int32_t kind = kFormatUnknown;
      uint64_t length = 0;
      if (!Fits(image, p, w, &kind, &length)) continue;
      chains.push_back({{CarveKind::kOrphan, p, p, 0, kind, RunEnd::kChainEnds},
                        p + length});
      taken = p + length;
    }
  }
  return ended;
}

}  // namespace frg::test
