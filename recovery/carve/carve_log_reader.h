// What a destination's CarveLog.txt says of the last carve into it, read
// back: the image that it carved (as the log names it, and its
// fingerprint), its range, and whether it ran to its end or where it
// stopped.  The rules that a carve follows by it are carve_history.h's.
//
// A log grows run after run and a carve of a large disk writes a line for
// each of its files, so the last carve's block may lie any distance before
// the log's end.  The log is read backwards from its end, a chunk at a
// time, until the first line of the last carve's block (its start line:
// "<day>.<month> <time>  Starting Carve") is found, and that block is then
// read forward, a line at a time; nothing but a chunk and one line is held,
// whatever the log's size.  A line longer than any that a carve writes is
// passed over.  A block whose opening lines are not all there (it does not
// name its image, does not reach its destination's line, the last of them,
// or holds zeros before that, where a cut lost written bytes) is a carve
// whose opening lines did not all reach the disk (a power cut, a kill at
// its start): it wrote nothing, since a carve writes no file before its
// opening lines are on the disk, and the block before it tells.
//
// The parse reads its bytes through LogBytes, so that it runs over a file
// or over bytes in memory alike (the fuzz target's and the tests'); any
// thread, one reader per LogBytes.
#ifndef FRG_RECOVERY_CARVE_CARVE_LOG_READER_H_
#define FRG_RECOVERY_CARVE_CARVE_LOG_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "recovery/carve/image_fingerprint.h"

namespace frg {

struct LastCarve {
  std::string image;       // as the log names it: "PATH (N bytes)"
  bool of_stream = false;  // "- (standard input)"
  // As the log gives it; none when the block does not (an earlier version
  // wrote it, it was edited, or the image was a stream).
  std::optional<ImageFingerprint> fingerprint;
  uint64_t range_from = 0;
  uint64_t range_to = UINT64_MAX;
  bool completed = false;  // "Carve completed"
  bool stopped = false;    // it said where a carve may go on from
  uint64_t resume_from = 0;
  // The stop line's offset as written, and whether it is one: "0x" and
  // 16 hexadecimal digits, nothing else.
  std::string resume_text;
  bool resume_well_formed = false;

  bool operator==(const LastCarve&) const = default;
};

// The bytes of a log, read at any offset.
class LogBytes {
 public:
  virtual ~LogBytes() = default;
  virtual uint64_t Size() const = 0;
  // Reads `count` bytes at `offset` into `into`: fewer when they could not
  // all be read (with the system's code, or 0 when the log ended first).
  virtual plat::IoResult ReadAt(uint64_t offset, char* into, size_t count) = 0;
};

// A log's bytes in memory, which outlive it.
class LogBytesInMemory final : public LogBytes {
 public:
  explicit LogBytesInMemory(std::span<const char> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  plat::IoResult ReadAt(uint64_t offset, char* into, size_t count) override;

 private:
  std::span<const char> bytes_;
};

// How the log is read: `chunk` bytes at a time, and lines of up to
// `longest_line` bytes (a longer one is passed over; the longest that a
// carve writes names a path, far shorter).  Other values than these are
// the tests' and the fuzz target's.
struct LogReading {
  size_t chunk = size_t{64} << 10;
  size_t longest_line = size_t{256} << 10;
};

// What a read of a log came to: the last carve it records (none when it
// records none); or, when it could not be read whole, the system's code
// (0: it ended before its size said).
struct CarveLogRecord {
  bool read = true;
  int error = 0;
  std::optional<LastCarve> last;
};

// The last carve that `log` records.
CarveLogRecord ReadLastCarve(LogBytes& log, const LogReading& reading = {});

// The same of the log at `path`; not read, with plat::IsNothingThere(error),
// when there is none.
CarveLogRecord ReadLastCarve(const std::string& path);

// True when `line` (without its line end) is a carve's start line:
// "17.12 10:00:00  Starting Carve", the time's separator any one byte.
bool IsCarveStartLine(std::string_view line);

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_LOG_READER_H_
