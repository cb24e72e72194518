// The glyph pipeline: a character is rasterised white on black at three
// times its size, reduced to one coverage value per pixel with the 1-2-1
// filter and blended with the blend table. On top of it: text-window glyphs
// (scene surface and text layer), ruby, positioned strings and the font
// plug-in call.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

// The engine's rasteriser, initialised for the game's code page on first use
// (the code page is known only once the script is loaded). nullptr when no
// usable font exists; text then draws nothing.
FontRasterizer* GlyphRasterizer(Engine& e);

// A face at a cell size: W x H pixels at the final size.
struct GlyphFont {
  FaceId face = kNoFace;
  int width = 0, height = 0;
  bool bold = false;           // weight 700
  bool double_strike = false;  // the 3x path draws the glyph twice, one pixel apart
  bool vertical = false;       // the "@" face: vertical forms, sideways Latin
};

// face_name: code-page bytes; a leading "@" also asks for vertical text.
// Bold gives both the weight and the double strike.
GlyphFont MakeGlyphFont(Engine& e, std::string_view face_name, int width, int height, bool bold, bool vertical);

// ------------------------------------------------------------ the pipeline

// Coverage of the 3x3 block whose top-left byte is p (rows `stride` apart):
// weights 1 2 1 / 2 4 2 / 1 2 1, divided by 16.
inline uint8_t BlockCoverage(const uint8_t* p, int stride) {
  const uint8_t* r0 = p;
  const uint8_t* r1 = p + stride;
  const uint8_t* r2 = p + 2 * stride;
  const int sum = r0[0] + r0[2] + r2[0] + r2[2] + 2 * (r0[1] + r1[0] + r1[2] + r2[1]) + 4 * r1[1];
  return static_cast<uint8_t>(sum / 16);
}

// Reduces a 3w x 3h raster (one byte per pixel, rows `stride` apart) to w x h
// coverage values.
void ReduceCoverage3x(const uint8_t* raster, int stride, int w, int h, uint8_t* out);

// Rasterises one cell (a double-byte character, or two single-byte
// characters side by side, or one single-byte character when the second
// byte is 0) white on black into dst (dst_w x dst_h, cleared first) with an
// em of em_w x em_h; `strikes` 2 draws it a second time one pixel to the right.
void RasterizeCell(Engine& e, FaceId face, int em_w, int em_h, bool bold, int strikes, bool vertical, const char* cell,
                   uint8_t* dst, int dst_w, int dst_h);

// Whether glyphs of the font can be drawn: a cell of at least one pixel,
// at most what the rasteriser takes (a third of that for the 3x path).
bool GlyphSizeOk(const GlyphFont& font, bool anti_aliased);

// Coverage of one cell (font.width x font.height values into out): the 3x
// pipeline when anti_aliased, else rasterised at the final size. Nothing
// is written when the size is not GlyphSizeOk.
void CellCoverage(Engine& e, const GlyphFont& font, const char* cell, bool anti_aliased, uint8_t* out);

struct ShadowRule {
  bool on = false;
  bool distance = false;  // shadedistance: one offset pass first
  int dx = 0, dy = 0;
};

// Blends coverage in colour rgb (0xRRGGBB) with its top-left at (x, y):
// d := min(255, T(d, 255 - a) + T(c, a)), with the shadow rule. Writes stay
// inside clip (inclusive corners l, t, r, b) and the surface.
struct ClipBox {
  int l = 0, t = 0, r = -1, b = -1;
};
void BlendGlyph(Surface& s, const ClipBox& clip, int x, int y, const uint8_t* cov, int w, int h, uint32_t rgb,
                const ShadowRule& shadow);
// The ruby blend: no saturation; with the shadow on, a pixel of coverage
// above 64 quarters the channels of its right neighbour.
void BlendRubyGlyph(Surface& s, const ClipBox& clip, int x, int y, const uint8_t* cov, int w, int h, uint32_t rgb,
                    bool shadow);
