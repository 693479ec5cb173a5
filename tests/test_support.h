// Helpers shared by the test suites: a real temporary folder removed
// afterwards, whole-file reads and writes, and a job run to its end.
#ifndef FRG_TESTS_TEST_SUPPORT_H_
#define FRG_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace frg::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.  path() ends with a separator.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + relative, creating the missing parent folders of the result.
  std::string Make(const std::string& relative) const;

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
bool PathExists(const std::string& path);
// The lines of a text with CR LF endings (the last line without one is kept
// too).
std::vector<std::string> SplitCrLfLines(const std::string& text);
// Every file below `root` (relative paths, sorted).
std::vector<std::string> ListFilesRecursive(const std::string& root);

}  // namespace frg::test

#endif  // FRG_TESTS_TEST_SUPPORT_H_
