// Direct drawing onto the display surface (drawclear, drawfill, drawbg,
// drawbg2, drawsp, drawsp2, drawsp3, drawtext, draw, ofscopy, ofscpy) and
// the overlays that composition draws over all sprites: the bars (bar,
// barclear) and the three-digit numbers (prnum, prnumclear).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/blend.h"
#include "graphics/composition.h"
#include "graphics/transformed.h"
#include "platform/encoding.h"
#include "script/readers.h"
#include "text/glyph_renderer.h"

namespace tvl {

namespace {

// Pins a 64-bit edge to the int32_t range, so a bar at x 2147483000 with width 1000 gets a right
// edge of 2147483647 and does not wrap to a negative one.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The part of the rectangle l <= x < r, t <= y < b inside the area and the
// surface; false when none.
bool Cut(const Surface& s, const Rect& area, int64_t l, int64_t t, int64_t r, int64_t b, int* x0, int* y0, int* x1,
         int* y1) {
  // The start edges take the largest bound and the end edges the smallest, in 64 bits because
  // script values may be huge. A bar from x = -20 to 30 on a 640-pixel area becomes 0 to 30, so
  // the pixel loops can index rows with the result directly.
  l = std::max<int64_t>({l, area.x, 0});
  t = std::max<int64_t>({t, area.y, 0});
  r = std::min<int64_t>({r, int64_t(area.x) + area.w, s.width});
  b = std::min<int64_t>({b, int64_t(area.y) + area.h, s.height});
  // The output pointers are left unwritten here, so callers must not use them after false.
  if (l >= r || t >= b) return false;
  *x0 = static_cast<int>(l), *y0 = static_cast<int>(t), *x1 = static_cast<int>(r), *y1 = static_cast<int>(b);
  return true;
}

// A coarse first test that counts the right and bottom edges as inside. With area x = 100 and w =
// 50, l = 149 touches and l = 150 does not, while r = 100 still passes although it shares no
// column; Cut then rejects such cases exactly.
bool Touches(const Rect& area, int64_t l, int64_t t, int64_t r, int64_t b) {
  return l <= int64_t(area.x) + area.w - 1 && r >= area.x && t <= int64_t(area.y) + area.h - 1 && b >= area.y;
}

}  // namespace

// ------------------------------------------------------------- overlays

void DrawBars(Engine& e, Surface& scene, const Rect& area) {
  // The loops below write three bytes per pixel, so another depth would misplace pixels.
  if (scene.bits != 24 || !scene.Valid()) return;
  for (const OverlayBar& bar : e.graphics.transformed.bars) {
    // An x of -1 marks an entry that is not in use.
    if (bar.x == -1) continue;
    if (!Touches(area, bar.x, bar.y, int64_t(bar.x) + bar.width, int64_t(bar.y) + bar.height)) continue;
    if (bar.maximum == 0) continue;  // no fill of nothing
    // Width 200, value 30 and maximum 120 give 50 columns. The product is taken in 64 bits, as two
    // script numbers can overflow 32. A value above the maximum makes the fill longer than the
    // width, and Cut limits it to the area.
    const int64_t fill = int64_t(bar.width) * bar.value / bar.maximum;
    if (fill <= 0) continue;
    int x0, y0, x1, y1;
    if (!Cut(scene, area, bar.x, bar.y, bar.x + fill, int64_t(bar.y) + bar.height, &x0, &y0, &x1, &y1)) continue;
    // Colours are 0xrrggbb while pixels lie in memory as blue, green, red, so the low byte comes
    // first.
    const uint8_t c[3] = {static_cast<uint8_t>(bar.color), static_cast<uint8_t>(bar.color >> 8),
                          static_cast<uint8_t>(bar.color >> 16)};
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = scene.Row(y) + static_cast<size_t>(x0) * 3;
      for (int x = x0; x < x1; ++x, p += 3) std::memcpy(p, c, 3);
    }
  }
}

