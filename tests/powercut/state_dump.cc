// The states a reboot could find, copied out of the backing tree.
#include "tests/powercut/state_dump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace frg::powercut {

namespace {

namespace fs = std::filesystem;

// A well-mixed 64-bit hash (splitmix64's finaliser), so that neighbouring
// pieces and states pick independently.
uint64_t Mix(uint64_t x) {
  // Without this addition an input of 0 would come out as 0, since the shifts and products below
  // keep zero. Unsigned overflow wraps, so each step is one-to-one and distinct inputs give
  // distinct hashes.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // The flush comes before the test so that a failed write of buffered bytes shows; a failed open
  // leaves the stream bad too, so one test covers both.
  return bool(out.flush());
}

// One entry of the backing tree, as state `state` holds it, at `to`.
std::string CopyEntry(const fs::path& from, const fs::path& to, int state,
                      uint64_t seed, const DurableModel& model) {
  struct stat st {};
  // lstat, not stat: a link must be copied as a link, not as what it points to.
  if (::lstat(from.c_str(), &st) != 0)
    return from.string() + ": " + std::strerror(errno);
  std::error_code error;
  if (S_ISDIR(st.st_mode)) {
    fs::create_directory(to, error);
  } else if (S_ISLNK(st.st_mode)) {
    fs::create_symlink(fs::read_symlink(from, error), to, error);
    // Returns ahead of the chmod below, which would follow the link and change its target.
    return error ? to.string() + ": " + error.message() : "";
  } else if (S_ISREG(st.st_mode)) {
    const auto reached = [&](uint64_t piece) {
      return PieceReached(seed, state, piece);
    };
    const std::optional<std::string> changed =
        model.Content(st.st_ino, reached);
    // Tests whether the model returned a value, not whether it is empty: a file whose content in
    // this state is empty is written empty, not with its backing bytes.
    if (!WriteWhole(to, changed ? *changed : ReadWhole(from)))
      return to.string() + ": not written";
  } else if (S_ISFIFO(st.st_mode)) {
    if (::mkfifo(to.c_str(), st.st_mode & 07777) != 0)
      return to.string() + ": " + std::strerror(errno);
  } else {
    return "";  // devices and sockets are left out
  }
  if (error) return to.string() + ": " + error.message();
  ::chmod(to.c_str(), st.st_mode & 07777);
  return "";
}

std::string WriteState(const fs::path& backing, const fs::path& folder,
                       int state, uint64_t seed, const DurableModel& model) {
  std::error_code error;
  fs::create_directory(folder, error);
  if (error) return folder.string() + ": " + error.message();
  // A folder is visited before its contents, so each entry's parent already exists in the copy;
  // links to folders are not entered.
  for (fs::recursive_directory_iterator it(backing, error), end;
       !error && it != end; it.increment(error)) {
    // lexically: fs::relative would follow a link to its target.
    const fs::path to = folder / it->path().lexically_relative(backing);
    const std::string failed = CopyEntry(it->path(), to, state, seed, model);
    if (!failed.empty()) return failed;
  }
  return error ? backing.string() + ": " + error.message() : "";
}

}  // namespace

bool PieceReached(uint64_t seed, int state, uint64_t piece) {
  if (state == 0) return false;
  // Seed and state are hashed before the piece joins in. With a plain XOR of all three, state 1
  // with piece 2 and state 2 with piece 1 would always pick alike.
  return (Mix(Mix(seed ^ uint64_t(state)) ^ piece) & 1) != 0;
}

std::string WriteStates(const std::string& backing, const std::string& states,
                        int random_states, uint64_t seed,
                        const DurableModel& model) {
  // The bound is inclusive: random_states of 3 writes folders 0 to 3, and 0 still writes state 0.
  for (int state = 0; state <= random_states; ++state) {
    const std::string failed = WriteState(
        backing, fs::path(states) / std::to_string(state), state, seed, model);
    if (!failed.empty()) return failed;
  }
  return "";
}

}  // namespace frg::powercut
