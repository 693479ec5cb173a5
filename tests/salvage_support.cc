// The salvage of one file, called directly for the tests.
#include "tests/salvage_support.h"

#include <gtest/gtest.h>

#include "recovery/repaired_copy.h"
#include "recovery/work_thread.h"

namespace frg::test {

SalvageRun SalvageInto(const std::string& source,
                       const std::string& dest_folder,
                       const std::string& name) {
  std::vector<uint8_t> memory(kWorkBufferSize);
  const WorkBuffer buffer{memory.data(), memory.size()};
  RecordingReporter reporter;
  {
    RepairedCopy copy(dest_folder, dest_folder + name, buffer.copy_area(),
                      buffer.copy_size());
    SalvageFile(source, plat::File(), buffer, copy, reporter);
  }
  SalvageRun run;
  EXPECT_EQ(reporter.outcomes.size(), 1u) << "one outcome per salvage";
  if (!reporter.outcomes.empty()) run.outcome = reporter.outcomes.front();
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
