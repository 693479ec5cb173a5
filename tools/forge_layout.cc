// The plan of one forged file and the salvage model over it.
#include "tools/forge_layout.h"

#include <algorithm>

namespace frg::forge {
namespace {

// Bytes kept behind the damage, so that the salvage's scan (which needs
// more than 1024 bytes between its start and the end of the file) runs.
constexpr uint64_t kMinTail = 1280;
// The salvage examines no signature within the last 48 bytes, and ends the
// walk when 48 bytes or fewer are left.
constexpr uint64_t kProbe = kFrameProbeSize;
// The salvage scans only when more than this lies behind its start.
constexpr uint64_t kScanThreshold = 1024;
// Streams of MixSeed.
constexpr uint64_t kLayoutStream = 1;

}  // namespace

uint64_t MixSeed(uint64_t seed, uint64_t stream) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (stream + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// ---------------------------------------------------------------------------
// Layout

Layout::Layout(const FileRecipe& recipe)
    : recipe_(recipe), rng_(MixSeed(recipe.seed, kLayoutStream)) {
  PlanTargets();
}

uint64_t Layout::Draw(uint64_t low, uint64_t high) {
  if (high <= low) return low;
  return low + rng_() % (high - low + 1);
}

uint32_t Layout::DrawHeaderLength() {
  if (recipe_.kind != kFormatSized) return kShortHeaderSize;
  return static_cast<uint32_t>(36 + 4 * Draw(0, 3));
}

uint32_t Layout::DrawDataSize() {
  return static_cast<uint32_t>(
      Draw(recipe_.frame_data.min, recipe_.frame_data.max));
}

// The chain before the damage takes a share of the target: none at all in
// one file of eight (the damage follows the file header at once), else 10
// to 60 percent; before a size-past-end header at least all but 512 KiB.
// Files whose damage is the whole chain's end or start chain up to the
// target itself.
void Layout::PlanTargets() {
  const uint64_t size = std::max<uint64_t>(recipe_.size, kFragmentHeaderSize);
  switch (recipe_.damage) {
    case Damage::kNone:
      prefix_target_ = size;
      break;
    case Damage::kTruncatedTail:
      prefix_target_ = std::max<uint64_t>(size, kFragmentHeaderSize + 1);
      break;
    case Damage::kBadHeader:
      prefix_target_ = std::max(size, kFragmentHeaderSize + kMinTail);
      break;
    default: {
      const uint64_t body = size - kFragmentHeaderSize;
      const uint64_t percent = Draw(0, 7) == 0 ? 0 : Draw(10, 60);
      prefix_target_ = kFragmentHeaderSize + body / 100 * percent;
      if (recipe_.damage == Damage::kSizePastEnd) {
        // The frames behind the header stay below MaxFrameData together,
        // so the chain before it takes the rest of the target.
        prefix_target_ =
            size - std::min<uint64_t>(size - prefix_target_, MaxFrameData / 2);
      }
      tail_target_ = size;
      break;
    }
  }
}

// Sizes of the next frame of a chain that should end near `end_target` and
// must not pass `hard_end` (end_target + 48 <= hard_end).  The frame that
// reaches the target is shrunk to land on it when the data range allows;
// *last tells whether the chain ends with this frame.
Layout::FrameSize Layout::ChainFrame(uint64_t end_target, uint64_t hard_end,
                                     bool* last) {
  const uint32_t header_length = DrawHeaderLength();
  uint64_t data_size = DrawDataSize();
  if (pos_ + header_length + data_size >= end_target) {
    const uint64_t want = end_target > pos_ + header_length
                              ? end_target - pos_ - header_length
                              : 0;
    data_size = std::clamp<uint64_t>(want, recipe_.frame_data.min,
                                     recipe_.frame_data.max);
  }
  if (pos_ + header_length + data_size > hard_end)
    data_size = hard_end - pos_ - header_length;
  *last = pos_ + header_length + data_size >= end_target;
  return {header_length, static_cast<uint32_t>(data_size)};
}

Piece Layout::Frame(uint32_t header_length, uint32_t data_size, uint64_t length,
                    Flaw flaw) {
  Piece piece;
  piece.type = PieceType::kFrame;
  piece.flaw = flaw;
  piece.offset = pos_;
  piece.header_length = header_length;
  piece.data_size = data_size;
  piece.length = length;
  pos_ += length;
  return piece;
}

Piece Layout::Garbage(uint64_t length) {
  Piece piece;
  piece.type = PieceType::kGarbage;
  piece.offset = pos_;
  piece.length = length;
  pos_ += length;
  return piece;
}

bool Layout::Next(Piece* piece) {
  for (;;) {
    switch (stage_) {
      case Stage::kFileHeader:
        piece->type = PieceType::kFileHeader;
        piece->flaw = recipe_.damage == Damage::kBadHeader
                          ? Flaw::kBadFileHeader
                          : Flaw::kNone;
        piece->offset = 0;
        piece->header_length = kFragmentHeaderSize;
        piece->data_size = 0;
        piece->length = kFragmentHeaderSize;
        pos_ = kFragmentHeaderSize;
        stage_ = Stage::kPrefix;
        return true;
      case Stage::kPrefix:
        if (NextPrefix(piece)) return true;
        break;
      case Stage::kDamage:
        if (NextDamage(piece)) return true;
        break;
      case Stage::kGap:
        stage_ = Stage::kTail;
        if (gap_ > 0) {
          *piece = Garbage(gap_);
          return true;
        }
        break;
      case Stage::kTail:
        if (NextTail(piece)) return true;
        break;
      case Stage::kDone:
        return false;
    }
  }
}

// The sound chain behind the file header.  In a truncated-tail file its
// last frame is cut inside its data (inside its header after the signature
// when it has fewer than two data bytes).
bool Layout::NextPrefix(Piece* piece) {
  if (pos_ >= prefix_target_) {
    const bool has_damage_point = recipe_.damage == Damage::kBrokenChain ||
                                  recipe_.damage == Damage::kSizePastEnd ||
                                  recipe_.damage == Damage::kOversizedFrame;
    stage_ = has_damage_point ? Stage::kDamage : Stage::kDone;
    return false;
  }
  bool last = false;
  const FrameSize frame = ChainFrame(prefix_target_, UINT64_MAX, &last);
  uint64_t length = uint64_t{frame.header_length} + frame.data_size;
  Flaw flaw = Flaw::kNone;
  if (last && recipe_.damage == Damage::kTruncatedTail) {
    flaw = Flaw::kCut;
    length = frame.data_size >= 2
                 ? frame.header_length + Draw(1, frame.data_size - 1)
                 : Draw(kFrameSignatureSize, frame.header_length - 1);
    stage_ = Stage::kDone;
  }
  *piece = Frame(frame.header_length, frame.data_size, length, flaw);
  return true;
}

// The damaged frame header.
bool Layout::NextDamage(Piece* piece) {
  const uint32_t header_length = DrawHeaderLength();
  switch (recipe_.damage) {
    case Damage::kBrokenChain: {
      const uint64_t max_garbage =
          std::clamp<uint64_t>(recipe_.size / 8, 64, 65536);
      const uint64_t garbage = Draw(kProbe, max_garbage);
      *piece = Frame(header_length, DrawDataSize(), header_length + garbage,
                     Flaw::kBadCheck);
      tail_target_ = std::max(tail_target_, pos_ + kMinTail);
      stage_ = Stage::kTail;
      return true;
    }
    case Damage::kOversizedFrame: {
      const uint64_t data_size =
          Draw(0, 1) == 0 ? MaxFrameData + 1
                          : Draw(MaxFrameData + 2, 2 * uint64_t{MaxFrameData});
      gap_ = Draw(0, 1) == 0 ? 0 : Draw(1, 256);
      *piece = Frame(header_length, static_cast<uint32_t>(data_size),
                     header_length, Flaw::kOversized);
      tail_target_ = std::max(tail_target_, pos_ + gap_ + kMinTail);
      stage_ = Stage::kGap;
      return true;
    }
    case Damage::kSizePastEnd: {
      gap_ = Draw(0, 1) == 0 ? 0 : Draw(1, 256);
      const uint64_t header_at = pos_;
      pos_ += header_length + gap_;
      PlanPastEndTail();
      const uint64_t behind = pos_ - header_at - header_length;
      pos_ = header_at;
      const uint64_t data_size = Draw(behind + 1, MaxFrameData);
      *piece = Frame(header_length, static_cast<uint32_t>(data_size),
                     header_length, Flaw::kPastEnd);
      stage_ = Stage::kGap;
      return true;
    }
    default:
      stage_ = Stage::kDone;
      return false;
  }
}

// The frames behind a size-past-end header, planned ahead: the header's
// DataSize must reach past them, so together with the gap they stay below
// MaxFrameData (a large --frame-data is cut down to fit).  Leaves pos_ at
// their end.
void Layout::PlanPastEndTail() {
  const uint64_t tail_start = pos_;
  const uint64_t room = MaxFrameData - 1 - gap_;
  tail_hard_end_ = tail_start + room;
  const uint64_t wanted =
      recipe_.size > tail_start ? recipe_.size - tail_start : 0;
  const uint64_t end_target =
      tail_start + std::clamp<uint64_t>(wanted, kMinTail, room - kProbe);
  past_end_tail_.clear();
  past_end_next_ = 0;
  bool last = false;
  while (!last) {
    const FrameSize frame = ChainFrame(end_target, tail_hard_end_, &last);
    past_end_tail_.push_back(frame);
    pos_ += uint64_t{frame.header_length} + frame.data_size;
  }
}

// The sound frames behind the damage, up to the end of the file.
bool Layout::NextTail(Piece* piece) {
  if (recipe_.damage == Damage::kSizePastEnd) {
    if (past_end_next_ == past_end_tail_.size()) {
      stage_ = Stage::kDone;
      return false;
    }
    const FrameSize frame = past_end_tail_[past_end_next_++];
    *piece =
        Frame(frame.header_length, frame.data_size,
              uint64_t{frame.header_length} + frame.data_size, Flaw::kNone);
    return true;
  }
  if (pos_ >= tail_target_) {
    stage_ = Stage::kDone;
    return false;
  }
  bool last = false;
  const FrameSize frame = ChainFrame(tail_target_, UINT64_MAX, &last);
  *piece = Frame(frame.header_length, frame.data_size,
                 uint64_t{frame.header_length} + frame.data_size, Flaw::kNone);
  return true;
}

// ---------------------------------------------------------------------------
// SalvageModel

SalvageModel::SalvageModel(uint64_t file_size) : file_size_(file_size) {}

bool SalvageModel::Feed(const Piece& piece) {
  switch (piece.type) {
    case PieceType::kFileHeader:
      if (piece.flaw == Flaw::kBadFileHeader) {
        // No walk: the prefix is empty and the scan is weighed from the end
        // of the file header.
        prefix_end_ = 0;
        EndWalk(kFragmentHeaderSize);
      } else {
        walking_ = true;
        position_ = prefix_end_ = kFragmentHeaderSize;
      }
      return false;
    case PieceType::kGarbage:
      // Bytes without the signature stop a walk that reaches them.
      if (walking_ && piece.offset == position_) {
        prefix_end_ = position_;
        EndWalk(position_);
      }
      return false;
    case PieceType::kFrame:
      if (walking_) WalkStep(piece);
      return ScanStep(piece);
  }
  return false;
}

// One step of the walk, at the frame that starts at the walk's position.
void SalvageModel::WalkStep(const Piece& frame) {
  prefix_end_ = position_;
  if (file_size_ - position_ <= kProbe || frame.flaw == Flaw::kBadCheck) {
    EndWalk(position_);
    return;
  }
  const uint64_t end = frame.offset + frame.header_length + frame.data_size;
  if (end >= file_size_ || frame.data_size > MaxFrameData) {
    EndWalk(frame.offset + frame.header_length);
    return;
  }
  position_ = end;
}

void SalvageModel::EndWalk(uint64_t position) {
  walking_ = false;
  position_ = position;
  scanning_ = file_size_ > position && file_size_ - position > kScanThreshold;
}

// One signature that the scan may meet: the frame's own header.
bool SalvageModel::ScanStep(const Piece& frame) {
  if (!scanning_ || scan_over_ || frame.offset < position_) return false;
  if (file_size_ - frame.offset <= kProbe) {
    scan_over_ = true;
    return false;
  }
  ++found_;
  if (frame.flaw == Flaw::kBadCheck) {
    position_ = frame.offset + kFrameSignatureSize;
    return false;
  }
  const uint64_t end = frame.offset + frame.header_length + frame.data_size;
  if (end > file_size_ || frame.data_size > MaxFrameData) {
    position_ = frame.offset + frame.header_length;
    return false;
  }
  position_ = end;
  return true;
}

}  // namespace frg::forge
