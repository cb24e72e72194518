#include "text/text_window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/blend.h"
#include "graphics/blend_sse2.h"
#include "graphics/composition.h"
#include "graphics/pixel_loop.h"
#include "graphics/transition.h"
#include "platform/encoding.h"
#include "text/glyph_renderer.h"
#include "text/string_image.h"

namespace tvl {

namespace {

// The kinsoku defaults: characters that may not begin a line, and those
// that may not end one.
constexpr char kLineStartForbidden[] = "、。，．！？：；·）］｝」』》〉…—";
constexpr char kLineEndForbidden[] = "（［｛「『";

// The double-byte characters of a UTF-8 list in the game's code page;
// characters the code page lacks are left out (the lists are compared two
// bytes at a time).
std::string ConvertDoubleByteChars(const char* utf8, CodePage cp) {
  std::string out;
  const std::string_view s(utf8);
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (c >= 0xF0)
      n = 4;
    else if (c >= 0xE0)
      n = 3;
    else if (c >= 0xC0)
      n = 2;
    const std::string bytes = FromUtf8(s.substr(i, n), cp);
    if (bytes.size() == 2 && IsLeadByte(static_cast<uint8_t>(bytes[0]), cp)) out += bytes;
    i += n;
  }
  return out;
}

// The lists are constants, so each one is converted once per code page.
const std::string& GameDoubleByteChars(const char* utf8, CodePage cp) {
  thread_local std::map<std::pair<const char*, CodePage>, std::string> converted;
  auto [it, inserted] = converted.try_emplace({utf8, cp});
  if (inserted) it->second = ConvertDoubleByteChars(utf8, cp);
  return it->second;
}

bool SpriteDefined(const Engine& e, int32_t n) {
  return n >= 0 && n < kSpriteCount && !e.graphics.sprites[static_cast<size_t>(n)].spec.empty();
}

}  // namespace

void SetWindowChipsVisible(Engine& e, int32_t visible, DirtyRect* area) {
  for (int32_t n : e.text.window.chips) {
    if (!SpriteDefined(e, n)) continue;
    Sprite& s = e.graphics.sprites[static_cast<size_t>(n)];
    if ((s.visible != 0) == (visible != 0)) continue;
    s.visible = visible;
    // The chip's area, for the caller and in the dirty rectangle.
    const DirtyRect before = e.graphics.dirty;
    e.graphics.dirty = DirtyRect();
    MarkSpriteArea(e, n);
    const DirtyRect chip = e.graphics.dirty;
    e.graphics.dirty = before;
    if (chip.Empty()) continue;
    MarkDirty(e, chip.left, chip.top, chip.right, chip.bottom);
    area->left = std::min(area->left, chip.left);
    area->top = std::min(area->top, chip.top);
    area->right = std::max(area->right, chip.right);
    area->bottom = std::max(area->bottom, chip.bottom);
  }
}

// ---------------------------------------------------------------- defaults

void SetTextDefaults(Engine& e) {
  TextState& t = e.text;
  t.window = TextWindowSettings();
  TextWindowSettings& w = t.window;
  w.x2 = e.screen_width;
  w.y2 = e.screen_height;
  w.default_face = w.current_face = w.startup_face;
  w.kinsoku_start = GameDoubleByteChars(kLineStartForbidden, e.code_page);
  w.kinsoku_end = GameDoubleByteChars(kLineEndForbidden, e.code_page);
  ResetImage(t.window_image);
  t.sprite_font = SpriteTextFont();
  t.font_plugin = nullptr;
  t.skip_to_page_end = false;
  t.lookback_showing = false;
  t.suppress_text = false;
  e.text_cursor = TextCursor();
  e.graphics.window_back = false;
}

// -------------------------------------------------------------- text layer

void EnsureTextLayer(Engine& e) {
  TextLayer& L = e.text.layer;
  const int W = e.screen_width, H = e.screen_height;
  if (L.width == W && L.height == H && L.color.Valid()) return;
  L.width = W;
  L.height = H;
  L.color.Create(W, H);
  L.coverage.assign(static_cast<size_t>(W) * H, 0);
  L.NoInk();
}

