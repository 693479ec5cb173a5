// The fault seam: byte budgets after which file requests fail on purpose.
// Shared by every system's implementation file.
#include "platform/fault_seam.h"

#include <algorithm>
#include <atomic>

namespace plat::fault {

namespace {

struct Budget {
  std::atomic<bool> armed{false};
  std::atomic<int64_t> left{0};
  std::atomic<int> error{0};
};

// Indexed by the value of Op, so reads and writes are charged separately.
Budget g_budgets[2];

}  // namespace

void FailAfter(Op op, int64_t budget, int error) {
  Budget& b = g_budgets[int(op)];
  b.left.store(budget);
  b.error.store(error);
  b.armed.store(true);
}

void Clear() {
  for (Budget& b : g_budgets) b.armed.store(false);
}

int64_t Admit(Op op, int64_t count, int* error) {
  Budget& b = g_budgets[int(op)];
  *error = 0;
  if (!b.armed.load(std::memory_order_relaxed)) return count;
  // Charges the whole count even when it does not fit, so left goes negative and later requests
  // keep failing. With 10 left, a request of 8 passes, one of 4 gets 2 and the error, and the next
  // gets 0.
  const int64_t before = b.left.fetch_sub(count);
  if (before >= count) return count;
  *error = b.error.load();
  return std::max<int64_t>(before, 0);
}

int ReadRefusal(int64_t count) {
  int error = 0;
  // A read that fits only in part is refused whole, yet stays charged in full.
  if (Admit(Op::kRead, count, &error) >= count) return 0;
  return error;
}

void Refund(Op op, int64_t count) {
  Budget& b = g_budgets[int(op)];
  if (b.armed.load(std::memory_order_relaxed)) b.left.fetch_add(count);
}

}  // namespace plat::fault
