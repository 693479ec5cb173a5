// The destination's checks, shared by every job.
#include "recovery/job/destination_checks.h"

#include "platform/system_error.h"
#include "recovery/job/failure_text.h"

namespace frg {

// Checks a destination by looking at what its paths hold now. Objections come back as text, where
// an empty string means none; WrongKindInDestination puts each name through a kind check and,
// where asked, WriteTargetRefusal.
bool FolderFound(const std::string& text) {
  try {
    return plat::FolderExists(text);
  } catch (...) {
    return false;
  }
}

std::string NotFoundDetail(const std::string& text) {
  int error = 0;
  try {
    error = plat::FolderError(text);
  } catch (...) {
    return "";
  }
  // A path with nothing at it gives no detail, so only a real system failure is worded.
  if (error == 0 || plat::IsNothingThere(error)) return "";
  return "the system cannot use it (" + FailureCodeAndText(error) + ")";
}

// Names are appended directly to the result: "/a" becomes "/a/", while an empty path becomes the
// separator alone.
std::string CompleteFolderPath(const std::string& path) {
  if (!path.empty() && path.back() == plat::kPathSeparator) return path;
  return path + plat::kPathSeparator;
}

std::string FullFolderPath(const std::string& text) {
  return CompleteFolderPath(plat::FullPath(text));
}

std::string WriteTargetRefusal(const std::string& path) {
  const plat::WriteTarget target = plat::WriteTargetAt(path);
  // Tested ahead of the error, so a missing target is accepted whatever its error field says.
  if (target.kind == plat::PathKind::kMissing) return "";
  if (target.error != 0)
    return "cannot be looked at: " + plat::ErrorText(target.error);
  if (target.kind != plat::PathKind::kFile)
    return std::string("is ") + plat::DescribeKind(target.kind);
  if (target.names > 1)
    return "has " + std::to_string(target.names) +
           " names (hard links): another name of it would be written";
  if (target.others_in_shared_folder)
    return "belongs to another user in a folder that everyone may write";
  return "";
}

// `dest` must already end with a separator. The first objection ends the search; `detail` is set
// only then.
const char* WrongKindInDestination(const std::string& dest,
                                   std::span<const WrittenName> names,
                                   std::string* detail) {
  for (const WrittenName& written : names) {
    const std::string path = dest + written.name;
    const plat::PathKind kind = plat::KindAt(path);
    if (kind == plat::PathKind::kMissing) continue;
    if (kind != written.kind) {
      *detail = path + " is " + plat::DescribeKind(kind);
      return written.refusal;
    }
    // A null `not_ours` asks for the kind check alone.
    if (written.not_ours == nullptr) continue;
    if (const std::string why = WriteTargetRefusal(path); !why.empty()) {
      *detail = path;
      detail->append(" ").append(why);
      return written.not_ours;
    }
  }
  return nullptr;
}

}  // namespace frg