void ClearTextLayer(Engine& e) {
  TextLayer& L = e.text.layer;
  // A layer not made yet, or of another size, is made blank when it is next
  // written; a blank one needs nothing.
  if (L.width != e.screen_width || L.height != e.screen_height || !L.color.Valid() || !L.Inked()) return;
  for (int y = L.ink_top; y <= L.ink_bottom; ++y) {
    const int n = L.ink_right - L.ink_left + 1;
    std::memset(L.color.Row(y) + L.ink_left * 3, 0, static_cast<size_t>(n) * 3);
    std::memset(L.CoverageRow(y) + L.ink_left, 0, static_cast<size_t>(n));
  }
  L.NoInk();
}

// ----------------------------------------------------------- show and hide

DirtyRect TextWindowArea(const Engine& e) {
  const TextWindowSettings& w = e.text.window;
  return DirtyRect{w.x1, w.y1, static_cast<int32_t>(std::min<int64_t>(int64_t(w.x2) + 1, INT32_MAX)),
                   static_cast<int32_t>(std::min<int64_t>(int64_t(w.y2) + 1, INT32_MAX))};
}

void ShowWithWindowEffect(Engine& e, const DirtyRect& rect) {
  const TextWindowSettings& w = e.text.window;
  GraphicsState& g = e.graphics;
  const bool was_running = g.transition_running;
  g.transition_running = true;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{g.transition_running, was_running};
  Compose(e, &rect);
  Transition(e, w.effect, w.effect_ms, w.effect_mask, &rect);
}

void ShowAtOnce(Engine& e, const DirtyRect& rect) {
  Compose(e, &rect);
  TransitionInstant(e, &rect);
}

void ShowTextWindow(Engine& e) {
  TextWindowSettings& w = e.text.window;
  DirtyRect area = TextWindowArea(e);
  SetWindowChipsVisible(e, 1, &area);
  w.in_composition = true;
  ShowWithWindowEffect(e, area);
}

void HideTextWindow(Engine& e, bool force) {
  TextWindowSettings& w = e.text.window;
  if (!w.shown || (w.erase_mode == 0 && !force)) return;
  w.in_composition = false;
  w.shown = false;
  DirtyRect area = TextWindowArea(e);
  SetWindowChipsVisible(e, 0, &area);
  ShowWithWindowEffect(e, area);
}

bool TextWindowKept(const Engine& e) { return e.text.window.keep_on_picture_commands; }

// --------------------------------------------------------------- new page

namespace {

void ClearPage(Engine& e) {
  TextWindowSettings& w = e.text.window;
  e.text_cursor.column = e.text_cursor.line = 0;
  ClearTextLayer(e);
  w.current_face = w.default_face;
  if (w.shown) ShowAtOnce(e, TextWindowArea(e));
}

}  // namespace

void NewPage(Engine& e) {
  if (e.text.clear_links) e.text.clear_links(e);
  e.text.skip_to_page_end = false;
  ClearPage(e);
}

void ClearTextPage(Engine& e) {
  if (e.text.commit_log_page) e.text.commit_log_page(e);
  ClearPage(e);
}

// ------------------------------------------------------- the window layer

namespace {

// c * v / 255 rounded down (T of the blend table), for c, v up to 255.
inline uint64_t Tint(uint64_t c, uint64_t v) {
  const uint64_t x = c * v;
  return (x + 1 + (x >> 8)) >> 8;
}

// Eight bytes of pixels tinted; kFirst is the channel of the first byte
// (0 blue, 1 green, 2 red).
template <int kFirst>
inline uint64_t TintWord(uint64_t w, uint64_t cb, uint64_t cg, uint64_t cr) {
  uint64_t out = 0;
  for (int i = 0; i < 8; ++i) {
    const int ch = (kFirst + i) % 3;
    const uint64_t c = ch == 0 ? cb : ch == 1 ? cg : cr;
    out |= Tint(c, (w >> (8 * i)) & 0xff) << (8 * i);
  }
  return out;
}

#if defined(__SSE2__)
// Sixteen bytes tinted by sixteen channel values.
inline __m128i Tint16(__m128i v, __m128i c_lo, __m128i c_hi) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_packus_epi16(sse2::Mul255(_mm_unpacklo_epi8(v, zero), c_lo),
                          sse2::Mul255(_mm_unpackhi_epi8(v, zero), c_hi));
}
#endif

