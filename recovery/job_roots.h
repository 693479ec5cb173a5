// The checks that a job's two folders pass before a job is started, shared
// by the main window and the headless runner so that both refuse exactly
// the same folders with exactly the same texts.
//
// Pure apart from the folder tests of the platform layer; any thread.
#ifndef FRG_RECOVERY_JOB_ROOTS_H_
#define FRG_RECOVERY_JOB_ROOTS_H_

#include <string>

namespace frg {

// Refusal texts shown to the user.
extern const char kMsgSourceNotFound[];  // "ERROR: Source path no found!"
extern const char
    kMsgDestinationNotFound[];  // "ERROR: Destination path no found!"
extern const char
    kMsgPathsEqual[];  // "ERROR: Source path and Destination path is equal!"
extern const char kMsgNoMemory[];     // "ERROR: Not sufficiently memmory!"
extern const char kMsgNoResources[];  // "ERROR: Not sufficiently resources!"

struct JobRoots {
  bool ok = false;
  std::string refusal;  // one of the texts above when !ok
  std::string source;   // completed source root (ends with the separator)
  std::string dest;     // completed destination root
};

// Appends the folder separator unless `path` already ends with one.
std::string CompleteFolderPath(const std::string& path);

// True when the two completed roots name the same folder: the same folder
// by identity, or the same text once trimmed of characters of code 32 or
// below (and upper-cased where names ignore case).
bool SameJobRoot(const std::string& source, const std::string& dest);

// The checks of a start, in order: source exists, destination exists (both
// always tested; a missing source wins), completion, equality.
JobRoots CheckJobRoots(const std::string& source_text,
                       const std::string& dest_text);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_ROOTS_H_
