// The glyph rasteriser: face names of scripts resolve to the Noto CJK face of
// the game's language, glyphs have ink and plausible metrics, rasters are
// cached, vertical text uses vertical forms, bold is heavier.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/encoding.h"
#include "platform/fonts.h"

namespace tvl {
namespace {

class FontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (CodePage cp : {CodePage::Sjis, CodePage::Gbk}) {
      auto& r = cp == CodePage::Sjis ? sjis_ : gbk_;
      r = std::make_unique<FontRasterizer>();
      std::string error;
      ASSERT_TRUE(r->Init(cp, &error)) << error;
    }
  }
  static void TearDownTestSuite() {
    sjis_.reset();
    gbk_.reset();
  }
  static FontRasterizer& For(CodePage cp) { return cp == CodePage::Sjis ? *sjis_ : *gbk_; }

  static inline std::unique_ptr<FontRasterizer> sjis_, gbk_;
};

long Ink(const GlyphRaster& g) {
  long sum = 0;
  for (uint8_t c : g.coverage) sum += c;
  return sum;
}

TEST_F(FontsTest, WindowsFaceNamesResolveToNotoCjkOfTheGamesLanguage) {
  struct Case {
    CodePage cp;
    const char* name_utf8;  // converted into the game's code page, as a script has it
    const char* family;
  };
  const Case cases[] = {
      {CodePage::Sjis, "MS Gothic", "Noto Sans CJK JP"},
      {CodePage::Sjis, "ＭＳ ゴシック", "Noto Sans CJK JP"},
      {CodePage::Sjis, "MS PGothic", "Noto Sans CJK JP"},
      {CodePage::Sjis, "ms ui gothic", "Noto Sans CJK JP"},
      {CodePage::Sjis, "Meiryo", "Noto Sans CJK JP"},
      {CodePage::Sjis, "SimHei", "Noto Sans CJK JP"},
      {CodePage::Sjis, "MS Mincho", "Noto Serif CJK JP"},
      {CodePage::Sjis, "ＭＳ 明朝", "Noto Serif CJK JP"},
      {CodePage::Sjis, "", "Noto Sans CJK JP"},
      {CodePage::Sjis, "No Such Face 123", "Noto Sans CJK JP"},
      {CodePage::Gbk, "SimHei", "Noto Sans CJK SC"},
      {CodePage::Gbk, "黑体", "Noto Sans CJK SC"},
      {CodePage::Gbk, "微软雅黑", "Noto Sans CJK SC"},
      {CodePage::Gbk, "Microsoft YaHei", "Noto Sans CJK SC"},
      {CodePage::Gbk, "MS Gothic", "Noto Sans CJK SC"},
      {CodePage::Gbk, "宋体", "Noto Serif CJK SC"},
      {CodePage::Gbk, "SimSun", "Noto Serif CJK SC"},
      {CodePage::Gbk, "", "Noto Sans CJK SC"},
  };
  for (const Case& c : cases) {
    FontRasterizer& r = For(c.cp);
    FaceId f = r.FindFace(FromUtf8(c.name_utf8, c.cp));
    ASSERT_NE(f, kNoFace) << c.name_utf8;
    // The family FreeType reads from the chosen face of the collection file,
    // so a wrong face index shows here.
    EXPECT_EQ(r.FamilyName(f), c.family) << c.name_utf8;
    EXPECT_EQ(r.FamilyName(f, kBoldWeight), c.family) << c.name_utf8;
    EXPECT_TRUE(r.HasBoldFont(f)) << c.name_utf8;
    EXPECT_NE(r.FontFile(f), r.FontFile(f, kBoldWeight)) << c.name_utf8;
    // The "@" form names the same face.
    EXPECT_EQ(r.FindFace(FromUtf8(std::string("@") + c.name_utf8, c.cp)), f) << c.name_utf8;
  }
}

