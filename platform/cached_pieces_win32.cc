// File::ReadCachedPieces on Windows, which has no read that refuses to wait
// for the disk: no piece is read, and the caller reads what it needs as it
// would have.
#include "platform/file.h"

namespace plat {

void File::ReadCachedPieces(std::span<CachedPiece> pieces) {
  for (CachedPiece& piece : pieces) piece.got = 0;
}

}  // namespace plat
