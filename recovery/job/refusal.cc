// The labels of the paths that refusals are about.
#include "recovery/job/refusal.h"

namespace frg {

const char* AtFaultLabel(AtFault at_fault) {
  switch (at_fault) {
    case AtFault::kSource:
      return "Source path";
    case AtFault::kImage:
      return "Image";
    case AtFault::kDestination:
      return "Destination path";
    case AtFault::kNone:
      break;
  }
  return "";
}

}  // namespace frg
