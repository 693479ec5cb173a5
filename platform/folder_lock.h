// plat::FolderLock: one program at a time holds a folder, for as long as
// the object lives (or the process, should it die first).
//
// Two recovery jobs that write into one destination at once would replace
// each other's copies and interleave their logs; the job holds its
// destination with this lock, and a second job that finds it held is
// refused.  The lock writes nothing into the folder: an advisory lock on
// the folder itself on POSIX systems, a named mutex made from the folder's
// identity on Windows.
//
// One thread at a time.
#ifndef FRG_PLATFORM_FOLDER_LOCK_H_
#define FRG_PLATFORM_FOLDER_LOCK_H_

#include <cstdint>
#include <string>

namespace plat {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Holds the existing folder `path`.  0, or the system's code: IsHeld()
  // tells the code of a folder that another holder has.
  int Hold(const std::string& path);
  bool holding() const { return handle_ != -1; }
  void Release();

  // True for the code by which Hold() says that the folder is held
  // elsewhere.
  static bool IsHeld(int error);

 private:
  intptr_t handle_ = -1;
};

}  // namespace plat

#endif  // FRG_PLATFORM_FOLDER_LOCK_H_
