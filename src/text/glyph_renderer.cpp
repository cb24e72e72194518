/*
 * Turns two-byte character cells into coverage maps, one byte of ink per pixel, and blends them
 * into the scene as window text, ruby or strings placed on a grid. A draw call first gets a font
 * from MakeGlyphFont, then asks Coverage for the cell's map, which comes from a cache in the
 * engine's text state or is rasterised by CellCoverage. Window text, and ruby on request, also
 * goes into the text layer. Blending changes only the scene; pixels reach the display and the host
 * when CopySceneToWindow runs. The rasteriser and the cache depend on the code page, so the map
 * pointer must be used before Coverage is called again.
 */
#include "text/glyph_renderer.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "graphics/blend.h"
#include "graphics/composition.h"
#include "graphics/pixel_loop.h"
#include "platform/encoding.h"
#include "plugin/plugins.h"
#include "text/text_window.h"

namespace tvl {

namespace {

// The rasteriser takes ems up to 4096 pixels; the 3x path needs three times
// the cell.
constexpr int kMaxEm = 4096;
// 4096 / 3 gives 1365, and 3 * 1365 = 4095 still fits the rasteriser, while a cell of 1366 would
// need 4098.
constexpr int kMaxCell3x = kMaxEm / 3;

uint8_t Red(uint32_t rgb) { return static_cast<uint8_t>((rgb >> 16) & 0xff); }
uint8_t Green(uint32_t rgb) { return static_cast<uint8_t>((rgb >> 8) & 0xff); }
uint8_t Blue(uint32_t rgb) { return static_cast<uint8_t>(rgb & 0xff); }

// Clip boxes include their right and bottom edges, hence the width - 1 and height - 1. A box
// outside the surface comes back with l > r or t > b, which callers must treat as empty.
ClipBox Intersect(const ClipBox& c, const Surface& s) {
  return ClipBox{std::max(c.l, 0), std::max(c.t, 0), std::min(c.r, s.width - 1), std::min(c.b, s.height - 1)};
}

// Takes 64-bit positions so that a glyph position plus a shadow offset can be tested before it is
// narrowed to int.
bool Inside(const ClipBox& c, int64_t x, int64_t y) { return x >= c.l && x <= c.r && y >= c.t && y <= c.b; }

// Max-combines a raster into dst with the raster's cell origin at (ox, oy).
void Stamp(const GlyphRaster& g, int ox, int oy, uint8_t* dst, int dw, int dh) {
  // The cell origin and the glyph's own left and top offsets may put pixels outside dst, so each
  // row and column is checked. Keeping the larger value lets strikes overlap without adding up
  // past 255 or erasing earlier ink.
  for (int y = 0; y < g.height; ++y) {
    const int ty = oy + g.top + y;
    if (ty < 0 || ty >= dh) continue;
    const uint8_t* src = &g.coverage[static_cast<size_t>(y) * g.width];
    uint8_t* row = dst + static_cast<size_t>(ty) * dw;
    for (int x = 0; x < g.width; ++x) {
      const int tx = ox + g.left + x;
      if (tx < 0 || tx >= dw) continue;
      if (src[x] > row[tx]) row[tx] = src[x];
    }
  }
}

TVL_PIXEL_LOOP void WriteLayer(Engine& e, int x, int y, const uint8_t* cov, int w, int h, uint32_t rgb) {
  // Unlike the scene, the layer is overwritten rather than blended: each pixel of the cell gets
  // the text colour already scaled by coverage, plus the coverage itself. Zero coverage is written
  // too, so a new glyph clears whatever an earlier one left within its cell.
  EnsureTextLayer(e);
  TextLayer& L = e.text.layer;
  const int l = std::max(x, 0), t = std::max(y, 0);
  // The right and bottom edges are summed in 64 bits because a clamped pen position near INT32_MAX
  // plus the cell width would overflow an int.
  const int r = static_cast<int>(std::min<int64_t>(int64_t{x} + w, L.width)) - 1;
  const int b = static_cast<int>(std::min<int64_t>(int64_t{y} + h, L.height)) - 1;
  if (l > r || t > b) return;
  // Records the clipped, inclusive rectangle, after the test for an empty one, so the ink bounds
  // stay within the layer.
  L.AddInk(l, t, r, b);
  const uint8_t* tr = BlendRow(Red(rgb));
  const uint8_t* tg = BlendRow(Green(rgb));
  const uint8_t* tb = BlendRow(Blue(rgb));
  for (int j = 0; j < h; ++j) {
    const int py = y + j;
    if (py < 0 || py >= L.height) continue;
    uint8_t* crow = L.color.Row(py);
    uint8_t* arow = L.CoverageRow(py);
    for (int i = 0; i < w; ++i) {
      const int px = x + i;
      if (px < 0 || px >= L.width) continue;
      const uint8_t a = cov[static_cast<size_t>(j) * w + i];
      uint8_t* p = crow + px * 3;
      p[0] = tb[a];
      p[1] = tg[a];
      p[2] = tr[a];
      arow[px] = a;
    }
  }
}

// Coverage of one cell of a font (font.width x font.height values), from
// the coverage cache; nullptr when the font's size cannot be drawn. The
// values stay valid until the next call.
const uint8_t* Coverage(Engine& e, const GlyphFont& f, const char* cell, bool anti_aliased) {
  if (!GlyphSizeOk(f, anti_aliased)) return nullptr;
  CoverageCache& cache = e.text.coverage_cache;
  CoverageCache::Key key;
  key.face = f.face;
  key.width = f.width;
  key.height = f.height;
  // Bold and double strike need separate bits: RubyGlyphFont makes fonts that are bold with either
  // setting of double strike, and the two give different coverage. Anything else that comes to
  // affect CellCoverage's result must join the key as well.
  key.flags = static_cast<uint8_t>((f.bold ? 1 : 0) | (f.double_strike ? 2 : 0) | (f.vertical ? 4 : 0) |
                                   (anti_aliased ? 8 : 0));
  key.code_page = static_cast<uint8_t>(e.code_page);
  key.cell[0] = cell[0];
  key.cell[1] = cell[1];
  auto it = cache.entries.find(key);
  if (it != cache.entries.end()) return it->second.data();
  const size_t size = static_cast<size_t>(f.width) * f.height;
  std::vector<uint8_t> cov(size, 0);
  // The rasteriser is made (or replaced, which empties the cache) here, so
  // the entry goes into the cache that belongs to it.
  GlyphRasterizer(e);
  CellCoverage(e, f, cell, anti_aliased, cov.data());
  const size_t bytes = size + sizeof(CoverageCache::Key) + 64;
  // There is no eviction of single entries; when the next one would pass the budget the whole
  // cache goes. This frees maps returned earlier, which is why a caller may not hold two of them
  // at once.
  if (cache.bytes + bytes > CoverageCache::kBudgetBytes) cache.Clear();
  cache.bytes += bytes;
  return cache.entries.emplace(key, std::move(cov)).first->second.data();
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// ----------------------------------------------------------------- fonts

FontRasterizer* GlyphRasterizer(Engine& e) {
  TextState& t = e.text;
  // An existing rasteriser is kept only while its code page matches the engine's. After a change
  // of code page a new one is built, and pointers to the old one become invalid.
  if (t.fonts && t.fonts->ready() && t.fonts->code_page() == e.code_page) return t.fonts.get();
  if (t.fonts_failed) return nullptr;
  auto fonts = std::make_unique<FontRasterizer>();
  std::string error;
  if (!fonts->Init(e.code_page, &error)) {
    // A failed Init is remembered, so later glyphs return nullptr at once instead of repeating the
    // font setup for every cell. Callers have to cope with nullptr: MakeGlyphFont then uses
    // kNoFace and RasterizeCell leaves the cell blank.
    t.fonts_failed = true;
    t.fonts_error = error;
    t.fonts.reset();
    return nullptr;
  }
  t.fonts = std::move(fonts);
  t.coverage_cache.Clear();  // face numbers belong to the rasteriser
  return t.fonts.get();
}

GlyphFont MakeGlyphFont(Engine& e, std::string_view face_name, int width, int height, bool bold, bool vertical) {
  GlyphFont f;
  bool at = false;
  const std::string_view name = FontRasterizer::StripVerticalPrefix(face_name, &at);
  // Either the caller or the prefix on the face name can ask for vertical glyphs; passing false
  // does not override the prefix.
  f.vertical = vertical || at;
  f.width = width;
  f.height = height;
  f.bold = bold;
  // Double strike follows bold by default; RubyGlyphFont changes it afterwards.
  f.double_strike = bold;
  FontRasterizer* r = GlyphRasterizer(e);
  f.face = r ? r->FindFace(name) : kNoFace;
  return f;
}

// ------------------------------------------------------------- the pipeline

void ReduceCoverage3x(const uint8_t* raster, int stride, int w, int h, uint8_t* out) {
  // Each output pixel comes from the 3x3 block at three times its position: pixel (2, 1) starts at
  // column 6 of row 3. The raster must therefore hold at least 3w columns and 3h rows, with stride
  // giving the distance between rows.
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = raster + static_cast<size_t>(3 * y) * stride;
    uint8_t* o = out + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) o[x] = BlockCoverage(row + 3 * x, stride);
  }
}

void RasterizeCell(Engine& e, FaceId face, int em_w, int em_h, bool bold, int strikes, bool vertical, const char* cell,
                   uint8_t* dst, int dst_w, int dst_h) {
  if (dst_w <= 0 || dst_h <= 0) return;
  // Clearing comes before the other checks, so every later return, whether for a missing face, a
  // bad size or an empty cell, leaves a blank cell and not old contents of a reused buffer.
  std::memset(dst, 0, static_cast<size_t>(dst_w) * dst_h);
  FontRasterizer* fr = GlyphRasterizer(e);
  if (!fr || face == kNoFace || em_h <= 0 || em_h > kMaxEm || em_w > kMaxEm) return;
  // A width of 0 does occur: CellCoverage passes 2 * (1 / 2) = 0 for an unsmoothed font one pixel
  // wide. The glyph then gets a square em.
  if (em_w <= 0) em_w = em_h;
  const CodePage cp = e.code_page;
  const int weight = bold ? kBoldWeight : 0;
  const uint8_t c0 = static_cast<uint8_t>(cell[0]), c1 = static_cast<uint8_t>(cell[1]);
  if (c0 == 0) return;
  // A lead byte makes the whole cell one character. Without its trail byte nothing is drawn, as
  // there is no code to convert.
  if (IsLeadByte(c0, cp)) {
    if (c1 == 0) return;
    const GlyphRaster* g = fr->Glyph(face, em_w, em_h, weight, vertical, CellToCodePoint(cell, 2, cp));
    if (!g) return;
    for (int s = 0; s < strikes; ++s) Stamp(*g, s, 0, dst, dst_w, dst_h);
    return;
  }
  // Single-byte characters take half the em each, in fixed pitch: along the
  // line in horizontal text, down the column in vertical text.
  const int half = (vertical ? em_h : em_w) / 2;
  for (int k = 0; k < 2; ++k) {
    const uint8_t c = static_cast<uint8_t>(cell[k]);
    // A lead byte in the second place has no trail byte within this cell, so it ends the cell
    // instead of being drawn as half a character.
    if (c == 0 || (k == 1 && IsLeadByte(c, cp))) break;
    const uint32_t code = CellToCodePoint(&cell[k], 1, cp);
    if (code == 0) continue;
    const GlyphRaster* g = fr->Glyph(face, em_w, em_h, weight, vertical, code);
    if (!g) continue;
    // Centres the character in its half by its advance. With an em of 24 the half is 12, so a
    // second character with advance 8 starts at 12 + (12 - 8) / 2 = 14. An advance of 16 gives 12
    // - 2 = 10, spilling equally to both sides.
    const int offset = k * half + (half - g->advance) / 2;
    for (int s = 0; s < strikes; ++s) {
      if (vertical)
        Stamp(*g, s, offset, dst, dst_w, dst_h);
      else
        Stamp(*g, offset + s, 0, dst, dst_w, dst_h);
    }
  }
}

bool GlyphSizeOk(const GlyphFont& f, bool anti_aliased) {
  // Smoothed text is rasterised at three times its size, so its cells are limited to 1365 pixels a
  // side instead of 4096.
  const int limit = anti_aliased ? kMaxCell3x : kMaxEm;
  return f.width > 0 && f.height > 0 && f.width <= limit && f.height <= limit;
}

void CellCoverage(Engine& e, const GlyphFont& f, const char* cell, bool anti_aliased, uint8_t* out) {
  // Returns before out is cleared, so for an unusable size the buffer keeps what it held; out must
  // otherwise have room for W * H bytes.
  if (!GlyphSizeOk(f, anti_aliased)) return;
  const int W = f.width, H = f.height;
  std::memset(out, 0, static_cast<size_t>(W) * H);
  if (anti_aliased) {
    const int sw = 3 * W, sh = 3 * H;
    std::vector<uint8_t>& scratch = e.text.scratch;
    // The scratch buffer is shared by all cells and only grows. Leftovers from a larger cell do no
    // harm, because RasterizeCell clears the sw * sh bytes it uses and rows are addressed by sw,
    // not by the buffer's size.
    if (scratch.size() < static_cast<size_t>(sw) * sh) scratch.resize(static_cast<size_t>(sw) * sh);
    // The font's width is half the em (the width of a single-byte
    // character): 3W/2 at the 3x size.
    const int em_w = 2 * ((3 * W) / 2), em_h = 3 * H;
    // The second strike is shifted by one pixel at the 3x size, which thickens the stroke by about
    // a third of a final pixel. The em width is rounded down to even: W = 21 gives 2 * (63 / 2) =
    // 62, so each half is a whole 31.
    RasterizeCell(e, f.face, em_w, em_h, f.bold, f.double_strike ? 2 : 1, f.vertical, cell, scratch.data(), sw, sh);
    ReduceCoverage3x(scratch.data(), sw, W, H, out);
  } else {
    // Without smoothing a second strike would shift by a full pixel, so double strike is ignored
    // and only the bold weight applies.
    RasterizeCell(e, f.face, 2 * (W / 2), H, f.bold, 1, f.vertical, cell, out, W, H);
  }
}

// The corners are inclusive. A surface of width 0 gives r = -1, an empty box for which the blend
// functions draw nothing.
ClipBox WholeSurface(const Surface& s) { return ClipBox{0, 0, s.width - 1, s.height - 1}; }

TVL_PIXEL_LOOP void BlendGlyph(Surface& s, const ClipBox& clip_in, int x, int y, const uint8_t* cov, int w, int h,
                               uint32_t rgb, const ShadowRule& shadow) {
  if (!s.Valid() || s.bits != 24) return;
  const ClipBox clip = Intersect(clip_in, s);
  if (clip.l > clip.r || clip.t > clip.b) return;
  // A shadow at a distance is laid down in a pass of its own before any ink. In a single pass, the
  // shadow of a later pixel could darken ink already drawn. Shadow pixels scale the scene by 255 -
  // a, so full coverage turns them black.
  if (shadow.on && shadow.distance) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const uint8_t a = cov[static_cast<size_t>(j) * w + i];
        const int64_t px = int64_t(x) + i + shadow.dx, py = int64_t(y) + j + shadow.dy;
        if (a == 0 || !Inside(clip, px, py)) continue;
        const uint8_t* t = BlendRow(static_cast<uint8_t>(255 - a));
        uint8_t* p = s.Row(static_cast<int>(py)) + px * 3;
        p[0] = t[p[0]];
        p[1] = t[p[1]];
        p[2] = t[p[2]];
      }
  }
  // The other shadow kind darkens the pixel to the right and can share the ink loop: going left to
  // right, pixel px + 1 is darkened first and gets its own ink in the next step. Reversing the
  // loop would put shadow over ink.
  const bool right_shadow = shadow.on && !shadow.distance;
  const uint8_t cb = Blue(rgb), cg = Green(rgb), cr = Red(rgb);
  for (int j = 0; j < h; ++j) {
    const int64_t py = int64_t(y) + j;
    if (py < clip.t || py > clip.b) continue;
    uint8_t* row = s.Row(static_cast<int>(py));
    for (int i = 0; i < w; ++i) {
      const uint8_t a = cov[static_cast<size_t>(j) * w + i];
      if (a == 0) continue;
      const int64_t px = int64_t(x) + i;
      const uint8_t* keep = BlendRow(static_cast<uint8_t>(255 - a));
      const uint8_t* ink = BlendRow(a);
      if (px >= clip.l && px <= clip.r) {
        uint8_t* p = row + px * 3;
        p[0] = static_cast<uint8_t>(std::min(255, keep[p[0]] + ink[cb]));
        p[1] = static_cast<uint8_t>(std::min(255, keep[p[1]] + ink[cg]));
        p[2] = static_cast<uint8_t>(std::min(255, keep[p[2]] + ink[cr]));
      }
      // Tested apart from the ink, because a glyph pixel just left of the clip box can still cast
      // its shadow on the first column inside it.
      if (right_shadow && px + 1 >= clip.l && px + 1 <= clip.r) {
        uint8_t* q = row + (px + 1) * 3;
        q[0] = keep[q[0]];
        q[1] = keep[q[1]];
        q[2] = keep[q[2]];
      }
    }
  }
}

