// The parts of folders.h that are the same on every system: comparing two
// folders' places, and naming a kind of path.
#include <algorithm>

#include "platform/paths.h"

namespace plat {

namespace {

// True when `inner` is `outer` followed by "/" and more.
bool PathBelow(const std::string& inner, const std::string& outer) {
  if (outer == "/") return inner.size() > 1 && inner.front() == '/';
  return inner.size() > outer.size() &&
         inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

bool SameVolume(const FolderPlace& a, const FolderPlace& b) {
  return !a.volume.empty() && a.volume == b.volume;
}

}  // namespace

bool SamePlace(const FolderPlace& a, const FolderPlace& b) {
  if (!a.ancestry.empty() && !b.ancestry.empty() &&
      a.ancestry.front() == b.ancestry.front())
    return true;
  return SameVolume(a, b) && a.inner_path == b.inner_path;
}

bool PlaceBelow(const FolderPlace& inner, const FolderPlace& outer) {
  if (inner.ancestry.size() >= 2 && !outer.ancestry.empty() &&
      std::find(inner.ancestry.begin() + 1, inner.ancestry.end(),
                outer.ancestry.front()) != inner.ancestry.end())
    return true;
  return SameVolume(inner, outer) &&
         PathBelow(inner.inner_path, outer.inner_path);
}

const char* DescribeKind(PathKind kind) {
  switch (kind) {
    case PathKind::kMissing:
      return "nothing";
    case PathKind::kFile:
      return "a regular file";
    case PathKind::kFolder:
      return "a folder";
    case PathKind::kLink:
      return "a symbolic link";
    case PathKind::kFifo:
      return "a FIFO";
    case PathKind::kSocket:
      return "a socket";
    case PathKind::kDevice:
      return "a device";
    case PathKind::kOther:
      break;
  }
  return "not a regular file";
}

}  // namespace plat
