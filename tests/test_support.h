// Helpers shared by the test suites: a real temporary folder removed
// afterwards (however deep the tree in it), whole-file reads and writes,
// trees deeper than the system's path limit, the lines of a log, and the
// programs of this build.  A whole job run to its end is in job_probe.h.
//
// Paths are the engine's: 8-bit strings, UTF-8 on Windows.
#ifndef FRG_TESTS_TEST_SUPPORT_H_
#define FRG_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace frg::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.  path() ends with a separator.
class TempDir {
 public:
  TempDir();
  // The same in the existing folder `parent` (a memory file system, say).
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + relative, creating the missing parent folders of the result.
  std::string Make(const std::string& relative) const;

 private:
  std::string path_;
};

// `relative` ("a/b/") with each "/" turned into the system's folder
// separator, for paths that are compared with what the engine builds.
std::string NativePath(const std::string& relative);
// The standard library's path for an engine path (which is UTF-8 on
// Windows, where a plain string would be read in another encoding).
std::filesystem::path FsPath(const std::string& path);

void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
bool PathExists(const std::string& path);
// Cuts or extends a file to `size` bytes (the file may be open elsewhere).
void ResizeFile(const std::string& path, uint64_t size);
// The lines of a text with CR LF endings (the last line without one is kept
// too).
std::vector<std::string> SplitCrLfLines(const std::string& text);
// Whether `text` has the shape `shape`, where each '#' stands for one digit
// and every other character for itself ("##:##" fits "09:41").
bool FitsShape(const std::string& text, const std::string& shape);
// The text of the first file message in a log (the line after its eight
// spaces), or "" when the log has none.
std::string MessageOf(const std::string& log);
// Every file below `root` (relative paths, sorted).
std::vector<std::string> ListFilesRecursive(const std::string& root);

// A program of this build, by the path compiled into the tests.  A cross
// build compiles in the build machine's path ("/..."), which Wine shows on
// its drive Z:; that path is turned into the drive's form.
std::string ProgramPath(const std::string& compiled_in);

// True when the Windows build runs under Wine, whose file system is far
// slower than the real one at some things; false on every other system.
bool RunningUnderWine();

#ifndef _WIN32
// Makes `levels` nested folders with names of `name_length` bytes below
// `folder`, with calls relative to each folder so every step stays short
// however long the whole path grows, and writes `bytes` as "deep.frg" at
// the bottom.  Returns that file's path relative to `folder`.
std::string MakeDeepTree(const std::string& folder, int levels,
                         size_t name_length, const Bytes& bytes = Bytes());
// The bytes of the file at `path`, reached one folder at a time (so past
// the system's path limit too), or nothing when it cannot be read.
std::optional<Bytes> ReadBytesDeep(const std::string& path);
#endif

#ifdef _WIN32
// Adds the system's attribute bits (FILE_ATTRIBUTE_HIDDEN, ...) to an
// existing file or folder.
void AddAttributes(const std::string& path, uint32_t attributes);
// Makes `link` a folder link to the existing folder `target`: a junction,
// or else a directory symbolic link.  False when this system makes neither
// (Wine, for one, has no junctions).
bool MakeFolderLink(const std::string& link, const std::string& target);
#endif

}  // namespace frg::test

#endif  // FRG_TESTS_TEST_SUPPORT_H_
