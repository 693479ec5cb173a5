// The checks of the report's path.
#include "cli/report_path.h"

#include "platform/devices.h"
#include "platform/name_fold.h"
#include "platform/paths.h"
#include "recovery/base/fragment_format.h"
#include "recovery/carve/carve_names.h"
#include "recovery/job/destination_checks.h"
#include "recovery/repair/repair_names.h"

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

// Names of the destination are compared as a file system that ignores
// letter case compares them, whether or not the destination's does: a
// report is never the log or a folder of the job on such a disk (exFAT,
// FAT, NTFS), and the cost elsewhere is a name the user may change.
bool SameName(const std::string& a, const std::string& b) {
  return plat::FoldedName(a) == plat::FoldedName(b);
}

// True when the report's folder is the destination: one folder by its
// place, or by full paths that fold alike (a disk that ignores letter case
// may give each spelling of a folder an identity of its own).
bool IsDestination(const PathParts& parts, const plat::FolderPlace& place,
                   const std::string& dest) {
  const auto full = [](const std::string& folder) {
    std::string path = plat::FullPath(folder);
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    return path;
  };
  return plat::SamePlace(place, plat::PlaceOf(dest)) ||
         SameName(full(parts.folder), full(dest));
}

bool AtOrBelow(const plat::FolderPlace& inner, const plat::FolderPlace& outer) {
  return plat::SamePlace(inner, outer) || plat::PlaceBelow(inner, outer);
}

// The path of `report` below the destination `dest` as the user's spelling
// of it gives it, with the system's separators: the rest of the path once
// a folder on its way is the destination; "" when none is.
std::string BelowDestination(const std::string& report,
                             const std::string& dest) {
  const std::string full = plat::FullPath(report);
  for (size_t cut = full.size(); cut > 0; --cut) {
    if (!IsSeparator(full[cut - 1])) continue;
    if (plat::SameFolder(full.substr(0, cut), dest)) return full.substr(cut);
  }
  return "";
}

// What stands at the report's name and where it lies: "" and its parts
// and place when it may be written there as far as that goes (a place
// with an empty ancestry: the folder is not there, and the report's
// creation will say so), else the refusal.
struct ReportPlace {
  PathParts parts;
  plat::FolderPlace place;
};
std::string WhereRefusal(const std::string& report, ReportPlace* where) {
  if (const std::string why = WriteTargetRefusal(report); !why.empty())
    return why;
  where->parts = SplitPath(report);
  if (where->parts.name.empty()) return "names a folder";
  where->place = plat::PlaceOf(where->parts.folder);
  return "";
}

}  // namespace

std::string CarveReportPathRefusal(const std::string& report,
                                   const CarveRoots& roots) {
  ReportPlace where;
  if (const std::string why = WhereRefusal(report, &where); !why.empty())
    return why;
  const auto& [parts, place] = where;
  if (plat::SameFile(report, roots.image))
    return "is the image, which is only read";
  if (place.ancestry.empty()) return "";
  if (std::string how; DestinationOnImage(roots, parts.folder, &how))
    return "lies on the image, which is only read (" + how + ")";
  const bool in_dest = IsDestination(parts, place, roots.dest);
  if ((in_dest && SameName(parts.name, kCarveLogFileName)) ||
      plat::SameFile(report, roots.dest + kCarveLogFileName))
    return "is the log of the destination";
  if (in_dest && (SameName(parts.name, kCarvedFolder) ||
                  SameName(parts.name, kOrphanFolder)))
    return "is the folder where the carve puts its files";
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
  ReportPlace where;
  if (const std::string why = WhereRefusal(report, &where); !why.empty())
    return why;
  const auto& [parts, place] = where;
  if (place.ancestry.empty()) return "";
  if (AtOrBelow(place, plat::PlaceOf(roots.source)))
    return "lies in the source tree, which is only read";
  if (roots.dest.empty()) return "";
  if ((IsDestination(parts, place, roots.dest) &&
       SameName(parts.name, kLogFileName)) ||
      plat::SameFile(report, roots.dest + kLogFileName))
    return "is the log of the destination";
  if (!AtOrBelow(place, plat::PlaceOf(roots.dest))) return "";
  if (IsFragmentName(parts.name))
    return "is a fragment file's name in the destination tree, where a "
           "repaired copy may go";
  // A folder of the source tree whose copies would go where the report is.
  const std::string below = BelowDestination(report, roots.dest);
  if (!below.empty() &&
      plat::KindAt(roots.source + below) == plat::PathKind::kFolder)
    return "is where the copies of the source folder " + below + " go";
  return "";
}

}  // namespace frg::cli
