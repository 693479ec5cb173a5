// Trees of forged files: the plan (folders, names, one recipe per file) and
// writing it to disk.
//
// Folders are nested at random, each below the root or an earlier folder.
// Files go round the root and the folders in a shuffled order, so that
// every folder gets one once there are enough files.  Names cycle through
// a list of extensions (".FRG" in several letter cases and a few that the
// walk does not take); damage kinds and generations cycle over the files
// that the walk takes, so a small tree already holds every combination.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>

#include "tools/forge.h"
#include "tools/forge_layout.h"

namespace frg::forge {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kTreeStream = 3;
constexpr uint64_t kFileStreams = 1000;

constexpr const char* kExtensions[] = {
    ".FRG", ".frg", ".Frg",  ".FRG", ".frg.bak",
    ".FRG", ".fRg", ".frgx", ".frg", ".txt",
};
constexpr size_t kExtensionCount = std::size(kExtensions);
constexpr size_t kDamageCount = std::size(kAllDamages);

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string Numbered(const char* stem, int number, const char* suffix) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%04d", stem, number);
  return text + std::string(suffix);
}

// Folder k (1-based) lies below the root or below one of folders 1..k-1;
// folder 2 always lies in folder 1, so two folders already nest.
std::vector<std::string> PlanFolders(int32_t count, std::mt19937_64& rng) {
  std::vector<std::string> folders;
  for (int32_t k = 1; k <= count; ++k) {
    const uint64_t parent = k == 2 ? 1 : rng() % k;  // 0: the root
    const std::string name = Numbered("dir", k, k % 4 == 0 ? ".frg" : "");
    folders.push_back(Join(parent == 0 ? "" : folders[parent - 1], name));
  }
  return folders;
}

bool CheckTreeRecipe(const TreeRecipe& recipe, std::string* error) {
  if (recipe.files < 0 || recipe.folders < 0) {
    *error = "file and folder counts must not be negative";
    return false;
  }
  return CheckKindAndFrameData(recipe.kind, recipe.frame_data, error);
}

// Makes `folder` and its missing parents; an existing folder is fine.
bool MakeFolder(const fs::path& folder, std::string* error) {
  std::error_code failure;
  fs::create_directories(folder, failure);
  if (!failure) return true;
  *error = "cannot create folder " + folder.string() + FailureReason(failure);
  return false;
}

}  // namespace

TreePlan PlanTree(const TreeRecipe& recipe) {
  std::mt19937_64 rng(MixSeed(recipe.seed, kTreeStream));
  TreePlan plan;
  plan.folders = PlanFolders(recipe.folders, rng);
  std::vector<int32_t> folder_order(plan.folders.size() + 1);
  for (size_t i = 0; i < folder_order.size(); ++i)
    folder_order[i] = static_cast<int32_t>(i);
  std::shuffle(folder_order.begin(), folder_order.end(), rng);
  const uint64_t extension_turn = rng() % kExtensionCount;
  const uint64_t damage_turn = rng() % kDamageCount;
  const uint64_t kind_turn = rng() % 2;
  const uint64_t average = recipe.files > 0 ? recipe.size / recipe.files : 0;
  uint64_t taken = 0;  // files so far that the walk takes
  for (int32_t j = 0; j < recipe.files; ++j) {
    const int32_t folder = folder_order[j % folder_order.size()];
    const std::string name = Numbered(
        "f", j + 1, kExtensions[(j + extension_turn) % kExtensionCount]);
    TreePlan::Entry entry;
    entry.path = Join(folder == 0 ? "" : plan.folders[folder - 1], name);
    const bool collected = IsFragmentPath(name);
    const uint64_t turn = collected ? taken++ : rng();
    entry.recipe.damage =
        recipe.damage ? *recipe.damage
                      : kAllDamages[(turn + damage_turn) % kDamageCount];
    const bool sized = (turn / kDamageCount + kind_turn) % 2 == 1;
    entry.recipe.kind =
        recipe.kind != 0 ? recipe.kind : (sized ? kFormatSized : kFormatShort);
    entry.recipe.size = average / 2 + rng() % (average + 1);
    entry.recipe.frame_data = recipe.frame_data;
    entry.recipe.seed = MixSeed(recipe.seed, kFileStreams + j);
    plan.files.push_back(std::move(entry));
  }
  return plan;
}

bool ForgeTree(const TreeRecipe& recipe, const std::string& root,
               ManifestSink* manifest, ForgeTotals* totals,
               std::string* error) {
  if (!CheckTreeRecipe(recipe, error)) return false;
  const TreePlan plan = PlanTree(recipe);
  if (!MakeFolder(root, error)) return false;
  for (const std::string& folder : plan.folders) {
    if (!MakeFolder(fs::path(root) / folder, error)) return false;
  }
  std::error_code failure;
  ForgeTotals counted;
  counted.folders = plan.folders.size();
  for (const TreePlan::Entry& entry : plan.files) {
    const fs::path file = fs::path(root) / entry.path;
    if (!ForgeFileAt(entry.recipe, file.string(), entry.path, manifest, error))
      return false;
    ++counted.files;
    if (IsFragmentPath(entry.path)) ++counted.fragment_files;
    counted.bytes += fs::file_size(file, failure);
  }
  if (totals != nullptr) *totals = counted;
  return true;
}

}  // namespace frg::forge
