// Forging a disk image: the plan (which files, how each lies, where, and
// the filler between), the model of what a carve finds in each piece, and
// the writing of the image with the hashes of what a carve must write.
//
// The plan is made from the files' Layouts alone (no bytes), so the
// manifest's runs are known before anything is written; the bytes of one
// file at a time are then forged into memory and written at their offsets,
// zero filler is skipped (a hole), and the runs' hashes are read back from
// the finished image.  Integer arithmetic only, so the same recipe gives
// the same image on every host.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "tools/forge.h"
#include "tools/forge_bytes.h"
#include "tools/forge_layout.h"

namespace frg::forge {
namespace {

constexpr uint64_t kImageStream = 4;
constexpr uint64_t kFillerStream = 5;
constexpr uint64_t kSector = 512;
constexpr uint64_t kMinFileSize = 4096;
// Filler behind the furthest frame end that a carve takes in a piece.
constexpr uint64_t kGuard = 64;
// A mixed image's random stretches are at most this much longer than
// they must be; the zero stretches take the rest of the room.
constexpr uint64_t kRandomStretch = 1 << 20;
// The file inside a host: its size and its frames' data.
constexpr uint64_t kInsideMin = 4096;
constexpr uint64_t kInsideMax = 32768;
constexpr DataRange kInsideFrames{0, 4096};
constexpr size_t kChunk = size_t{1} << 20;

const PlacementStep kDefaultCycle[] = {
    {Placement::kWhole, Damage::kNone},
    {Placement::kWhole, Damage::kBrokenChain},
    {Placement::kCutAtFrame},
    {Placement::kWhole, Damage::kBadHeader},
    {Placement::kHost},
    {Placement::kWhole, Damage::kOversizedFrame},
    {Placement::kCutInFrame},
    {Placement::kWhole, Damage::kSizePastEnd},
};

// A frame of a forged file as its Layout plans it.
struct PlanFrame {
  uint64_t offset = 0;
  uint32_t header_length = 0;
  uint32_t data_size = 0;
  Flaw flaw = Flaw::kNone;
  // Where its header says that it ends.
  uint64_t end() const { return offset + header_length + data_size; }
};

// A forged file, planned: no bytes yet.
struct Source {
  FileRecipe recipe;
  uint64_t size = 0;
  bool header_valid = true;
  std::vector<PlanFrame> frames;
};

Source PlanSource(const FileRecipe& recipe) {
  Source source;
  source.recipe = recipe;
  Layout layout(recipe);
  Piece piece;
  while (layout.Next(&piece)) {
    source.size = piece.offset + piece.length;
    if (piece.type == PieceType::kFileHeader)
      source.header_valid = piece.flaw == Flaw::kNone;
    if (piece.type == PieceType::kFrame)
      source.frames.push_back(
          {piece.offset, piece.header_length, piece.data_size, piece.flaw});
  }
  return source;
}

// The bytes [from, to) of source `source` at image offset `offset`, with
// the filler before it; a host carries the file inside it.
struct ImagePiece {
  size_t source = 0;
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t offset = 0;
  const char* how = "whole";
  bool aligned = false;
  bool random_before = false;  // the filler before it is random, else zero
  uint64_t gap_before = 0;
  std::optional<size_t> inside;  // the file inside a host's frame
  uint64_t inside_at = 0;        // its offset in the host
  uint64_t reach = 0;  // how far past `to` a frame that a carve takes ends
};

ImagePiece MakePiece(size_t source, uint64_t from, uint64_t to,
                     const char* how = "whole", uint64_t offset = 0) {
  ImagePiece piece;
  piece.source = source;
  piece.from = from;
  piece.to = to;
  piece.how = how;
  piece.offset = offset;
  return piece;
}

// ---------------------------------------------------------------------------
// What a carve finds in a piece

class PieceModel {
 public:
  PieceModel(const Source& source, const ImagePiece& piece, uint64_t image_size)
      : source_(source), piece_(piece), image_size_(image_size) {}

  // The runs of the piece (hashes left for the writer), and how far past
  // its end the frames that they take reach.
  uint64_t Find(std::vector<ExpectedRun>* runs) {
    uint64_t taken = piece_.from;
    if (piece_.from == 0 && source_.header_valid) {
      const uint64_t end = Chain(kFragmentHeaderSize, runs, false);
      taken = std::max(taken, end);
    }
    for (size_t i = 0; i < source_.frames.size(); ++i) {
      const PlanFrame& frame = source_.frames[i];
      if (frame.offset < taken || !HeaderInside(frame) || !Takes(frame))
        continue;
      taken = Chain(frame.offset, runs, true);
    }
    return reach_;
  }

