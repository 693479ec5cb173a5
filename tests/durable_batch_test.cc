// Copies put in place only once they are durable.  The batch on its own: a
// parked copy is not under its name until the batch is committed, a copy
// whose bytes the disk refused is never put in place (the earlier file at
// its name stays, its temporary file goes), and a scratch destination's
// copy goes in place as it is taken.  And the jobs over it: a flush that
// fails is a failure of that file, logged with the failure's line and
// counted, never a RECOVERED or Carved line, and the earlier run's file at
// its name stays.
#include "recovery/base/durable_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "recovery/base/destination_copy.h"
#include "recovery/carve/carve_job.h"
#include "recovery/carve/carve_names.h"
#include "tests/carve_fixture.h"
#include "tests/faulty_file_io.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// Writes `text` as a whole copy of "f.frg" in `folder` through `batch`.
int WriteCopy(const plat::Folder& folder, const std::string& path,
              const std::string& text, DurableBatch& batch, FileIo& io) {
  std::vector<uint8_t> buffer(4096);
  DestinationCopy copy(
      [&folder](const plat::Folder** reached) {
        *reached = &folder;
        return 0;
      },
      "f.frg", path + "f.frg", buffer.data(), buffer.size(), io);
  copy.ParkIn(&batch);
  if (const int error = copy.Begin(0644)) return error;
  copy.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return copy.Commit();
}

TEST(DurableBatch, PutsACopyInPlaceOnlyOnceItsBytesAreDurable) {
  struct Case {
    const char* name;
    bool flushes;
    int fail_syncs_after;  // -1: every flush succeeds
    const char* before_commit;
    const char* after_commit;
    PlacedCopy placed;  // what the commit says of the one copy parked
  };
  const Case cases[] = {
      {"parked until the commit", true, -1, "earlier", "new", {0, false}},
      {"a flush refused: the earlier file stays",
       true,
       0,
       "earlier",
       "earlier",
       {EIO, true}},
      {"a scratch destination: in place as taken",
       false,
       0,
       "new",
       "new",
       {0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteText(dir.path() + "f.frg", "earlier");
    plat::Folder folder;
    ASSERT_EQ(folder.Open(dir.path()), 0);
    FaultyFileIo io;
    if (c.fail_syncs_after >= 0) io.FailSyncsAfter(c.fail_syncs_after, EIO);
    DurableBatch batch(io, c.flushes, 4);
    ASSERT_EQ(WriteCopy(folder, dir.path(), "new", batch, io), 0);
    EXPECT_EQ(ReadText(dir.path() + "f.frg"), c.before_commit);
    const std::vector<PlacedCopy> placed = batch.Commit();
    if (c.flushes) {
      ASSERT_EQ(placed.size(), 1u);
      EXPECT_EQ(placed[0].error, c.placed.error);
      EXPECT_EQ(placed[0].flushing, c.placed.flushing);
    } else {
      EXPECT_TRUE(placed.empty());
    }
    EXPECT_EQ(ReadText(dir.path() + "f.frg"), c.after_commit);
    EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"f.frg"})
        << "no temporary file stays";
    EXPECT_EQ(batch.size(), 0u);
  }
}

TEST(DurableBatch, IsFullAtItsCapacity) {
  TempDir dir;
  plat::Folder folder;
  ASSERT_EQ(folder.Open(dir.path()), 0);
  plat::CreateFolders(dir.path() + NativePath("a/"));
  plat::CreateFolders(dir.path() + NativePath("b/"));
  DurableBatch batch(FileIo::Real(), true, 2);
  EXPECT_FALSE(batch.Full());
  for (const char* sub : {"a/", "b/"}) {
    plat::Folder inside;
    ASSERT_EQ(inside.Open(dir.path() + NativePath(sub)), 0);
    ASSERT_EQ(WriteCopy(inside, dir.path() + NativePath(sub), sub, batch,
                        FileIo::Real()),
              0);
  }
  EXPECT_TRUE(batch.Full());
  const std::vector<PlacedCopy> placed = batch.Commit();
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].error, 0);
  EXPECT_EQ(placed[1].error, 0);
  EXPECT_EQ(ReadText(dir.path() + NativePath("a/f.frg")), "a/");
  EXPECT_EQ(ReadText(dir.path() + NativePath("b/f.frg")), "b/");
  EXPECT_FALSE(batch.Full());
}

