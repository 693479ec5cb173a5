// The plan of one forged file, piece by piece, and the model of what the
// salvage makes of that plan.
//
// A Layout hands out the pieces of a file in file order (the file header,
// frames, garbage) without any of their bytes: it only decides offsets and
// lengths, from a random stream of its own, so it can be run again and
// again and always gives the same plan for a FileRecipe.  The forge runs it
// once to learn the file size, once through the SalvageModel to learn what
// a repair keeps, and once more to write the bytes.
//
// The SalvageModel follows the salvage's rules over the pieces: the walk of
// the chain behind a valid file header, the scan's 1024-byte threshold, the
// 48 bytes at the end of the file where no signature is examined, and the
// size tests.  It needs no bytes, since a forged file holds the signature
// only at the frame headers of its plan and every sound header classifies
// as the file's own generation.
//
// Internal to frg_forge; one thread per object.
#ifndef FRG_TOOLS_FORGE_LAYOUT_H_
#define FRG_TOOLS_FORGE_LAYOUT_H_

#include <cstdint>
#include <random>
#include <vector>

#include "tools/forge.h"

namespace frg::forge {

// An independent random stream `stream` for a seed (SplitMix64 of both),
// so that the plan, the bytes and the files of a tree do not share draws.
uint64_t MixSeed(uint64_t seed, uint64_t stream);

enum class PieceType {
  kFileHeader,
  kFrame,    // a frame header; its data follows within the piece
  kGarbage,  // bytes without the signature
};

// What is wrong with a piece; kNone for a sound one.
enum class Flaw {
  kNone,
  kBadFileHeader,  // the file header fails its check
  kBadCheck,       // the frame header's check word is wrong; the piece holds
                   // the header and the garbage behind it (>= 48 bytes)
  kPastEnd,        // DataSize runs past EOF; the piece is the header alone
  kOversized,      // DataSize > MaxFrameData; the piece is the header alone
  kCut,            // the file ends inside this frame
};

struct Piece {
  PieceType type = PieceType::kGarbage;
  Flaw flaw = Flaw::kNone;
  uint64_t offset = 0;
  uint32_t header_length = 0;  // frames: 36, 40, 44 or 48
  uint32_t data_size = 0;      // frames: the DataSize field
  uint64_t length = 0;         // bytes of the file that the piece covers
};

class Layout {
 public:
  explicit Layout(const FileRecipe& recipe);
  // The next piece in file order; false after the last one.
  bool Next(Piece* piece);

 private:
  enum class Stage { kFileHeader, kPrefix, kDamage, kGap, kTail, kDone };
  struct FrameSize {
    uint32_t header_length;
    uint32_t data_size;
  };

  void PlanTargets();
  uint32_t DrawHeaderLength();
  uint32_t DrawDataSize();
  uint64_t Draw(uint64_t low, uint64_t high);
  FrameSize ChainFrame(uint64_t end_target, uint64_t hard_end, bool* last);
  Piece Frame(uint32_t header_length, uint32_t data_size, uint64_t length,
              Flaw flaw);
  Piece Garbage(uint64_t length);
  bool NextPrefix(Piece* piece);
  bool NextDamage(Piece* piece);
  bool NextTail(Piece* piece);
  void PlanPastEndTail();

  FileRecipe recipe_;
  std::mt19937_64 rng_;
  Stage stage_ = Stage::kFileHeader;
  uint64_t pos_ = 0;
  uint64_t prefix_target_ = 0;
  uint64_t gap_ = 0;
  uint64_t tail_target_ = 0;
  uint64_t tail_hard_end_ = UINT64_MAX;
  std::vector<FrameSize> past_end_tail_;  // size-past-end only, < 1 MiB
  size_t past_end_next_ = 0;
};

class SalvageModel {
 public:
  explicit SalvageModel(uint64_t file_size);
  // Feeds the pieces in file order.  True when the scan keeps this piece
  // as a block of the repaired copy.
  bool Feed(const Piece& piece);

  uint64_t prefix_end() const { return prefix_end_; }
  uint32_t found() const { return found_; }

 private:
  void WalkStep(const Piece& frame);
  bool ScanStep(const Piece& frame);
  void EndWalk(uint64_t position);

  uint64_t file_size_;
  bool walking_ = false;
  bool scanning_ = false;
  bool scan_over_ = false;
  uint64_t position_ = 0;
  uint64_t prefix_end_ = 0;
  uint32_t found_ = 0;
};

}  // namespace frg::forge

#endif  // FRG_TOOLS_FORGE_LAYOUT_H_
