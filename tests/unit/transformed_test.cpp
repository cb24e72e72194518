// Scaled and rotated drawing: the renderer against a per-pixel model of its
// arithmetic (16.16 steps, the sampled-pixel memory, both blend tables),
// exact quarter turns, mirroring, clipping, bad transforms; the commands of
// the transformed sprites, their dirty area, composition order, saving; the
// bars and numbers; direct drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "graphics/transformed.h"
#include "graphics_testing.h"
#include "text/glyph_renderer.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Bmp24;
using gfxtest::GraphicsFixture;
using gfxtest::Rgb;

// The division truncates, and blends call T once per term, so the error adds up per term: T(200,
// 128) + T(200, 127) is 100 + 99 = 199, not 200. Joining the two products before dividing would
// change expected bytes.
int T(int a, int b) { return a * b / 255; }

// Fills every pixel from f, storing the low byte of the packed colour first. Rgb's third argument
// therefore lands in p[0] and its first in p[2], the order that the byte-wise blends below rely
// on.
void Paint(Surface& s, uint32_t (*f)(int, int)) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint32_t c = f(x, y);
      uint8_t* p = s.Row(y) + x * 3;
      p[0] = c & 255, p[1] = (c >> 8) & 255, p[2] = (c >> 16) & 255;
    }
}

// Neighbouring pixels differ in colour, so a blend that reads the wrong target pixel, or a picture
// placed one pixel off, shows up in a comparison.
uint32_t Backdrop(int x, int y) { return Rgb(x * 7 + y, y * 5 + 3 * x, (x ^ y) * 3); }
// In the 7 x 5 and 9 x 7 pictures every pixel has its own colour, with channels that fit a byte:
// (6, 4) gives 130, 130, 200. Larger pictures exceed 255 in the first two channels.
uint32_t Distinct(int x, int y) { return Rgb(10 + 20 * x, 10 + 30 * y, 200); }

// An opaque record (transparency mode 3) w x h of colour f(x, y).
ImageRecord Opaque(int w, int h, uint32_t (*f)(int, int)) {
  // Copy mode with alpha 255 replaces the target outright. Tests that need another blend change
  // trans_mode and alpha on the returned record.
  ImageRecord r;
  CreateSurface(r, w, h, 24);
  Paint(r.surface, f);
  r.trans_mode = kTransCopy;
  r.alpha = 255;
  return r;
}

// An alpha-layout record (mode 1) kept in one surface: colour half, then the
// mask half (its blue byte is the mask; 0 opaque, 255 transparent).
ImageRecord AlphaPicture(int w, int h, uint32_t (*colour)(int, int), int (*mask)(int, int)) {
  ImageRecord r;
  // The surface is twice as wide as the picture: column x holds the colour and column w + x its
  // mask. ModelBlend finds the mask at CellWidth + su, so it counts on the cell width being w in
  // this mode.
  CreateSurface(r, 2 * w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = r.surface.Row(y) + x * 3;
      const uint32_t c = colour(x, y);
      p[0] = c & 255, p[1] = (c >> 8) & 255, p[2] = (c >> 16) & 255;
      uint8_t* m = r.surface.Row(y) + (w + x) * 3;
      m[0] = m[1] = m[2] = static_cast<uint8_t>(mask(x, y));
    }
  r.trans_mode = kTransAlpha;
  r.alpha = 255;
  return r;
}

// ------------------------------------------------------------------ model
// The renderer's arithmetic written out per pixel, straight from its rules:
// the walk in floating point and 16.16 steps, the bounds, the memory of the
// last sampled source pixel, the blend of each transparency mode.

struct ModelWalk {
  // Stays false for a zero scale or empty bounds; ModelRender then leaves the target alone and the
  // other fields have no meaning.
  bool any = false;
  // The target bounds are half-open: x1 and y1 are the first column and row not visited. u0 and v0
  // are the 16.16 source position of target pixel (x0, y0), which may lie outside the picture.
  int64_t x0, y0, x1, y1, u0, v0;
  int64_t A, B, C, D;  // right: u += A, v += C; down: u += B, v += D
};

// Builds the inverse mapping, from target pixel to source pixel. With rotation 90 and scale 100, t
// is -90 degrees, so a = 0, b = -1, c = 1, d = 0: a target offset (dx, dy) reads source (w / 2 -
// dy, h / 2 + dx), which is a counter-clockwise quarter turn on the screen.
ModelWalk ModelTransform(int w, int h, int tw, int th, int cx, int cy, int sx, int sy, int rot) {
  ModelWalk m{};
  // Must come before the divisions by sx and sy.
  if (sx == 0 || sy == 0) return m;
  // The remainder keeps the sign of rot, so -400 becomes -40. Reducing first also keeps the
  // negation in range for INT32_MIN.
  const double t = -(rot % 360) * 3.14159265358979323846 / 180.0;
  const double kx = 100.0 / sx, ky = 100.0 / sy;
  const double a = std::cos(t) * kx, b = std::sin(t) * kx, c = -std::sin(t) * ky, d = std::cos(t) * ky;
  // Casts truncate toward zero, so a step can be slightly short: at scale 300 it is 65536 / 3 =
  // 21845.33, kept as 21845. The loss grows with the distance walked, and the expected pixels
  // depend on it.
  m.A = static_cast<int64_t>(a * 65536);
  m.B = static_cast<int64_t>(b * 65536);
  m.C = static_cast<int64_t>(c * 65536);
  m.D = static_cast<int64_t>(d * 65536);
  const double ew = w * sx * 0.01, eh = h * sy * 0.01;
  // Half the diagonal of the scaled picture, truncated, so it does not depend on the angle;
  // squaring removes the sign of a mirrored scale. A 7 x 5 picture at 100 % gives 0.5 * sqrt(74) =
  // 4.3, so R = 4.
  const int64_t R = static_cast<int64_t>(0.5 * std::sqrt(ew * ew + eh * eh));
  m.x0 = std::max<int64_t>(0, cx - R);
  m.x1 = std::min<int64_t>(cx + R, tw);
  m.y0 = std::max<int64_t>(0, cy - R);
  m.y1 = std::min<int64_t>(cy + R, th);
  // The start is computed in floating point from the clipped corner, then truncated once. w / 2
  // and h / 2 are integer divisions, so the pivot is a whole pixel. For width 7 unscaled at cx =
  // 100, x0 is 96 and u0 is 3 - 4 = -1: the first column falls outside the picture.
  m.u0 = static_cast<int64_t>((w / 2 + a * (m.x0 - cx) + b * (m.y0 - cy)) * 65536);
  m.v0 = static_cast<int64_t>((h / 2 + c * (m.x0 - cx) + d * (m.y0 - cy)) * 65536);
  m.any = m.x0 < m.x1 && m.y0 < m.y1;
  return m;
}

