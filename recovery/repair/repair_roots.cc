// The checks of a job's two folders before a start.
#include "recovery/repair/repair_roots.h"

#include <algorithm>
#include <vector>

#include "platform/paths.h"
#include "recovery/base/fragment_format.h"
#include "recovery/repair/repair_names.h"
#include "recovery/job/refusals.h"

namespace frg {

namespace {

// Removes leading and trailing characters of code 32 or below.
std::string Trim(const std::string& text) {
  // The cast matters where char is signed: bytes above 127, as in UTF-8 names, would count as
  // negative and be trimmed. Text of nothing but such characters comes out empty, since begin
  // stops at end.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string UpperAscii(std::string text) {
  // The qualifier reaches the overload for one char, which this function's own name hides here.
  for (char& c : text) c = frg::UpperAscii(c);
  return text;
}

// What a repair writes in its destination besides the copies.
constexpr WrittenName kRepairWrites[] = {
    {kLogFileName, plat::PathKind::kFile, kMsgLogNotAFile, kMsgLogNotOurs},
};

}  // namespace

// Asks the system first, then falls back on comparing the texts. Where names ignore case, "
// C:\Data" and "c:\data " match by text alone.
bool SameJobRoot(const std::string& source, const std::string& dest) {
  if (plat::SameFolder(source, dest)) return true;
  std::string a = Trim(source), b = Trim(dest);
  if (plat::kNamesIgnoreCase) {
    a = UpperAscii(a);
    b = UpperAscii(b);
  }
  return a == b;
}

// Checks run from existence to equality, nesting and the destination's contents, and the first
// that fails decides the refusal. With both folders missing, the source is the one named.
RepairRoots CheckRepairRoots(const std::string& source_text,
                             const std::string& dest_text) {
  RepairRoots roots;
  const bool source_found = FolderFound(source_text);
  const bool dest_found = FolderFound(dest_text);
  // The refusal names the folder in full where it could be made, else as
  // it was typed.
  auto refuse = [&](const char* text, AtFault at_fault) {
    // Both full paths are still empty when a folder is not found, so those refusals show the typed
    // text. Any detail must be set before this runs, as it returns a copy of roots.
    const bool source = at_fault == AtFault::kSource;
    const std::string& full = source ? roots.source : roots.dest;
    roots.refusal.text = text;
    roots.refusal.at_fault = at_fault;
    roots.refusal.path = !full.empty() ? full
                         : source      ? source_text
                                       : dest_text;
    return roots;
  };
  if (!source_found) {
    roots.refusal.detail = NotFoundDetail(source_text);
    return refuse(kMsgSourceNotFound, AtFault::kSource);
  }
  if (!dest_found) {
    roots.refusal.detail = NotFoundDetail(dest_text);
    return refuse(kMsgDestinationNotFound, AtFault::kDestination);
  }
  roots.source = FullFolderPath(source_text);
  roots.dest = FullFolderPath(dest_text);
  if (SameJobRoot(roots.source, roots.dest))
    return refuse(kMsgPathsEqual, AtFault::kDestination);
  const plat::FolderPlace source_place = plat::PlaceOf(roots.source);
  const plat::FolderPlace dest_place = plat::PlaceOf(roots.dest);
  if (plat::SamePlace(source_place, dest_place))
    return refuse(kMsgPathsEqual, AtFault::kDestination);
  // With source /a and destination /a/b the destination is at fault; with the two swapped, the
  // source is.
  if (plat::PlaceBelow(dest_place, source_place))
    return refuse(kMsgDestinationInsideSource, AtFault::kDestination);
  if (plat::PlaceBelow(source_place, dest_place))
    return refuse(kMsgSourceInsideDestination, AtFault::kSource);
  // Null means no objection. Otherwise the detail is already in roots when refuse copies it.
  if (const char* refusal = WrongKindInDestination(roots.dest, kRepairWrites,
                                                   &roots.refusal.detail))
    return refuse(refusal, AtFault::kDestination);
  roots.ok = true;
  return roots;
}

// The source's half of the checks, for a job without a destination: roots.dest is left unset.
RepairRoots CheckSourceRoot(const std::string& source_text) {
  RepairRoots roots;
  if (!FolderFound(source_text)) {
    roots.refusal = {kMsgSourceNotFound, AtFault::kSource, source_text,
                     NotFoundDetail(source_text)};
    return roots;
  }
  roots.source = FullFolderPath(source_text);
  roots.ok = true;
  return roots;
}

}  // namespace frg
