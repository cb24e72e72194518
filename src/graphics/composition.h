// Screen composition: the dirty rectangle, DrawImage with its blend rules,
// Compose in the fixed layer order, the instant transition that shows the
// result, and the cell animation.
#pragma once
#include <cstdint>

#include "graphics/graphics_state.h"
#include "graphics/image.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

// The scene surface at the screen size (made or remade when the size changed).
void EnsureScreen(Engine& e);

// Widens the dirty rectangle (inclusive) and clamps it to the screen.
void MarkDirty(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom);
void MarkWholeScreen(Engine& e);
// The area of sprite n: (x, y) to (x + CellWidth + 1, y + height + 1).
void MarkSpriteDirty(Engine& e, int n);
// The same for the commands: a layer sprite marks the whole screen.
void MarkSpriteArea(Engine& e, int n);
// The area of a standing picture.
void MarkStandingDirty(Engine& e, int slot);

// A rectangle (inclusive; nullptr: the whole screen), widened by `grow`
// pixels to the right and below, clamped to the screen. *l > *r or *t > *b
// when nothing is left.
void ClampToScreen(const Engine& e, const DirtyRect* rect, int grow, int64_t* l, int64_t* t, int64_t* r,
                   int64_t* b);

// "*N": a sprite drawn by the layer in slot N.
bool IsLayerSpec(const std::string& spec, int* layer);

// Blends the record's current cell with its top-left corner at (x, y) into
// the target, clipped to clip (inclusive; nullptr: everything) and to the
// screen.
void DrawImage(Engine& e, ImageRecord& src, Surface& target, const DirtyRect* clip, int x, int y);

// Recomposes rect (one pixel more to the right and below; nullptr: the
// whole screen) into the scene surface.
void Compose(Engine& e, const DirtyRect* rect);

// Transition type 1: empties the dirty rectangle, copies rect of the scene
// into the display surface and presents it (nullptr: the whole screen).
void TransitionInstant(Engine& e, const DirtyRect* rect);

// Compose over the dirty rectangle and show it with the instant transition.
void ShowDirtyInstant(Engine& e);

// Advances animated cells of the sprites and standing pictures and layer
// timers; shows what changed.
void AnimationTick(Engine& e);

// Game-state reset of the screen: composition surfaces and window black,
// background "black", sprite table and standing pictures emptied.
void ResetScreen(Engine& e);
// Loads a picture as the background (bg): another size is centred on a
// black screen-sized picture (src/graphics/graphics_commands.cpp).
void LoadBackground(Engine& e, const std::string& spec);

// Registers the graphics reset steps.
void InitGraphicsSubsystem(Engine& e);

}  // namespace tvl
