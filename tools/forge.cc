// Forging one file: plan, expected repair, bytes.
//
// ForgeFile runs the file's Layout three times: once to learn its size,
// once through the SalvageModel to fill the manifest record (which comes
// ahead of the frame lines), and once to write the bytes while the model
// marks the kept frames, whose bytes are hashed on their way out.  Nothing
// is held but one chunk of bytes, so memory does not grow with the file.
#include "tools/forge.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "tools/forge_bytes.h"
#include "tools/forge_layout.h"

namespace frg::forge {
namespace {

constexpr uint64_t kByteStream = 2;
constexpr size_t kChunkSize = size_t{64} * 1024;
constexpr size_t kStdioBuffer = 1 << 20;

struct StdioCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioCloser>;

uint64_t PlannedSize(const FileRecipe& recipe) {
  Layout layout(recipe);
  Piece piece;
  uint64_t end = 0;
  while (layout.Next(&piece)) end = piece.offset + piece.length;
  return end;
}

// The manifest record of a file, kept frames not yet listed.
FileRecord PlanRecord(const FileRecipe& recipe, const std::string& path) {
  FileRecord record;
  record.path = path;
  record.kind = recipe.kind;
  record.damage = recipe.damage;
  record.size = PlannedSize(recipe);
  record.collected = IsFragmentPath(path);
  Layout layout(recipe);
  SalvageModel model(record.size);
  Piece piece;
  while (layout.Next(&piece)) {
    if (piece.flaw != Flaw::kNone && record.damage_at == kNoDamage)
      record.damage_at = piece.offset;
    if (model.Feed(piece)) ++record.frame_count;
  }
  record.prefix_end = model.prefix_end();
  record.found = model.found();
  if (!record.collected) {
    // The walk never takes the file: no salvage, no copy.
    record.found = 0;
    record.frame_count = 0;
  }
  record.expect_copy = record.frame_count > 0;
  return record;
}

// Writes the pieces of a file, hashing the frames that the salvage keeps.
class FileWriter {
 public:
  FileWriter(const FileRecipe& recipe, ByteSink* out, ManifestSink* manifest)
      : recipe_(recipe),
        source_(MixSeed(recipe.seed, kByteStream)),
        out_(out),
        manifest_(manifest),
        chunk_(new uint8_t[kChunkSize]) {}

  bool Write(const Piece& piece, bool kept) {
    switch (piece.type) {
      case PieceType::kFileHeader:
        return WriteFileHeader(piece);
      case PieceType::kGarbage:
        stream_.Restart();
        return WriteRandom(piece.length);
      case PieceType::kFrame:
        if (piece.flaw == Flaw::kBadCheck) return WriteBadFrame(piece);
        return WriteFrame(piece, kept);
    }
    return false;
  }

 private:
  bool Emit(const uint8_t* data, size_t size) {
    if (hashing_) hash_ = Fnv1a64(data, size, hash_);
    return out_->Write(data, size);
  }

  // Frame data or garbage, continuing the current run.
  bool WriteRandom(uint64_t size) {
    while (size > 0) {
      const size_t part =
          static_cast<size_t>(std::min<uint64_t>(size, kChunkSize));
      stream_.Fill(source_, chunk_.get(), part);
      if (!Emit(chunk_.get(), part)) return false;
      size -= part;
    }
    return true;
  }

  bool WriteFileHeader(const Piece& piece) {
    uint8_t header[kFragmentHeaderSize];
    BuildFileHeader(source_, recipe_.kind, CreatedDate(recipe_.seed),
                    piece.flaw == Flaw::kBadFileHeader, header);
    return Emit(header, sizeof header);
  }

  // A frame header and as much of its data as the piece covers (all of
  // it, none behind a header whose size does not fit, part of a cut one).
  bool WriteFrame(const Piece& piece, bool kept) {
    uint8_t header[kFrameProbeSize];
    BuildFrameHeader(source_, recipe_.kind, piece.header_length,
                     piece.data_size, header);
    hashing_ = kept && manifest_ != nullptr;
    hash_ = kFnvOffset;
    const size_t header_part = static_cast<size_t>(
        std::min<uint64_t>(piece.length, piece.header_length));
    stream_.Restart();
    const bool written =
        Emit(header, header_part) && WriteRandom(piece.length - header_part);
    if (hashing_) {
      manifest_->AddFrame(
          {piece.offset, static_cast<uint32_t>(piece.length), hash_});
    }
    hashing_ = false;
    return written;
  }

