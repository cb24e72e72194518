// The effect argument of the picture commands: an effect-table slot, or a
// transition type with its duration and mask written out, and the step that
// composes the dirty area and runs the transition over it.
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

struct Engine;

// Reads "n", "n, duration" or "n, duration, mask" at the read position and
// shows the dirty area: with a duration, n is the transition type; without,
// slot n of the effect table gives type, duration and mask, and n = 0 does
// nothing at all.
void ApplyEffectArgument(Engine& e);

// Composes the dirty rectangle and shows it with the transition (the
// transition-running flag is set meanwhile). The text window's show and
// hide effects use it too.
void RunEffect(Engine& e, int32_t type, int32_t duration, const std::string& mask);

// Registers the effect speed's reset step.
void InitEffectsSubsystem(Engine& e);

}  // namespace tvl
