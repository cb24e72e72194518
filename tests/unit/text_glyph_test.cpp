// The glyph pipeline: the 1-2-1 coverage filter on synthetic 3x rasters,
// the blend and its shadows, real glyphs drawn into the scene and the text
// layer, the raster cache, ruby placement. Shapes of system-font glyphs are
// checked only for structure (ink inside the cell), never pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/blend.h"
#include "graphics_testing.h"
#include "text/glyph_renderer.h"
#include "text/text_window.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Rgb;

// Multiplies two values from 0 to 255 as fractions of 255 and rounds down, so F(200, 155) = 31000
// / 255 = 121. The blend tests build their expected pixels from it instead of calling the blend's
// own arithmetic; a version that rounds to nearest would shift those expectations by one.
int F(int a, int b) { return a * b / 255; }

// Feeds single 3x3 blocks to the filter and compares the weighted mean. Corners weigh 1, edge
// middles 2 and the centre 4, so the weights add up to 16.
TEST(CoverageFilter, WeighsTheBlockOneTwoOne) {
  struct Case {
    const char* name;
    uint8_t block[9];  // rows of the 3x3 block
    int coverage;
  };
  // The sum is divided by 16 and rounded down once: the centre alone gives 255 * 4 / 16 = 63, one
  // corner 255 / 16 = 15, the four edge middles 255 * 8 / 16 = 127. A full block must still reach
  // 255, and the grey one must keep its 128.
  const Case cases[] = {
      {"full", {255, 255, 255, 255, 255, 255, 255, 255, 255}, 255},
      {"centre only", {0, 0, 0, 0, 255, 0, 0, 0, 0}, 63},
      {"one corner", {255, 0, 0, 0, 0, 0, 0, 0, 0}, 15},
      {"four corners", {255, 0, 255, 0, 0, 0, 255, 0, 255}, 63},
      {"edge middles", {0, 255, 0, 255, 0, 255, 0, 255, 0}, 127},
      {"top row", {255, 255, 255, 0, 0, 0, 0, 0, 0}, 63},
      {"half grey", {128, 128, 128, 128, 128, 128, 128, 128, 128}, 128},
      {"empty", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // Two output pixels side by side: the block, and its mirror image.
    std::vector<uint8_t> raster(6 * 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        raster[y * 6 + x] = c.block[y * 3 + x];
        // The second block occupies columns 3 to 5 and is filled from the right, so x = 0 lands in
        // column 5. The weights are symmetric, so both outputs must agree; a filter that favours
        // one side fails on the single corner.
        raster[y * 6 + 5 - x] = c.block[y * 3 + x];
      }
    // Starting at 1 lets the empty case tell a written 0 from an output that was left untouched.
    uint8_t out[2] = {1, 1};
    ReduceCoverage3x(raster.data(), 6, 2, 1, out);
    EXPECT_EQ(out[0], c.coverage) << c.name;
    EXPECT_EQ(out[1], c.coverage) << c.name << " (mirrored)";
  }
}

TEST(CoverageFilter, ReadsEachBlockAtThreeTimesItsPosition) {
  // A 6x6 raster: only the centre of the lower-right block is lit.
  std::vector<uint8_t> raster(36, 0);
  // Row 4, column 4 is the centre of the block covering rows and columns 3 to 5, which is output
  // pixel (1, 1), index 1 * 2 + 1 = 3. A wrong row or column step would light another output or
  // miss the centre weight.
  raster[4 * 6 + 4] = 255;
  uint8_t out[4];
  ReduceCoverage3x(raster.data(), 6, 2, 2, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 63);
}

// Gives each blend test a fresh 6x6 surface. SetUp leaves the filling to the tests, because the
// result of a blend depends on what lies below it.
class BlendTest : public ::testing::Test {
 protected:
  void SetUp() override { s_.Create(6, 6); }
  Surface s_;
};

TEST_F(BlendTest, MixesTheColourByCoverageAndSaturates) {
  struct Case {
    uint32_t below, colour;
    uint8_t a;
  };
  const Case cases[] = {{0x000000, 0xffffff, 200},
                        {0x808080, 0xff0000, 100},
                        {0xffffff, 0xffffff, 255},
                        {0x102030, 0x405060, 0},
                        {0xfefefe, 0xffffff, 128}};
  for (const Case& c : cases) {
    s_.Fill(c.below);
    const uint8_t cov[1] = {c.a};
    // A default ShadowRule asks for no shadow, which is why the pixel to the right is expected to
    // keep the background.
    BlendGlyph(s_, WholeSurface(s_), 2, 2, cov, 1, 1, c.colour, ShadowRule());
    uint32_t want = 0;
    for (int k = 0; k < 3; ++k) {
      const int d = (c.below >> (8 * k)) & 255, col = (c.colour >> (8 * k)) & 255;
      // Each channel adds two products that were rounded down separately. For 0x808080 under red
      // at coverage 100, red is F(128, 155) + F(255, 100) = 77 + 100 = 177 and the other two are
      // 77, giving 0xb14d4d.
      want |= uint32_t(std::min(255, F(d, 255 - c.a) + F(col, c.a))) << (8 * k);
    }
    EXPECT_EQ(At(s_, 2, 2), want) << std::hex << c.below << " " << c.colour << " " << int(c.a);
    EXPECT_EQ(At(s_, 3, 2), c.below) << "no shadow asked for";
  }
}

TEST_F(BlendTest, ShadowDarkensTheRightNeighbourOrTheDistance) {
  const uint8_t cov[1] = {255};
  ShadowRule right;
  right.on = true;
  s_.Fill(0xffffff);
  BlendGlyph(s_, WholeSurface(s_), 1, 1, cov, 1, 1, 0xff0000, right);
  EXPECT_EQ(At(s_, 1, 1), 0xff0000u);
  // Full coverage leaves F(255, 0) = 0 of the white neighbour. Pixel (3, 3) is checked too, as the
  // place where the distance shadow below must fall.
  EXPECT_EQ(At(s_, 2, 1), 0x000000u);
  EXPECT_EQ(At(s_, 3, 3), 0xffffffu);

  // The copy keeps the shadow switched on; the distance flag then replaces the right neighbour by
  // the offset, so the glyph at (1, 1) shades (3, 3).
  ShadowRule distance = right;
  distance.distance = true;
  distance.dx = 2;
  distance.dy = 2;
  s_.Fill(0xffffff);
  BlendGlyph(s_, WholeSurface(s_), 1, 1, cov, 1, 1, 0xff0000, distance);
  EXPECT_EQ(At(s_, 1, 1), 0xff0000u);
  EXPECT_EQ(At(s_, 2, 1), 0xffffffu) << "no right-neighbour shadow with a distance";
  EXPECT_EQ(At(s_, 3, 3), 0x000000u);

  // Partial coverage darkens by T(d, 255 - a); the shadow pass comes first,
  // so a glyph pixel on its own shadow is drawn over it.
  const uint8_t two[2] = {100, 100};
  s_.Fill(0xc8c8c8);
  BlendGlyph(s_, WholeSurface(s_), 0, 0, two, 2, 1, 0xffffff, right);
  // The two glyph pixels shade (1, 0) and (2, 0). The latter keeps F(200, 155) = 121. Pixel (1, 0)
  // is first darkened to 121 and then blended to F(121, 155) + 100 = 173; shading after drawing
  // would give F(221, 155) = 134 instead.
  const int shaded = F(200, 155);
  EXPECT_EQ(At(s_, 2, 0) & 0xff, uint32_t(shaded));
  EXPECT_EQ(At(s_, 1, 0) & 0xff, uint32_t(std::min(255, F(shaded, 155) + F(255, 100))));
}

TEST_F(BlendTest, WritesStayInsideTheClipAndTheSurface) {
  const std::vector<uint8_t> cov(4 * 4, 255);
  ShadowRule sh;
  sh.on = true;
  s_.Fill(0x000000);
  // The clip box includes its right and bottom edges: {2, 2, 3, 3} admits a 2x2 square out of the
  // 4x4 glyph that covers 1 to 4 in both directions.
  BlendGlyph(s_, ClipBox{2, 2, 3, 3}, 1, 1, cov.data(), 4, 4, 0xffffff, sh);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(At(s_, x, y), (x >= 2 && x <= 3 && y >= 2 && y <= 3) ? 0xffffffu : 0u) << x << "," << y;
  // Far outside the surface: nothing happens, nothing breaks.
  BlendGlyph(s_, WholeSurface(s_), -100, 5, cov.data(), 4, 4, 0xffffff, sh);
  // Just the glyph's top-left pixel lies on the 6x6 surface. It must still be drawn, so a partly
  // visible glyph is cut and not dropped.
  BlendGlyph(s_, WholeSurface(s_), 5, 5, cov.data(), 4, 4, 0xffffff, sh);
  EXPECT_EQ(At(s_, 5, 5), 0xffffffu);
}

// Unlike the ordinary shadow, the darkening here does not scale with coverage: above 64 the
// neighbour falls to a quarter, 128 / 4 = 32 = 0x20, for 65 and 255 alike. At exactly 64 it stays
// as it was.
TEST_F(BlendTest, RubyBlendQuartersTheNeighbourAboveCoverage64) {
  for (uint8_t a : {uint8_t(64), uint8_t(65), uint8_t(255)}) {
    s_.Fill(0x808080);
    const uint8_t cov[1] = {a};
    BlendRubyGlyph(s_, WholeSurface(s_), 0, 0, cov, 1, 1, 0xffffff, true);
    EXPECT_EQ(At(s_, 0, 0) & 0xff, uint32_t(F(128, 255 - a) + F(255, a))) << int(a);
    EXPECT_EQ(At(s_, 1, 0), a > 64 ? 0x202020u : 0x808080u) << int(a);
  }
}

// ------------------------------------------------------------- real glyphs

class GlyphTest : public gfxtest::GraphicsFixture {
 protected:
  // The base fixture comes first because it provides the engine. The code page matches the one
  // Sjis() encodes to, since the draw calls receive raw bytes. If no rasterizer is available, the
  // fatal assertion ends the test before its body runs.
  void SetUp() override {
    GraphicsFixture::SetUp();
    e_.code_page = CodePage::Sjis;
    InitTextSubsystem(e_);
    ASSERT_NE(GlyphRasterizer(e_), nullptr) << e_.text.fonts_error;
  }
  std::string Sjis(const char* utf8) { return FromUtf8(utf8, CodePage::Sjis); }
  // Sums the lowest byte of each pixel, which stands for brightness only while the picture is
  // grey. On a white ground a smaller sum means more shadow. The rectangle must lie inside the
  // surface.
  long Ink(const Surface& s, int x, int y, int w, int h) {
    long sum = 0;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) sum += At(s, i, j) & 0xff;
    return sum;
  }
};

