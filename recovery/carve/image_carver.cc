// ImageCarver: the read loop over the image (reads, holes, failures, the
// system's read-ahead) and the files that the scan's runs become.
#include "recovery/carve/image_carver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/paths.h"

namespace frg {

namespace {

// Room in front of each read for the bytes that wait from the one before
// (fewer than a window), so that every read lands on an aligned address.
constexpr size_t kTailRoom = 64;
static_assert(kTailRoom >= kCarveWindow - 1);
// The kept bytes of a run are copied in batches of this many while the
// scan goes on, so that they are copied while the system still holds them
// from the scan's read; a batch copies at most kLongestCopy at once.
constexpr uint64_t kCopyBatch = 16u << 20;
constexpr uint64_t kLongestCopy = 64u << 20;
// A sector read past the system's cache: its buffer's size (the largest
// sector taken) and alignment.
constexpr uint32_t kSectorBufferSize = 65536;
constexpr uintptr_t kSectorAlign = 4096;
// Holes shorter than this are read like any bytes.
constexpr uint64_t kMinHole = 1u << 20;
// Holes asked for at once before the reads go on without looking further.
constexpr int kHoleLookups = 64;
// The system is kept reading up to kReadAheadSpan ahead of the reads,
// asked again every kReadAheadStep.
constexpr uint64_t kReadAheadSpan = 48u << 20;
constexpr uint64_t kReadAheadStep = 16u << 20;

uint64_t AlignDown(uint64_t value, uint64_t alignment) {
  return value - value % alignment;
}

// The sink of an audit: it takes every byte that a file would hold, and
// keeps, reads and writes none.
class AuditSink final : public CopySink {
 public:
  explicit AuditSink(std::string path) : path_(std::move(path)) {}
  int Begin(uint32_t) override { return 0; }
  plat::IoResult Write(const uint8_t*, size_t size) override {
    return {int64_t(size), 0};
  }
  plat::CopyResult CopyFrom(plat::File&, uint64_t, uint64_t size) override {
    return {int64_t(size), 0, false};
  }
  int Commit() override { return 0; }
  bool CanTakeBack() const override { return true; }
  int TakeBack(uint64_t) override { return 0; }
  const std::string& DestinationPath() const override { return path_; }

