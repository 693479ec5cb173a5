// RecoverFile: the salvage of one fragment file.  The chain of frames is
// followed from the end of a valid file header as far as it holds (the good
// prefix); the rest of the file is scanned for frame signatures in windows,
// and every frame found there whose header passes the check and whose size
// fits is kept.  When frames were kept, the repaired copy (the good prefix,
// or a fresh file header, then the kept frames back to back) is written to
// a temporary file beside its destination and renamed over the destination
// name only once it is whole, so a failure never leaves a broken copy in
// place of an earlier good one.  The source is opened read-only.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "recovery/fragment_format.h"
#include "recovery/frame_scan.h"
#include "recovery/work_thread.h"

namespace frg {

namespace {

constexpr uint64_t kScanWindow = 4096 + kFrameProbeSize;
constexpr uint64_t kScanMinimumRest = 1024;
// Name stem of the temporary copy in the destination folder.
constexpr char kPartialStem[] = ".frg-partial-";

// "Error(<code>)<what> - NO RECOVERY", the shape of every failure line.
std::string ErrorLine(int code, const std::string& what) {
  return "Error(" + std::to_string(code) + ")" + what + " - NO RECOVERY";
}

// True for the header lengths that a sized frame header may give.
bool IsSizedHeaderLength(uint64_t length) {
  return length == 36 || length == 40 || length == 44 || length == 48;
}

// A temporary file that is removed when the object goes, unless it was
// renamed into place.
class PartialCopy {
 public:
  ~PartialCopy() {
    file.Close();
    if (!path.empty()) {
      const int saved = plat::LastError();
      plat::RemoveFile(path);
      plat::SetLastError(saved);
    }
  }
  bool Create(const std::string& folder) {
    file = plat::File::CreateUnique(folder, kPartialStem, &path);
    return file.IsOpen();
  }
  bool Commit(const std::string& dest) {
    file.Close();
    if (!plat::RenameReplace(path, dest)) return false;
    path.clear();
    return true;
  }
  plat::File file;
  std::string path;
};

enum class CopyResult { kOk, kReadFailed, kWriteFailed };

// Copies `size` source bytes from `offset` in chunks of at most
// MaxFrameData, each one read request and one write request.
CopyResult CopyRange(plat::File& source, plat::File& dest, uint64_t offset,
                     uint64_t size, uint8_t* buffer) {
  while (size > 0) {
    const int64_t chunk = int64_t(std::min<uint64_t>(size, MaxFrameData));
    if (source.ReadAt(buffer, chunk, offset) != chunk)
      return CopyResult::kReadFailed;
    if (dest.Write(buffer, chunk) != chunk) return CopyResult::kWriteFailed;
    offset += uint64_t(chunk);
    size -= uint64_t(chunk);
  }
  return CopyResult::kOk;
}

// What the walk and the scan learn about one source file.
struct SalvageState {
  uint64_t file_size = 0;
  uint64_t position = 0;
  uint64_t prefix_end = 0;
  int32_t format_kind = kFormatUnknown;  // negative: not yet determined
  int32_t found = 0;
  std::vector<TBlockRef> blocks;
};

}  // namespace

void TWorkThread::RecoverFile(int32_t file_index) {
  // 1. Take-up and paths.
  FProcessedCount.fetch_add(1);
  const auto& [name, dir_index] = (*FFileList)[size_t(file_index)];
  const std::string rel =
      dir_index > 0 ? (*FDirList)[size_t(dir_index)] : std::string();
  const std::string source_path = (*FDirList)[0] + rel + name;
  const std::string dest_folder = FDestPath + rel;
  const std::string dest_path = dest_folder + name;
  uint8_t* const buffer = FBuffer.get();
  auto log = [&](const std::string& message) {
    LogFileMessage(file_index, message);
  };

  // 2. Open and size.
  plat::File source = plat::File::OpenRead(source_path);
  SalvageState s;
  const int64_t size = source.IsOpen() ? source.SeekToEnd() : -1;
  if (size < 0 || source.SeekTo(0) != 0)
    return log(ErrorLine(plat::LastError(), " open file"));
  s.file_size = uint64_t(size);
  if (s.file_size < kFragmentHeaderSize)
    return log("File size(" + std::to_string(size) +
                   ") too smal - NO RECOVERY");

  // 3. File header.
  if (source.Read(buffer, kFragmentHeaderSize) != kFragmentHeaderSize)
    return log(ErrorLine(plat::LastError(), " read header part"));
  const bool header_valid = CheckFragmentHeader(buffer);
  s.position = kFragmentHeaderSize;
  if (header_valid) {
    const int32_t kind = FragmentHeaderKind(buffer);
    s.format_kind = kind < 0 ? kFormatUnknown : kind;
  }

  // 4. Walk the chain behind a valid header.
  while (header_valid) {
    s.prefix_end = s.position;
    if (s.file_size - s.position <= kFrameProbeSize) break;
    if (source.ReadAt(buffer, kFrameProbeSize, s.position) !=
        int64_t(kFrameProbeSize))
      return log(ErrorLine(plat::LastError(), " read frame header part"));
    const int32_t check = CheckFrameHeader(buffer);
    if (check < 0) break;
    if (s.format_kind < 0) s.format_kind = check;
    const FrameLengths len = GetFrameLengths(buffer, s.format_kind);
    // A length that a sized header cannot hold counts as a rejected header.
    if (s.format_kind >= kFormatSized && !IsSizedHeaderLength(len.header_length))
      break;
    if (s.position + len.frame_length >= s.file_size ||
        len.frame_length - len.header_length > MaxFrameData) {
      s.position += len.header_length;
      break;
    }
    s.position += len.frame_length;
  }

  // 5. Scan the rest in windows.  After an invalid header the first window
  //    starts at offset 0, so frames inside a destroyed header are found.
  if (s.file_size > s.position && s.file_size - s.position > kScanMinimumRest) {
    if (!header_valid) s.position = 0;
    for (;;) {
      const uint64_t rest =
          s.file_size > s.position ? s.file_size - s.position : 0;
      const uint64_t window = std::min(kScanWindow, rest);
      if (window <= kFrameProbeSize) break;
      if (source.ReadAt(buffer, int64_t(window), s.position) != int64_t(window))
        return log(ErrorLine(plat::LastError(), " read srcfile part"));
      const int32_t candidates = int32_t(window - kFrameProbeSize);
      const uint8_t* hit = FindFrameSignature(buffer, candidates);
      if (hit == nullptr) {
        s.position += uint64_t(candidates);
        continue;
      }
      ++s.found;
      s.position += uint64_t(hit - buffer);
      const int32_t check = CheckFrameHeader(hit);
      if (check >= 0 && s.format_kind < 0) s.format_kind = check;
      const FrameLengths len =
          check < 0 ? FrameLengths{} : GetFrameLengths(hit, s.format_kind);
      if (check < 0 || (s.format_kind >= kFormatSized &&
                        !IsSizedHeaderLength(len.header_length))) {
        s.position += kFrameSignatureSize;
        continue;
      }
      if (s.position + len.frame_length > s.file_size ||
          len.frame_length - len.header_length > MaxFrameData) {
        s.position += len.header_length;
        continue;
      }
      try {
        s.blocks.push_back({s.position, uint32_t(len.frame_length)});
      } catch (const std::bad_alloc&) {
        return log("Error(No memory) for operation - NO RECOVERY");
      }
      s.position += len.frame_length;
    }
  }

  // 6. Output decision: nothing kept, nothing written, nothing logged.
  if (s.blocks.empty()) return;

  // 7. Destination file, as a temporary copy beside its final name; the
  //    destination's folders are made only when the first try fails.
  PartialCopy copy;
  if (!copy.Create(dest_folder)) {
    plat::CreateFolders(dest_folder);
    if (!copy.Create(dest_folder))
      return log(ErrorLine(plat::LastError(),
                           " for create destination file " + dest_path));
  }
  auto copy_failed = [&](CopyResult r) {
    log(ErrorLine(plat::LastError(), r == CopyResult::kReadFailed
                                         ? " read srcfile part"
                                         : " writing fragment header part"));
  };

  // 8. A fresh header or the good prefix.
  if (s.prefix_end < kFragmentHeaderSize) {
    BuildFragmentHeader(buffer, s.format_kind);
    if (copy.file.Write(buffer, kFragmentHeaderSize) != kFragmentHeaderSize)
      return copy_failed(CopyResult::kWriteFailed);
  } else if (CopyResult r = CopyRange(source, copy.file, 0, s.prefix_end,
                                      buffer);
             r != CopyResult::kOk) {
    return copy_failed(r);
  }

  // 9. The kept frames, back to back in file order.
  const size_t kept = s.blocks.size();
  for (const TBlockRef& block : s.blocks) {
    CopyResult r =
        CopyRange(source, copy.file, block.Offset, block.Size, buffer);
    if (r != CopyResult::kOk) return copy_failed(r);
  }
  if (!copy.Commit(dest_path))
    return log(ErrorLine(plat::LastError(),
                         " for create destination file " + dest_path));

  // 10. Result.
  log("RECOVERED " + std::to_string(kept) + " blocks, found " +
      std::to_string(s.found) + " IdHeader");
}

}  // namespace frg
