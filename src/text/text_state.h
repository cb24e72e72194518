// The records of the text display: the text-window settings, the sprite
// text font, the text layer that composition blends over the window, the
// glyph rasteriser with its scratch buffers, and the hooks through which the
// later text parts (log, links, layer plug-ins) take part.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/image.h"
#include "platform/fonts.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

constexpr int kColorTableSize = 256;
constexpr char kStartupFace[] = "SimHei";

// The text-window settings (saved with the game state). Characters per line
// and lines live in Engine::text_cursor together with the cursor, because
// the statement walker reads them there.
struct TextWindowSettings {
  int32_t origin_x = 21, origin_y = 16;  // top-left corner of the first cell
  int32_t font_w = 26, font_h = 26;
  int32_t cell_w = 26, cell_h = 28;  // font size + pitch, stored
  int32_t speed = 20;                // ms per character; -1: the menu speed
  int32_t bold = 1;
  int32_t shadow = 1;
  int32_t window_color = 0x999999;  // 0xRRGGBB darkening; -1: the window image
  std::string window_image_spec;
  int32_t x1 = 0, y1 = 0, x2 = 640, y2 = 480;  // window rectangle, inclusive
  int32_t textmode = 1;                        // 0: no text, the window is not drawn
  bool text_hidden = false;                    // texthide
  int32_t orientation = 0;                     // 0 horizontal, 1 vertical
  int32_t pending_orientation = 0;             // tateyoko
  bool shown = false;                          // the window is on screen
  bool in_composition = false;                 // composition draws the window
  int32_t effect = 1, effect_ms = 0;           // windoweffect
  std::string effect_mask;
  int32_t erase_mode = 1;                  // erasetextwindow
  bool keep_on_picture_commands = false;   // erasetextwindow 2: ld, cl, tal leave it
  std::vector<int32_t> chips;              // windowchip sprites
  std::string default_face, current_face;  // code-page bytes
  std::string startup_face = kStartupFace;
  int32_t text_r = 255, text_g = 255, text_b = 255;
  // The colour a link restores at its end.
  int32_t saved_r = 255, saved_g = 255, saved_b = 255;
  std::array<int32_t, kColorTableSize> color_table{};
  int32_t link_color = 0xFFFF00, link_active_color = 0x88FFFF;
  bool shadow_distance = false;  // shadedistance
  int32_t shadow_dx = 0, shadow_dy = 0;
  int32_t indent = 0;
  bool ruby1 = false, ruby2 = false;  // rubyon, rubyon2
  int32_t ruby_w = -1, ruby_h = -1;   // -1: half the font size
  std::string ruby_face;              // empty: the current face
  bool kinsoku = true;
  std::string kinsoku_start;     // characters that may not start a line
  std::string kinsoku_end;       // characters that may not end a line
  std::string font_plugin_file;  // dllfont ("" = none)
  int32_t glyph_type = 0;        // mojitype
};

// The sprite text font of spfont; font_w -1 = off.
struct SpriteTextFont {
  std::string face;
  int32_t font_w = -1, font_h = 0;
  int32_t cell_w = 0, cell_h = 0;
  int32_t bold = 0, shadow = 0;
  bool on() const { return font_w != -1; }
};

// The text layer: per screen pixel the text colour already weighted by
// coverage (a 24-bit surface) and the coverage itself, rows from the top.
struct TextLayer {
  Surface color;
  std::vector<uint8_t> coverage;
  int width = 0, height = 0;
  // The pixels written since the layer was last blank (inclusive bounds;
  // empty when ink_right < ink_left): clearing and drawing the layer need
  // not look further.
  int ink_left = 0, ink_top = 0, ink_right = -1, ink_bottom = -1;
  bool Inked() const { return ink_right >= ink_left && ink_bottom >= ink_top; }
  bool Valid() const { return color.Valid() && coverage.size() >= static_cast<size_t>(width) * height; }
  void AddInk(int l, int t, int r, int b) {
    if (!Inked()) {
      ink_left = l, ink_top = t, ink_right = r, ink_bottom = b;
      return;
    }
    ink_left = std::min(ink_left, l), ink_top = std::min(ink_top, t);
    ink_right = std::max(ink_right, r), ink_bottom = std::max(ink_bottom, b);
  }
  void NoInk() { ink_left = ink_top = 0, ink_right = ink_bottom = -1; }
  uint8_t* CoverageRow(int y) { return coverage.data() + static_cast<size_t>(y) * width; }
  const uint8_t* CoverageRow(int y) const { return coverage.data() + static_cast<size_t>(y) * width; }
};

// The final coverage of cells already drawn, by font and cell, so that a
// page of text rasterises and reduces each character once. Bounded: it is
// emptied when it would grow past its budget, and whenever the rasteriser
// is replaced.
struct CoverageCache {
  struct Key {
    int32_t face = 0, width = 0, height = 0;
    uint8_t flags = 0;  // 1 bold, 2 double strike, 4 vertical, 8 anti-aliased
    uint8_t code_page = 0;
    char cell[2] = {0, 0};
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      uint64_t h = static_cast<uint32_t>(k.face);
      h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.width);
      h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.height);
      h = h * 0x9E3779B97F4A7C15ull + (uint32_t{k.flags} << 24 | uint32_t{k.code_page} << 16 |
                                       uint32_t{static_cast<uint8_t>(k.cell[0])} << 8 |
                                       static_cast<uint8_t>(k.cell[1]));
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  static constexpr size_t kBudgetBytes = 4u << 20;
  std::unordered_map<Key, std::vector<uint8_t>, KeyHash> entries;
  size_t bytes = 0;
  void Clear() {
    entries.clear();
    bytes = 0;
  }
};

// The entry "Font" of a font plug-in (TvlFontFn of plugin/torvellan_plugin.h).
using FontPluginFn = int32_t (*)(const char*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*);

struct TextState {
  TextWindowSettings window;
  ImageRecord window_image;
  SpriteTextFont sprite_font;
  TextLayer layer;

  // Text-engine state that the window operations change.
  bool skip_to_page_end = false;  // cleared by a new page
  bool lookback_showing = false;  // the lookback hides the text layer
  // Composition leaves the text out (positioned strings restore their cells
  // from the picture without text).
  bool suppress_text = false;

  // Glyphs: the rasteriser (made on first use, for the game's code page),
  // the 3x scratch raster and the coverage of the cells drawn.
  std::unique_ptr<FontRasterizer> fonts;
  bool fonts_failed = false;
  std::string fonts_error;
  std::vector<uint8_t> scratch;
  CoverageCache coverage_cache;
  FontPluginFn font_plugin = nullptr;

  // Hooks of the later text parts; each is optional.
  std::function<void(Engine&)> commit_log_page;               // textclear, page waits
  std::function<void(Engine&)> reset_log;                     // setwindow
  std::function<void(Engine&, std::string_view)> log_append;  // line feeds
  std::function<void(Engine&)> clear_links;                   // new page
  // layermessage: calls the message function of layer n with the message;
  // false when the layer has none, else *answer holds its result.
  std::function<bool(Engine&, int32_t layer, const std::string& message, int32_t* answer)> layer_message;
};

}  // namespace tvl
