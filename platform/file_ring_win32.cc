// The requests of plat::File that Linux makes through an io_uring.  Windows
// has no read that refuses to wait for the disk and no hint that its own
// workers take: no piece is read, no hint is given, and the callers read
// and hint as they would have; flushes are made one after the other.
#include "platform/file.h"

namespace plat {

void File::ReadCachedPieces(std::span<CachedPiece> pieces) {
  for (CachedPiece& piece : pieces) piece.got = 0;
}

bool File::ReadAheadInBackground(uint64_t, uint64_t) { return false; }

struct FileFlushes::Ring {};

FileFlushes::FileFlushes() = default;

FileFlushes::~FileFlushes() {
  if (!files_.empty()) {
    std::vector<int> ignored(files_.size());
    Finish(ignored);
  }
}

void FileFlushes::Start(std::span<File* const> files) {
  files_.assign(files.begin(), files.end());
}

void FileFlushes::Finish(std::span<int> errors) {
  for (size_t i = 0; i < files_.size() && i < errors.size(); ++i)
    errors[i] = files_[i]->SyncData();
  files_.clear();
}

}  // namespace plat