 private:
  bool HeaderInside(const PlanFrame& frame) const {
    return frame.offset >= piece_.from &&
           frame.offset + frame.header_length <= piece_.to;
  }
  uint64_t Image(uint64_t file_offset) const {
    return piece_.offset + file_offset - piece_.from;
  }
  // Whether a chain takes the frame: its header passes the check, its
  // data fit the limit and it ends within the image.
  bool Takes(const PlanFrame& frame) const {
    return frame.flaw != Flaw::kBadCheck && frame.data_size <= MaxFrameData &&
           Image(frame.end()) <= image_size_;
  }
  const PlanFrame* FrameAt(uint64_t offset) const {
    const auto at =
        std::lower_bound(source_.frames.begin(), source_.frames.end(), offset,
                         [](const PlanFrame& frame, uint64_t value) {
                           return frame.offset < value;
                         });
    return at != source_.frames.end() && at->offset == offset ? &*at : nullptr;
  }
  // The chain from `start` (a file header's end, or an orphan's first
  // frame) while the frames follow one another within the piece; its end.
  uint64_t Chain(uint64_t start, std::vector<ExpectedRun>* runs, bool orphan) {
    uint64_t position = start;
    uint64_t frames = 0;
    while (position < piece_.to) {
      const PlanFrame* frame = FrameAt(position);
      if (frame == nullptr || !HeaderInside(*frame) || !Takes(*frame)) break;
      position = frame->end();
      ++frames;
    }
    reach_ = std::max(reach_, position > piece_.to ? position - piece_.to : 0);
    const uint64_t first = orphan ? start : 0;
    runs->push_back({orphan, Image(first), position - first, frames,
                     source_.recipe.kind, 0});
    return position;
  }

  const Source& source_;
  const ImagePiece& piece_;
  const uint64_t image_size_;
  uint64_t reach_ = 0;
};

// ---------------------------------------------------------------------------
// The plan

class ImagePlan {
 public:
  explicit ImagePlan(const ImageRecipe& recipe)
      : recipe_(recipe), rng_(MixSeed(recipe.seed, kImageStream)) {}

  bool Make(std::string* error);

  const std::vector<Source>& sources() const { return sources_; }
  const std::vector<ImagePiece>& pieces() const { return pieces_; }
  std::vector<ExpectedRun> Runs() const;

 private:
  uint64_t Draw(uint64_t low, uint64_t high) {
    return high <= low ? low : low + rng_() % (high - low + 1);
  }
  uint64_t DrawSize(uint64_t low, uint64_t high);
  int32_t DrawKind();
  size_t AddSource(uint64_t size, Damage damage, DataRange frames);
  void PlanFiles();
  void PlanFile(const PlacementStep& step, int32_t* left);
  void PlanCut(size_t source, bool in_frame);
  void PlanHost();
  void PlanCutByEnd();
  void Push(ImagePiece piece);
  void EmitDue();
  bool Place(std::string* error);
  void SpreadRoom(uint64_t room);

