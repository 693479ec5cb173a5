// Times the walk of a source tree alone: the walk that a repair makes
// before its first salvage, listing every folder breadth first and every
// fragment file, on the tree given.  Prints the totals.
//
//   walk_bench SOURCE/
#include <cstdio>
#include <string>

#include "recovery/base/folder_chain.h"
#include "recovery/base/fragment_format.h"
#include "recovery/base/tree_walk.h"

namespace {

// Counts what the walk found and could not list; never stops it.
class Counts final : public frg::TreeWalkReporter {
 public:
  void FileFound(int32_t) override { ++files; }
  void FolderNotSearched(int32_t, int) override { ++not_searched; }
  bool StopRequested() override { return false; }
  int files = 0;
  int not_searched = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_bench SOURCE/\n");
    return 2;
  }
  frg::FolderList folders{{argv[1], -1, 0, 0}};
  frg::FileList files;
  frg::FolderChain chain(folders, argv[1], false);
  Counts counts;
  frg::TreeWalk walk(folders, files, chain, frg::IsFragmentName, counts);
  for (size_t i = 0; i < folders.size(); ++i) walk.ListFolder(int32_t(i));
  std::printf("%d fragment files found in %zu folders (%d not searched)\n",
              counts.files, folders.size(), counts.not_searched);
  return 0;
}
