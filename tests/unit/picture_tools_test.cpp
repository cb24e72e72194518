// The picture tools and their output files: screenshots with the
// area-averaging reduction, bmpcut tiles, the chainbmp strip, the
// alpha-layout builders with their cropping, the font sample and the
// difference histogram.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/bmp.h"
#include "graphics/picture_tools.h"
#include "graphics_testing.h"
#include "platform/encoding.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Bmp;
using gfxtest::Bmp24;
using gfxtest::BmpSpec;
using gfxtest::FlatBmp;
using gfxtest::GraphicsFixture;
using gfxtest::Rgb;

// Runs the picture commands through the fixture's Command, which returns an error text or an empty
// string, then checks the pictures held by the engine and the files left in dir_. Many inputs are
// computed from pixel coordinates, so the expected value of an output pixel can be worked out
// again from its source position. Read decodes an output file for checks on pixels, and Bytes
// returns it raw for checks on headers or identical content. Commands build on files and state
// left by earlier ones, so the order of calls within a test matters.
class ToolsTest : public GraphicsFixture {
 protected:
  Surface Read(const std::string& name, BmpHeaderInfo* info = nullptr) {
    std::string data;
    Surface s;
    BmpHeaderInfo i;
    // An unreadable file skips the decode and leaves the Surface as constructed, so a missing
    // output shows up as a wrong size.
    if (ReadHostFile(dir_ + "/" + name, &data))
      DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, info ? info : &i);
    return s;
  }
  std::string Bytes(const std::string& name) {
    std::string data;
    ReadHostFile(dir_ + "/" + name, &data);
    return data;
  }
};

void Paint(Surface& s, const std::function<uint32_t(int, int)>& f) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint32_t c = f(x, y);
      // Pixels are stored blue, green, red, so the low byte of the colour goes first: 0x336699
      // becomes 99, 66, 33.
      uint8_t* p = s.Row(y) + x * 3;
      p[0] = c & 255;
      p[1] = (c >> 8) & 255;
      p[2] = (c >> 16) & 255;
    }
}

TEST_F(ToolsTest, ScreenshotsAreAreaAveragedCopies) {
  // Blocks of 4 x 4 whose sixteen values average to a fraction.
  auto v = [](int x, int y) { return (x * 7 + y * 13) & 255; };
  Paint(e_.display, [&](int x, int y) { return Rgb(v(x, y), 255 - v(x, y), 9); });
  ASSERT_EQ(Command("getscreenshot", "160,120"), "");
  const ImageRecord& shot = e_.graphics.screenshot;
  ASSERT_EQ(shot.width(), 160);
  ASSERT_EQ(shot.height(), 120);
  for (int j : {0, 37, 119})
    for (int i : {0, 81, 159}) {
      int sum = 0;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) sum += v(4 * i + x, 4 * j + y);
      // Adding 8, half of 16, rounds to nearest. The inverse needs its own sum because halves
      // round up on both sides: a sum of 24 gives a mean of 2 and an inverse of 4064 / 16 = 254,
      // not 253.
      const int mean = (sum + 8) / 16, inverse = (16 * 255 - sum + 8) / 16;
      EXPECT_EQ(At(shot.surface, i, j), Rgb(mean, inverse, 9)) << i << "," << j;
    }
  ASSERT_EQ(Command("savescreenshot2", "\"a.bmp\""), "");
  ASSERT_EQ(Command("savescreenshot2", "\"b.bmp\""), "");
  EXPECT_EQ(Bytes("a.bmp"), Bytes("b.bmp"));
  EXPECT_EQ(Read("a.bmp").width, 160);
  ASSERT_EQ(Command("savescreenshot", "\"c.bmp\""), "");
  EXPECT_EQ(Bytes("c.bmp"), Bytes("a.bmp"));
  EXPECT_FALSE(shot.has_surface);  // gone after savescreenshot
  ASSERT_EQ(Command("savescreenshot2", "\"d.bmp\""), "");
  EXPECT_EQ(Bytes("d.bmp"), "");  // nothing to write
  // The earlier picture is already gone, so a new one is taken; otherwise the last check would
  // hold without deletescreenshot doing anything.
  ASSERT_EQ(Command("getscreenshot", "8,8"), "");
  ASSERT_EQ(Command("deletescreenshot", ""), "");
  EXPECT_FALSE(shot.has_surface);
}

