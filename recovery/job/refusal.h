// Refusal: a start that was refused, as every check before a job says it
// (the roots of a repair, the image of a carve, the earlier carves in a
// destination, the hold, the job's own making), and as every owner shows
// it: the fixed text (refusals.h, or a carve's own in
// carve/carve_refusals.h), the path it is about, and what was found there.
//
// A plain value; any thread.
#ifndef FRG_RECOVERY_JOB_REFUSAL_H_
#define FRG_RECOVERY_JOB_REFUSAL_H_

#include <string>

namespace frg {

// Which path a refusal is about.
enum class AtFault { kNone, kSource, kImage, kDestination };

struct Refusal {
  std::string text;  // one of the refusal texts; "" for no refusal
  AtFault at_fault = AtFault::kNone;
  std::string path;    // the path it is about: full where it could be made
  std::string detail;  // what was found there, for some refusals; or ""

  bool refused() const { return !text.empty(); }
};

// The label of the path's line: "Source path", "Image", "Destination
// path"; "" for kNone.
const char* AtFaultLabel(AtFault at_fault);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_REFUSAL_H_