// Blends the source pixel (su, sv) of a single-cell record over d; false
// for a key pixel.
bool ModelBlend(const ImageRecord& r, int su, int sv, const uint8_t* d, bool additive, uint8_t* out) {
  // Alpha -1 counts as fully opaque; other values are clamped to 0..255.
  const int A = r.alpha == -1 ? 255 : std::clamp(r.alpha, 0, 255);
  const Surface& s = r.surface;
  const int cw = CellWidth(r);
  if (r.trans_mode == kTransAlpha) {
    const uint8_t* c = s.Row(sv) + su * 3;
    const int m = s.Row(sv)[(cw + su) * 3];
    for (int k = 0; k < 3; ++k) {
      if (A >= 255)
        out[k] = additive ? std::min(255, d[k] + T(c[k], 255 - m)) : T(d[k], m) + T(c[k], 255 - m);
      else {
        // The mask and the record's alpha combine into one opacity: mask 128 with alpha 100 gives
        // o = T(127, 100) = 49, leaving the target a weight of 206. For alpha 255 this formula
        // would reduce to the branch above, since T(x, 255) is x.
        const int o = T(255 - m, A);
        out[k] = additive ? std::min(255, d[k] + T(c[k], o)) : T(d[k], 255 - o) + T(c[k], o);
      }
    }
    // True even where the mask is 255. Such a pixel yields the target's own colour, which
    // ModelRender then remembers and repeats like any other outcome.
    return true;
  }
  const uint8_t* c = s.Row(sv) + su * 3;
  // The key colour is read from the picture itself: its first pixel here, the last pixel of the
  // first cell's top row in the other mode. All three bytes must match.
  if (r.trans_mode == kTransLeftUp && std::memcmp(c, s.Row(0), 3) == 0) return false;
  if (r.trans_mode == kTransRightUp && std::memcmp(c, s.Row(0) + (cw - 1) * 3, 3) == 0) return false;
  // Copy mode mixes with the target according to A. The keyed modes do not: without additive they
  // store T(c, A) alone, so at alpha 200 a channel of 120 becomes 94 whatever lies beneath.
  // Additive sums stop at 255.
  for (int k = 0; k < 3; ++k) {
    if (r.trans_mode == kTransCopy && !additive)
      out[k] = A >= 255 ? c[k] : T(d[k], 255 - A) + T(c[k], A);
    else if (additive)
      out[k] = std::min(255, d[k] + (r.trans_mode == kTransCopy && A >= 255 ? c[k] : T(c[k], A)));
    else
      out[k] = T(c[k], A);
  }
  return true;
}

// Walks the bounds row by row and blends only when the sampled source pixel changes. Otherwise the
// previous outcome is written again, although it was computed over a different target pixel. That
// memory makes the visiting order part of the result.
void ModelRender(const ImageRecord& r, Surface& t, const ModelWalk& m, bool additive) {
  if (!m.any) return;
  const int64_t wl = int64_t(CellWidth(r)) * 65536, hl = int64_t(r.height()) * 65536;
  // have is false until a first pixel is sampled, because lu = lv = 0 would otherwise pass for a
  // real match. written remembers whether that sample was a key pixel, so repeats of a key pixel
  // are skipped too.
  bool have = false, written = false;
  int64_t lu = 0, lv = 0;
  uint8_t last[3] = {0, 0, 0};
  for (int64_t y = m.y0; y < m.y1; ++y)
    for (int64_t x = m.x0; x < m.x1; ++x) {
      // Multiplying the integer steps gives the same values as adding them one at a time, so no
      // rounding enters after the start position.
      const int64_t u = m.u0 + (x - m.x0) * m.A + (y - m.y0) * m.B;
      const int64_t v = m.v0 + (x - m.x0) * m.C + (y - m.y0) * m.D;
      // Tested before the division, which truncates toward zero: u = -30000 would otherwise count
      // as source column 0. Pixels skipped here leave the memory as it is, and a new row does not
      // reset it either.
      if (u < 0 || u >= wl || v < 0 || v >= hl) continue;
      uint8_t* d = t.Row(static_cast<int>(y)) + x * 3;
      if (!have || u / 65536 != lu || v / 65536 != lv) {
        written = ModelBlend(r, static_cast<int>(u / 65536), static_cast<int>(v / 65536), d, additive, last);
        have = true;
        lu = u / 65536;
        lv = v / 65536;
      }
      if (written) std::memcpy(d, last, 3);
    }
}

// Each call produces the same bytes, so screens made separately can be compared pixel by pixel.
Surface Screen(int w = 640, int h = 480) {
  Surface s;
  s.Create(w, h);
  Paint(s, Backdrop);
  return s;
}

// Draws with the renderer and with the model; the first differing pixel.
std::string CompareWithModel(const ImageRecord& r, int cx, int cy, int sx, int sy, int rot, bool additive,
                             TransformKernel kernel = TransformKernel::Best) {
  // Returns an empty string when all pixels agree, so a failed EXPECT_EQ against "" prints the
  // position and both colours.
  Surface want = Screen();
  ModelRender(r, want, ModelTransform(CellWidth(r), r.height(), 640, 480, cx, cy, sx, sy, rot), additive);
  // An alpha-layout picture is drawn both as it is and split into its
  // colour and mask surfaces (as the loader keeps it).
  ImageRecord split = r;
  if (r.trans_mode == kTransAlpha) {
    SplitAlphaLayout(split);
    // Without a split mask the second pass would only repeat the first and the split path would go
    // untested.
    if (!split.split_mask) return "the picture did not split";
  }
  // For the other modes split is a plain copy, so the same drawing is checked twice. Each pass
  // starts from a fresh screen because blends read what is already there.
  for (const ImageRecord* drawn : {&r, static_cast<const ImageRecord*>(&split)}) {
    Surface got = Screen();
    DrawImageTransformed(*drawn, got, cx, cy, sx, sy, rot, additive, nullptr, kernel);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (At(got, x, y) != At(want, x, y))
          return std::string(drawn->split_mask ? "split " : "") + "(" + std::to_string(x) + "," +
                 std::to_string(y) + ") got " + std::to_string(At(got, x, y)) + " want " +
                 std::to_string(At(want, x, y));
  }
  return "";
}

