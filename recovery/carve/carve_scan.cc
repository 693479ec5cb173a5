// CarveScan: the runs in hand, and the examination of each start position
// that may begin something: a chain's next frame header, a file header, or
// the first frame of an orphan run.
#include "recovery/carve/carve_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "recovery/base/frame_scan.h"

namespace frg {

CarveScan::CarveScan(uint64_t image_size, CarveScanReporter& reporter,
                     uint64_t start)
    : image_size_(image_size),
      reporter_(reporter),
      position_(start),
      taken_until_(start) {
  // Allocated once, so that no run started deep in an image needs memory.
  chains_.reserve(kMaxRunsInHand);
}

// Whole windows first, searched with the vector search from one candidate
// (or one chain's next frame header) to the next; with `last`, the few
// positions at the end whose windows the bytes do not fill, one by one
// from a copy with zeros behind.
void CarveScan::Scan(const uint8_t* bytes, size_t size, bool last) {
  const uint64_t base = position_;
  const uint64_t body_end =
      size >= kCarveWindow ? base + size - kCarveWindow + 1 : base;
  uint64_t p = base;
  while (p < body_end) {
    p = NextCandidate(bytes, base, p, std::min(body_end, next_check_));
    if (p == body_end) break;
    ExamineAt(p, bytes + (p - base), true);
    ++p;
  }
  position_ = body_end;
  if (!last) return;
  uint8_t tail[2 * kCarveWindow] = {};
  const size_t held = size_t(base + size - body_end);
  std::memcpy(tail, bytes + (body_end - base), held);
  for (size_t i = 0; i < held; ++i) ExamineAt(body_end + i, tail + i, false);
  position_ = base + size;
}

uint64_t CarveScan::NextCandidate(const uint8_t* bytes, uint64_t base,
                                  uint64_t from, uint64_t to) const {
  if (from >= to) return to;
  const uint8_t* hit =
      FindMagicOrSignature(bytes + (from - base), size_t(to - from));
  return hit == nullptr ? to : base + uint64_t(hit - bytes);
}

// The chains whose next frame header is here go first: a frame that one
// of them takes is no orphan, and one that ends here leaves the position
// free for an orphan run of another generation.
void CarveScan::ExamineAt(uint64_t position, const uint8_t* window,
                          bool whole) {
  if (position == next_check_) AdvanceChains(position, window);
  if (!starting_ || position >= start_none_from_) return;
  if (whole && std::memcmp(window, kFragmentMagic, 8) == 0 &&
      CheckFragmentHeader(window)) {
    StartCarved(position, window);
  } else if (position >= taken_until_ &&
             std::memcmp(window, kFrameSignature, kFrameSignatureSize) == 0) {
    StartOrphan(position, window);
  }
}

void CarveScan::AdvanceChains(uint64_t position, const uint8_t* probe) {
  for (size_t i = 0; i < chains_.size();) {
    Chain& chain = chains_[i];
    if (chain.next_frame != position) {
      ++i;
      continue;
    }
    CompleteFrame(chain);
    if (Extend(chain, probe)) {
      ++i;
    } else {
      EndChain(i, RunEnd::kChainEnds);
    }
  }
  NoteNextCheck();
}

// Takes the frame whose header is the chain's next one, when it passes the
// check under the chain's generation and fits.
bool CarveScan::Extend(Chain& chain, const uint8_t* probe) {
  int32_t kind = chain.run.generation;
  uint64_t length = 0;
  if (!FrameFits(chain.next_frame, probe, &kind, &length)) return false;
  chain.run.generation = kind;
  chain.next_frame += length;
  taken_until_ = std::max(taken_until_, chain.next_frame);
  return true;
}

bool CarveScan::FrameFits(uint64_t position, const uint8_t* probe,
                          int32_t* kind, uint64_t* length) const {
  const std::optional<FrameLengths> lengths = MeasureFrame(probe, kind);
  if (!lengths || FrameDataTooLarge(*lengths) ||
      lengths->frame_length > image_size_ - position)
    return false;
  *length = lengths->frame_length;
  return true;
}

void CarveScan::StartCarved(uint64_t position, const uint8_t* header) {
  if (chains_.size() >= kMaxRunsInHand) {
    reporter_.HeaderPassedOver(position);
    return;
  }
  Chain chain;
  chain.run.id = next_id_++;
  chain.run.kind = CarveKind::kCarved;
  chain.run.offset = position;
  chain.run.end = position + kFragmentHeaderSize;
  chain.run.generation = FormatKindOfKind(FragmentHeaderKind(header));
  chain.next_frame = chain.run.end;
  taken_until_ = std::max(taken_until_, chain.next_frame);
  chains_.push_back(chain);
  NoteNextCheck();
  reporter_.RunStarted(chain.run);
}

// Orphan runs start only outside every run, where no chain is in hand.
void CarveScan::StartOrphan(uint64_t position, const uint8_t* probe) {
  int32_t kind = kFormatUnknown;
  uint64_t length = 0;
  if (chains_.size() >= kMaxRunsInHand ||
      !FrameFits(position, probe, &kind, &length))
    return;
  Chain chain;
  chain.run.id = next_id_++;
  chain.run.kind = CarveKind::kOrphan;
  chain.run.offset = position;
  chain.run.end = position;
  chain.run.generation = kind;
  chain.next_frame = position + length;
  taken_until_ = std::max(taken_until_, chain.next_frame);
  chains_.push_back(chain);
  NoteNextCheck();
  reporter_.RunStarted(chain.run);
}

void CarveScan::CompleteFrame(Chain& chain) {
  if (chain.next_frame <= chain.run.end) return;
  chain.run.end = chain.next_frame;
  ++chain.run.frames;
  reporter_.RunGrew(chain.run);
}

void CarveScan::EndChain(size_t index, RunEnd why) {
  const CarveRun run = chains_[index].run;
  chains_.erase(chains_.begin() + ptrdiff_t(index));
  reporter_.RunEnded(run, why);
}

void CarveScan::EndChainsBefore(uint64_t until, RunEnd why) {
  for (size_t i = 0; i < chains_.size();) {
    if (chains_[i].next_frame >= until) {
      ++i;
      continue;
    }
    CompleteFrame(chains_[i]);
    EndChain(i, why);
  }
  NoteNextCheck();
}

void CarveScan::NoteNextCheck() {
  next_check_ = UINT64_MAX;
  for (const Chain& chain : chains_)
    next_check_ = std::min(next_check_, chain.next_frame);
}

// Zero bytes begin no header: the chains that expect one there end with
// the frame before it whole, and the chains whose frames reach over the
// zeros go on.
void CarveScan::SkipZeros(uint64_t until) {
  EndChainsBefore(until, RunEnd::kChainEnds);
  position_ = until;
}

// A chain whose frame ends right where the unreadable bytes begin keeps
// it; every other chain's frame reaches into them and is dropped.  No run
// reaches past them any more, so orphan runs may start right behind.
void CarveScan::SkipUnreadable(uint64_t until) {
  EndChainsBefore(position_ + 1, RunEnd::kUnreadable);
  while (!chains_.empty()) EndChain(0, RunEnd::kUnreadable);
  NoteNextCheck();
  position_ = until;
  taken_until_ = until;
}

void CarveScan::Finish() {
  EndChainsBefore(position_ + 1, RunEnd::kImageEnds);
  while (!chains_.empty()) EndChain(0, RunEnd::kImageEnds);
  NoteNextCheck();
}

void CarveScan::Abandon() {
  while (!chains_.empty()) EndChain(0, RunEnd::kDropped);
  NoteNextCheck();
}

}  // namespace frg