// A repair whose second copy the disk refuses at its flush: the first is
// recovered, the second fails as a write fails, and its earlier copy stays.
TEST(DurableJobs, ARepairsRefusedFlushIsThatFilesFailure) {
  TempDir tmp;
  const std::string src = tmp.path() + NativePath("src/");
  const std::string dst = tmp.path() + NativePath("dst/");
  ASSERT_EQ(plat::CreateFolders(dst), 0);
  for (const char* name : {"a.frg", "b.frg"}) {
    WriteBytes(tmp.Make("src/" + std::string(name)),
               Concat({Filler(56), ShortFrame(300), Filler(700)}));
    WriteText(dst + name, "an earlier run's copy");
  }
  FaultyFileIo io;
  io.FailSyncsAfter(1, EIO);
  JobProbe job(io);
  ASSERT_EQ(job.SetJob(src, dst), 0);
  ASSERT_EQ(job.HoldDestination(), 0);
  ASSERT_EQ(job.StartRecovery(), 0);
  job.WaitFor();
  ASSERT_EQ(job.Files().size(), 2u);
  const std::string first = job.Files()[0].name;
  const std::string second = job.Files()[1].name;
  const std::string log = ReadText(dst + "RecoveryLog.txt");
  EXPECT_NE(log.find("      File: " + first + "\r\n        RECOVERED"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("      File: " + second + "\r\n        Error(" +
                     std::to_string(EIO) +
                     ") writing fragment header part - NO RECOVERY"),
            std::string::npos)
      << log;
  EXPECT_NE(ReadText(dst + first), "an earlier run's copy");
  EXPECT_EQ(ReadText(dst + second), "an earlier run's copy");
  const RepairOutcome outcome = job.GetOutcome();
  EXPECT_EQ(outcome.repaired, 1);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.errors, (std::map<int, int32_t>{{EIO, 1}}));
  EXPECT_TRUE(outcome.completed);
  EXPECT_FALSE(outcome.Clean());
}

// A carve whose every flush the disk refuses: no file is carved, each is
// logged with the failure's line and counted as failed.
TEST(DurableJobs, ACarvesRefusedFlushesAreFailuresOfTheirFiles) {
  ForgedImage image(Recipe(7, 2 << 20, 4));
  FaultyFileIo io;
  io.FailSyncsAfter(0, EIO);
  CarveJob job(io);
  job.SetJob(image.path, image.dest);
  ASSERT_EQ(job.OpenImage(), 0);
  ASSERT_EQ(job.HoldDestination(), 0);
  ASSERT_EQ(job.Start(), 0);
  job.WaitFor();
  const CarveJobOutcome outcome = job.GetOutcome();
  EXPECT_EQ(outcome.carve.carved + outcome.carve.orphans, 0u);
  ASSERT_GT(outcome.carve.failed, 0u);
  EXPECT_EQ(outcome.errors,
            (std::map<int, int32_t>{{EIO, int32_t(outcome.carve.failed)}}));
  for (const std::string& file : ListFilesRecursive(image.dest))
    EXPECT_EQ(file, kCarveLogFileName) << "nothing carved stays";
  const std::vector<std::string> lines =
      SplitCrLfLines(ReadText(image.dest + kCarveLogFileName));
  size_t refused = 0;
  for (const std::string& line : lines)
    if (line.find("Error(" + std::to_string(EIO) + ") writing " + image.dest) !=
            std::string::npos &&
        line.ends_with(" - NOT CARVED"))
      ++refused;
  EXPECT_EQ(refused, outcome.carve.failed);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "  Found 0 carved files and 0 orphan runs in 2097152 of "
                      "2097152 bytes"),
            lines.end());
}

}  // namespace
}  // namespace frg::test
