// A recovery job that a test can look into: its lists, its protected steps,
// and hooks that run after each folder listing and each salvage, on the
// worker thread, so a test can stop the job at an exact step.
#ifndef FRG_TESTS_JOB_PROBE_H_
#define FRG_TESTS_JOB_PROBE_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "recovery/repair/work_thread.h"
#include "tests/test_support.h"

namespace frg::test {

class JobProbe : public TWorkThread {
 public:
  explicit JobProbe(FileIo& io = FileIo::Real()) : TWorkThread(io) {}

  using TWorkThread::LogFileMessage;
  using TWorkThread::StopRequested;
  using TWorkThread::WriteLogLine;

  using TWorkThread::DropLists;

  const FolderList& Dirs() const { return WalkFolders(); }
  const FileList& Files() const { return WalkFiles(); }

  std::function<void(int32_t)> after_scan;
  std::function<void(int32_t)> after_recover;

  void ScanDirectory(int32_t dir_index) override {
    TWorkThread::ScanDirectory(dir_index);
    if (after_scan) after_scan(dir_index);
  }
  void RecoverFile(int32_t file_index) override {
    TWorkThread::RecoverFile(file_index);
    if (after_recover) after_recover(file_index);
  }
};

// A test with an existing source folder src() and destination folder dst()
// in a temporary folder of its own.
class JobFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::CreateFolders(src()), 0);
    ASSERT_EQ(plat::CreateFolders(dst()), 0);
  }
  std::string src() const { return tmp_.path() + NativePath("src/"); }
  std::string dst() const { return tmp_.path() + NativePath("dst/"); }
  TempDir tmp_;
};

// Runs a whole job from `source` into `dest` (folder paths that end with the
// separator) and returns the text of the destination's log.
std::string RunJob(const std::string& source, const std::string& dest);

}  // namespace frg::test

#endif  // FRG_TESTS_JOB_PROBE_H_
