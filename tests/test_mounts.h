// Mounts and loop devices that a test makes (Linux, as root), each undone
// by the object that made it once nothing holds it any more, and the undo
// checked: an undo that fails fails the test, so that a run of the suite
// never leaves a mount or a loop device behind unnoticed.
//
// Declare the object before whatever uses the mount (a job, an open file),
// so that it goes after them; declare the temporary folder that holds the
// mount point before the object, so that the folder goes last.  Where the
// system refuses (not root, no loop devices), ok() is false and why_not()
// says why, for GTEST_SKIP.
//
// The test's thread only.
#ifndef FRG_TESTS_TEST_MOUNTS_H_
#define FRG_TESTS_TEST_MOUNTS_H_

#ifndef _WIN32

#include <memory>
#include <string>

namespace frg::test {

// A file system mounted at `target` with mount(2): a tmpfs ("tmpfs" type,
// `data` its options), a bind mount (MS_BIND, `source` the folder), or a
// device's file system ("ext4", `source` the device).
class TestMount {
 public:
  TestMount(const std::string& source, const std::string& target,
            const char* type, unsigned long flags, const std::string& data);
  ~TestMount();
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;

  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string target_;
  bool ok_ = false;
  std::string why_not_;
};

// An ext4 file system made on `device` (with mkfs.ext4's further
// `options`, such as "-O casefold") and mounted at `folder` (made when
// missing).
class Ext4Mount {
 public:
  Ext4Mount(const std::string& device, const std::string& folder,
            const std::string& options = "");
  bool ok() const { return mount_ && mount_->ok(); }
  const std::string& why_not() const {
    return mount_ ? mount_->why_not() : why_not_;
  }

 private:
  std::string why_not_;
  std::unique_ptr<TestMount> mount_;
};

// An exFAT file system made on `device` and mounted at `folder` (made
// when missing) through FUSE (exfatprogs and exfat-fuse): a file system
// that ignores letter case in names, and gives each spelling of a name an
// inode number of its own.  ExfatFuseUnavailable() says why it cannot be
// mounted here ("" when it can): not root, no /dev/fuse, the programs
// missing.
std::string ExfatFuseUnavailable();
class ExfatFuseMount {
 public:
  ExfatFuseMount(const std::string& device, const std::string& folder);
  ~ExfatFuseMount();
  ExfatFuseMount(const ExfatFuseMount&) = delete;
  ExfatFuseMount& operator=(const ExfatFuseMount&) = delete;

  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string target_;
  bool ok_ = false;
  std::string why_not_;
};

// A loop device attached to `file` (with the partitions it holds as
// devices of their own, when `partitions`; read-only, when `read_only`).
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& file, bool partitions = false,
                      bool read_only = false);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return path_; }  // "/dev/loop3"
  std::string name() const { return path_.substr(path_.rfind('/') + 1); }
  // Gives the device (attached read-only) the file `file` of the same size
  // in place of its own, under the same node, and drops what the system
  // kept of the old file's bytes: the disk of a device swapped.  False,
  // with *why, when the system refuses.
  bool ChangeBackingFile(const std::string& file, std::string* why);

 private:
  std::string path_;
  std::string why_not_;
};

// Runs `command` in the shell, its output (both streams) in *output when
// given; true when it exited 0.
bool Shell(const std::string& command, std::string* output = nullptr);

}  // namespace frg::test

#endif  // !_WIN32

#endif  // FRG_TESTS_TEST_MOUNTS_H_