TEST_F(GlyphTest, WhiteOnBlackEqualsTheCoverageOfTheTextLayer) {
  TextWindowSettings& w = e_.text.window;
  w.shadow = 0;
  // One draw call writes to both the scene and the text layer, so both are reset. On black, white
  // text leaves nothing but its coverage, which makes the two directly comparable.
  e_.graphics.scene.Fill(0);
  ClearTextLayer(e_);
  const std::string kan = Sjis("永");
  const GlyphFont f = WindowGlyphFont(e_, false);
  DrawWindowGlyph(e_, f, kan.data(), 100, 50, 0xffffff);
  const TextLayer& L = e_.text.layer;
  long ink = 0;
  // The scan reaches ten pixels beyond the cell's top left corner and well past its other edges,
  // so stray coverage outside the cell is found as well.
  for (int y = 40; y < 90; ++y)
    for (int x = 90; x < 140; ++x) {
      const uint8_t a = L.CoverageRow(y)[x];
      ASSERT_EQ(At(e_.graphics.scene, x, y), Rgb(a, a, a)) << x << "," << y;
      ASSERT_EQ(L.color.Row(y)[x * 3], a);
      const bool in_cell = x >= 100 && x < 100 + w.font_w && y >= 50 && y < 50 + w.font_h;
      if (!in_cell) {
        ASSERT_EQ(a, 0) << "coverage outside the cell at " << x << "," << y;
      }
      ink += a;
    }
  EXPECT_GT(ink, 255 * 40) << "the glyph has ink";
}

