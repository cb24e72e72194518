#include "platform/signals.h"

#include <signal.h>

#include <atomic>

namespace tvl {
namespace {

// Lock-free atomics are safe to touch from a signal handler.
ShutdownSignalState g_own_state;
// The state in use: the program's own, or, inside the window module, the
// program's state handed over when the module made its host.
std::atomic<ShutdownSignalState*> g_state{&g_own_state};

// The first signal counts; repeats change nothing (timeout(1) and a closing
// terminal may deliver the same signal twice).
void OnShutdownSignal(int sig) {
  int expected = 0;
  g_state.load()->pending.compare_exchange_strong(expected, sig);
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

int PendingShutdownSignal() { return g_state.load()->pending.load(std::memory_order_relaxed); }

void CheckShutdownSignal() {
  ShutdownSignalState* st = g_state.load();
  const int sig = st->pending.load(std::memory_order_relaxed);
  if (sig != 0 && !st->shutting_down.load(std::memory_order_relaxed)) throw ShutdownSignal{sig};
}

void SetShutdownInProgress(bool in_progress) { g_state.load()->shutting_down.store(in_progress); }

void ClearShutdownSignalForTest() { g_state.load()->pending.store(0); }

ShutdownSignalState* OwnShutdownSignalState() { return &g_own_state; }

void UseShutdownSignalState(ShutdownSignalState* state) { g_state.store(state ? state : &g_own_state); }

}  // namespace tvl
