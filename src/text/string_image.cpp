/*
 * Turns double-byte text into pictures with one cell per colour, in two ways: a single line of
 * characters, or a block laid out on the text window's grid. Both ways size one cell half, bound
 * it, mark the record as a string image, and then step through the text drawing one glyph coverage
 * at a time through a painter that keeps the colour halves and the mask in step. The painter's
 * last call copies the mask into the picture, so it has to follow all drawing. Fonts, shadow, ruby
 * and line-breaking rules are read from the engine's text settings during the call, so a caller
 * that wants other values has to set them beforehand.
 */
#include "text/string_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "text/glyph_renderer.h"

namespace tvl {

namespace {

// Pictures made from text stay below this many pixels (a script may ask for
// any size); text beyond the width is cut off, as at the right edge.
constexpr int64_t kMaxTextImagePixels = int64_t{1} << 24;
constexpr int kMaxTextImageHeight = 4096;
// Both renderers drop colours past the eleventh. At the greatest height the bound below still
// leaves a half 186 pixels wide: 2^24 / (2 x 11 x 4096).
constexpr size_t kMaxColors = 11;

// Keeps the half width so that 2 x width x cells x height stays bounded.
void BoundSize(int* width, int* height, size_t cells) {
  *height = std::clamp(*height, 0, kMaxTextImageHeight);
  *width = std::max(*width, 0);
  // Pixels used by one column of half width across all cells, both halves counted. Two colours at
  // height 24 give 96, so the half may be at most 2^24 / 96 = 174762 wide. Raising cells and
  // height to at least 1 avoids dividing by zero.
  const int64_t per_column = int64_t{2} * static_cast<int64_t>(std::max<size_t>(cells, 1)) * std::max(*height, 1);
  *width = static_cast<int>(std::min<int64_t>(*width, kMaxTextImagePixels / per_column));
}

// Draws into every colour half (each in its colour) and into the mask (in
// black on white), so the two halves of a cell always agree.
class HalfPainter {
 public:
  // The record and the colour list are held by reference and must outlive the painter. The size
  // must have gone through BoundSize, or the int product for the surface width could overflow.
  HalfPainter(ImageRecord& r, int half_w, int height, const std::vector<uint32_t>& colors)
      : r_(r), w_(half_w), h_(height), colors_(colors) {
    // With a half of 100 pixels and three colours the surface is 600 wide, and the cells start at
    // 0, 200 and 400.
    CreateSurface(r_, 2 * w_ * static_cast<int>(colors_.size()), h_, 24);
    mask_.Create(w_, h_);
    std::fill(mask_.pixels.begin(), mask_.pixels.end(), 255);
  }

  int width() const { return w_; }

  // Coordinates are relative to a half. Clipping to the colour half keeps a glyph that overhangs
  // the right edge out of the mask half beside it. The mask is drawn once, since it does not
  // depend on the colour.
  void Glyph(int x, int y, const uint8_t* cov, int gw, int gh, const ShadowRule& sh) {
    for (size_t i = 0; i < colors_.size(); ++i)
      BlendGlyph(r_.surface, ColourClip(i), ColourX(i) + x, y, cov, gw, gh, colors_[i], sh);
    BlendGlyph(mask_, WholeSurface(mask_), x, y, cov, gw, gh, 0, sh);
  }

  // One stroke in black everywhere (the outline of type 2).
  void BlackGlyph(int x, int y, const uint8_t* cov, int gw, int gh) {
    const ShadowRule none;
    for (size_t i = 0; i < colors_.size(); ++i)
      BlendGlyph(r_.surface, ColourClip(i), ColourX(i) + x, y, cov, gw, gh, 0, none);
    BlendGlyph(mask_, WholeSurface(mask_), x, y, cov, gw, gh, 0, none);
  }

  void Ruby(int x, int y, const uint8_t* cov, int gw, int gh, bool shadow) {
    for (size_t i = 0; i < colors_.size(); ++i)
      BlendRubyGlyph(r_.surface, ColourClip(i), ColourX(i) + x, y, cov, gw, gh, colors_[i], shadow);
    BlendRubyGlyph(mask_, WholeSurface(mask_), x, y, cov, gw, gh, 0, shadow);
  }