// The layer holds the colour already multiplied by coverage, independent of the grey scene
// beneath. Its bytes run blue, green, red, so for 0xff8000 the expected 255, 128 and 0 sit at
// p[2], p[1] and p[0].
TEST_F(GlyphTest, ColouredTextOnTheLayerIsColourTimesCoverage) {
  e_.graphics.scene.Fill(0x404040);
  ClearTextLayer(e_);
  const std::string a = Sjis("あ");
  DrawWindowGlyph(e_, WindowGlyphFont(e_, false), a.data(), 10, 10, 0xff8000);
  const TextLayer& L = e_.text.layer;
  int inked = 0;
  for (int y = 10; y < 36; ++y)
    for (int x = 10; x < 36; ++x) {
      const uint8_t c = L.CoverageRow(y)[x];
      const uint8_t* p = L.color.Row(y) + x * 3;
      ASSERT_EQ(p[2], T(255, c));
      ASSERT_EQ(p[1], T(128, c));
      ASSERT_EQ(p[0], 0);
      inked += c > 0;
    }
  EXPECT_GT(inked, 20);
}

TEST_F(GlyphTest, BoldAndShadowAddInkAndTheShadowFallsRightOrAtTheDistance) {
  TextWindowSettings& w = e_.text.window;
  const std::string ch = Sjis("日");
  auto draw = [&](bool bold, bool shadow, bool distance, uint32_t below) {
    // Every call sets all the switches, so no case inherits the previous one. The font is built
    // after that because boldness is taken from the window settings.
    w.bold = bold;
    w.shadow = shadow;
    w.shadow_distance = distance;
    w.shadow_dx = w.shadow_dy = 2;
    e_.graphics.scene.Fill(below);
    DrawWindowGlyph(e_, WindowGlyphFont(e_, false), ch.data(), 20, 20, 0xffffff);
    return Ink(e_.graphics.scene, 10, 10, 40, 40);
  };
  const long regular = draw(false, false, false, 0);
  EXPECT_GT(draw(true, false, false, 0), regular + regular / 10) << "bold is heavier";
  // White text on white: only a shadow shows, as darkness.
  const long white = 255L * 40 * 40;
  // White over white gives (255 - a) + a = 255 at any coverage, so without a shadow the sum cannot
  // drop.
  EXPECT_EQ(draw(false, false, false, 0xffffff), white);
  EXPECT_LT(draw(false, true, false, 0xffffff), white);
  // With shadedistance 2,2 the darkness lies two to the right and two down:
  // nothing in the top two rows or the left two columns of the cell.
  draw(false, true, true, 0xffffff);
  for (int x = 20; x < 46; ++x) EXPECT_EQ(At(e_.graphics.scene, x, 20), 0xffffffu) << x;
  for (int y = 20; y < 46; ++y) EXPECT_EQ(At(e_.graphics.scene, 20, y), 0xffffffu) << y;
  EXPECT_LT(Ink(e_.graphics.scene, 22, 22, 26, 26), 255L * 26 * 26);
  // The area is computed from the settings the last draw left behind, a shadow at distance 2, 2.
  // It must grow by that offset, or a redraw of the area would miss the shadow's edge.
  const Rect area = WindowGlyphArea(e_, 20, 20);
  EXPECT_EQ(area.w, w.font_w + 2);
  EXPECT_EQ(area.h, w.font_h + 2);
}

