// The power-cut file system mounted for a test, undone and checked.
#include "tests/power_cut.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/test_support.h"

namespace frg::test {

namespace fs = std::filesystem;

namespace {

// How long the file system may take to mount, and to write its states and
// end after the unmount; how long a busy mount is tried again.
constexpr auto kMountTime = std::chrono::seconds(10);
constexpr auto kEndTime = std::chrono::seconds(60);
constexpr auto kUndoTime = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(5);

std::string WithoutSeparator(const std::string& path) {
  return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1)
                                               : path;
}

// Whether the system's table of mounts has one at `path`.
bool MountedAt(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    if (field == path) return true;
  }
  return false;
}

std::vector<std::string> FsArguments(const std::string& backing,
                                     const std::string& states,
                                     const std::string& log,
                                     const std::string& mount_point,
                                     const PowerCutOptions& options) {
  std::vector<std::string> args = {
      "--states=" + std::to_string(options.random_states),
      "--seed=" + std::to_string(options.seed),
      "--page=" + std::to_string(options.page), "--log=" + log};
  if (options.cut_after)
    args.push_back("--cut-after=" + std::to_string(*options.cut_after));
  if (options.ignore_flushes) args.emplace_back("--ignore-flushes");
  args.insert(args.end(), {backing, WithoutSeparator(states),
                           WithoutSeparator(mount_point)});
  return args;
}

// The kernel sends the releases of closed files and folders in the
// background and drops those still waiting at the unmount, so that the
// file system would never give back what it holds for them.  A request
// made after them is answered only once they are served (whatever its
// result: after a cut it is refused); a file system that does not answer
// is waited for no longer than a busy mount.  The request runs on a
// thread of its own that the unmount sets free if it still waits.
void AwaitQueuedReleases(const std::string& target) {
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> done = answered->get_future();
  std::thread([target, answered] {
    struct statvfs served {};
    ::statvfs(target.c_str(), &served);
    answered->set_value();
  }).detach();
  done.wait_for(kUndoTime);
}

}  // namespace

std::string PowerCutUnavailable() {
  if (::geteuid() != 0) return "the power-cut file system mounts as root only";
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return std::string("no usable /dev/fuse: ") + std::strerror(errno);
  if (::access(FRG_POWERCUT_FS_PATH, X_OK) != 0)
    return std::string(FRG_POWERCUT_FS_PATH) + " is not built";
  return "";
}

bool PowerCutRequired() { return std::getenv("CI") != nullptr; }

PowerCutMount::PowerCutMount(const std::string& backing,
                             const std::string& work,
                             const PowerCutOptions& options)
    : work_(work),
      mount_point_(work + "mnt/"),
      states_(work + "states/"),
      log_(work + "requests.log") {
  why_not_ = PowerCutUnavailable();
  if (!why_not_.empty()) return;
  fs::create_directories(mount_point_);
  fs::create_directories(work + "fs/");
  fs_ = std::make_unique<ChildProcess>(
      FRG_POWERCUT_FS_PATH, work + "fs/",
      FsArguments(backing, states_, log_, mount_point_, options));
  mounted_ = WaitForMount();
}

PowerCutMount::~PowerCutMount() {
  if (mounted_) Unmount();
}

bool PowerCutMount::WaitForMount() {
  const auto deadline = std::chrono::steady_clock::now() + kMountTime;
  while (!MountedAt(WithoutSeparator(mount_point_))) {
    if (fs_->Ended()) {
      why_not_ = "frg-powercut-fs did not mount: " + fs_->Stderr();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      why_not_ = "frg-powercut-fs did not mount in time";
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

int PowerCutMount::Run(const std::string& program,
                       const std::vector<std::string>& args,
                       const ChildOptions& child_options) {
  ChildProcess child(program, work_, args, child_options);
  return child.Wait();
}

std::optional<PowerCutOutcome> PowerCutMount::Unmount() {
  if (!mounted_) {
    ADD_FAILURE() << "no power-cut mount to undo: " << why_not_;
    return std::nullopt;
  }
  mounted_ = false;
  if (!UndoMount()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kEndTime;
  while (!fs_->Ended()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "frg-powercut-fs did not end after the unmount";
      fs_.reset();  // killed
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (fs_->Wait() != 0) {
    ADD_FAILURE() << "frg-powercut-fs failed: " << fs_->Stderr();
    return std::nullopt;
  }
  return ReadOutcome();
}

bool PowerCutMount::UndoMount() {
  const std::string target = WithoutSeparator(mount_point_);
  AwaitQueuedReleases(target);
  const auto deadline = std::chrono::steady_clock::now() + kUndoTime;
  while (::umount(target.c_str()) != 0) {
    const int error = errno;
    if (error != EBUSY || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the power-cut mount at " << target
                    << " could not be undone: " << std::strerror(error);
      ::umount2(target.c_str(), MNT_DETACH);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::optional<PowerCutOutcome> PowerCutMount::ReadOutcome() const {
  std::map<std::string, uint64_t> summary;
  std::istringstream lines(ReadText(states_ + "summary.txt"));
  std::string key;
  uint64_t value = 0;
  while (lines >> key >> value) summary[key] = value;
  if (summary.count("states") == 0) {
    ADD_FAILURE() << "frg-powercut-fs wrote no summary";
    return std::nullopt;
  }
  PowerCutOutcome outcome;
  outcome.cut = summary["cut"] != 0;
  outcome.operations = summary["operations"];
  outcome.refused = summary["refused"];
  outcome.flushes = summary["flushes"];
  outcome.folder_flushes = summary["folder_flushes"];
  outcome.pending = summary["pending"];
  for (uint64_t state = 0; state <= summary["states"]; ++state)
    outcome.states.push_back(states_ + std::to_string(state) + "/");
  outcome.log = ReadText(log_);
  return outcome;
}

}  // namespace frg::test
