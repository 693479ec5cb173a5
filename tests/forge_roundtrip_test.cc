// A whole recovery job over forged trees, checked against the manifest:
// each repaired copy is the good prefix (or a fresh file header) followed
// by exactly the frames that the manifest lists, byte for byte; files that
// need no repair, and files that the walk does not take, leave no copy;
// the log reports each repair with the manifest's counts; and the source
// tree is not changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/paths.h"
#include "recovery/base/fragment_format.h"
#include "recovery/repair/repair_job.h"
#include "tests/test_support.h"
#include "tools/forge.h"
#include "recovery/repair/repair_names.h"

namespace frg::test {
namespace {

using forge::FileRecord;

const std::string kSep(1, plat::kPathSeparator);

struct TreeCase {
  const char* name;
  forge::DataRange frame_data;
  uint64_t size;
  int32_t files;
  int32_t folders;
};

// Every file of a tree with its bytes' hash, to see that nothing changed.
std::map<std::string, uint64_t> Snapshot(const std::string& root) {
  std::map<std::string, uint64_t> hashes;
  for (const std::string& path : ListFilesRecursive(root)) {
    const Bytes bytes = ReadBytes(root + path);
    hashes[path] = forge::Fnv1a64(bytes.data(), bytes.size());
  }
  return hashes;
}

// The salvage messages of a log, by file name (the names of a forged tree
// are unique).
std::map<std::string, std::string> MessagesByFile(const std::string& log) {
  std::map<std::string, std::string> messages;
  std::string file;
  for (const std::string& line : SplitCrLfLines(log)) {
    if (line.rfind("      File: ", 0) == 0) {
      file = line.substr(12);
    } else if (line.rfind("        ", 0) == 0) {
      messages[file] = line.substr(8);
    }
  }
  return messages;
}

std::string FileName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// The copy that the record promises, built from the source.
Bytes ExpectedCopy(const Bytes& source, const Bytes& copy,
                   const FileRecord& record) {
  Bytes expected;
  if (record.prefix_end >= kFragmentHeaderSize) {
    expected.assign(source.begin(), source.begin() + record.prefix_end);
  } else {
    // A fresh header: checked on its own, taken over from the copy.
    EXPECT_GE(copy.size(), kFragmentHeaderSize);
    if (copy.size() < kFragmentHeaderSize) return expected;
    EXPECT_TRUE(CheckFragmentHeader(copy.data()));
    EXPECT_EQ(FragmentHeaderKind(copy.data()), record.kind);
    expected.assign(copy.begin(), copy.begin() + kFragmentHeaderSize);
  }
  for (const forge::KeptFrame& frame : record.kept) {
    EXPECT_LE(frame.offset + frame.size, source.size());
    EXPECT_EQ(forge::Fnv1a64(source.data() + frame.offset, frame.size),
              frame.hash)
        << "frame at " << frame.offset;
    expected.insert(expected.end(), source.begin() + frame.offset,
                    source.begin() + frame.offset + frame.size);
  }
  return expected;
}

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class ForgeRoundTrip : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ForgeRoundTrip, RepairedCopiesHoldTheManifestsFrames) {
  const TreeCase& c = GetParam();
  TempDir tmp;
  const std::string src = tmp.path() + "src";
  const std::string dst = tmp.path() + "dst";
  ASSERT_TRUE(std::filesystem::create_directories(dst));
  forge::TreeRecipe recipe;
  recipe.seed = 21;
  recipe.files = c.files;
  recipe.folders = c.folders;
  recipe.size = c.size;
  recipe.frame_data = c.frame_data;
  forge::ManifestCollector manifest;
  std::string error;
  ASSERT_TRUE(forge::ForgeTree(recipe, src, &manifest, nullptr, &error))
      << error;
  const std::map<std::string, uint64_t> before = Snapshot(src + kSep);

  TWorkThread job;
  ASSERT_EQ(job.SetJob(src + kSep, dst + kSep), 0);
  job.StartRecovery();
  job.WaitFor();

  EXPECT_EQ(Snapshot(src + kSep), before) << "the source tree changed";
  const std::map<std::string, std::string> messages =
      MessagesByFile(ReadText(job.GetLogFileName()));
  std::vector<std::string> expected_files = {kLogFileName};
  size_t copies = 0;
  for (const FileRecord& record : manifest.records()) {
    SCOPED_TRACE(record.path + " (" + forge::DamageName(record.damage) + ")");
    const std::string copy_path = dst + kSep + record.path;
    const auto message = messages.find(FileName(record.path));
    if (!record.expect_copy) {
      EXPECT_FALSE(PathExists(copy_path));
      EXPECT_EQ(message, messages.end());
      continue;
    }
    ++copies;
    expected_files.push_back(
        std::filesystem::path(record.path).make_preferred().string());
    ASSERT_TRUE(PathExists(copy_path));
    const Bytes copy = ReadBytes(copy_path);
    const Bytes source = ReadBytes(src + kSep + record.path);
    EXPECT_TRUE(copy == ExpectedCopy(source, copy, record))
        << "copy of " << copy.size() << " bytes differs";
    ASSERT_NE(message, messages.end());
    EXPECT_EQ(message->second, "RECOVERED " +
                                   std::to_string(record.kept.size()) +
                                   " blocks, found " +
                                   std::to_string(record.found) + " IdHeader");
  }
  EXPECT_GT(copies, 0u);
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(ListFilesRecursive(dst + kSep), expected_files);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ForgeRoundTrip,
    ::testing::Values(
        // Many tiny frames, many signatures per scan window.
        TreeCase{"tiny_frames", {0, 64}, 1 << 20, 30, 5},
        TreeCase{"mixed_frames", {0, 20000}, 6 << 20, 36, 7},
        // Frames of up to MaxFrameData, copies in several chunks.
        TreeCase{"large_frames", {200000, MaxFrameData}, 40 << 20, 14, 3}),
    [](const ::testing::TestParamInfo<TreeCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace frg::test