TEST_F(GlyphTest, APageOfTheSameGlyphRasterisesItOnce) {
  const std::string ch = Sjis("の");
  const GlyphFont f = WindowGlyphFont(e_, false);
  DrawWindowGlyph(e_, f, ch.data(), 0, 0, 0xffffff);
  // The count is compared with this baseline and not with 1, so rasters made before the first draw
  // do not matter.
  const size_t after_one = e_.text.fonts->rasterized_count();
  for (int i = 1; i < 20; ++i) DrawWindowGlyph(e_, f, ch.data(), 26 * i, 0, 0xffffff);
  EXPECT_EQ(e_.text.fonts->rasterized_count(), after_one);
  // Another size is another raster.
  GlyphFont big = f;
  big.width = big.height = 40;
  DrawWindowGlyph(e_, big, ch.data(), 0, 100, 0xffffff);
  EXPECT_EQ(e_.text.fonts->rasterized_count(), after_one + 1);
}

// Drawn cells come from the coverage cache: the layer holds exactly what
// the pipeline computes, every font property is its own entry, and the
// cache stays within its budget however many cells a game draws.
TEST_F(GlyphTest, CachedCoverageEqualsThePipelineAndStaysBounded) {
  const std::string ch = Sjis("永");
  GlyphFont f = WindowGlyphFont(e_, false);
  auto layer_cell = [&](const GlyphFont& font) {
    // Clearing first keeps coverage of the previous font out of the cell, which matters when a
    // larger one was drawn at the same place.
    ClearTextLayer(e_);
    DrawWindowGlyph(e_, font, ch.data(), 40, 30, 0xffffff);
    std::vector<uint8_t> got;
    for (int y = 30; y < 30 + font.height; ++y)
      for (int x = 40; x < 40 + font.width; ++x) got.push_back(e_.text.layer.CoverageRow(y)[x]);
    return got;
  };
  auto pipeline = [&](const GlyphFont& font) {
    // CellCoverage writes into the caller's buffer, which needs width * height bytes. The rows
    // follow one another without gaps, the order in which layer_cell collects its pixels.
    std::vector<uint8_t> want(static_cast<size_t>(font.width) * font.height);
    CellCoverage(e_, font, ch.data(), true, want.data());
    return want;
  };
  GlyphFont thin = f, plain = f, upright = f, big = f;
  thin.double_strike = false;
  plain.bold = plain.double_strike = false;
  upright.vertical = true;
  big.width = big.height = 40;
  // The list names five different fonts and returns to the first. Drawing each twice compares a
  // fresh cell and a repeated one with the pipeline.
  for (const GlyphFont& font : {f, thin, plain, upright, big, f}) {
    SCOPED_TRACE(testing::Message() << font.width << " bold " << font.bold << " strikes " << font.double_strike
                                    << " vertical " << font.vertical);
    EXPECT_EQ(layer_cell(font), pipeline(font));
    EXPECT_EQ(layer_cell(font), pipeline(font)) << "drawn again";
  }
  // Twelve draws leave five entries: repeats add none, and fonts differing in just one property do
  // not share one.
  EXPECT_EQ(e_.text.coverage_cache.entries.size(), 5u);
  // Thousands of different cells at a large size.
  GlyphFont large = f;
  large.width = large.height = 96;
  for (int k = 0; k < 800; ++k) {
    // Makes 800 distinct two-byte codes, 94 second bytes for each first byte: k = 0 gives 0x88
    // 0x40, k = 799 gives 0x90 0x6f.
    const char cell[2] = {static_cast<char>(0x88 + k / 94), static_cast<char>(0x40 + k % 94)};
    DrawWindowGlyph(e_, large, cell, 0, 0, 0xffffff);
    ASSERT_LE(e_.text.coverage_cache.bytes, CoverageCache::kBudgetBytes);
  }
  // Fewer entries than cells drawn shows that some were discarded on the way. The check after it
  // draws the first font again, which must come out right whether or not its entry survived.
  EXPECT_LT(e_.text.coverage_cache.entries.size(), 800u);
  EXPECT_EQ(layer_cell(f), pipeline(f)) << "after the cache was emptied";
}