void BlendRubyGlyph(Surface& s, const ClipBox& clip_in, int x, int y, const uint8_t* cov, int w, int h, uint32_t rgb,
                    bool shadow) {
  if (!s.Valid() || s.bits != 24) return;
  // An empty result needs no early return here, since no pixel passes the row and column tests.
  const ClipBox clip = Intersect(clip_in, s);
  const uint8_t cb = Blue(rgb), cg = Green(rgb), cr = Red(rgb);
  for (int j = 0; j < h; ++j) {
    const int64_t py = int64_t(y) + j;
    if (py < clip.t || py > clip.b) continue;
    uint8_t* row = s.Row(static_cast<int>(py));
    for (int i = 0; i < w; ++i) {
      const uint8_t a = cov[static_cast<size_t>(j) * w + i];
      if (a == 0) continue;
      const int64_t px = int64_t(x) + i;
      if (px >= clip.l && px <= clip.r) {
        const uint8_t* keep = BlendRow(static_cast<uint8_t>(255 - a));
        const uint8_t* ink = BlendRow(a);
        uint8_t* p = row + px * 3;
        // T(d, 255 - a) + T(c, a) never exceeds 255.
        p[0] = static_cast<uint8_t>(keep[p[0]] + ink[cb]);
        p[1] = static_cast<uint8_t>(keep[p[1]] + ink[cg]);
        p[2] = static_cast<uint8_t>(keep[p[2]] + ink[cr]);
      }
      // Ruby has a simpler shadow: no distance and no grading by coverage. Where coverage is above
      // 64 the right neighbour drops to a quarter, 200 becoming 50, and fainter edge pixels cast
      // none. As in BlendGlyph, the neighbour's own ink follows in the next step.
      if (shadow && a > 64 && px + 1 >= clip.l && px + 1 <= clip.r) {
        uint8_t* q = row + (px + 1) * 3;
        q[0] = static_cast<uint8_t>(q[0] / 4);
        q[1] = static_cast<uint8_t>(q[1] / 4);
        q[2] = static_cast<uint8_t>(q[2] / 4);
      }
    }
  }
}

