// Speed of the signature search over random bytes and over bytes that are
// all "I" (the worst case for skipping to the next "I"), next to a plain
// memchr over the same buffer (for a byte that is not there) and to the
// plain skip-to-"I" search.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "recovery/base/frame_scan.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024 * 1024;

const std::vector<uint8_t>& Buffer(bool all_i) {
  static std::vector<uint8_t> random, dense;
  std::vector<uint8_t>& b = all_i ? dense : random;
  if (b.empty()) {
    b.resize(kBufferSize);
    if (all_i) {
      std::memset(b.data(), 'I', b.size());
    } else {
      std::mt19937_64 rng(42);
      // Random bytes without 0, so that memchr for 0 runs to the end.
      for (auto& c : b) c = uint8_t(rng() % 255 + 1);
      // No signature anywhere: the search runs to the end.
      for (size_t i = 0; i + 8 <= b.size(); ++i)
        if (std::memcmp(&b[i], "IDHEADER", 8) == 0) b[i] = 'J';
    }
  }
  return b;
}

// The search that skips to each "I" with memchr and compares there.
const uint8_t* SkipToI(const uint8_t* p, int32_t count) {
  const uint8_t* end = p + count;
  while (p < end) {
    p = static_cast<const uint8_t*>(std::memchr(p, 'I', size_t(end - p)));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p, "IDHEADER", 8) == 0) return p;
    ++p;
  }
  return nullptr;
}

template <typename Search>
void Run(benchmark::State& state, Search search) {
  const std::vector<uint8_t>& b = Buffer(state.range(0) != 0);
  const int32_t count = int32_t(b.size() - 7);
  for (auto _ : state) benchmark::DoNotOptimize(search(b.data(), count));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

void BM_FindFrameSignature(benchmark::State& state) {
  Run(state, frg::FindFrameSignature);
}
void BM_Memchr(benchmark::State& state) {
  Run(state,
      [](const uint8_t* p, int32_t n) { return std::memchr(p, 0, size_t(n)); });
}
void BM_SkipToI(benchmark::State& state) { Run(state, SkipToI); }

BENCHMARK(BM_FindFrameSignature)->ArgName("all_I")->Arg(0)->Arg(1);
BENCHMARK(BM_Memchr)->ArgName("all_I")->Arg(0)->Arg(1);
BENCHMARK(BM_SkipToI)->ArgName("all_I")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
