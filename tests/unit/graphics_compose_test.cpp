// DrawImage's blend rules, composition order and filters, the dirty
// rectangle, cell animation on the virtual clock, the sprite commands and
// the screen reset. Expected pixels are computed here with floor(a*b/255).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.h"
#include "graphics/blend.h"
#include "graphics_testing.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Bmp;
using gfxtest::Bmp24;
using gfxtest::BmpSpec;
using gfxtest::FlatBmp;
using gfxtest::GraphicsFixture;
using gfxtest::Rgb;

int F(int a, int b) { return a * b / 255; }  // the blend product, computed directly

void SetPx(Surface& s, int x, int y, uint32_t rgb) {
  uint8_t* p = s.Row(y) + x * 3;
  p[0] = rgb & 0xff;
  p[1] = (rgb >> 8) & 0xff;
  p[2] = (rgb >> 16) & 0xff;
}

// Applies f to the three channels of s and d.
template <typename Fn>
uint32_t PerChannel(uint32_t s, uint32_t d, Fn f) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out |= uint32_t(f(int((s >> (8 * k)) & 255), int((d >> (8 * k)) & 255))) << (8 * k);
  return out;
}

TEST(BlendTable, IsTheFlooredProduct) {
  for (int a = 0; a < 256; a += 5)
    for (int b = 0; b < 256; b += 3) ASSERT_EQ(T(static_cast<uint8_t>(a), static_cast<uint8_t>(b)), F(a, b));
  EXPECT_EQ(T(255, 255), 255);
  EXPECT_EQ(T(254, 1), 0);
}

class DrawImageTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    target_.Create(8, 1);
  }
  // Draws src at (0, 0) over a target filled with d; returns pixel x.
  uint32_t Draw(ImageRecord& src, uint32_t d, int x = 0) {
    target_.Fill(d);
    DrawImage(e_, src, target_, nullptr, 0, 0);
    return At(target_, x, 0);
  }
  Surface target_;
};

TEST_F(DrawImageTest, AlphaLayoutRules) {
  const uint32_t s = 0xc86432, d = 0x0a141e;
  for (int m : {0, 1, 77, 128, 254, 255}) {
    ImageRecord r;
    CreateSurface(r, 2, 1, 24);
    SetPx(r.surface, 0, 0, s);
    SetPx(r.surface, 1, 0, Rgb(99, 99, m));  // only the mask's blue byte counts
    r.trans_mode = kTransAlpha;
    for (int alpha : {-1, 0, 128, 255}) {
      r.alpha = alpha;
      r.is_string_image = false;
      uint32_t want = alpha < 0 ? PerChannel(s, d, [&](int a, int b) { return F(a, 255 - m) + F(b, m); })
                                : PerChannel(s, d, [&](int a, int b) {
                                    const int o = F(255 - m, alpha);
                                    return F(a, o) + F(b, 255 - o);
                                  });
      EXPECT_EQ(Draw(r, d), want) << "m=" << m << " alpha=" << alpha;
      r.is_string_image = true;
      want = PerChannel(s, d, [&](int a, int b) { return std::min(255, F(b, m) + (alpha < 0 ? a : F(a, alpha))); });
      EXPECT_EQ(Draw(r, d), want) << "string m=" << m << " alpha=" << alpha;
    }
  }
  // m = 255 leaves the destination, m = 0 copies the colour.
  ImageRecord r;
  CreateSurface(r, 4, 1, 24);
  r.trans_mode = kTransAlpha;
  SetPx(r.surface, 0, 0, s);
  SetPx(r.surface, 1, 0, s);
  SetPx(r.surface, 2, 0, 0);
  SetPx(r.surface, 3, 0, 0xffffff);
  EXPECT_EQ(Draw(r, d, 0), s);
  EXPECT_EQ(At(target_, 1, 0), d);
  EXPECT_EQ(At(target_, 2, 0), d);  // beyond the visible half: untouched
}