// ------------------------------------------------------ text window glyphs

GlyphFont WindowGlyphFont(Engine& e, bool vertical) {
  const TextWindowSettings& w = e.text.window;
  return MakeGlyphFont(e, w.current_face, w.font_w, w.font_h, w.bold != 0, vertical);
}

void DrawWindowGlyph(Engine& e, const GlyphFont& font, const char* cell, int pen_x, int pen_y, uint32_t rgb) {
  EnsureScreen(e);
  const TextWindowSettings& w = e.text.window;
  // Window text is always smoothed. The map stays valid for both uses below because neither
  // BlendGlyph nor WriteLayer calls Coverage.
  const uint8_t* cov = Coverage(e, font, cell, true);
  if (!cov) return;
  ShadowRule sh;
  sh.on = w.shadow != 0;
  sh.distance = w.shadow_distance;
  sh.dx = w.shadow_dx;
  sh.dy = w.shadow_dy;
  Surface& scene = e.graphics.scene;
  BlendGlyph(scene, WholeSurface(scene), pen_x, pen_y, cov, font.width, font.height, rgb, sh);
  // The layer receives the glyph alone; the shadow is blended only into the scene.
  WriteLayer(e, pen_x, pen_y, cov, font.width, font.height, rgb);
}

Rect WindowGlyphArea(const Engine& e, int pen_x, int pen_y) {
  const TextWindowSettings& w = e.text.window;
  // The area is the glyph's cell stretched to take in the shadow. With a 24-pixel font at x = 100
  // and a shadow of -2, x becomes 98 and the width 24 - (-2) = 26, so the right edge stays in
  // place; with +2 only the width grows.
  int64_t x = pen_x, y = pen_y, width = w.font_w, height = w.font_h;
  if (w.shadow_distance) {
    if (w.shadow_dx >= 0)
      width += w.shadow_dx;
    else
      x += w.shadow_dx, width -= w.shadow_dx;
    if (w.shadow_dy >= 0)
      height += w.shadow_dy;
    else
      y += w.shadow_dy, height -= w.shadow_dy;
  }
  return Rect{Clamp32(x), Clamp32(y), Clamp32(width), Clamp32(height)};
}

