// The members of File that are the same on every system: its ownership of
// one handle, unique names, and the copy of a range, inside the system
// where it can and through the caller's buffer where it cannot.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/file.h"

namespace plat {

namespace {

// Six characters of a name that no earlier call of this process gave and
// that another process is unlikely to give at the same moment.
std::string UniqueSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t mix =
      uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id()))
       << 17) ^
      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < File::kUniqueSuffixSize; ++i, mix /= 36)
    suffix += kDigits[mix % 36];
  return suffix;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(other.handle_),
      mode_(other.mode_),
      size_at_open_(other.size_at_open_),
      copy_in_system_(other.copy_in_system_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    mode_ = other.mode_;
    size_at_open_ = other.size_at_open_;
    copy_in_system_ = other.copy_in_system_;
    other.handle_ = -1;
  }
  return *this;
}

int File::CreateUniqueIn(const Folder& folder, const std::string& stem,
                         uint32_t mode, std::string* created_name) {
  // A name that exists already is passed over for another one.
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + UniqueSuffix();
    error = CreateNewIn(folder, name, mode);
    if (error == 0) {
      *created_name = name;
      return 0;
    }
    if (!IsExistsError(error)) break;
  }
  return error;
}

CopyResult File::CopyRangeFrom(File& source, uint64_t offset, int64_t count,
                               uint8_t* buffer, size_t buffer_size) {
  if (copy_in_system_) {
    bool unsupported = false;
    const CopyResult result =
        CopyRangeInSystem(source, offset, count, &unsupported);
    if (!unsupported) return result;
    // Not between these two files (another file system, say): every later
    // range of this copy goes through memory as well.
    copy_in_system_ = false;
  }
  return CopyRangeThroughMemory(source, offset, count, buffer, buffer_size);
}

CopyResult File::CopyRangeThroughMemory(File& source, uint64_t offset,
                                        int64_t count, uint8_t* buffer,
                                        size_t buffer_size) {
  CopyResult result;
  while (result.count < count) {
    const int64_t want =
        std::min<int64_t>(count - result.count, int64_t(buffer_size));
    const IoResult got =
        source.ReadAt(buffer, want, offset + uint64_t(result.count));
    // A failed read, or the source ended before the range did.
    if (got.count < want) return {result.count, got.error, true};
    const IoResult put = Write(buffer, want);
    result.count += put.count;
    if (!put.ok()) return {result.count, put.error, false};
  }
  return result;
}

}  // namespace plat
