// The power-cut file system (tests/powercut/, frg-powercut-fs) mounted for
// a test: a backing folder passed through at a fresh mount point, where
// written bytes stay volatile until the program flushes their file, and
// the power cut after a chosen counted request (powercut_fs.h says which
// requests count).  The test runs its program (or its own calls) on the
// mount, unmounts, and reads the states a reboot could find: folder 0
// holds no unflushed byte, folders 1..K random picks of them.
//
// The mount is undone by the object that made it, once, after the file
// system has served the releases of what was closed on it, and the undo
// checked (as tests/test_mounts.h does): a mount that cannot be undone, a
// file system that does not end or could not write its states fails the
// test.  Declare the object after the temporary folder that holds `work`
// and before whatever holds files open on the mount.
//
// The mount is root's alone (no allow_other): a program run on it as an
// ordinary user (ChildOptions::ordinary) cannot reach it.
//
// Linux, as root, with /dev/fuse; FRG_REQUIRE_POWER_CUT() skips a test
// elsewhere, saying why, and fails it instead when CI is set.  The test's
// thread only.
#ifndef FRG_TESTS_POWER_CUT_H_
#define FRG_TESTS_POWER_CUT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace frg::test {

struct PowerCutOptions {
  // The power goes right after this many counted requests (0: at the
  // mount); nothing: no cut, and the states are written at the unmount.
  std::optional<uint64_t> cut_after;
  int random_states = 8;  // states 1..K beside state 0
  uint64_t seed = 1;
  uint64_t page = 4096;         // the unit of write-back
  bool ignore_flushes = false;  // every fsync and fdatasync a no-op
};

// What the file system wrote at its end.
struct PowerCutOutcome {
  bool cut = false;             // the power went during the run
  uint64_t operations = 0;      // counted requests served (up to the cut)
  uint64_t refused = 0;         // requests failed with EIO after the cut
  uint64_t flushes = 0;         // fsync and fdatasync requests of files
  uint64_t folder_flushes = 0;  // fsync requests of folders
  uint64_t pending = 0;         // unflushed pieces when the states were taken
  // The states' folders, ending with '/': [0] holds no unflushed byte.
  std::vector<std::string> states;
  std::string log;  // the log of the requests: "N kind path ..." lines
};

// Why the power-cut file system cannot be mounted here ("" when it can).
std::string PowerCutUnavailable();
// Whether a test that cannot mount it must fail rather than skip (CI set).
bool PowerCutRequired();

class PowerCutMount {
 public:
  // Mounts `backing` (a folder) at `work`mnt/; the states go to
  // `work`states/, the log to `work`requests.log, the file system's output
  // to `work`fs/.  `work` ends with a separator.
  PowerCutMount(const std::string& backing, const std::string& work,
                const PowerCutOptions& options = {});
  ~PowerCutMount();
  PowerCutMount(const PowerCutMount&) = delete;
  PowerCutMount& operator=(const PowerCutMount&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& mount_point() const { return mount_point_; }

  // Runs `program` with `args` (paths on the mount made from
  // mount_point()) to its end; its output goes to `work`child-stdout.txt
  // and child-stderr.txt.  Its exit status (-1 when it did not exit).
  int Run(const std::string& program, const std::vector<std::string>& args,
          const ChildOptions& child_options = {});
  // Unmounts and waits for the file system to end; what it wrote, or
  // nothing (and the test fails) when it did not end well.  Once.
  std::optional<PowerCutOutcome> Unmount();

 private:
  bool WaitForMount();
  bool UndoMount();
  std::optional<PowerCutOutcome> ReadOutcome() const;

  std::string work_;
  std::string mount_point_;
  std::string states_;
  std::string log_;
  std::unique_ptr<ChildProcess> fs_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace frg::test

// Skips the test when the power-cut file system cannot be mounted here,
// saying why; fails it instead under continuous integration (CI set).
#define FRG_REQUIRE_POWER_CUT()                                                \
  do {                                                                         \
    const std::string frg_why_not = ::frg::test::PowerCutUnavailable();        \
    if (!frg_why_not.empty()) {                                                \
      if (::frg::test::PowerCutRequired())                                     \
        FAIL() << frg_why_not << " (CI is set: the power-cut tests must run)"; \
      GTEST_SKIP() << frg_why_not;                                             \
    }                                                                          \
  } while (false)

#endif  // FRG_TESTS_POWER_CUT_H_