// Walks the size of a, so b must be at least as large.
int ChangedPixels(const Surface& a, const Surface& b) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) n += At(a, x, y) != At(b, x, y);
  return n;
}

// ------------------------------------------------------------ quarter turns

struct Turn {
  int rotation;
  int sx, sy;
  // Where source pixel (su, sv) of a 7 x 5 picture lands, from the centre.
  int (*dx)(int, int);
  // Positive values go down the screen, negative ones up.
  int (*dy)(int, int);
};

TEST(TransformedDraw, QuarterTurnsAndMirrorsMoveEveryPixelExactly) {
  // Offsets are taken from the pivot (7 / 2, 5 / 2) = (3, 2). At 90 degrees the middle of the
  // right edge, (6, 2), lands at (0, -3), straight above the centre. -90 repeats 270 and 450
  // repeats 90; a negative scale mirrors about the pivot.
  const Turn turns[] = {
      {0, 100, 100, [](int u, int) { return u - 3; }, [](int, int v) { return v - 2; }},
      {90, 100, 100, [](int, int v) { return v - 2; }, [](int u, int) { return 3 - u; }},
      {180, 100, 100, [](int u, int) { return 3 - u; }, [](int, int v) { return 2 - v; }},
      {270, 100, 100, [](int, int v) { return 2 - v; }, [](int u, int) { return u - 3; }},
      {-90, 100, 100, [](int, int v) { return 2 - v; }, [](int u, int) { return u - 3; }},
      {450, 100, 100, [](int, int v) { return v - 2; }, [](int u, int) { return 3 - u; }},
      {0, -100, 100, [](int u, int) { return 3 - u; }, [](int, int v) { return v - 2; }},
      {0, 100, -100, [](int u, int) { return u - 3; }, [](int, int v) { return 2 - v; }},
  };
  const ImageRecord pic = Opaque(7, 5, Distinct);
  for (const Turn& t : turns) {
    for (TransformKernel k : {TransformKernel::Best, TransformKernel::Scalar}) {
      Surface s = Screen();
      const Surface before = s;
      DrawImageTransformed(pic, s, 100, 80, t.sx, t.sy, t.rotation, false, nullptr, k);
      // Starts from the untouched screen, so the comparison also fails on any pixel written beyond
      // the 35 expected ones.
      Surface want = before;
      for (int v = 0; v < 5; ++v)
        for (int u = 0; u < 7; ++u) {
          uint8_t* p = want.Row(80 + t.dy(u, v)) + (100 + t.dx(u, v)) * 3;
          const uint32_t c = Distinct(u, v);
          p[0] = c & 255, p[1] = (c >> 8) & 255, p[2] = (c >> 16) & 255;
        }
      EXPECT_EQ(ChangedPixels(s, want), 0) << "rotation " << t.rotation << " scale " << t.sx << "," << t.sy;
    }
  }
  // Rotation 90: the bottom edge of the picture ends up on the right side.
  Surface s = Screen();
  DrawImageTransformed(pic, s, 100, 80, 100, 100, 90, false);
  // The bottom row is v = 4, whose horizontal offset is 4 - 2 = 2, hence column 102.
  for (int u = 0; u < 7; ++u) EXPECT_EQ(At(s, 102, 80 + 3 - u), Distinct(u, 4));
}

TEST(TransformedDraw, OddAnglesAndScalesFollowTheFixedPointWalk) {
  const ImageRecord opaque = Opaque(37, 23, [](int x, int y) { return Rgb(x * 6, y * 11, (x * y) & 255); });
  ImageRecord alpha = AlphaPicture(
      31, 19, [](int x, int y) { return Rgb(255 - x * 8, y * 13, 90); }, [](int x, int y) { return (x * 9 + y * 17) & 255; });
  ImageRecord half = alpha;
  half.alpha = 100;
  // Pixel (0, 0) satisfies the condition, so black becomes the top-left key colour and every pixel
  // on those diagonals is left out. The others have 7 in the last channel and can't match the key
  // by accident.
  ImageRecord keyed = Opaque(21, 17, [](int x, int y) { return (x + y) % 3 == 0 ? Rgb(0, 0, 0) : Rgb(x * 12, y * 15, 7); });
  keyed.trans_mode = kTransLeftUp;
  keyed.alpha = 200;
  // The cases cover enlarging, shrinking, mirroring and angles beyond a full turn. At scale 1 the
  // 37 x 23 picture has R = trunc(0.5 * 0.44) = 0, so the bounds are empty and nothing may be
  // drawn.
  struct Case {
    int cx, cy, sx, sy, rot;
  } cases[] = {
      {320, 240, 100, 100, 37},  {300, 200, 250, 250, 0},   {300, 200, 200, 200, 0},    {310, 250, 33, 47, 123},
      {200, 150, -150, 120, 211}, {250, 260, 175, -60, -77}, {320, 240, 300, 100, 1000}, {100, 100, 1, 1, 5},
  };
  for (const Case& c : cases)
    for (const ImageRecord* r : std::initializer_list<const ImageRecord*>{&opaque, &alpha, &half, &keyed})
      for (bool additive : {false, true})
        for (TransformKernel k : {TransformKernel::Best, TransformKernel::Scalar})
          EXPECT_EQ(CompareWithModel(*r, c.cx, c.cy, c.sx, c.sy, c.rot, additive, k), "")
              << "mode " << r->trans_mode << " alpha " << r->alpha << " additive " << additive << " at " << c.cx
              << "," << c.cy << " scale " << c.sx << "," << c.sy << " rotation " << c.rot;
}

