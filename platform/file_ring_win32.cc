// The requests of plat::File that Linux makes through an io_uring.  Windows
// has no read that refuses to wait for the disk and no hint that its own
// workers take: no piece is read, no hint is given, and the callers read
// and hint as they would have.
#include "platform/file.h"

namespace plat {

void File::ReadCachedPieces(std::span<CachedPiece> pieces) {
  for (CachedPiece& piece : pieces) piece.got = 0;
}

bool File::ReadAheadInBackground(uint64_t, uint64_t) { return false; }

}  // namespace plat