TEST_F(FontsTest, InitFailsCleanlyWithoutItsConfigFile) {
  FontRasterizer r;
  std::string error;
  EXPECT_FALSE(r.Init(CodePage::Sjis, &error, "/nonexistent/torvellan-fonts.conf"));
  EXPECT_NE(error.find("/nonexistent/torvellan-fonts.conf"), std::string::npos) << error;
  EXPECT_FALSE(r.ready());
  EXPECT_EQ(r.Glyph(0, 24, 24, 400, false, 0x3042), nullptr);
}

TEST_F(FontsTest, CellsConvertToCodePoints) {
  struct Case {
    CodePage cp;
    const char* bytes;
    size_t len;
    uint32_t code_point;
  };
  const Case cases[] = {
      {CodePage::Sjis, "\x82\xA0", 2, 0x3042},  // あ
      {CodePage::Sjis, "\x83\x5C", 2, 0x30BD},  // ソ: trail byte 0x5C
      {CodePage::Sjis, "\x5C", 1, 0x5C},        // a backslash, not a yen sign
      {CodePage::Sjis, "\xB1", 1, 0xFF71},      // half-width katakana
      {CodePage::Sjis, "\x81\x5B", 2, 0x30FC},  // ー
      {CodePage::Gbk, "\xC4\xE3", 2, 0x4F60},   // 你
      {CodePage::Gbk, "\xA3\xA8", 2, 0xFF08},   // （
      {CodePage::Gbk, "A", 1, 0x41},
      {CodePage::Gbk, "AB", 2, 0},              // two characters
      {CodePage::Gbk, "\xC4", 1, 0},            // lead byte alone
      {CodePage::Sjis, "\x81\x0A", 2, 0},       // lead with a line feed
      {CodePage::Sjis, "\xFD", 1, 0},           // not a CP932 byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(CellToCodePoint(c.bytes, c.len, c.cp), c.code_point) << c.bytes;
}

TEST_F(FontsTest, GlyphsHaveInkInsideTheirCell) {
  struct Case {
    CodePage cp;
    const char* cell;
    const char* face;
  };
  const Case cases[] = {
      {CodePage::Sjis, "\x82\xA0", "MS Gothic"},  // あ
      {CodePage::Gbk, "\xC4\xE3", "SimHei"},      // 你
  };
  const int em = 78;  // a 26-pixel font at three times its size
  for (const Case& c : cases) {
    FontRasterizer& r = For(c.cp);
    uint32_t cp = CellToCodePoint(c.cell, 2, c.cp);
    const GlyphRaster* g = r.Glyph(r.FindFace(c.face), em, em, 400, false, cp);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->found);
    EXPECT_EQ(g->advance, em);
    EXPECT_GT(g->width, em / 2);
    EXPECT_GT(g->height, em / 2);
    // Inside the em box, with the baseline at the ideographic em bottom.
    EXPECT_GE(g->left, 0);
    EXPECT_GE(g->top, 0);
    EXPECT_LE(g->left + g->width, em + 1);
    EXPECT_LE(g->top + g->height, em + 1);
    int ascent = r.Ascent(r.FindFace(c.face), em);
    EXPECT_NEAR(ascent, em * 0.88, 1.0);
    long ink = Ink(*g);
    EXPECT_GT(ink, 255L * em * em / 20);
    EXPECT_LT(ink, 255L * em * em / 2);
  }
}

