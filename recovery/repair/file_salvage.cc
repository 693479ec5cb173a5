// SalvageFile: open, read the file header, walk the chain, scan the rest,
// and copy what was kept, each a step of its own.
#include "recovery/repair/file_salvage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "recovery/base/fragment_format.h"
#include "recovery/base/frame_scan.h"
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
// Every kept byte is read once, and passes through the process at most
// once:
//   - frames up to kReadThrough bytes are read by the view as the scan goes
//     (the scan reads through them rather than jump), and a run of them
//     that lie back to back is written from the view before the view moves
//     on, while its bytes are still in the processor's cache;
//   - a larger frame is copied inside the system from the source file as
//     soon as it is measured, its data never read by the scan, and with it
//     the next kCopyAhead bytes of the file, taken on trust: behind a large
//     frame more of them most often follow.  The scan then reads their
//     headers from the cache that the copy filled, confirms each frame it
//     keeps there, and gives back (truncates) what turns out not to be
//     kept.  So the file is copied in large requests, in order, with the
//     system reading ahead of the copy, and no byte is read twice.
// A sink that cannot give bytes back (a check's) is given no bytes ahead:
// what it reads is what the repair keeps.
constexpr uint64_t kReadThrough = 64u << 10;
constexpr uint64_t kCopyAhead = 8u << 20;
// Bytes copied ahead end where the copy's length is a multiple of this, and
// the rest of a frame that runs past them goes out in one request with the
// next bytes ahead: so every request but the first starts on such a
// boundary of the copy.  The system copies in pieces that it lines up with
// the source; a piece written at an offset of the copy that is not a
// multiple of its size is cached as several small ones, and the copy costs
// about 40% more (so it does behind a gap, where the copy's offsets trail
// the source's, when requests end on the source's boundaries).
constexpr uint64_t kAheadAlign = 1u << 20;
static_assert(kCopyAhead > kAheadAlign);
// A long run of kept bytes is copied in requests of at most this many, so
// that a request to drop the file is heard between them.
constexpr uint64_t kLongestCopy = 64u << 20;

// The failures that end a salvage, each with its own log line.
enum class Failure {
  kOpen,
  kReadHeader,
  kReadFrameHeader,
  kReadSource,
  kCreate,
  kWrite,
};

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
        source_(std::move(source.file)),
        open_error_(source.open_error) {
    outcome_.file_size = source.listed_size;
  }

  SalvageOutcome Run();

 private:
  bool Open();
  bool ReadFileHeader();
  bool WalkChain();
  bool ChainRunsToTheEnd();
  bool Abandoned();
  void Reached(uint64_t offset);
  bool Scan();
  bool Keep(uint64_t offset, uint64_t length);
  bool KeepCopiedAhead(uint64_t offset, uint64_t length, bool* done);
  bool BeginCopy();
  bool CopyRun(uint64_t leave = 0);
  bool WriteHeldRun();
  bool CopyRunAndAhead();
  bool TakeBackAhead();
  uint64_t RunEnd() const { return run_offset_ + run_size_; }
  uint64_t CopySize() const;
  bool FinishCopy();
  bool TailIsZero(uint64_t from);
  std::optional<FrameLengths> Measure(const uint8_t* header);
  bool Fail(Failure failure, int error);
  bool FailCopy(const plat::CopyResult& result);

  const WorkBuffer buffer_;
  FileIo& io_;
  CopySink& copy_;
  const std::atomic<bool>* const abandon_;  // the owner drops the file
  std::atomic<uint64_t>* const progress_;   // where the salvage has got to
  const uint64_t progress_base_;
  plat::File source_;
  const int open_error_;  // why source_ is not open
  std::optional<SourceView> view_;
  uint64_t size_ = 0;
  bool header_valid_ = false;
  int32_t format_kind_ = kFormatUnknown;  // negative: not yet settled
  uint64_t position_ = 0;
  uint64_t prefix_end_ = 0;    // source bytes before this go to the copy
  bool chain_to_end_ = false;  // the chain's last frame ends at the end
  bool copy_begun_ = false;
  uint64_t run_offset_ = 0;  // kept source bytes still to be copied
  uint64_t run_size_ = 0;
  // The copy holds the source's bytes up to here, beyond the kept ones,
  // copied ahead and not yet confirmed; 0 when none are.
  uint64_t ahead_end_ = 0;
  bool ahead_failed_ = false;  // copying ahead met a failure: no more of it
  SalvageOutcome outcome_;
};

SalvageOutcome Salvage::Run() {
  if (!Open() || !ReadFileHeader()) return outcome_;
  if (header_valid_ && !WalkChain()) return outcome_;
  if (!Scan()) return outcome_;
  if (outcome_.kept_frames == 0) {
    // Nothing to write: an intact file, or damage with nothing to keep.
    const bool intact =
        header_valid_ && (chain_to_end_ || TailIsZero(prefix_end_));
    if (outcome_.result == SalvageResult::kAbandoned) return outcome_;
    outcome_.result =
        intact ? SalvageResult::kIntact : SalvageResult::kNothingKept;
    return outcome_;
  }
  if (!FinishCopy()) return outcome_;
  outcome_.result = SalvageResult::kRepaired;
  outcome_.message = "RECOVERED " + std::to_string(outcome_.kept_frames) +
                     " blocks, found " +
                     std::to_string(outcome_.found_signatures) + " IdHeader";
  return outcome_;
}

