// Runs foreign code (plug-in entries) so that a fault inside it comes back
// as a number instead of killing the process on the spot: SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT raised on this thread while the call runs jump
// back to RunGuarded. The state of the library that faulted is unknown
// afterwards; the caller reports the fault and stops using the library.
// A fault outside a guarded call goes to the handler that was there before.
#pragma once

namespace tvl {

// 0 when fn(context) returned, else the signal that ended it.
int RunGuarded(void (*fn)(void* context), void* context);

// "SIGSEGV (invalid memory access)" and the like.
const char* FaultName(int signal);

}  // namespace tvl
