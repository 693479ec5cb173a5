// The salvage of one file, called directly for the tests.
#include "tests/salvage_support.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "recovery/base/destination_copy.h"
#include "recovery/repair/repair_job.h"

namespace frg::test {

SalvageRun SalvageInto(const std::string& source,
                       const std::string& dest_folder, const std::string& name,
                       FileIo& io) {
  std::vector<uint8_t> memory(kWorkBufferSize);
  const WorkBuffer buffer{memory.data(), memory.size()};
  SalvageOutcome outcome;
  {
    // The destination folder is made when the copy begins, as the job
    // makes it.
    plat::Folder folder;
    auto reach = [&](const plat::Folder** reached) {
      if (const int error = plat::CreateFolders(dest_folder)) return error;
      if (const int error = folder.Open(dest_folder)) return error;
      *reached = &folder;
      return 0;
    };
    DestinationCopy copy(reach, name, dest_folder + name, buffer.copy_area(),
                         buffer.copy_size(), io);
    SalvageSource opened;
    opened.open_error = opened.file.OpenRead(source);
    outcome = SalvageFile(std::move(opened), copy, SalvageEnv(buffer, io));
  }
  SalvageRun run;
  run.outcome = outcome;
  if (PathExists(dest_folder + name)) run.copy = ReadBytes(dest_folder + name);
  run.in_dest = ListFilesRecursive(dest_folder);
  return run;
}

SalvageRun SalvageBytes(const Bytes& bytes) {
  TempDir source, dest;
  WriteBytes(source.path() + "f.frg", bytes);
  return SalvageInto(source.path() + "f.frg", dest.path(), "f.frg");
}

}  // namespace frg::test