// Takes the open source's size; a file too small to hold a file header is
// no fragment file.
bool Salvage::Open() {
  if (!source_.IsOpen()) return Fail(Failure::kOpen, open_error_);
  if (const int error = source_.Size(&size_))
    return Fail(Failure::kOpen, error);
  outcome_.file_size = size_;
  if (size_ < kFragmentHeaderSize) {
    outcome_.result = SalvageResult::kFailed;
    outcome_.message =
        "File size(" + std::to_string(size_) + ") too smal - NO RECOVERY";
    return false;
  }
  view_.emplace(source_, io_, size_, buffer_.read_area(),
                buffer_.read_size(), kViewChunks);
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
    // Passed the end of the kept bytes without a frame there: what was
    // copied ahead of it is no part of the copy.
    if (position_ > RunEnd() && !TakeBackAhead()) return false;
    size_t window = size_t(std::min<uint64_t>(kScanWindow, size_ - position_));
    // Behind a kept frame the next one most often starts at once, and its
    // header alone tells: a jump reads no more than that first.  The kept
    // run that the view holds is written just before the view moves on, so
    // that it goes out in one request.
    if (!view_->Holds(position_, kFrameProbeSize) && !WriteHeldRun())
      return false;
    ViewBytes bytes = view_->Fetch(position_, kFrameProbeSize);
    if (bytes.data != nullptr && bytes.held < window &&
        !IsFrameSignature(bytes.data)) {
      if (!view_->Holds(position_, window) && !WriteHeldRun()) return false;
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
    }
  }
  return true;
}

// The frame at `header` as the walk and the scan judge it (MeasureFrame,
// frame_scan.h), under the FormatKind in force.
std::optional<FrameLengths> Salvage::Measure(const uint8_t* header) {
  return MeasureFrame(header, &format_kind_);
}

// Adds one kept frame to the copy: the first one starts the copy.  A frame
// of up to kReadThrough bytes joins the run that is written from the view
// (the view reads it when it does not hold it yet); a larger one is copied
// at once, after what waits.
bool Salvage::Keep(uint64_t offset, uint64_t length) {
  if (!copy_begun_ && !BeginCopy()) return false;
  ++outcome_.kept_frames;
  outcome_.kept_bytes += length;
  bool done = false;
  if (!KeepCopiedAhead(offset, length, &done)) return false;
  if (done) return true;
  const bool follows = run_size_ != 0 && RunEnd() == offset;
  const bool large = length > kReadThrough;
  if (!follows || large || !view_->Holds(offset, size_t(length))) {
    // What waits goes first: the view may move on for this frame.
    if (!WriteHeldRun() || !CopyRun()) return false;
  }
  if (run_size_ == 0) run_offset_ = offset;
  run_size_ += length;
  if (large) return CopyRunAndAhead();
  if (view_->Holds(offset, size_t(length))) return true;
  const ViewBytes bytes = view_->Fetch(offset, size_t(length));
  return bytes.data != nullptr || Fail(Failure::kReadSource, bytes.error);
}

// A frame kept where the copy holds bytes copied ahead: confirmed when it
// starts where the kept bytes end (*done, when it lies wholly among them;
// the rest of it and more ahead are copied when it runs past them); taken
// back when it starts elsewhere, and the frame is kept as any other.
bool Salvage::KeepCopiedAhead(uint64_t offset, uint64_t length, bool* done) {
  if (ahead_end_ <= RunEnd()) return true;
  if (offset != RunEnd()) return TakeBackAhead();
  *done = true;
  if (offset + length <= ahead_end_) {
    run_offset_ = offset + length;
    return true;
  }
  run_offset_ = ahead_end_;
  run_size_ = offset + length - ahead_end_;
  ahead_end_ = 0;
  return CopyRunAndAhead();
}

// Copies the kept bytes that wait and, in the same request, about
// kCopyAhead bytes behind them on trust, when the sink can give them back.
// A failure among the bytes ahead is no failure of the file: they are
// given back, and the file goes on without copying ahead, as the scan
// would meet whatever the failure was about if the bytes are kept.
bool Salvage::CopyRunAndAhead() {
  if (ahead_failed_ || !copy_.CanTakeBack() || RunEnd() >= size_)
    return CopyRun();
  // A long run goes out in pieces; the last one takes the bytes ahead.
  if (!CopyRun(/*leave=*/std::min(run_size_, kLongestCopy))) return false;
  if (Abandoned()) return false;
  const uint64_t kept = run_size_;
  const uint64_t copy_size = CopySize();
  const uint64_t copy_end =
      (copy_size + kept + kCopyAhead) / kAheadAlign * kAheadAlign;
  const uint64_t target =
      std::min(size_, run_offset_ + (copy_end - copy_size));
  const plat::CopyResult copied =
      copy_.CopyFrom(source_, run_offset_, target - run_offset_);
  const uint64_t count = uint64_t(copied.count);
  if (count == target - run_offset_) {
    run_offset_ += kept;
    run_size_ = 0;
    ahead_end_ = target;
    return true;
  }
  // Failed somewhere: the bytes ahead go back, and the kept ones that did
  // not go out are copied alone, which fails only for a fault of theirs.
  ahead_failed_ = true;
  if (count > kept) {
    if (const int error = copy_.TakeBack(count - kept))
      return Fail(Failure::kWrite, error);
  }
  run_offset_ += std::min(count, kept);
  run_size_ -= std::min(count, kept);
  return CopyRun();
}

