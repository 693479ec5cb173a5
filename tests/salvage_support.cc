// The salvage of one file, called directly for the tests.
#include "tests/salvage_support.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "recovery/base/destination_copy.h"
#include "recovery/repair/repair_job.h"

namespace frg::test {

const char* PathName(SalvagePath path) {
  return path == SalvagePath::kOneThread ? "one thread" : "copy thread";
}

CopyBehind* CopyThreadFor(SalvagePath path) {
  if (path == SalvagePath::kOneThread) return nullptr;
  // Ended and awaited as the program ends.
  static CopyBehind behind;
  // Start runs once, on the first call that wants the thread; later calls check the same stored
  // result, so a failed start is reported again in each test that asks.
  static const int started = behind.Start();
  EXPECT_EQ(started, 0);
  return &behind;
}

// `dest_folder` must end with a separator, since `name` is appended as it stands: "out/" and
// "f.frg" give "out/f.frg".
SalvageRun SalvageInto(const std::string& source,
                       const std::string& dest_folder, const std::string& name,
                       FileIo& io, SalvagePath path,
                       const std::atomic<bool>* abandon) {
  std::vector<uint8_t> memory(kWorkBufferSize);
  const WorkBuffer buffer{memory.data(), memory.size()};
  SalvageOutcome outcome;
  {
    // The destination folder is made when the copy begins, as the job
    // makes it.
    plat::Folder folder;
    // Returns the first failing step's error and leaves `*reached` alone. `folder` is declared
    // before `copy`, so the pointer handed out outlives it.
    auto reach = [&](const plat::Folder** reached) {
      if (const int error = plat::CreateFolders(dest_folder)) return error;
      if (const int error = folder.Open(dest_folder)) return error;
      *reached = &folder;
      return 0;
    };
    DestinationCopy copy(reach, name, dest_folder + name, buffer.copy_area(),
                         buffer.copy_size(), io);
    SalvageSource opened;
    // An open error is passed on to SalvageFile, not checked here.
    opened.open_error = opened.file.OpenRead(source);
    SalvageEnv env(buffer, io, abandon);
    env.copy_behind = CopyThreadFor(path);
    outcome = SalvageFile(std::move(opened), copy, env);
  }
  SalvageRun run;
  run.outcome = outcome;
  // Read after the block, once `copy` and `folder` are destroyed; with no file there, `run.copy`
  // stays nullopt.
  if (PathExists(dest_folder + name)) run.copy = ReadBytes(dest_folder + name);
  run.in_dest = ListFilesRecursive(dest_folder);
  return run;
}

SalvageRun SalvageBytes(const Bytes& bytes, SalvagePath path) {
  TempDir source, dest;
  WriteBytes(source.path() + "f.frg", bytes);
  return SalvageInto(source.path() + "f.frg", dest.path(), "f.frg",
                     FileIo::Real(), path);
}

}  // namespace frg::test