 private:
  const std::string path_;
};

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

std::string CarvedFileName(uint64_t offset) {
  return OffsetDigits(offset) + ".FRG";
}

std::string CarvedFilePath(CarveKind kind, uint64_t offset) {
  return std::string(FolderOf(kind)) + "/" + CarvedFileName(offset);
}

// One run's file while the run grows.
struct ImageCarver::OpenFile {
  CarveRun run;
  std::unique_ptr<CopySink> copy;  // gone: the copy failed
  uint64_t copied_until = 0;       // image bytes before this are in the copy
  CarvedFile result;
};

ImageCarver::ImageCarver(plat::File& image, uint64_t image_size,
                         std::string dest_root, const CarveBuffers& buffers,
                         const CarveControl& control, CarveReporter& reporter)
    : image_(image),
      image_size_(image_size),
      dest_root_(std::move(dest_root)),
      buffers_(buffers),
      control_(control),
      reporter_(reporter),
      scan_(image_size, *this, control.from),
      sector_storage_(new uint8_t[kSectorBufferSize + kSectorAlign]) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(sector_storage_.get());
  sector_buffer_ =
      sector_storage_.get() + (kSectorAlign - at % kSectorAlign) % kSectorAlign;
  sector_size_ =
      std::clamp<uint32_t>(image_.SectorSize(), 512, kSectorBufferSize);
  scan_.StartNoneFrom(control.to);
  read_at_ = clean_point_ = std::min(control.from, image_size);
  open_.reserve(kMaxRunsInHand);
}

// Every file not finished goes with its temporary copy.
ImageCarver::~ImageCarver() = default;

CarveOutcome ImageCarver::Run() {
  outcome_.image_size = image_size_;
  if (!control_.audit) {
    if (const int error = root_.Open(dest_root_)) {
      outcome_.dest_error = error;
      return outcome_;
    }
  }
  if (control_.stream) {
    RunOverStream();
  } else {
    FindNextHole();
    while (scan_.position() < image_size_ && !RangeDone() && !StopHeard())
      ReadOn();
  }
  const bool stopped = control_.stop != nullptr && control_.stop->load() != 0;
  // (The scan stands past the end only where a stream ended before the
  // range began.)
  const bool at_end = scan_.position() >= image_size_;
  if (at_end) scan_.Finish();
  outcome_.completed = (at_end || RangeDone()) && !stopped;
  ReportUnreadable();
  outcome_.image_size = image_size_;  // a stream's, now known
  outcome_.bytes_scanned =
      std::min(scan_.position(), image_size_) - read_start();
  outcome_.resume_from = clean_point_;
  return outcome_;
}

// ---------------------------------------------------------------------------
// A stream: one forward pass, the bytes of the runs written as they pass

// The stream's bytes are read into the read area behind those not yet
// scanned; the scan stays kStreamLag behind the bytes read (so that no
// frame is judged before the bytes that it needs are there) until the
// stream ends, which tells its size.  Bytes before the range are read and
// passed over.
void ImageCarver::RunOverStream() {
  size_t held = 0;
  bool ended = false;
  window_start_ = 0;
  while (!ended && !RangeDone() && !StopHeard()) {
    if (!FillFromStream(&held, &ended)) continue;
    ScanStream(&held, ended);
  }
}

// Reads more of the stream behind the `held` bytes; true once there is
// enough to scan (or the stream ended: *ended).  Bytes before the range's
// start are dropped as they come.
bool ImageCarver::FillFromStream(size_t* held, bool* ended) {
  uint8_t* area = buffers_.read_area + kTailRoom;
  const size_t room = buffers_.read_size - kTailRoom;
  const plat::IoResult got =
      control_.io->ReadNext(image_, area + *held, int64_t(room - *held));
  if (!got.ok())
    reporter_.Unreadable(window_start_ + *held + uint64_t(got.count), 0,
                         got.error);
  *held += size_t(got.count);
  *ended = got.count == 0 || !got.ok();
  const uint64_t start = std::min(control_.from, UINT64_MAX - 1);
  if (window_start_ < start) {
    const size_t drop =
        size_t(std::min<uint64_t>(*held, start - window_start_));
    std::memmove(area, area + drop, *held - drop);
    *held -= drop;
    window_start_ += drop;
    if (window_start_ < start && !*ended) return false;
  }
  return *ended || *held >= kStreamLag + kCarveWindow;
}

// Scans the held bytes up to kStreamLag before their end (all of them once
// the stream ended, with its size now known), writes what the runs in hand
// hold of them, and keeps the bytes that are not scanned yet.
void ImageCarver::ScanStream(size_t* held, bool ended) {
  uint8_t* area = buffers_.read_area + kTailRoom;
  if (ended) {
    image_size_ = window_start_ + *held;
    scan_.SetImageSize(image_size_);
    // The stream ended before the range began: none of it could be read.
    if (image_size_ < control_.from) reporter_.Unreadable(image_size_, 0, 0);
  }
  const size_t scanned = ended ? *held : *held - kStreamLag;
  scan_.Scan(area, scanned, ended);
  WriteRunsUpTo(scan_.position());
  if (ended) {
    scan_.Finish();
    NoteWhereItStands();
    return;
  }
  const size_t passed = size_t(scan_.position() - window_start_);
  std::memmove(area, area + passed, *held - passed);
  *held -= passed;
  window_start_ = scan_.position();
  NoteWhereItStands();
}

// Writes into each run's file the bytes from where its copy stands up to
// `position` (taken on trust: its file gives back what the run does not
// keep when it ends).
void ImageCarver::WriteRunsUpTo(uint64_t position) {
  for (const std::unique_ptr<OpenFile>& file : open_) {
    if (file->copy) WriteFromStream(*file, position);
  }
}

// Writes into the run's file the bytes from where its copy stands up to
// `end`, from the read area, which holds the stream from window_start_ on.
bool ImageCarver::WriteFromStream(OpenFile& file, uint64_t end) {
  if (file.copied_until >= end) return true;
  const uint64_t count = end - file.copied_until;
  const plat::IoResult put = file.copy->Write(
      buffers_.read_area + kTailRoom + (file.copied_until - window_start_),
      size_t(count));
  if (put.count != int64_t(count)) {
    Fail(file, "writing " + file.copy->DestinationPath(), put.error);
    return false;
  }
  file.copied_until = end;
  return true;
}

// ---------------------------------------------------------------------------
// The read loop over an image that may be read anywhere

// The range is done once every offset of it was examined and the runs
// that started there have ended.
bool ImageCarver::RangeDone() const {
  return scan_.position() >= control_.to && scan_.runs_in_hand() == 0;
}

// A carve may go on from where the scan stands when nothing is in hand and
// runs could start there: it leaves from there what a whole carve leaves.
void ImageCarver::NoteWhereItStands() {
  if (scan_.runs_in_hand() == 0 && scan_.starting())
    clean_point_ = scan_.position();
  if (control_.scanned != nullptr)
    control_.scanned->store(scan_.position() - read_start());
}

// A request to drop the runs in hand ends the carve at once; a request to
// stop starts no new run and ends it once the runs in hand have ended.
bool ImageCarver::StopHeard() {
  if (control_.abandon != nullptr && control_.abandon->load()) {
    scan_.Abandon();
    return true;
  }
  if (control_.stop == nullptr || control_.stop->load() <= 0) return false;
  scan_.StopStarting();
  return scan_.runs_in_hand() == 0;
}

// One read of the image up to the next hole worth skipping, ending on an
// aligned offset where it can; or the hole itself.
void ImageCarver::ReadOn() {
  if (read_at_ == hole_start_) {
    if (hole_end_ > hole_start_) SkipHole();
    FindNextHole();
    return;
  }
  const size_t room = std::min(kCarveReadSize, buffers_.read_size - kTailRoom);
  const uint64_t limit = std::min(image_size_, hole_start_);
  uint64_t want = std::min<uint64_t>(room, limit - read_at_);
  const uint64_t aligned = AlignDown(read_at_ + want, kReadAlign);
  if (read_at_ + want < limit && aligned > read_at_) want = aligned - read_at_;
  KeepReadingAhead();
  const plat::IoResult got = control_.io->ReadAt(
      image_, buffers_.read_area + kTailRoom, int64_t(want), read_at_);
  if (got.count != int64_t(want))
    return ReadFailed(uint64_t(got.count), want, got.error);
  ReportUnreadable();
  ScanRead(want, read_at_ + want == image_size_);
}

// Scans the bytes that wait and the `count` bytes just read behind them,
// and keeps those whose positions wait for the next read.
void ImageCarver::ScanRead(uint64_t count, bool last) {
  uint8_t* start = buffers_.read_area + kTailRoom - held_;
  const size_t size = held_ + size_t(count);
  scan_.Scan(start, size, last);
  read_at_ += count;
  const size_t left = size_t(read_at_ - scan_.position());
  std::memmove(buffers_.read_area + kTailRoom - left, start + size - left,
               left);
  held_ = left;
  NoteWhereItStands();
}

// The bytes before the failure are scanned; the rest of the read is made
// again in smaller pieces, so that only the sectors that fail are lost.
// An image that ended before its size said: the rest of it cannot be read.
void ImageCarver::ReadFailed(uint64_t count, uint64_t want, int error) {
  const uint64_t end = read_at_ + want;
  if (error == 0) {
    ScanRead(count, true);
    const uint64_t from = read_at_;
    scan_.SkipUnreadable(image_size_);
    NoteUnreadable(from, image_size_, 0);
    read_at_ = image_size_;
    NoteWhereItStands();
    return;
  }
  // A sector that failed in part failed whole.
  ScanRead(AlignDown(read_at_ + count, sector_size_) - read_at_, false);
  ReadAgainNarrowly(end);
  // The skips may have passed the start of the next hole.
  if (read_at_ > hole_start_) FindNextHole();
}

// Reads [read_at_, end) a page at a time, and a page that fails a sector at
// a time, scanning what could be read.
void ImageCarver::ReadAgainNarrowly(uint64_t end) {
  while (read_at_ < end) {
    const uint64_t piece_end =
        std::min(end, AlignDown(read_at_, kRetryPiece) + kRetryPiece);
    const uint64_t want = piece_end - read_at_;
    const plat::IoResult got = control_.io->ReadAt(
        image_, buffers_.read_area + kTailRoom, int64_t(want), read_at_);
    if (got.count == int64_t(want)) {
      ReportUnreadable();
      ScanRead(want, read_at_ + want == image_size_);
      continue;
    }
    if (got.error == 0) return ReadFailed(uint64_t(got.count), want, 0);
    ScanRead(AlignDown(read_at_ + uint64_t(got.count), sector_size_) - read_at_,
             false);
    while (read_at_ < piece_end) read_at_ = ReadSectors(piece_end);
  }
}

// Reads the sector at read_at_ (and those behind it up to `end` that can be
// read) past the system's cache: what is read is scanned, a sector that
// fails is skipped.  The new position.
uint64_t ImageCarver::ReadSectors(uint64_t end) {
  const uint64_t sector = std::min<uint64_t>(sector_size_, end - read_at_);
  uint8_t* const into = sector_buffer_;
  const plat::IoResult got =
      control_.io->ReadSectorsAt(image_, into, int64_t(sector), read_at_);
  if (got.count != int64_t(sector)) {
    SkipSector(read_at_ + sector, got.error);
    return read_at_;
  }
  std::memcpy(buffers_.read_area + kTailRoom, into, size_t(sector));
  ReportUnreadable();
  ScanRead(sector, read_at_ + sector == image_size_);
  return read_at_;
}

// The sector up to `to` cannot be read: the scan ends what it holds before
// it and goes on behind it.
void ImageCarver::SkipSector(uint64_t to, int error) {
  ScanRead(0, true);
  const uint64_t from = read_at_;
  scan_.SkipUnreadable(to);
  NoteUnreadable(from, to, error);
  read_at_ = to;
  held_ = 0;
  NoteWhereItStands();
}

// The positions just before the hole are judged with the zeros at its
// start; the rest of the hole begins nothing.
void ImageCarver::SkipHole() {
  std::memset(buffers_.read_area + kTailRoom, 0, kCarveWindow);
  ScanRead(kCarveWindow, read_at_ + kCarveWindow == image_size_);
  scan_.SkipZeros(hole_end_);
  held_ = 0;
  read_at_ = hole_end_;
  NoteWhereItStands();
}

void ImageCarver::FindNextHole() {
  hole_start_ = hole_end_ = image_size_;
  uint64_t from = read_at_;
  for (int i = 0; i < kHoleLookups && from < image_size_; ++i) {
    uint64_t start = 0, end = 0;
    if (!image_.FindHole(from, image_size_, &start, &end) ||
        start >= image_size_)
      return;
    if (end - start >= kMinHole) {
      hole_start_ = start;
      hole_end_ = end;
      return;
    }
    from = end;
  }
  // Many small holes: read on, and look again from there.
  hole_start_ = hole_end_ = std::min(from, image_size_);
}

// Bytes that the system holds already (an image read a moment ago) need
// no asking: the last byte of the stretch tells.
void ImageCarver::KeepReadingAhead() {
  if (asked_until_ >= read_at_ + kReadAheadSpan - kReadAheadStep) return;
  const uint64_t from = std::max(asked_until_, read_at_);
  const uint64_t to = std::min(image_size_, read_at_ + kReadAheadSpan);
  if (to > from && !image_.InCache(to - 1)) image_.ReadAhead(from, to - from);
  asked_until_ = to;
}

void ImageCarver::NoteUnreadable(uint64_t from, uint64_t to, int error) {
  outcome_.bytes_unreadable += to - from;
  if (unreadable_to_ > unreadable_from_ &&
      (unreadable_to_ != from || unreadable_error_ != error))
    ReportUnreadable();
  if (unreadable_to_ <= unreadable_from_) {
    unreadable_from_ = from;
    unreadable_error_ = error;
  }
  unreadable_to_ = to;
}

void ImageCarver::ReportUnreadable() {
  if (unreadable_to_ <= unreadable_from_) return;
  reporter_.Unreadable(unreadable_from_, unreadable_to_ - unreadable_from_,
                       unreadable_error_);
  unreadable_from_ = unreadable_to_ = 0;
}

// ---------------------------------------------------------------------------
// Runs become files

void ImageCarver::RunStarted(const CarveRun& run) {
  auto file = std::make_unique<OpenFile>();
  file->run = run;
  file->copied_until = run.offset;
  file->result.kind = run.kind;
  file->result.offset = run.offset;
  file->result.path = CarvedFilePath(run.kind, run.offset);
  open_.push_back(std::move(file));
  BeginFile(*open_.back());
}

ImageCarver::OpenFile* ImageCarver::Find(uint64_t id) {
  for (const std::unique_ptr<OpenFile>& file : open_) {
    if (file->run.id == id) return file.get();
  }
  return nullptr;
}

// Creates the file's temporary copy; an orphan run's begins with a fresh
// file header of its generation.
void ImageCarver::BeginFile(OpenFile& file) {
  const CarveKind kind = file.run.kind;
  const std::string full_path = dest_root_ + FolderOf(kind) +
                                plat::kPathSeparator +
                                CarvedFileName(file.run.offset);
  auto reach = [this, kind](const plat::Folder** folder) {
    return ReachFolder(kind, folder);
  };
  if (control_.audit)
    file.copy = std::make_unique<AuditSink>(full_path);
  else
    file.copy = std::make_unique<DestinationCopy>(
        reach, CarvedFileName(file.run.offset), full_path, buffers_.copy_area,
        buffers_.copy_size, *control_.io);
  if (const int error = file.copy->Begin(image_.Mode()))
    return Fail(file, "for create destination file " + full_path, error);
  if (kind == CarveKind::kCarved) return;
  uint8_t header[kFragmentHeaderSize];
  BuildFragmentHeader(header, file.run.generation);
  const plat::IoResult put = file.copy->Write(header, kFragmentHeaderSize);
  if (put.count != int64_t{kFragmentHeaderSize})
    Fail(file, "writing " + full_path, put.error);
}

int ImageCarver::ReachFolder(CarveKind kind, const plat::Folder** folder) {
  plat::Folder& made = folders_[kind == CarveKind::kCarved ? 0 : 1];
  if (!made.IsOpen()) {
    if (const int error = made.MakeChild(root_, FolderOf(kind), 0777))
      return error;
  }
  *folder = &made;
  return 0;
}

void ImageCarver::RunGrew(const CarveRun& run) {
  OpenFile* file = Find(run.id);
  if (file == nullptr) return;
  file->run = run;
  // A stream's runs are written as the scan passes their bytes.
  if (control_.stream) return;
  if (file->copy && run.end - file->copied_until >= kCopyBatch)
    CopyUpTo(*file, run.end);
}

// Copies the image's bytes of the run up to `end` into its file, in
// requests that the system serves inside itself where it can; a stream's
// from the read area, where they still are (or, taken on trust, past
// `end` already: the copy gives them back).
bool ImageCarver::CopyUpTo(OpenFile& file, uint64_t end) {
  if (control_.stream) return CopyFromStream(file, end);
  while (file.copy && file.copied_until < end) {
    const uint64_t piece = std::min(end - file.copied_until, kLongestCopy);
    const plat::CopyResult copied =
        file.copy->CopyFrom(image_, file.copied_until, piece);
    if (uint64_t(copied.count) != piece) {
      const std::string& path = file.copy->DestinationPath();
      Fail(file,
           copied.source_side ? "read image part for " + path
                              : "writing " + path,
           copied.error);
      return false;
    }
    file.copied_until += piece;
  }
  return file.copy != nullptr;
}

void ImageCarver::RunEnded(const CarveRun& run, RunEnd why) {
  const auto at = std::find_if(open_.begin(), open_.end(),
                               [&run](const std::unique_ptr<OpenFile>& file) {
                                 return file->run.id == run.id;
                               });
  if (at == open_.end()) return;
  OpenFile& file = **at;
  file.run = run;
  // An orphan run whose first frame could not be read whole is no file.
  const bool no_file = why == RunEnd::kDropped ||
                       (run.kind == CarveKind::kOrphan && run.frames == 0);
  if (!no_file) Finish(file, why);
  open_.erase(at);
}

bool ImageCarver::CopyFromStream(OpenFile& file, uint64_t end) {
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

// Puts the file in place and tells what became of it.
void ImageCarver::Finish(OpenFile& file, RunEnd why) {
  const CarveRun& run = file.run;
  if (CopyUpTo(file, run.end)) {
    if (const int error = file.copy->Commit())
      Fail(file, "for create destination file " + file.copy->DestinationPath(),
           error);
  }
  CarvedFile& result = file.result;
  result.length = run.length();
  result.frames = run.frames;
  result.generation = run.generation;
  result.size =
      run.length() + (run.kind == CarveKind::kOrphan ? kFragmentHeaderSize : 0);
  result.written = file.copy != nullptr;
  if (result.written) {
    const bool carved = run.kind == CarveKind::kCarved;
    result.message = std::string(carved ? "Carved " : "Orphan ") + result.path +
                     ": " + std::to_string(run.frames) + " frames, " +
                     std::to_string(result.size) + " bytes";
    if (why == RunEnd::kUnreadable)
      result.message += ", cut by unreadable bytes";
    ++(carved ? outcome_.carved : outcome_.orphans);
  } else {
    ++outcome_.failed;
  }
  reporter_.FileCarved(result);
}

// The file's copy goes (its temporary file removed); the failure is kept
// for the report at the run's end.
void ImageCarver::Fail(OpenFile& file, const std::string& what, int error) {
  file.copy.reset();
  file.result.has_error = true;
  file.result.error = error;
  file.result.message =
      "Error(" + std::to_string(error) + ") " + what + " - NOT CARVED";
}

void ImageCarver::HeaderPassedOver(uint64_t offset) {
  ++outcome_.passed_over;
  reporter_.HeaderPassedOver(offset);
}

}  // namespace frg