ClipBox WholeSurface(const Surface& s);

// ------------------------------------------------ text window glyphs (4.2)

// The glyph font of a text line: the current face (with "@" in vertical
// text), the window's font size and bold setting.
GlyphFont WindowGlyphFont(Engine& e, bool vertical);
// Draws one cell at the pen into the scene surface and the text layer, with
// the window's shadow settings.
void DrawWindowGlyph(Engine& e, const GlyphFont& font, const char* cell, int pen_x, int pen_y, uint32_t rgb);
// The area a glyph at the pen changes: font size, grown by the shadow distance.
Rect WindowGlyphArea(const Engine& e, int pen_x, int pen_y);
// Copies a rectangle of the scene surface into the display surface and shows it.
void CopySceneToWindow(Engine& e, const Rect& r);

// Ruby over a base that starts at (base_x, base_y) and is base_width long:
// horizontal text above the base, vertical text right of it. Writes the
// text layer too when write_layer; copies the ruby area to the window when
// copy. Returns the area drawn.
Rect DrawRuby(Engine& e, int base_x, int base_y, int base_width, std::string_view ruby, bool write_layer, uint32_t rgb,
              bool vertical, bool copy = true);

// The ruby cell size: the set size, or half the font size when it is -1.
void RubyCellSize(const Engine& e, int* n, int* h);

// Where the characters of a ruby text of ruby_bytes bytes go over a base:
// character k has its top-left corner at (x + k * dx, y + k * dy).
// Horizontal: step m = base_width * 2 / (bytes + 1), offset (m - n) / 2 when
// the ruby cell is narrower than m; the row above the base. Vertical: step
// m = base_width / (bytes / 2) / 2, at least the ruby height (offset 0),
// else offset (m - h) / 2; the column right of the base.
struct RubyLayout {
  int n = 0, h = 0;  // ruby cell
  int x = 0, y = 0;
  int dx = 0, dy = 0;
};
RubyLayout LayoutRuby(const Engine& e, int base_x, int base_y, int base_width, int ruby_bytes, bool vertical);
// The ruby glyph font: the ruby face (else the current face) at the ruby
// cell size, weight 700, struck twice when the window is bold.
GlyphFont RubyGlyphFont(Engine& e, bool vertical);

// -------------------------------------------------------- positioned strings

// Where and how positioned strings are drawn: the text window's grid, or
// another font set (the system menu's).
struct TextGrid {
  int origin_x = 0, origin_y = 0;
  int font_w = 26, font_h = 26, cell_w = 26, cell_h = 28;
  int chars_per_line = 23;
  bool bold = false, shadow = false;
  std::string face;  // code-page bytes
  bool vertical = false;
  int type = 0;  // 0 anti-aliased, 1 direct, 2 outlined
  ClipBox clip;  // cells outside it are skipped
  // Cells are restored from this picture (screen-sized) instead of the
  // composition without text: the darkened screen behind the system menu.
  const Surface* backdrop = nullptr;
};
TextGrid WindowTextGrid(Engine& e);

// Draws text on the grid: *column / *line are the cell position (a negative
// value is an absolute pixel position, negated). Each cell's area is first
// restored from the picture without text. Wraps at the end of a line; at
// the end of the text a line that was begun is finished (column 0, next
// line). Returns the number of cells drawn.
int DrawPositionedString(Engine& e, const TextGrid& grid, std::string_view text, int* column, int* line, uint32_t rgb);
int DrawPositionedString(Engine& e, std::string_view text, int* column, int* line, uint32_t rgb);

// -------------------------------------------------------------- font plug-in

// Calls the font plug-in (dllfont) for one cell: buffer := width x height
// pixels of 4 bytes (coverage, red, green, blue). False without a plug-in.
bool CallFontPlugin(Engine& e, const char* cell, int width, int height, uint32_t rgb, std::string_view face,
                    std::vector<uint8_t>* buffer);

}  // namespace tvl
