// The stop counter and its signal handlers.
#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>

namespace frg::cli {

namespace {

// Only a lock-free atomic may be touched from a signal handler.
std::atomic<int> stop_signal_count{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int) {
  stop_signal_count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void InstallStopSignalHandlers() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

int StopSignalCount() {
  return stop_signal_count.load(std::memory_order_relaxed);
}

void IgnoreBrokenPipe() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace frg::cli
