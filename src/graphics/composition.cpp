/*
 * Builds every frame in a 24-bit scene surface and copies the finished part to the display
 * surface. Changes are gathered in one shared dirty rectangle; Compose redraws that area from back
 * to front, and TransitionInstant then empties the rectangle, copies the pixels and presents them.
 * Composing must come first, because the transition only copies what the scene already holds.
 * Dirty rectangles have inclusive edges while Rect holds a width and height, so conversions add or
 * subtract one. AnimationTick drives the same path whenever a cell or layer timer changes
 * something.
 */
#include "graphics/composition.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "graphics/alpha_blend.h"
#include "graphics/blend.h"
#include "graphics/pixel_loop.h"

namespace tvl {

void EnsureScreen(Engine& e) {
  Surface& s = e.graphics.scene;
  if (s.width != e.screen_width || s.height != e.screen_height || s.bits != 24)
    s.Create(e.screen_width, e.screen_height);
}

// ----------------------------------------------------------- dirty marking

void MarkDirty(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // One rectangle holds all marks, so two small marks far apart also cover everything between
  // them: (0, 0, 10, 10) and (600, 400, 610, 410) become (0, 0, 610, 410).
  DirtyRect& d = e.graphics.dirty;
  if (d.Empty()) {
    d = DirtyRect{left, top, right, bottom};
  } else {
    d.left = std::min(d.left, left);
    d.top = std::min(d.top, top);
    d.right = std::max(d.right, right);
    d.bottom = std::max(d.bottom, bottom);
  }
  d.left = std::max(d.left, 0);
  d.top = std::max(d.top, 0);
  d.right = std::min(d.right, e.screen_width - 1);
  d.bottom = std::min(d.bottom, e.screen_height - 1);
}

// Width and height lie one past the last pixel; the clamp in MarkDirty brings them back to the
// inclusive edge.
void MarkWholeScreen(Engine& e) { MarkDirty(e, 0, 0, e.screen_width, e.screen_height); }

namespace {

// Positions can be any 32-bit number, so edges are summed in 64 bits and held at the limits here;
// a wrapped sum would turn a far right edge into a negative one.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A cell 100 wide at x = 10 covers columns 10 to 109 and is marked up to 111.
void MarkRecordArea(Engine& e, const ImageRecord& r, int32_t x, int32_t y) {
  MarkDirty(e, x, y, Sat(int64_t(x) + CellWidth(r) + 1), Sat(int64_t(y) + r.height() + 1));
}

}  // namespace

void MarkSpriteDirty(Engine& e, int n) {
  // The mark uses the position and cell width of this moment. When a sprite moves or changes its
  // picture, its old area needs a mark before the change and its new area one after it.
  const Sprite& s = e.graphics.sprites[static_cast<size_t>(n)];
  MarkRecordArea(e, s.image, s.x, s.y);
}

void MarkSpriteArea(Engine& e, int n) {
  int layer = 0;
  // A layer draws itself through a callback and its extent is not known from the sprite record, so
  // nothing smaller than the screen would be sure to cover it.
  if (IsLayerSpec(e.graphics.sprites[static_cast<size_t>(n)].spec, &layer))
    MarkWholeScreen(e);
  else
    MarkSpriteDirty(e, n);
}

void MarkStandingDirty(Engine& e, int slot) {
  const StandingPicture& p = e.graphics.standing[static_cast<size_t>(slot)];
  MarkRecordArea(e, p.image, p.x, p.y);
}

bool IsLayerSpec(const std::string& spec, int* layer) {
  // At least one digit must follow the star, and *layer is left untouched when the answer is
  // false.
  if (spec.size() < 2 || spec[0] != '*' || spec[1] < '0' || spec[1] > '9') return false;
  int n = 0;
  // Reading stops at the first non-digit, so "*12abc" gives 12. The limit on n stops long numbers
  // before they overflow: "*1234567" gives 123456.
  for (size_t i = 1; i < spec.size() && spec[i] >= '0' && spec[i] <= '9' && n < 100000; ++i)
    n = n * 10 + (spec[i] - '0');
  *layer = n;
  return true;
}

// --------------------------------------------------------------- DrawImage

namespace {

enum class Alpha { None, Constant };

// One row of a full-colour source without a mask (transparency modes 0,
// 2, 3 and 4); s and d point at the first pixel. `fade` holds 255 - alpha
// for every pixel when the record has an alpha.
template <int Mode>
void BlendRow24(const uint8_t* s, uint8_t* d, int n, int alpha, const uint8_t* key, const uint8_t* fade) {
  // Copy mode has no key to test, so the whole row goes through in one call. BlendMaskRow weights
  // the target by the mask, which is why fade holds 255 - alpha and not alpha.
  if (Mode == kTransCopy) {
    if (alpha < 0)
      std::memcpy(d, s, static_cast<size_t>(n) * 3);
    else
      BlendMaskRow(s, fade, d, n);  // T(s, A) + T(d, 255 - A)
    return;
  }
  // Each table row maps a channel value to its share at one weight. The two weights add up to 255,
  // and null pointers stand for a record without an alpha.
  const uint8_t* ts = alpha < 0 ? nullptr : BlendRow(static_cast<uint8_t>(alpha));
  const uint8_t* td = alpha < 0 ? nullptr : BlendRow(static_cast<uint8_t>(255 - alpha));
  for (int i = 0; i < n; ++i, s += 3, d += 3) {
    // All three bytes must match the key. The loop header moves s and d on, so a skipped pixel
    // keeps the target and the row stays aligned.
    if (s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) continue;
    if (!ts) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    } else {
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(ts[s[k]] + td[d[k]]);
    }
  }
}

// One row of an alpha-layout source: s at the first colour pixel, m at its
// mask byte (one per pixel). `work` has room for n bytes.
void BlendAlphaRow(const uint8_t* s, const uint8_t* m, uint8_t* d, int n, int alpha, bool string_image,
                   uint8_t* work) {
  // The mask weights the target: 0 removes it and 255 keeps it whole. For string images the colour
  // is added at the record's alpha alone, without being weighted by the mask.
  if (string_image) {
    BlendMaskAddRow(s, m, d, n, alpha < 0 ? 255 : alpha);  // min(255, T(d, m) + T(s, A))
    return;
  }
  if (alpha >= 0) {
    // o = T(255 - m, A), then T(s, o) + T(d, 255 - o): the plain rule with
    // the mask 255 - o.
    const uint8_t* ta = BlendRow(static_cast<uint8_t>(alpha));
    // The alpha shrinks the picture's own share, and the result is turned back into a target
    // weight. With m = 0 and alpha = 128 the share is about 128, so the mask becomes about 127.
    for (int i = 0; i < n; ++i) work[i] = static_cast<uint8_t>(255 - ta[255 - m[i]]);
    m = work;
  }
  BlendMaskRow(s, m, d, n);  // T(s, 255 - m) + T(d, m)
}

// One row of a 256-colour source (transparency modes 0, 2, 3 and 4).
void BlendRow8(const uint8_t* s, const uint8_t* palette, uint8_t* d, int n, int alpha, bool keyed,
               uint8_t key) {
  const uint8_t* ts = alpha < 0 ? nullptr : BlendRow(static_cast<uint8_t>(alpha));
  const uint8_t* td = alpha < 0 ? nullptr : BlendRow(static_cast<uint8_t>(255 - alpha));
  for (int i = 0; i < n; ++i, d += 3) {
    const uint8_t index = s[i];
    // The key is compared as a palette index and not as a colour, so another entry with the same
    // colour is still drawn.
    if (keyed && index == key) continue;
    // Palette entries are four bytes apart, and the first three are used in the target's byte
    // order.
    const uint8_t* c = palette + static_cast<size_t>(index) * 4;
    if (!ts) {
      d[0] = c[0];
      d[1] = c[1];
      d[2] = c[2];
    } else {
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(ts[c[k]] + td[d[k]]);
    }
  }
}

}  // namespace

