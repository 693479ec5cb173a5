// The stop flag and its signal handlers.
#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>

namespace frg::cli {

namespace {

// Only a lock-free atomic may be touched from a signal handler.
std::atomic<bool> stop_signal_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int) {
  stop_signal_flag.store(true, std::memory_order_relaxed);
}

}  // namespace

void InstallStopSignalHandlers() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

bool StopSignalReceived() {
  return stop_signal_flag.load(std::memory_order_relaxed);
}

}  // namespace frg::cli
