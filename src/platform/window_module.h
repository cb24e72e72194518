// The window host lives in a module loaded at run time (torvellan-sdl.so,
// built from src/platform/sdl/), found next to the program file or, in an
// installed layout, in ../lib/torvellan/ beside the program's folder.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

namespace tvl {

// Raised whenever the Host interface or what crosses it changes, so that a
// stale module is refused instead of misread.
constexpr int kWindowModuleAbi = 2;
constexpr const char* kWindowModuleName = "torvellan-sdl.so";

struct WindowHostDeleter {
  void (*destroy)(Host*) = nullptr;
  void operator()(Host* h) const {
    if (h && destroy) destroy(h);
  }
};
using WindowHostPtr = std::unique_ptr<Host, WindowHostDeleter>;

// Where the module is looked for, in order.
std::vector<std::string> WindowModuleCandidates();

// Loads the module and creates its host; null with a one-line reason
// (which file was missing or why it could not be loaded).
WindowHostPtr LoadWindowHost(std::string* error);

}  // namespace tvl