void CopySceneToWindow(Engine& e, const Rect& r) {
  EnsureScreen(e);
  const int W = e.screen_width, H = e.screen_height;
  // Clipped to the screen in 64 bits, since callers may pass clamped extremes. Here rr and b are
  // exclusive, unlike the edges of a clip box, and an area wholly off the screen ends without a
  // copy or a Present.
  const int64_t l = std::max<int64_t>(r.x, 0), t = std::max<int64_t>(r.y, 0);
  const int64_t rr = std::min<int64_t>(int64_t(r.x) + r.w, W), b = std::min<int64_t>(int64_t(r.y) + r.h, H);
  if (rr <= l || b <= t) return;
  Surface& d = e.display;
  if (d.width != W || d.height != H || d.bits != 24) d.Create(W, H);
  const Surface& s = e.graphics.scene;
  // The whole screen in one copy; else row by row.
  if (!(l == 0 && t == 0 && rr == W && b == H && d.CopyWholeFrom(s))) {
    for (int64_t y = t; y < b; ++y)
      std::memcpy(d.Row(static_cast<int>(y)) + l * 3, s.Row(static_cast<int>(y)) + l * 3,
                  static_cast<size_t>(rr - l) * 3);
  }
  // The host is optional; without one the display surface is still brought up to date.
  if (e.host)
    e.host->Present(d,
                    Rect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(rr - l), static_cast<int>(b - t)});
}

