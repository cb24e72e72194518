/*
 * Turns a fatal signal during a guarded call into a return value. RunGuarded installs OnFault once
 * per process, publishes a jump buffer for its thread in t_jump and runs the call. OnFault jumps
 * back through that buffer or, when the thread has none, hands the signal to the disposition saved
 * in g_previous.
 */
#include "platform/fault_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <mutex>

namespace tvl {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction g_previous[NSIG];
thread_local sigjmp_buf* t_jump = nullptr;

void OnFault(int sig, siginfo_t* info, void* uc) {
  if (sigjmp_buf* jump = t_jump) {
    // Cleared before the jump, so that this buffer is not used twice.
    t_jump = nullptr;
    siglongjmp(*jump, sig);
  }
  // Not ours: the previous disposition takes it (a fault returns to the
  // faulting instruction and is raised again under it).
  const struct sigaction& old = g_previous[sig];
  if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
    old.sa_sigaction(sig, info, uc);
    return;
  }
  if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler) {
    old.sa_handler(sig);
    return;
  }
  sigaction(sig, &old, nullptr);
  if (sig == SIGABRT) raise(sig);
}

void Install() {
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(sig, &sa, &g_previous[sig]);
  }
}

}  // namespace

int RunGuarded(void (*fn)(void* context), void* context) {
  static std::once_flag once;
  std::call_once(once, Install);
  sigjmp_buf jump;
  // Guarded calls can nest: both ways out put the outer buffer back.
  sigjmp_buf* outer = t_jump;
  // The 1 saves the signal mask too, so siglongjmp restores it.
  const int sig = sigsetjmp(jump, 1);
  if (sig != 0) {
    t_jump = outer;
    return sig;
  }
  t_jump = &jump;
  fn(context);
  t_jump = outer;
  return 0;
}

const char* FaultName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bad memory access)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (the library aborted)";
    default: return "a fatal signal";
  }
}

}  // namespace tvl
