// The destination's checks, shared by every job.
#include "recovery/job/destination_checks.h"

namespace frg {

bool FolderFound(const std::string& text) {
  try {
    return plat::FolderExists(text);
  } catch (...) {
    return false;
  }
}

std::string CompleteFolderPath(const std::string& path) {
  if (!path.empty() && path.back() == plat::kPathSeparator) return path;
  return path + plat::kPathSeparator;
}

std::string FullFolderPath(const std::string& text) {
  return CompleteFolderPath(plat::FullPath(text));
}

const char* WrongKindInDestination(const std::string& dest,
                                   std::span<const WrittenName> names,
                                   std::string* detail) {
  for (const WrittenName& written : names) {
    const plat::PathKind kind = plat::KindAt(dest + written.name);
    if (kind == plat::PathKind::kMissing || kind == written.kind) continue;
    *detail = dest + written.name + " is " + plat::DescribeKind(kind);
    return written.refusal;
  }
  return nullptr;
}

}  // namespace frg
