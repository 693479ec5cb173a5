// The checks of a job's two folders before a start.
#include "recovery/repair/repair_roots.h"

#include <algorithm>
#include <vector>

#include "platform/paths.h"
#include "recovery/base/fragment_format.h"
#include "recovery/job/job_log.h"

namespace frg {

const char kMsgSourceNotFound[] = "ERROR: Source path no found!";
const char kMsgDestinationNotFound[] = "ERROR: Destination path no found!";
const char kMsgPathsEqual[] =
    "ERROR: Source path and Destination path is equal!";
const char kMsgDestinationInsideSource[] =
    "ERROR: Destination path is inside Source path!";
const char kMsgSourceInsideDestination[] =
    "ERROR: Source path is inside Destination path!";
const char kMsgLogNotAFile[] = "ERROR: Destination log is not a regular file!";
const char kMsgDestinationBusy[] =
    "ERROR: another run is writing into this destination!";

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

// A folder test that absorbs any failure as "not found".
bool FolderFound(const std::string& path) {
  try {
    return plat::FolderExists(path);
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string CompleteFolderPath(const std::string& path) {
  if (!path.empty() && path.back() == plat::kPathSeparator) return path;
  return path + plat::kPathSeparator;
}

bool SameJobRoot(const std::string& source, const std::string& dest) {
  if (plat::SameFolder(source, dest)) return true;
  std::string a = Trim(source), b = Trim(dest);
  if (plat::kNamesIgnoreCase) {
    a = UpperAscii(a);
    b = UpperAscii(b);
  }
  return a == b;
}

JobRoots CheckJobRoots(const std::string& source_text,
                       const std::string& dest_text) {
  JobRoots roots;
  const bool source_found = FolderFound(source_text);
  const bool dest_found = FolderFound(dest_text);
  auto refuse = [&](const char* refusal, RootAtFault at_fault) {
    roots.refusal = refusal;
    roots.at_fault = at_fault;
    return roots;
  };
  if (!source_found) return refuse(kMsgSourceNotFound, RootAtFault::kSource);
  if (!dest_found)
    return refuse(kMsgDestinationNotFound, RootAtFault::kDestination);
  roots.source = CompleteFolderPath(plat::FullPath(source_text));
  roots.dest = CompleteFolderPath(plat::FullPath(dest_text));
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
  const std::string log = roots.dest + kLogFileName;
  const plat::PathKind log_kind = plat::KindAt(log);
  if (log_kind != plat::PathKind::kMissing &&
      log_kind != plat::PathKind::kFile) {
    roots.detail = log + " is " + plat::DescribeKind(log_kind);
    return refuse(kMsgLogNotAFile, RootAtFault::kDestination);
  }
  roots.ok = true;
  return roots;
}

JobRoots CheckSourceRoot(const std::string& source_text) {
  JobRoots roots;
  if (!FolderFound(source_text)) {
    roots.refusal = kMsgSourceNotFound;
    roots.at_fault = RootAtFault::kSource;
    return roots;
  }
  roots.source = CompleteFolderPath(plat::FullPath(source_text));
  roots.ok = true;
  return roots;
}

}  // namespace frg
