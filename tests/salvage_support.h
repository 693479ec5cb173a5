// The salvage of one file called directly, as the tests of one file use
// it: no thread, no tree, no log.  The copy goes through the real
// DestinationCopy into a destination folder, and the reporter keeps what the
// salvage told it.
#ifndef FRG_TESTS_SALVAGE_SUPPORT_H_
#define FRG_TESTS_SALVAGE_SUPPORT_H_

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "recovery/repair/copy_behind.h"
#include "recovery/repair/file_salvage.h"
#include "tests/test_support.h"

namespace frg::test {

struct SalvageRun {
  SalvageOutcome outcome;
  std::optional<Bytes> copy;         // the copy, when one was put in place
  std::vector<std::string> in_dest;  // every file of the destination after
};

// The two ways a salvage moves the kept runs of small frames: on its own
// thread, or through a copy thread behind the scan.  The copy thread is
// one for the whole test program, started once, as a job's serves every
// file.
enum class SalvagePath { kOneThread, kCopyBehind };
constexpr SalvagePath kBothPaths[] = {SalvagePath::kOneThread,
                                      SalvagePath::kCopyBehind};
const char* PathName(SalvagePath path);
// The copy thread for `path`: null for one thread.
CopyBehind* CopyThreadFor(SalvagePath path);

// Salvages the file at `source` into `dest_folder` + `name`, with a work
// buffer of the job's size, its bytes moving through `io` (and `abandon`,
// when given, the owner's request to drop the file).
SalvageRun SalvageInto(const std::string& source,
                       const std::string& dest_folder, const std::string& name,
                       FileIo& io = FileIo::Real(),
                       SalvagePath path = SalvagePath::kOneThread,
                       const std::atomic<bool>* abandon = nullptr);

// Writes `bytes` to a file in a fresh folder and salvages it into another
// fresh folder.
SalvageRun SalvageBytes(const Bytes& bytes,
                        SalvagePath path = SalvagePath::kOneThread);

}  // namespace frg::test

#endif  // FRG_TESTS_SALVAGE_SUPPORT_H_