TEST(HalftoneStretch, WeighsPartlyCoveredPixels) {
  Surface src, dst;
  src.Create(3, 1);
  Paint(src, [](int x, int) { return Rgb(x == 0 ? 30 : x == 1 ? 90 : 240, 0, 0); });
  dst.Create(2, 1);
  HalftoneStretch(src, dst);
  // Each destination pixel covers one and a half source pixels.
  EXPECT_EQ(At(dst, 0, 0), Rgb((2 * 30 + 90 + 1) / 3, 0, 0));
  // Weights are doubled to stay whole: a fully covered pixel counts 2 and a half covered one 1.
  // The left result is 150 / 3 = 50, this one 570 / 3 = 190, and the added 1 rounds to nearest.
  EXPECT_EQ(At(dst, 1, 0), Rgb((90 + 2 * 240 + 1) / 3, 0, 0));
  dst.Create(6, 1);  // enlarging repeats the pixels
  HalftoneStretch(src, dst);
  EXPECT_EQ(At(dst, 2, 0), Rgb(90, 0, 0));
  EXPECT_EQ(At(dst, 5, 0), Rgb(240, 0, 0));
}

TEST_F(ToolsTest, BmpcutWritesTilesRowByRow) {
  File("a.bmp", Bmp24(6, 4, [](int x, int y) { return Rgb(x, y, 0); }));
  ASSERT_EQ(Command("bmpcut", "\"a.bmp\",3,2"), "");
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      // The name is an underscore, the full source name, the column, the row and another
      // extension: column 2 of row 1 is _a.bmp21.bmp.
      const Surface t = Read("_a.bmp" + std::to_string(c) + std::to_string(r) + ".bmp");
      ASSERT_EQ(t.width, 2) << c << r;
      ASSERT_EQ(t.height, 2);
      // Red holds the source x and green the source y. Tile (2, 1) starts at source (4, 2), so its
      // pixel (1, 0) must read red 5, green 2.
      EXPECT_EQ(At(t, 1, 0), Rgb(2 * c + 1, 2 * r, 0));
      EXPECT_EQ(At(t, 0, 1), Rgb(2 * c, 2 * r + 1, 0));
    }
  ASSERT_EQ(Command("bmpcut", "\"a.bmp\",0,2"), "");  // no tiles, no error
  EXPECT_EQ(Command("bmpcut", "\"none.bmp\",2,2"), "读取错误|无法打开文件none.bmp。");
}

TEST_F(ToolsTest, ChainbmpBuildsAStrip) {
  File("p100.bmp", FlatBmp(100, 10, 0x110000));
  File("p50.bmp", FlatBmp(50, 10, 0x002200));
  File("p30.bmp", FlatBmp(30, 10, 0x000033));
  for (const char* f : {"p100.bmp", "p50.bmp", "p30.bmp"})
    ASSERT_EQ(Command("chainbmp", std::string("\"") + f + "\""), "");
  const Surface s = Read("out.bmp");
  ASSERT_EQ(s.width, 180);
  ASSERT_EQ(s.height, 10);
  EXPECT_EQ(At(s, 99, 5), 0x110000u);
  // Each picture is added on the right, so the second starts at column 100 and the third at 100 +
  // 50 = 150.
  EXPECT_EQ(At(s, 100, 5), 0x002200u);
  EXPECT_EQ(At(s, 150, 5), 0x000033u);
  ASSERT_EQ(Command("chainbmp", "\"none.bmp\""), "");  // unreadable: the strip stays
  EXPECT_EQ(Read("out.bmp").width, 180);
}

