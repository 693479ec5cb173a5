// plat::FolderLock: one program at a time holds a folder, for as long as
// the object lives (or the process, should it die first), and no program
// holds a folder inside or around one that is held.
//
// Two recovery jobs that write into one destination at once would replace
// each other's copies and interleave their logs; two jobs whose
// destinations lie one inside the other would each take the other's
// temporary copies for the leftovers of a killed run.  The job holds its
// destination with this lock, and a job whose destination is held, lies
// inside a held one or holds a held one is refused.  The lock writes
// nothing into any folder: advisory locks on the folder (exclusive) and on
// every folder above it (shared) on POSIX systems; on Windows named
// objects made from the folders' identities, a mutex that says "held" for
// the folder and, for each folder above it, one that says "a held folder
// lies below".
//
// One thread at a time.
#ifndef FRG_PLATFORM_FOLDER_LOCK_H_
#define FRG_PLATFORM_FOLDER_LOCK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Holds the existing folder `path`.  0, or the system's code: IsHeld()
  // tells the code of a folder that another holder has, that lies inside
  // a folder that another holder has, or that holds one.  The folders
  // above `path` are those that really hold it (its links resolved), up to
  // the root; one of them that cannot be opened or locked (no right to
  // read it, a file system without locks) is passed over.
  int Hold(const std::string& path);
  bool holding() const { return handle_ != -1; }
  void Release();

  // True for the code by which Hold() says that the folder, or one inside
  // or around it, is held elsewhere.
  static bool IsHeld(int error);

 private:
  intptr_t handle_ = -1;         // the folder's own lock
  std::vector<intptr_t> above_;  // the marks on the folders above it
};

}  // namespace plat

#endif  // FRG_PLATFORM_FOLDER_LOCK_H_
