// plat::Wakeup on Windows: an event that resets itself as the reader's wait
// ends on it.
#include <windows.h>

#include "platform/wakeup.h"

namespace plat {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Wakeup::~Wakeup() {
  if (IsOpen()) ::CloseHandle(AsHandle(wait_handle_));
}

int Wakeup::Open() {
  if (IsOpen()) return 0;
  const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return int(::GetLastError());
  wait_handle_ = reinterpret_cast<intptr_t>(event);
  return 0;
}

void Wakeup::Raise() {
  if (IsOpen()) ::SetEvent(AsHandle(wait_handle_));
}

bool Wakeup::Take() {
  return ::WaitForSingleObject(AsHandle(wait_handle_), 0) == WAIT_OBJECT_0;
}

}  // namespace plat