TEST(TransformedDraw, AFigureWithOpaqueClearAndBlendedPartsFollowsTheWalk) {
  // A disc: opaque inside, a blended rim, clear outside. The vector loop
  // takes whole groups of opaque or clear pixels, runs that cross groups
  // when scaled up, and the source's last row through its other path.
  ImageRecord disc = AlphaPicture(
      150, 110, [](int x, int y) { return Rgb(x * 7, y * 5, (x ^ y) & 255); },
      [](int x, int y) {
        // The squared distance from (75, 55) picks the part: below 1600 the mask is 0, up to 2499
        // it climbs to 254, beyond that it is 255. At radius 45, d2 is 2025 and the mask 425 * 255
        // / 900 = 120.
        const int d2 = (x - 75) * (x - 75) + (y - 55) * (y - 55);
        return d2 < 40 * 40 ? 0 : d2 < 50 * 50 ? (d2 - 1600) * 255 / 900 : 255;
      });
  // With alpha 140 even the inside of the disc is blended, since T(255, 140) is 140; no pixel is
  // fully opaque any more.
  ImageRecord faded = disc;
  faded.alpha = 140;
  // The last centre lies near the bottom left corner, so that walk starts at a clipped edge, in
  // the middle of the picture.
  struct Case {
    int cx, cy, sx, sy, rot;
  } cases[] = {{320, 240, 150, 150, 30}, {300, 250, 400, 350, 17}, {330, 230, 1000, 1000, 200},
               {320, 240, 70, 90, 301},  {320, 240, 300, -300, 90}, {10, 470, 250, 250, 45}};
  for (const Case& c : cases)
    for (const ImageRecord* r : {&disc, &faded})
      EXPECT_EQ(CompareWithModel(*r, c.cx, c.cy, c.sx, c.sy, c.rot, false), "")
          << "alpha " << r->alpha << " at " << c.cx << "," << c.cy << " scale " << c.sx << "," << c.sy
          << " rotation " << c.rot;
}

TEST(TransformedDraw, ScaledUpAlphaPixelsRepeatTheirOutcomeOverADifferentBackground) {
  // One half-transparent pixel at scale 200: each target pair in a row is
  // the first pixel's blend, though the background under them differs.
  ImageRecord r = AlphaPicture(2, 2, [](int, int) { return Rgb(200, 100, 0); }, [](int, int) { return 128; });
  Surface s;
  s.Create(64, 64);
  Paint(s, [](int x, int) { return Rgb(x * 4, 255 - x * 4, 50); });
  DrawImageTransformed(r, s, 20, 20, 200, 200, 0, false);
  // The walk starts at x = 20 - R with R = trunc(0.5 * sqrt(32)) = 2.
  for (int y = 18; y < 22; ++y)
    for (int x = 18; x < 22; x += 2) {
      // This is the backdrop at x, used for both pixels of the pair. With a step of 0.5 from u0 =
      // 0, columns 18 to 21 sample source columns 0, 0, 1, 1.
      const uint32_t bg = Rgb(18 * 4 + (x - 18) * 4, 255 - (18 + (x - 18)) * 4, 50);
      const uint8_t d[3] = {static_cast<uint8_t>(bg), static_cast<uint8_t>(bg >> 8), static_cast<uint8_t>(bg >> 16)};
      const uint32_t want =
          Rgb(T(d[2], 128) + T(200, 127), T(d[1], 128) + T(100, 127), T(d[0], 128) + T(0, 127));
      EXPECT_EQ(At(s, x, y), want) << x << "," << y;
      // At x = 18 red is T(72, 128) + T(200, 127) = 36 + 99 = 135. Blending column 19 over its own
      // background of 76 would give 38 + 99 = 137, so this line fails if the memory is dropped.
      EXPECT_EQ(At(s, x + 1, y), want) << x + 1 << "," << y;
    }
}

TEST(TransformedDraw, RotationIsTakenModulo360WithTheSignOfTheAngle) {
  const ImageRecord r = Opaque(15, 9, Distinct);
  // Both sides of a pair use C++ remainder rules: -400 goes with -40, not 320, and INT32_MIN % 360
  // is -128.
  for (auto [a, b] : std::vector<std::pair<int, int>>{{400, 40}, {-400, -40}, {720 + 33, 33}, {INT32_MAX, INT32_MAX % 360},
                                                      {INT32_MIN, INT32_MIN % 360}}) {
    Surface s1 = Screen(), s2 = Screen();
    DrawImageTransformed(r, s1, 200, 200, 130, 80, a, false);
    DrawImageTransformed(r, s2, 200, 200, 130, 80, b, false);
    EXPECT_EQ(ChangedPixels(s1, s2), 0) << a << " vs " << b;
  }
}

TEST(TransformedDraw, ClippingAtEveryScreenEdgeAndInsideAClipRectangle) {
  ImageRecord r = AlphaPicture(
      41, 29, [](int x, int y) { return Rgb(x * 6, y * 8, 77); }, [](int x, int y) { return (x * 5 + y * 3) & 255; });
  // At 180 x 140 % the picture has R = 42. Centres just off the screen still draw a part of it,
  // while (-60, -60) and (700, 540) leave empty bounds.
  const int positions[][2] = {{0, 240}, {-10, 240}, {639, 240}, {650, 240}, {320, 0}, {320, -12},
                              {320, 479}, {320, 490}, {0, 0}, {639, 479}, {-60, -60}, {700, 540}};
  for (const auto& p : positions)
    for (int rot : {0, 45, 300})
      for (TransformKernel k : {TransformKernel::Best, TransformKernel::Scalar})
        EXPECT_EQ(CompareWithModel(r, p[0], p[1], 180, 140, rot, false, k), "") << p[0] << "," << p[1] << " " << rot;
  // A clip rectangle: inside it the same bytes as an unclipped draw,
  // outside it nothing changes (the split picture takes the vector loop).
  SplitAlphaLayout(r);
  // If the split failed, the clip cases below would run on the unsplit layout instead.
  ASSERT_TRUE(r.split_mask);
  // The edges of these rectangles are inclusive, as the comparison below shows: right 639 is the
  // last screen column.
  const DirtyRect clips[] = {{300, 220, 330, 250}, {250, 200, 260, 300}, {0, 0, 639, 230}, {330, 241, 639, 479}};
  for (const DirtyRect& c : clips)
    for (TransformKernel k : {TransformKernel::Best, TransformKernel::Scalar}) {
      Surface full = Screen(), clipped = Screen();
      const Surface before = Screen();
      DrawImageTransformed(r, full, 320, 240, 170, 210, 33, false, nullptr, k);
      // Compared with a full draw because blended runs depend on their first target pixel. A walk
      // that began its memory at the clip's left edge could give other bytes there than the
      // unclipped one.
      DrawImageTransformed(r, clipped, 320, 240, 170, 210, 33, false, &c, k);
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
          ASSERT_EQ(At(clipped, x, y), At(inside ? full : before, x, y)) << x << "," << y;
        }
    }
}

