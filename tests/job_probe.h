// A recovery job that a test can look into: its lists, its protected steps,
// and hooks that run after each folder listing and each salvage, on the
// worker thread (it is its own reporter), so a test can stop the job at an
// exact step.
#ifndef FRG_TESTS_JOB_PROBE_H_
#define FRG_TESTS_JOB_PROBE_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "recovery/repair/repair_job.h"
#include "tests/test_support.h"

namespace frg::test {

class JobProbe : public TWorkThread, private JobReporter {
 public:
  explicit JobProbe(FileIo& io = FileIo::Real()) : TWorkThread(io) {
    AddReporter(this);
  }
  // A test that fails part way leaves a job that may still run.
  ~JobProbe() override { WaitFor(); }

  using TWorkThread::LogFileMessage;
  using TWorkThread::StopRequested;
  using TWorkThread::WriteLogLine;

  // The lists let go of, as when they could not be created.
  void DropLists() {
    FDirList.reset();
    FFileList.reset();
  }

  // The walk's lists, once it has ended.
  const FolderList& Dirs() const { return dirs_; }
  const FileList& Files() const { return files_; }

  // Run on the worker after each folder's listing, and after each file's
  // salvage (one that was not dropped), with its index in the walk's lists.
  std::function<void(int32_t)> after_scan;
  std::function<void(int32_t)> after_recover;

 private:
  void FileDone(const std::string&, const SalvageOutcome&) override {
    if (after_recover) after_recover(GetProcessedCount() - 1);
  }
  void FolderNotSearched(const std::string&, int) override {}
  void FolderListed(int32_t folder_index) override {
    if (after_scan) after_scan(folder_index);
  }
  void WalkEnded(const FolderList& folders, const FileList& files) override {
    dirs_ = folders;
    files_ = files;
  }

  FolderList dirs_;
  FileList files_;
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
