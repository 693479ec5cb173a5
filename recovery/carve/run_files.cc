// The files of the runs: their names, their copies from the image or the
// stream, and what became of each.
#include "recovery/carve/run_files.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/paths.h"
#include "recovery/base/copy_sink.h"
#include "recovery/base/destination_copy.h"
#include "recovery/carve/audit_sink.h"
#include "recovery/carve/carve_names.h"
#include "recovery/job/failure_text.h"

namespace frg {

namespace {

// The kept bytes of a run are copied in batches of this many while the
// scan goes on, so that they are copied while the system still holds them
// from the scan's read; a batch copies at most kLongestCopy at once.
constexpr uint64_t kCopyBatch = 16u << 20;

const char* FolderOf(CarveKind kind) {
  return kind == CarveKind::kCarved ? kCarvedFolder : kOrphanFolder;
}

}  // namespace

std::string OffsetDigits(uint64_t offset) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%016llX",
                static_cast<unsigned long long>(offset));
  return digits;
}

bool ParseOffsetDigits(std::string_view digits, uint64_t* offset) {
  if (digits.size() != 16) return false;
  uint64_t value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return false;
    value = value << 4 | uint64_t(digit);
  }
  *offset = value;
  return true;
}

std::string CarvedFileName(uint64_t offset) {
  return OffsetDigits(offset) + ".FRG";
}

std::string CarvedFilePath(CarveKind kind, uint64_t offset) {
  return std::string(FolderOf(kind)) + "/" + CarvedFileName(offset);
}

// One run's file while the run grows.
struct RunFiles::OpenFile {
  CarveRun run;
  std::unique_ptr<CopySink> copy;  // gone: the copy failed
  uint64_t copied_until = 0;       // image bytes before this are in the copy
  CarvedFile result;
};

RunFiles::RunFiles(plat::File& image, const StreamReader* stream,
                   std::string dest_root, uint8_t* copy_area, size_t copy_size,
                   FileIo& io, bool audit, DurableBatch* batch)
    : image_(image),
      stream_(stream),
      dest_root_(std::move(dest_root)),
      copy_area_(copy_area),
      copy_size_(copy_size),
      io_(io),
      audit_(audit),
      batch_(batch) {
  open_.reserve(kMaxRunsInHand);
}

RunFiles::~RunFiles() = default;

int RunFiles::OpenDestination() { return audit_ ? 0 : root_.Open(dest_root_); }

plat::Folder* RunFiles::HandOverDestination() {
  for (plat::Folder& folder : folders_) folder.Close();
  return &root_;
}

void RunFiles::TakeDestination(plat::Folder destination) {
  root_ = std::move(destination);
}

void RunFiles::Start(const CarveRun& run) {
  auto file = std::make_unique<OpenFile>();
  file->run = run;
  file->copied_until = run.offset;
  file->result.kind = run.kind;
  file->result.offset = run.offset;
  file->result.path = CarvedFilePath(run.kind, run.offset);
  open_.push_back(std::move(file));
  Begin(*open_.back());
}

RunFiles::OpenFile* RunFiles::Find(uint64_t id) {
  for (const std::unique_ptr<OpenFile>& file : open_) {
    if (file->run.id == id) return file.get();
  }
  return nullptr;
}

// Creates the file's temporary copy; an orphan run's begins with a fresh
// file header of its generation.
void RunFiles::Begin(OpenFile& file) {
  const CarveKind kind = file.run.kind;
  const std::string full_path = dest_root_ + FolderOf(kind) +
                                plat::kPathSeparator +
                                CarvedFileName(file.run.offset);
  auto reach = [this, kind](const plat::Folder** folder) {
    return ReachFolder(kind, folder);
  };
  if (audit_) {
    file.copy = std::make_unique<AuditSink>(full_path);
  } else {
    auto copy = std::make_unique<DestinationCopy>(
        reach, CarvedFileName(file.run.offset), full_path, copy_area_,
        copy_size_, io_);
    copy->ParkIn(batch_);
    file.copy = std::move(copy);
  }
  if (const int error = file.copy->Begin(image_.Mode()))
    return Fail(file, "for create destination file " + full_path, error);
  if (kind == CarveKind::kCarved) return;
  uint8_t header[kFragmentHeaderSize];
  BuildFragmentHeader(header, file.run.generation);
  const plat::IoResult put = file.copy->Write(header, kFragmentHeaderSize);
  if (put.count != int64_t{kFragmentHeaderSize})
    Fail(file, "writing " + full_path, put.error);
}