TEST_F(GlyphTest, TwoSingleByteCharactersShareACellHalfEach) {
  const GlyphFont f = MakeGlyphFont(e_, "", 26, 26, false, false);
  std::vector<uint8_t> ab(26 * 26), a_only(26 * 26), b_only(26 * 26);
  CellCoverage(e_, f, "lI", true, ab.data());
  // A cell is described by two bytes. The explicit length keeps the zero as the second one,
  // meaning no partner character; the temporary string lives until the call returns.
  CellCoverage(e_, f, std::string("l\0", 2).data(), true, a_only.data());
  long left = 0, right = 0, single_right = 0;
  for (int y = 0; y < 26; ++y)
    for (int x = 0; x < 26; ++x) {
      (x < 13 ? left : right) += ab[y * 26 + x];
      if (x >= 13) single_right += a_only[y * 26 + x];
    }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_EQ(single_right, 0) << "a lone single-byte character stays in the first half";
}

// A leading "@" selects vertical writing and is removed from the face name, so both fonts name the
// same face and differ in how the glyph is set.
TEST_F(GlyphTest, VerticalTextUsesTheAtFace) {
  const std::string dash = Sjis("ー");
  const GlyphFont h = MakeGlyphFont(e_, "MS Gothic", 26, 26, false, false);
  const GlyphFont v = MakeGlyphFont(e_, "@MS Gothic", 26, 26, false, false);
  EXPECT_TRUE(v.vertical);
  EXPECT_EQ(v.face, h.face);
  std::vector<uint8_t> ch(26 * 26), cv(26 * 26);
  CellCoverage(e_, h, dash.data(), true, ch.data());
  CellCoverage(e_, v, dash.data(), true, cv.data());
  // The long vowel mark runs along the line: wider than tall horizontally,
  // taller than wide in a column.
  auto extent = [](const std::vector<uint8_t>& c, bool columns) {
    // Counts the columns, or the rows when the flag is false, that hold a pixel above 128; fainter
    // edge pixels are ignored. A bar 20 wide and 2 thick would give 20 columns and 2 rows.
    int n = 0;
    for (int i = 0; i < 26; ++i) {
      bool any = false;
      for (int j = 0; j < 26; ++j) any = any || (columns ? c[j * 26 + i] : c[i * 26 + j]) > 128;
      n += any;
    }
    return n;
  };
  EXPECT_GT(extent(ch, true), extent(ch, false));
  EXPECT_GT(extent(cv, false), extent(cv, true));
}

