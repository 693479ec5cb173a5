// RecoverFile: the salvage of one fragment file.
//
// The chain of frames is followed from the end of a valid file header for
// as long as it holds (the good prefix); the rest of the file is scanned
// for frame signatures, and every frame found there whose header passes the
// check and whose size fits is kept.  When frames were kept, the repaired
// copy is the good prefix (or a fresh file header when the source's header
// is invalid) followed by the kept frames back to back in file order.
//
// How the bytes move: the source is read forward through a read-ahead view
// that skips what the scan jumps over; kept frames are copied as they are
// found, frames that lie back to back in the source with one copy made
// inside the system; memory does not grow with the file or the number of
// frames.  The copy goes to a temporary file
// beside its destination, created when the first frame is kept and renamed
// over the destination name only once whole, so a failure never leaves a
// broken copy in place of an earlier good one.  The source is read only.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "recovery/fragment_format.h"
#include "recovery/frame_scan.h"
#include "recovery/source_view.h"
#include "recovery/work_thread.h"

namespace frg {

namespace {

// The scan searches windows of 4096 start positions plus the 48 bytes the
// last of them needs; it runs only when more than 1024 bytes are left.
// Consecutive windows overlap by 48 bytes, so together they search every
// start position p with p + 48 < file size exactly once, and the first
// signature among them is the same whatever the window length; the view
// therefore serves windows as long as it holds.
constexpr size_t kScanWindow = 4096 + kFrameProbeSize;
constexpr uint64_t kScanMinimumRest = 1024;
// Read-ahead of the source: room for a whole frame and a window; chunks
// from one window up to a size whose bytes stay in the processor's cache.
constexpr size_t kViewCapacity = 2 * MaxFrameData;
constexpr size_t kViewMinChunk = kScanWindow;
constexpr size_t kViewMaxChunk = 256 * 1024;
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

// The frame at `header` as the walk and the scan judge it: its lengths
// under the FormatKind in force, or nothing when the check rejects the
// header or, under sized headers, it gives a header length that a sized
// header cannot hold (so every step moves forward).  The first header that
// passes the check settles an undetermined FormatKind.
std::optional<FrameLengths> MeasureFrame(const uint8_t* header,
                                         int32_t* format_kind) {
  const int32_t check = CheckFrameHeader(header);
  if (check < 0) return std::nullopt;
  if (*format_kind < 0) *format_kind = check;
  const FrameLengths len = GetFrameLengths(header, *format_kind);
  if (*format_kind >= kFormatSized && !IsSizedHeaderLength(len.header_length))
    return std::nullopt;
  return len;
}

bool DataTooLarge(const FrameLengths& len) {
  return len.frame_length - len.header_length > MaxFrameData;
}

// The repaired copy under way: a temporary file that is removed when the
// object goes unless it was renamed into place, and the run of kept source
// bytes that still waits to be written.
class RepairedCopy {
 public:
  ~RepairedCopy() {
    file_.Close();
    if (!path_.empty()) {
      const int saved = plat::LastError();
      plat::RemoveFile(path_);
      plat::SetLastError(saved);
    }
  }
  bool IsCreated() const { return file_.IsOpen(); }

  // Creates the temporary file; when that fails, makes the destination's
  // folders and tries once more.
  bool Create(const std::string& folder) {
    file_ = plat::File::CreateUnique(folder, kPartialStem, &path_);
    if (file_.IsOpen()) return true;
    plat::CreateFolders(folder);
    file_ = plat::File::CreateUnique(folder, kPartialStem, &path_);
    return file_.IsOpen();
  }

  bool Write(const uint8_t* bytes, size_t size) {
    return file_.Write(bytes, int64_t(size)) == int64_t(size);
  }

  // Copies source bytes [offset, offset + size); false when that failed,
  // with *read_failed telling whether reading the source was what failed.
  bool CopyFrom(plat::File& source, uint64_t offset, uint64_t size,
                bool* read_failed) {
    *read_failed = false;
    return size == 0 || file_.CopyRangeFrom(source, offset, int64_t(size),
                                            read_failed) == int64_t(size);
  }

  // Adds kept source bytes: joined to the waiting run when they follow it
  // directly in the source, else the run is copied first.
  bool Append(plat::File& source, uint64_t offset, uint64_t size,
              bool* read_failed) {
    *read_failed = false;
    if (run_size_ != 0 && run_offset_ + run_size_ == offset) {
      run_size_ += size;
      return true;
    }
    if (!Flush(source, read_failed)) return false;
    run_offset_ = offset;
    run_size_ = size;
    return true;
  }

  // Copies the waiting run.
  bool Flush(plat::File& source, bool* read_failed) {
    const bool ok = CopyFrom(source, run_offset_, run_size_, read_failed);
    run_size_ = 0;
    return ok;
  }

