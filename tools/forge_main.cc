// frg-forge: makes sample fragment files, intact or damaged, one at a time,
// as a tree, or inside a disk image, with an optional manifest of what a
// repair (or a carve) must find.
//
//   frg-forge file OUT.FRG [--kind short|sized] [--damage NAME] ...
//   frg-forge tree OUTDIR [--files N] [--folders M] [--damage mixed|NAME] ...
//   frg-forge image OUT [--size 4G] [--files N] [--filler mixed|zero|random]
//
// Exit codes: 0 done, 1 a file could not be written, 2 bad arguments.
// Every message starts with "frg-forge: "; one about a file or folder that
// could not be made gives the system's reason.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "tools/forge.h"

namespace {

using frg::forge::Damage;
using frg::forge::DataRange;

// Turns a command line into a recipe for the forge library, runs it and prints one line of totals.
// Run binds the options of each subcommand to a plain struct, CLI11 checks and fills them, and
// then RunFile, RunTree or RunImage converts the text fields and calls the library. The validators
// only accept or reject text, so the Run functions parse the same text again and can ignore the
// error. A failure while forging goes through Fail and exits with 1; a rejected command line goes
// through ParseFailed and exits with 2.
constexpr int kExitWriteFailed = 1;
constexpr int kExitBadArguments = 2;

// What both subcommands take.
struct CommonOptions {
  std::string out;
  // Empty when the option was not given. RunFile then picks the short format, while RunTree passes
  // on the 0 that KindOf returns, the same as for "mixed".
  std::string kind;
  std::string damage;
  uint64_t seed = 1;
  uint64_t size = 0;
  // Stays text because it may be one number or a range; RangeOf parses it once the command line
  // has been accepted.
  std::string frame_data = "0-65536";
  std::string manifest;
};

// CLI11 reads an empty result as "valid" and any other string as the error to show. The lambda
// captures allow_mixed by value because the validator lives on after this function returns.
// "mixed" has its own test since only the tree subcommand takes it.
CLI::Validator DamageValidator(bool allow_mixed) {
  return CLI::Validator(
      [allow_mixed](std::string& text) -> std::string {
        Damage damage;
        if (frg::forge::ParseDamage(text, &damage)) return {};
        if (allow_mixed && text == "mixed") return {};
        return "unknown damage \"" + text + "\"";
      },
      allow_mixed ? "mixed|DAMAGE" : "DAMAGE");
}

// --frame-data N|MIN-MAX, checked as it is parsed.
void AddFrameDataOption(CLI::App* command, std::string* frame_data) {
  const CLI::Validator valid(
      [](std::string& text) -> std::string {
        // The range is parsed only to test it and is then dropped; the reason from ParseDataRange
        // becomes the message that the user sees.
        DataRange range;
        std::string error;
        return frg::forge::ParseDataRange(text, &range, &error) ? "" : error;
      },
      "N|MIN-MAX");
  command
      ->add_option("--frame-data", *frame_data,
                   "frame data size in bytes, fixed or a range, at most "
                   "1048576")
      ->check(valid)
      ->capture_default_str();
}

// Registers what "file" and "tree" share. CLI11 keeps references to the fields of *options, so the
// struct must outlive the parse. `tree` changes the accepted words and the help text, and it must
// match the defaults that RunFile and RunTree apply to an empty kind or damage.
void AddCommonOptions(CLI::App* command, CommonOptions* options,
                      uint64_t default_size, bool tree) {
  command
      ->add_option("--kind", options->kind,
                   tree ? "frame header generation (default mixed)"
                        : "frame header generation (default short)")
      ->check(tree ? CLI::IsMember({"short", "sized", "mixed"})
                   : CLI::IsMember({"short", "sized"}));
  command
      ->add_option(
          "--damage", options->damage,
          "none, broken-chain, bad-header, size-past-end, "
          "truncated-tail, oversized-frame" +
              std::string(tree ? " or mixed (default)" : " (default none)"))
      ->check(DamageValidator(tree));
  command->add_option("--seed", options->seed, "seed of every random choice")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  // Has to be set before capture_default_str below, which reads the variable at that moment to
  // show the default in the help.
  options->size = default_size;
  // A transform rewrites the text before it is converted to a number: with `false` the units are
  // powers of 1024, so "4G" is stored as 4294967296.
  command
      ->add_option("--size", options->size,
                   tree ? "approximate size of the whole tree (k, M, G: 1024)"
                        : "approximate file size (k, M, G: 1024)")
      ->transform(CLI::AsSizeValue(false))
      ->capture_default_str();
  AddFrameDataOption(command, &options->frame_data);
  command->add_option("--manifest", options->manifest,
                      "write the manifest of the expected repair here");
}

// Maps "mixed" and the empty string alike to 0, so a caller that needs one definite format must
// handle the empty string first, as RunFile does.
int32_t KindOf(const std::string& name) {
  if (name == "short") return frg::kFormatShort;
  if (name == "sized") return frg::kFormatSized;
  return 0;
}

// The text has either passed the check in AddFrameDataOption or is the built-in default, so the
// error is dropped here.
DataRange RangeOf(const std::string& text) {
  DataRange range;
  std::string ignored;
  frg::forge::ParseDataRange(text, &range, &ignored);
  return range;
}

// Opens the manifest file when one is asked for; null sink otherwise.
class ManifestOutput {
 public:
  // False with "cannot create PATH (REASON)" in *error.
  bool Open(const std::string& path, std::string* error) {
    // With no path, writer_ stays null, sink() gives null and Close succeeds without doing
    // anything.
    if (path.empty()) return true;
    // Cleared so that a reason left behind by an earlier call is not reported for this one.
    errno = 0;
    stream_.open(path, std::ios::binary | std::ios::trunc);
    if (!stream_) {
      *error = "cannot create " + path + frg::forge::ErrnoReason(errno);
      return false;
    }
    // Made only after the open succeeded, because the ManifestWriter constructor writes the title
    // line at once.
    writer_ = std::make_unique<frg::forge::ManifestWriter>(stream_);
    path_ = path;
    return true;
  }
  frg::forge::ManifestSink* sink() { return writer_.get(); }
  // False with "cannot write PATH (REASON)" in *error.
  bool Close(std::string* error) {
    if (!writer_) return true;
    // Lines may still sit in the stream's buffer, so a full disk can show up only at close. The
    // fail state also keeps errors from earlier writes, so this one test covers the whole
    // manifest.
    errno = 0;
    stream_.close();
    if (!stream_.fail()) return true;
    *error = "cannot write " + path_ + frg::forge::ErrnoReason(errno);
    return false;
  }

