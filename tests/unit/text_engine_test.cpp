// Whole-engine runs that put text on screen: a Shift-JIS game and a GBK
// game each show a line in a styled text window, through a minimal stand-in
// for the text output engine built on the glyph API (show the window, one
// cell per character on the cursor grid, copy each cell to the window).
// Glyph shapes depend on the installed font, so the checks are structural:
// ink appears in the window, on the text line, and nowhere else.
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"
#include "text/glyph_renderer.h"
#include "text/text_window.h"

namespace tvl {
namespace {

uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The stand-in: every cell of the line at the text cursor.
void ShowLine(Engine& e, const std::string& line) {
  if (!e.text.window.shown) ShowTextWindow(e);
  const TextWindowSettings& w = e.text.window;
  const GlyphFont font = WindowGlyphFont(e, w.orientation == 1);
  const uint32_t rgb = uint32_t(w.text_r) << 16 | uint32_t(w.text_g) << 8 | uint32_t(w.text_b);
  for (size_t i = 0; i + 1 < line.size(); i += 2) {
    int x = 0, y = 0;
    CursorPen(e, e.text_cursor.column, e.text_cursor.line, false, &x, &y);
    DrawWindowGlyph(e, font, line.data() + i, x, y, rgb);
    CopySceneToWindow(e, WindowGlyphArea(e, x, y));
    ++e.text_cursor.column;
  }
  ExplicitLineFeed(e);
}

struct Band {
  int x1, y1, x2, y2;  // inclusive
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

void CheckTextOnScreen(const test::ScriptRun& r, int cells) {
  ASSERT_EQ(r.error_text, "") << r.error_message;
  const Surface& shown = r.host->window_picture();
  ASSERT_TRUE(shown.Valid());
  // The window: 30,290 to 610,460 over a white background, darkened by
  // 0x8080c0. The line: origin 40,300, cells 26 wide, 24 high (+1 shadow).
  const Band window{30, 290, 610, 460};
  const Band line{40, 300, 40 + 26 * cells, 300 + 24};
  const uint32_t window_colour = 0x8080c0;  // T(255, c) = c
  long glyph_pixels = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      const uint32_t p = Pixel(shown, x, y);
      if (!window.Contains(x, y)) {
        ASSERT_EQ(p, 0xffffffu) << "outside the window at " << x << "," << y;
        continue;
      }
      if (p == window_colour) continue;
      ASSERT_TRUE(line.Contains(x, y)) << "ink off the text line at " << x << "," << y;
      ++glyph_pixels;
    }
  EXPECT_GT(glyph_pixels, 20L * cells) << "every character leaves ink";
  // Each cell has ink of its own.
  for (int c = 0; c < cells; ++c) {
    long ink = 0;
    for (int y = line.y1; y <= line.y2; ++y)
      for (int x = line.x1 + 26 * c; x < line.x1 + 26 * c + 24; ++x) ink += Pixel(shown, x, y) != window_colour;
    EXPECT_GT(ink, 10) << "cell " << c;
  }
}

test::ScriptRun RunTextLine(const char* line, CodePage cp) {
  test::RunConfig cfg;
  cfg.cp = cp;
  cfg.files["white.bmp"] = [] {
    // A 640x480 white 24-bit BMP.
    std::string rows(static_cast<size_t>(640 * 3) * 480, '\xff');
    std::string h = "BM";
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto put16 = [&](uint32_t v) {
      for (int i = 0; i < 2; ++i) h += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put32(54 + static_cast<uint32_t>(rows.size()));
    put32(0);
    put32(54);
    put32(40);
    put32(640);
    put32(480);
    put16(1);
    put16(24);
    put32(0);
    put32(static_cast<uint32_t>(rows.size()));
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    return h + rows;
  }();
  cfg.setup = [](Engine& e) { e.text_output = ShowLine; };
  std::string script =
      "*define\ngame\n*start\n"
      "bg \"white.bmp\",1\n"
      "setwindow 40,300,20,4,24,24,2,4,0,1,1,#8080c0,30,290,610,460\n"
      "windoweffect 10,200\n";
  script += line;
  script += "\nend\n";
  return test::RunScriptWith(script, cfg);
}

TEST(TextOnScreen, AShiftJisLineAppearsInTheWindow) {
  auto r = RunTextLine("こんにちは世界", CodePage::Sjis);
  CheckTextOnScreen(r, 7);
  EXPECT_TRUE(r.engine->text.window.shown);
  EXPECT_EQ(r.engine->text_cursor.line, 1);
}

TEST(TextOnScreen, AGbkLineAppearsInTheWindow) {
  auto r = RunTextLine("你好世界", CodePage::Gbk);
  CheckTextOnScreen(r, 4);
}

TEST(TextOnScreen, StringSpritesAndStringImagesShowThroughPrint) {
  test::RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  auto r = test::RunScriptWith(
      "*define\ngame\n*start\n"
      "strsp 3,\"文字精灵\",100,100,4,1,24,24,2,2,0,0\n"
      "lsp 4,\":s/20,20,0;#ff0000#00ff00图像\",300,100\n"
      "print 1\nend\n",
      cfg);
  ASSERT_EQ(r.error_text, "") << r.error_message;
  const Surface& shown = r.host->window_picture();
  long white = 0, red = 0, elsewhere = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = Pixel(shown, x, y);
      if (p == 0) continue;
      if (x >= 100 && x < 100 + 4 * 26 + 3 && y >= 100 && y < 100 + 26 + 2)
        white += p == 0xffffff;
      else if (x >= 300 && x < 300 + 41 && y >= 100 && y < 120)
        red += (p & 0x00ffff) == 0;
      else
        ++elsewhere;
    }
  EXPECT_GT(white, 30);
  EXPECT_GT(red, 30) << "cell 0 of the string image is the red one";
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace
}  // namespace tvl
