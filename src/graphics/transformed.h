// Scaled and rotated drawing: the inverse-mapping renderer in 16.16 fixed
// point behind the transformed sprites, drawbg2, drawsp2 and drawsp3, the
// dirty area of a transformed sprite, and the bar and number overlays.
#pragma once
#include <cstdint>

#include "graphics/graphics_state.h"
#include "graphics/image.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

// The walk of one transformed draw: the target area (x0 <= x < x1,
// y0 <= y < y1), the 16.16 source position at its top-left pixel and the
// steps one pixel right (du_x, dv_x) and one row down (du_y, dv_y).
struct TransformWalk {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t u0 = 0, v0 = 0;
  int32_t du_x = 0, dv_x = 0, du_y = 0, dv_y = 0;
};

// The walk of DrawImageTransformed for a w x h cell; false when nothing is
// drawn (a scale of 0, an empty cell, no target pixel in reach).
bool TransformedWalk(int w, int h, int target_w, int target_h, int32_t cx, int32_t cy, int32_t scale_x,
                     int32_t scale_y, int32_t rotation, TransformWalk* out);
// The walk of DrawImageMatrix (matrix in thousandths); false when the matrix
// is singular, its inverse does not fit 16.16, or nothing is in reach.
bool MatrixWalk(int w, int h, int target_w, int target_h, int32_t cx, int32_t cy, int32_t a, int32_t b,
                int32_t c, int32_t d, TransformWalk* out);

// How the renderer's inner loop is run: the fastest exact code, or the plain
// per-pixel loop (tests and benchmarks compare them).
enum class TransformKernel { Best, Scalar };

// Draws the record's current cell centred at (cx, cy), scaled by scaleX/100
// and scaleY/100 and rotated counter-clockwise by `rotation` degrees, with
// the record's alpha (none counts as 255) and normal or additive blending.
// Pixels are written only inside clip (inclusive; nullptr: everywhere);
// what lands inside it is the same as in an unclipped draw.
void DrawImageTransformed(const ImageRecord& src, Surface& target, int32_t cx, int32_t cy, int32_t scale_x,
                          int32_t scale_y, int32_t rotation, bool additive, const DirtyRect* clip = nullptr,
                          TransformKernel kernel = TransformKernel::Best);
// Draws the current cell centred at (cx, cy) through the matrix (a, b, c, d)
// in thousandths, with normal blending.
void DrawImageMatrix(const ImageRecord& src, Surface& target, int32_t cx, int32_t cy, int32_t a, int32_t b,
                     int32_t c, int32_t d, const DirtyRect* clip = nullptr,
                     TransformKernel kernel = TransformKernel::Best);
// The renderer itself, for a walk made above.
void RenderWalk(const ImageRecord& src, Surface& target, const TransformWalk& walk, bool additive,
                const DirtyRect* clip, TransformKernel kernel);

// Marks the area of transformed sprite n: a square of half side
// floor(sqrt(w * w + h * h) + 1) / 2 about its centre, w and h its scaled size.
void MarkTransformedDirty(Engine& e, int n);

// The overlays over the composed area (inclusive corners).
void DrawBars(Engine& e, Surface& scene, const Rect& area);
void DrawNumbers(Engine& e, Surface& scene, const Rect& area);

// Installs the composition hooks and the reset step of the transformed
// sprites and the overlays.
void InitTransformedSubsystem(Engine& e);

}  // namespace tvl