  // A font plug-in's picture of one character: colour from bytes 3, 2, 1
  // (blue, green, red), the mask from 255 - byte 0.
  void PluginCell(size_t color_index, int x, int y, const std::vector<uint8_t>& buf, int gw, int gh, bool mask) {
    const ClipBox clip = ColourClip(color_index);
    const int ox = ColourX(color_index);
    for (int j = 0; j < gh; ++j) {
      const int py = y + j;
      if (py < 0 || py >= h_) continue;
      for (int i = 0; i < gw; ++i) {
        const uint8_t* src = &buf[(static_cast<size_t>(j) * gw + i) * 4];
        // Columns are compared in picture coordinates for the colour half, but the mask below is
        // tested in its own coordinates, from 0 to the half width.
        const int64_t px = int64_t(ox) + x + i;
        if (px >= clip.l && px <= clip.r) {
          uint8_t* p = r_.surface.Row(py) + px * 3;
          p[0] = src[3];
          p[1] = src[2];
          p[2] = src[1];
        }
        const int mx = x + i;
        if (mask && mx >= 0 && mx < w_) {
          uint8_t* m = mask_.Row(py) + mx * 3;
          m[0] = m[1] = m[2] = static_cast<uint8_t>(255 - src[0]);
        }
      }
    }
  }

  // The mask, rendered once, goes into the right half of every cell.
  void Finish() {
    // Must come after the last glyph: until this copy the mask drawing exists only in the separate
    // surface, and anything drawn later would be missing from the right halves.
    for (size_t i = 0; i < colors_.size(); ++i)
      for (int y = 0; y < h_; ++y)
        std::memcpy(r_.surface.Row(y) + (ColourX(i) + w_) * 3, mask_.Row(y), static_cast<size_t>(w_) * 3);
  }

 private:
  int ColourX(size_t i) const { return static_cast<int>(i) * 2 * w_; }
  // The right and bottom bounds are inclusive. With a half of 100 pixels the second colour covers
  // columns 200 to 299.
  ClipBox ColourClip(size_t i) const { return ClipBox{ColourX(i), 0, ColourX(i) + w_ - 1, h_ - 1}; }