void DrawImage(Engine& e, ImageRecord& src, Surface& target, const DirtyRect* clip, int x, int y) {
  if (!IsDrawable(src) || target.bits != 24 || !target.Valid()) return;
  // The corrected cell is written back to the record: cell 5 of 4 becomes 3 for good. A negative
  // cell stays in the record and is only drawn as cell 0, through the clamp below.
  if (src.cell >= src.cell_count) src.cell = src.cell_count - 1;
  const Surface& s = src.surface;
  const int count = std::max(src.cell_count, 1);
  const int cell = std::clamp(src.cell, 0, count - 1);
  // full is the distance between cells in the surface, while cw is the width that gets drawn. They
  // differ for a one-surface alpha picture, whose cells also contain their mask.
  const int full = s.width / count;
  const int cw = CellWidth(src);
  const bool palette = s.bits == 8;
  // A 256-colour picture in alpha mode draws nothing.
  if (cw <= 0 || (palette && src.trans_mode == kTransAlpha)) return;

  // Edges are kept in 64 bits so that a position near the 32-bit limit cannot wrap while clipping.
  int64_t cl = 0, ct = 0, cr = e.screen_width - 1, cb = e.screen_height - 1;
  if (clip) {
    cl = std::max<int64_t>(cl, clip->left);
    ct = std::max<int64_t>(ct, clip->top);
    cr = std::min<int64_t>(cr, clip->right);
    cb = std::min<int64_t>(cb, clip->bottom);
  }
  // The target may be smaller than the screen, so its own size limits the area as well.
  cr = std::min<int64_t>(cr, target.width - 1);
  cb = std::min<int64_t>(cb, target.height - 1);
  const int64_t x0 = std::max<int64_t>(x, cl), y0 = std::max<int64_t>(y, ct);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + cw - 1, cr);
  const int64_t y1 = std::min<int64_t>(int64_t(y) + s.height - 1, cb);
  if (x0 > x1 || y0 > y1) return;
  const int n = static_cast<int>(x1 - x0 + 1);
  // The columns cut off on the left are skipped in the source too. With x = -30 and a cell 100
  // wide on an unclipped screen, x0 is 0, x1 is 69, n is 70 and reading starts 30 pixels into the
  // cell.
  const int sx = cell * full + static_cast<int>(x0 - x);

  int alpha = src.alpha;
  // Only -1 means no alpha. Any other negative number becomes 0, the weakest alpha, and not a
  // plain copy.
  if (alpha != -1) alpha = std::clamp(alpha, 0, 255);
  const int mode = src.trans_mode;

  if (palette) {
    if (mode != kTransCopy && mode != kTransLeftUp && mode != kTransRightUp && mode != kTransKey) return;
    uint8_t key = 0;
    // The corner is that of the whole surface, not of the current cell, so all cells of a strip
    // share one key.
    if (mode == kTransLeftUp) key = s.Row(0)[0];
    if (mode == kTransRightUp) key = s.Row(0)[s.width - 1];
    if (mode == kTransKey) key = static_cast<uint8_t>(src.key_index);
    for (int64_t py = y0; py <= y1; ++py) {
      const uint8_t* row = s.Row(static_cast<int>(py - y)) + sx;
      BlendRow8(row, s.palette.data(), target.Row(static_cast<int>(py)) + x0 * 3, n, alpha, mode != kTransCopy, key);
    }
    return;
  }

  uint8_t key[3] = {0, 0, 0};
  if (mode == kTransLeftUp) std::memcpy(key, s.Row(0), 3);
  if (mode == kTransRightUp) std::memcpy(key, s.Row(0) + (s.width - 1) * 3, 3);
  if (mode == kTransKey) {
    // Pixels are stored blue, green, red, and the key must follow that order for the byte compare.
    key[0] = static_cast<uint8_t>(src.key_blue);
    key[1] = static_cast<uint8_t>(src.key_green);
    key[2] = static_cast<uint8_t>(src.key_red);
  }
  // Per-row scratch: the mask bytes of a one-surface alpha picture, the
  // combined mask of an alpha picture with an alpha, or 255 - alpha.
  thread_local std::vector<uint8_t> scratch;
  if (scratch.size() < static_cast<size_t>(2 * n)) scratch.resize(static_cast<size_t>(2 * n));
  // These pointers are taken after the resize, which may move the buffer. The halves are separate
  // because an alpha picture with an alpha uses both in the same row.
  uint8_t* mask_row = scratch.data();
  uint8_t* work = scratch.data() + n;
  // The value is the same for every row, so it is filled in once before the loop.
  if (mode == kTransCopy && alpha >= 0) std::memset(work, 255 - alpha, static_cast<size_t>(n));
  const int u = static_cast<int>(x0 - x);  // first column inside the cell
  for (int64_t py = y0; py <= y1; ++py) {
    const int sy = static_cast<int>(py - y);
    const uint8_t* row = s.Row(sy);
    uint8_t* dp = target.Row(static_cast<int>(py)) + x0 * 3;
    switch (mode) {
      case kTransAlpha: {
        const uint8_t* sp;
        const uint8_t* mp;
        if (src.split_mask) {
          sp = row + (cell * full + u) * 3;  // full is the colour width of a cell here
          mp = src.mask.Row(sy) + cell * full + u;
        } else {
          sp = row + sx * 3;
          // The mask lies to the right of the colour inside each cell. A surface 400 wide with 2
          // cells has full = 200, so the mask of a pixel is 100 pixels further on; the first byte
          // of each mask pixel is used.
          const uint8_t* m24 = sp + (full / 2) * 3;
          for (int i = 0; i < n; ++i) mask_row[i] = m24[3 * i];
          mp = mask_row;
        }
        BlendAlphaRow(sp, mp, dp, n, alpha, src.is_string_image, work);
        break;
      }
      case kTransCopy:
        BlendRow24<kTransCopy>(row + sx * 3, dp, n, alpha, key, work);
        break;
      case kTransLeftUp:
      case kTransRightUp:
      case kTransKey:
        // The key has been chosen above, so the three keyed modes share one row routine.
        BlendRow24<kTransKey>(row + sx * 3, dp, n, alpha, key, work);
        break;
      default:
        return;
    }
  }
}

