// A check against a repair of the same tree: for every kind of forged
// damage the check tells exactly what the repair then does (the state, the
// frames kept, the signatures found and the bytes of the copy), and it
// writes nothing anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/faulty_file_io.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_support.h"
#include "tools/forge.h"

namespace frg::test {
namespace {

// What a job told its owner, by relative path.
class OutcomeRecorder final : public JobReporter {
 public:
  void FileDone(const std::string& path,
                const SalvageOutcome& outcome) override {
    files[path] = outcome;
  }
  void FolderNotSearched(const std::string& path, int error) override {
    folders[path] = error;
  }
  std::map<std::string, SalvageOutcome> files;
  std::map<std::string, int> folders;
};

// Runs a check (no destination) or a repair of `source` into `dest`;
// `after_scan` runs after each folder's listing.
RepairOutcome RunWith(OutcomeRecorder* recorder, const std::string& source,
                      const std::string& dest, bool check,
                      std::function<void(int32_t)> after_scan = nullptr,
                      FileIo& io = FileIo::Real()) {
  JobProbe job(io);
  job.after_scan = std::move(after_scan);
  EXPECT_EQ(job.SetJob(source, dest), 0);
  if (check) job.SetCheckOnly();
  job.AddReporter(recorder);
  EXPECT_EQ(job.StartRecovery(), 0);
  job.WaitFor();
  if (check) {
    EXPECT_EQ(job.GetLogFileName(), "");
  }
  return job.GetOutcome();
}

// Every file below `root` with its bytes and modification time.
std::map<std::string, std::pair<Bytes, std::filesystem::file_time_type>>
Snapshot(const std::string& root) {
  std::map<std::string, std::pair<Bytes, std::filesystem::file_time_type>> all;
  for (const std::string& f : ListFilesRecursive(root))
    all[f] = {ReadBytes(root + f),
              std::filesystem::last_write_time(FsPath(root + f))};
  return all;
}

class CheckAgainstRepair : public JobFoldersTest {};

TEST_F(CheckAgainstRepair, SameStatesAndNumbersForEveryDamage) {
  // Both generations with every kind of damage, a file too small to be a
  // fragment file, and a folder of its own for each.
  std::map<std::string, forge::FileRecord> records;
  for (const int32_t kind : {kFormatShort, kFormatSized}) {
    for (const forge::Damage damage : forge::kAllDamages) {
      forge::FileRecipe recipe;
      recipe.kind = kind;
      recipe.damage = damage;
      recipe.size = 300 << 10;
      recipe.frame_data = {0, 9000};
      recipe.seed = uint64_t(kind) * 100 + uint64_t(damage);
      const std::string rel = std::string(kind == kFormatShort ? "s" : "z") +
                              "/" + forge::DamageName(damage) + ".frg";
      forge::ManifestCollector manifest;
      std::string error;
      ASSERT_TRUE(forge::ForgeFileAt(recipe, tmp_.Make("src/" + rel), rel,
                                     &manifest, &error))
          << error;
      records[NativePath(rel)] = manifest.records().front();
    }
  }
  WriteText(tmp_.Make("src/tiny.frg"), "tiny");
  const auto before = Snapshot(src());
  const std::vector<std::string> around = ListFilesRecursive(tmp_.path());

  OutcomeRecorder check, repair;
  const RepairOutcome checked = RunWith(&check, src(), "", true);
  // The check wrote nothing: the source is as it was, and no file appeared
  // anywhere in the test's folder.
  EXPECT_EQ(Snapshot(src()), before);
  EXPECT_EQ(ListFilesRecursive(tmp_.path()), around);
  const RepairOutcome repaired = RunWith(&repair, src(), dst(), false);

  ASSERT_EQ(check.files.size(), records.size() + 1);
  ASSERT_EQ(repair.files.size(), check.files.size());
  for (const auto& [path, seen] : check.files) {
    const SalvageOutcome& done = repair.files.at(path);
    EXPECT_EQ(seen.result, done.result) << path;
    EXPECT_EQ(seen.message, done.message) << path;
    EXPECT_EQ(seen.kept_frames, done.kept_frames) << path;
    EXPECT_EQ(seen.found_signatures, done.found_signatures) << path;
    EXPECT_EQ(seen.kept_bytes, done.kept_bytes) << path;
    EXPECT_EQ(seen.fresh_header, done.fresh_header) << path;
    const std::string copy = dst() + path;
    if (done.result == SalvageResult::kRepaired) {
      ASSERT_TRUE(PathExists(copy)) << path;
      EXPECT_EQ(ReadBytes(copy).size(), seen.kept_bytes) << path;
    } else {
      EXPECT_FALSE(PathExists(copy)) << path;
    }
    if (path == "tiny.frg") {
      EXPECT_EQ(seen.result, SalvageResult::kFailed);
      continue;
    }
    // What the sample maker says a repair keeps.
    const forge::FileRecord& record = records.at(path);
    EXPECT_EQ(uint64_t(seen.kept_frames), record.frame_count) << path;
    EXPECT_EQ(uint32_t(seen.found_signatures), record.found) << path;
    EXPECT_EQ(seen.result == SalvageResult::kRepaired, record.expect_copy)
        << path;
    if (record.damage == forge::Damage::kNone) {
      EXPECT_EQ(seen.result, SalvageResult::kIntact) << path;
    }
  }
  EXPECT_EQ(checked.repaired, repaired.repaired);
  EXPECT_EQ(checked.intact, repaired.intact);
  EXPECT_EQ(checked.nothing_kept, repaired.nothing_kept);
  EXPECT_EQ(checked.failed, 1);
  EXPECT_TRUE(checked.check_only);
}

TEST_F(CheckAgainstRepair, ReadErrorInAKeptFrameFailsBothAlike) {
  // The check reads every byte that a copy would hold, so a read error
  // inside a kept frame fails the check where it fails the repair.
  Bytes file = Filler(56);
  for (int i = 0; i < 40; ++i) {
    const Bytes frame = ShortFrame(60000, uint8_t('a' + i % 20));
    file.insert(file.end(), frame.begin(), frame.end());
  }
  WriteBytes(src() + "f.frg", file);
  std::map<bool, SalvageOutcome> seen;
  for (const bool check : {true, false}) {
    OutcomeRecorder recorder;
    FaultyFileIo io;
    io.FailReadsAfter(1 << 20, 5);
    RunWith(&recorder, src(), dst(), check, nullptr, io);
    ASSERT_EQ(recorder.files.size(), 1u);
    seen[check] = recorder.files.begin()->second;
  }
  EXPECT_EQ(seen[true].message, "Error(5) read srcfile part - NO RECOVERY");
  EXPECT_EQ(seen[false].message, seen[true].message);
  EXPECT_EQ(seen[true].result, SalvageResult::kFailed);
}

TEST_F(CheckAgainstRepair, FolderNotSearchedIsReported) {
  // A folder swapped for a link after its parent listed it cannot be
  // listed, also by root: links in the tree are never followed.
#ifdef _WIN32
  GTEST_SKIP() << "making a folder link needs a privilege on Windows";
#else
  TempDir elsewhere;
  std::filesystem::create_directories(src() + "sub");
  WriteText(src() + "sub/a.frg", "x");
  OutcomeRecorder recorder;
  const RepairOutcome outcome =
      RunWith(&recorder, src(), "", true, [&](int32_t index) {
        if (index != 0) return;
        std::filesystem::remove_all(src() + "sub");
        std::filesystem::create_directory_symlink(elsewhere.path(),
                                                  src() + "sub");
      });
  ASSERT_EQ(recorder.folders.size(), 1u);
  EXPECT_EQ(recorder.folders.begin()->second, ELOOP);
  EXPECT_EQ(outcome.folders_not_searched, 1);
  EXPECT_FALSE(outcome.Clean());
#endif
}

}  // namespace
}  // namespace frg::test