TEST(TransformedDraw, BadTransformsDrawNothingOrStayBounded) {
  const ImageRecord r = Opaque(50, 40, Distinct);
  Surface s = Screen();
  const Surface before = s;
  DrawImageTransformed(r, s, 320, 240, 0, 100, 0, false);
  DrawImageTransformed(r, s, 320, 240, 100, 0, 0, false);
  EXPECT_EQ(ChangedPixels(s, before), 0) << "scale 0 draws nothing";
  // 100000 %: the picture covers the whole screen; it ends.
  DrawImageTransformed(r, s, 320, 240, 100000, 100000, 17, false);
  // Counts changed colours, so it holds only if every screen pixel is drawn and none already had
  // the drawn colour. One source pixel spans 1000 target pixels here, so only the pixels about the
  // picture's centre are sampled.
  EXPECT_EQ(ChangedPixels(s, before), 640 * 480);
  // Far-away centres and extreme values end without drawing or faulting.
  Surface t = Screen();
  // Each value serves as centre, scale, angle and matrix entry. With R = 32, INT32_MIN - R leaves
  // the 32-bit range, and so does 50 * 2000000000.
  for (int32_t v : {INT32_MIN, INT32_MAX, -2000000000, 2000000000}) {
    DrawImageTransformed(r, t, v, v, 100, 100, 0, false);
    DrawImageTransformed(r, t, 320, 240, v, v, v, false);
    DrawImageMatrix(r, t, v, v, 1000, 0, 0, 1000);
    DrawImageMatrix(r, t, 320, 240, v, v, v, v);
  }
  // Singular and near-singular matrices draw nothing.
  Surface m = Screen();
  // Matrix entries are thousandths, so the determinant is 1 * 1 - 0.5 * 2 = 0 and no inverse
  // exists.
  DrawImageMatrix(r, m, 320, 240, 1000, 500, 2000, 1000);
  DrawImageMatrix(r, m, 320, 240, 0, 0, 0, 0);
  DrawImageMatrix(r, m, 320, 240, 1, 0, 0, 1);  // det 0.000001
  // Its inverse does not fit 16.16: nothing drawn rather than a wrapped walk.
  DrawImageMatrix(r, m, 320, 240, 1, 1, 1999999000, 2000000000);
  // The last matrix has determinant 0.001 * 2000000 - 0.001 * 1999999 = 0.001. Its inverse holds
  // 2000000 / 0.001 = 2000000000 source pixels per target pixel, and the 16 fraction bits come on
  // top of that.
  EXPECT_EQ(ChangedPixels(m, before), 0);
}

TEST(TransformedDraw, TheIdentityMatrixDrawsThePictureAndItsYAxisPointsUp) {
  ImageRecord r = AlphaPicture(9, 7, Distinct, [](int, int) { return 0; });
  Surface s = Screen();
  DrawImageMatrix(r, s, 100, 100, 1000, 0, 0, 1000);
  // The pivot of a 9 x 7 picture is (4, 3), so source pixel (0, 0) belongs at (96, 97).
  for (int v = 0; v < 7; ++v)
    for (int u = 0; u < 9; ++u) EXPECT_EQ(At(s, 100 - 4 + u, 100 - 3 + v), Distinct(u, v)) << u << "," << v;
  // (a, b, c, d) = (0, -1000, 1000, 0): offset (su, sv) lands at (sv, -su)
  // with the y axis up: the quarter turn counter-clockwise.
  Surface q = Screen(), t = Screen();
  DrawImageMatrix(r, q, 100, 100, 0, -1000, 1000, 0);
  DrawImageTransformed(r, t, 100, 100, 100, 100, 90, false);
  int same = 0;
  for (int v = 0; v < 7; ++v)
    for (int u = 0; u < 9; ++u) same += At(q, 100 + (v - 3), 100 - (u - 4)) == Distinct(u, v);
  // 63 is 9 * 7: every source pixel must be found at its turned position.
  EXPECT_EQ(same, 63);
}

// ------------------------------------------------------------- commands

class TransformedCommands : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    InitTransformedSubsystem(e_);
    File("pic.bmp", Bmp24(30, 20, [](int x, int y) { return Rgb(x * 8, y * 12, 99); }));
    File("a.bmp", Bmp24(60, 20, [](int x, int y) { return x < 30 ? Rgb(x * 8, 200, y * 12) : Rgb(x * 3, x * 3, x * 3); }));
    CreateSurface(e_.graphics.background, 640, 480, 24);
    // The background equals Backdrop, so tests can compute the colour under any drawn pixel
    // instead of reading it from a surface.
    Paint(e_.graphics.background.surface, Backdrop);
  }
  TransformedSprite& E(int n) { return e_.graphics.transformed.sprites[static_cast<size_t>(n)]; }
  // Returns the scene by value. Tests keep the result as a "before" picture and depend on later
  // compositions not changing it.
  Surface Composed() {
    Compose(e_, nullptr);
    return e_.graphics.scene;
  }
};

TEST_F(TransformedCommands, LoadMoveAndNormaliseTheRotation) {
  // Command returns an empty string on success and the error text otherwise, so each of these
  // checks also proves that the command was accepted.
  EXPECT_EQ(Command("lsp2", "3,\"pic.bmp\",100,120,150,50,400"), "");
  EXPECT_EQ(E(3).rotation, 400) << "lsp2 stores the rotation as given";
  EXPECT_EQ(E(3).image.alpha, 255);
  EXPECT_EQ(E(3).visible, 1);
  EXPECT_EQ(E(3).additive, 0);
  EXPECT_EQ(Command("lsph2add", "4,\"pic.bmp\",1,2,100,100,0,77"), "");
  EXPECT_EQ(E(4).visible, 0);
  EXPECT_EQ(E(4).additive, 1);
  EXPECT_EQ(E(4).image.alpha, 77);
  // amsp2 corrects the angle by a single turn rather than taking a full remainder: 800 becomes
  // 440, and -30 becomes 330.
  for (auto [given, stored] : std::vector<std::pair<int, int>>{{370, 10}, {-30, 330}, {800, 440}, {359, 359}, {0, 0}}) {
    EXPECT_EQ(Command("amsp2", "3,5,6,100,100," + std::to_string(given) + ",300"), "");
    EXPECT_EQ(E(3).rotation, stored) << given;
    EXPECT_EQ(E(3).image.alpha, 255) << "alpha clamped";
  }
  // msp2 adds to the stored values, left by the last amsp2 at 5, 6, 100, 100, rotation 0 and alpha
  // 255. Alpha becomes 255 - 100 = 155.
  EXPECT_EQ(Command("msp2", "3,10,-6,5,-5,355,-100"), "");
  EXPECT_EQ(E(3).x, 15);
  EXPECT_EQ(E(3).y, 0);
  EXPECT_EQ(E(3).scale_x, 105);
  EXPECT_EQ(E(3).scale_y, 95);
  EXPECT_EQ(E(3).rotation, 355);
  EXPECT_EQ(E(3).image.alpha, 155);
  EXPECT_EQ(Command("msp2", "3,0,0,0,0,10,-500"), "");
  // 355 + 10 = 365 wraps to 5, and alpha 155 - 500 stops at 0.
  EXPECT_EQ(E(3).rotation, 5);
  EXPECT_EQ(E(3).image.alpha, 0);
  EXPECT_NE(Command("msp2", "9,0,0,0,0,0").find("定義されていないスプライト２9を使おうとしました。"), std::string::npos);
  EXPECT_NE(Command("amsp2", "9,0,0,0,0,0").find("スプライト２9"), std::string::npos);
  EXPECT_NE(Command("lsp2", "256,\"pic.bmp\",0,0,100,100,0"), "");
  EXPECT_EQ(Command("vsp2", "3,0"), "");
  EXPECT_EQ(E(3).visible, 0);
  EXPECT_EQ(Command("csp2", "3"), "");
  EXPECT_TRUE(E(3).spec.empty());
  EXPECT_EQ(E(3).x, 15) << "csp2 n keeps the position";
  EXPECT_EQ(Command("csp2", "-1"), "");
  // Number -1 clears all entries and, unlike clearing a single one, also resets the position.
  EXPECT_EQ(E(4).x, -1000);
  EXPECT_FALSE(E(4).image.has_surface);
}

