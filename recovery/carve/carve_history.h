// The rules that a carve into a destination follows by what the
// destination's CarveLog.txt says of the last carve into it
// (carve_log_reader.h) and what its folders hold (JudgeEarlierCarves): the
// files of one image only, each vouched for by the log, and --resume where
// the stopped carve of the same image stood.  An image is told by its
// fingerprint (image_fingerprint.h), never by its name or its place.
//
// The log and the destination's folders are only read.  Pure apart from
// those reads; any thread.
#ifndef FRG_RECOVERY_CARVE_CARVE_HISTORY_H_
#define FRG_RECOVERY_CARVE_CARVE_HISTORY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "recovery/carve/image_fingerprint.h"
#include "recovery/job/refusal.h"

namespace frg {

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
// for a carve of the image of fingerprint `image` (none for a stream, which
// is never the image of an earlier carve), by what dest's log says of the
// last carve; the last carve was of this image only when the log gives its
// fingerprint and that is the image's:
//   - with `resume`, the range of the stopped carve of the same image, from
//     where it stood; refused (kMsgNothingToResume) when the log cannot be
//     read or records no carve, when it does not tell which image the last
//     carve was of, when the last was of another image, ran to its end, or
//     does not say where it stopped (it was killed), and when its resume
//     point is not one inside the image and the range that carve had;
//   - without, the range `asked`, unless dest holds carved or orphan files
//     that the log does not vouch for: refused (kMsgAnotherImage) when the
//     last carve was of another image, and (kMsgUnknownImageFiles) when no
//     log can be read, it records no carve, or it does not tell which image
//     the last carve was of.
// A refusal is about the destination (`dest`), and its detail says why.
// The destination must be held for the carve (job/job_start.h) before it
// is judged, so that no other run writes its log meanwhile.
CarveStart JudgeEarlierCarves(const std::string& dest,
                              const std::optional<ImageFingerprint>& image,
                              const CarveRange& asked, bool resume);

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_HISTORY_H_