void RubyCellSize(const Engine& e, int* n, int* h) {
  const TextWindowSettings& w = e.text.window;
  // A single -1 is enough to replace both sizes: with a 24x24 font, ruby_w = 10 and ruby_h = -1
  // still give 12x12.
  if (w.ruby_w == -1 || w.ruby_h == -1) {
    *n = w.font_w / 2;
    *h = w.font_h / 2;
  } else {
    *n = w.ruby_w;
    *h = w.ruby_h;
  }
}

RubyLayout LayoutRuby(const Engine& e, int base_x, int base_y, int base_width, int ruby_bytes, bool vertical) {
  RubyLayout L;
  RubyCellSize(e, &L.n, &L.h);
  // Steps beyond this are off any screen; keeping them small keeps the
  // position arithmetic in range.
  constexpr int64_t kMaxStep = 1 << 20;
  // Horizontally the step is twice the base width over the byte count plus one, which also keeps
  // the divisor above zero. Base width 96 and 4 bytes give 192 / 5 = 38; with n = 12 the first
  // cell starts (38 - 12) / 2 = 13 to the right. A long ruby may get a step below n, and then its
  // cells overlap.
  if (!vertical) {
    const int64_t m =
        std::clamp<int64_t>(int64_t(base_width) * 2 / (int64_t(std::max(ruby_bytes, 0)) + 1), -kMaxStep, kMaxStep);
    const int64_t o = L.n < m ? (m - L.n) / 2 : 0;
    L.x = Clamp32(int64_t(base_x) + o);
    L.y = Clamp32(int64_t(base_y) - L.h);
    L.dx = static_cast<int>(m);
  } else {
    // A ruby of a single byte counts as one character.
    const int64_t units = std::max(ruby_bytes / 2, 1);
    // Vertically the step never falls below the cell height, so cells do not overlap and a long
    // ruby runs past its base instead. Base width 96 and 4 bytes give 96 / 2 / 2 = 24; with h = 12
    // the column starts 6 down.
    int64_t m = std::clamp<int64_t>(int64_t(base_width) / units / 2, -kMaxStep, kMaxStep), o = 0;
    if (m < L.h)
      m = L.h;
    else
      o = (m - L.h) / 2;
    L.x = Clamp32(int64_t(base_x) + e.text.window.font_w);
    L.y = Clamp32(int64_t(base_y) + o);
    L.dy = static_cast<int>(std::min<int64_t>(m, kMaxStep));
  }
  return L;
}