TEST_F(ToolsTest, ChainbmpKeepsAnEightBitPictureAsItIs) {
  BmpSpec b;
  b.width = 5;
  b.height = 2;
  b.bits = 8;
  b.palette.assign(256, 0);
  b.palette[7] = 0x336699;
  b.value = [](int, int) { return 7u; };
  File("pal.bmp", Bmp(b));
  ASSERT_EQ(Command("chainbmp", "\"pal.bmp\""), "");
  const std::string out = Bytes("out.bmp");
  ASSERT_GE(out.size(), 54u + 1024u);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(out[at])) | uint32_t(uint8_t(out[at + 1])) << 8 | uint32_t(uint8_t(out[at + 2])) << 16 |
           uint32_t(uint8_t(out[at + 3])) << 24;
  };
  EXPECT_EQ(u32(10), 54u + 1024u);
  EXPECT_EQ(uint8_t(out[28]), 8);
  // A palette entry is four bytes, blue first, so a little-endian read gives the colour once the
  // fourth byte is masked off. Entry 7 lies at 54 + 28 = 82.
  EXPECT_EQ(u32(54 + 7 * 4) & 0xffffff, 0x336699u);
}

// Renders of one picture on black and on white: opacity a(x, y) / 255 over
// colour c; columns < 10 and >= 30, rows < 5 and rows >= 15 are fully
// transparent.
struct Render {
  static bool Clear(int x, int y) { return x < 10 || x >= 30 || y < 5 || y >= 15; }
  // The value wraps, so one pixel inside the visible area is clear too: (11, 12) gives 220 + 36 =
  // 256, hence 0. Its row and column hold visible pixels and must not be cropped.
  static int A(int x, int y) { return Clear(x, y) ? 0 : (x * 20 + y * 3) % 256; }
  static int C(int x, int) { return 40 + x; }
  static uint32_t Black(int x, int y) {
    const int v = A(x, y) * C(x, y) / 255;
    return Rgb(v, v, v);
  }
  static uint32_t White(int x, int y) {
    // Both renders share the first term, so white minus black is exactly 255 - A, with no rounding
    // error in the expected mask.
    const int v = A(x, y) * C(x, y) / 255 + (255 - A(x, y));
    return Rgb(v, v, v);
  }
};

// Gives the expected mask for one pixel from its renders on black and on white: the mean channel
// difference, 0 for opaque and 255 for fully transparent. Rgb(50, 0, 7) against white gives (765 -
// 57) / 3 = 236.
int Mask(uint32_t b, uint32_t w) {
  if (b == w) return 0;
  int sb = 0, sw = 0;
  for (int c = 0; c < 3; ++c) {
    sb += (b >> (8 * c)) & 255;
    sw += (w >> (8 * c)) & 255;
  }
  return ((sw - sb) / 3) & 255;
}

TEST_F(ToolsTest, Bw2aCropsTransparentSidesAndTopButNotTheBottom) {
  File("pic_b.bmp", Bmp24(40, 20, Render::Black));
  File("pic_w.bmp", Bmp24(40, 20, Render::White));
  ASSERT_EQ(Command("bw2a", "\"pic\""), "");
  const Surface s = Read("out/pic.bmp");
  ASSERT_EQ(s.width, 2 * 20);  // 10 columns off each side
  ASSERT_EQ(s.height, 15);     // 5 rows off the top; the transparent bottom rows stay
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint32_t b = Render::Black(x + 10, y + 5), w = Render::White(x + 10, y + 5);
      ASSERT_EQ(At(s, x, y), b) << x << "," << y;
      const int m = Mask(b, w);
      ASSERT_EQ(At(s, 20 + x, y), Rgb(m, m, m)) << x << "," << y;
    }
  EXPECT_EQ(At(s, 25, 14), Rgb(255, 255, 255));  // a bottom row: fully transparent
}

