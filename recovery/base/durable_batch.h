// DurableBatch: copies that are whole, put in place together once their
// bytes are on stable storage.
//
// A job says that a file was recovered or carved only once the file is on
// the disk under its name, and a copy replaces an earlier run's file at
// that name only once it is whole there too: a power cut at any moment
// leaves each name with the earlier file or the whole new one, and no log
// line about a file that is not there.  Flushing each file on its own, one
// after the other, would cost a wait on the disk per file; so a copy that
// is whole is parked here, its file still open (WholeCopy).  The batch has
// two halves: copies go into the open half; when it is full, Rotate
// commits the sealed half and seals the open one, whose flushes it hands
// to the system's workers (plat::FileFlushes), so that they are made while
// the next half fills, and the wait at its commit is short.  A commit
// waits for each file of the half to reach the disk, renames each into
// place, and flushes each folder whose names changed.  Then, and only then, the
// job writes the files' log lines and report objects (TellDurable); at its end
// (or a stop) it commits both halves.
//
// Without flushes (a scratch destination, by the user's choice) a copy is
// put in place as it is taken, and nothing waits.
//
// Memory and open files are bounded: a parked copy holds its file and a
// handle of its folder, and the batch holds at most `capacity` copies and
// kMostBytes bytes of them.
//
// Owned by one job, on its worker thread.
#ifndef FRG_RECOVERY_BASE_DURABLE_BATCH_H_
#define FRG_RECOVERY_BASE_DURABLE_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folder.h"
#include "recovery/base/file_io.h"

namespace frg {

class PlacedFiles;

// A copy whose bytes are all written, to be renamed from its temporary
// name to its own inside its folder.  Its temporary file goes with it
// unless it was put in place.
struct WholeCopy {
  WholeCopy() = default;
  WholeCopy(WholeCopy&&) = default;
  WholeCopy& operator=(WholeCopy&&) = default;
  ~WholeCopy();

  // Closes the file and renames it into place (destination_copy.h says
  // when that is refused).  0 or the system's code.
  int PutInPlace();

  plat::File file;           // open until it is put in place
  plat::Folder folder;       // the folder it lies in, a handle of its own
  std::string partial_name;  // the temporary name; "" once in place
  std::string name;
  std::string path;  // the full path of `name`, as failures name it
  PlacedFiles* placed = nullptr;  // the run's files in place, or null
  uint64_t size = 0;
};

// What became of one parked copy: 0, or the system's code and whether the
// disk refused its bytes or its folder's names (`flushing`) rather than
// the rename.
struct PlacedCopy {
  int error = 0;
  bool flushing = false;
};

class DurableBatch {
 public:
  // At most this many bytes wait in a batch: the write-back of the first
  // is under way long before the last is parked.
  static constexpr uint64_t kMostBytes = uint64_t{64} << 20;

  // `flushes` false: a scratch destination, whose copies are put in place
  // as they are taken.  `capacity`: the most copies in a half; 0 where no
  // open file may be spared, and then no copy is parked (each is made
  // durable and put in place alone, destination_copy.h).
  // The flushes go through `io` (which must outlive the batch).
  DurableBatch(FileIo& io, bool flushes, size_t capacity);
  DurableBatch(const DurableBatch&) = delete;
  DurableBatch& operator=(const DurableBatch&) = delete;

  bool flushes() const { return flushes_; }
  void set_capacity(size_t capacity) { capacity_ = capacity; }
  size_t capacity() const { return capacity_; }
  // The copies parked, in both halves: none means that every copy taken
  // is in place.
  size_t size() const { return open_.size() + sealed_.size(); }
  // The open half is full: time to Rotate.
  bool Full() const;

  // Takes a whole copy: parked (0), or without flushes put in place now
  // (0 or the system's code).  May throw std::bad_alloc, and then the copy
  // is gone.
  int Take(WholeCopy copy);
  // Commits the sealed half and seals the open one: what became of each
  // copy of the sealed half, in the order taken.
  std::vector<PlacedCopy> Rotate();
  // Commits both halves: what became of every parked copy, in the order
  // taken.
  std::vector<PlacedCopy> Commit();

 private:
  FileIo& io_;
  const bool flushes_;
  size_t capacity_;
  // Seals the open half and starts its flushes.
  void Seal();
  // Waits for the sealed half's flushes and puts each copy whose bytes are
  // on the disk in place, then flushes the folders whose names changed:
  // what became of each, error 0 for a copy now on stable storage under
  // its name.  A copy whose bytes the disk did not take is not put in
  // place (the earlier file at its name stays).  The sealed half is
  // emptied.
  std::vector<PlacedCopy> PlaceSealed();

  uint64_t bytes_ = 0;  // of the open half
  std::vector<WholeCopy> open_;
  std::vector<WholeCopy> sealed_;
  plat::FileFlushes sealed_flushes_;  // goes before the files it flushes
};

// Tells the items that a job holds back for its batch (its log lines and
// reports, in order) once what they name is durable: from the front, each
// item whose copy was parked (`item.parked`) takes the next of `placed`
// (what a commit said of its copies, in the order taken), and
// `tell(item, copy)` runs, `copy` null for an item with no parked copy.
// Stops at the first parked item past `placed`, whose copy still waits.
// The items told leave `held`.
template <class Item, class Tell>
void TellDurable(std::vector<Item>& held, const std::vector<PlacedCopy>& placed,
                 Tell tell) {
  size_t next = 0;
  size_t told = 0;
  for (; told < held.size(); ++told) {
    Item& item = held[told];
    const PlacedCopy* copy = nullptr;
    if (item.parked) {
      if (next == placed.size()) break;
      copy = &placed[next++];
    }
    tell(item, copy);
  }
  held.erase(held.begin(), held.begin() + std::ptrdiff_t(told));
}

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_DURABLE_BATCH_H_