TEST_F(GlyphTest, RubyStepsAndOffsets) {
  TextWindowSettings& w = e_.text.window;
  w.font_w = w.font_h = 26;
  w.ruby_w = w.ruby_h = -1;  // half the font: 13 x 13
  struct Case {
    bool vertical;
    // The horizontal rows divide twice the base width by bytes + 1: 26 over 8 bytes gives 52 / 9 =
    // 5. The vertical rows divide by the number of characters, two bytes each, and then by 2: 40
    // with one character gives 20.
    int base_width, bytes;
    int x, y, dx, dy;
  };
  const Case cases[] = {
      // 52 * 2 / 5 = 20; (20 - 13) / 2 = 3; the row above the base.
      {false, 52, 4, 100 + 3, 200 - 13, 20, 0},
      // A step narrower than the ruby cell: no offset.
      {false, 26, 8, 100, 200 - 13, 5, 0},
      // Vertical: 104 / 2 / 2 = 26, offset (26 - 13) / 2 = 6, right of the base.
      {true, 104, 4, 100 + 26, 200 + 6, 0, 26},
      // 52 / 2 / 2 = 13 is not below the height: offset 0.
      {true, 52, 4, 126, 200, 0, 13},
      // 20 / 2 / 2 = 5 is below it: the step becomes the height.
      {true, 20, 4, 126, 200, 0, 13},
      // A single byte counts as one character.
      {true, 40, 1, 126, 200 + 3, 0, 20},
  };
  for (const Case& c : cases) {
    const RubyLayout L = LayoutRuby(e_, 100, 200, c.base_width, c.bytes, c.vertical);
    EXPECT_EQ(L.n, 13);
    EXPECT_EQ(L.h, 13);
    EXPECT_EQ(L.x, c.x) << c.vertical << " " << c.base_width;
    EXPECT_EQ(L.y, c.y) << c.vertical << " " << c.base_width;
    EXPECT_EQ(L.dx, c.dx) << c.vertical << " " << c.base_width;
    EXPECT_EQ(L.dy, c.dy) << c.vertical << " " << c.base_width;
  }
  // Explicit sizes replace the half-font default. The step is still 20, so the offset becomes (20
  // - 10) / 2 = 5, and the ruby height alone decides how far the row rises above the base.
  w.ruby_w = 10;
  w.ruby_h = 12;
  const RubyLayout set = LayoutRuby(e_, 0, 50, 52, 4, false);
  EXPECT_EQ(set.n, 10);
  EXPECT_EQ(set.y, 50 - 12);
  EXPECT_EQ(set.x, (20 - 10) / 2);
}

TEST_F(GlyphTest, RubyIsDrawnAboveTheBaseAndOnlyThere) {
  e_.graphics.scene.Fill(0);
  ClearTextLayer(e_);
  const std::string ruby = Sjis("かな");
  const Rect r = DrawRuby(e_, 100, 100, 52, ruby, true, 0xffffff, false, false);
  EXPECT_EQ(r.y, 100 - 13);
  EXPECT_EQ(r.h, 13);
  long inside = 0, outside = 0;
  // The scanned region also covers the place of the base text, which is not drawn here, so ruby
  // ink slipping down into it would count as outside.
  for (int y = 60; y < 130; ++y)
    for (int x = 80; x < 170; ++x) {
      const long v = At(e_.graphics.scene, x, y) & 0xff;
      (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h ? inside : outside) += v;
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  long layer = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) layer += e_.text.layer.CoverageRow(y)[x];
  EXPECT_GT(layer, 0) << "the write flag puts the ruby on the text layer";
}

}  // namespace
}  // namespace tvl