  const ImageRecipe& recipe_;
  std::mt19937_64 rng_;
  uint64_t file_max_ = 0;
  std::vector<Source> sources_;
  std::vector<ImagePiece> pieces_;
  // Second pieces of cut files, each with the pieces still to go before it.
  std::vector<std::pair<int, ImagePiece>> waiting_;
};

// Even over the powers of two from `low` to `high`, then even within one.
uint64_t ImagePlan::DrawSize(uint64_t low, uint64_t high) {
  int steps = 0;
  while ((low << (steps + 1)) <= high && steps < 62) ++steps;
  const uint64_t floor = low << Draw(0, uint64_t(steps));
  return Draw(floor, std::min(high, floor * 2));
}

int32_t ImagePlan::DrawKind() {
  if (recipe_.kind != 0) return recipe_.kind;
  return Draw(0, 1) == 0 ? kFormatShort : kFormatSized;
}

size_t ImagePlan::AddSource(uint64_t size, Damage damage, DataRange frames) {
  FileRecipe recipe;
  recipe.kind = DrawKind();
  recipe.damage = damage;
  recipe.size = size;
  recipe.frame_data = frames;
  recipe.seed = rng_();
  sources_.push_back(PlanSource(recipe));
  return sources_.size() - 1;
}

void ImagePlan::PlanFiles() {
  // Room for files: a quarter of the image, shared out.
  const uint64_t share =
      recipe_.files > 0 ? recipe_.size / 4 / uint64_t(recipe_.files) : 0;
  file_max_ = std::clamp<uint64_t>(
      share, kMinFileSize, std::max(recipe_.max_file_size, kMinFileSize));
  int32_t left = recipe_.files - (recipe_.end_in_frame && recipe_.files > 0);
  const std::vector<PlacementStep> cycle =
      recipe_.cycle.empty()
          ? std::vector<PlacementStep>(std::begin(kDefaultCycle),
                                       std::end(kDefaultCycle))
          : recipe_.cycle;
  for (size_t step = 0; left > 0; ++step)
    PlanFile(cycle[step % cycle.size()], &left);
  for (auto& [delay, piece] : waiting_) pieces_.push_back(piece);
  waiting_.clear();
  if (recipe_.end_in_frame && recipe_.files > 0) PlanCutByEnd();
}

void ImagePlan::PlanFile(const PlacementStep& step, int32_t* left) {
  if (step.how == Placement::kHost && *left >= 2) {
    *left -= 2;
    return PlanHost();
  }
  --*left;
  const bool cut =
      step.how == Placement::kCutAtFrame || step.how == Placement::kCutInFrame;
  // A cut file gets frames enough to be cut.
  const uint64_t least =
      cut ? 4 * (uint64_t{recipe_.frame_data.max} + kFrameProbeSize) : 0;
  const uint64_t size = least + DrawSize(kMinFileSize, file_max_);
  const Damage damage =
      step.how == Placement::kWhole && step.damage != Damage::kTruncatedTail
          ? step.damage
          : Damage::kNone;
  const size_t source = AddSource(size, damage, recipe_.frame_data);
  if (cut) return PlanCut(source, step.how == Placement::kCutInFrame);
  Push(MakePiece(source, 0, sources_[source].size));
}

// Two pieces: cut where frame j begins, or inside its data; the second
// piece waits one to three pieces.  A file with too few frames stays whole.
void ImagePlan::PlanCut(size_t source, bool in_frame) {
  const Source& file = sources_[source];
  const size_t frames = file.frames.size();
  if (frames < 2) return Push(MakePiece(source, 0, file.size));
  // Both pieces keep a whole frame: a cut at frame j's start leaves frames
  // before it, a cut inside its data leaves frames behind it.
  const PlanFrame& frame =
      file.frames[in_frame ? Draw(0, frames - 2) : Draw(1, frames - 1)];
  uint64_t cut = frame.offset;
  if (in_frame && frame.data_size >= 2) {
    const uint64_t first = frame.offset + frame.header_length + 1;
    cut = Draw(first, frame.end() - 1);
    // On a block boundary of the file where one falls inside, as a disk
    // cuts a file.
    const uint64_t block = (frame.end() - 1) / 4096 * 4096;
    if (block >= first) cut = block;
  }
  Push(MakePiece(source, 0, cut, "first-piece"));
  waiting_.push_back(
      {int(Draw(1, 3)), MakePiece(source, cut, file.size, "second-piece")});
}

// A host with large frames and a small file inside one frame's data.
void ImagePlan::PlanHost() {
  const size_t inside =
      AddSource(Draw(kInsideMin, kInsideMax), Damage::kNone, kInsideFrames);
  const uint64_t inside_size = sources_[inside].size;
  const DataRange frames{uint32_t(inside_size + 64),
                         uint32_t(inside_size + 64 + 65536)};
  const size_t host = AddSource(
      std::max(DrawSize(kMinFileSize, file_max_), 3 * uint64_t{frames.max}),
      Damage::kNone, frames);
  const Source& file = sources_[host];
  const PlanFrame& frame = file.frames[Draw(0, file.frames.size() - 1)];
  const uint64_t first = frame.offset + frame.header_length + 1;
  ImagePiece piece = MakePiece(host, 0, file.size, "host");
  piece.inside = inside;
  piece.inside_at = Draw(first, frame.end() - inside_size - 1);
  Push(piece);
}

void ImagePlan::PlanCutByEnd() {
  const uint64_t least = 4 * (uint64_t{recipe_.frame_data.max} + 48);
  const size_t source = AddSource(least + DrawSize(kMinFileSize, file_max_),
                                  Damage::kNone, recipe_.frame_data);
  const Source& file = sources_[source];
  // The last frame with data enough to be cut inside them.
  for (size_t j = file.frames.size(); j-- > 0;) {
    const PlanFrame& frame = file.frames[j];
    if (frame.data_size < 2) continue;
    const uint64_t end =
        Draw(frame.offset + frame.header_length + 1, frame.end() - 1);
    pieces_.push_back(MakePiece(source, 0, end, "cut-by-end"));
    return;
  }
  pieces_.push_back(MakePiece(source, 0, file.size));
}

void ImagePlan::Push(ImagePiece piece) {
  pieces_.push_back(piece);
  EmitDue();
}

void ImagePlan::EmitDue() {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (--it->first > 0) {
      ++it;
      continue;
    }
    pieces_.push_back(it->second);
    it = waiting_.erase(it);
  }
}

bool ImagePlan::Make(std::string* error) {
  PlanFiles();
  return Place(error);
}

// Each piece's reach sets the least filler behind it; the room left is
// spread over the stretches (a mixed image's zero ones), and half the
// pieces are moved on to a sector boundary.
bool ImagePlan::Place(std::string* error) {
  uint64_t need = recipe_.first_offset;
  for (ImagePiece& piece : pieces_) {
    std::vector<ExpectedRun> ignored;
    piece.reach =
        PieceModel(sources_[piece.source], piece, UINT64_MAX).Find(&ignored);
    piece.aligned = Draw(0, 1) == 0;
    piece.random_before =
        recipe_.filler == FillerKind::kRandom ||
        (recipe_.filler == FillerKind::kMixed && Draw(0, 1) == 0);
    need += piece.to - piece.from + piece.reach + kGuard + kSector;
  }
  if (need > recipe_.size) {
    *error = "the image is too small for " + std::to_string(recipe_.files) +
             " files: give a larger --size or fewer --files";
    return false;
  }
  SpreadRoom(recipe_.size - need);
  return true;
}

// A mixed image's random stretches first, a little longer than they must
// be; the rest of the room over the other stretches by random weights.
void ImagePlan::SpreadRoom(uint64_t room) {
  const size_t count = pieces_.size();
  std::vector<uint64_t> extra(count + 1, 0), weights(count + 1, 0);
  const bool mixed = recipe_.filler == FillerKind::kMixed;
  uint64_t left = room, total = 0;
  for (size_t i = 0; i <= count; ++i) {
    if (mixed && i < count && pieces_[i].random_before) {
      extra[i] = Draw(0, std::min(kRandomStretch, room / (count + 1)));
      left -= extra[i];
    } else {
      weights[i] = Draw(1, 1000);
      total += weights[i];
    }
  }
  for (size_t i = 0; i <= count; ++i) extra[i] += left / total * weights[i];
  uint64_t at = recipe_.first_offset;
  uint64_t reach = 0;
  for (size_t i = 0; i < count; ++i) {
    ImagePiece& piece = pieces_[i];
    piece.offset = at + (i == 0 ? 0 : reach + kGuard) + extra[i];
    if (piece.aligned)
      piece.offset = (piece.offset + kSector - 1) / kSector * kSector;
    piece.gap_before = piece.offset - at;
    at = piece.offset + piece.to - piece.from;
    reach = piece.reach;
  }
  // The image's last file ends with the image.
  if (count > 0 && pieces_.back().how == std::string("cut-by-end")) {
    ImagePiece& last = pieces_.back();
    const uint64_t length = last.to - last.from;
    last.gap_before += recipe_.size - length - last.offset;
    last.offset = recipe_.size - length;
  }
}

std::vector<ExpectedRun> ImagePlan::Runs() const {
  std::vector<ExpectedRun> runs;
  for (const ImagePiece& piece : pieces_) {
    PieceModel(sources_[piece.source], piece, recipe_.size).Find(&runs);
    if (!piece.inside) continue;
    const Source& inside = sources_[*piece.inside];
    const ImagePiece at =
        MakePiece(*piece.inside, 0, inside.size, "inside",
                  piece.offset + piece.inside_at - piece.from);
    PieceModel(inside, at, recipe_.size).Find(&runs);
  }
  std::sort(runs.begin(), runs.end(),
            [](const ExpectedRun& a, const ExpectedRun& b) {
              return a.offset < b.offset;
            });
  return runs;
}

// ---------------------------------------------------------------------------
// Writing the image

struct StdioCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioCloser>;

int Seek(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, int64_t(offset), SEEK_SET);
#else
  return fseeko(file, off_t(offset), SEEK_SET);
#endif
}