TEST_F(TransformedCommands, TheDirtyAreaCoversEveryChangedPixel) {
  for (int rot : {0, 30, 45, 90, 137, 270})
    for (int scale : {100, 150, 37}) {
      EXPECT_EQ(Command("csp2", "-1"), "");
      const Surface before = Composed();
      // Emptied after the composition without the sprite, so that d holds only what lsp2 marks. It
      // is copied before the next composition for the same reason.
      e_.graphics.dirty = DirtyRect();
      EXPECT_EQ(Command("lsp2", "0,\"pic.bmp\",200,150," + std::to_string(scale) + "," + std::to_string(scale) +
                                    "," + std::to_string(rot)),
                "");
      const DirtyRect d = e_.graphics.dirty;
      const Surface after = Composed();
      int64_t l = 9999, t = 9999, r = -1, b = -1;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
          if (At(before, x, y) != At(after, x, y)) {
            l = std::min<int64_t>(l, x), t = std::min<int64_t>(t, y);
            r = std::max<int64_t>(r, x), b = std::max<int64_t>(b, y);
          }
      // Needed before the bounds are compared: with nothing drawn, l and t stay 9999 and r and b
      // stay -1, and all four comparisons would pass.
      ASSERT_GE(r, 0) << "drawn";
      // Composition redraws the rectangle and one pixel more to the right
      // and below.
      EXPECT_LE(d.left, l) << rot << " " << scale;
      EXPECT_LE(d.top, t) << rot << " " << scale;
      EXPECT_GE(d.right + 1, r) << rot << " " << scale;
      EXPECT_GE(d.bottom + 1, b) << rot << " " << scale;
      // The square about the centre with half side
      // floor(sqrt(w * w + h * h) + 1) / 2 of the scaled size.
      const int64_t w = 30 * scale / 100, h = 20 * scale / 100;
      // At scale 150 the size is 45 x 30: sqrt(2925) + 1 = 55.08, floored to 55 and halved to 27,
      // so the area runs from 173 to 227 across. The angle plays no part; every rotation marks the
      // same square.
      const int64_t half = static_cast<int64_t>(std::floor(std::sqrt(double(w * w + h * h)) + 1)) / 2;
      EXPECT_EQ(d.left, 200 - half);
      EXPECT_EQ(d.top, 150 - half);
      EXPECT_EQ(d.right, 200 + half);
      EXPECT_EQ(d.bottom, 150 + half);
    }
}

TEST_F(TransformedCommands, ComposedAfterOrdinarySpritesLowNumbersOnTopAndHideable) {
  File("red.bmp", gfxtest::FlatBmp(40, 40, Rgb(255, 0, 0)));
  File("blue.bmp", gfxtest::FlatBmp(40, 40, Rgb(0, 0, 255)));
  e_.graphics.humanz = 499;
  EXPECT_EQ(Command("lsp", "0,\":c;red.bmp\",100,100"), "");
  EXPECT_EQ(Command("lsp2", "5,\":c;blue.bmp\",120,120,100,100,0"), "");
  Surface s = Composed();
  EXPECT_EQ(At(s, 120, 120), Rgb(0, 0, 255)) << "over sprite 0";
  EXPECT_EQ(Command("lsp2", "2,\":c;red.bmp\",120,120,50,50,0"), "");
  s = Composed();
  EXPECT_EQ(At(s, 120, 120), Rgb(255, 0, 0)) << "entry 2 over entry 5";
  // Entry 2 at 50 % covers only columns and rows 110 to 129, so this point still shows entry 5.
  EXPECT_EQ(At(s, 135, 135), Rgb(0, 0, 255));
  EXPECT_EQ(Command("lsp2add", "2,\":c;blue.bmp\",120,120,50,50,0"), "");
  s = Composed();
  // Blue is already 255 and the sum saturates. Any red left here would mean that the old entry 2
  // was still drawn or that entry 5 was missing.
  EXPECT_EQ(At(s, 120, 120), Rgb(0, 0, 255)) << "additive blue over blue";
  EXPECT_EQ(Command("allsp2hide", ""), "");
  s = Composed();
  EXPECT_EQ(At(s, 120, 120), Rgb(255, 0, 0));
  EXPECT_EQ(Command("allsp2resume", ""), "");
  s = Composed();
  EXPECT_EQ(At(s, 120, 120), Rgb(0, 0, 255));
  // A partial composition blends a half-transparent entry only once.
  EXPECT_EQ(Command("amsp2", "5,120,120,100,100,0,128"), "");
  const Surface once = Composed();
  for (int i = 0; i < 3; ++i) {
    // The rectangle overlaps the corner of entry 5. Each partial pass must rebuild what lies below
    // before blending; otherwise three passes at alpha 128 would push the corner further toward
    // blue.
    const DirtyRect part{0, 0, 110, 110};
    Compose(e_, &part);
  }
  EXPECT_EQ(ChangedPixels(once, e_.graphics.scene), 0);
  // The game reset empties the table.
  GameReset(e_);
  EXPECT_TRUE(E(5).spec.empty());
  EXPECT_FALSE(E(5).image.has_surface);
}

// ------------------------------------------------------ bars and numbers

