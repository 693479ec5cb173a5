// SalvageFile: open, read the file header, walk the chain, scan the rest,
// and hand what was kept to the copy (kept_bytes.h), each a step of its own.
#include "recovery/repair/file_salvage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "recovery/base/fragment_format.h"
#include "recovery/base/frame_scan.h"
#include "recovery/job/failure_text.h"
#include "recovery/repair/kept_bytes.h"
#include "recovery/repair/source_view.h"

namespace frg {

namespace {

// The scan searches windows of 4096 start positions plus the 48 bytes the
// last of them needs, and runs only when more than 1024 bytes are left.
// Consecutive windows overlap by 48 bytes, so together they search every
// start position p with p + 48 < file size exactly once, and the first
// signature among them is the same whatever the window's length: the view
// therefore serves windows as long as it holds.
constexpr size_t kScanWindow = 4096 + kFrameProbeSize;
constexpr uint64_t kScanMinimumRest = 1024;
// Reads of the source: one window after a jump, doubling while the reads
// follow one another, up to a size whose bytes stay in the processor's
// cache until they are searched.
constexpr SourceView::Chunks kViewChunks{kFrameProbeSize, size_t{256} * 1024};
// The failures that end a salvage, each with its own log line.
enum class Failure {
  kOpen,
  kReadHeader,
  kReadFrameHeader,
  kReadSource,
  kCreate,
  kWrite,
};

// Turns `outcome` into the failure's: its line names the operation, and
// the copy's path where the copy could not be created.
void SetFailure(SalvageOutcome* outcome, Failure failure, int error,
                const std::string& dest_path) {
  static constexpr const char* kWhat[] = {
      "open file",
      "read header part",
      "read frame header part",
      "read srcfile part",
      "for create destination file ",
      "writing fragment header part",
  };
  std::string what = kWhat[int(failure)];
  if (failure == Failure::kCreate) what += dest_path;
  outcome->result = SalvageResult::kFailed;
  // A failed file's copy is not put in place: nothing of it is on the disk.
  outcome->kept_frames = 0;
  outcome->kept_bytes = 0;
  outcome->fresh_header = false;
  outcome->has_error = true;
  outcome->error = error;
  outcome->message = FailureLine(error, what, kNoRecovery);
}

// The salvage of one file; its state lives as long as the call.
class Salvage {
 public:
  Salvage(SalvageSource source, CopySink& copy, const SalvageEnv& env)
      : buffer_(env.buffer),
        io_(env.io),
        copy_(copy),
        abandon_(env.abandon),
        progress_(env.progress),
        progress_base_(env.progress_base),
        behind_(env.copy_behind),
        source_(std::move(source.file)),
        open_error_(source.open_error) {
    outcome_.file_size = source.listed_size;
  }

  SalvageOutcome Run();

 private:
  void Steps();
  bool Open();
  bool ReadFileHeader();
  bool WalkChain();
  bool ChainRunsToTheEnd();
  bool Abandoned();
  void Reached(uint64_t offset);
  bool Scan();
  bool Keep(uint64_t offset, uint64_t length);
  bool KeepFollowers();
  bool FinishCopy();
  bool TailIsZero(uint64_t from);
  std::optional<FrameLengths> Measure(const uint8_t* header);
  bool Fail(Failure failure, int error);
  bool SetFailed(Failure failure, int error);
  bool CopyStopped();