// A split alpha picture (colour plus 8-bit mask) draws exactly as the same
// picture in one surface, for every alpha rule, cell and clipped position,
// and gives the one-surface picture back unchanged.
TEST_F(DrawImageTest, SplitMaskDrawsAsTheOneSurfaceLayout) {
  uint32_t seed = 99;
  auto next = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  ImageRecord one;
  CreateSurface(one, 3 * 2 * 37, 9, 24);  // three cells of 37 colour pixels
  one.trans_mode = kTransAlpha;
  one.cell_count = 3;
  for (int y = 0; y < 9; ++y)
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < 37; ++x) {
        uint8_t* col = one.surface.Row(y) + (c * 74 + x) * 3;
        uint8_t* m = col + 37 * 3;
        for (int k = 0; k < 3; ++k) col[k] = static_cast<uint8_t>(next());
        const int kind = (x / 8) % 3;  // runs of opaque, transparent and blended pixels
        m[0] = m[1] = m[2] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(next());
      }
  ImageRecord split = one;
  SplitAlphaLayout(split);
  ASSERT_TRUE(split.split_mask);
  EXPECT_EQ(split.width(), one.width());
  EXPECT_EQ(CellWidth(split), 37);
  EXPECT_EQ(Picture24(split).pixels, one.surface.pixels);
  Surface a, b;
  for (int cell = 0; cell < 3; ++cell)
    for (int alpha : {-1, 0, 77, 255})
      for (bool text : {false, true})
        for (int x : {-5, 0, 3, 30}) {
          one.cell = split.cell = cell;
          one.alpha = split.alpha = alpha;
          one.is_string_image = split.is_string_image = text;
          a.Create(50, 12);
          for (size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = static_cast<uint8_t>(next());
          b = a;
          const DirtyRect clip{1, 2, 40, 8};
          DrawImage(e_, one, a, &clip, x, 1);
          DrawImage(e_, split, b, &clip, x, 1);
          ASSERT_EQ(a.pixels, b.pixels) << "cell " << cell << " alpha " << alpha << " text " << text << " x " << x;
          for (int y = 0; y < 9; ++y)
            for (int px = 0; px < 37; px += 5) ASSERT_EQ(IsTransparentAt(one, px, y), IsTransparentAt(split, px, y));
        }
  // A mask whose bytes differ within a pixel would not come back: kept whole.
  ImageRecord odd = one;
  odd.surface.Row(0)[37 * 3 + 1] ^= 1;
  SplitAlphaLayout(odd);
  EXPECT_FALSE(odd.split_mask);
  JoinAlphaLayout(split);
  EXPECT_FALSE(split.split_mask);
  EXPECT_EQ(split.surface.pixels, one.surface.pixels);
}

TEST_F(DrawImageTest, CopyAndColourKeys) {
  ImageRecord r;
  CreateSurface(r, 3, 1, 24);
  SetPx(r.surface, 0, 0, 0x010203);  // top-left
  SetPx(r.surface, 1, 0, 0x445566);
  SetPx(r.surface, 2, 0, 0x778899);  // top-right
  const uint32_t d = 0x204060;
  struct Case {
    int mode, alpha;
    uint32_t want[3];
  } cases[] = {
      {kTransCopy, -1, {0x010203, 0x445566, 0x778899}},
      {kTransLeftUp, -1, {d, 0x445566, 0x778899}},
      {kTransRightUp, -1, {0x010203, 0x445566, d}},
      {kTransKey, -1, {0x010203, d, 0x778899}},
  };
  r.key_red = 0x44;
  r.key_green = 0x55;
  r.key_blue = 0x66;
  for (const Case& c : cases) {
    r.trans_mode = c.mode;
    r.alpha = c.alpha;
    Draw(r, d);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(target_, x, 0), c.want[x]) << c.mode << " x=" << x;
  }
  // A constant alpha: T(s, A) + T(d, 255 - A) for pixels that are drawn.
  r.trans_mode = kTransLeftUp;
  r.alpha = 100;
  Draw(r, d);
  EXPECT_EQ(At(target_, 0, 0), d);
  EXPECT_EQ(At(target_, 1, 0), PerChannel(0x445566, d, [](int a, int b) { return F(a, 100) + F(b, 155); }));
  // Alpha 128 in mode 3 over black gives T(s, 128).
  r.trans_mode = kTransCopy;
  r.alpha = 128;
  EXPECT_EQ(Draw(r, 0, 2), PerChannel(0x778899, 0, [](int a, int) { return F(a, 128); }));
}

