// What a destination's CarveLog.txt says of the last carve into it: the
// image that it carved (its size and identity), its range, and where it
// stopped when it did not come to its end; and the rules that a carve
// into the destination follows by it (JudgeEarlierCarves): the carve of
// another image into a destination that holds an earlier image's files is
// refused, and --resume goes on where the stopped carve of the same image
// stood.
//
// The log and the destination's folders are only read.  Pure apart from
// those reads; any thread.
#ifndef FRG_RECOVERY_CARVE_CARVE_HISTORY_H_
#define FRG_RECOVERY_CARVE_CARVE_HISTORY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "recovery/job/refusal.h"

namespace frg {

struct LastCarve {
  std::string image;  // as the log names it: "PATH (N bytes)"
  uint64_t image_size = 0;
  std::string image_identity;  // as the log gives it; "" when not told
  uint64_t range_from = 0;
  uint64_t range_to = UINT64_MAX;
  bool completed = false;  // "Carve completed"
  bool stopped = false;    // it said where a carve may go on from
  uint64_t resume_from = 0;
  // The stop line's offset as written, and whether it is one: "0x" and
  // 16 hexadecimal digits, nothing else.
  std::string resume_text;
  bool resume_well_formed = false;
};

// The last carve that the log at `log_path` records; none when it records
// none, or cannot be read.
std::optional<LastCarve> ReadLastCarve(const std::string& log_path);

// True when `dest` (ending with the separator) holds any file in its
// carved/ or orphans/ folder.
bool HoldsCarvedFiles(const std::string& dest);

// The part of an image that a carve carves: the offsets [from, to) may
// start a file; `resumed` says that `from` is where a stopped carve of the
// image into the destination stood.
struct CarveRange {
  uint64_t from = 0;
  uint64_t to = UINT64_MAX;
  bool resumed = false;
};

// What the earlier carves into a destination allow a carve: the range it
// carves, or (refusal.refused()) none.
struct CarveStart {
  Refusal refusal;
  CarveRange range;
};

// The rules of the earlier carves into `dest` (ending with the separator)
// for a carve of the image of `image_size` bytes and identity
// `image_identity` ("" when the system could not tell it, or for a stream,
// which is never the image of an earlier carve), by what dest's log says
// of the last carve (a log that does not give the identity is taken at the
// image's size):
//   - with `resume`, the range of the stopped carve of the same image, from
//     where it stood; refused (kMsgNothingToResume) when the log records no
//     carve, the last was of another image, ran to its end, or does not say
//     where it stopped (it was killed);
//   - without, the range `asked`; refused (kMsgAnotherImage) when the last
//     carve was of another image and dest holds carved or orphan files.
// A refusal is about the destination (`dest`), and its detail says why.
CarveStart JudgeEarlierCarves(const std::string& dest, uint64_t image_size,
                              const std::string& image_identity,
                              const CarveRange& asked, bool resume);

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_HISTORY_H_
