// The entry points of the window module (torvellan-sdl.so): the program
// loads it only when it opens a window, so that headless runs, --help and
// the tools never load SDL and its libraries.
#include "platform/sdl/sdl_host.h"
#include "platform/signals.h"
#include "platform/window_module.h"

extern "C" __attribute__((visibility("default"))) tvl::Host* TvlWindowModuleCreateHost(int abi, tvl::ShutdownSignalState* signals) {
  if (abi != tvl::kWindowModuleAbi) return nullptr;
  tvl::UseShutdownSignalState(signals);
  return new tvl::SdlHost();
}

extern "C" __attribute__((visibility("default"))) void TvlWindowModuleDestroyHost(tvl::Host* host) {
  delete host;
}
