// The script's pseudo-random generator: a linear congruential generator of
// the classic C-library kind. Its state lives in the engine (e.rng_state) so
// that two engines never share a sequence and a seeded run is reproducible.
#pragma once
#include <cstdint>

#include "core/engine.h"

namespace tvl {

// Advances the generator and returns a value from 0 to 32767.
inline int32_t NextRandom(Engine& e) {
  e.rng_state = e.rng_state * 214013u + 2531011u;
  return static_cast<int32_t>((e.rng_state >> 16) & 0x7fff);
}

}  // namespace tvl
