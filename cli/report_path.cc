// The checks of the report's path.
#include "cli/report_path.h"

#include "platform/devices.h"
#include "platform/paths.h"
#include "recovery/carve/image_carver.h"
#include "recovery/base/fragment_format.h"
#include "recovery/job/job_log.h"
#include "recovery/job/destination_names.h"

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

// What stands at the report's name, and where it lies: "" and the place
// when it may be written there as far as that goes, else the refusal.
std::string KindRefusal(const std::string& report, PathParts* parts) {
  const plat::PathKind kind = plat::KindAt(report);
  if (kind != plat::PathKind::kMissing && kind != plat::PathKind::kFile)
    return std::string("is ") + plat::DescribeKind(kind);
  *parts = SplitPath(report);
  if (parts->name.empty()) return "names a folder";
  return "";
}

}  // namespace

std::string CarveReportPathRefusal(const std::string& report,
                                   const CarveRoots& roots) {
  PathParts parts;
  const std::string refusal = KindRefusal(report, &parts);
  if (!refusal.empty()) return refusal;
  if (plat::SameFile(report, roots.image))
    return "is the image, which is only read";
  const plat::FolderPlace place = plat::PlaceOf(parts.folder);
  if (place.ancestry.empty()) return "";  // its creation tells why not
  std::string how;
  if (roots.image_is_device &&
      plat::FolderLiesOnDevice(roots.image, parts.folder, &how))
    return "lies on the image, which is only read (" + how + ")";
  if ((plat::SamePlace(place, plat::PlaceOf(roots.dest)) &&
       SameName(parts.name, kCarveLogFileName)) ||
      plat::SameFile(report, roots.dest + kCarveLogFileName))
    return "is the log of the destination";
  for (const char* folder : {kCarvedFolder, kOrphanFolder}) {
    const plat::FolderPlace files = plat::PlaceOf(roots.dest + folder);
    if (!files.ancestry.empty() && AtOrBelow(place, files) &&
        IsFragmentName(parts.name))
      return "is a fragment file's name where a carved file may go";
  }
  return "";
}

std::string ReportPathRefusal(const std::string& report,
                              const RepairRoots& roots) {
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