// The window colour over the rectangle x0..x1, y0..y1 (inclusive): each
// channel becomes T(window channel, channel). Eight pixels at a time are
// worked in registers, so the address sanitizer checks three loads and
// three stores per eight pixels rather than nine accesses per pixel (with
// SSE2, sixteen pixels in three loads and three stores).
TVL_PIXEL_LOOP void TintArea(Surface& scene, int x0, int y0, int x1, int y1, uint32_t rgb) {
  const uint64_t cb = rgb & 0xff, cg = (rgb >> 8) & 0xff, cr = (rgb >> 16) & 0xff;
#if defined(__SSE2__)
  // The channel values of 48 bytes (16 pixels), in three 16-byte parts.
  alignas(16) uint16_t coef[48];
  for (int i = 0; i < 48; ++i) coef[i] = static_cast<uint16_t>(i % 3 == 0 ? cb : i % 3 == 1 ? cg : cr);
  __m128i c[6];
  for (int i = 0; i < 6; ++i) c[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(coef + 8 * i));
#endif
  for (int y = y0; y <= y1; ++y) {
    uint8_t* p = scene.Row(y) + x0 * 3;
    int x = x0;
#if defined(__SSE2__)
    for (; x + 15 <= x1; x += 16, p += 48) {
      __m128i* q = reinterpret_cast<__m128i*>(p);
      const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1), v2 = _mm_loadu_si128(q + 2);
      _mm_storeu_si128(q, Tint16(v0, c[0], c[1]));
      _mm_storeu_si128(q + 1, Tint16(v1, c[2], c[3]));
      _mm_storeu_si128(q + 2, Tint16(v2, c[4], c[5]));
    }
#endif
    for (; x + 7 <= x1; x += 8, p += 24) {
      uint64_t w0, w1, w2;
      std::memcpy(&w0, p, 8);
      std::memcpy(&w1, p + 8, 8);
      std::memcpy(&w2, p + 16, 8);
      w0 = TintWord<0>(w0, cb, cg, cr);
      w1 = TintWord<2>(w1, cb, cg, cr);
      w2 = TintWord<1>(w2, cb, cg, cr);
      std::memcpy(p, &w0, 8);
      std::memcpy(p + 8, &w1, 8);
      std::memcpy(p + 16, &w2, 8);
    }
    for (; x <= x1; ++x, p += 3) {
      p[0] = static_cast<uint8_t>(Tint(cb, p[0]));
      p[1] = static_cast<uint8_t>(Tint(cg, p[1]));
      p[2] = static_cast<uint8_t>(Tint(cr, p[2]));
    }
  }
}