int RunFiles::ReachFolder(CarveKind kind, const plat::Folder** folder) {
  plat::Folder& made = folders_[kind == CarveKind::kCarved ? 0 : 1];
  if (!made.IsOpen()) {
    bool made_now = false;
    if (const int error =
            made.MakeChild(root_, FolderOf(kind), 0777, &made_now))
      return error;
    if (made_now && batch_ != nullptr && batch_->flushes())
      if (const int error = root_.Sync()) return error;
  }
  *folder = &made;
  return 0;
}

void RunFiles::Grow(const CarveRun& run) {
  OpenFile* file = Find(run.id);
  if (file == nullptr) return;
  file->run = run;
  // A stream's runs are written as the scan passes their bytes.
  if (stream_ != nullptr) return;
  if (file->copy && run.end - file->copied_until >= kCopyBatch)
    CopyUpTo(*file, run.end);
}

// Copies the image's bytes of the run up to `end` into its file, in
// requests that the system serves inside itself where it can; a stream's
// from the bytes its reader holds, where they still are (or, taken on
// trust, past `end` already: the copy gives them back).
bool RunFiles::CopyUpTo(OpenFile& file, uint64_t end) {
  if (stream_ != nullptr) return CopyFromStream(file, end);
  while (file.copy && file.copied_until < end) {
    const uint64_t piece = std::min(end - file.copied_until, kLongestCopy);
    const plat::CopyResult copied =
        file.copy->CopyFrom(image_, file.copied_until, piece);
    file.copied_until += uint64_t(copied.count);
    if (uint64_t(copied.count) == piece) continue;
    if (!copied.source_side) {
      Fail(file, "writing " + file.copy->DestinationPath(), copied.error);
      return false;
    }
    if (!CopyAsTheScanRead(file,
                           file.copied_until + piece - uint64_t(copied.count)))
      return false;
  }
  return file.copy != nullptr;
}

// The image's bytes of the run up to `end` that a copy could not read,
// read as the scan reads them (a failed read made again a page and then a
// sector at a time, past the system's cache where the image needs it) and
// written from memory: the scan read them, so the copy gets them too
// unless a sector has failed since.
bool RunFiles::CopyAsTheScanRead(OpenFile& file, uint64_t end) {
  ImageReader reader(image_, io_, end, file.copied_until, copy_area_,
                     copy_size_);
  while (file.copied_until < end) {
    const ImagePiece piece = reader.Next();
    if (piece.kind == ImagePiece::Kind::kUnreadable) {
      Fail(file, "read image part for " + file.copy->DestinationPath(),
           piece.error);
      return false;
    }
    if (piece.kind == ImagePiece::Kind::kHole)
      std::fill_n(copy_area_, std::min<uint64_t>(piece.length, copy_size_), 0);
    for (uint64_t done = 0; done < piece.length;) {
      const size_t count =
          size_t(std::min<uint64_t>(piece.length - done, copy_size_));
      const uint8_t* bytes = piece.kind == ImagePiece::Kind::kHole
                                 ? copy_area_
                                 : copy_area_ + done;
      const plat::IoResult put = file.copy->Write(bytes, count);
      if (put.count != int64_t(count)) {
        Fail(file, "writing " + file.copy->DestinationPath(), put.error);
        return false;
      }
      done += count;
    }
    file.copied_until = piece.offset + piece.length;
  }
  return true;
}

