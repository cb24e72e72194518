// The graphics records of the engine: loader settings, the screen surfaces,
// the sprite table, the standing pictures, the background, the dirty
// rectangle and the composition settings, plus the hooks through which the
// later layers (text window, transformed sprites, overlays, layer plug-ins,
// string images) take part in composition.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/image.h"
#include "graphics/transformed_state.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

constexpr int kSpriteCount = 1000;
constexpr int32_t kHideNoneFrom = 9999;  // hidden sprite range of "no sprite"
constexpr int32_t kHideNoneTo = -9999;

struct Sprite {
  std::string spec;  // empty: not defined
  ImageRecord image;
  int32_t visible = 0;
  int32_t x = 0, y = 0;
};

// The sprite table, kSpriteCount entries. An entry is handed out for
// writing only through the non-const accessors, which record how far entries
// were handed out: those beyond are still as made, and a reset or the end of
// the engine passes over them. While large blocks are recycled (a process
// that runs many short games) an ended engine leaves its table, made new
// again, to the next one, instead of destroying and building a thousand
// entries per game.
class SpriteTable {
 public:
  using Storage = std::vector<Sprite>;
  SpriteTable();
  ~SpriteTable();
  SpriteTable(const SpriteTable&) = delete;
  SpriteTable& operator=(const SpriteTable&) = delete;

  size_t size() const { return kSpriteCount; }
  const Sprite& operator[](size_t n) const { return (*items_)[n]; }
  Sprite& operator[](size_t n) {
    if (n >= touched_end_) touched_end_ = n + 1;
    return (*items_)[n];
  }
  Storage::const_iterator begin() const { return items_->cbegin(); }
  Storage::const_iterator end() const { return items_->cend(); }
  Storage::iterator begin() {
    touched_end_ = kSpriteCount;
    return items_->begin();
  }
  Storage::iterator end() { return items_->end(); }
  // Entries from this one on were never handed out for writing.
  size_t touched_end() const { return touched_end_; }

 private:
  std::unique_ptr<Storage> items_;
  size_t touched_end_ = 0;
};

enum StandingSlot : int { kStandLeft = 0, kStandCentre = 1, kStandRight = 2 };

struct StandingPicture {
  std::string spec;
  ImageRecord image;
  int32_t x = 0, y = 0;
};

// Inclusive screen rectangle; all four 0 means empty.
struct DirtyRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

// One slot of the effect table: a transition type (-1: never defined), its
// duration in ms and the mask spec of types 15 and 18.
struct EffectSlot {
  int32_t type = -1;
  int32_t duration = 0;
  std::string mask;
};

constexpr int kEffectSlots = 256;

// Slot 0 shows nothing, slot 1 shows at once; the others start undefined.
struct EffectTable {
  EffectTable() {
    slots[0].type = 0;
    slots[1].type = 1;
  }
  std::array<EffectSlot, kEffectSlots> slots;
};

// A standing-picture position or base line that follows the screen size:
// centre x W/4, W/2, 3 * (W/4) for left, centre and right; base line H.
constexpr int32_t kStandingDefault = INT32_MIN;

struct GraphicsState {
  // Decoded pictures by image spec (and default transparency mode), shared
  // between the records that load them; the sources of the load under way.
  std::unordered_map<std::string, CachedPicture> picture_cache;
  std::vector<FileStamp>* picture_sources = nullptr;
  bool picture_uncacheable = false;

  // Loader settings.
  int32_t default_trans_mode = kTransLeftUp;  // transmode
  bool jpeg_mode = false;                     // jpegmode: retry as .jpg, no load errors
  bool tolerant_loading = false;              // set around cursor loads
  bool archive_jpeg_memory = true;            // off after a failed in-memory decode

  // Screen surfaces (the display surface is Engine::display).
  Surface scene;
  ImageRecord background;
  std::string background_spec = "black";

  SpriteTable sprites;
  std::array<StandingPicture, 3> standing;
  DirtyRect dirty;

  // Composition settings.
  int32_t humanz = 499;
  std::string human_order;  // standing-picture order text
  bool all_hidden = false;  // allsphide
  int32_t hide_from = kHideNoneFrom, hide_to = kHideNoneTo;
  bool window_back = false;  // windowback: the text window lies behind sprites 0..humanz
  int32_t nega_mode = 0;
  bool monochrome = false;
  uint8_t mono_blue = 0, mono_green = 0, mono_red = 0;
  bool transformed_hidden = false;  // allsp2hide
  // The scaled and rotated sprites, the bars and the numbers.
  TransformedState transformed;
  bool transition_running = false;
  bool picture_only_view = false;   // the picture-only view of the system menu composes

  // The effect table and the settings every transition reads.
  EffectTable effects;
  int32_t effect_speed = 0;  // 0 normal, 1 half the duration, 2 instant
  bool effect_cut = false;   // while skipping: instant instead of an eighth of the time
  int32_t effect_blank = 0;  // ms paused after every transition but the instant one
  // Screen-sized working surface of the transitions (and the number overlay).
  Surface scratch;
  Surface scratch2;  // the cross-fade draws into scratch and scratch2 by turns
  // The last picture taken by getscreenshot.
  ImageRecord screenshot;
  // Standing pictures: centre x of left, centre, right (humanpos) and the
  // base line (underline); kStandingDefault follows the screen size.
  std::array<int32_t, 3> standing_x = {kStandingDefault, kStandingDefault, kStandingDefault};
  int32_t standing_base_y = kStandingDefault;

  // Hooks of the later layers; each is optional.
  // The text-window layer over the composed area; draws only when the text
  // window is shown.
  std::function<void(Engine&, Surface& scene, const Rect& area)> draw_text_layer;
  // Transformed (scaled and rotated) sprites.
  std::function<void(Engine&, Surface& scene, const Rect& area)> draw_transformed;
  // The bar overlay, then the number overlay.
  std::function<void(Engine&, Surface& scene, const Rect& area)> draw_overlays;
  // Layer sprite "*N": the layer's draw entry with the scene and the area.
  std::function<void(Engine&, int layer, Surface& scene, const Rect& area)> layer_draw;
  // Layer timer: calls the layer's timer entry when its interval has passed
  // at now; true when the screen must be redrawn.
  std::function<bool(Engine&, int layer, uint32_t now)> layer_timer;
  // The text-window hide step, run first by most picture commands.
  std::function<void(Engine&)> text_window_hide;
  // True while `erasetextwindow` 2 is in force: ld, cl and tal then leave
  // the text window shown.
  std::function<bool(Engine&)> text_window_kept;
  // spreload -1: reload the text window's image.
  std::function<void(Engine&)> reload_window_image;
  // The text window's image record when one is loaded (nullptr otherwise),
  // and its rectangle in *area (sp_rgb_gradation -1).
  std::function<ImageRecord*(Engine&, DirtyRect* area)> text_window_image;
  // Renders a ":s" string image into the record (cells, mode and timing are
  // already set); without it a string image has no surface.
  std::function<void(Engine&, ImageRecord&, const StringImageSpec&)> render_string_image;
};

// Picture loads inside its scope are tolerant: a missing file gives the
// loader's small blank picture instead of an error (optional default files).
class TolerantLoading {
 public:
  explicit TolerantLoading(GraphicsState& g) : g_(g), old_(g.tolerant_loading) { g.tolerant_loading = true; }
  ~TolerantLoading() { g_.tolerant_loading = old_; }
  TolerantLoading(const TolerantLoading&) = delete;
  TolerantLoading& operator=(const TolerantLoading&) = delete;

 private:
  GraphicsState& g_;
  bool old_;
};

}  // namespace tvl
