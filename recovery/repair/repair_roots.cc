// The checks of a job's two folders before a start.
#include "recovery/repair/repair_roots.h"

#include <algorithm>
#include <vector>

#include "platform/paths.h"
#include "recovery/base/fragment_format.h"
#include "recovery/job/destination_names.h"
#include "recovery/job/refusals.h"

namespace frg {

namespace {

// Removes leading and trailing characters of code 32 or below.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = frg::UpperAscii(c);
  return text;
}

// What a repair writes in its destination besides the copies.
constexpr WrittenName kRepairWrites[] = {
    {kLogFileName, plat::PathKind::kFile, kMsgLogNotAFile, kMsgLogNotOurs},
};

}  // namespace

bool SameJobRoot(const std::string& source, const std::string& dest) {
  if (plat::SameFolder(source, dest)) return true;
  std::string a = Trim(source), b = Trim(dest);
  if (plat::kNamesIgnoreCase) {
    a = UpperAscii(a);
    b = UpperAscii(b);
  }
  return a == b;
}

RepairRoots CheckRepairRoots(const std::string& source_text,
                             const std::string& dest_text) {
  RepairRoots roots;
  const bool source_found = FolderFound(source_text);
  const bool dest_found = FolderFound(dest_text);
  auto refuse = [&](const char* refusal, RootAtFault at_fault) {
    roots.refusal = refusal;
    roots.at_fault = at_fault;
    return roots;
  };
  if (!source_found) {
    roots.detail = NotFoundDetail(source_text);
    return refuse(kMsgSourceNotFound, RootAtFault::kSource);
  }
  if (!dest_found) {
    roots.detail = NotFoundDetail(dest_text);
    return refuse(kMsgDestinationNotFound, RootAtFault::kDestination);
  }
  roots.source = FullFolderPath(source_text);
  roots.dest = FullFolderPath(dest_text);
  if (SameJobRoot(roots.source, roots.dest))
    return refuse(kMsgPathsEqual, RootAtFault::kDestination);
  const plat::FolderPlace source_place = plat::PlaceOf(roots.source);
  const plat::FolderPlace dest_place = plat::PlaceOf(roots.dest);
  if (plat::SamePlace(source_place, dest_place))
    return refuse(kMsgPathsEqual, RootAtFault::kDestination);
  if (plat::PlaceBelow(dest_place, source_place))
    return refuse(kMsgDestinationInsideSource, RootAtFault::kDestination);
  if (plat::PlaceBelow(source_place, dest_place))
    return refuse(kMsgSourceInsideDestination, RootAtFault::kSource);
  if (const char* refusal =
          WrongKindInDestination(roots.dest, kRepairWrites, &roots.detail))
    return refuse(refusal, RootAtFault::kDestination);
  roots.ok = true;
  return roots;
}

RepairRoots CheckSourceRoot(const std::string& source_text) {
  RepairRoots roots;
  if (!FolderFound(source_text)) {
    roots.detail = NotFoundDetail(source_text);
    roots.refusal = kMsgSourceNotFound;
    roots.at_fault = RootAtFault::kSource;
    return roots;
  }
  roots.source = FullFolderPath(source_text);
  roots.ok = true;
  return roots;
}

}  // namespace frg