GlyphFont RubyGlyphFont(Engine& e, bool vertical) {
  const TextWindowSettings& w = e.text.window;
  int n = 0, h = 0;
  RubyCellSize(e, &n, &h);
  // Ruby gets the bold weight whatever the window setting, and the window's bold flag decides only
  // the second strike. Without a ruby face of its own it uses the current text face.
  GlyphFont f = MakeGlyphFont(e, w.ruby_face.empty() ? w.current_face : w.ruby_face, n, h, true, vertical);
  f.double_strike = w.bold != 0;
  return f;
}

Rect DrawRuby(Engine& e, int base_x, int base_y, int base_width, std::string_view ruby, bool write_layer, uint32_t rgb,
              bool vertical, bool copy) {
  EnsureScreen(e);
  // The text ends at its first zero byte; when there is none, find returns npos and the minimum
  // picks the full size.
  const size_t end = std::min(ruby.find('\0'), ruby.size());
  const RubyLayout L = LayoutRuby(e, base_x, base_y, base_width, static_cast<int>(end), vertical);
  if (L.n <= 0 || L.h <= 0 || end < 2) return Rect{};
  const GlyphFont f = RubyGlyphFont(e, vertical);
  const bool shadow = e.text.window.shadow != 0;
  Surface& scene = e.graphics.scene;
  int64_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  int k = 0;
  // Takes whole pairs only: a ruby of 5 bytes draws two cells and drops the last byte, although
  // LayoutRuby has counted it in the spacing.
  for (size_t i = 0; i + 1 < end; i += 2, ++k) {
    const char cell[2] = {ruby[i], ruby[i + 1]};
    const int x = Clamp32(L.x + int64_t(k) * L.dx), y = Clamp32(L.y + int64_t(k) * L.dy);
    const uint8_t* cov = Coverage(e, f, cell, true);
    // All cells share one font, so a size that fails for one fails for the rest.
    if (!cov) break;
    BlendRubyGlyph(scene, WholeSurface(scene), x, y, cov, L.n, L.h, rgb, shadow);
    if (write_layer) WriteLayer(e, x, y, cov, L.n, L.h, rgb);
    l = std::min<int64_t>(l, x);
    t = std::min<int64_t>(t, y);
    r = std::max<int64_t>(r, int64_t(x) + L.n + 1);  // with the shadow column
    b = std::max<int64_t>(b, int64_t(y) + L.h);
  }
  const Rect area{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)};
  if (copy) CopySceneToWindow(e, area);
  return area;
}

// ---------------------------------------------------------- positioned strings