// ------------------------------------------------------------- composition

namespace {

// FullCover and DrawSprite both ask this, so that a hidden sprite is never taken as a reason to
// leave out the background. The all_hidden flag is not tested here; callers check it first.
bool SpriteDrawn(const Engine& e, int i) {
  const GraphicsState& g = e.graphics;
  const Sprite& s = g.sprites[static_cast<size_t>(i)];
  if (s.spec.empty() || s.visible == 0) return false;
  // Both ends are hidden as well, and a range whose start is above its end hides nothing.
  if (i >= g.hide_from && i <= g.hide_to) return false;
  if (i < 10 && g.picture_only_view && e.settings.mode_vesk) return false;
  return true;
}

bool StandingShown(const Engine& e) {
  return !e.graphics.all_hidden || e.settings.no_erase_man;
}

bool CoversScreen(const Engine& e, const ImageRecord& r, int32_t x, int32_t y) {
  // Keyed, masked or partly transparent pictures let the background show through and cannot count
  // as a cover. The sums are 64-bit because x and y may be far off the screen.
  return IsDrawable(r) && r.trans_mode == kTransCopy && r.alpha == 255 && x <= 0 && y <= 0 &&
         int64_t(x) + CellWidth(r) >= e.screen_width && int64_t(y) + r.height() >= e.screen_height;
}

// Something opaque that will be drawn covers the whole screen: the
// background need not be copied.
bool FullCover(const Engine& e) {
  const GraphicsState& g = e.graphics;
  int layer = 0;
  if (!g.all_hidden)
    for (int i = 0; i < static_cast<int>(g.sprites.touched_end()); ++i) {
      // Layer sprites are passed over, since what a layer will paint cannot be told from the
      // sprite.
      const Sprite& s = g.sprites[static_cast<size_t>(i)];
      if (SpriteDrawn(e, i) && !IsLayerSpec(s.spec, &layer) && CoversScreen(e, s.image, s.x, s.y)) return true;
    }
  if (StandingShown(e))
    for (const StandingPicture& p : g.standing)
      if (!p.spec.empty() && CoversScreen(e, p.image, p.x, p.y)) return true;
  return false;
}

void FillBlack(Surface& s, const Rect& a) {
  if (s.pixels.KnownZero()) return;  // black already
  for (int y = a.y; y < a.y + a.h; ++y) std::memset(s.Row(y) + a.x * 3, 0, static_cast<size_t>(a.w) * 3);
}

// A picture known to be black in every pixel: blank and never written.
bool KnownBlack(const Surface& s) { return s.bits == 24 && s.pixels.KnownZero(); }

void DrawBackground(Engine& e, const Rect& a) {
  GraphicsState& g = e.graphics;
  Surface& scene = g.scene;
  const ImageRecord& bg = g.background;
  const Rect& area = e.settings.bg_area;
  // A black background (the one a reset makes) draws as black wherever it
  // lies: nothing to copy.
  if (bg.has_surface && KnownBlack(bg.surface)) {
    FillBlack(scene, a);
    return;
  }
  if (e.settings.bg_area_set && area.x != -1) {
    // The whole rectangle is blacked first, so whatever lies outside the background area stays
    // black.
    FillBlack(scene, a);
    if (!bg.has_surface) return;
    // The part of the composed area inside the background area, taken from
    // the background picture at the offset of the area.
    const int64_t l = std::max<int64_t>(a.x, area.x), t = std::max<int64_t>(a.y, area.y);
    // Right and bottom are exclusive here. With the area at x = 100 and 400 wide, composing 100
    // columns from x = 50 gives l = 100 and r = 150: 50 columns, read from picture column 0.
    const int64_t r = std::min<int64_t>(int64_t(a.x) + a.w, int64_t(area.x) + area.w);
    const int64_t b = std::min<int64_t>(int64_t(a.y) + a.h, int64_t(area.y) + area.h);
    if (l >= r || t >= b) return;
    CopyToRgb(bg.surface, static_cast<int>(l - area.x), static_cast<int>(t - area.y), static_cast<int>(r - l),
              static_cast<int>(b - t), scene, static_cast<int>(l), static_cast<int>(t));
    return;
  }
  // Black goes underneath only when the picture ends before the rectangle does; otherwise the copy
  // covers it all.
  if (!bg.has_surface || bg.surface.width < a.x + a.w || bg.surface.height < a.y + a.h) FillBlack(scene, a);
  if (bg.has_surface) CopyToRgb(bg.surface, a.x, a.y, a.w, a.h, scene, a.x, a.y);
}

void DrawSprite(Engine& e, int i, const DirtyRect& area, const Rect& rect) {
  if (!SpriteDrawn(e, i)) return;
  GraphicsState& g = e.graphics;
  Sprite& s = g.sprites[static_cast<size_t>(i)];
  int layer = 0;
  if (IsLayerSpec(s.spec, &layer)) {
    // The layer gets only the rectangle to fill; the sprite's own x and y are not passed on.
    if (g.layer_draw) g.layer_draw(e, layer, g.scene, rect);
    return;
  }
  DrawImage(e, s.image, g.scene, &area, s.x, s.y);
}

void DrawStanding(Engine& e, int slot, const DirtyRect& area) {
  StandingPicture& p = e.graphics.standing[static_cast<size_t>(slot)];
  if (!p.spec.empty()) DrawImage(e, p.image, e.graphics.scene, &area, p.x, p.y);
}

// The filters change the scene in place, so each needs freshly drawn pixels: negating the same
// area twice would bring the old picture back.
void ApplyScreenFilters(Engine& e, const Rect& a) {
  GraphicsState& g = e.graphics;
  Surface& s = g.scene;
  auto negate = [&]() {
    for (int y = a.y; y < a.y + a.h; ++y) {
      uint8_t* p = s.Row(y) + a.x * 3;
      for (int i = 0; i < a.w * 3; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    }
  };
  // Mode 1 negates the picture before it is tinted, mode 2 negates the tinted result and so
  // inverts the tint too. For a pixel of 30, 60, 90 the grey value is 195 in mode 1 and 60 in mode
  // 2, before tinting.
  if (g.nega_mode == 1) negate();
  if (g.monochrome) {
    const uint8_t* tb = BlendRow(g.mono_blue);
    const uint8_t* tg = BlendRow(g.mono_green);
    const uint8_t* tr = BlendRow(g.mono_red);
    for (int y = a.y; y < a.y + a.h; ++y) {
      uint8_t* p = s.Row(y) + a.x * 3;
      for (int i = 0; i < a.w; ++i, p += 3) {
        const uint8_t v = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
        p[0] = tb[v];
        p[1] = tg[v];
        p[2] = tr[v];
      }
    }
  }
  if (g.nega_mode == 2) negate();
}

void DrawTransformed(Engine& e, const Rect& a) {
  GraphicsState& g = e.graphics;
  if (!g.transformed_hidden && g.draw_transformed) g.draw_transformed(e, g.scene, a);
}

void DrawTextLayer(Engine& e, const Rect& a) {
  GraphicsState& g = e.graphics;
  if (g.draw_text_layer) g.draw_text_layer(e, g.scene, a);
}

}  // namespace

void ClampToScreen(const Engine& e, const DirtyRect* rect, int grow, int64_t* l, int64_t* t, int64_t* r,
                   int64_t* b) {
  const int W = e.screen_width, H = e.screen_height;
  *l = 0, *t = 0, *r = W - 1, *b = H - 1;
  // Without a rectangle the whole screen is returned and grow has no effect.
  if (!rect) return;
  *l = std::max<int64_t>(rect->left, 0);
  *t = std::max<int64_t>(rect->top, 0);
  *r = std::min<int64_t>(int64_t(rect->right) + grow, W - 1);
  *b = std::min<int64_t>(int64_t(rect->bottom) + grow, H - 1);
}

void Compose(Engine& e, const DirtyRect* rect) {
  EnsureScreen(e);
  GraphicsState& g = e.graphics;
  int64_t l, t, r, b;
  // The limits are worked out once and every step below uses the same area; area and a are that
  // area in the two rectangle forms.
  ClampToScreen(e, rect, 1, &l, &t, &r, &b);
  if (r - l + 1 < 1 || b - t + 1 < 1) return;
  const DirtyRect area{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                       static_cast<int32_t>(b)};
  const Rect a{area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1};

  if (!FullCover(e)) DrawBackground(e, a);
  // Entries never handed out for writing hold no sprite.
  const int last_sprite = static_cast<int>(g.sprites.touched_end()) - 1;
  // Lower sprite numbers are drawn later and so lie in front. With humanz = 25 and entries up to
  // 40, sprites 40 to 26 go behind the standing pictures and 25 to 0 in front; with -1 all sprites
  // go behind.
  if (!g.all_hidden)
    for (int i = last_sprite; i > g.humanz; --i) DrawSprite(e, i, area, a);
  if (StandingShown(e)) {
    if (g.human_order.empty()) {
      for (int slot = kStandLeft; slot <= kStandRight; ++slot) DrawStanding(e, slot, area);
    } else {
      // The order is read from its end, so the first letter is drawn last and lies in front: "LCR"
      // draws right, centre, left. Letters after the third are ignored.
      for (int k = 2; k >= 0; --k) {
        if (static_cast<size_t>(k) >= g.human_order.size()) continue;
        switch (g.human_order[static_cast<size_t>(k)]) {
          case 'L': case 'l': DrawStanding(e, kStandLeft, area); break;
          case 'C': case 'c': DrawStanding(e, kStandCentre, area); break;
          case 'R': case 'r': DrawStanding(e, kStandRight, area); break;
          default: break;
        }
      }
    }
  }
  // With window_back on, the text goes under sprites humanz to 0, and those sprites, like the
  // transformed ones, escape the filters. With it off, the filters run after all sprites and the
  // transformed ones.
  if (g.window_back) {
    ApplyScreenFilters(e, a);
    DrawTransformed(e, a);
    DrawTextLayer(e, a);
  }
  if (!g.all_hidden && g.humanz >= 0)
    for (int i = std::min(g.humanz, static_cast<int>(g.sprites.touched_end()) - 1); i >= 0; --i)
      DrawSprite(e, i, area, a);
  if (!g.window_back) {
    DrawTransformed(e, a);
    ApplyScreenFilters(e, a);
  }
  const bool picture_only_exception = g.picture_only_view && e.settings.mode_vesk;
  // Overlays come after the filters and keep their own colours. The text follows them unless
  // window_back has already placed it further back.
  if (!picture_only_exception && g.draw_overlays) g.draw_overlays(e, g.scene, a);
  if (!g.window_back) DrawTextLayer(e, a);
}

// --------------------------------------------------------------- showing it

void TransitionInstant(Engine& e, const DirtyRect* rect) {
  EnsureScreen(e);
  GraphicsState& g = e.graphics;
  const int W = e.screen_width, H = e.screen_height;
  int64_t l, t, r, b;
  // No growth here: the extra pixel that Compose redraws to the right and below is not copied. The
  // limits are taken before the dirty rectangle is emptied, so rect may point at it.
  ClampToScreen(e, rect, 0, &l, &t, &r, &b);
  g.dirty = DirtyRect();
  Surface& d = e.display;
  if (d.width != W || d.height != H || d.bits != 24) {
    d.Create(W, H);
  }
  if (r < l || b < t) return;
  const Rect area{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l + 1), static_cast<int>(b - t + 1)};
  for (int y = area.y; y < area.y + area.h; ++y)
    std::memcpy(d.Row(y) + area.x * 3, g.scene.Row(y) + area.x * 3, static_cast<size_t>(area.w) * 3);
  // Without a host the display surface is still brought up to date, only not presented.
  if (e.host) e.host->Present(d, area);
}