// Per pixel: first the shadow that falls on it (from the pixel one to the
// left, or displaced by the shadow distance), then its own text. This is
// the order of drawing the whole area pass by pass, and it keeps shadows
// right at the edges of a partly recomposed area.
// Pixels without ink and without shadow are left as they are: runs of
// eight such pixels are passed over at once.
TVL_PIXEL_LOOP void InkArea(Surface& scene, const TextLayer& L, bool shadow, int64_t sdx, int64_t sdy, int64_t ix0,
                            int64_t ix1, int64_t iy0, int64_t iy1) {
  auto zero8 = [](const uint8_t* q) {
    uint64_t v;
    std::memcpy(&v, q, 8);
    return v == 0;
  };
  for (int y = static_cast<int>(iy0); y <= static_cast<int>(iy1); ++y) {
    uint8_t* p = scene.Row(y) + ix0 * 3;
    const uint8_t* cov = L.CoverageRow(y);
    const uint8_t* col = L.color.Row(y);
    const int64_t sy = y - sdy;
    const uint8_t* shadow_cov = shadow && sy >= 0 && sy < L.height ? L.CoverageRow(static_cast<int>(sy)) : nullptr;
    for (int x = static_cast<int>(ix0); x <= static_cast<int>(ix1); ++x, p += 3) {
      if ((x & 7) == 0 && x + 7 <= ix1 && zero8(cov + x)) {
        const int64_t sx = x - sdx;
        const bool no_shadow = !shadow_cov || sx + 7 < 0 || sx >= L.width ||
                               (sx >= 0 && sx + 7 < L.width && zero8(shadow_cov + sx));
        if (no_shadow) {
          x += 7;
          p += 21;
          continue;
        }
      }
      if (shadow_cov) {
        const int64_t sx = x - sdx;
        if (sx >= 0 && sx < L.width && shadow_cov[sx] != 0) {
          const uint8_t* keep = BlendRow(static_cast<uint8_t>(255 - shadow_cov[sx]));
          p[0] = keep[p[0]];
          p[1] = keep[p[1]];
          p[2] = keep[p[2]];
        }
      }
      const uint8_t c = cov[x];
      if (c == 0) continue;
      const uint8_t* keep = BlendRow(static_cast<uint8_t>(255 - c));
      const uint8_t* s = col + x * 3;
      p[0] = static_cast<uint8_t>(std::min(255, keep[p[0]] + s[0]));
      p[1] = static_cast<uint8_t>(std::min(255, keep[p[1]] + s[1]));
      p[2] = static_cast<uint8_t>(std::min(255, keep[p[2]] + s[2]));
    }
  }
}

}  // namespace

void DrawTextWindowLayer(Engine& e, Surface& scene, const Rect& area) {
  TextState& t = e.text;
  TextWindowSettings& w = t.window;
  if (!w.in_composition || w.textmode == 0 || !scene.Valid()) return;
  // The window rectangle inside the composed area and the screen.
  const int64_t l = std::max<int64_t>({w.x1, area.x, 0});
  const int64_t top = std::max<int64_t>({w.y1, area.y, 0});
  const int64_t r = std::min<int64_t>({w.x2, int64_t(area.x) + area.w - 1, scene.width - 1});
  const int64_t b = std::min<int64_t>({w.y2, int64_t(area.y) + area.h - 1, scene.height - 1});
  if (l > r || top > b) return;
  const int x0 = static_cast<int>(l), y0 = static_cast<int>(top), x1 = static_cast<int>(r), y1 = static_cast<int>(b);

  if (w.window_color == -1) {
    // The image at the window position, two more pixels to the right and
    // below, but never outside the composed area.
    const DirtyRect clip{x0, y0, static_cast<int32_t>(std::min<int64_t>(r + 2, int64_t(area.x) + area.w - 1)),
                         static_cast<int32_t>(std::min<int64_t>(b + 2, int64_t(area.y) + area.h - 1))};
    DrawImage(e, t.window_image, scene, &clip, w.x1, w.y1);
  } else {
    TintArea(scene, x0, y0, x1, y1, static_cast<uint32_t>(w.window_color));
  }
  w.shown = true;
  if (w.text_hidden || t.lookback_showing || t.suppress_text) return;

  const TextLayer& L = t.layer;
  if (!L.Inked() || L.width != scene.width || L.height != scene.height) return;
  const bool shadow = w.shadow != 0;
  const int64_t sdx = w.shadow_distance ? w.shadow_dx : 1;
  const int64_t sdy = w.shadow_distance ? w.shadow_dy : 0;
  // Only pixels under the ink or its shadow change.
  const int64_t ix0 = std::max<int64_t>(x0, std::min<int64_t>(L.ink_left, shadow ? L.ink_left + sdx : L.ink_left));
  const int64_t ix1 = std::min<int64_t>(x1, std::max<int64_t>(L.ink_right, shadow ? L.ink_right + sdx : L.ink_right));
  const int64_t iy0 = std::max<int64_t>(y0, std::min<int64_t>(L.ink_top, shadow ? L.ink_top + sdy : L.ink_top));
  const int64_t iy1 = std::min<int64_t>(y1, std::max<int64_t>(L.ink_bottom, shadow ? L.ink_bottom + sdy : L.ink_bottom));
  if (ix0 > ix1 || iy0 > iy1) return;
  InkArea(scene, L, shadow, sdx, sdy, ix0, ix1, iy0, iy1);
}

