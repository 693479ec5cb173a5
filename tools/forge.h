// frg-forge, the sample maker: fragment files (".FRG") and trees of them,
// intact or damaged in named ways, together with a manifest that says what
// a repair of each file must hold.  The layout of the files, and what a
// repair keeps of them, are those of docs/format.md.
//
// Everything is deterministic for a seed: the same FileRecipe or TreeRecipe
// gives the same bytes and the same manifest on every run and host.  Files
// are written as a stream through a ByteSink, so memory stays the same for a
// file of a few KiB and one of several GiB.
//
// A forged file holds the frame signature "IDHEADER" only at the start of
// the frame headers that it was built with (sound or deliberately damaged
// ones); frame data, garbage and header fields never form it by accident.
// Every sound frame header classifies as its own generation.
//
// Damage kinds, each at one point of the file (the record's damage_at):
//   none             a valid header and an unbroken chain of frames to EOF.
//   broken-chain     a sound chain, then a frame header whose check word is
//                    wrong, then garbage without the signature, then sound
//                    frames to EOF.
//   bad-header       the 56-byte file header fails its check (one flipped bit
//                    in Check or Magic; with a flipped "FILE" bit Check may
//                    be made right again), then sound frames to EOF.
//   size-past-end    a sound chain, then a frame header whose DataSize (at
//                    most MaxFrameData) runs past EOF, then sound frames
//                    behind that header (together less than MaxFrameData).
//   truncated-tail   an intact file cut inside its last frame.
//   oversized-frame  a sound chain, then a frame header whose DataSize is
//                    above MaxFrameData, then sound frames behind its header.
// Damaged files other than truncated-tail keep more than 1024 bytes behind
// the damage, so that the salvage's scan runs over them.
//
// Manifest, a plain text file (UTF-8, LF line ends):
//   # frg-forge manifest 1
//   file kind=K damage=NAME size=N damage-at=N|- prefix-end=N found=N
//        frames=N copy=0|1 collected=0|1 path=PATH
//   frame OFFSET SIZE HASH
// (the file line is one line; it is wrapped here).  One "file" line per
// file, followed by one "frame" line per frame that the salvage keeps from
// it, in ascending OFFSET.  Lines starting with "#" are comments.
//   kind        1 (short) or 3 (sized): the Kind of the file header.
//   damage      one of the names above.
//   size        file size in bytes.
//   damage-at   offset of the damaged structure: the bad frame header, the
//               frame header whose size does not fit, the cut frame, 0 for a
//               bad file header; "-" for an intact file.
//   prefix-end  where the unbroken chain behind a valid file header ends:
//               the good prefix that a repaired copy starts with; 0 when
//               the file header is invalid (the copy gets a fresh header).
//   found       signatures that the salvage's scan meets (kept or not).
//   frames      number of "frame" lines that follow.
//   copy        1 when the salvage writes a repaired copy (frames > 0).
//   collected   1 when the name ends in ".FRG" in any letter case, so that
//               the tree walk takes the file; files with 0 are never
//               salvaged and carry no frame lines.
//   path        the file's path relative to the tree root with "/" between
//               folders (for a single file: the path it was written to); it
//               runs to the end of the line and may hold spaces.
//   frame       source offset (decimal), frame size in bytes (decimal), and
//               the 64-bit FNV-1a hash of the frame's bytes (header and
//               data) as 16 lower-case hexadecimal digits.
// A repaired copy is as docs/format.md says ("The repaired copy"): bytes
// [0, prefix-end) of the source (or a fresh file header when prefix-end is
// 0), then every listed frame, back to back in the listed order.
//
// Disk images (ForgeImage) hold forged files at random offsets between
// stretches of filler, as a disk whose file system is gone holds them,
// with a manifest of what a carve of the image must find; see "FileIo
// images" below.
//
// Threads: no shared state; any thread may forge, one file per call.
#ifndef FRG_TOOLS_FORGE_H_
#define FRG_TOOLS_FORGE_H_

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "recovery/base/fragment_format.h"