  const WorkBuffer buffer_;
  FileIo& io_;
  CopySink& copy_;
  const std::atomic<bool>* const abandon_;  // the owner drops the file
  std::atomic<uint64_t>* const progress_;   // where the salvage has got to
  const uint64_t progress_base_;
  CopyBehind* const behind_;  // the job's copy thread, or null
  plat::File source_;
  const int open_error_;  // why source_ is not open
  std::optional<SourceView> view_;
  std::optional<KeptBytes> kept_;  // how the kept bytes reach the copy
  uint64_t size_ = 0;
  bool header_valid_ = false;
  int32_t format_kind_ = kFormatUnknown;  // negative: not yet settled
  uint64_t position_ = 0;
  uint64_t prefix_end_ = 0;    // source bytes before this go to the copy
  bool chain_to_end_ = false;  // the chain's last frame ends at the end
  SalvageOutcome outcome_;
};

SalvageOutcome Salvage::Run() {
  Steps();
  // The copy's size and its header, once it is whole (a failed copy is
  // removed).
  if (kept_ && outcome_.result != SalvageResult::kFailed) {
    outcome_.kept_bytes = kept_->kept_bytes();
    outcome_.fresh_header = kept_->fresh_header();
  }
  return outcome_;
}

void Salvage::Steps() {
  if (!Open() || !ReadFileHeader()) return;
  if (header_valid_ && !WalkChain()) return;
  if (!Scan()) return;
  if (outcome_.kept_frames == 0) {
    // Nothing to write: an intact file, or damage with nothing to keep.
    const bool intact =
        header_valid_ && (chain_to_end_ || TailIsZero(prefix_end_));
    if (outcome_.result == SalvageResult::kAbandoned) return;
    outcome_.result =
        intact ? SalvageResult::kIntact : SalvageResult::kNothingKept;
    return;
  }
  if (!FinishCopy()) return;
  outcome_.result = SalvageResult::kRepaired;
  outcome_.message = "RECOVERED " + std::to_string(outcome_.kept_frames) +
                     " blocks, found " +
                     std::to_string(outcome_.found_signatures) + " IdHeader";
}

// Takes the open source's size; a file too small to hold a file header is
// no fragment file.
bool Salvage::Open() {
  if (!source_.IsOpen()) return Fail(Failure::kOpen, open_error_);
  if (!source_.SizeAtOpen(&size_)) {
    if (const int error = source_.Size(&size_))
      return Fail(Failure::kOpen, error);
  }
  outcome_.file_size = size_;
  if (size_ < kFragmentHeaderSize) {
    outcome_.result = SalvageResult::kFailed;
    outcome_.message =
        "File size(" + std::to_string(size_) + ") too smal - NO RECOVERY";
    return false;
  }
  view_.emplace(source_, io_, size_, buffer_.read_area(), buffer_.read_size(),
                kViewChunks);
  kept_.emplace(copy_, source_, size_, *view_, abandon_, behind_);
  kept_->CountFoundIn(&outcome_.found_signatures);
  return true;
}

// A valid file header settles the FormatKind by its Kind (a negative Kind
// leaves it to the first frame header that passes the check) and lets the
// walk follow the chain behind it.
bool Salvage::ReadFileHeader() {
  uint8_t* header = buffer_.read_area();
  const plat::IoResult got =
      io_.ReadAt(source_, header, kFragmentHeaderSize, 0);
  if (got.count != int64_t{kFragmentHeaderSize})
    return Fail(Failure::kReadHeader, got.error);
  header_valid_ = CheckFragmentHeader(header);
  if (header_valid_)
    format_kind_ = std::max(FragmentHeaderKind(header), int32_t{-1});
  position_ = kFragmentHeaderSize;
  return true;
}

// Follows the chain from the end of the file header while each frame
// header passes the check and its frame fits in the file and the size
// limit.  The good prefix ends at the last frame taken; a frame that ends
// exactly at the end of the file ends the walk without being taken, and
// the scan goes on just past its header.
bool Salvage::WalkChain() {
  // The walk reads one header a frame: the system reads ahead of it.
  view_->HintJumps(true);
  for (;;) {
    if (Abandoned()) return false;
    Reached(position_);
    prefix_end_ = position_;
    if (size_ - position_ <= kFrameProbeSize) {
      chain_to_end_ = ChainRunsToTheEnd();
      return true;
    }
    const ViewBytes header = view_->Fetch(position_, kFrameProbeSize);
    if (header.data == nullptr)
      return Fail(Failure::kReadFrameHeader, header.error);
    const std::optional<FrameLengths> len = Measure(header.data);
    if (!len) return true;
    const uint64_t end = position_ + len->frame_length;
    if (end >= size_ || FrameDataTooLarge(*len)) {
      chain_to_end_ = end == size_ && !FrameDataTooLarge(*len);
      position_ += len->header_length;
      return true;
    }
    position_ = end;
  }
}

// Whether the chain, which the walk leaves where 48 bytes or fewer remain,
// runs to the end of the file: the frames there (short ones, with little
// or no data) are judged with the bytes the file holds, the rest of a
// frame header's 48 bytes taken as zero, which cannot make a check word
// correct that the file's own bytes do not.  Only whether the file is
// intact depends on it: these frames are neither copied nor scanned.
bool Salvage::ChainRunsToTheEnd() {
  uint64_t at = position_;
  int32_t kind = format_kind_;
  while (at < size_) {
    uint8_t header[kFrameProbeSize] = {};
    const size_t held = size_t(size_ - at);
    const ViewBytes bytes = view_->Fetch(at, held);
    if (bytes.data == nullptr) return false;
    std::copy(bytes.data, bytes.data + held, header);
    const int32_t check = CheckFrameHeader(header);
    if (check < 0) break;
    if (kind < 0) kind = check;
    const FrameLengths len = GetFrameLengths(header, kind);
    if (len.frame_length == 0 || FrameDataTooLarge(len) ||
        (kind >= kFormatSized && !IsSizedHeaderLength(len.header_length)) ||
        at + len.frame_length > size_)
      break;
    at += len.frame_length;
  }
  return at == size_ || TailIsZero(at);
}

// Searches what the walk left for frame signatures, window by window, and
// keeps each frame whose header passes the check and whose size fits.
// After an invalid file header the scan starts at offset 0, so a frame
// that begins inside the destroyed header is found too; whether to scan at
// all is still judged from offset 56.
bool Salvage::Scan() {
  if (size_ <= position_ || size_ - position_ <= kScanMinimumRest) return true;
  if (!header_valid_) position_ = 0;
  // Over kept frames the scan reads only their headers, and the copy
  // reads their data, with the system reading ahead of it.
  view_->HintJumps(false);
  while (size_ > position_ && size_ - position_ > kFrameProbeSize) {
    if (Abandoned()) return false;
    Reached(position_);
    if (!kept_->PassedTo(position_)) return CopyStopped();
    size_t window = size_t(std::min<uint64_t>(kScanWindow, size_ - position_));
    // Behind a kept frame the next one most often starts at once, and its
    // header alone tells: a jump reads no more than that first.  The kept
    // run that the view holds is written just before the view moves on, so
    // that it goes out in one request.
    if (!view_->Holds(position_, kFrameProbeSize) && !kept_->BeforeViewMoves())
      return CopyStopped();
    ViewBytes bytes = view_->Fetch(position_, kFrameProbeSize);
    if (bytes.data != nullptr && bytes.held < window &&
        !IsFrameSignature(bytes.data)) {
      if (!view_->Holds(position_, window) && !kept_->BeforeViewMoves())
        return CopyStopped();
      bytes = view_->Fetch(position_, window);
    }
    if (bytes.data == nullptr) return Fail(Failure::kReadSource, bytes.error);
    const size_t in_view =
        size_t(std::min<uint64_t>(bytes.held, size_ - position_));
    const int32_t candidates = int32_t(in_view - kFrameProbeSize);
    // Behind a kept frame the next one most often starts at once: that is
    // the search's own first answer, found without the search.
    const uint8_t* hit = IsFrameSignature(bytes.data)
                             ? bytes.data
                             : FindFrameSignature(bytes.data, candidates);
    if (hit == nullptr) {
      position_ += uint64_t(candidates);
      continue;
    }
    ++outcome_.found_signatures;
    position_ += uint64_t(hit - bytes.data);
    const std::optional<FrameLengths> len = Measure(hit);
    if (!len) {
      position_ += kFrameSignatureSize;
    } else if (position_ + len->frame_length > size_ ||
               FrameDataTooLarge(*len)) {
      position_ += len->header_length;
    } else {
      if (!Keep(position_, len->frame_length)) return false;
      position_ += len->frame_length;
      if (!KeepFollowers()) return false;
    }
  }
  return true;
}

// Behind a kept frame the next one most often starts at once, and with
// small frames many such lie in what the view holds: they are kept here,
// by the scan's own rules, without a round of the scan each (progress,
// the owner's drop, the view, the search), up to the first that is not
// one of them, which the scan then judges as ever.
bool Salvage::KeepFollowers() {
  if (!view_->Holds(position_, kFrameProbeSize)) return true;
  const ViewBytes bytes = view_->Fetch(position_, kFrameProbeSize);
  const uint8_t* at = bytes.data;
  const uint8_t* const end =
      at + std::min<uint64_t>(bytes.held, size_ - position_);
  while (size_t(end - at) > kFrameProbeSize && IsFrameSignature(at)) {
    const std::optional<FrameLengths> len = Measure(at);
    if (!len || len->frame_length > uint64_t(end - at) ||
        len->frame_length > KeptBytes::kReadThrough)
      return true;
    ++outcome_.found_signatures;
    ++outcome_.kept_frames;  // the copy has begun with the frame before
    if (!kept_->Keep(position_, len->frame_length)) return CopyStopped();
    position_ += len->frame_length;
    at += len->frame_length;
  }
  return true;
}

// The frame at `header` as the walk and the scan judge it (MeasureFrame,
// frame_scan.h), under the FormatKind in force.
std::optional<FrameLengths> Salvage::Measure(const uint8_t* header) {
  return MeasureFrame(header, &format_kind_);
}

// Adds one kept frame to the copy: the first one starts the copy with a
// fresh file header when the source's own is invalid, else with the good
// prefix.
bool Salvage::Keep(uint64_t offset, uint64_t length) {
  if (!kept_->begun()) {
    if (prefix_end_ < kFragmentHeaderSize)
      BuildFragmentHeader(buffer_.copy_area(), format_kind_);
    if (!kept_->Begin(source_.Mode(), prefix_end_, buffer_.copy_area()))
      return CopyStopped();
  }
  ++outcome_.kept_frames;
  return kept_->Keep(offset, length) || CopyStopped();
}

bool Salvage::FinishCopy() { return kept_->Finish() || CopyStopped(); }

// True when every byte from `from` to the end of the file is zero: the
// padding behind a whole chain, not damage.
bool Salvage::TailIsZero(uint64_t from) {
  while (from < size_) {
    if (Abandoned()) return false;
    const size_t need = size_t(std::min<uint64_t>(kScanWindow, size_ - from));
    const ViewBytes bytes = view_->Fetch(from, need);
    if (bytes.data == nullptr) return false;
    const size_t held = size_t(std::min<uint64_t>(bytes.held, size_ - from));
    if (std::any_of(bytes.data, bytes.data + held,
                    [](uint8_t b) { return b != 0; }))
      return false;
    from += held;
  }
  return true;
}

void Salvage::Reached(uint64_t offset) {
  if (progress_ != nullptr)
    progress_->store(progress_base_ + offset, std::memory_order_relaxed);
}

// True once the owner asked to drop the file; the outcome says so.
bool Salvage::Abandoned() {
  if (abandon_ == nullptr || !abandon_->load(std::memory_order_relaxed))
    return false;
  outcome_.result = SalvageResult::kAbandoned;
  outcome_.message.clear();
  outcome_.has_error = false;
  return true;
}

// A failure of this thread; a failure that the copy thread met before it,
// as one thread would have met it, goes first.
bool Salvage::Fail(Failure failure, int error) {
  if (kept_ && kept_->FailedBehind()) return CopyStopped();
  return SetFailed(failure, error);
}

bool Salvage::SetFailed(Failure failure, int error) {
  SetFailure(&outcome_, failure, error, copy_.DestinationPath());
  return false;
}

// The copy ended before its end: the failure's line, or the drop.
bool Salvage::CopyStopped() {
  const KeptStop& stop = kept_->stop();
  // A failure of the copy thread carries the scan's count where one thread
  // would have met it.
  if (stop.found >= 0) outcome_.found_signatures = stop.found;
  switch (stop.failure) {
    case KeptFailure::kCreate:
      return SetFailed(Failure::kCreate, stop.error);
    case KeptFailure::kReadSource:
      return SetFailed(Failure::kReadSource, stop.error);
    case KeptFailure::kWrite:
      return SetFailed(Failure::kWrite, stop.error);
    case KeptFailure::kAbandoned:
    case KeptFailure::kNone:
      break;
  }
  Abandoned();
  return false;
}

}  // namespace

SalvageOutcome SalvageFile(SalvageSource source, CopySink& copy,
                           const SalvageEnv& env) {
  try {
    return Salvage(std::move(source), copy, env).Run();
  } catch (const std::bad_alloc&) {
    return NoMemoryOutcome();
  }
}

void CopyNotPlaced(SalvageOutcome* outcome, int error, bool flushing,
                   const std::string& dest_path) {
  SetFailure(outcome, flushing ? Failure::kWrite : Failure::kCreate, error,
             dest_path);
}

SalvageOutcome NoMemoryOutcome() {
  SalvageOutcome outcome;
  outcome.result = SalvageResult::kFailed;
  outcome.message = NoMemoryLine(kNoRecovery);
  return outcome;
}

}  // namespace frg
