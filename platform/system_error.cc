// The code-and-text form of a system error, the same on every system.
#include "platform/system_error.h"

namespace plat {

std::string ErrorCodeAndText(int code) {
  return std::to_string(code) + ": " + ErrorText(code);
}

}  // namespace plat