namespace {

// The coverage of a number: "%3d" drawn white on black at three times the
// size (character cells of 3w x 3h) and reduced with the 1-2-1 filter to
// 3w x h values. False when the size is outside what the scratch surface
// holds (9w <= W, 3h <= H) or no font can draw it.
bool NumberCoverage(Engine& e, const OverlayNumber& num, std::vector<uint8_t>* out) {
  const int64_t w = num.width, h = num.height;
  // On a 640 x 480 screen the largest usable size is w = 71 (9 x 71 = 639) and h = 160.
  if (w <= 0 || h <= 0 || 9 * w > e.screen_width || 3 * h > e.screen_height) return false;
  FontRasterizer* fr = GlyphRasterizer(e);
  if (!fr) return false;
  // The font is 6w wide because one rasterised cell holds two characters of 3w.
  const GlyphFont font = MakeGlyphFont(e, FromUtf8("微软雅黑", e.code_page), static_cast<int>(6 * w),
                                       static_cast<int>(3 * h), false, false);
  char text[16];
  // The padding puts short numbers to the right: 7 gives two blanks and a 7, and -5 gives one
  // blank and -5. Longer numbers lose their tail, so 1234 shows as 123.
  std::snprintf(text, sizeof text, "%3d", num.value);
  // Two characters per cell; the first three characters fill the 9w width.
  const int cw = static_cast<int>(6 * w), chh = static_cast<int>(3 * h);
  // Two cells make 12w columns, of which the reduction reads the first 9w. With w = 10 the raster
  // is 120 wide, the third character ends at column 90 and the result is 30 wide.
  const int rw = static_cast<int>(12 * w);
  std::vector<uint8_t> raster(static_cast<size_t>(rw) * chh, 0);
  std::vector<uint8_t> cell_raster(static_cast<size_t>(cw) * chh);
  for (int k = 0; k < 2; ++k) {
    // The second cell holds the third character alone, which leaves its right half outside the
    // part that is reduced.
    char cell[3] = {text[2 * k], k == 1 ? '\0' : text[2 * k + 1], '\0'};
    if (cell[0] == '\0') break;
    RasterizeCell(e, font.face, cw, chh, false, 1, false, cell, cell_raster.data(), cw, chh);
    // The cell and the raster have different row lengths, so the cell is copied row by row, the
    // second one 6w columns further right.
    for (int y = 0; y < chh; ++y)
      std::memcpy(raster.data() + static_cast<size_t>(y) * rw + static_cast<size_t>(k) * cw,
                  cell_raster.data() + static_cast<size_t>(y) * cw, static_cast<size_t>(cw));
  }
  out->assign(static_cast<size_t>(3 * w * h), 0);
  ReduceCoverage3x(raster.data(), rw, static_cast<int>(3 * w), static_cast<int>(h), out->data());
  return true;
}

}  // namespace

// Blends each number into the composed picture through its coverage: the colour counts by the
// coverage, the picture beneath by the remainder up to 255. The coverage is built anew for each
// number drawn, reusing one buffer.
void DrawNumbers(Engine& e, Surface& scene, const Rect& area) {
  if (scene.bits != 24 || !scene.Valid()) return;
  std::vector<uint8_t> coverage;
  for (const OverlayNumber& num : e.graphics.transformed.numbers) {
    if (num.x == -1) continue;
    const int64_t w = num.width;
    // The rough test spans four character widths although three are drawn; Cut uses the three, so
    // the wider test adds no pixels.
    if (!Touches(area, num.x, num.y, num.x + 4 * w, int64_t(num.y) + num.height)) continue;
    int x0, y0, x1, y1;
    if (!Cut(scene, area, num.x, num.y, num.x + 3 * w, int64_t(num.y) + num.height, &x0, &y0, &x1, &y1)) continue;
    // Done after the clipping, so numbers outside the area cost no font work.
    if (!NumberCoverage(e, num, &coverage)) continue;
    // One table row per channel in blue, green, red order, indexed by the coverage below.
    const uint8_t* tc[3] = {BlendRow(static_cast<uint8_t>(num.color)), BlendRow(static_cast<uint8_t>(num.color >> 8)),
                            BlendRow(static_cast<uint8_t>(num.color >> 16))};
    const int cw = static_cast<int>(3 * w);
    for (int y = y0; y < y1; ++y) {
      // Coverage is indexed from the number's own corner and not from the clipped one: at num.x =
      // -5 the first visible column, 0, reads coverage column 5.
      const uint8_t* cov = coverage.data() + static_cast<size_t>(y - num.y) * cw;
      uint8_t* p = scene.Row(y) + static_cast<size_t>(x0) * 3;
      for (int x = x0; x < x1; ++x, p += 3) {
        const uint8_t c = cov[x - num.x];
        if (c == 0) continue;  // T(d, 255) + T(colour, 0) = d
        const uint8_t* td = BlendRow(static_cast<uint8_t>(255 - c));
        // The sum of the two table values is capped before it is narrowed, since a sum of 256
        // would wrap to black.
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(255, td[p[k]] + tc[k][c]));
      }
    }
  }
}