  // A header with a wrong check word and the garbage behind it.
  bool WriteBadFrame(const Piece& piece) {
    uint8_t probe[kFrameProbeSize];
    BuildBadFrameHeader(source_, stream_, recipe_.kind, piece.header_length,
                        piece.data_size, probe);
    return Emit(probe, sizeof probe) &&
           WriteRandom(piece.length - sizeof probe);
  }

  const FileRecipe& recipe_;
  ByteSource source_;
  DataStream stream_;
  ByteSink* out_;
  ManifestSink* manifest_;
  std::unique_ptr<uint8_t[]> chunk_;
  bool hashing_ = false;
  uint64_t hash_ = kFnvOffset;
};

bool CheckRecipe(const FileRecipe& recipe, std::string* error) {
  if (recipe.kind != kFormatShort && recipe.kind != kFormatSized) {
    *error = "kind must be 1 (short) or 3 (sized)";
    return false;
  }
  if (!recipe.frame_data.IsValid()) {
    *error = "frame data range must be MIN-MAX with MIN <= MAX <= " +
             std::to_string(MaxFrameData);
    return false;
  }
  return true;
}

}  // namespace

uint64_t Fnv1a64(const uint8_t* data, size_t size, uint64_t state) {
  constexpr uint64_t kPrime = 1099511628211ull;
  for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * kPrime;
  return state;
}

bool VectorSink::Write(const uint8_t* data, size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
  return true;
}

bool StdioSink::Write(const uint8_t* data, size_t size) {
  if (std::fwrite(data, 1, size, file_) == size) return true;
  error_ = errno;
  return false;
}

std::string FailureReason(const std::error_code& code) {
  return " (" + std::to_string(code.value()) + ": " + code.message() + ")";
}

std::string ErrnoReason(int code) {
  if (code == 0) return {};
  return FailureReason(std::error_code(code, std::generic_category()));
}

bool CheckKindAndFrameData(int32_t kind, const DataRange& frame_data,
                           std::string* error) {
  if (kind != 0 && kind != kFormatShort && kind != kFormatSized) {
    *error = "kind must be 0 (mixed), 1 (short) or 3 (sized)";
    return false;
  }
  if (!frame_data.IsValid()) {
    *error = "frame data range must be MIN-MAX with MIN <= MAX <= " +
             std::to_string(MaxFrameData);
    return false;
  }
  return true;
}

void ManifestCollector::BeginFile(const FileRecord& record) {
  records_.push_back(record);
}

void ManifestCollector::AddFrame(const KeptFrame& frame) {
  records_.back().kept.push_back(frame);
}

bool ForgeFile(const FileRecipe& recipe, const std::string& path, ByteSink* out,
               ManifestSink* manifest, std::string* error) {
  if (!CheckRecipe(recipe, error)) return false;
  const FileRecord record = PlanRecord(recipe, path);
  if (manifest != nullptr) manifest->BeginFile(record);
  Layout layout(recipe);
  SalvageModel model(record.size);
  FileWriter writer(recipe, out, record.collected ? manifest : nullptr);
  Piece piece;
  while (layout.Next(&piece)) {
    if (!writer.Write(piece, model.Feed(piece))) {
      *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

ForgedFile ForgeToMemory(const FileRecipe& recipe, const std::string& path) {
  VectorSink sink;
  ManifestCollector manifest;
  std::string error;
  ForgedFile forged;
  if (!ForgeFile(recipe, path, &sink, &manifest, &error)) return forged;
  forged.bytes = std::move(sink.bytes());
  forged.record = std::move(manifest.records().front());
  return forged;
}

bool ForgeFileAt(const FileRecipe& recipe, const std::string& file_path,
                 const std::string& manifest_path, ManifestSink* manifest,
                 std::string* error) {
  // The buffer outlives the stream that uses it.
  std::unique_ptr<char[]> buffer(new char[kStdioBuffer]);
  errno = 0;
  StdioFile file(std::fopen(file_path.c_str(), "wb"));
  if (file == nullptr) {
    *error = "cannot create " + file_path + ErrnoReason(errno);
    return false;
  }
  std::setvbuf(file.get(), buffer.get(), _IOFBF, kStdioBuffer);
  StdioSink sink(file.get());
  bool ok = ForgeFile(recipe, manifest_path, &sink, manifest, error);
  if (!ok && sink.error() != 0)
    *error = "cannot write " + file_path + ErrnoReason(sink.error());
  // Buffered bytes go out at the close, so a full disk may show only here.
  errno = 0;
  if (std::fclose(file.release()) != 0 && ok) {
    *error = "cannot write " + file_path + ErrnoReason(errno);
    ok = false;
  }
  return ok;
}

}  // namespace frg::forge