// ---------------------------------------------------------------- cursor

void ExplicitLineFeed(Engine& e) {
  if (e.text.log_append) e.text.log_append(e, std::string_view("\n", 1));
  TextCursor& c = e.text_cursor;
  c.column = 0;
  ++c.line;
  const int limit = e.text.window.orientation == 1 ? c.chars_per_line : c.lines;
  if (c.line >= limit) ScriptError(e, "错误", "文字が枠をはみ出してしまいました。");
}

void CursorPen(const Engine& e, int column, int line, bool ruby_line, int* pen_x, int* pen_y) {
  const TextWindowSettings& w = e.text.window;
  const int cpl = e.text_cursor.chars_per_line;
  int64_t x, y;
  if (w.orientation == 1) {
    x = int64_t(w.origin_x) + int64_t(w.cell_w) * (cpl - line - 1);
    y = int64_t(w.origin_y) + int64_t(w.cell_h) * column;
    if (ruby_line) x += w.font_w - w.cell_w;
  } else {
    x = int64_t(w.origin_x) + int64_t(w.cell_w) * column;
    y = int64_t(w.origin_y) + int64_t(w.cell_h) * line;
    if (ruby_line) {
      y += w.cell_h - w.font_h;
      if (w.ruby2) {
        int n = 0, h = 0;
        RubyCellSize(e, &n, &h);
        y += h;
      }
    }
  }
  *pen_x = static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  *pen_y = static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
}

// ----------------------------------------------------------------- set-up

void InitTextSubsystem(Engine& e) {
  SetTextDefaults(e);
  e.script_load_steps.push_back([](Engine& en) { SetTextDefaults(en); });
  e.game_steps.push_back([](Engine& en) { en.text.window.default_face = en.text.window.startup_face; });

  GraphicsState& g = e.graphics;
  g.draw_text_layer = [](Engine& en, Surface& scene, const Rect& area) { DrawTextWindowLayer(en, scene, area); };
  g.text_window_hide = [](Engine& en) { HideTextWindow(en); };
  g.text_window_kept = [](Engine& en) { return TextWindowKept(en); };
  g.reload_window_image = [](Engine& en) {
    TextState& t = en.text;
    if (t.window.window_image_spec.empty()) return;
    t.window_image.spec.clear();  // read the file anew
    LoadImage(en, t.window_image, t.window.window_image_spec);
  };
  g.render_string_image = [](Engine& en, ImageRecord& r, const StringImageSpec& ss) { RenderStringImage(en, r, ss); };

  RegisterResetStep(e, 4, "text indent and hide state", [](Engine& en) {
    en.text.window.indent = 0;
    en.text.window.text_hidden = false;
  });
  RegisterResetStep(e, 6, "text mode", [](Engine& en) {
    en.text.window.textmode = 1;
    en.text.window.text_hidden = false;
  });
  RegisterResetStep(e, 9, "text face and colours", [](Engine& en) {
    TextWindowSettings& w = en.text.window;
    w.current_face = w.default_face;
    w.text_r = w.text_g = w.text_b = 255;
    w.saved_r = w.saved_g = w.saved_b = 255;
  });
  RegisterResetStep(e, 10, "text window", [](Engine& en) {
    TextWindowSettings& w = en.text.window;
    w.font_w = w.font_h = 26;
    w.window_color = 0x999999;
    w.window_image_spec.clear();
    ResetImage(en.text.window_image);
    w.speed = 20;
    // The cursor and the grid are reset by the core's step ("text cursor").
  });
  // After the screen is black: the window is off screen and the page empty.
  RegisterResetStep(e, 11, "text layer", [](Engine& en) {
    en.text.window.in_composition = false;
    en.text.window.shown = false;
    en.text.skip_to_page_end = false;
    ClearTextLayer(en);
  });
}

}  // namespace tvl