TEST_F(DrawImageTest, PaletteSources) {
  File("p.bmp", [] {
    BmpSpec b;
    b.width = 3;
    b.bits = 8;
    b.palette = {0x112233, 0x445566, 0x778899};
    b.colors_used = 3;
    b.value = [](int x, int) { return static_cast<uint32_t>(x == 2 ? 0 : x + 1); };  // indexes 1, 2, 0
    return Bmp(b);
  }());
  ImageRecord r;
  ASSERT_EQ(Load(r, ":c;p.bmp"), "");
  const uint32_t d = 0x0f0f0f;
  Draw(r, d);
  EXPECT_EQ(At(target_, 0, 0), 0x445566u);
  EXPECT_EQ(At(target_, 2, 0), 0x112233u);
  r.trans_mode = kTransLeftUp;  // the key is index 1, the top-left pixel's
  Draw(r, d);
  EXPECT_EQ(At(target_, 0, 0), d);
  EXPECT_EQ(At(target_, 1, 0), 0x778899u);
  r.trans_mode = kTransKey;
  r.key_index = 0;
  r.alpha = 200;
  Draw(r, d);
  EXPECT_EQ(At(target_, 2, 0), d);
  EXPECT_EQ(At(target_, 1, 0), PerChannel(0x778899, d, [](int a, int b) { return F(a, 200) + F(b, 55); }));
  r.trans_mode = kTransAlpha;  // the alpha layout is drawn only from full-colour sources
  EXPECT_EQ(Draw(r, d), d);
  // Depths other than 24 and 8 are not drawn.
  ImageRecord w;
  CreateSurface(w, 2, 1, 32);
  EXPECT_EQ(Draw(w, d), d);
}

TEST_F(DrawImageTest, CellsAndClipping) {
  ImageRecord r;
  CreateSurface(r, 6, 1, 24);
  for (int x = 0; x < 6; ++x) SetPx(r.surface, x, 0, 0x100000u * (x + 1));
  r.trans_mode = kTransCopy;
  r.cell_count = 3;
  r.cell = 1;
  Draw(r, 0);
  EXPECT_EQ(At(target_, 0, 0), 0x300000u);
  EXPECT_EQ(At(target_, 1, 0), 0x400000u);
  EXPECT_EQ(At(target_, 2, 0), 0u);
  r.cell = 7;  // past the last cell: the last
  Draw(r, 0);
  EXPECT_EQ(r.cell, 2);
  EXPECT_EQ(At(target_, 0, 0), 0x500000u);
  // Clip rectangle (inclusive) and position.
  r.cell = 0;
  target_.Fill(0);
  const DirtyRect clip{3, 0, 3, 0};
  DrawImage(e_, r, target_, &clip, 2, 0);
  EXPECT_EQ(At(target_, 2, 0), 0u);
  EXPECT_EQ(At(target_, 3, 0), 0x200000u);
  // Far outside, with coordinates that would overflow.
  DrawImage(e_, r, target_, nullptr, 2147483647, -2147483647);
}

// -------------------------------------------------------- dirty rectangle

TEST_F(GraphicsFixture, MarkDirtyRules) {
  MarkDirty(e_, 0, 0, 0, 0);
  EXPECT_TRUE(e_.graphics.dirty.Empty());
  MarkDirty(e_, 10, 20, 30, 40);
  MarkDirty(e_, -5, 25, 700, 35);
  const DirtyRect& d = e_.graphics.dirty;
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(d.top, 20);
  EXPECT_EQ(d.right, 639);
  EXPECT_EQ(d.bottom, 40);
  e_.graphics.dirty = DirtyRect();
  Sprite& s = e_.graphics.sprites[3];
  CreateSurface(s.image, 10, 5, 24);
  s.x = 100;
  s.y = 50;
  MarkSpriteDirty(e_, 3);
  EXPECT_EQ(d.left, 100);
  EXPECT_EQ(d.right, 111);
  EXPECT_EQ(d.bottom, 56);
  s.spec = "*2";
  MarkSpriteArea(e_, 3);  // a layer sprite: the whole screen
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(d.bottom, 479);
}

// ------------------------------------------------------------ composition

class ComposeTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    ResetScreen(e_);
    e_.graphics.background.surface.Fill(0x000080);
  }
  // An opaque w x h sprite of one colour at (x, y).
  void Sprite(int n, uint32_t rgb, int x = 0, int y = 0, int w = 4, int h = 4) {
    tvl::Sprite& s = e_.graphics.sprites[static_cast<size_t>(n)];
    s.spec = "test";
    ResetImage(s.image);
    CreateSurface(s.image, w, h, 24);
    s.image.surface.Fill(rgb);
    s.image.trans_mode = kTransCopy;
    s.visible = 1;
    s.x = x;
    s.y = y;
  }
  void Standing(int slot, uint32_t rgb) {
    StandingPicture& p = e_.graphics.standing[static_cast<size_t>(slot)];
    p.spec = "test";
    CreateSurface(p.image, 4, 4, 24);
    p.image.surface.Fill(rgb);
    p.image.trans_mode = kTransCopy;
  }
  uint32_t ComposeAt(int x, int y) {
    Compose(e_, nullptr);
    return At(e_.graphics.scene, x, y);
  }
};

TEST_F(ComposeTest, LayerOrder) {
  EXPECT_EQ(ComposeAt(0, 0), 0x000080u);
  Sprite(600, 0x600000);
  EXPECT_EQ(ComposeAt(0, 0), 0x600000u);
  Standing(kStandCentre, 0x00cc00);
  EXPECT_EQ(ComposeAt(0, 0), 0x00cc00u);  // 600 lies behind the standing pictures
  Sprite(400, 0x400000);
  EXPECT_EQ(ComposeAt(0, 0), 0x400000u);  // 400 in front of them
  Sprite(3, 0x030000);
  EXPECT_EQ(ComposeAt(0, 0), 0x030000u);  // a lower number on top
  e_.graphics.humanz = 2;
  EXPECT_EQ(ComposeAt(0, 0), 0x00cc00u);
  e_.graphics.humanz = 499;

  e_.graphics.hide_from = 3;
  e_.graphics.hide_to = 400;
  EXPECT_EQ(ComposeAt(0, 0), 0x00cc00u);
  e_.graphics.hide_from = kHideNoneFrom;
  e_.graphics.hide_to = kHideNoneTo;

  e_.graphics.all_hidden = true;
  EXPECT_EQ(ComposeAt(0, 0), 0x000080u);
  e_.settings.no_erase_man = true;
  EXPECT_EQ(ComposeAt(0, 0), 0x00cc00u);
}

TEST_F(ComposeTest, StandingPictureOrderText) {
  Standing(kStandLeft, 0x0000aa);
  Standing(kStandCentre, 0x00aa00);
  Standing(kStandRight, 0xaa0000);
  EXPECT_EQ(ComposeAt(0, 0), 0xaa0000u);  // left, centre, right: right on top
  const struct {
    const char* order;
    uint32_t top;
  } cases[] = {{"RLC", 0xaa0000}, {"cLr", 0x00aa00}, {"LLx", 0x0000aa}, {"xx", 0x000080}, {"l", 0x0000aa}};
  for (const auto& c : cases) {
    e_.graphics.human_order = c.order;
    EXPECT_EQ(ComposeAt(0, 0), c.top) << c.order;
  }
}

TEST_F(ComposeTest, OnlyTheComposedAreaChanges) {
  Sprite(10, 0xffffff, 0, 0, 640, 480);
  e_.graphics.scene.Fill(0x123456);
  const DirtyRect r{10, 10, 19, 29};
  Compose(e_, &r);  // one pixel more to the right and below
  EXPECT_EQ(At(e_.graphics.scene, 9, 10), 0x123456u);
  EXPECT_EQ(At(e_.graphics.scene, 10, 10), 0xffffffu);
  EXPECT_EQ(At(e_.graphics.scene, 20, 30), 0xffffffu);
  EXPECT_EQ(At(e_.graphics.scene, 21, 30), 0x123456u);
  EXPECT_EQ(At(e_.graphics.scene, 20, 31), 0x123456u);
}

TEST_F(ComposeTest, FullCoverNeedsADrawnOpaqueSprite) {
  // A covering sprite that is hidden by the range must not hide the background.
  Sprite(5, 0xffffff, 0, 0, 640, 480);
  e_.graphics.sprites[5].image.alpha = 255;
  EXPECT_EQ(ComposeAt(100, 100), 0xffffffu);
  e_.graphics.hide_from = e_.graphics.hide_to = 5;
  EXPECT_EQ(ComposeAt(100, 100), 0x000080u);
}

