// SourcePrefetch: the next few source files of a job, opened ahead of their
// turn with the system asked to read their beginning.
//
// A tree of small files on a cold disk costs one trip to the disk per file
// when the files are read one after the other; with the next files asked
// for while one is salvaged, the disk works on several at once and the
// salvage finds their first bytes in the cache.  Opening ahead is a hint
// and nothing more: a file that cannot be opened ahead is opened again at
// its turn, where its failure is reported as for any other file.
//
// Owned by the job on the worker thread.
#ifndef FRG_RECOVERY_REPAIR_SOURCE_PREFETCH_H_
#define FRG_RECOVERY_REPAIR_SOURCE_PREFETCH_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/folder.h"

namespace frg {

class SourcePrefetch {
 public:
  // How many files are kept open ahead at most (fewer where the process
  // may open few files: the job's owner says how many), and how many of
  // each file's first bytes the system is asked for.
  static constexpr size_t kDepth = 16;
  static constexpr uint64_t kBeginning = uint64_t{256} * 1024;

  // Opens the file `index`, `name` inside `folder`, for later and asks for
  // its beginning.
  void Add(int32_t index, const plat::Folder& folder, const std::string& name);
  // The file opened ahead for `index` (closed when there is none); files
  // opened for earlier indexes are let go of.
  plat::File Take(int32_t index);
  // The index that the next Add is for (files are added in order).
  int32_t next() const { return next_; }

 private:
  std::deque<std::pair<int32_t, plat::File>> open_;
  int32_t next_ = 0;
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_SOURCE_PREFETCH_H_
