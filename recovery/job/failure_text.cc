// The texts of error codes.
#include "recovery/job/failure_text.h"

#include "platform/system_error.h"

namespace frg {

std::string FailureText(int code) {
  if (code == 0)
    return "the file ended before its expected end (it shrank during the run)";
  return plat::ErrorText(code);
}

std::string FailureCodeAndText(int code) {
  return std::to_string(code) + ": " + FailureText(code);
}

}  // namespace frg
