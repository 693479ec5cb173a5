// FileIo: how the engine moves the bytes of source files and of copies.
//
// Every read of a source and every write or copy into a repaired copy goes
// through a FileIo, which the job (and each salvage) is given.  The real one,
// FileIo::Real(), hands each request to the file itself (platform/file.h),
// so the shipped programs read and write exactly as the system calls they
// make.  The tests give the engine a FileIo of their own that fails requests
// on purpose (a read error of the medium in the middle of a file, a disk
// that fills up part way), which no real fault on a test machine produces
// on demand; so the failure paths are tested without any test code in the
// programs.
//
// Opening files, their sizes and read-ahead hints go to the files
// directly: a failure there is made by real means in the tests (a file
// that vanishes, a folder that cannot be written).  Reads from the cache
// of bytes that may be needed (ReadCachedPieces) go through the FileIo, and
// a FileIo that reads none of them, as the tests' own does, leaves every
// read to ReadAt, where its faults are made.
//
// A FileIo may be used by one thread at a time per file; the real one keeps
// no state.
#ifndef FRG_RECOVERY_BASE_FILE_IO_H_
#define FRG_RECOVERY_BASE_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file.h"

namespace frg {

class FileIo {
 public:
  virtual ~FileIo() = default;

  // As plat::File::ReadAt, Write and CopyRangeFrom.
  virtual plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                                uint64_t offset) = 0;
  virtual plat::IoResult Write(plat::File& file, const void* buffer,
                               int64_t count) = 0;
  virtual plat::CopyResult CopyRange(plat::File& to, plat::File& from,
                                     uint64_t offset, int64_t count,
                                     uint8_t* buffer, size_t buffer_size) = 0;
  // As plat::File::ReadNext.
  virtual plat::IoResult ReadNext(plat::File& file, void* buffer, int64_t count,
                                  plat::Wakeup* wake) {
    return file.ReadNext(buffer, count, wake);
  }
  // As plat::File::ReadSectorsAt.
  virtual plat::IoResult ReadSectorsAt(plat::File& file, void* buffer,
                                       int64_t count, uint64_t offset) {
    return file.ReadSectorsAt(buffer, count, offset);
  }
  // As plat::FileFlushes::Start and Finish: the bytes of whole copies
  // made durable in the background.
  virtual void StartFlushes(plat::FileFlushes& flushes,
                            std::span<plat::File* const> files) {
    flushes.Start(files);
  }
  virtual void FinishFlushes(plat::FileFlushes& flushes,
                             std::span<int> errors) {
    flushes.Finish(errors);
  }
  // As plat::File::ReadCachedPieces; a FileIo that has no cache reads none.
  virtual void ReadCachedPieces(plat::File& file,
                                std::span<plat::CachedPiece> pieces) {
    (void)file;
    for (plat::CachedPiece& piece : pieces) piece.got = 0;
  }

  // The disk that the programs use: each request as the file makes it.
  static FileIo& Real();
};

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_FILE_IO_H_
