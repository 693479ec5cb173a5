// Fuzz target: the salvage of one fragment file made of arbitrary bytes,
// called directly (no thread, no log) with the real repaired copy.  For
// every input: the salvage ends with exactly one outcome; the source is
// unchanged; the copy and the message are those of the plain model (which
// keeps only frames whose header passed the check where it was found); the
// outcome's numbers agree with the copy; a copy, when written, has a
// header that passes its check and frames that, followed from offset 56
// under the FormatKind in force, end exactly at the end of the file; and
// no temporary file remains.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "recovery/repair/file_salvage.h"
#include "recovery/base/fragment_format.h"
#include "recovery/base/frame_scan.h"
#include "recovery/base/destination_copy.h"
#include "recovery/repair/repair_job.h"
#include "tests/reference_salvage.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Stops the run on a broken property, naming it.
void Check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// The folders of every run, made once per process.
struct Sandbox {
  Sandbox() {
    char pattern[] = "/tmp/frg-fuzz-XXXXXX";
    root = mkdtemp(pattern);
    src = root + "/src/";
    dst = root + "/dst/";
    fs::create_directories(src);
    fs::create_directories(dst);
  }
  ~Sandbox() { fs::remove_all(root); }
  std::string root, src, dst;
};

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Follows the copy's frames from 56 under `kind`: true when each one starts
// with the signature and the last one ends exactly at the end.  Whether a
// header passes the check is settled where it was found in the source: a
// sized header shorter than 48 bytes is checked together with the bytes
// that followed it there, which its neighbour in the copy may not repeat.
bool FramesChainToTheEnd(const Bytes& copy, int32_t kind) {
  uint64_t pos = frg::kFragmentHeaderSize;
  while (pos < copy.size()) {
    if (copy.size() - pos < 28) return false;
    if (std::memcmp(copy.data() + pos, frg::kFrameSignature, 8) != 0)
      return false;
    const uint64_t length =
        frg::GetFrameLengths(copy.data() + pos, kind).frame_length;
    if (length == 0) return false;
    pos += length;
  }
  return pos == copy.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sandbox box;
  static std::vector<uint8_t> memory(frg::kWorkBufferSize);
  const Bytes input(data, data + size);
  const std::string source = box.src + "f.frg";
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  fs::remove_all(box.dst);
  fs::create_directories(box.dst);
  frg::SalvageOutcome outcome;
  {
    const frg::WorkBuffer buffer{memory.data(), memory.size()};
    plat::Folder dest;
    auto reach = [&](const plat::Folder** folder) {
      *folder = &dest;
      return dest.Open(box.dst);
    };
    frg::DestinationCopy copy(reach, "f.frg", box.dst + "f.frg",
                              buffer.copy_area(), buffer.copy_size(),
                              frg::FileIo::Real());
    frg::SalvageSource opened;
    opened.open_error = opened.file.OpenRead(source);
    outcome =
        frg::SalvageFile(std::move(opened), copy, frg::SalvageEnv(buffer));
  }
  const frg::test::ReferenceResult want = frg::test::ReferenceSalvage(input);
  Check(ReadAll(source) == input, "source unchanged");
  Check(outcome.message == want.message, "message as the model's");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(box.dst)) {
    (void)entry;
    ++files;
  }
  Check(files == (want.copy_written ? 1u : 0u),
        "copy as the model's, no stray file");
  Check((outcome.result == frg::SalvageResult::kRepaired) == want.copy_written,
        "repaired exactly when a copy was written");
  if (!want.copy_written) return 0;
  const Bytes copy = ReadAll(box.dst + "f.frg");
  Check(outcome.kept_bytes == copy.size(), "kept bytes are the copy's size");
  Check(outcome.fresh_header == want.fresh_header, "fresh header told");
  Check(copy.size() >= frg::kFragmentHeaderSize, "copy holds a header");
  Check(frg::CheckFragmentHeader(copy.data()), "copy's header passes");
  const Bytes tail(copy.begin() + (want.fresh_header ? 56 : 0), copy.end());
  Check(tail == want.copy_tail, "copy's bytes as the model's");
  if (want.fresh_header)
    Check(frg::FragmentHeaderKind(copy.data()) == want.fresh_kind,
          "fresh header's Kind");
  Check(FramesChainToTheEnd(copy, want.settled_kind),
        "copy's frames chain to its end");
  return 0;
}
