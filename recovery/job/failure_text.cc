// The texts of error codes and the failure's line.
#include "recovery/job/failure_text.h"

#include "platform/system_error.h"

namespace frg {

std::string FailureText(int code) {
  if (code == 0)
    return "the file ended before its expected end (it shrank during the run)";
  return plat::ErrorText(code);
}

// Code 0 goes through FailureText as well, so it reads "0: the file ended before its expected end
// ...".
std::string FailureCodeAndText(int code) {
  return std::to_string(code) + ": " + FailureText(code);
}

// Carries the bare code without its text: 28, "read directory /src/a/" and kNotSearched give
// "Error(28) read directory /src/a/ - NOT SEARCHED".
std::string FailureLine(int code, std::string_view what,
                        std::string_view verdict) {
  std::string line = "Error(" + std::to_string(code) + ") ";
  line.append(what).append(" - ").append(verdict);
  return line;
}

std::string NoMemoryLine(std::string_view verdict) {
  std::string line = "Error(No memory) for operation - ";
  line.append(verdict);
  return line;
}

}  // namespace frg