// Writes the image from start to end: random filler written, zero filler
// passed over (a hole), each piece's bytes forged afresh.
class ImageWriter {
 public:
  ImageWriter(const ImageRecipe& recipe, const ImagePlan& plan,
              const std::string& path)
      : recipe_(recipe),
        plan_(plan),
        path_(path),
        filler_(MixSeed(recipe.seed, kFillerStream)),
        chunk_(new uint8_t[kChunk]) {}

  bool Write(std::string* error) {
    errno = 0;
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) return Fail("cannot create ", error);
    uint64_t at = 0;
    for (const ImagePiece& piece : plan_.pieces()) {
      if (!Filler(at, piece.offset, piece.random_before) || !Bytes(piece))
        return Fail("cannot write ", error);
      at = piece.offset + piece.to - piece.from;
    }
    if (!Filler(at, recipe_.size, recipe_.filler == FillerKind::kRandom))
      return Fail("cannot write ", error);
    errno = 0;
    if (std::fclose(file_.release()) != 0) return Fail("cannot write ", error);
    // A zero stretch at the end is a hole too.
    std::error_code failure;
    std::filesystem::resize_file(path_, recipe_.size, failure);
    if (!failure) return true;
    *error = "cannot write " + path_ + FailureReason(failure);
    return false;
  }

 private:
  bool Fail(const char* what, std::string* error) {
    *error = what + path_ + ErrnoReason(errno);
    return false;
  }

  bool Filler(uint64_t from, uint64_t to, bool random) {
    if (!random) return Seek(file_.get(), to) == 0;
    stream_.Restart();
    for (uint64_t at = from; at < to;) {
      const size_t part = size_t(std::min<uint64_t>(kChunk, to - at));
      stream_.Fill(filler_, chunk_.get(), part);
      if (std::fwrite(chunk_.get(), 1, part, file_.get()) != part) return false;
      at += part;
    }
    return true;
  }

  // The piece's file forged into memory, a host with the file inside it.
  bool Bytes(const ImagePiece& piece) {
    std::vector<uint8_t> bytes =
        ForgeToMemory(plan_.sources()[piece.source].recipe).bytes;
    if (piece.inside) {
      const std::vector<uint8_t> inside =
          ForgeToMemory(plan_.sources()[*piece.inside].recipe).bytes;
      std::copy(inside.begin(), inside.end(),
                bytes.begin() + long(piece.inside_at));
    }
    const size_t length = size_t(piece.to - piece.from);
    return std::fwrite(bytes.data() + piece.from, 1, length, file_.get()) ==
           length;
  }

  const ImageRecipe& recipe_;
  const ImagePlan& plan_;
  const std::string path_;
  ByteSource filler_;
  DataStream stream_;
  std::unique_ptr<uint8_t[]> chunk_;
  StdioFile file_;
};