TextGrid WindowTextGrid(Engine& e) {
  const TextWindowSettings& w = e.text.window;
  TextGrid g;
  g.origin_x = w.origin_x;
  g.origin_y = w.origin_y;
  g.font_w = w.font_w;
  g.font_h = w.font_h;
  g.cell_w = w.cell_w;
  g.cell_h = w.cell_h;
  g.chars_per_line = e.text_cursor.chars_per_line;
  g.bold = w.bold != 0;
  g.shadow = w.shadow != 0;
  g.face = w.current_face;
  g.vertical = w.orientation == 1;
  // Types other than 1 and 2 fold into 0, the smoothed drawing.
  g.type = (w.glyph_type == 1 || w.glyph_type == 2) ? w.glyph_type : 0;
  // The text window's rectangle cut to the screen, with inclusive edges; DrawPositionedString
  // skips cells that do not fit in it completely.
  g.clip = ClipBox{std::max(w.x1, 0), std::max(w.y1, 0), std::min(w.x2, e.screen_width - 1),
                   std::min(w.y2, e.screen_height - 1)};
  return g;
}

namespace {

// Copies the area (inclusive, one pixel more to the right and below, as a
// composition would redraw it) from the backdrop into the scene.
void RestoreFromBackdrop(const Surface& from, Surface& to, const DirtyRect& a) {
  if (!from.Valid() || !to.Valid() || from.bits != 24 || to.bits != 24) return;
  // Clipped against both surfaces, as their sizes may differ; the same coordinates are used in
  // each.
  const int64_t l = std::max<int64_t>(a.left, 0), t = std::max<int64_t>(a.top, 0);
  const int64_t r = std::min<int64_t>({int64_t(a.right) + 1, from.width - 1, to.width - 1});
  const int64_t b = std::min<int64_t>({int64_t(a.bottom) + 1, from.height - 1, to.height - 1});
  if (l > r || t > b) return;
  for (int64_t y = t; y <= b; ++y)
    std::memcpy(to.Row(static_cast<int>(y)) + l * 3, from.Row(static_cast<int>(y)) + l * 3,
                static_cast<size_t>(r - l + 1) * 3);
}

}  // namespace

