// The real FileIo: each request handed to the file.
#include "recovery/base/file_io.h"

namespace frg {

namespace {

// Passes each request unchanged to the file and returns that file's result. Reads by ReadNext or
// ReadSectorsAt and the flushes use the base class's forwarding defaults.
class RealFileIo final : public FileIo {
 public:
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    return file.ReadAt(buffer, count, offset);
  }
  plat::IoResult Write(plat::File& file, const void* buffer,
                       int64_t count) override {
    return file.Write(buffer, count);
  }
  plat::CopyResult CopyRange(plat::File& to, plat::File& from, uint64_t offset,
                             int64_t count, uint8_t* buffer,
                             size_t buffer_size) override {
    return to.CopyRangeFrom(from, offset, count, buffer, buffer_size);
  }
  // Overridden because the base version reads nothing and sets each piece's got to 0.
  void ReadCachedPieces(plat::File& file,
                        std::span<plat::CachedPiece> pieces) override {
    file.ReadCachedPieces(pieces);
  }
};

}  // namespace

// The first call builds the one shared object, which has no fields.
FileIo& FileIo::Real() {
  static RealFileIo real;
  return real;
}

}  // namespace frg
