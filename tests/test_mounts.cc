// Test mounts and loop devices, undone and checked.
#ifndef _WIN32

#include "tests/test_mounts.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/loop.h>
#endif
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/test_support.h"

namespace frg::test {

namespace fs = std::filesystem;

namespace {

// A mount that is still busy a moment after its user went (the system
// lets go of a file's last page a little later) is tried again for a
// while.
constexpr auto kUndoTime = std::chrono::seconds(5);

// Undoes the mount at `target`, trying again while it is busy; a failure
// fails the test, and the mount is then detached.
void UndoMount(const std::string& target) {
  const auto deadline = std::chrono::steady_clock::now() + kUndoTime;
  while (::umount(target.c_str()) != 0) {
    // The error number is copied at once, since the clock call and the failure message below may
    // change errno before strerror reads it.
    const int error = errno;
    // Only EBUSY is worth another try, every 20 ms until the deadline. Any other error is reported
    // on the first failure.
    if (error != EBUSY || std::chrono::steady_clock::now() > deadline) {
      // ADD_FAILURE records the failure without leaving the function, so the lazy detach still
      // runs. Without that detach, TempDir's removal could walk into the mounted file system and
      // delete what it holds, for a bind mount the source's own files.
      ADD_FAILURE() << "the test's mount at " << target
                    << " could not be undone: " << std::strerror(error);
      ::umount2(target.c_str(), MNT_DETACH);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool Shell(const std::string& command, std::string* output) {
  // The process id in the name keeps two test processes from writing to the same file. The
  // redirection binds to the last command only, so of "a; b" just the output of b is captured.
  const std::string file = fs::temp_directory_path().string() + "/frg-shell-" +
                           std::to_string(::getpid()) + ".txt";
  const int status = std::system((command + " >" + file + " 2>&1").c_str());
  // The output is read on failure too, as callers use it for their reason.
  if (output != nullptr) *output = ReadText(file);
  fs::remove(file);
  return status == 0;
}

TestMount::TestMount(const std::string& source, const std::string& target,
                     const char* type, unsigned long flags,
                     const std::string& data)
    : target_(target) {
  if (::geteuid() != 0) {
    why_not_ = "mounts need root";
    return;
  }
  // A folder made here stays after the unmount and is left to whoever owns its parent.
  if (!fs::exists(target)) fs::create_directories(target);
  if (::mount(source.c_str(), target.c_str(), type, flags,
              data.empty() ? nullptr : data.c_str()) != 0) {
    why_not_ = "cannot mount here: " + std::string(std::strerror(errno));
    return;
  }
  // Set only after mount succeeded, so the destructor never undoes a mount that was already at the
  // target when this one was refused.
  ok_ = true;
}

TestMount::~TestMount() {
  if (ok_) UndoMount(target_);
}

Ext4Mount::Ext4Mount(const std::string& device, const std::string& folder,
                     const std::string& options) {
  if (::geteuid() != 0) {
    why_not_ = "mounts need root";
    return;
  }
  // When mkfs.ext4 fails, mount_ stays null, and why_not() then returns the command's output from
  // why_not_. Once mount_ exists, both ok() and why_not() answer from it instead.
  if (!Shell("mkfs.ext4 -q -F " + options + " " + device, &why_not_)) return;
  mount_ = std::make_unique<TestMount>(device, folder, "ext4", 0, "");
}

std::string ExfatFuseUnavailable() {
  if (::geteuid() != 0) return "mounts need root";
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return std::string("no usable /dev/fuse: ") + std::strerror(errno);
  // "command -v" exits with an error for a program the shell cannot find. The first one missing
  // ends the search and is the only one named.
  for (const char* program : {"mkfs.exfat", "mount.exfat-fuse"})
    if (!Shell(std::string("command -v ") + program))
      return std::string(program) + " is not installed (scripts/deps.sh test)";
  return "";
}

ExfatFuseMount::ExfatFuseMount(const std::string& device,
                               const std::string& folder)
    : target_(folder) {
  why_not_ = ExfatFuseUnavailable();
  if (!why_not_.empty()) return;
  if (!fs::exists(folder)) fs::create_directories(folder);
  // Nothing is mounted when the formatting fails. Each command overwrites why_not_ with its
  // output, even on success, so the text is a reason only while ok() is false.
  if (!Shell("mkfs.exfat " + device, &why_not_) ||
      !Shell("mount.exfat-fuse " + device + " " + folder, &why_not_))
    return;
  ok_ = true;
}

ExfatFuseMount::~ExfatFuseMount() {
  if (ok_) UndoMount(target_);
}

LoopDevice::LoopDevice(const std::string& file, bool partitions,
                       bool read_only) {
  std::string out;
  if (::geteuid() != 0) {
    why_not_ = "loop devices need root";
    return;
  }
  // With -f losetup picks a free device itself, and --show prints its path, which is the only way
  // the path becomes known here.
  if (!Shell(std::string("losetup -f --show ") + (partitions ? "-P " : "") +
                 (read_only ? "-r " : "") + file,
             &out)) {
    why_not_ = "losetup failed: " + out;
    return;
  }
  // Keeps the first line: "/dev/loop3\n" becomes "/dev/loop3". The early returns above leave path_
  // empty, which is what ok() and the destructor test.
  path_ = out.substr(0, out.find('\n'));
}

bool LoopDevice::ChangeBackingFile(const std::string& file, std::string* why) {
#ifndef __linux__
  *why = "only Linux changes a loop device's file";
  return false;
#else
  const int device = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const int backing = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // The chain stops at the first step that fails. The flush must follow the change of file, or
  // blocks cached from the old file could still be read. A false result may also mean that only
  // the flush failed, after the file was changed.
  bool changed = device >= 0 && backing >= 0 &&
                 ::ioctl(device, LOOP_CHANGE_FD, backing) == 0 &&
                 ::ioctl(device, BLKFLSBUF, 0) == 0;
  // Read before the closes, which may set errno themselves.
  if (!changed) *why = std::strerror(errno);
  if (backing >= 0) ::close(backing);
  if (device >= 0) ::close(device);
  return changed;
#endif
}

LoopDevice::~LoopDevice() {
  if (path_.empty()) return;
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + kUndoTime;
  // Shell tells only success or failure, so every failure is tried again, not just a busy device
  // as in UndoMount.
  while (!Shell("losetup -d " + path_, &out)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the test's loop device " << path_
                    << " could not be detached: " << out;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace frg::test

#endif  // !_WIN32
