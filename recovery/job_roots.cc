// The checks of a job's two folders before a start.
#include "recovery/job_roots.h"

#include "platform/platform.h"

namespace frg {

const char kMsgSourceNotFound[] = "ERROR: Source path no found!";
const char kMsgDestinationNotFound[] = "ERROR: Destination path no found!";
const char kMsgPathsEqual[] =
    "ERROR: Source path and Destination path is equal!";
const char kMsgNoMemory[] = "ERROR: Not sufficiently memmory!";
const char kMsgNoResources[] = "ERROR: Not sufficiently resources!";

namespace {

// Removes leading and trailing characters of code 32 or below.
std::string Trim(const std::string& text) {
  // What stays is [begin, end); text of blanks alone gives "". Without the unsigned cast, bytes
  // from 128 up would be negative where char is signed, and be trimmed too.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string UpperAscii(std::string text) {
  // Bytes outside a to z stay as they are, so accented letters still differ by case in the text
  // comparison.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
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
  // The empty test guards back(), which is undefined on an empty string; "" becomes the separator
  // alone.
  if (!path.empty() && path.back() == plat::kPathSeparator) return path;
  return path + plat::kPathSeparator;
}

bool SameJobRoot(const std::string& source, const std::string& dest) {
  // Identity matches different spellings of one folder; otherwise the text decides: " /a/" equals
  // "/a/", but "/a /" does not, its blank being inside.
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
  if (!source_found) {
    roots.refusal = kMsgSourceNotFound;
    return roots;
  }
  if (!dest_found) {
    roots.refusal = kMsgDestinationNotFound;
    return roots;
  }
  roots.source = CompleteFolderPath(source_text);
  roots.dest = CompleteFolderPath(dest_text);
  // Compared only once completed, so that "/a" and "/a/" give the same text. This refusal leaves
  // both roots filled in, so callers must go by ok.
  if (SameJobRoot(roots.source, roots.dest)) {
    roots.refusal = kMsgPathsEqual;
    return roots;
  }
  roots.ok = true;
  return roots;
}

}  // namespace frg