  bool Commit(const std::string& dest) {
    file_.Close();
    if (!plat::RenameReplace(path_, dest)) return false;
    path_.clear();
    return true;
  }

 private:
  plat::File file_;
  std::string path_;
  uint64_t run_offset_ = 0;
  uint64_t run_size_ = 0;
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
  auto log_error = [&](const char* what) {
    log(ErrorLine(plat::LastError(), what));
  };

  // 2. Open and size.
  plat::File source = plat::File::OpenRead(source_path);
  const int64_t size = source.IsOpen() ? source.SeekToEnd() : -1;
  if (size < 0 || source.SeekTo(0) != 0) return log_error(" open file");
  const uint64_t file_size = uint64_t(size);
  if (file_size < kFragmentHeaderSize)
    return log("File size(" + std::to_string(size) +
               ") too smal - NO RECOVERY");

  // 3. File header.
  if (source.Read(buffer, kFragmentHeaderSize) != kFragmentHeaderSize)
    return log_error(" read header part");
  const bool header_valid = CheckFragmentHeader(buffer);
  int32_t format_kind = kFormatUnknown;  // negative: not yet determined
  if (header_valid) format_kind = std::max(FragmentHeaderKind(buffer), -1);
  uint64_t position = kFragmentHeaderSize;
  uint64_t prefix_end = 0;

  // 4. Walk the chain behind a valid header.
  SourceView view(source, file_size, kViewCapacity, kViewMinChunk,
                  kViewMaxChunk);
  size_t held = 0;
  while (header_valid) {
    prefix_end = position;
    if (file_size - position <= kFrameProbeSize) break;
    const uint8_t* header = view.Fetch(position, kFrameProbeSize, &held);
    if (header == nullptr) return log_error(" read frame header part");
    const std::optional<FrameLengths> len = MeasureFrame(header, &format_kind);
    if (!len) break;
    if (position + len->frame_length >= file_size || DataTooLarge(*len)) {
      position += len->header_length;
      break;
    }
    position += len->frame_length;
  }

  // 5-9. Scan the rest; write each kept frame as it is found.  After an
  //      invalid header the scan starts at offset 0, so frames inside a
  //      destroyed header are found too.
  RepairedCopy copy;
  int32_t found = 0, kept = 0;
  auto copy_failed = [&](bool read_failed) {
    log_error(read_failed ? " read srcfile part"
                          : " writing fragment header part");
  };
  // The first kept frame creates the copy and writes its beginning: a
  // fresh header, or the good prefix.
  auto begin_copy = [&]() -> bool {
    if (!copy.Create(dest_folder)) {
      log(ErrorLine(plat::LastError(),
                    " for create destination file " + dest_path));
      return false;
    }
    bool read_failed = false;
    bool ok;
    if (prefix_end < kFragmentHeaderSize) {
      BuildFragmentHeader(buffer, format_kind);
      ok = copy.Write(buffer, kFragmentHeaderSize);
    } else {
      ok = copy.CopyFrom(source, 0, prefix_end, &read_failed);
    }
    if (!ok) copy_failed(read_failed);
    return ok;
  };

  if (file_size > position && file_size - position > kScanMinimumRest) {
    if (!header_valid) position = 0;
    while (file_size > position && file_size - position > kFrameProbeSize) {
      const size_t window =
          size_t(std::min<uint64_t>(kScanWindow, file_size - position));
      const uint8_t* bytes = view.Fetch(position, window, &held);
      if (bytes == nullptr) return log_error(" read srcfile part");
      const size_t in_view =
          size_t(std::min<uint64_t>(held, file_size - position));
      const int32_t candidates = int32_t(in_view - kFrameProbeSize);
      const uint8_t* hit = FindFrameSignature(bytes, candidates);
      if (hit == nullptr) {
        position += uint64_t(candidates);
        continue;
      }
      ++found;
      position += uint64_t(hit - bytes);
      const std::optional<FrameLengths> len = MeasureFrame(hit, &format_kind);
      if (!len) {
        position += kFrameSignatureSize;
        continue;
      }
      if (position + len->frame_length > file_size || DataTooLarge(*len)) {
        position += len->header_length;
        continue;
      }
      if (!copy.IsCreated() && !begin_copy()) return;
      bool read_failed = false;
      if (!copy.Append(source, position, len->frame_length, &read_failed))
        return copy_failed(read_failed);
      ++kept;
      position += len->frame_length;
    }
  }

  // 6. Nothing kept: no copy, no message.
  if (kept == 0) return;
  bool read_failed = false;
  if (!copy.Flush(source, &read_failed)) return copy_failed(read_failed);
  if (!copy.Commit(dest_path))
    return log(ErrorLine(plat::LastError(),
                         " for create destination file " + dest_path));

  // 10. Result.
  log("RECOVERED " + std::to_string(kept) + " blocks, found " +
      std::to_string(found) + " IdHeader");
}

}  // namespace frg