  ImageRecord& r_;
  int w_, h_;
  const std::vector<uint32_t>& colors_;
  Surface mask_;
};

// The cells are colours, not frames of an animation, so the record starts on the first one with
// manual stepping and no interval.
void MarkStringImage(ImageRecord& r, size_t cells) {
  r.trans_mode = kTransAlpha;
  r.is_string_image = true;
  r.cell_count = static_cast<int32_t>(std::max<size_t>(cells, 1));
  r.cell = 0;
  r.cell_interval = kCellNever;
  r.cell_intervals.clear();
  r.anim_mode = kAnimManual;
}

// Text ends at its first NUL. Without one, find gives npos and the minimum falls back to the whole
// size.
size_t TextLength(std::string_view s) { return std::min(s.find('\0'), s.size()); }

// The list is a packed run of two-byte characters. Stepping by two compares whole characters only,
// so a trail byte and the next lead byte cannot match by chance. An odd last byte of the list is
// ignored.
bool InList(std::string_view buf, size_t at, const std::string& list) {
  if (at + 2 > buf.size()) return false;
  for (size_t i = 0; i + 1 < list.size(); i += 2)
    if (list[i] == buf[at] && list[i + 1] == buf[at + 1]) return true;
  return false;
}

}  // namespace

// ----------------------------------------------------------- string images

StringImageGeometry ComputeStringImageGeometry(const Engine& e, const StringImageSpec& ss, size_t text_bytes) {
  // The size comes from the first source that has one: the image's own specification, then the
  // sprite font, then the text window. Weight, shadow and face are chosen separately, so a
  // specification with its own size still takes them from the sprite font or the window.
  const TextWindowSettings& w = e.text.window;
  const SpriteTextFont& sf = e.text.sprite_font;
  StringImageGeometry g;
  g.type = ss.font_type_given ? ss.font_type : w.glyph_type;
  if (ss.font_width != -1) {
    g.font_w = ss.font_width;
    g.font_h = ss.font_height;
    g.advance = static_cast<int>(std::clamp<int64_t>(int64_t(ss.font_width) + ss.pitch, INT32_MIN, INT32_MAX));
  } else if (sf.on()) {
    g.font_w = sf.font_w;
    g.font_h = sf.font_h;
    g.advance = sf.cell_w;
  } else {
    g.font_w = w.font_w;
    g.font_h = w.font_h;
    g.advance = w.cell_w;
    // Falling back to the window font forces direct drawing, even over a type given in the
    // specification.
    g.type = 1;
  }
  if (sf.on()) {
    g.bold = sf.bold != 0;
    g.shadow = sf.shadow != 0;
    g.face = sf.face;
  } else {
    g.bold = w.bold != 0;
    g.shadow = w.shadow != 0;
    g.face = w.current_face;
  }
  // Two bytes make one character, hence the half: 10 bytes at an advance of 26 give 130 pixels.
  int64_t width = static_cast<int64_t>(text_bytes) * g.advance / 2;
  // With a tight pitch the last glyph sticks out past its advance. Five characters of width 26 at
  // advance 20 need 100 + 6 = 106, the same as four steps and one full glyph.
  if (g.advance < g.font_w) width += g.font_w - g.advance;
  int64_t height = g.font_h;
  if (g.shadow && w.shadow_distance) {
    height += w.shadow_dy;
    width += w.shadow_dx;
  } else if (g.shadow) {
    width += 1;
  }
  // The outline reaches one pixel beyond the glyph on each side.
  if (g.type == 2) {
    width += 2;
    height += 2;
  }
  g.width = static_cast<int>(std::clamp<int64_t>(width, 0, INT32_MAX));
  g.height = static_cast<int>(std::clamp<int64_t>(height, 0, INT32_MAX));
  return g;
}

// Without colours the record is left untouched. Otherwise the picture is always created, and it
// stays blank if the font cannot be drawn.
void RenderStringImage(Engine& e, ImageRecord& r, const StringImageSpec& ss) {
  std::vector<uint32_t> colors(ss.colors.begin(), ss.colors.begin() + std::min(ss.colors.size(), kMaxColors));
  if (colors.empty()) return;
  const std::string_view text(ss.text.data(), TextLength(ss.text));
  StringImageGeometry g = ComputeStringImageGeometry(e, ss, text.size());
  BoundSize(&g.width, &g.height, colors.size());
  MarkStringImage(r, colors.size());
  HalfPainter paint(r, g.width, g.height, colors);

  const TextWindowSettings& w = e.text.window;
  // A face name that gets shorter when its prefix is stripped carried the vertical prefix, and
  // that alone selects vertical glyphs here.
  const bool vertical = FontRasterizer::StripVerticalPrefix(g.face).size() != g.face.size();
  GlyphFont font = MakeGlyphFont(e, g.face, g.font_w, g.font_h, g.bold, vertical);
  ShadowRule sh;
  sh.on = g.shadow;
  sh.distance = w.shadow_distance;
  sh.dx = w.shadow_dx;
  sh.dy = w.shadow_dy;
  // A font too large (or empty) to draw leaves the picture blank.
  const bool drawable = GlyphSizeOk(font, g.type == 0);
  std::vector<uint8_t> cov(drawable ? static_cast<size_t>(g.font_w) * g.font_h : 0);
  std::vector<uint8_t> plugin;
  int64_t x = 0;
  for (size_t i = 0; i < text.size();) {
    // Blanks neither draw nor move the pen. They are single bytes, and skipping them keeps the
    // pairs after them aligned.
    if (text[i] == '\t' || text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a unit with the NUL ends the text
    const char cell[2] = {text[i], text[i + 1]};
    i += 2;
    if (x >= g.width) break;
    const int cx = static_cast<int>(x);
    x += g.advance;
    if (!drawable) continue;
    switch (g.type) {
      case 0:
        CellCoverage(e, font, cell, true, cov.data());
        paint.Glyph(cx, 0, cov.data(), g.font_w, g.font_h, sh);
        break;
      case 1:
        CellCoverage(e, font, cell, false, cov.data());
        paint.Glyph(cx, 0, cov.data(), g.font_w, g.font_h, ShadowRule());
        break;
      case 2:
        CellCoverage(e, font, cell, false, cov.data());
        // Black copies go above, left, right and below the centre at (cx + 1, 1). The coloured
        // glyph must come last so that it covers the black in its middle. The two extra pixels of
        // width and height make room for this.
        paint.BlackGlyph(cx + 1, 0, cov.data(), g.font_w, g.font_h);
        paint.BlackGlyph(cx, 1, cov.data(), g.font_w, g.font_h);
        paint.BlackGlyph(cx + 2, 1, cov.data(), g.font_w, g.font_h);
        paint.BlackGlyph(cx + 1, 2, cov.data(), g.font_w, g.font_h);
        paint.Glyph(cx + 1, 1, cov.data(), g.font_w, g.font_h, ShadowRule());
        break;
      case 3:
        // The plug-in draws in a given colour, so it is asked once per colour; the mask is taken
        // from the first picture.
        for (size_t k = 0; k < colors.size(); ++k)
          if (CallFontPlugin(e, cell, g.font_w, g.font_h, colors[k], g.face, &plugin))
            paint.PluginCell(k, cx, 0, plugin, g.font_w, g.font_h, k == 0);
        break;
      default:
        break;  // no such glyph type: nothing is drawn
    }
  }
  paint.Finish();
}

// ------------------------------------------------------- text block images

void TextBlockSize(const Engine& e, int* width, int* height) {
  const TextWindowSettings& w = e.text.window;
  const TextCursor& c = e.text_cursor;
  // The grid, plus the overhang of the last glyph where the font is larger than its cell: 20
  // characters of cell 26 and font 28 need 520 + 2.
  int64_t wd = int64_t(c.chars_per_line) * w.cell_w + std::max(0, w.font_w - w.cell_w);
  int64_t ht = int64_t(c.lines) * w.cell_h + std::max(0, w.font_h - w.cell_h);
  if (w.shadow && w.shadow_distance) {
    // A shadow may fall to the left or upwards, so the size of the offset counts and not its sign.
    // Widening to 64 bits first lets even the smallest int be negated.
    wd += std::abs(int64_t(w.shadow_dx));
    ht += std::abs(int64_t(w.shadow_dy));
  } else if (w.shadow) {
    wd += 1;
  }
  *width = static_cast<int>(std::clamp<int64_t>(wd + 2, 0, INT32_MAX));
  *height = static_cast<int>(std::clamp<int64_t>(ht + 2, 0, INT32_MAX));
}

// Grid, font and direction come from the engine's window settings and cursor, not from parameters.
// The pen moves glyph by glyph and is set afresh from column and line at each line start.
void RenderTextBlockImage(Engine& e, ImageRecord& r, std::string_view text_in, const std::vector<uint32_t>& colors_in) {
  std::vector<uint32_t> colors(colors_in.begin(), colors_in.begin() + std::min(colors_in.size(), kMaxColors));
  if (colors.empty()) colors.push_back(0xFFFFFF);
  int iw = 0, ih = 0;
  TextBlockSize(e, &iw, &ih);
  BoundSize(&iw, &ih, colors.size());
  MarkStringImage(r, colors.size());
  HalfPainter paint(r, iw, ih, colors);

  const TextWindowSettings& w = e.text.window;
  const int cpl = e.text_cursor.chars_per_line, lines = e.text_cursor.lines;
  const bool vertical = w.orientation == 1;
  const bool english = e.walker.english_mode;
  const std::string_view text(text_in.data(), TextLength(text_in));
  // The first ruby mode reserves room on all lines; the second only if the text contains an
  // opening bracket.
  const bool ruby_line = w.ruby1 || (w.ruby2 && text.find('(') != std::string_view::npos);
  const GlyphFont font = MakeGlyphFont(e, w.current_face, w.font_w, w.font_h, w.bold != 0, vertical);
  const GlyphFont ruby_font = RubyGlyphFont(e, vertical);
  ShadowRule sh;
  sh.on = w.shadow != 0;
  sh.distance = w.shadow_distance;
  sh.dx = w.shadow_dx;
  sh.dy = w.shadow_dy;
  const bool drawable = GlyphSizeOk(font, true);
  std::vector<uint8_t> cov(drawable ? static_cast<size_t>(w.font_w) * w.font_h : 0);
  std::vector<uint8_t> ruby_cov;

  // The grid of the text window with its origin at the image's corner.
  int column = 0, line = 0;
  int64_t pen_x = 0, pen_y = 0;
  auto place_pen = [&]() {
    if (vertical) {
      pen_x = int64_t(w.cell_w) * (cpl - line - 1);
      pen_y = int64_t(w.cell_h) * column;
      if (ruby_line) pen_x += w.font_w - w.cell_w;
    } else {
      pen_x = int64_t(w.cell_w) * column;
      pen_y = int64_t(w.cell_h) * line;
      if (ruby_line) {
        pen_y += w.cell_h - w.font_h;
        if (w.ruby2) {
          int n = 0, h = 0;
          RubyCellSize(e, &n, &h);
          pen_y += h;
        }
      }
    }
  };
  // Set by an automatic wrap until the next character: the text log writes
  // a line end (and the indent) after such a wrap, which is not a second one.
  bool wrapped = false;
  auto wrap = [&]() {
    column = std::max(w.indent, 0);
    ++line;
    place_pen();
    wrapped = true;
  };
  // Vertical lines are stacked across the width, so their number is limited by the characters per
  // line.
  const int line_limit = vertical ? cpl : lines;
  place_pen();

  // Ruby group state.
  bool in_base = false;
  int extra = 0;
  size_t group_start = 0;
  int64_t group_x = 0, group_y = 0;
  int base_width = 0;
  std::string_view ruby_text;
  bool have_ruby_text = false;

  size_t i = 0;
  while (i < text.size() && line < line_limit) {
    const char c = text[i];
    if (c == '\n' || c == '\\') {
      ++i;
      column = 0;
      if (!(wrapped && c == '\n' && w.indent > 0)) ++line;
      wrapped = false;
      place_pen();
      continue;
    }
    if (c == '\t' || c == '@' || (c == ' ' && !english)) {
      ++i;
      continue;
    }
    if (!english && c == '(' && !in_base) {
      // Count the base (up to "/") and the ruby text (up to ")").
      size_t slash = std::string_view::npos, close = text.size();
      for (size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] == '/' && slash == std::string_view::npos) slash = j;
        if (text[j] == ')') {
          close = j;
          break;
        }
      }
      const size_t base_end = slash == std::string_view::npos ? close : slash;
      // Whole characters in the base and in the ruby. Without a slash there is no ruby, and
      // without a closing bracket the group runs to the end of the text.
      const int R = static_cast<int>((base_end - i - 1) / 2);
      const int T = slash == std::string_view::npos ? 0 : static_cast<int>((close - slash - 1) / 2);
      int n = 0, h = 0;
      RubyCellSize(e, &n, &h);
      const int64_t right = int64_t(w.cell_w) * cpl;
      if (!vertical) {
        const int64_t W = int64_t(T) * n;
        if (W > int64_t(R) * w.cell_w) {
          if (pen_x + w.cell_w + W >= right) wrap();
          // The ruby's excess over the base glyphs, half of it put before the base and half after.
          // Base 2 at font 24 and ruby 5 at 12 give 60 - 48 = 12, so the base starts 6 pixels in.
          extra = static_cast<int>(W - int64_t(R) * w.font_w);
        } else {
          if (pen_x + int64_t(w.cell_w) * (R + 1) >= right) wrap();
          extra = 0;
        }
      } else {
        const int64_t W = int64_t(T) * h;
        extra = W > int64_t(R) * w.font_h ? static_cast<int>(W - int64_t(R) * w.font_h) : 0;
      }
      // Taken after a possible wrap but before the base is shifted, so that the ruby is laid out
      // from the group's true start.
      group_start = i;
      group_x = pen_x;
      group_y = pen_y;
      if (vertical)
        pen_y += extra / 2;
      else
        pen_x += extra / 2;
      base_width = extra + static_cast<int>((base_end - i - 1) * w.cell_w / 2);
      in_base = true;
      have_ruby_text = false;
      ++i;
      continue;
    }
    if (in_base && c == '/') {
      base_width = extra + static_cast<int>((i - group_start - 1) * w.cell_w / 2);
      size_t close = i + 1;
      while (close < text.size() && text[close] != ')') ++close;
      // At most 99 bytes are kept, which the drawing loop reads as 49 whole characters. The index
      // then rests on the closing bracket, whose branch does the drawing; if the bracket is
      // missing, the loop ends and no ruby appears.
      ruby_text = text.substr(i + 1, std::min<size_t>(close - i - 1, 99));
      have_ruby_text = true;
      i = close;
      continue;
    }
    if (in_base && c == ')') {
      ++i;
      in_base = false;
      // The cell width is font plus pitch and may come out as zero.
      if (w.cell_w != 0) column += extra / w.cell_w;
      if (vertical)
        pen_y += extra / 2;
      else
        pen_x += extra / 2;
      if (!have_ruby_text || !GlyphSizeOk(ruby_font, true)) continue;
      const RubyLayout L = LayoutRuby(e, static_cast<int>(group_x), static_cast<int>(group_y), base_width,
                                      static_cast<int>(ruby_text.size()), vertical);
      ruby_cov.assign(static_cast<size_t>(L.n) * L.h, 0);
      int k = 0;
      for (size_t j = 0; j + 1 < ruby_text.size(); j += 2, ++k) {
        const char cell[2] = {ruby_text[j], ruby_text[j + 1]};
        CellCoverage(e, ruby_font, cell, true, ruby_cov.data());
        paint.Ruby(static_cast<int>(std::clamp<int64_t>(L.x + int64_t(k) * L.dx, INT32_MIN, INT32_MAX)),
                   static_cast<int>(std::clamp<int64_t>(L.y + int64_t(k) * L.dy, INT32_MIN, INT32_MAX)),
                   ruby_cov.data(), L.n, L.h, sh.on);
      }
      continue;
    }
    if (i + 1 >= text.size()) break;  // the partner byte is the NUL
    wrapped = false;
    const char cell[2] = {text[i], text[i + 1]};
    i += 2;
    // With an undrawable font the pen still advances, so ruby keeps its place.
    if (drawable) {
      CellCoverage(e, font, cell, true, cov.data());
      paint.Glyph(static_cast<int>(pen_x), static_cast<int>(pen_y), cov.data(), w.font_w, w.font_h, sh);
    }

    // Look ahead: the double-byte characters that follow, a ruby base
    // standing in as a line-end-forbidden character so that it stays whole.
    std::string ahead;
    bool group = in_base, ruby_part = false;
    for (size_t j = i, steps = 0; j < text.size() && steps < 128; ++steps) {
      const uint8_t b = static_cast<uint8_t>(text[j]);
      if (b == '\n' || b == '\\') break;
      if (!english && b == '(') {
        group = true;
        ++j;
        continue;
      }
      if (!english && group && b == '/') {
        ruby_part = true;
        ++j;
        continue;
      }
      if (!english && group && b == ')') {
        group = ruby_part = false;
        ++j;
        continue;
      }
      if (b >= 0x81 && b <= 0xFE && j + 1 < text.size()) {
        if (!ruby_part) {
          // The first line-end-forbidden character stands for each base character, which glues the
          // base to whatever follows. With an empty list the real characters are used and the base
          // may be split.
          if (group && w.kinsoku_end.size() >= 2)
            ahead.append(w.kinsoku_end, 0, 2);
          else
            ahead.append(text.substr(j, 2));
        }
        j += 2;
        continue;
      }
      ++j;
    }
    if (vertical)
      pen_y += w.cell_h;
    else
      pen_x += w.cell_w;
    ++column;
    size_t m = 0;
    // Counts upcoming characters that must not be parted from the one after them, either because
    // they may not end a line or because the next may not start one.
    while (w.kinsoku && m + 4 <= ahead.size()) {
      if (InList(ahead, m, w.kinsoku_end) || InList(ahead, m + 2, w.kinsoku_start))
        m += 2;
      else
        break;
    }
    const int64_t glued = static_cast<int64_t>(m / 2);
    // With 20 per line and cell 26 the limit is 494. After 19 characters the pen is at 494 and the
    // 20th still fits; if the 21st may not start a line, one glued character makes 520 and the
    // 20th moves down with it.
    const bool full = vertical ? int64_t(w.cell_h) * (lines - 1) < pen_y + glued * w.cell_h
                               : int64_t(w.cell_w) * (cpl - 1) < pen_x + glued * w.cell_w;
    if (full) wrap();
  }
  paint.Finish();
}

}  // namespace tvl