// The bytes that the copy holds: the kept ones that went out, and those
// copied ahead of them.
uint64_t Salvage::CopySize() const {
  const uint64_t ahead = ahead_end_ > RunEnd() ? ahead_end_ - RunEnd() : 0;
  return outcome_.kept_bytes - run_size_ + ahead;
}

// Gives back the bytes copied ahead of the kept ones.
bool Salvage::TakeBackAhead() {
  if (ahead_end_ <= RunEnd()) return true;
  const uint64_t extra = ahead_end_ - RunEnd();
  ahead_end_ = 0;
  if (const int error = copy_.TakeBack(extra))
    return Fail(Failure::kWrite, error);
  return true;
}

// Writes the kept run from the view when the view holds all of it.
bool Salvage::WriteHeldRun() {
  if (run_size_ == 0 || !view_->Holds(run_offset_, size_t(run_size_)))
    return true;
  const ViewBytes bytes = view_->Fetch(run_offset_, size_t(run_size_));
  const plat::IoResult put = copy_.Write(bytes.data, size_t(run_size_));
  if (put.count != int64_t(run_size_)) return Fail(Failure::kWrite, put.error);
  run_offset_ += run_size_;
  run_size_ = 0;
  return true;
}

// Starts the copy with a fresh file header when the source's own is
// invalid, else with the good prefix.
bool Salvage::BeginCopy() {
  copy_begun_ = true;
  if (const int error = copy_.Begin(source_.Mode()))
    return Fail(Failure::kCreate, error);
  if (prefix_end_ < kFragmentHeaderSize) {
    uint8_t* header = buffer_.copy_area();
    BuildFragmentHeader(header, format_kind_);
    const plat::IoResult put = copy_.Write(header, kFragmentHeaderSize);
    if (put.count != int64_t{kFragmentHeaderSize})
      return Fail(Failure::kWrite, put.error);
    outcome_.fresh_header = true;
    outcome_.kept_bytes = kFragmentHeaderSize;
    return true;
  }
  run_offset_ = 0;
  run_size_ = prefix_end_;
  if (!CopyRun()) return false;
  outcome_.kept_bytes = prefix_end_;
  return true;
}

// Copies the kept bytes that wait but the last `leave`, in requests short
// enough that a request to drop the file is heard between them.
bool Salvage::CopyRun(uint64_t leave) {
  while (run_size_ > leave) {
    if (Abandoned()) return false;
    const uint64_t piece = std::min(run_size_ - leave, kLongestCopy);
    const plat::CopyResult run = copy_.CopyFrom(source_, run_offset_, piece);
    if (uint64_t(run.count) != piece) return FailCopy(run);
    run_offset_ += piece;
    run_size_ -= piece;
  }
  return true;
}

bool Salvage::FinishCopy() {
  if (!TakeBackAhead() || !WriteHeldRun() || !CopyRun()) return false;
  if (const int error = copy_.Commit()) return Fail(Failure::kCreate, error);
  return true;
}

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

bool Salvage::Fail(Failure failure, int error) {
  static constexpr const char* kWhat[] = {
      " open file",
      " read header part",
      " read frame header part",
      " read srcfile part",
      " for create destination file ",
      " writing fragment header part",
  };
  std::string what = kWhat[int(failure)];
  if (failure == Failure::kCreate) what += copy_.DestinationPath();
  outcome_.result = SalvageResult::kFailed;
  outcome_.has_error = true;
  outcome_.error = error;
  outcome_.message =
      "Error(" + std::to_string(error) + ")" + what + " - NO RECOVERY";
  return false;
}

bool Salvage::FailCopy(const plat::CopyResult& result) {
  return Fail(result.source_side ? Failure::kReadSource : Failure::kWrite,
              result.error);
}

}  // namespace

void SalvageFile(SalvageSource source, CopySink& copy,
                 SalvageReporter& reporter, const SalvageEnv& env) {
  SalvageOutcome outcome;
  try {
    outcome = Salvage(std::move(source), copy, env).Run();
  } catch (const std::bad_alloc&) {
    outcome = NoMemoryOutcome();
  }
  reporter.FileSalvaged(outcome);
}

SalvageOutcome NoMemoryOutcome() {
  SalvageOutcome outcome;
  outcome.result = SalvageResult::kFailed;
  outcome.message = "Error(No memory) for operation - NO RECOVERY";
  return outcome;
}

}  // namespace frg
