// The members of File that are the same on every system: its ownership of
// one handle, given up by moving and closed when the object goes.
#include "platform/platform.h"

namespace plat {

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(other.handle_), faultable_(other.faultable_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    faultable_ = other.faultable_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace plat