TEST_F(FontsTest, CacheReturnsTheSameRasterWithoutDrawingAgain) {
  FontRasterizer& r = For(CodePage::Sjis);
  FaceId f = r.FindFace("MS Gothic");
  const GlyphRaster* first = r.Glyph(f, 30, 30, 400, false, 0x304B);  // か
  size_t drawn = r.rasterized_count();
  EXPECT_EQ(r.Glyph(f, 30, 30, 400, false, 0x304B), first);
  EXPECT_EQ(r.FindFace("ms gothic"), f);
  EXPECT_EQ(r.Glyph(r.FindFace("@MS Gothic"), 30, 30, 400, false, 0x304B), first);
  EXPECT_EQ(r.rasterized_count(), drawn);
  // Each part of the key makes its own raster.
  const GlyphRaster* other[] = {r.Glyph(f, 31, 30, 400, false, 0x304B), r.Glyph(f, 30, 31, 400, false, 0x304B),
                                r.Glyph(f, 30, 30, 700, false, 0x304B), r.Glyph(f, 30, 30, 400, true, 0x304B),
                                r.Glyph(f, 30, 30, 400, false, 0x304D)};
  for (const GlyphRaster* g : other) EXPECT_NE(g, first);
  EXPECT_EQ(r.rasterized_count(), drawn + 5);
}

TEST_F(FontsTest, VerticalTextUsesVerticalFormsAndTurnsSingleByteCharacters) {
  FontRasterizer& r = For(CodePage::Sjis);
  FaceId f = r.FindFace("@MS Gothic");
  const int em = 60;
  auto both = [&](uint32_t cp) {
    GlyphRaster h = *r.Glyph(f, em, em, 400, false, cp);
    GlyphRaster v = *r.Glyph(f, em, em, 400, true, cp);
    return std::make_pair(h, v);
  };
  {  // ー: a horizontal bar across, a vertical bar down
    auto [h, v] = both(0x30FC);
    EXPECT_GT(h.width, 2 * h.height);
    EXPECT_GT(v.height, 2 * v.width);
    EXPECT_EQ(v.advance, em);
  }
  {  // （: tall in horizontal text, wide in vertical text
    auto [h, v] = both(0xFF08);
    EXPECT_GT(h.height, h.width);
    EXPECT_GT(v.width, v.height);
  }
  {  // 你 (a kanji in Japanese too) stands upright unchanged
    auto [h, v] = both(0x4F60);
    EXPECT_EQ(v.coverage, h.coverage);
    EXPECT_EQ(v.left, h.left);
    EXPECT_EQ(v.top, h.top);
  }
  {  // A single-byte letter lies on its side, turned clockwise: its bottom
     // row becomes the left column, its top row the right column.
    auto [h, v] = both('L');
    ASSERT_EQ(v.width, h.height);
    ASSERT_EQ(v.height, h.width);
    for (int y = 0; y < h.height; ++y)
      for (int x = 0; x < h.width; ++x) ASSERT_EQ(v.At(h.height - 1 - y, x), h.At(x, y)) << x << "," << y;
    // The foot of the L (bottom row, inked across) is now the left column.
    int foot = 0;
    for (int y = 0; y < v.height; ++y) foot += v.At(0, y) > 128;
    EXPECT_GT(foot, v.height / 2);
    EXPECT_EQ(v.advance, h.advance);
  }
}

TEST_F(FontsTest, BoldHasMoreInkThanRegular) {
  for (CodePage cp : {CodePage::Sjis, CodePage::Gbk}) {
    FontRasterizer& r = For(cp);
    FaceId f = r.FindFace("");
    for (uint32_t c : {0x3042u, 0x4F60u, 0x6C38u}) {  // あ 你 永
      long regular = Ink(*r.Glyph(f, 78, 78, 400, false, c));
      long bold = Ink(*r.Glyph(f, 78, 78, kBoldWeight, false, c));
      EXPECT_GT(bold, regular * 5 / 4) << c;
    }
  }
}

TEST_F(FontsTest, MissingCharactersGiveTheMissingGlyphBox) {
  FontRasterizer& r = For(CodePage::Gbk);
  const GlyphRaster* g = r.Glyph(r.FindFace("SimHei"), 40, 40, 400, false, 0x10FFFD);  // private use plane
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->found);
  const GlyphRaster* nul = r.Glyph(r.FindFace("SimHei"), 40, 40, 400, false, 0);
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(nul->width * nul->height, 0);
}

}  // namespace
}  // namespace tvl