void ShowDirtyInstant(Engine& e) {
  // The copy gives both steps the same rectangle, although the second one empties the shared one.
  const DirtyRect d = e.graphics.dirty;
  Compose(e, &d);
  TransitionInstant(e, &d);
}

// --------------------------------------------------------------- animation

namespace {

// Advances the cell of an animated record when its display time is over;
// true when the change must be shown.
bool AdvanceCell(ImageRecord& r, uint32_t now) {
  if (r.cell_count <= 1) return false;
  const int64_t shown = CellDisplayTime(r);
  // Unsigned subtraction stays right when the millisecond clock wraps: from 4294967290 to 10 is 16
  // ms.
  const uint32_t elapsed = now - r.anim_start;
  // The time must be exceeded, not just reached: a cell shown for 100 ms changes at 101 ms at the
  // earliest.
  if (!(shown < int64_t(elapsed))) return false;
  const int32_t old_step = r.cell_step;
  r.cell = Sat(int64_t(r.cell) + old_step);  // `cell` may have set any number
  if (r.cell >= r.cell_count || r.cell < 0) {
    switch (r.anim_mode) {
      case kAnimLoop:
        r.cell = 0;
        break;
      case kAnimOnce:
        // The step went past the end, so the last cell is put back. Returning false leaves
        // anim_start alone and causes no redraw; later ticks come through here again with the same
        // result.
        r.cell = r.cell_count - 1;
        return false;
      case kAnimPingPong:
        r.cell_step = -old_step;
        // Two steps back undo the overshoot and make the first move the other way. With 4 cells, 3
        // goes to 4 and then to 2, so an end cell is not shown twice running.
        r.cell = Sat(int64_t(r.cell) - 2 * int64_t(old_step));
        break;
      default:
        break;  // the cell stays as computed
    }
  }
  // Timing restarts from now, so a late tick moves one step and delays the rest instead of
  // skipping cells.
  r.anim_start = now;
  return true;
}

}  // namespace

