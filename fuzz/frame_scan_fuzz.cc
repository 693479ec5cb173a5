// Fuzz target: the frame header check and the signature search against
// plain models, on buffers of exactly the bytes they may read, so that a
// read past them is caught by AddressSanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recovery/base/frame_scan.h"
#include "tests/reference_salvage.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The check may read 4 bytes when they are not "IDHE", 8 when the next
// four are not "ADER", else 48.
void CheckHeader(const uint8_t* data, size_t size) {
  if (size < 48) return;
  size_t readable = 48;
  if (std::memcmp(data, "IDHE", 4) != 0)
    readable = 4;
  else if (std::memcmp(data + 4, "ADER", 4) != 0)
    readable = 8;
  std::vector<uint8_t> header(data, data + readable);
  Check(frg::CheckFrameHeader(header.data()) ==
        frg::test::ReferenceClassify(data));
}

// The search on a buffer of exactly count + 7 bytes.
void CheckSearch(const uint8_t* data, size_t count) {
  std::vector<uint8_t> window(data, data + count + 7);
  const uint8_t* hit = frg::FindFrameSignature(window.data(), int32_t(count));
  const int32_t want = frg::test::ReferenceFind(window.data(), int32_t(count));
  Check(want < 0 ? hit == nullptr : hit == window.data() + want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckHeader(data, size);
  if (size < 8) return 0;
  // Every count on small inputs; on larger ones the whole input and a few
  // counts that the input picks.
  const size_t most = size - 7;
  if (size <= 512) {
    for (size_t count = 0; count <= most; ++count) CheckSearch(data, count);
  } else {
    CheckSearch(data, most);
    for (size_t i = 0; i < 4; ++i)
      CheckSearch(data, (data[i] * 977u + i) % most);
  }
  return 0;
}