TEST_F(TransformedCommands, BarsFillWidthTimesValueOverMaximum) {
  // filled is width * value / maximum in integer arithmetic: 3 * 1 / 2 gives 1. A negative value
  // or a zero maximum draws nothing, and a value above the maximum runs past the width, 50 * 300 /
  // 100 = 150.
  struct Case {
    int value, width, maximum, filled;
  } cases[] = {{50, 200, 100, 100}, {0, 200, 100, 0}, {-5, 200, 100, 0}, {1, 3, 2, 1},
               {7, 10, 0, 0},       {300, 50, 100, 150}, {99, 100, 100, 99}};
  for (const Case& c : cases) {
    EXPECT_EQ(Command("bar", "0," + std::to_string(c.value) + ",10,20," + std::to_string(c.width) + ",5," +
                                 std::to_string(c.maximum) + ",#ff8000"),
              "");
    const Surface s = Composed();
    int filled = 0;
    // Row 22 lies inside the bar's five rows, 20 to 24, so counting its coloured pixels gives the
    // filled length.
    for (int x = 0; x < 640; ++x) filled += At(s, x, 22) == Rgb(255, 128, 0);
    EXPECT_EQ(filled, c.filled) << c.value << "/" << c.maximum << " of " << c.width;
    if (c.filled > 0) {
      EXPECT_EQ(At(s, 10, 20), Rgb(255, 128, 0));
      EXPECT_EQ(At(s, 10, 24), Rgb(255, 128, 0));
      EXPECT_EQ(At(s, 10, 25), Backdrop(10, 25));
      EXPECT_EQ(At(s, 10 + c.filled, 22), Backdrop(10 + c.filled, 22));
    }
  }
  e_.graphics.dirty = DirtyRect();
  EXPECT_EQ(Command("bar", "0,5,300,200,40,8,10,#00ff00"), "");
  const DirtyRect d = e_.graphics.dirty;
  // Bar 0 still has the rectangle of the last case, starting at x = 10. Moving it marks the union
  // of old and new, otherwise the old bar would stay on the screen. The right side comes from 300
  // + 40.
  EXPECT_EQ(d.left, 10) << "the old rectangle is marked";
  EXPECT_EQ(d.right, 340);
  EXPECT_EQ(d.bottom, 208);
  EXPECT_NE(Command("bar", "100,5,0,0,1,1,1,#000000"), "");
  EXPECT_NE(Command("bar", "1,5,0,0,1,1,1,000000"), "") << "the colour is written with #";
  e_.graphics.dirty = DirtyRect();
  EXPECT_EQ(Command("barclear", ""), "");
  EXPECT_TRUE(e_.graphics.dirty.Empty()) << "barclear marks nothing";
  // An x of -1 marks a bar as unused.
  EXPECT_EQ(e_.graphics.transformed.bars[0].x, -1);
}

TEST_F(TransformedCommands, NumbersAreThreeRightAlignedCharacters) {
  if (!GlyphRasterizer(e_)) GTEST_SKIP() << "no font";
  auto draw = [&](int value) {
    EXPECT_EQ(Command("prnum", "4," + std::to_string(value) + ",100,50,12,20,#ffffff"), "");
    return Composed();
  };
  // The reference picture is composed after clearing the numbers, so the differences counted below
  // come from the digits alone.
  const Surface plain = [&] {
    Command("prnumclear", "");
    return Composed();
  }();
  const Surface seven = draw(7);
  int first_two = 0, third = 0, outside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (At(seven, x, y) == At(plain, x, y)) continue;
      // Three cells of 12 pixels start at 100, so the first two span 100 to 123 and the last 124
      // to 135.
      if (y >= 50 && y < 70 && x >= 100 && x < 124) ++first_two;
      else if (y >= 50 && y < 70 && x >= 124 && x < 136) ++third;
      else ++outside;
    }
  EXPECT_EQ(first_two, 0) << "two blank positions";
  EXPECT_GT(third, 10) << "the digit in the third";
  EXPECT_EQ(outside, 0);
  // 1000 and more: only the first three characters.
  EXPECT_EQ(ChangedPixels(draw(1000), draw(100)), 0);
  EXPECT_GT(ChangedPixels(draw(123), draw(124)), 0);
  // White over the backdrop: each pixel is min(255, T(d, 255 - c) + T(255, c))
  // with c the 1-2-1 reduction of the character drawn three times larger.
  const Surface n = draw(5);
  const GlyphFont f = MakeGlyphFont(e_, "", 72, 60, false, false);
  // Rows of this buffer are 72 bytes apart. The reduction below reads columns 0 to 3 * 11 + 2 = 35
  // and rows 0 to 3 * 19 + 2 = 59, nine samples for each pixel of the 12 x 20 character.
  std::vector<uint8_t> big(72 * 60);
  RasterizeCell(e_, f.face, 72, 60, false, 1, false, "5", big.data(), 72, 60);
  int checked = 0;
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 12; ++i) {
      auto p = [&](int dx, int dy) { return big[static_cast<size_t>(3 * j + dy) * 72 + 3 * i + dx]; };
      // The nine weights add up to 16, so the shift by 4 brings the sum back to 0..255 and full
      // coverage stays 255.
      const int c = (p(0, 0) + 2 * p(1, 0) + p(2, 0) + 2 * p(0, 1) + 4 * p(1, 1) + 2 * p(2, 1) + p(0, 2) +
                     2 * p(1, 2) + p(2, 2)) >> 4;
      const uint32_t d = Backdrop(124 + i, 50 + j);
      const uint32_t want = Rgb(std::min(255, T((d >> 16) & 255, 255 - c) + T(255, c)),
                                std::min(255, T((d >> 8) & 255, 255 - c) + T(255, c)),
                                std::min(255, T(d & 255, 255 - c) + T(255, c)));
      EXPECT_EQ(At(n, 124 + i, 50 + j), want) << i << "," << j;
      checked += c > 0;
    }
  // Where c is 0 the expected colour is just the backdrop, so an empty glyph would match
  // everywhere. This makes sure real character pixels were compared.
  EXPECT_GT(checked, 10);
}

// ----------------------------------------------------------- direct drawing

