// What a destination's CarveLog.txt says of the last carve into it: the
// image that it carved (its size and identity), its range, and where it
// stopped when it did not come to its end.  Read before a carve starts, so
// that the carve of another image into a destination that holds an
// earlier image's files is refused, and so that --resume goes on where the
// stopped carve of the same image stood.
//
// The log is only read.  Pure apart from that read; any thread.
#ifndef FRG_RECOVERY_CARVE_CARVE_HISTORY_H_
#define FRG_RECOVERY_CARVE_CARVE_HISTORY_H_

#include <cstdint>
#include <optional>
#include <string>

namespace frg {

struct LastCarve {
  std::string image;  // as the log names it: "PATH (N bytes)"
  uint64_t image_size = 0;
  std::string image_identity;  // as the log gives it; "" when not told
  uint64_t range_to = UINT64_MAX;
  bool completed = false;  // "Carve completed"
  bool stopped = false;    // it said where a carve may go on from
  uint64_t resume_from = 0;
};

// The last carve that the log at `log_path` records; none when it records
// none, or cannot be read.
std::optional<LastCarve> ReadLastCarve(const std::string& log_path);

// True when `dest` (ending with the separator) holds any file in its
// carved/ or orphans/ folder.
bool HoldsCarvedFiles(const std::string& dest);

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_HISTORY_H_
