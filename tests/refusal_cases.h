// The pairs of folders that a start refuses, with the text it refuses them
// with: one table for every suite that checks the refusals (the root
// checks themselves, the runner, the window's core, the Qt window).
//
// The paths are spelled below a test tree that MakeRefusalTree makes: src/
// with src/sub/, dst/, the plain file file.txt and, where the system makes
// one without a privilege, the folder link `link` to src.  "/" stands
// between folders; "" is an empty text.  Header-only, with no test
// framework of its own, so that the widget tests can use it too.
#ifndef FRG_TESTS_REFUSAL_CASES_H_
#define FRG_TESTS_REFUSAL_CASES_H_

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace frg::test {

struct RefusalCase {
  const char* name;
  const char* source;
  const char* dest;
  const char* message;
  bool source_at_fault;  // the refusal is about the source, else the dest
  // The path that the runner names after the message, below the tree ("" for
  // none given): the text as typed when it is no folder, else the full,
  // completed path.
  const char* named_path;
};

// A case's name in a test's report.
inline void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

inline const std::vector<RefusalCase>& RefusalCases() {
  static const char* const kSourceMissing = "ERROR: Source path no found!";
  static const char* const kDestMissing = "ERROR: Destination path no found!";
  static const char* const kEqual =
      "ERROR: Source path and Destination path is equal!";
  static const char* const kDestInside =
      "ERROR: Destination path is inside Source path!";
  static const char* const kSourceInside =
      "ERROR: Source path is inside Destination path!";
  static const std::vector<RefusalCase> cases = {
      {"BothEmpty", "", "", kSourceMissing, true, ""},
      {"SourceEmpty", "", "dst", kSourceMissing, true, ""},
      {"SourceMissing", "missing", "dst", kSourceMissing, true, "missing"},
      {"SourceIsAFile", "file.txt", "dst", kSourceMissing, true, "file.txt"},
      {"BothMissingOnlyTheSourceTold", "missing-a", "missing-b", kSourceMissing,
       true, "missing-a"},
      {"DestinationEmpty", "src", "", kDestMissing, false, ""},
      {"DestinationMissing", "src", "missing", kDestMissing, false, "missing"},
      {"DestinationIsAFile", "src", "file.txt", kDestMissing, false,
       "file.txt"},
      {"SameText", "src", "src", kEqual, false, "src/"},
      {"SameButForTheFinalSeparator", "src", "src/", kEqual, false, "src/"},
      {"SameThroughADotSegment", "./src", "src", kEqual, false, "src/"},
#ifdef _WIN32
      {"SameThroughADotDotSegment", "src/", "src/sub/..", kEqual, false,
       "src/"},
      {"SameInOtherLetters", "src", "SRC/", kEqual, false, "SRC/"},
#else
      // ".." stays in the path as typed: a link before it decides where it
      // leads.
      {"SameThroughADotDotSegment", "src/", "src/sub/..", kEqual, false,
       "src/sub/../"},
      {"SameThroughALink", "src", "link", kEqual, false, "link/"},
      {"DestinationInsideThroughALink", "src", "link/sub", kDestInside, false,
       "link/sub/"},
      {"SourceInsideThroughALink", "src/sub", "link", kSourceInside, true,
       "src/sub/"},
#endif
      {"DestinationInsideTheSource", "src", "src/sub", kDestInside, false,
       "src/sub/"},
      {"SourceInsideTheDestination", "src/sub", "src", kSourceInside, true,
       "src/sub/"},
  };
  return cases;
}

// Makes the tree that the cases are spelled in below `root` (which ends
// with the separator).
inline void MakeRefusalTree(const std::string& root) {
  namespace fs = std::filesystem;
  const fs::path base(std::u8string(root.begin(), root.end()));
  fs::create_directories(base / "src" / "sub");
  fs::create_directories(base / "dst");
  std::ofstream(base / "file.txt") << "not a folder\n";
#ifndef _WIN32
  fs::create_directory_symlink(base / "src", base / "link");
#endif
}

}  // namespace frg::test

#endif  // FRG_TESTS_REFUSAL_CASES_H_