namespace {

// The first sprite from i on that is loaded and visible (kSpriteCount when
// none is). Every tick of every wait scans the whole table, mostly empty:
// like a pixel loop it stays out of the fuzz builds' coverage counting.
TVL_PIXEL_LOOP int NextShownSprite(const GraphicsState& g, int i) {
  // Entries never handed out for writing hold no sprite.
  const int end = static_cast<int>(g.sprites.touched_end());
  for (; i < end; ++i) {
    const Sprite& s = g.sprites[static_cast<size_t>(i)];
    // The hide range and the all-sprite hide flag are not looked at, so sprites hidden that way
    // keep animating.
    if (!s.spec.empty() && s.visible != 0) return i;
  }
  return kSpriteCount;
}

}  // namespace

void AnimationTick(Engine& e) {
  GraphicsState& g = e.graphics;
  // One clock reading serves the whole pass, so pictures started together stay in step.
  const uint32_t now = e.clock().NowMs();
  bool changed = false;
  for (int i = NextShownSprite(g, 0); i < kSpriteCount; i = NextShownSprite(g, i + 1)) {
    Sprite& s = g.sprites[static_cast<size_t>(i)];
    int layer = 0;
    if (IsLayerSpec(s.spec, &layer)) {
      if (g.layer_timer && g.layer_timer(e, layer, now)) {
        MarkWholeScreen(e);
        changed = true;
      }
      continue;
    }
    if (AdvanceCell(s.image, now)) {
      MarkSpriteDirty(e, i);
      changed = true;
    }
  }
  for (int slot = kStandLeft; slot <= kStandRight; ++slot) {
    StandingPicture& p = g.standing[static_cast<size_t>(slot)];
    if (!p.spec.empty() && AdvanceCell(p.image, now)) {
      MarkStandingDirty(e, slot);
      changed = true;
    }
  }
  // All changes go out in one redraw. Marks left from earlier are shown with them, or stay pending
  // when nothing changed.
  if (changed) ShowDirtyInstant(e);
}