TEST_F(ComposeTest, BackgroundArea) {
  e_.settings.bg_area = Rect{100, 50, 20, 10};
  e_.settings.bg_area_set = true;
  ResetScreen(e_);  // the background takes the area's size
  ImageRecord& bg = e_.graphics.background;
  EXPECT_EQ(bg.width(), 20);
  for (int x = 0; x < 20; ++x) SetPx(bg.surface, x, 0, 0x010000u * (x + 1));
  bg.surface.Row(5)[0] = 0x77;
  EXPECT_EQ(ComposeAt(99, 50), 0u);
  EXPECT_EQ(ComposeAt(100, 50), 0x010000u);
  EXPECT_EQ(ComposeAt(119, 50), 0x140000u);
  EXPECT_EQ(ComposeAt(120, 50), 0u);
  EXPECT_EQ(ComposeAt(100, 55), 0x000077u);
  EXPECT_EQ(ComposeAt(100, 60), 0u);
  const DirtyRect r{110, 49, 111, 49};  // a part of the area and a row above it
  e_.graphics.scene.Fill(0xffffff);
  Compose(e_, &r);
  EXPECT_EQ(At(e_.graphics.scene, 110, 49), 0u);
  EXPECT_EQ(At(e_.graphics.scene, 110, 50), 0x0b0000u);
  EXPECT_EQ(At(e_.graphics.scene, 113, 50), 0xffffffu);
}

TEST_F(ComposeTest, NegativeAndMonochromeFilters) {
  e_.graphics.background.surface.Fill(0x3c2814);  // r 60, g 40, b 20
  const int grey = (20 + 40 + 60) / 3;
  const struct {
    int nega;
    bool mono;
    uint32_t want;
  } cases[] = {
      {1, false, 0xc3d7eb},
      {2, false, 0xc3d7eb},
      {0, true, Rgb(F(grey, 0xff), F(grey, 0x80), F(grey, 0x40))},
      // Mode 1 negates before the monochrome filter, mode 2 after it.
      {1, true, Rgb(F((235 + 215 + 195) / 3, 0xff), F((235 + 215 + 195) / 3, 0x80), F((235 + 215 + 195) / 3, 0x40))},
      {2, true, Rgb(255 - F(grey, 0xff), 255 - F(grey, 0x80), 255 - F(grey, 0x40))},
  };
  for (const auto& c : cases) {
    e_.graphics.nega_mode = c.nega;
    e_.graphics.monochrome = c.mono;
    e_.graphics.mono_red = 0xff;
    e_.graphics.mono_green = 0x80;
    e_.graphics.mono_blue = 0x40;
    EXPECT_EQ(ComposeAt(5, 5), c.want) << c.nega << " " << c.mono;
  }
}

TEST_F(ComposeTest, LayerSlotsAndHooksRunInOrder) {
  std::string calls;
  GraphicsState& g = e_.graphics;
  g.layer_draw = [&](Engine&, int layer, Surface&, const Rect& a) {
    calls += "L" + std::to_string(layer) + "(" + std::to_string(a.w) + ")";
  };
  g.draw_transformed = [&](Engine&, Surface&, const Rect&) { calls += "T"; };
  g.draw_overlays = [&](Engine&, Surface&, const Rect&) { calls += "O"; };
  g.draw_text_layer = [&](Engine&, Surface&, const Rect&) { calls += "W"; };
  g.sprites[700].spec = "*3";
  g.sprites[700].visible = 1;
  g.sprites[7].spec = "*12";
  g.sprites[7].visible = 1;
  const DirtyRect r{0, 0, 9, 9};
  Compose(e_, &r);
  EXPECT_EQ(calls, "L3(11)L12(11)TOW");
  calls.clear();
  g.window_back = true;
  g.transformed_hidden = true;
  Compose(e_, &r);
  EXPECT_EQ(calls, "L3(11)WL12(11)O");
}

// ---------------------------------------------------------- animation