int DrawPositionedString(Engine& e, const TextGrid& g, std::string_view text, int* column, int* line, uint32_t rgb) {
  EnsureScreen(e);
  const TextWindowSettings& w = e.text.window;
  // Types 1 and 2 draw hard-edged glyphs and take no shadow; type 2 adds a black outline instead.
  const bool aa = g.type != 1 && g.type != 2;
  const GlyphFont font = MakeGlyphFont(e, g.face, g.font_w, g.font_h, g.bold, g.vertical);
  ShadowRule sh;
  sh.on = g.shadow && aa;
  sh.distance = w.shadow_distance;
  sh.dx = w.shadow_dx;
  sh.dy = w.shadow_dy;
  // The area a cell changes.
  constexpr int64_t kMaxShadow = 4096;  // a farther shadow is off the screen
  // Holds how far drawing reaches beyond the cell: 2 pixels for the outline, the shadow's
  // distance, or 1 for the shadow to the right. The area restored before drawing must cover this,
  // or a redraw would leave old edges behind.
  int64_t ex = 0, ey = 0;
  if (g.type == 2) ex = ey = 2;
  if (sh.on) {
    if (sh.distance) {
      ex += std::min<int64_t>(std::abs(int64_t(sh.dx)), kMaxShadow);
      ey += std::min<int64_t>(std::abs(int64_t(sh.dy)), kMaxShadow);
    } else {
      ex += 1;
    }
  }
  Surface& scene = e.graphics.scene;
  const ClipBox all = WholeSurface(scene);
  int64_t c = *column, l = *line;
  int drawn = 0;
  // A line of 0 or more is a grid row and goes up by one. A negative line is a pixel position with
  // its sign turned, so moving down means subtracting: -100 with cell_h 30 becomes -130, which is
  // y = 130.
  auto next_line = [&]() { l = l < 0 ? l - g.cell_h : l + 1; };
  const size_t end = std::min(text.find('\0'), text.size());
  size_t i = 0;
  while (i < end) {
    const char b0 = text[i];
    // Blanks are tested only where a cell begins; they use up one byte and leave the column where
    // it is.
    if (b0 == '\t' || b0 == ' ') {
      ++i;
      continue;
    }
    // A last single byte (an odd-length Latin text) is a cell of its own
    // rather than being dropped.
    const char cell[2] = {b0, i + 1 < end ? text[i + 1] : '\0'};
    i += 2;
    // Columns follow the same rule as lines: column 3 with cell_w 26 is origin_x + 78, while -100
    // is pixel 100 whatever the origin.
    const int64_t px64 = c < 0 ? -c : g.origin_x + c * g.cell_w;
    const int64_t py64 = l < 0 ? -l : g.origin_y + l * g.cell_h;
    const int px = Clamp32(px64), py = Clamp32(py64);
    const bool inside = px >= g.clip.l && py >= g.clip.t && int64_t(px) + g.font_w - 1 <= g.clip.r &&
                        int64_t(py) + g.font_h - 1 <= g.clip.b;
    if (inside) {
      // A shadow to the left moves the start of the area, and ex already holds the extra width. At
      // px = 100 with a shadow of -3 and a 24-pixel font, the area runs from 97 to 97 + 24 + 3 - 1
      // = 123.
      const int64_t ax = sh.on && sh.distance && sh.dx < 0 ? px - std::min<int64_t>(-int64_t(sh.dx), kMaxShadow) : px;
      const int64_t ay = sh.on && sh.distance && sh.dy < 0 ? py - std::min<int64_t>(-int64_t(sh.dy), kMaxShadow) : py;
      const DirtyRect cell_area{Clamp32(ax), Clamp32(ay), Clamp32(ax + g.font_w + ex - 1),
                                Clamp32(ay + g.font_h + ey - 1)};
      // The cell as composed without text (or from the backdrop), then the
      // glyph on it.
      if (g.backdrop) {
        RestoreFromBackdrop(*g.backdrop, scene, cell_area);
      } else {
        // The flag is shared engine state, so its earlier value is put back after Compose; leaving
        // it set would hide text in later compositions.
        const bool saved = e.text.suppress_text;
        e.text.suppress_text = true;
        Compose(e, &cell_area);
        e.text.suppress_text = saved;
      }
      const uint8_t* cov = Coverage(e, font, cell, aa);
      if (!cov) {
        // Nothing to draw in a font of that size; the cell stays restored.
      } else if (g.type == 2) {
        const ShadowRule none;
        // Four black copies above, left, right and below surround the centre at (1, 1), and the
        // coloured glyph comes last to cover their overlap.
        BlendGlyph(scene, all, px + 1, py, cov, g.font_w, g.font_h, 0, none);
        BlendGlyph(scene, all, px, py + 1, cov, g.font_w, g.font_h, 0, none);
        BlendGlyph(scene, all, px + 2, py + 1, cov, g.font_w, g.font_h, 0, none);
        BlendGlyph(scene, all, px + 1, py + 2, cov, g.font_w, g.font_h, 0, none);
        BlendGlyph(scene, all, px + 1, py + 1, cov, g.font_w, g.font_h, rgb, none);
      } else {
        BlendGlyph(scene, all, px, py, cov, g.font_w, g.font_h, rgb, sh);
      }
      // One of the 2 turns inclusive edges into a size; the other takes in the extra pixel to the
      // right and below that the restore step redraws.
      CopySceneToWindow(e, Rect{cell_area.left, cell_area.top, Clamp32(int64_t(cell_area.right) - cell_area.left + 2),
                                Clamp32(int64_t(cell_area.bottom) - cell_area.top + 2)});
      ++drawn;
    }
    // Cells that were skipped for lying outside the clip still advance the column. Pixel columns
    // just move on and never wrap; grid columns return to 0 on the next line after chars_per_line
    // cells.
    if (c < 0) {
      c -= g.cell_w;
    } else if (++c >= g.chars_per_line) {
      c = 0;
      next_line();
    }
  }
  // The caller's position ends at the start of a fresh line. A string that exactly fills its last
  // line has already wrapped to column 0, so it is not moved down a second time.
  if (c != 0) {
    c = 0;
    next_line();
  }
  *column = Clamp32(c);
  *line = Clamp32(l);
  return drawn;
}

int DrawPositionedString(Engine& e, std::string_view text, int* column, int* line, uint32_t rgb) {
  return DrawPositionedString(e, WindowTextGrid(e), text, column, line, rgb);
}

// ------------------------------------------------------------- font plug-in

bool CallFontPlugin(Engine& e, const char* cell, int width, int height, uint32_t rgb, std::string_view face,
                    std::vector<uint8_t>* buffer) {
  FontPluginFn fn = e.text.font_plugin;
  // On refusal the buffer is left untouched; true means that the plug-in was called, not that it
  // drew anything.
  if (!fn || width <= 0 || height <= 0 || width > kMaxEm || height > kMaxEm) return false;
  // Four bytes per pixel, zeroed first, so pixels the plug-in does not write stay 0.
  buffer->assign(static_cast<size_t>(width) * height * 4, 0);
  const char chr[3] = {cell[0], cell[1], 0};
  // The plug-in takes C strings, and a string_view need not end in a zero byte, so both the cell
  // and the face name are copied with a terminator.
  const std::string name(face);
  CallPlugin(e, e.text.window.font_plugin_file, "Font",
             [&] { fn(chr, buffer->data(), width, height, Red(rgb), Green(rgb), Blue(rgb), name.c_str()); });
  return true;
}

}  // namespace tvl
