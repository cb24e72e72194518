// Transitions: the effects that move the newly composed scene onto the
// screen (blinds, sweeps, cross-fade, pushes, mask wipes, mosaics, the hold
// and the effect libraries). Frames are paced by the engine clock and keep
// the window alive by dispatching one window message per frame.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/surface.h"

namespace tvl {

struct Engine;
struct DirtyRect;

// Transition types with a name of their own.
enum TransitionType : int32_t {
  kTransitionUndefined = -1,  // an effect slot never defined
  kTransitionNone = 0,        // shows nothing, keeps the dirty rectangle
  kTransitionInstant = 1,
  kTransitionCrossFade = 10,
  kTransitionMaskWipe = 15,
  kTransitionMosaicOut = 16,
  kTransitionMosaicIn = 17,
  kTransitionSoftMaskWipe = 18,
  kTransitionHold = 90,
  kTransitionLibrary = 99,
};

// Shows rect (inclusive; nullptr: the whole screen) of the scene surface
// with the transition `type` of `duration` ms; `mask` is the mask spec of
// types 15 and 18, or "library/parameters" for type 99. The caller has
// composed the area. Honours the effect speed, effect cut and blank time
// settings (text counts as being skipped when SkipActive is true as the
// transition starts); unknown types are script errors.
void Transition(Engine& e, int32_t type, int32_t duration, std::string_view mask, const DirtyRect* rect);

// The code that computes the cross-fade: the best the processor has, or
// one in particular (tests and the benchmark compare them; one the
// processor lacks falls back to the next simpler).
enum class CrossFadeKernel { Best, Avx2, Sse2, Scalar };

// One cross-fade frame over `area` (pixels): in each row of the area, every
// second byte starting at byte `phase` (0 or 1) of the row becomes
// T(level, fresh) + T(255 - level, old); the other bytes of out are kept.
// All three surfaces are 24-bit and cover the area.
void CrossFadeFrame(Surface& out, const Surface& fresh, const Surface& old, const Rect& area, int level, int phase,
                    CrossFadeKernel kernel = CrossFadeKernel::Best);
// The same with the kept bytes taken from prev instead of out (prev may be
// out itself); the area of out is written completely.
void CrossFadeFrameFrom(Surface& out, const Surface& prev, const Surface& fresh, const Surface& old, const Rect& area,
                        int level, int phase, CrossFadeKernel kernel = CrossFadeKernel::Best);

}  // namespace tvl
