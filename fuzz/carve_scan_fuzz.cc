// Fuzz target: the carve's scan of a disk image against its plain model
// (tests/reference_carve.h), the input's bytes as the image, fed to the
// scan in pieces whose size the input's last byte picks, with the bytes
// that wait for the next piece moved in front of it as the carver does;
// and the search for either header against a plain search, on buffers of
// exactly the bytes it may read.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "recovery/carve/carve_scan.h"
#include "recovery/base/frame_scan.h"
#include "tests/reference_carve.h"

namespace {

using frg::test::ReferenceRun;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Recorder final : public frg::CarveScanReporter {
 public:
  void RunStarted(const frg::CarveRun&) override {}
  void RunGrew(const frg::CarveRun&) override {}
  void RunEnded(const frg::CarveRun& run, frg::RunEnd why) override {
    ended.push_back(
        {run.kind, run.offset, run.end, run.frames, run.generation, why});
  }
  void HeaderPassedOver(uint64_t) override {}
  std::vector<ReferenceRun> ended;
};

std::vector<ReferenceRun> ScanInPieces(const std::vector<uint8_t>& image,
                                       size_t piece) {
  Recorder recorder;
  frg::CarveScan scan(image.size(), recorder);
  std::vector<uint8_t> held;
  for (size_t read_at = 0; read_at < image.size();) {
    const size_t n = std::min(piece, image.size() - read_at);
    held.insert(held.end(), image.begin() + long(read_at),
                image.begin() + long(read_at + n));
    read_at += n;
    const uint64_t base = scan.position();
    // An exact copy, so that a read past the held bytes is caught.
    const std::vector<uint8_t> bytes(held);
    scan.Scan(bytes.data(), bytes.size(), read_at == image.size());
    held.erase(held.begin(), held.begin() + long(scan.position() - base));
  }
  scan.Finish();
  return recorder.ended;
}

void CheckSearch(const uint8_t* data, size_t count) {
  const std::vector<uint8_t> window(data, data + count + 7);
  const uint8_t* hit = frg::FindMagicOrSignature(window.data(), count);
  size_t want = count;
  for (size_t i = 0; i < count && want == count; ++i) {
    if (std::memcmp(window.data() + i, "MRVNFILE", 8) == 0 ||
        std::memcmp(window.data() + i, "IDHEADER", 8) == 0)
      want = i;
  }
  Check(want == count ? hit == nullptr : hit == window.data() + want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> image(data, data + size - 1);
  const uint8_t pick = data[size - 1];
  const size_t piece = pick < 200 ? 1 + pick % 64 : size_t(pick) * 20;
  Check(ScanInPieces(image, piece) == frg::test::ReferenceCarve(image));
  if (image.size() >= 8) CheckSearch(image.data(), image.size() - 7);
  return 0;
}
