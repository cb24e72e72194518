// Objects that ended engines leave to the next engines of the process while
// large blocks are recycled (a process that runs many short games, the
// script fuzz target): big tables are then used again instead of being
// destroyed and built anew for every game.
#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/surface.h"

namespace tvl {

// At most kMax objects are kept. A pool is meant to live for the whole
// process (engines may end at exit): make it with new and never destroy it.
template <typename T, size_t kMax = 2>
class SparePool {
 public:
  // A kept object, now the caller's, as its last holder left it; nullptr
  // when none is kept or recycling is off.
  T* Take() {
    if (!PixelBlockRecycling()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) return nullptr;
    T* p = kept_.back();
    kept_.pop_back();
    return p;
  }
  // True when the pool took p; otherwise the caller still owns it.
  bool Give(T* p) {
    if (!PixelBlockRecycling()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() >= kMax) return false;
    kept_.push_back(p);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<T*> kept_;
};

}  // namespace tvl
