// The system's text for an errno value.
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace plat {

namespace {

// strerror_r comes in two forms: the GNU one gives the text, the POSIX one
// fills the buffer and gives 0.
[[maybe_unused]] const char* TextOf(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

}  // namespace

const int kErrorInUse = EBUSY;
const int kErrorWoken = EINTR;

bool IsNothingThere(int code) { return code == ENOENT || code == ENOTDIR; }

bool IsOutOfHandles(int code) { return code == EMFILE || code == ENFILE; }

std::string ErrorText(int code) {
  char buffer[256] = {};
  const char* text = TextOf(::strerror_r(code, buffer, sizeof buffer), buffer);
  return text != nullptr && *text != '\0' ? text
                                          : "error " + std::to_string(code);
}

}  // namespace plat