bool RunFiles::CopyFromStream(OpenFile& file, uint64_t end) {
  if (!file.copy) return false;
  if (file.copied_until > end) {
    if (const int error = file.copy->TakeBack(file.copied_until - end)) {
      Fail(file, "writing " + file.copy->DestinationPath(), error);
      return false;
    }
    file.copied_until = end;
  }
  return WriteFromStream(file, end);
}

void RunFiles::WriteUpTo(uint64_t position) {
  for (const std::unique_ptr<OpenFile>& file : open_) {
    if (file->copy) WriteFromStream(*file, position);
  }
}

// Writes into the run's file the bytes from where its copy stands up to
// `end`, from what the stream's reader holds.
bool RunFiles::WriteFromStream(OpenFile& file, uint64_t end) {
  if (file.copied_until >= end) return true;
  const uint64_t count = end - file.copied_until;
  const plat::IoResult put =
      file.copy->Write(stream_->BytesAt(file.copied_until), size_t(count));
  if (put.count != int64_t(count)) {
    Fail(file, "writing " + file.copy->DestinationPath(), put.error);
    return false;
  }
  file.copied_until = end;
  return true;
}

std::optional<CarvedFile> RunFiles::End(const CarveRun& run, RunEnd why) {
  const auto at = std::find_if(open_.begin(), open_.end(),
                               [&run](const std::unique_ptr<OpenFile>& file) {
                                 return file->run.id == run.id;
                               });
  if (at == open_.end()) return std::nullopt;
  std::unique_ptr<OpenFile> file = std::move(*at);
  open_.erase(at);
  file->run = run;
  // An orphan run whose first frame could not be read whole is no file.
  if (why == RunEnd::kDropped ||
      (run.kind == CarveKind::kOrphan && run.frames == 0))
    return std::nullopt;
  Finish(*file, why);
  return std::move(file->result);
}

// Puts the file in place and notes what became of it.
void RunFiles::Finish(OpenFile& file, RunEnd why) {
  const CarveRun& run = file.run;
  if (CopyUpTo(file, run.end)) {
    const size_t parked_before = batch_ != nullptr ? batch_->size() : 0;
    if (const int error = file.copy->Commit())
      Fail(file, "for create destination file " + file.copy->DestinationPath(),
           error);
    else if (batch_ != nullptr)
      file.result.parked = batch_->size() > parked_before;
  }
  CarvedFile& result = file.result;
  result.length = run.length();
  result.frames = run.frames;
  result.generation = run.generation;
  result.size =
      run.length() + (run.kind == CarveKind::kOrphan ? kFragmentHeaderSize : 0);
  result.written = file.copy != nullptr;
  if (!result.written) return;
  result.message =
      std::string(run.kind == CarveKind::kCarved ? "Carved " : "Orphan ") +
      result.path + ": " + std::to_string(run.frames) + " frames, " +
      std::to_string(result.size) + " bytes";
  if (why == RunEnd::kUnreadable) result.message += ", cut by unreadable bytes";
}

void CarvedFileNotPlaced(CarvedFile* file, int error, bool flushing,
                         const std::string& dest_root) {
  std::string full_path = dest_root + file->path;
  if (plat::kPathSeparator != '/')
    for (char& c : full_path)
      if (c == '/') c = plat::kPathSeparator;
  file->written = false;
  file->parked = false;
  file->has_error = true;
  file->error = error;
  file->message = FailureLine(
      error,
      (flushing ? "writing " : "for create destination file ") + full_path,
      kNotCarved);
}

// The file's copy goes (its temporary file removed); the failure is kept
// for the report at the run's end.
void RunFiles::Fail(OpenFile& file, const std::string& what, int error) {
  file.copy.reset();
  file.result.has_error = true;
  file.result.error = error;
  file.result.message = FailureLine(error, what, kNotCarved);
}

}  // namespace frg
