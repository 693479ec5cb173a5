// Makes a benchmark file of the copied-prefix shape: a valid file header,
// three intact frames, a 4 KiB gap of bytes without the signature, then
// frames to the end of the file.  A repair copies its intact beginning and
// scans the rest; the other benchmark shape (a destroyed file header) has
// the whole file scanned.
//
//   prefix_shape OUT SIZE_MIB FRAME_DATA SEED
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recovery/base/fragment_format.h"
#include "tools/forge_bytes.h"

namespace {

using frg::forge::ByteSource;
using frg::forge::DataStream;

// Appends one short frame with `data_size` bytes of data.
void AppendFrame(ByteSource& source, DataStream& stream, uint32_t data_size,
                 std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + frg::kShortHeaderSize + data_size);
  frg::forge::BuildFrameHeader(source, frg::kFormatShort,
                               uint32_t(frg::kShortHeaderSize), data_size,
                               out.data() + at);
  stream.Restart();
  stream.Fill(source, out.data() + at + frg::kShortHeaderSize, data_size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: prefix_shape OUT SIZE_MIB FRAME_DATA SEED\n");
    return 2;
  }
  const uint64_t size = std::strtoull(argv[2], nullptr, 10) << 20;
  const auto data_size = uint32_t(std::strtoul(argv[3], nullptr, 10));
  ByteSource source(std::strtoull(argv[4], nullptr, 10));
  DataStream stream;
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  std::vector<uint8_t> chunk(frg::kFragmentHeaderSize);
  frg::forge::BuildFileHeader(source, frg::kFormatShort, 40000.5, false,
                              chunk.data());
  for (int i = 0; i < 3; ++i) AppendFrame(source, stream, data_size, chunk);
  const size_t gap = chunk.size();
  chunk.resize(gap + 4096);
  stream.Restart();
  stream.Fill(source, chunk.data() + gap, 4096);
  // A gap that starts with a broken frame header would be found by the
  // scan; bytes without "I" never are.
  for (size_t i = gap; i < chunk.size(); ++i)
    if (chunk[i] == 'I') chunk[i] = 'J';
  uint64_t written = 0;
  while (written + chunk.size() < size) {
    written += std::fwrite(chunk.data(), 1, chunk.size(), file);
    chunk.clear();
    while (chunk.size() < (8u << 20))
      AppendFrame(source, stream, data_size, chunk);
  }
  written += std::fwrite(chunk.data(), 1, chunk.size(), file);
  return std::fclose(file) == 0 ? 0 : 1;
}