 private:
  // Declared before writer_, which refers to it, so that the writer is destroyed first.
  std::ofstream stream_;
  std::unique_ptr<frg::forge::ManifestWriter> writer_;
  std::string path_;
};

int Fail(const std::string& message) {
  std::cerr << "frg-forge: " << message << '\n';
  return kExitWriteFailed;
}

int RunFile(const CommonOptions& options) {
  frg::forge::FileRecipe recipe;
  // The empty string is handled here because KindOf would turn it into 0, the value for "mixed",
  // which this subcommand does not offer.
  recipe.kind = options.kind.empty() ? frg::kFormatShort : KindOf(options.kind);
  // Without --damage the recipe keeps its own default; a given name has already passed
  // DamageValidator.
  if (!options.damage.empty())
    frg::forge::ParseDamage(options.damage, &recipe.damage);
  recipe.seed = options.seed;
  recipe.size = options.size;
  recipe.frame_data = RangeOf(options.frame_data);
  ManifestOutput manifest;
  std::string error;
  // Opened before forging, so that a bad manifest path fails before the sample file is started.
  if (!manifest.Open(options.manifest, &error)) return Fail(error);
  if (!frg::forge::ForgeFileAt(recipe, options.out, options.out,
                               manifest.sink(), &error))
    return Fail(error);
  if (!manifest.Close(&error)) return Fail(error);
  // The overload with an error code does not throw, so a failed size lookup cannot turn a finished
  // run into exit code 1.
  std::error_code ignored;
  std::cout << "frg-forge: 1 file, "
            << std::filesystem::file_size(options.out, ignored) << " bytes\n";
  return 0;
}

int RunTree(const CommonOptions& options, int32_t files, int32_t folders) {
  frg::forge::TreeRecipe recipe;
  recipe.seed = options.seed;
  recipe.size = options.size;
  recipe.frame_data = RangeOf(options.frame_data);
  recipe.files = files;
  recipe.folders = folders;
  // No special case for an empty kind here: it gives 0, just as "mixed" does.
  recipe.kind = KindOf(options.kind);
  Damage damage;
  // Only a name that ParseDamage knows is copied; otherwise recipe.damage keeps the default of
  // TreeRecipe.
  if (frg::forge::ParseDamage(options.damage, &damage)) recipe.damage = damage;
  ManifestOutput manifest;
  std::string error;
  if (!manifest.Open(options.manifest, &error)) return Fail(error);
  frg::forge::ForgeTotals totals;
  if (!frg::forge::ForgeTree(recipe, options.out, manifest.sink(), &totals,
                             &error))
    return Fail(error);
  // Must come before the totals are printed, so that success is not reported for a manifest that
  // did not reach the disk.
  if (!manifest.Close(&error)) return Fail(error);
  std::cout << "frg-forge: " << totals.files << " files ("
            << totals.fragment_files << " fragment files) in " << totals.folders
            << " folders, " << totals.bytes << " bytes\n";
  return 0;
}

// What the image subcommand takes.
struct ImageOptions {
  std::string out;
  std::string kind;
  std::string filler = "mixed";
  uint64_t seed = 1;
  // 64 MiB, that is 67108864 bytes.
  uint64_t size = 64 << 20;
  int32_t files = 20;
  std::string frame_data = "0-65536";
  std::string manifest;
};

// The image has a struct and a registration of its own because it takes --filler and no --damage,
// and its manifest has another format. As in AddCommonOptions, *options must outlive the parse.
void AddImageOptions(CLI::App* command, ImageOptions* options) {
  command->add_option("OUT", options->out, "the image file to write")
      ->required();
  command->add_option("--files", options->files, "number of files in it")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  command->add_option("--size", options->size, "image size (k, M, G, T: 1024)")
      ->transform(CLI::AsSizeValue(false))
      ->capture_default_str();
  command->add_option("--seed", options->seed, "seed of every random choice")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command
      ->add_option("--kind", options->kind,
                   "frame header generation (default mixed)")
      ->check(CLI::IsMember({"short", "sized", "mixed"}));
  command
      ->add_option("--filler", options->filler,
                   "bytes between the files: zero (holes), random or mixed")
      ->check(CLI::IsMember({"mixed", "zero", "random"}))
      ->capture_default_str();
  AddFrameDataOption(command, &options->frame_data);
  command->add_option("--manifest", options->manifest,
                      "write the manifest of what a carve must find here");
}

int RunImage(const ImageOptions& options) {
  frg::forge::ImageRecipe recipe;
  recipe.seed = options.seed;
  recipe.size = options.size;
  recipe.files = options.files;
  recipe.kind = KindOf(options.kind);
  recipe.frame_data = RangeOf(options.frame_data);
  // IsMember has limited the text to three words, so the last branch can only be "mixed".
  recipe.filler = options.filler == "zero"     ? frg::forge::FillerKind::kZero
                  : options.filler == "random" ? frg::forge::FillerKind::kRandom
                                               : frg::forge::FillerKind::kMixed;
  // ManifestOutput does not fit here: it writes through a ManifestWriter during the forging, while
  // the image manifest is filled in memory and written in one go afterwards. The stream is still
  // opened first, so that a bad path fails before the image is made.
  std::ofstream manifest_stream;
  if (!options.manifest.empty()) {
    errno = 0;
    manifest_stream.open(options.manifest, std::ios::binary | std::ios::trunc);
    if (!manifest_stream)
      return Fail("cannot create " + options.manifest +
                  frg::forge::ErrnoReason(errno));
  }
  frg::forge::ImageManifest manifest;
  std::string error;
  if (!frg::forge::ForgeImage(recipe, options.out, &manifest, &error))
    return Fail(error);
  if (!options.manifest.empty()) {
    frg::forge::WriteImageManifest(manifest, manifest_stream);
    // Reset after the image work, whose calls may have left a value in errno.
    errno = 0;
    manifest_stream.close();
    if (manifest_stream.fail())
      return Fail("cannot write " + options.manifest +
                  frg::forge::ErrnoReason(errno));
  }
  // Each orphan flag adds 0 or 1. With 5 runs of which 2 are orphans, the line reports 3 files and
  // 2 orphan runs.
  size_t orphans = 0;
  for (const auto& run : manifest.runs) orphans += run.orphan;
  std::cout << "frg-forge: image of " << manifest.size << " bytes, "
            << options.files << " files in " << manifest.placed.size()
            << " pieces; a carve finds " << manifest.runs.size() - orphans
            << " files and " << orphans << " orphan runs\n";
  return 0;
}

// The first argument that was taken for an option but names none, or
// nothing.  A negative number such as "-1" is a value, not an option, and
// "--" only ends the options.
std::string UnknownOption(const CLI::App& app) {
  // `true` makes CLI11 include the arguments left over in the subcommands, where most options are
  // given.
  for (const std::string& arg : app.remaining(true)) {
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") continue;
    // The cast matters: isdigit is undefined for a negative char, which a non-ASCII argument can
    // hold.
    if (std::isdigit(static_cast<unsigned char>(arg[1])) == 0) return arg;
  }
  return {};
}

// A command line that was not understood: an unknown option is named
// (before any other complaint, which it may have caused); --help ends here
// with 0.
int ParseFailed(const CLI::App& app, const CLI::ParseError& e) {
  // CLI11 reports --help as a ParseError with exit code 0, and app.exit prints the help text.
  if (e.get_exit_code() == 0) return app.exit(e);
  const std::string unknown = UnknownOption(app);
  if (unknown.empty()) {
    app.exit(e);
  } else {
    std::cerr << "frg-forge: unknown option " << unknown
              << "\nRun with --help for more information.\n";
  }
  // Replaces CLI11's own error numbers, which differ by kind of error, with the single documented
  // code.
  return kExitBadArguments;
}

int Run(int argc, char** argv) {
  // The name is set, so that the usage says "frg-forge" and not the path
  // that the program was started by.
  CLI::App app{
      "frg-forge: makes sample fragment files (.FRG), intact or "
      "damaged, deterministic for a seed",
      "frg-forge"};
  // Exactly one subcommand must be given; the dispatch at the end of this function relies on it.
  app.require_subcommand(1);
  // app.exit uses this to format its errors, which gives them the same prefix as the messages from
  // Fail.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "frg-forge: " + std::string(e.what()) +
           "\nRun with --help for more information.\n";
  });

  // The structs and counters live in this function because the parse writes into them through
  // references.
  CommonOptions file_options;
  CLI::App* file = app.add_subcommand("file", "forge one fragment file");
  file->add_option("OUT", file_options.out, "the file to write")->required();
  AddCommonOptions(file, &file_options, 1 << 20, false);

  CommonOptions tree_options;
  int32_t files = 20;
  int32_t folders = 5;
  CLI::App* tree =
      app.add_subcommand("tree", "forge a tree of files in nested folders");
  tree->add_option("OUTDIR", tree_options.out, "the root folder to fill")
      ->required();
  // The range check keeps the value within int32_t and rejects negative counts.
  tree->add_option("--files", files, "number of files")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  tree->add_option("--folders", folders, "number of folders below the root")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  AddCommonOptions(tree, &tree_options, 16 << 20, true);

  ImageOptions image_options;
  CLI::App* image = app.add_subcommand(
      "image", "forge a disk image with files at random offsets");
  AddImageOptions(image, &image_options);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ParseFailed(app, e);
  }
  // An App converts to true when its subcommand was parsed. Neither "file" nor "image" leaves only
  // "tree", so it needs no test.
  if (*file) return RunFile(file_options);
  if (*image) return RunImage(image_options);
  return RunTree(tree_options, files, folders);
}

}  // namespace

// Last stop for exceptions other than parse errors, such as a failed allocation: they end with a
// prefixed message and exit code 1 rather than in std::terminate.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
