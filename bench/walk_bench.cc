// Times the job's walk of a source tree alone: a recovery job whose salvage
// step does nothing, run on the tree given, with its log in a temporary
// folder that is removed afterwards.  Prints the totals.
//
//   walk_bench SOURCE/
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "recovery/repair/work_thread.h"

namespace {

class WalkOnly : public frg::TWorkThread {
 protected:
  void RecoverFile(int32_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_bench SOURCE/\n");
    return 2;
  }
  char pattern[] = "/tmp/frg-walk-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dest = std::string(pattern) + "/";
  {
    WalkOnly job;
    job.SetJob(argv[1], dest);
    job.StartRecovery();
    job.WaitFor();
    std::printf("%d fragment files found\n", job.GetFoundCount());
  }
  std::filesystem::remove_all(pattern);
  return 0;
}