namespace {

// "#rrggbb" written directly in the script: the position moves on by seven
// characters.
int32_t ReadDirectColor(Engine& e, const char* command) {
  if (SkipBlanks(e) != '#') ScriptError(e, "语法错误", Format("%sの色指定は#rrggbbです。", command));
  const int32_t rgb = ParseColor(e, e.script.data() + e.script.pos + 1);
  e.script.pos += 7;
  SkipBlanks(e);
  return rgb;
}

// Stops a script number from indexing outside the hundred entries of the bar or number table.
int32_t OverlayIndex(Engine& e, int32_t n, const char* what) {
  if (n < 0 || n >= 100) ScriptError(e, "错误", Format("%s番号%dは範囲外です（0～99）。", what, n));
  return n;
}

void CmdBar(Engine& e) {
  // After the entry number the script gives value, x, y, width, height and maximum, then the
  // colour. They are read in full before the entry changes.
  const int32_t n = OverlayIndex(e, ReadNumberArg(e), "bar");
  int32_t v[6];
  for (int32_t& x : v) {
    ExpectComma(e);
    x = ReadNumberArg(e);
  }
  ExpectComma(e);
  const int32_t colour = ReadDirectColor(e, "bar");
  OverlayBar& b = e.graphics.transformed.bars[static_cast<size_t>(n)];
  // The old rectangle must be marked before the fields are overwritten, or a moved or shrunk bar
  // would leave its former pixels on screen.
  if (b.x != -1) MarkDirty(e, b.x, b.y, Sat(int64_t(b.x) + b.width), Sat(int64_t(b.y) + b.height));
  b.value = v[0];
  b.x = v[1];
  b.y = v[2];
  b.width = v[3];
  b.height = v[4];
  b.maximum = v[5];
  b.color = colour;
  MarkDirty(e, b.x, b.y, Sat(int64_t(b.x) + b.width), Sat(int64_t(b.y) + b.height));
}

// Resets the entries without marking an area dirty, so this command by itself requests no redraw
// where the bars stood.
void CmdBarclear(Engine& e) { e.graphics.transformed.bars.fill(OverlayBar()); }

void CmdPrnum(Engine& e) {
  const int32_t n = OverlayIndex(e, ReadNumberArg(e), "prnum");
  int32_t v[5];
  for (int32_t& x : v) {
    ExpectComma(e);
    x = ReadNumberArg(e);
  }
  ExpectComma(e);
  const int32_t colour = ReadDirectColor(e, "prnum");
  OverlayNumber& p = e.graphics.transformed.numbers[static_cast<size_t>(n)];
  // Three characters of p.width make up the area. As with bars, the old place is marked first and
  // the new one after the update.
  if (p.x != -1) MarkDirty(e, p.x, p.y, Sat(p.x + 3 * int64_t(p.width)), Sat(int64_t(p.y) + p.height));
  p.value = v[0];
  p.x = v[1];
  p.y = v[2];
  p.width = v[3];
  p.height = v[4];
  p.color = colour;
  MarkDirty(e, p.x, p.y, Sat(p.x + 3 * int64_t(p.width)), Sat(int64_t(p.y) + p.height));
}

void CmdPrnumclear(Engine& e) { e.graphics.transformed.numbers.fill(OverlayNumber()); }

// ------------------------------------------------------- direct drawing

Surface& Display(Engine& e) {
  // Gives the drawing commands a 24-bit display surface of the current screen size, recreating it
  // when the size or depth no longer fits.
  Surface& d = e.display;
  if (d.width != e.screen_width || d.height != e.screen_height || d.bits != 24)
    d.Create(e.screen_width, e.screen_height);
  return d;
}

// Limits a colour component before narrowing: 300 becomes 255 and -5 becomes 0, where a bare cast
// would give 44 and 251.
uint8_t Byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void CmdDrawclear(Engine& e) { Display(e).Fill(0); }

void CmdDrawfill(Engine& e) {
  const int32_t r = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t g = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t b = ReadNumberArg(e);
  // Packs the components as 0xrrggbb: 255, 128, 0 fills with 0xff8000.
  Display(e).Fill(uint32_t(Byte(r)) << 16 | uint32_t(Byte(g)) << 8 | Byte(b));
}

void CmdDrawbg(Engine& e) {
  Surface& d = Display(e);
  const ImageRecord& bg = e.graphics.background;
  // Without a background surface the display keeps its present contents.
  if (bg.has_surface) CopyToRgb(bg.surface, 0, 0, e.screen_width, e.screen_height, d, 0, 0);
}

void CmdDrawbg2(Engine& e) {
  int32_t v[5];
  for (int i = 0; i < 5; ++i) {
    if (i) ExpectComma(e);
    v[i] = ReadNumberArg(e);
  }
  ImageRecord& bg = e.graphics.background;
  // The record itself is changed and stays so after the draw: one opaque cell, copied without
  // transparency.
  bg.trans_mode = kTransCopy;
  bg.cell_count = 1;
  bg.cell = 0;
  bg.alpha = 255;
  DrawImageTransformed(bg, Display(e), v[0], v[1], v[2], v[3], v[4], false);
}

// The sprite of drawsp, drawsp2 and drawsp3 with its cell and alpha set.
Sprite& DrawnSprite(Engine& e, int32_t n, int32_t cell, int32_t alpha) {
  if (n < 0 || n >= kSpriteCount)
    ScriptError(e, "错误", Format("スプライト番号%dは範囲外です（0～999）。", n));
  Sprite& s = e.graphics.sprites[static_cast<size_t>(n)];
  // The inner max keeps the upper bound at 0 or more when cell_count is 0, because std::clamp
  // needs ordered bounds. With three cells, a request for cell 5 gives cell 2.
  s.image.cell = std::clamp(cell, 0, std::max(s.image.cell_count - 1, 0));
  s.image.alpha = std::clamp(alpha, 0, 255);
  return s;
}

void ReadNumbers(Engine& e, int32_t* v, int count) {
  for (int i = 0; i < count; ++i) {
    if (i) ExpectComma(e);
    v[i] = ReadNumberArg(e);
  }
}

void CmdDrawsp(Engine& e) {
  int32_t v[5];
  ReadNumbers(e, v, 5);
  // The numbers are sprite, cell, alpha, x and y. Unlike drawsp2 and drawsp3, the new alpha stays
  // on the sprite afterwards.
  Sprite& s = DrawnSprite(e, v[0], v[1], v[2]);
  DrawImage(e, s.image, Display(e), nullptr, v[3], v[4]);
}

void CmdDrawsp2(Engine& e) {
  int32_t v[8];
  ReadNumbers(e, v, 8);
  // The old alpha is read before DrawnSprite checks the number, so the index is clamped here to
  // keep that read inside the table.
  Sprite& s = e.graphics.sprites[static_cast<size_t>(std::clamp(v[0], 0, kSpriteCount - 1))];
  const int32_t old_alpha = s.image.alpha;
  DrawnSprite(e, v[0], v[1], v[2]);
  DrawImageTransformed(s.image, Display(e), v[3], v[4], v[5], v[6], v[7], false);
  // The alpha is put back, but the chosen cell remains set on the sprite.
  s.image.alpha = old_alpha;
}

void CmdDrawsp3(Engine& e) {
  int32_t v[9];
  ReadNumbers(e, v, 9);
  Sprite& s = e.graphics.sprites[static_cast<size_t>(std::clamp(v[0], 0, kSpriteCount - 1))];
  const int32_t old_alpha = s.image.alpha;
  DrawnSprite(e, v[0], v[1], v[2]);
  // The last six numbers go to the matrix draw in script order; the alpha is restored as in
  // drawsp2.
  DrawImageMatrix(s.image, Display(e), v[3], v[4], v[5], v[6], v[7], v[8]);
  s.image.alpha = old_alpha;
}

// The text-window layer over the whole window, whatever textmode and
// texthide say; the window's own state is left as it was.
void CmdDrawtext(Engine& e) {
  GraphicsState& g = e.graphics;
  if (!g.draw_text_layer) return;
  TextWindowSettings& w = e.text.window;
  // shown is saved as well, although it is not set here, so a change made to it during the layer
  // call is undone too.
  const bool in_composition = w.in_composition, shown = w.shown, hidden = w.text_hidden;
  const int32_t textmode = w.textmode;
  w.in_composition = true;
  w.textmode = 1;
  w.text_hidden = false;
  g.draw_text_layer(e, Display(e), Rect{0, 0, e.screen_width, e.screen_height});
  w.in_composition = in_composition;
  w.shown = shown;
  w.text_hidden = hidden;
  w.textmode = textmode;
}

// The other draw commands change just the display surface; this one hands it to the window.
void CmdDraw(Engine& e) {
  Surface& d = Display(e);
  if (e.host) e.host->Present(d, Rect{0, 0, d.width, d.height});
}

void CmdOfscopy(Engine& e) {
  Surface& d = Display(e);
  Surface shown;
  // When the window picture cannot be had, the display surface keeps its contents.
  if (!e.host || !e.host->WindowPicture(&shown) || !shown.Valid()) return;
  CopyToRgb(shown, 0, 0, e.screen_width, e.screen_height, d, 0, 0);
}

constexpr CommandDef kDirectDrawCommands[] = {
    {"drawclear", CmdDrawclear}, {"drawfill", CmdDrawfill}, {"drawbg", CmdDrawbg},   {"drawbg2", CmdDrawbg2},
    {"drawsp", CmdDrawsp},       {"drawsp2", CmdDrawsp2},   {"drawsp3", CmdDrawsp3}, {"drawtext", CmdDrawtext},
    {"draw", CmdDraw},           {"ofscopy", CmdOfscopy},   {"ofscpy", CmdOfscopy},  {"bar", CmdBar},
    {"barclear", CmdBarclear},   {"prnum", CmdPrnum},       {"prnumclear", CmdPrnumclear},
};

}  // namespace

void RegisterDirectDrawCommands(CommandTable& t) { t.Add(kDirectDrawCommands); }

}  // namespace tvl
