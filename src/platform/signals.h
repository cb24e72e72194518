// SIGINT, SIGTERM and SIGHUP end the game in order, without asking: the
// handler only records the signal; the hosts' event pumps, the clock's sleeps
// and the statement walker look at the record and throw ShutdownSignal, which
// the top of the engine turns into the usual shutdown (persistent files,
// the variable dump, the temporary folder) and the exit code 128 + signal.
#pragma once

#include <atomic>

namespace tvl {

// What the handler records. The window module, loaded at run time, has its
// own copy of the platform code: the program hands it its state, so that the
// module's pumps and sleeps see the program's signals.
struct ShutdownSignalState {
  std::atomic<int> pending{0};
  std::atomic<bool> shutting_down{false};
};
ShutdownSignalState* OwnShutdownSignalState();
void UseShutdownSignalState(ShutdownSignalState* state);

// Thrown where a pending shutdown signal is noticed.
struct ShutdownSignal {
  int signal = 0;
};

// Installs the handlers (once, at program start). A signal the program was
// started with ignored (nohup) stays ignored.
void InstallShutdownSignals();
// The signal received and not yet acted on; 0 when none.
int PendingShutdownSignal();
// Throws ShutdownSignal when a signal is pending and the shutdown has not
// begun.
void CheckShutdownSignal();
// While the engine shuts down (for whatever reason) the checks stay quiet,
// so that the shutdown itself is not cut short.
void SetShutdownInProgress(bool in_progress);
// Forgets a received signal (tests that raise one in their own process).
void ClearShutdownSignalForTest();

}  // namespace tvl