TEST_F(TransformedCommands, DirectDrawingPaintsTheDisplayOnly) {
  EXPECT_EQ(Command("drawfill", "10,20,30"), "");
  EXPECT_EQ(At(e_.display, 5, 5), Rgb(10, 20, 30));
  // Direct drawing writes to the display without marking a dirty area.
  EXPECT_TRUE(e_.graphics.dirty.Empty());
  EXPECT_EQ(Command("drawbg", ""), "");
  EXPECT_EQ(At(e_.display, 5, 7), Backdrop(5, 7));
  EXPECT_EQ(Command("drawclear", ""), "");
  EXPECT_EQ(At(e_.display, 5, 7), 0u);
  // drawsp keeps cell and alpha; drawsp2 and drawsp3 keep only the cell.
  File("cells.bmp", Bmp24(20, 10, [](int x, int) { return x < 10 ? Rgb(255, 0, 0) : Rgb(0, 255, 0); }));
  EXPECT_EQ(Command("lsp", "7,\":c/2,0,3;cells.bmp\",0,0"), "");
  // A reference into the table, so the checks below see what each command leaves in the stored
  // sprite.
  Sprite& s = e_.graphics.sprites[7];
  EXPECT_EQ(Command("drawsp", "7,1,300,50,60"), "");
  EXPECT_EQ(s.image.cell, 1);
  // The given alpha of 300 is clamped before it is stored.
  EXPECT_EQ(s.image.alpha, 255);
  EXPECT_EQ(At(e_.display, 50, 60), Rgb(0, 255, 0));
  EXPECT_EQ(Command("drawsp", "7,0,100,50,60"), "");
  EXPECT_EQ(s.image.alpha, 100);
  EXPECT_EQ(Command("drawsp2", "7,1,255,200,200,200,200,0"), "");
  EXPECT_EQ(s.image.alpha, 100);
  EXPECT_EQ(s.image.cell, 1);
  // Pure green shows that the command's own alpha of 255 was used for the drawing, while the
  // stored 100 stayed as it was.
  EXPECT_EQ(At(e_.display, 200, 200), Rgb(0, 255, 0));
  EXPECT_EQ(Command("drawsp3", "7,0,255,300,300,2000,0,0,2000"), "");
  EXPECT_EQ(s.image.cell, 0);
  EXPECT_EQ(s.image.alpha, 100);
  EXPECT_EQ(At(e_.display, 300, 300), Rgb(255, 0, 0));
  EXPECT_EQ(Command("drawsp2", "8,0,255,200,200,100,100,0"), "") << "no image: nothing drawn";
  // drawbg2: the background scaled about a centre, opaque.
  EXPECT_EQ(Command("drawclear", ""), "");
  EXPECT_EQ(Command("drawbg2", "320,240,50,50,0"), "");
  EXPECT_EQ(At(e_.display, 320, 240), Backdrop(320, 240));
  // At 50 % each target step covers two source pixels, so one pixel right and down of the centre
  // reads (322, 242). The scaled picture ends well before (2, 2), which keeps the cleared black.
  EXPECT_EQ(At(e_.display, 321, 241), Backdrop(322, 242));
  EXPECT_EQ(At(e_.display, 2, 2), 0u);
  EXPECT_EQ(e_.graphics.background.trans_mode, kTransCopy);
  // draw shows the display; ofscopy takes the window's picture back.
  EXPECT_EQ(Command("draw", ""), "");
  Surface shown;
  ASSERT_TRUE(host_.WindowPicture(&shown));
  EXPECT_EQ(At(shown, 320, 240), Backdrop(320, 240));
  // Blackens the display first, so the backdrop colour checked at the end can only come from the
  // window's picture.
  EXPECT_EQ(Command("drawclear", ""), "");
  EXPECT_EQ(Command("ofscpy", ""), "");
  EXPECT_EQ(At(e_.display, 320, 240), Backdrop(320, 240));
}

// ------------------------------------------------------------- saving

TEST(TransformedSave, SpritesBarsAndNumbersComeBackFromASlot) {
  // One script serves both runs. Without save1.dat it sets everything up, prints and saves; when
  // the file exists it jumps to *loadit and only loads, so whatever the second run holds came from
  // the slot.
  const std::string game =
      "*define\ngame\n*start\n"
      "savefileexist %0,1\n"
      "if %0 == 1 goto *loadit\n"
      "lsp2 7,\"pic.bmp\",200,150,150,80,30,140\n"
      "lsph2add 9,\"pic.bmp\",10,20,100,100,0\n"
      "bar 3,40,10,400,200,8,80,#12ab34\n"
      "prnum 5,42,500,20,10,20,#ffffff\n"
      "print 1\n"
      "savegame 1\n"
      "end\n"
      "*loadit\n"
      "loadgame 1\n"
      "end\n";
  test::RunConfig cfg;
  cfg.files["pic.bmp"] = Bmp24(30, 20, [](int x, int y) { return Rgb(x * 8, y * 12, 99); });
  test::ScriptRun a = test::RunScriptWith(game, cfg);
  ASSERT_EQ(a.exit_code, 0) << a.error_message;
  const Surface saved_screen = a.engine->display;
  test::RunConfig second = cfg;
  // Handing over the first run's save file is what sends the second run down the loading branch.
  second.files["save1.dat"] = a.file("save1.dat");
  test::ScriptRun b = test::RunScriptWith(game, second);
  ASSERT_EQ(b.exit_code, 0) << b.error_message;
  const TransformedState& t = b.engine->graphics.transformed;
  EXPECT_EQ(t.sprites[7].spec, "pic.bmp");
  EXPECT_EQ(t.sprites[7].x, 200);
  EXPECT_EQ(t.sprites[7].scale_x, 150);
  EXPECT_EQ(t.sprites[7].scale_y, 80);
  EXPECT_EQ(t.sprites[7].rotation, 30);
  EXPECT_EQ(t.sprites[7].visible, 1);
  EXPECT_EQ(t.sprites[7].image.alpha, 140);
  EXPECT_TRUE(t.sprites[7].image.has_surface);
  EXPECT_EQ(t.sprites[9].visible, 0);
  EXPECT_EQ(t.sprites[9].additive, 1);
  EXPECT_EQ(t.bars[3].x, 10);
  EXPECT_EQ(t.bars[3].value, 40);
  EXPECT_EQ(t.bars[3].maximum, 80);
  EXPECT_EQ(t.bars[3].color, 0x12ab34);
  EXPECT_EQ(t.numbers[5].value, 42);
  EXPECT_EQ(t.numbers[5].width, 10);
  // Bar 4 was never set, so loading must leave it unused.
  EXPECT_EQ(t.bars[4].x, -1);
  // The loaded screen is the saved one.
  EXPECT_EQ(ChangedPixels(saved_screen, b.engine->display), 0);
}

}  // namespace
}  // namespace tvl
