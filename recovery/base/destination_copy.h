// DestinationCopy: the copy sink that writes a file into a job's
// destination: a repaired copy, or a file that a carve found.
//
// The copy goes to a temporary file ".frg-partial-XXXXXX" beside its
// destination, made (with the destination's missing folders) when the
// first frame is kept, and renamed over the destination name only once
// whole; so a failure or a stop never leaves a broken copy in place of an
// earlier good one, and the temporary file is removed on every way out but
// the rename.  The folder is reached through the caller, one folder inside
// the other (tree_walk.h), so a link in the destination tree is never
// followed; the rename replaces a link at the destination name, it does not
// write through it.  The copy gets its source's permission bits less the
// umask.
//
// Within one run a copy is never put in place over a file that the same
// run put in place: where two names of the run reach one file of the
// destination (names that differ only in letter case on a file system that
// ignores it, a hard link), the first copy stays and the later one fails
// with the system's "file exists" code.  The file system itself tells, by
// the identity of what stands at the name; and since some file systems
// that ignore letter case give each spelling of a name an identity of its
// own (exFAT through FUSE), also by the names: a path that folds
// (platform/name_fold.h) to one that the run put in place under another
// spelling is refused where the copy's folder ignores letter case, which
// its temporary file's name in upper case shows.  Copies of earlier runs
// are replaced as ever.
//
// A copy given a DurableBatch (durable_batch.h) is not renamed at Commit:
// it is parked there, whole, and put in place with the batch once its
// bytes are on stable storage.
//
// Owned by one salvage call on the worker thread; the PlacedFiles and the
// batch by the job, on the same thread.
#ifndef FRG_RECOVERY_BASE_DESTINATION_COPY_H_
#define FRG_RECOVERY_BASE_DESTINATION_COPY_H_

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/folder.h"
#include "recovery/base/copy_sink.h"
#include "recovery/base/file_io.h"

namespace frg {

// The name stem of the temporary copies, and the rule that knows one: the
// stem and six characters of [0-9a-z], as the copy makes it.  While the
// copy is written its temporary file is held by it (see
// plat::File::CreateUniqueIn), so no sweep removes it.
extern const char kPartialStem[];  // ".frg-partial-"
bool IsPartialCopyName(std::string_view name);

// The files that one run put in place in its destination: by identity,
// and by their full paths, kept as hashes of the path as spelled and as
// folded (a file system that ignores letter case compares the latter).
// Owned by the job, lent to each of its copies.
class PlacedFiles {
 public:
  bool Holds(const plat::FileId& id) const { return ids_.count(id) != 0; }
  // True when the run put a file in place at a path that folds as `path`
  // does but is spelled otherwise.
  bool HoldsOtherSpelling(const std::string& path) const;
  // May throw bad_alloc, having added nothing.
  void Add(const plat::FileId& id, const std::string& path);
  void Remove(const plat::FileId& id, const std::string& path);
  void AddIdentity(const plat::FileId& id) { ids_.insert(id); }  // bad_alloc

 private:
  std::set<plat::FileId> ids_;
  // The hash of each folded path, to the hash of its first spelling.
  std::unordered_map<size_t, size_t> spellings_;
};

class DurableBatch;

// Renames the whole copy `partial_name` to `name` inside `folder`, unless
// `placed` (when given) holds what stands at `name`: then the system's
// "file exists" code.  `path` is the copy's full path and `id` its
// identity, which join `placed` once in place.  0 or the system's code.
int PlaceCopy(const plat::Folder& folder, const std::string& partial_name,
              const std::string& name, const std::string& path,
              const plat::FileId& id, PlacedFiles* placed);

class DestinationCopy final : public CopySink {
 public:
  // Opens (or makes) the destination folder: 0 and the folder at *folder,
  // or the system's code.  Called once, when the copy begins.
  using FolderReach = std::function<int(const plat::Folder** folder)>;

  // The copy is `name` inside the folder that `reach` gives; `dest_path`
  // is its full path, as a failure names it.  Its bytes move through
  // `io`; a copy that must go through memory uses `buffer` (of
  // `buffer_size` bytes).  A copy that is given `placed` is not put in
  // place over a file that it holds, and joins it once in place; a copy of
  // a name that no other copy of the run can reach needs none.
  DestinationCopy(FolderReach reach, std::string name, std::string dest_path,
                  uint8_t* buffer, size_t buffer_size, FileIo& io,
                  PlacedFiles* placed = nullptr);
  ~DestinationCopy() override;

  // Commit parks the whole copy in `batch` rather than renaming it.
  void ParkIn(DurableBatch* batch) { batch_ = batch; }

  int Begin(uint32_t mode) override;
  plat::IoResult Write(const uint8_t* bytes, size_t size) override;
  plat::CopyResult CopyFrom(plat::File& source, uint64_t offset,
                            uint64_t size) override;
  int Commit() override;
  bool CanTakeBack() const override { return true; }
  bool CopiesBehind() const override { return file_.CopiesInSystem(); }
  int TakeBack(uint64_t size) override;
  const std::string& DestinationPath() const override { return dest_path_; }

 private:
  // Closes the whole copy and renames it into place (made durable first
  // when its batch flushes).
  int PutInPlaceNow();

  FolderReach reach_;
  const std::string name_;
  const std::string dest_path_;
  uint8_t* const buffer_;
  const size_t buffer_size_;
  FileIo& io_;
  PlacedFiles* const placed_;
  DurableBatch* batch_ = nullptr;
  const plat::Folder* folder_ = nullptr;
  plat::File file_;
  uint64_t size_ = 0;         // the bytes taken so far
  std::string partial_name_;  // the temporary file while it exists
};

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_DESTINATION_COPY_H_