// The hash of each run's bytes, read back from the finished image.
bool HashRuns(const std::string& path, std::vector<ExpectedRun>* runs,
              std::string* error) {
  errno = 0;
  StdioFile file(std::fopen(path.c_str(), "rb"));
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
  for (ExpectedRun& run : *runs) {
    if (!file || Seek(file.get(), run.offset) != 0) break;
    run.hash = kFnvOffset;
    for (uint64_t left = run.length; left > 0;) {
      const size_t part = size_t(std::min<uint64_t>(kChunk, left));
      if (std::fread(chunk.get(), 1, part, file.get()) != part) {
        *error = "cannot read " + path + ErrnoReason(errno);
        return false;
      }
      run.hash = Fnv1a64(chunk.get(), part, run.hash);
      left -= part;
    }
  }
  if (file) return true;
  *error = "cannot read " + path + ErrnoReason(errno);
  return false;
}

bool CheckImageRecipe(const ImageRecipe& recipe, std::string* error) {
  if (recipe.files < 0) {
    *error = "the file count must not be negative";
    return false;
  }
  return CheckKindAndFrameData(recipe.kind, recipe.frame_data, error);
}

// The pieces as the manifest lists them, a host's file inside it too.
std::vector<PlacedPiece> Placed(const ImagePlan& plan) {
  std::vector<PlacedPiece> placed;
  for (const ImagePiece& piece : plan.pieces()) {
    const Source& file = plan.sources()[piece.source];
    placed.push_back({piece.offset, piece.to - piece.from, file.size,
                      file.recipe.kind, file.recipe.damage, piece.how});
    if (!piece.inside) continue;
    const Source& inside = plan.sources()[*piece.inside];
    placed.push_back({piece.offset + piece.inside_at - piece.from, inside.size,
                      inside.size, inside.recipe.kind, Damage::kNone,
                      "inside"});
  }
  return placed;
}

}  // namespace

bool ForgeImage(const ImageRecipe& recipe, const std::string& path,
                ImageManifest* manifest, std::string* error) {
  if (!CheckImageRecipe(recipe, error)) return false;
  ImagePlan plan(recipe);
  if (!plan.Make(error)) return false;
  manifest->size = recipe.size;
  manifest->seed = recipe.seed;
  manifest->files = recipe.files;
  manifest->placed = Placed(plan);
  manifest->runs = plan.Runs();
  return ImageWriter(recipe, plan, path).Write(error) &&
         HashRuns(path, &manifest->runs, error);
}

}  // namespace frg::forge
