// plat::Wakeup on POSIX systems: a pipe of its own, both ends non-blocking;
// a raise writes a byte, and the reader takes every byte there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/wakeup.h"

namespace plat {

Wakeup::~Wakeup() {
  if (!IsOpen()) return;
  ::close(int(wait_handle_));
  ::close(int(raise_handle_));
}

int Wakeup::Open() {
  if (IsOpen()) return 0;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
  wait_handle_ = ends[0];
  raise_handle_ = ends[1];
  return 0;
}

// A pipe that is full holds a raise already: the write that finds no room
// loses nothing.
void Wakeup::Raise() {
  if (!IsOpen()) return;
  const char byte = 1;
  ssize_t put;
  do {
    put = ::write(int(raise_handle_), &byte, 1);
  } while (put < 0 && errno == EINTR);
}

bool Wakeup::Take() {
  bool raised = false;
  char bytes[64];
  ssize_t got;
  do {
    got = ::read(int(wait_handle_), bytes, sizeof bytes);
    raised = raised || got > 0;
  } while (got > 0 || (got < 0 && errno == EINTR));
  return raised;
}

}  // namespace plat
