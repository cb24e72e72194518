/*
 * Turns a picture command's effect argument into one redraw: type, duration and mask come from the
 * script or from a table slot, and RunEffect composes the dirty area, then runs the transition
 * over it.
 */
#include "graphics/effects.h"

#include "core/engine.h"
#include "graphics/composition.h"
#include "graphics/transition.h"
#include "script/readers.h"

namespace tvl {

void RunEffect(Engine& e, int32_t type, int32_t duration, const std::string& mask) {
  GraphicsState& g = e.graphics;
  // The destructor lowers the flag on each way out, exceptions included.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(g.transition_running);
  // A copy, so that composition and transition work on the same rectangle even if g.dirty changes
  // in between.
  const DirtyRect area = g.dirty;
  Compose(e, &area);
  Transition(e, type, duration, mask, &area);
}

void ApplyEffectArgument(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  if (PeekComma(e)) {
    ExpectComma(e);
    const int32_t duration = ReadNumberArg(e);
    std::string mask;
    if (PeekComma(e)) {
      ExpectComma(e);
      ReadStringArg(e, &mask);
    }
    RunEffect(e, n, duration, mask);
    return;
  }
  if (n == 0) return;
  // A slot number outside the table names no defined effect.
  if (n < 0 || n >= kEffectSlots) {
    RunEffect(e, kTransitionUndefined, 0, std::string());
    return;
  }
  const EffectSlot& slot = e.graphics.effects.slots[static_cast<size_t>(n)];
  RunEffect(e, slot.type, slot.duration, slot.mask);
}

void InitEffectsSubsystem(Engine& e) {
  RegisterResetStep(e, 6, "effect speed", [](Engine& en) { en.graphics.effect_speed = 0; });
}

}  // namespace tvl
