#include "platform/signals.h"

#include <signal.h>

#include <atomic>

namespace tvl {
namespace {

// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> g_pending{0};
std::atomic<bool> g_shutting_down{false};

// The first signal counts; repeats change nothing (timeout(1) and a closing
// terminal may deliver the same signal twice).
void OnShutdownSignal(int sig) {
  int expected = 0;
  g_pending.compare_exchange_strong(expected, sig);
}

}  // namespace

void InstallShutdownSignals() {
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnShutdownSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // reads and writes carry on; the sleeps wake up
    sigaction(sig, &sa, nullptr);
  }
}

int PendingShutdownSignal() { return g_pending.load(std::memory_order_relaxed); }

void CheckShutdownSignal() {
  const int sig = g_pending.load(std::memory_order_relaxed);
  if (sig != 0 && !g_shutting_down.load(std::memory_order_relaxed)) throw ShutdownSignal{sig};
}

void SetShutdownInProgress(bool in_progress) { g_shutting_down.store(in_progress); }

void ClearShutdownSignalForTest() { g_pending.store(0); }

}  // namespace tvl
