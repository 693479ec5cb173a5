// The checks of the report's path.
#include "cli/report_path.h"

#include "platform/folders.h"
#include "recovery/fragment_format.h"
#include "recovery/recovery_log.h"

namespace frg::cli {

namespace {

bool IsSeparator(char c) { return c == '/' || c == plat::kPathSeparator; }

// The folder that holds `path`, and the name inside it.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  // A name alone lies in the current folder.
  return {cut == 0 ? std::string(1, '.') : path.substr(0, cut),
          path.substr(cut)};
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = plat::kNamesIgnoreCase ? UpperAscii(a[i]) : a[i];
    const char y = plat::kNamesIgnoreCase ? UpperAscii(b[i]) : b[i];
    if (x != y) return false;
  }
  return true;
}

bool AtOrBelow(const plat::FolderPlace& inner, const plat::FolderPlace& outer) {
  return plat::SamePlace(inner, outer) || plat::PlaceBelow(inner, outer);
}

}  // namespace

std::string ReportPathRefusal(const std::string& report,
                              const JobRoots& roots) {
  const plat::PathKind kind = plat::KindAt(report);
  if (kind != plat::PathKind::kMissing && kind != plat::PathKind::kFile)
    return std::string("is ") + plat::DescribeKind(kind);
  const auto [folder, name] = SplitPath(report);
  if (name.empty()) return "names a folder";
  const plat::FolderPlace place = plat::PlaceOf(folder);
  if (place.ancestry.empty()) return "";  // its creation tells why not
  if (AtOrBelow(place, plat::PlaceOf(roots.source)))
    return "lies in the source tree, which is only read";
  if (roots.dest.empty()) return "";
  const std::string log = roots.dest + kLogFileName;
  const plat::FolderPlace dest = plat::PlaceOf(roots.dest);
  if ((plat::SamePlace(place, dest) && SameName(name, kLogFileName)) ||
      plat::SameFile(report, log))
    return "is the log of the destination";
  if (AtOrBelow(place, dest) && IsFragmentName(name))
    return "is a fragment file's name in the destination tree, where a "
           "repaired copy may go";
  return "";
}

}  // namespace frg::cli
