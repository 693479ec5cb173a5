// CopySink: where the salvage of one file puts its repaired copy.
//
// The salvage decides what the copy holds and hands it over in order: Begin
// once, when the first frame is kept; the fresh header or the good prefix;
// the kept frames; Commit once the copy is whole.  A sink that is destroyed
// without Commit leaves nothing behind.  DestinationCopy writes the copy into
// the destination tree; a check uses a sink that keeps nothing.
//
// Owned by one salvage call on the worker thread.
#ifndef FRG_RECOVERY_BASE_COPY_SINK_H_
#define FRG_RECOVERY_BASE_COPY_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace frg {

// The most bytes that one request to a sink copies from a source: a long
// run goes out in several, so that a request to drop the file is heard
// between them.
inline constexpr uint64_t kLongestCopy = 64u << 20;

class CopySink {
 public:
  virtual ~CopySink() = default;

  // Starts the copy, which gets the permission bits `mode` (the source's)
  // less the umask.  0 or the system's code.
  virtual int Begin(uint32_t mode) = 0;
  // Appends bytes built in memory (a fresh file header).
  virtual plat::IoResult Write(const uint8_t* bytes, size_t size) = 0;
  // Appends `size` bytes of `source` from `offset` on.
  virtual plat::CopyResult CopyFrom(plat::File& source, uint64_t offset,
                                    uint64_t size) = 0;
  // Puts the whole copy in place.  0 or the system's code.
  virtual int Commit() = 0;
  // Whether the sink can give back bytes it took: the salvage copies a
  // sink that can ahead of its scan, and takes back what turns out not to
  // be kept.
  virtual bool CanTakeBack() const { return false; }
  // Whether another thread gains by appending ranges of a source to the
  // sink (CopyFrom) while the salvage goes on: while the sink's copies move
  // the bytes inside the system, needing nothing of the salvage's thread.
  // A sink that moves no bytes (a check's) gains nothing by it, nor one
  // whose copies go through memory (across file systems), which would
  // read each kept byte once more.
  virtual bool CopiesBehind() const { return false; }
  // Removes the last `size` bytes taken.  0 or the system's code.
  virtual int TakeBack(uint64_t size) {
    (void)size;
    return -1;
  }
  // The path that the copy is meant for, as a failure to create it names it.
  virtual const std::string& DestinationPath() const = 0;
};

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_COPY_SINK_H_
