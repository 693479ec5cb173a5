// The power-cut file system (frg-powercut-fs): a FUSE file system that
// passes every request through to a backing folder by path (relative to
// one open descriptor of the folder), while it keeps in a durable model
// (durable_model.h) what a power cut would lose of each file: written
// bytes and new sizes stay volatile until the file is flushed (fsync or
// fdatasync of that file, or a write through a descriptor opened with
// O_SYNC or O_DSYNC).  Names are durable at once: a create, mkdir,
// rename, link or unlink reaches the backing folder as it comes, so a name
// can reach the disk before its bytes.
//
// It counts the requests that change or flush something (mknod, mkdir,
// create, symlink, link, rename, unlink, rmdir, write, truncate, chmod,
// chown, utimens, fsync, fdatasync, fsyncdir), not the ones that only read
// or look (lookups, getattr, open, read, readdir, statfs, flush, release):
// how many of those come is the kernel's cache's choice, while the counted
// ones come as the program makes them.  One setattr request that sets
// several things counts once for each (an ftruncate is a truncate and a
// utimens).  Right after the counted request numbered cut_after the power
// goes: the states a reboot could find are written (state_dump.h) and
// every later request fails with EIO; the request that cut it still gets
// its answer (the getattr with which FUSE's library completes a create, a
// mkdir or a setattr passes), so the call that made the last change sees
// it done, as a program does whose change reached the disk just before
// the power went.  Without a cut the states are
// written at the unmount.
//
// One instance per mount, its requests served on one thread (fuse_loop);
// the callbacks find it as FUSE's private data.
#ifndef FRG_TESTS_POWERCUT_POWERCUT_FS_H_
#define FRG_TESTS_POWERCUT_POWERCUT_FS_H_

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tests/powercut/durable_model.h"

namespace frg::powercut {

struct Options {
  std::string backing;  // the folder passed through
  std::string states;   // where the states go (outside the mount)
  std::string mount_point;
  std::optional<uint64_t> cut_after;  // nothing: no cut
  int random_states = 8;              // states 1..K beside state 0
  uint64_t seed = 1;
  uint64_t page = 4096;
  bool ignore_flushes = false;  // every flush a no-op
  std::string log;              // the operations' log; "" for none
  std::string mount_options;    // more options for FUSE ("-o ...")
};

class PowerCutFs {
 public:
  explicit PowerCutFs(Options options);
  ~PowerCutFs();
  PowerCutFs(const PowerCutFs&) = delete;
  PowerCutFs& operator=(const PowerCutFs&) = delete;

  // Opens the backing folder and the log and makes the states' folder
  // (which must be empty); false with the reason in *error.
  bool Start(std::string* error);
  static fuse_operations Operations();
  const Options& options() const { return options_; }

  // Before a request: false once the power is gone (the request is then
  // logged as refused, and fails with EIO).
  bool Powered(const char* kind, const char* path);
  // After a counted request (whatever its result): counts and logs it,
  // and cuts the power when its number is due.
  void Counted(const char* kind, const char* path, const char* note = "");
  // Cuts the power now: the states are written.
  void Cut();
  // At the end of the mount: the states when no cut came, and the
  // summary.  "" or what could not be written.
  std::string Finish();

  int root() const { return root_; }
  DurableModel& model() { return model_; }
  void CountFlush(bool folder) { ++(folder ? folder_flushes_ : flushes_); }

 private:
  void WriteStatesNow();
  void Log(const std::string& line);

  Options options_;
  DurableModel model_;
  int root_ = -1;
  std::FILE* log_ = nullptr;
  uint64_t operations_ = 0;
  uint64_t refused_ = 0;
  uint64_t flushes_ = 0;
  uint64_t folder_flushes_ = 0;
  uint64_t pending_at_dump_ = 0;
  bool cut_ = false;
  bool completing_ = false;  // the getattr that completes the cutting request
  bool dumped_ = false;
  std::string dump_error_;
};

}  // namespace frg::powercut

#endif  // FRG_TESTS_POWERCUT_POWERCUT_FS_H_