TEST_F(ToolsTest, Bw2a2UsesWhiteAndBw2a3KeepsThePicture) {
  // White text on black: where the render is pure white the mask is 0.
  auto b = [](int x, int y) { return x == 1 && y == 1 ? 0xffffffu : Rgb(x * 50, y * 60, 7); };
  File("t_b.bmp", Bmp24(4, 3, b));
  ASSERT_EQ(Command("bw2a2", "\"t\""), "");
  Surface s = Read("out/t.bmp");
  ASSERT_EQ(s.width, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int m = Mask(b(x, y), 0xffffff);
      EXPECT_EQ(At(s, 4 + x, y), Rgb(m, m, m)) << x << "," << y;
    }
  // Column 5 is column 1 of the mask half, so this is the pure white pixel (1, 1).
  EXPECT_EQ(At(s, 5, 1), 0u);

  e_.files.MakeDirectory("b");
  e_.files.MakeDirectory("w");
  File("b/q.bmp", Bmp24(40, 20, Render::Black));
  File("w/q.bmp", Bmp24(40, 20, Render::White));
  ASSERT_EQ(Command("bw2a3", "\"q.bmp\""), "");
  s = Read("out/q.bmp");
  EXPECT_EQ(s.width, 80);  // nothing cropped
  EXPECT_EQ(s.height, 20);
  // The opacity here is (300 + 30) % 256 = 74, which makes the mask 255 - 74 = 181.
  const int m = Mask(Render::Black(15, 10), Render::White(15, 10));
  EXPECT_EQ(At(s, 40 + 15, 10), Rgb(m, m, m));
}

TEST_F(ToolsTest, Font2bmpDrawsOneCharacterPerCell) {
  ASSERT_EQ(Command("font2bmp", "\"MS Gothic\",12,24"), "");
  const Surface s = Read("testfont.bmp");
  ASSERT_EQ(s.width, 57 * 12);
  ASSERT_EQ(s.height, 24);
  auto ink = [&](int cell) {
    long sum = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = cell * 12; x < cell * 12 + 12; ++x) sum += s.Row(y)[x * 3];
    return sum;
  };
  EXPECT_EQ(ink(0), 0);  // the space
  // The bound equals ten fully white pixels, so a few faint specks do not pass for a character.
  for (int cell : {1, 11, 36, 56}) EXPECT_GT(ink(cell), 255 * 10) << cell;  // 0, A, Z, colon
  // White on black: every pixel is grey.
  for (int x = 0; x < s.width; ++x) {
    const uint8_t* p = s.Row(12) + x * 3;
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x;
  }
}

TEST_F(ToolsTest, GrptestCountsByteDifferencesInMemoryOrder) {
  // Every pixel (10, 20, 30) except the bottom-left one, whose blue is 5.
  // Memory order starts at the bottom row, so blue runs 5, 10, 10, ...
  File("g.bmp", Bmp24(640, 480, [](int x, int y) { return x == 0 && y == 479 ? Rgb(30, 20, 5) : Rgb(30, 20, 10); }));
  ASSERT_EQ(Command("grptest", "\"g.bmp\""), "");
  // The counts fit comparing each byte with the same channel of the pixel before, starting from 0.
  // Blue goes 0, 5, 10 and gives 5 twice; green and red give 20 and 30 once. The other 921600 - 4
  // bytes differ by 0.
  const std::string want = "\"g.bmp\" " + FromUtf8("解析結果", CodePage::Sjis) +
                           "\r\n0 = 921596\r\n5 = 2\r\n20 = 1\r\n30 = 1\r\n";
  EXPECT_EQ(Bytes("out.txt"), want);
  EXPECT_EQ(At(host_.window_picture(), 100, 100), Rgb(30, 20, 10));
}

}  // namespace
}  // namespace tvl
