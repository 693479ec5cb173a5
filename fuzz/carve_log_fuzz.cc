// Fuzz target: the carve log's reader (what --resume and the one-image rule
// read back) over arbitrary bytes as a log, in memory, against the plain
// model: read backwards and forwards in chunks of several sizes, down to a
// byte, it must always read the log whole and come to the model's last
// carve.  The first byte picks the longest line taken, so that lines past
// it are met too; the rest is the log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "recovery/carve/carve_log_reader.h"
#include "recovery/carve/image_fingerprint.h"
#include "tests/reference_carve_log.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t LongestLine(uint8_t pick) {
  switch (pick % 4) {
    case 0:
      return frg::LogReading().longest_line;
    case 1:
      return 40;
    case 2:
      return 100;
    default:
      return 1000;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t longest = LongestLine(data[0]);
  const std::string_view log(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<frg::LastCarve> model =
      frg::test::ReferenceLastCarve(log, longest);
  for (const size_t chunk :
       {size_t{1}, size_t{3}, size_t{16}, size_t{4096}, size_t{65536}}) {
    // A byte at a time only where it stays quick.
    if (chunk < 16 && log.size() > 4096) continue;
    frg::LogBytesInMemory bytes(log);
    const frg::CarveLogRecord record =
        frg::ReadLastCarve(bytes, {chunk, longest});
    Check(record.read && record.error == 0);
    Check(record.last == model);
  }
  // A fingerprint read from the log is written back as it was read.
  if (model && model->fingerprint) {
    frg::ImageFingerprint again;
    Check(frg::ParseFingerprint(frg::FingerprintText(*model->fingerprint),
                                &again));
    Check(again == *model->fingerprint);
  }
  return 0;
}