namespace frg::forge {

enum class Damage {
  kNone,
  kBrokenChain,
  kBadHeader,
  kSizePastEnd,
  kTruncatedTail,
  kOversizedFrame,
};
inline constexpr Damage kAllDamages[] = {
    Damage::kNone,        Damage::kBrokenChain,   Damage::kBadHeader,
    Damage::kSizePastEnd, Damage::kTruncatedTail, Damage::kOversizedFrame,
};

// "none", "broken-chain", ... as in the manifest and on the command line.
const char* DamageName(Damage damage);
bool ParseDamage(std::string_view text, Damage* damage);

// Frame data sizes, drawn evenly from [min, max]; max <= MaxFrameData.
struct DataRange {
  uint32_t min = 0;
  uint32_t max = 65536;
  // MIN <= MAX <= MaxFrameData.
  bool IsValid() const { return min <= max && max <= MaxFrameData; }
};
// "N" or "MIN-MAX".  False with a message in *error for anything else.
bool ParseDataRange(std::string_view text, DataRange* range,
                    std::string* error);

// One file.  `size` is a target: the file ends near it, but a damaged file
// is made at least as long as its damage needs.
struct FileRecipe {
  int32_t kind = kFormatShort;  // kFormatShort or kFormatSized
  Damage damage = Damage::kNone;
  uint64_t size = 1 << 20;
  DataRange frame_data;
  uint64_t seed = 1;
};

// A frame that the salvage keeps: where it starts, its length, and the
// FNV-1a hash of its bytes.
struct KeptFrame {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint64_t hash = 0;
  bool operator==(const KeptFrame&) const = default;
};

inline constexpr uint64_t kNoDamage = UINT64_MAX;

// One file of the manifest.
struct FileRecord {
  std::string path;
  int32_t kind = kFormatShort;
  Damage damage = Damage::kNone;
  uint64_t size = 0;
  uint64_t damage_at = kNoDamage;
  uint64_t prefix_end = 0;
  uint32_t found = 0;
  uint64_t frame_count = 0;  // frames kept; `kept` fills up to this
  bool expect_copy = false;
  bool collected = true;
  std::vector<KeptFrame> kept;
  bool operator==(const FileRecord&) const = default;
};

// 64-bit FNV-1a, continued from `state`.
inline constexpr uint64_t kFnvOffset = 14695981039346656037ull;
uint64_t Fnv1a64(const uint8_t* data, size_t size, uint64_t state = kFnvOffset);

// True when the walk of a tree takes the file at `path`: the engine's rule
// (IsFragmentName, recovery/fragment_format.h) on its last path part.
bool IsFragmentPath(std::string_view path);

// The system's reason for a failed request, as " (13: Permission denied)",
// to follow a "cannot ..." message.  ErrnoReason takes the C library's errno
// (of fopen, fwrite, fclose); nothing when it is 0, since then the library
// gave no reason.
std::string FailureReason(const std::error_code& code);
std::string ErrnoReason(int code);

// The checks that a tree's and an image's recipe share: the kind is 0
// (mixed), short or sized, and the frame data range is valid.  False with
// *error set when one fails.
bool CheckKindAndFrameData(int32_t kind, const DataRange& frame_data,
                           std::string* error);

// Where forged bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// Appends to a vector (tests, fuzzers).
class VectorSink : public ByteSink {
 public:
  bool Write(const uint8_t* data, size_t size) override;
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes to an open stdio stream that the caller owns.  After a failed
// Write, error() holds the C library's errno of the failure.
class StdioSink : public ByteSink {
 public:
  explicit StdioSink(std::FILE* file) : file_(file) {}
  bool Write(const uint8_t* data, size_t size) override;
  int error() const { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

// Receives the manifest while files are made: BeginFile with the file's
// record (its `kept` still empty), then AddFrame for each kept frame.
class ManifestSink {
 public:
  virtual ~ManifestSink() = default;
  virtual void BeginFile(const FileRecord& record) = 0;
  virtual void AddFrame(const KeptFrame& frame) = 0;
};

// Collects the records in memory.
class ManifestCollector : public ManifestSink {
 public:
  void BeginFile(const FileRecord& record) override;
  void AddFrame(const KeptFrame& frame) override;
  std::vector<FileRecord>& records() { return records_; }

 private:
  std::vector<FileRecord> records_;
};

// Writes the manifest text to a stream that the caller owns.
class ManifestWriter : public ManifestSink {
 public:
  explicit ManifestWriter(std::ostream& out);
  void BeginFile(const FileRecord& record) override;
  void AddFrame(const KeptFrame& frame) override;

 private:
  std::ostream& out_;
};

// Reads a manifest text.  False with "line N: ..." in *error when a line
// does not parse or a file's frame lines do not match its frames count.
bool ReadManifest(std::istream& in, std::vector<FileRecord>* records,
                  std::string* error);

// Forges one file into `out`; `path` is the name that the manifest gives
// it.  `manifest` may be null.  False with a message in *error for a recipe
// that cannot be made or a sink that fails.
bool ForgeFile(const FileRecipe& recipe, const std::string& path, ByteSink* out,
               ManifestSink* manifest, std::string* error);

// Forges one file into memory, for tests and fuzzers.  The recipe must be
// valid (it is the caller's own).
struct ForgedFile {
  std::vector<uint8_t> bytes;
  FileRecord record;
};
ForgedFile ForgeToMemory(const FileRecipe& recipe,
                         const std::string& path = "sample.FRG");

// Forges one file at `file_path` (replaced when it exists).  The manifest
// names it `manifest_path`.  A file that cannot be created or written
// fails with "cannot create FILE (REASON)" or "cannot write FILE (REASON)".
bool ForgeFileAt(const FileRecipe& recipe, const std::string& file_path,
                 const std::string& manifest_path, ManifestSink* manifest,
                 std::string* error);

// A tree of files spread over nested folders.  `size` is the target of the
// whole tree.  Without `damage` the damage kinds are mixed (each kind in
// turn over the fragment files, so some files stay intact); with kind 0
// both generations are mixed.  About three in ten files get a name that the
// walk does not take (".frg.bak", ".frgx", ".txt"); the others end in
// ".FRG" in several letter cases.  Folders nest at random (the second
// always inside the first); one folder in four has a name ending in ".frg".
// Each folder and the root get a file once there are enough files.
struct TreeRecipe {
  uint64_t seed = 1;
  uint64_t size = 16 << 20;
  DataRange frame_data;
  int32_t files = 20;
  int32_t folders = 5;
  int32_t kind = 0;  // 0: mixed, else kFormatShort or kFormatSized
  std::optional<Damage> damage;
};

// What a tree holds, before anything is written: folders (relative, "/"
// between parts, parents before children) and files with their recipes.
struct TreePlan {
  struct Entry {
    std::string path;
    FileRecipe recipe;
  };
  std::vector<std::string> folders;
  std::vector<Entry> files;
};
TreePlan PlanTree(const TreeRecipe& recipe);

struct ForgeTotals {
  uint64_t files = 0;
  uint64_t fragment_files = 0;  // files that the walk takes
  uint64_t folders = 0;         // below the root
  uint64_t bytes = 0;
};

// Creates `root` (and its parents) when missing and forges the tree into
// it; existing files of the same names are replaced.  A folder that cannot
// be made fails with "cannot create folder PATH (REASON)".  `manifest` and
// `totals` may be null.
bool ForgeTree(const TreeRecipe& recipe, const std::string& root,
               ManifestSink* manifest, ForgeTotals* totals, std::string* error);

// ---------------------------------------------------------------------------
// Disk images
//
// An image holds forged files at random offsets, half of them on a
// 512-byte sector boundary, between stretches of filler: zero bytes (left
// as holes of the image file where the system makes them, so a large
// image costs little disk) and random bytes without a frame signature.
// How each file lies there:
//   whole         the file, with the damage that the placement gives it;
//   cut-at-frame  an intact file in two pieces, cut where a frame begins,
//                 the second piece further on with other data between;
//   cut-in-frame  the same, cut inside a frame's data;
//   host          an intact file with a small intact file inside the data
//                 of one of its frames (the two count as two files);
//   cut-by-end    the image's last file, intact, cut off by the end of the
//                 image inside a frame's data.
// The filler behind a piece is longer than any frame that a carve takes
// there reaches past the piece's end, so what a carve finds in a piece
// does not depend on what lies behind it.  Whole files take the damage
// kinds other than truncated-tail.
//
// Image manifest, a plain text file (LF line ends):
//   # frg-forge image manifest 1
//   image size=N seed=N files=N
//   placed offset=N length=N file-size=N kind=K damage=NAME how=HOW
//   carved offset=N length=N frames=N generation=K hash=H
//   orphan offset=N length=N frames=N generation=K hash=H
// One "placed" line per piece of a file in the image, in image order (HOW
// as above, "first-piece"/"second-piece" for the two pieces of a cut file,
// "inside" for a file inside a host's frame); then one "carved" or
// "orphan" line per file that a carve writes, in offset order.  A carved
// file is the image's bytes [offset, offset + length); an orphan file is a
// fresh 56-byte file header of generation K (1 short, 3 sized) followed by
// those bytes.  H is the 64-bit FNV-1a hash of those image bytes, 16
// lower-case hexadecimal digits.

enum class Placement {
  kWhole,
  kCutAtFrame,
  kCutInFrame,
  kHost,
};

struct PlacementStep {
  Placement how = Placement::kWhole;
  Damage damage = Damage::kNone;  // of a whole file; the others are intact
};

enum class FillerKind {
  kMixed,   // zero stretches (holes) and short random ones
  kZero,    // zero stretches only: a sparse image
  kRandom,  // random stretches only: every byte on disk
};

struct ImageRecipe {
  uint64_t seed = 1;
  uint64_t size = 64 << 20;
  int32_t files = 20;
  int32_t kind = 0;  // 0: mixed, else kFormatShort or kFormatSized
  DataRange frame_data;
  // Files are drawn from 4 KiB up to this size (fewer bytes when the image
  // has too little room for them), evenly over the powers of two between.
  uint64_t max_file_size = 4 << 20;
  FillerKind filler = FillerKind::kMixed;
  uint64_t first_offset = 0;  // no file begins before this offset
  bool end_in_frame = true;   // the last file is cut by the image's end
  // The placements that the files take in turn; empty: every placement,
  // the whole files with each damage kind in turn.
  std::vector<PlacementStep> cycle;
};

// A piece of a forged file in the image.
struct PlacedPiece {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t file_size = 0;
  int32_t kind = kFormatShort;
  Damage damage = Damage::kNone;
  std::string how;
  bool operator==(const PlacedPiece&) const = default;
};

// A file that a carve of the image writes.
struct ExpectedRun {
  bool orphan = false;
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t frames = 0;
  int32_t generation = kFormatShort;
  uint64_t hash = 0;
  bool operator==(const ExpectedRun&) const = default;
};

struct ImageManifest {
  uint64_t size = 0;
  uint64_t seed = 0;
  int32_t files = 0;
  std::vector<PlacedPiece> placed;
  std::vector<ExpectedRun> runs;
  bool operator==(const ImageManifest&) const = default;
};

// Forges the image at `path` (replaced when it exists) and fills
// `manifest`.  False with a message in *error for a recipe that cannot be
// made ("the image is too small for ...") or a file that cannot be
// written ("cannot write FILE (REASON)").
bool ForgeImage(const ImageRecipe& recipe, const std::string& path,
                ImageManifest* manifest, std::string* error);

void WriteImageManifest(const ImageManifest& manifest, std::ostream& out);
// False with "line N: ..." in *error when a line does not parse.
bool ReadImageManifest(std::istream& in, ImageManifest* manifest,
                       std::string* error);

}  // namespace frg::forge

#endif  // FRG_TOOLS_FORGE_H_