// ------------------------------------------------------------------- reset

void ResetScreen(Engine& e) {
  GraphicsState& g = e.graphics;
  // A surface made here is black already: it is not filled again (a pass
  // over fresh memory would fault in every page).
  const Surface& sc = g.scene;
  if (sc.width == e.screen_width && sc.height == e.screen_height && sc.bits == 24)
    g.scene.Fill(0);
  else
    EnsureScreen(e);
  if (e.display.width != e.screen_width || e.display.height != e.screen_height)
    e.display.Create(e.screen_width, e.screen_height);
  else
    e.display.Fill(0);
  // The black screen is presented at once, before the picture records are emptied.
  if (e.host) e.host->Present(e.display, Rect{0, 0, e.display.width, e.display.height});
  ResetImage(g.background);
  const Rect& area = e.settings.bg_area;
  // This is the same test as in DrawBackground, which reads the picture from the area's corner, so
  // it is made at the area's size. The minimum of 1 covers an area with a zero or negative size.
  if (e.settings.bg_area_set && area.x != -1)
    CreateSurface(g.background, std::max(area.w, 1), std::max(area.h, 1), 24);
  else
    CreateSurface(g.background, e.screen_width, e.screen_height, 24);
  g.background_spec = "black";
  // Entries never handed out for writing are as made: the reset leaves
  // them as they are.
  for (size_t i = 0; i < g.sprites.touched_end(); ++i) {
    Sprite& s = g.sprites[i];
    s.spec.clear();
    ResetImage(s.image);
    s.visible = 0;
    s.x = s.y = 0;
  }
  for (StandingPicture& p : g.standing) {
    p.spec.clear();
    ResetImage(p.image);
    p.x = p.y = 0;
  }
  // Scene and display have both been made black above, so marks from before the reset have nothing
  // left to update.
  g.dirty = DirtyRect();
}

// Nothing is reset here; the steps are only registered. Each one works on the engine handed to it
// and captures nothing.
void InitGraphicsSubsystem(Engine& e) {
  RegisterResetStep(e, 1, "sprite hide range", [](Engine& en) {
    en.graphics.hide_from = kHideNoneFrom;
    en.graphics.hide_to = kHideNoneTo;
  });
  RegisterResetStep(e, 4, "all-sprite hide flags", [](Engine& en) {
    en.graphics.all_hidden = false;
    en.graphics.transformed_hidden = false;
    // An empty order makes Compose fall back to drawing the slots from kStandLeft to kStandRight.
    en.graphics.human_order.clear();
  });
  RegisterResetStep(e, 11, "screen", [](Engine& en) { ResetScreen(en); });
  RegisterResetStep(e, 14, "screen filters", [](Engine& en) {
    // The tint values are left as they are; they have no effect while monochrome is off.
    en.graphics.monochrome = false;
    en.graphics.nega_mode = 0;
  });
}

}  // namespace tvl