TEST_F(ComposeTest, AnimationModesOnTheVirtualClock) {
  auto& clock = static_cast<VirtualClock&>(host_.clock());
  const struct {
    int mode;
    std::vector<int> cells;
  } cases[] = {
      {kAnimPingPong, {0, 1, 2, 1, 0, 1, 2, 1}},
      {kAnimLoop, {0, 1, 2, 0, 1, 2, 0, 1}},
      {kAnimOnce, {0, 1, 2, 2, 2, 2, 2, 2}},
      // Mode 3 leaves the cell past the end; drawing it sets it back to the last.
      {kAnimManual, {0, 1, 2, 2, 2, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    Sprite(20, 0xffffff, 0, 0, 6, 2);
    ImageRecord& r = e_.graphics.sprites[20].image;
    r.cell_count = 3;
    r.cell_interval = 100;
    r.anim_mode = c.mode;
    r.anim_start = clock.NowMs();
    std::vector<int> seen;
    for (int step = 0; step < 8; ++step) {
      seen.push_back(r.cell);
      clock.Advance(101);
      AnimationTick(e_);
    }
    EXPECT_EQ(seen, c.cells) << c.mode;
  }
  // A cell is shown for its time and advances only once that has passed.
  ImageRecord& r = e_.graphics.sprites[20].image;
  r.anim_mode = kAnimLoop;
  r.cell = 0;
  r.cell_interval = -1;
  r.cell_intervals = {50, 300, 10};
  r.anim_start = clock.NowMs();
  clock.Advance(50);
  AnimationTick(e_);
  EXPECT_EQ(r.cell, 0);
  clock.Advance(1);
  AnimationTick(e_);
  EXPECT_EQ(r.cell, 1);
  clock.Advance(300);
  AnimationTick(e_);
  EXPECT_EQ(r.cell, 1);
}

TEST_F(ComposeTest, AnimationShowsTheChangedCell) {
  Sprite(30, 0, 100, 100, 4, 1);
  ImageRecord& r = e_.graphics.sprites[30].image;
  SetPx(r.surface, 0, 0, 0x111111);
  SetPx(r.surface, 2, 0, 0x222222);
  r.cell_count = 2;
  r.cell_interval = 10;
  r.anim_start = host_.clock().NowMs();
  static_cast<VirtualClock&>(host_.clock()).Advance(11);
  AnimationTick(e_);
  EXPECT_EQ(At(e_.display, 100, 100), 0x222222u);
  EXPECT_EQ(At(host_.window_picture(), 100, 100), 0x222222u);
  EXPECT_EQ(At(host_.window_picture(), 99, 100), 0u);  // outside the sprite: not presented
  EXPECT_TRUE(e_.graphics.dirty.Empty());
}

// ------------------------------------------------------------ the reset

TEST_F(GraphicsFixture, GameResetEmptiesTheScreen) {
  InitGraphicsSubsystem(e_);
  GraphicsState& g = e_.graphics;
  g.sprites[1].spec = "a";
  CreateSurface(g.sprites[1].image, 2, 2, 24);
  g.sprites[1].visible = 1;
  g.standing[0].spec = "b";
  g.hide_from = 1;
  g.all_hidden = true;
  g.human_order = "RLC";
  g.nega_mode = 2;
  g.monochrome = true;
  g.background_spec = "bg.bmp";
  g.humanz = 100;
  e_.display.Fill(0xffffff);
  GameReset(e_);
  EXPECT_TRUE(g.sprites[1].spec.empty());
  EXPECT_FALSE(g.sprites[1].image.has_surface);
  EXPECT_EQ(g.sprites[1].visible, 0);
  EXPECT_TRUE(g.standing[0].spec.empty());
  EXPECT_EQ(g.hide_from, kHideNoneFrom);
  EXPECT_FALSE(g.all_hidden);
  EXPECT_TRUE(g.human_order.empty());
  EXPECT_EQ(g.nega_mode, 0);
  EXPECT_FALSE(g.monochrome);
  EXPECT_EQ(g.background_spec, "black");
  EXPECT_EQ(g.background.width(), 640);
  EXPECT_EQ(g.humanz, 100);  // a setting, not reset
  EXPECT_EQ(At(e_.display, 5, 5), 0u);
}

// ------------------------------------------------ sprite commands, whole engine

test::ScriptRun RunGame(const std::string& body, std::map<std::string, std::string> files = {}) {
  test::RunConfig cfg;
  cfg.files = std::move(files);
  return test::RunScriptWith("*define\ngame\n*start\n" + body + "\nend\n", cfg);
}

TEST(SpriteCommands, AlphaSpriteOverColourReachesTheWindow) {
  // Sprite 5: alpha layout, colour (200,100,50), masks 0 and 128. Sprite 1:
  // a two-cell animation shown once; spwait runs the animation tick, which
  // shows the whole dirty area.
  const std::string pic = Bmp24(4, 1, [](int x, int) {
    return x < 2 ? 0xc86432u : (x == 2 ? 0x000000u : 0x808080u);
  });
  const std::string anim = Bmp24(2, 1, [](int x, int) { return x == 0 ? 0x111111u : 0x222222u; });
  test::ScriptRun run = RunGame(
      "lsp 5,\":a;pic.bmp\",10,20\n"
      "lsp 1,\":c/2,30,1;anim.bmp\",300,200\n"
      "spwait 1",
      {{"pic.bmp", pic}, {"anim.bmp", anim}});
  ASSERT_EQ(run.error_title, "") << run.error_text;
  const Surface& w = run.host->window_picture();
  EXPECT_EQ(At(w, 10, 20), 0xc86432u);  // m = 0: the colour over black
  EXPECT_EQ(At(w, 11, 20), PerChannel(0xc86432, 0, [](int a, int) { return F(a, 127); }));
  EXPECT_EQ(At(w, 12, 20), 0u);
  EXPECT_EQ(At(w, 300, 200), 0x222222u);
  EXPECT_EQ(run.engine->graphics.sprites[1].image.cell, 1);
  // spwait of a once-animation returns one display time after the last cell.
  EXPECT_GE(run.host->clock().NowMs(), 60u);
}

TEST(SpriteCommands, SpwaitEndsPerAnimationMode) {
  const std::string anim = Bmp24(6, 1, [](int x, int) { return 0x010101u * x; });
  const struct {
    const char* load;
    int cell;
    int interval;
    bool restarted;  // animStart 0: the animation goes on at the next tick
    uint32_t min_ms, max_ms;
  } cases[] = {
      // Cells 0, 1, 2 at 20 ms each, then the last one held for 20 ms more.
      {"lsp 1,\":c/3,20,0;a.bmp\",0,0", 2, 20, true, 60, 70},
      {"lsp 1,\":c/3,<10,10,30>,0;a.bmp\",0,0", 2, -1, true, 50, 60},
      // Ping-pong: 0, 1, 2, 1, 0, then cell 0 once more.
      {"lsp 1,\":c/3,20,2;a.bmp\",0,0", 0, 20, true, 100, 110},
      {"lsp 1,\":c/3,20,1;a.bmp\",0,0", 2, 20, false, 60, 70},
      // Nothing to wait for: a hidden sprite, a manual animation.
      {"lsph 1,\":c/3,20,0;a.bmp\",0,0", 0, 20, false, 0, 5},
      {"lsp 1,\":c/3,20,3;a.bmp\",0,0", 0, kCellNever, false, 0, 5},
  };
  for (const auto& c : cases) {
    // The text-window hide step of lsp tells when the sprite was loaded.
    uint32_t loaded = 0;
    test::RunConfig cfg;
    cfg.files["a.bmp"] = anim;
    cfg.setup = [&](Engine& e) {
      e.graphics.text_window_hide = [&](Engine& en) { loaded = en.clock().NowMs(); };
    };
    test::ScriptRun run = test::RunScriptWith("*define\ngame\n*start\n" + std::string(c.load) + "\nspwait 1\nend\n", cfg);
    ASSERT_EQ(run.error_title, "") << run.error_text;
    const uint32_t waited = run.host->clock().NowMs() - loaded;
    const ImageRecord& r = run.engine->graphics.sprites[1].image;
    EXPECT_EQ(r.cell, c.cell) << c.load;
    EXPECT_EQ(r.cell_interval, c.interval) << c.load;
    EXPECT_EQ(r.anim_start == 0, c.restarted) << c.load;
    EXPECT_GE(waited, c.min_ms) << c.load;
    EXPECT_LE(waited, c.max_ms) << c.load;
  }
}

TEST(SpriteCommands, TableStateAfterCommands) {
  const std::string p = FlatBmp(8, 6, 0x102030);
  test::ScriptRun run = RunGame(
      "lsp 2,\"p.bmp\",5,6,300\n"      // alpha stored unchanged
      "lsph 3,\":c/2,100,0;p.bmp\",7,8\n"
      "lsp 4,\"p.bmp\",1,1\n"
      "msp 4,10,-1,-300\n"             // alpha none counts as 255
      "lsp 6,\"p.bmp\",0,0,50\n"
      "amsp 6,-3,4,999\n"
      "lsp 7,\"*2\"\n"
      "vsp 2,0\n"
      "cell 3,1\n"
      "getspmode %1,3\n"
      "getspsize 3,%2,%3,%4\n"
      "getspsize 2,%5,%6\n"
      "getspmode %7,4\n"
      "sphide 10,20\n",
      {{"p.bmp", p}});
  ASSERT_EQ(run.error_title, "") << run.error_text;
  const GraphicsState& g = run.engine->graphics;
  EXPECT_EQ(g.sprites[2].image.alpha, 300);
  EXPECT_EQ(g.sprites[2].visible, 0);
  EXPECT_EQ(g.sprites[3].visible, 0);
  EXPECT_EQ(g.sprites[3].image.cell, 1);
  EXPECT_EQ(g.sprites[4].x, 11);
  EXPECT_EQ(g.sprites[4].y, 0);
  EXPECT_EQ(g.sprites[4].image.alpha, 0);
  EXPECT_EQ(g.sprites[6].x, -3);
  EXPECT_EQ(g.sprites[6].image.alpha, 255);
  EXPECT_EQ(g.sprites[7].spec, "*2");
  EXPECT_EQ(g.sprites[7].x, 0);
  EXPECT_EQ(g.hide_from, 10);
  EXPECT_EQ(g.hide_to, 20);
  EXPECT_EQ(run.num(1), 0);
  EXPECT_EQ(run.num(2), 4);
  EXPECT_EQ(run.num(3), 6);
  EXPECT_EQ(run.num(4), 2);
  EXPECT_EQ(run.num(5), 8);
  EXPECT_EQ(run.num(6), 6);
  EXPECT_EQ(run.num(7), 1);

  run = RunGame("lsp 1,\"p.bmp\",3,4\nlsp 2,\"p.bmp\",5,5\ncsp 2\nlsp 3,\"p.bmp\",9,9\ncsp -1\n", {{"p.bmp", p}});
  ASSERT_EQ(run.error_title, "") << run.error_text;
  EXPECT_EQ(run.engine->graphics.sprites[1].x, -1000);
  EXPECT_EQ(run.engine->graphics.sprites[3].y, -1000);
  EXPECT_EQ(run.engine->graphics.sprites[2].x, 5);  // cleared before: not moved
  EXPECT_TRUE(run.engine->graphics.sprites[1].spec.empty());
}

TEST(SpriteCommands, ArgumentErrors) {
  const struct {
    const char* body;
    const char* title;
    const char* text;
  } cases[] = {
      {"msp 5,1,1", "错误", "定義されていないスプライト5を使おうとしました。"},
      {"amsp 9,1,1,1", "错误", "定義されていないスプライト9を使おうとしました。"},
      {"getspmode 1,2", "语法错误", "getspmodeの第一引数は数字変数です。"},
      {"getspsize 1,2,%1", "语法错误", "getspsizeの第ニ引数は数字変数です。"},
      {"getspsize 1,%1,$2", "语法错误", "getspsizeの第三引数は数字変数です。"},
      {"getspsize 1,%1,%2,3", "语法错误", "getspsizeの第四引数は数字変数です。"},
      {"lsp 1000,\"x.bmp\"", "错误", "スプライト番号1000は範囲外です（0～999）。"},
      {"vsp -1,1", "错误", "スプライト番号-1は範囲外です（0～999）。"},
      {"lsp 1,\"nofile.bmp\"", "读取错误", "无法打开文件nofile.bmp。"},
  };
  for (const auto& c : cases) {
    test::ScriptRun run = RunGame(c.body);
    EXPECT_EQ(run.error_title, c.title) << c.body;
    EXPECT_EQ(run.error_text, c.text) << c.body;
  }
}

TEST_F(GraphicsFixture, SpreloadReadsTheFileAnew) {
  File("p.bmp", FlatBmp(2, 2, 0x010101));
  ASSERT_EQ(Command("lsp", "1,\"p.bmp\",0,0"), "");
  File("p.bmp", FlatBmp(3, 2, 0x020202));
  ASSERT_EQ(Command("lsp", "1,\"p.bmp\",0,0"), "");  // the same spec is not read again
  EXPECT_EQ(e_.graphics.sprites[1].image.width(), 2);
  e_.graphics.dirty = DirtyRect();
  ASSERT_EQ(Command("spreload", "1"), "");
  EXPECT_EQ(e_.graphics.sprites[1].image.width(), 3);
  EXPECT_TRUE(e_.graphics.dirty.Empty());  // nothing marked
  EXPECT_EQ(Command("spreload", "2"), "");   // not defined: nothing
  EXPECT_FALSE(e_.graphics.sprites[2].image.has_surface);
}

}  // namespace
}  // namespace tvl
