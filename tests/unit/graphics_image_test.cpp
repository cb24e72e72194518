// Image records and LoadImage: the BMP reader at every depth, the file
// search (loose files, archives, extraction), the JPEG and PNG decoders, the
// plug-in loader, filters, mask join, the load-error modes and SaveBmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "archive/encoders.h"
#include "graphics/bmp.h"
#include "graphics/picture_budget.h"
#include "graphics/save_bmp.h"
#include "engine_harness.h"
#include "graphics_testing.h"
#include "platform/image_codecs.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Bmp;
using gfxtest::Bmp24;
using gfxtest::BmpSpec;
using gfxtest::FlatBmp;
using gfxtest::GraphicsFixture;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

uint32_t Bgr(const Surface& s, int x, int y) {
  uint8_t p[3];
  PixelBgr(s, x, y, p);
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// ------------------------------------------------------------ BMP reader

TEST(BmpReader, EveryDepthTopRowFirst) {
  // A 3x2 picture: colour of (x, y) is palette entry x + 3y (or that colour
  // written directly).
  const std::vector<uint32_t> colours = {0x102030, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x808080};
  struct Case {
    int bits;
    bool top_down;
  } cases[] = {{24, false}, {24, true}, {32, false}, {16, false}, {8, false}, {4, false}, {1, false}};
  for (const Case& c : cases) {
    BmpSpec b;
    b.width = 3;
    b.height = 2;
    b.bits = c.bits;
    b.top_down = c.top_down;
    std::vector<uint32_t> expect(6);
    if (c.bits >= 24) {
      b.value = [&](int x, int y) { return colours[static_cast<size_t>(x + 3 * y)]; };
      expect = colours;
    } else if (c.bits == 16) {
      // 5-5-5 words; 5-bit values v widen to (v << 3) | (v >> 2).
      b.value = [](int x, int y) { return static_cast<uint32_t>((x + 3 * y) * 0x0421 + 1); };
      for (int i = 0; i < 6; ++i) {
        const uint32_t w = static_cast<uint32_t>(i * 0x0421 + 1);
        auto wide = [](uint32_t v) { return (v << 3) | (v >> 2); };
        expect[static_cast<size_t>(i)] = wide((w >> 10) & 31) << 16 | wide((w >> 5) & 31) << 8 | wide(w & 31);
      }
    } else if (c.bits == 1) {
      b.palette = {0x112233, 0xaabbcc};
      b.value = [](int x, int y) { return static_cast<uint32_t>((x + y) & 1); };
      for (int i = 0; i < 6; ++i) expect[static_cast<size_t>(i)] = ((i % 3 + i / 3) & 1) ? 0xaabbcc : 0x112233;
    } else {
      b.palette = colours;
      b.colors_used = 6;  // fewer entries than the depth's default
      b.value = [](int x, int y) { return static_cast<uint32_t>(x + 3 * y); };
      expect = colours;
    }
    const std::string file = Bmp(b);
    Surface s;
    BmpHeaderInfo info;
    ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &s, &info)) << c.bits;
    EXPECT_EQ(s.bits, c.bits);
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(info.x_resolution, 2835);
    if (c.bits <= 8) {
      EXPECT_EQ(s.palette.size(), size_t{4} << c.bits);
    }
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Bgr(s, x, y), expect[static_cast<size_t>(x + 3 * y)]) << c.bits << " bits at " << x << "," << y;
  }
}

TEST(BmpReader, RefusesBadHeadersAndShortData) {
  const std::string good = FlatBmp(3, 3, 0x123456);  // rows of 9 bytes and 3 of padding
  auto patch32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  auto decode = [](const std::string& f) {
    Surface s;
    BmpHeaderInfo info;
    return DecodeBmp(reinterpret_cast<const uint8_t*>(f.data()), f.size(), &s, &info);
  };
  EXPECT_TRUE(decode(good));
  // The padding of the last row may be missing, no more.
  EXPECT_TRUE(decode(good.substr(0, good.size() - 3)));
  EXPECT_FALSE(decode(good.substr(0, good.size() - 4)));
  EXPECT_FALSE(decode(good.substr(0, 53)));
  EXPECT_FALSE(decode(patch32(good, 18, 0)));              // width 0
  EXPECT_FALSE(decode(patch32(good, 22, 0)));              // height 0
  EXPECT_FALSE(decode(patch32(good, 18, 0x7fffffff)));     // huge width
  EXPECT_FALSE(decode(patch32(good, 18, 40000)));          // rows past the end
  EXPECT_FALSE(decode(patch32(good, 14, 12)));             // header shorter than 40 bytes
  EXPECT_FALSE(decode(patch32(good, 14, 0xfffffff0)));     // header past the end
  EXPECT_FALSE(decode(patch32(good, 46, 0x40000000)));     // palette past the end
  std::string bits = good;
  bits[28] = 7;
  EXPECT_FALSE(decode(bits));
  // Compressions without a decoder for the depth are refused, not left black:
  // RLE8 and RLE4 need 8 and 4 bits, BITFIELDS 16 or 32; 4 and 5 (JPEG and
  // PNG inside a BMP) and unknown numbers are never decoded.
  for (uint32_t compression : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 0x40000000u})
    EXPECT_FALSE(decode(patch32(good, 30, compression))) << compression;
}

// A BMP assembled field by field: the information header of header_size
// bytes (fields past the 40 standard ones from `tail`, e.g. the masks of a
// V4 or V5 header), then `extra` (masks after a 40-byte header, a palette)
// and the pixel data as given.
std::string RawBmp(int32_t width, int32_t height, int bits, uint32_t compression, const std::string& data,
                   const std::string& extra = "", uint32_t header_size = 40, const std::string& tail = "",
                   uint32_t colors_used = 0) {
  using gfxtest::Put16;
  using gfxtest::Put32;
  std::string h;
  Put32(h, header_size);
  Put32(h, static_cast<uint32_t>(width));
  Put32(h, static_cast<uint32_t>(height));
  Put16(h, 1);
  Put16(h, static_cast<uint32_t>(bits));
  Put32(h, compression);
  Put32(h, static_cast<uint32_t>(data.size()));
  Put32(h, 2835);
  Put32(h, 2835);
  Put32(h, colors_used);
  Put32(h, 0);
  h += tail;
  h.resize(header_size, '\0');
  std::string out = "BM";
  Put32(out, static_cast<uint32_t>(14 + h.size() + extra.size() + data.size()));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(14 + h.size() + extra.size()));
  return out + h + extra + data;
}

std::string Words32(std::initializer_list<uint32_t> v) {
  std::string s;
  for (uint32_t x : v) gfxtest::Put32(s, x);
  return s;
}
std::string Words16(std::initializer_list<uint32_t> v) {
  std::string s;
  for (uint32_t x : v) gfxtest::Put16(s, x);
  return s;
}

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bin(const char (&s)[N]) {
  return std::string(s, N - 1);
}

bool DecodeString(const std::string& f, Surface* s) {
  BmpHeaderInfo info;
  return DecodeBmp(reinterpret_cast<const uint8_t*>(f.data()), f.size(), s, &info);
}

// Blue, green, red and alpha bytes of a 32-bit surface pixel.
uint32_t Bgra(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 4;
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST(BmpReader, BitfieldsWithAnyMasks) {
  struct Case {
    const char* name;
    std::string file;
    int bits;  // of the surface
    std::vector<uint32_t> want;  // 2x2, top row first: 0xRRGGBB, or 0xAARRGGBB at 32 bits
  };
  // Masks of a V4/V5 header (red, green, blue, alpha), then its colour space.
  const std::string v5_masks = Words32({0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}) + "BGRs";
  const Case cases[] = {
      // 32 bits, 40-byte header, masks behind it in an unusual order (XBGR
      // as red in the second byte): no alpha mask, so alpha 0.
      {"32-bit, masks after the header",
       RawBmp(4, 2, 32, 3,
              Words32({0x00000100, 0x00020000, 0xff000000, 0x7f7f7f00}) +  // bottom row
                  Words32({0x0000ff00, 0x00ff0000, 0x00000000, 0x12345678}),
              Words32({0x0000ff00, 0x00ff0000, 0xff000000})),
       32,
       {0x00ff0000, 0x0000ff00, 0x00000000, 0x00563412, 0x00010000, 0x00000200, 0x000000ff, 0x007f7f7f}},
      // The V5 header ImageMagick writes for pictures with transparency.
      {"32-bit V5 with alpha",
       RawBmp(2, 2, 32, 3, Words32({0x80ff0000, 0xff00ff00, 0x000000ff, 0x40ffffff}), "", 124, v5_masks),
       32,
       {0x000000ff, 0x40ffffff, 0x80ff0000, 0xff00ff00}},
      {"32-bit V4 top-down",
       RawBmp(2, -2, 32, 3, Words32({0x80ff0000, 0xff00ff00, 0x000000ff, 0x40ffffff}), "", 108, v5_masks),
       32,
       {0x80ff0000, 0xff00ff00, 0x000000ff, 0x40ffffff}},
      // 2:10:10:10: ten-bit channels keep their top eight bits.
      {"32-bit ten-bit channels",
       RawBmp(4, 2, 32, 6, Words32({0xc0000000, 0x3ff00000, 0x000ffc00, 0x000003ff}) +
                               Words32({0x20080201, 0x00000000, 0xffffffff, 0x40100401}),
              Words32({0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000})),
       32,
       {0x00808080, 0x00000000, 0xffffffff, 0x55000000, 0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff}},
      // 5-6-5 words: five and six bits widen by repeating their top bits.
      {"16-bit 565", RawBmp(2, 2, 16, 3, Words16({0x001f, 0x8410, 0xf800, 0x07e0}), Words32({0xf800, 0x07e0, 0x001f})),
       24,
       {0xff0000, 0x00ff00, 0x0000ff, 0x8482 << 8 | 0x84}},
      // 4-4-4-4 with an alpha mask (compression 6); the alpha of a 16-bit
      // picture is not kept (the surface has 24 bits).
      {"16-bit 4444", RawBmp(2, 2, 16, 6, Words16({0xf00a, 0x0a00, 0x00a0, 0x1234}), Words32({0x0f00, 0x00f0, 0x000f, 0xf000})),
       24,
       {0x00aa00, 0x223344, 0x0000aa, 0xaa0000}},
      // A V3 (56-byte) header holds the masks itself, with an alpha mask; a
      // mask of 0 gives 0.
      {"16-bit V3, no green", RawBmp(1, 2, 16, 3, Words16({0x7fff, 0}) + Words16({0xffff, 0}), "", 56,
                                    Words32({0x7c00, 0, 0x001f, 0x8000})),
       24,
       {0xff00ff, 0xff00ff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    ASSERT_TRUE(DecodeString(c.file, &s));
    ASSERT_EQ(s.bits, c.bits);
    const int w = s.width;
    ASSERT_EQ(static_cast<size_t>(w * s.height), c.want.size());
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t got = c.bits == 32 ? Bgra(s, x, y) : Bgr(s, x, y);
        EXPECT_EQ(got, c.want[static_cast<size_t>(x + w * y)]) << std::hex << "at " << x << "," << y;
      }
  }
  // Rows cut short and masks past the end are refused.
  const std::string good = RawBmp(2, 2, 16, 3, Words16({1, 2, 3, 4}), Words32({0xf800, 0x07e0, 0x001f}));
  Surface s;
  EXPECT_TRUE(DecodeString(good, &s));
  EXPECT_FALSE(DecodeString(good.substr(0, good.size() - 3), &s));
  EXPECT_TRUE(s.pixels.empty());
  EXPECT_FALSE(DecodeString(RawBmp(2, 2, 16, 3, "", "\xff\xff"), &s));
}

// Run-length pictures, bottom row first: runs, absolute runs with their
// padding, end of line, delta and end of picture; what the data leaves out
// stays index 0, and nothing is written outside the picture.
TEST(BmpReader, RunLengthCoded) {
  struct Case {
    const char* name;
    int bits;
    int32_t height;
    std::string data;
    std::vector<std::string> rows;  // palette indices, top row first, as hex digits
  };
  const Case cases[] = {
      {"RLE8", 8, 4,
       Bin("\x03\x05"                          // run of three 5s
                   "\x00\x03\x01\x02\x03\x00"  // three given pixels and a pad byte
                   "\x00\x00"                  // end of the bottom row (it was full)
                   "\x02\x07\x00\x00"          // two 7s, end of line
                   "\x00\x02\x01\x01"          // delta one right, one up
                   "\x09\x04"                  // a run past the right edge is cut
                   "\x00\x01"                  // end of the picture
                   "\x04\x09"),                // ignored after the end
       {"044444", "000000", "770000", "555123"}},
      {"RLE4", 4, 3,
       Bin("\x05\x12"                  // 1 2 1 2 1
                   "\x00\x00"
                   "\x00\x05\xab\xcd\xe0\x00"  // five given pixels, a pad byte
                   "\x00\x00"
                   "\x03\xf0"                  // f 0 f, the rest of the row left 0
                   "\x00\x01"),
       {"f0f000", "abcde0", "121210"}},
      // An absolute run longer than the row, a delta past the top and data
      // that simply stops: each ends quietly within the picture.
      {"RLE8 overruns", 8, 2,
       Bin("\x00\x08\x01\x02\x03\x04\x05\x06\x07\x08"
                   "\x00\x02\x00\xff"
                   "\x01\x09"),
       {"000000", "123456"}},
      {"RLE4 cut short", 4, 2, Bin("\x04\x34\x00\x00\x02"), {"000000", "343400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = 6;
    std::string palette;
    for (uint32_t i = 0; i < 16; ++i) gfxtest::Put32(palette, i * 0x111111);
    Surface s;
    ASSERT_TRUE(DecodeString(RawBmp(width, c.height, c.bits, c.bits == 8 ? 1 : 2, c.data, palette, 40, "", 16), &s));
    ASSERT_EQ(s.bits, c.bits);
    ASSERT_EQ(s.palette.size(), size_t{4} << c.bits);
    for (int y = 0; y < c.height; ++y) {
      std::string got;
      for (int x = 0; x < width; ++x) {
        const unsigned index = c.bits == 8 ? s.Row(y)[x] : (x & 1 ? s.Row(y)[x / 2] & 15 : s.Row(y)[x / 2] >> 4);
        got += c.bits == 8 ? Format("%02x", index) : Format("%x", index);
        EXPECT_EQ(Bgr(s, x, y), (index < 16 ? index : 0) * 0x111111u);
      }
      if (c.bits == 8) {
        std::string want;
        for (char ch : c.rows[static_cast<size_t>(y)]) want += std::string("0") + ch;
        EXPECT_EQ(got, want) << "row " << y;
      } else {
        EXPECT_EQ(got, c.rows[static_cast<size_t>(y)]) << "row " << y;
      }
    }
  }
  // Run-length data is stored bottom-up only.
  Surface s;
  const std::string one_colour(4, '\0');
  EXPECT_FALSE(DecodeString(RawBmp(2, -2, 8, 1, Bin("\x02\x01\x00\x01"), one_colour, 40, "", 1), &s));
  EXPECT_FALSE(DecodeString(RawBmp(2, -2, 4, 2, Bin("\x02\x11\x00\x01"), one_colour, 40, "", 1), &s));
  EXPECT_TRUE(DecodeString(RawBmp(2, 2, 8, 1, Bin("\x02\x01\x00\x01"), one_colour, 40, "", 1), &s));
  EXPECT_TRUE(DecodeString(RawBmp(2, 2, 4, 2, Bin("\x02\x11\x00\x01"), one_colour, 40, "", 1), &s));
}

// Pictures written by ImageMagick, when it is installed: with transparency
// it writes a V5 header with BITFIELDS masks, and RLE8 on request.
TEST(BmpReader, ImageMagickPictures) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string dir = MakePrivateTempDir();
  const std::string pixels = "-size 1x1 xc:red xc:lime xc:blue 'xc:rgba(255,255,255,0.5)' +append";
  struct Case {
    std::string args, file;
    std::vector<uint32_t> want;  // 0xAARRGGBB at 32 bits, else 0xRRGGBB
  };
  const Case cases[] = {
      {pixels + " -define bmp:format=bmp4", "v4.bmp", {0xffff0000, 0xff00ff00, 0xff0000ff, 0x7fffffff}},
      {pixels, "default.bmp", {0xffff0000, 0xff00ff00, 0xff0000ff, 0x7fffffff}},
      {"-size 1x1 xc:red xc:lime xc:blue xc:red xc:red xc:red +append -type Palette -compress RLE", "rle.bmp",
       {0xff0000, 0x00ff00, 0x0000ff, 0xff0000, 0xff0000, 0xff0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    ASSERT_EQ(std::system(("convert " + c.args + " " + path).c_str()), 0);
    std::string data;
    ASSERT_TRUE(ReadHostFile(path, &data));
    Surface s;
    BmpHeaderInfo info;
    ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info));
    EXPECT_NE(info.compression, 0u);
    ASSERT_EQ(static_cast<size_t>(s.width), c.want.size());
    for (int x = 0; x < s.width; ++x) {
      const uint32_t got = s.bits == 32 ? Bgra(s, x, 0) : Bgr(s, x, 0);
      // ImageMagick rounds half transparency either way.
      if ((c.want[static_cast<size_t>(x)] >> 24) == 0x7f) {
        EXPECT_NEAR(double(got >> 24), 127.5, 1) << x;
      }
      EXPECT_EQ(got & 0xffffff, c.want[static_cast<size_t>(x)] & 0xffffff) << std::hex << x;
      if ((c.want[static_cast<size_t>(x)] >> 24) == 0xff) {
        EXPECT_EQ(got >> 24, 0xffu) << x;
      }
    }
  }
  RemoveTree(dir);
}

TEST(BmpReader, LongerInformationHeadersAreSkipped) {
  // A 108-byte (V4) header: the pixels follow it, not byte 54.
  std::string f = FlatBmp(2, 2, 0xabcdef);
  std::string v4 = f.substr(0, 54) + std::string(68, '\0') + f.substr(54);
  v4[14] = 108;
  Surface s;
  BmpHeaderInfo info;
  ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(v4.data()), v4.size(), &s, &info));
  EXPECT_EQ(At(s, 1, 1), 0xabcdefu);
}

// ------------------------------------------------------------- records

TEST(ImageRecordOps, CellWidthAndTransparency) {
  ImageRecord r;
  EXPECT_EQ(CellWidth(r), 0);
  CreateSurface(r, 400, 2, 24);
  r.trans_mode = kTransAlpha;
  r.cell_count = 2;
  EXPECT_EQ(CellWidth(r), 100);
  r.trans_mode = kTransCopy;
  EXPECT_EQ(CellWidth(r), 200);

  // 4x1 picture, 2 cells of 2 pixels: key tests look at the current cell.
  ImageRecord k;
  CreateSurface(k, 4, 1, 24);
  const uint32_t px[4] = {0x0000ff, 0x00ff00, 0x00ff00, 0x0000ff};
  for (int x = 0; x < 4; ++x) {
    uint8_t* p = k.surface.Row(0) + x * 3;
    p[0] = px[x] & 0xff;
    p[1] = (px[x] >> 8) & 0xff;
    p[2] = px[x] >> 16;
  }
  k.cell_count = 2;
  struct Case {
    int mode, cell, x, expect;
  } cases[] = {
      {kTransCopy, 0, 0, 0},     {kTransLeftUp, 0, 0, 1},  {kTransLeftUp, 0, 1, 0},
      {kTransLeftUp, 1, 1, 1},   {kTransRightUp, 1, 1, 1}, {kTransRightUp, 1, 0, 0},
      {kTransKey, 0, 1, 1},      {kTransKey, 0, 0, 0},     {kTransKey, 5, 0, 1},  // cell past the end: the last
  };
  k.key_red = 0;
  k.key_green = 255;
  k.key_blue = 0;
  for (const Case& c : cases) {
    k.trans_mode = c.mode;
    k.cell = c.cell;
    EXPECT_EQ(IsTransparentAt(k, c.x, 0), c.expect) << c.mode << " " << c.cell << " " << c.x;
  }
  // Alpha layout: transparent where the mask's blue byte is above 240.
  ImageRecord a;
  CreateSurface(a, 4, 1, 24);
  a.trans_mode = kTransAlpha;
  a.surface.Row(0)[2 * 3] = 241;
  a.surface.Row(0)[3 * 3] = 240;
  EXPECT_EQ(IsTransparentAt(a, 0, 0), 1);
  EXPECT_EQ(IsTransparentAt(a, 1, 0), 0);
}

TEST(ImageRecordOps, InitReleaseReset) {
  ImageRecord r;
  r.spec = "x.bmp";
  r.alpha = 10;
  r.cell_count = 3;
  r.cell_intervals = {1, 2, 3};
  ReleaseImage(r);  // no surface: nothing changes
  EXPECT_EQ(r.spec, "x.bmp");
  CreateSurface(r, 2, 2, 24);
  r.is_string_image = true;
  ReleaseImage(r);
  EXPECT_FALSE(r.has_surface);
  EXPECT_TRUE(r.spec.empty());
  EXPECT_FALSE(r.is_string_image);
  EXPECT_EQ(r.alpha, 10);  // other fields stay
  ResetImage(r);
  EXPECT_EQ(r.alpha, -1);
  EXPECT_EQ(r.cell_count, 1);
  EXPECT_EQ(r.trans_mode, kTransCopy);
  EXPECT_TRUE(r.cell_intervals.empty());
}

// -------------------------------------------------------------- loading

class LoadImageTest : public GraphicsFixture {};

TEST_F(LoadImageTest, TagsAndCellsReachTheRecord) {
  File("x.bmp", FlatBmp(400, 2, 0x010203));
  ImageRecord r;
  static_cast<VirtualClock&>(host_.clock()).Advance(1234);
  ASSERT_EQ(Load(r, ":a/2,100,0;x.bmp"), "");
  EXPECT_EQ(r.cell_count, 2);
  EXPECT_EQ(CellWidth(r), 100);
  EXPECT_EQ(r.trans_mode, kTransAlpha);
  EXPECT_EQ(r.anim_start, 1234u);
  ImageRecord d;
  e_.graphics.default_trans_mode = kTransAlpha;
  ASSERT_EQ(Load(d, "x.bmp"), "");  // no tag: the default mode, no animation start
  EXPECT_EQ(d.trans_mode, kTransAlpha);
  EXPECT_EQ(d.anim_start, 0u);
  ImageRecord p;
  ASSERT_EQ(Load(p, "*5"), "");
  EXPECT_EQ(p.width(), 1);
  EXPECT_EQ(p.trans_mode, kTransLeftUp);
  EXPECT_EQ(p.spec, "*5");
}

// Records loading the same spec share one decoded picture; a write gives
// the writer its own copy; a changed file, or a picture nobody holds any
// more, is decoded anew.
TEST_F(LoadImageTest, SameSpecSharesOneDecodedPicture) {
  // Grey levels: the mask half has three equal bytes per pixel.
  File("s.bmp", Bmp24(64, 32, [](int x, int y) { return uint32_t((x * 4 + y) & 255) * 0x010101u; }));
  const int64_t before = PixelBuffer::LiveBytes();
  ImageRecord a, b, c;
  ASSERT_EQ(Load(a, ":a;s.bmp"), "");
  ASSERT_TRUE(a.split_mask);
  const int64_t one = PixelBuffer::LiveBytes() - before;
  EXPECT_EQ(one, int64_t(a.surface.pixels.size() + a.mask.pixels.size()));
  EXPECT_LT(one, 64 * 32 * 3);  // colour half plus a one-byte mask: half the one-surface size
  ASSERT_EQ(Load(b, ":a;s.bmp"), "");
  EXPECT_TRUE(b.surface.pixels.SameBlock(a.surface.pixels));
  EXPECT_TRUE(b.mask.pixels.SameBlock(a.mask.pixels));
  EXPECT_EQ(PixelBuffer::LiveBytes() - before, one);
  EXPECT_EQ(b.trans_mode, kTransAlpha);
  EXPECT_EQ(CellWidth(b), 32);
  // Another spec of the same file is a picture of its own.
  ASSERT_EQ(Load(c, ":c;s.bmp"), "");
  EXPECT_FALSE(c.surface.pixels.SameBlock(a.surface.pixels));
  // Copy on write: b changes, a keeps the file's pixels.
  const uint32_t a0 = At(a.surface, 0, 0);
  b.surface.Row(0)[0] ^= 0xff;
  EXPECT_FALSE(b.surface.pixels.SameBlock(a.surface.pixels));
  EXPECT_EQ(At(a.surface, 0, 0), a0);
  // A picture written in place by its only holder is not handed out again.
  ResetImage(b);
  ResetImage(c);
  a.surface.Row(0)[0] ^= 0xff;
  ImageRecord d;
  ASSERT_EQ(Load(d, ":a;s.bmp"), "");
  EXPECT_FALSE(d.surface.pixels.SameBlock(a.surface.pixels));
  EXPECT_EQ(At(d.surface, 0, 0), a0);
  // The file changes while d still holds the old picture: the new load reads it.
  File("s.bmp", FlatBmp(64, 32, 0x123456));
  ImageRecord f;
  ASSERT_EQ(Load(f, ":a;s.bmp"), "");
  EXPECT_FALSE(f.surface.pixels.SameBlock(d.surface.pixels));
  EXPECT_EQ(At(f.surface, 0, 0), 0x123456u);
  EXPECT_EQ(At(d.surface, 0, 0), a0);
  // Nothing is kept once every record has let go.
  ResetImage(a);
  ResetImage(d);
  ResetImage(f);
  EXPECT_EQ(PixelBuffer::LiveBytes(), before);
}

// A record that gets a new blank surface of the same size reuses its block
// in place: the picture it held is gone, and loading it again must decode
// it anew rather than hand out the blanked bytes.
TEST_F(LoadImageTest, ABlockBlankedInPlaceIsNotHandedOutAgain) {
  File("p.bmp", FlatBmp(40, 30, 0x405060));
  ImageRecord a;
  ASSERT_EQ(Load(a, "p.bmp"), "");
  ASSERT_EQ(At(a.surface, 5, 5), 0x405060u);
  CreateSurface(a, 40, 30, 24);
  ASSERT_EQ(At(a.surface, 5, 5), 0u);
  ImageRecord b;
  ASSERT_EQ(Load(b, "p.bmp"), "");
  EXPECT_FALSE(b.surface.pixels.SameBlock(a.surface.pixels));
  EXPECT_EQ(At(b.surface, 5, 5), 0x405060u);
}

// Sizes a file cannot hold are refused before decoding, with the load
// error; a real flat picture of 4000 x 4000 (tiny as a PNG) still loads; the
// total picture memory has a budget.
TEST_F(LoadImageTest, PictureSizesAndTheBudget) {
  // A JPEG of 336 bytes that declares 8192 x 8192 (baseline frame header).
  std::string jpeg = "\xff\xd8\xff\xc0";
  jpeg += std::string("\x00\x11\x08\x20\x00\x20\x00\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 17);
  jpeg.resize(334, '\0');
  jpeg += "\xff\xd9";
  File("big.jpg", jpeg);
  int64_t w = 0, h = 0;
  ASSERT_TRUE(DeclaredPictureSize("jpg", reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &w, &h));
  EXPECT_EQ(w, 8192);
  EXPECT_EQ(h, 8192);
  ImageRecord j;
  EXPECT_EQ(Load(j, "big.jpg"), "错误|读取失败!");
  EXPECT_FALSE(j.has_surface);
  // A BMP header declaring 8192 x 8192 over a few bytes of pixels.
  std::string bmp = FlatBmp(4, 4, 0x102030);
  const uint32_t side = 8192;
  std::memcpy(&bmp[18], &side, 4);
  std::memcpy(&bmp[22], &side, 4);
  File("big.bmp", bmp);
  ImageRecord b;
  EXPECT_EQ(Load(b, "big.bmp"), "错误|读取失败!");
  // A flat 4000 x 4000 PNG is a few kilobytes and loads.
  Surface flat;
  flat.Create(4000, 4000);
  flat.Fill(0x336699);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(flat, {}, &png));
  EXPECT_LT(png.size(), 200000u);
  File("flat.png", std::string(png.begin(), png.end()));
  ImageRecord p;
  ASSERT_EQ(Load(p, ":c;flat.png"), "");
  EXPECT_EQ(p.width(), 4000);
  EXPECT_EQ(At(p.surface, 3999, 3999), 0x336699u);
  ResetImage(p);
  flat = Surface();
  // The budget: 10 MiB leave no room for a 1200 x 1200 picture (4.3 MB as
  // colour) beside one already held, and room for it alone.
  File("mid.bmp", FlatBmp(1200, 1200, 0x445566));
  ASSERT_EQ(setenv("TVL_PICTURE_BUDGET_MB", "10", 1), 0);
  ImageRecord m1, m2;
  EXPECT_EQ(Load(m1, ":c;mid.bmp"), "");
  EXPECT_EQ(Load(m2, ":l;mid.bmp"), "错误|读取失败!");
  ResetImage(m1);
  EXPECT_EQ(Load(m2, ":l;mid.bmp"), "");
  unsetenv("TVL_PICTURE_BUDGET_MB");
  EXPECT_EQ(PictureBudgetBytes(), kPictureBudgetBytes);
}

TEST_F(LoadImageTest, SameSpecIsNotReloaded) {
  File("x.bmp", FlatBmp(2, 1, 0x111111));
  ImageRecord r;
  ASSERT_EQ(Load(r, ":c;x.bmp"), "");
  r.cell = 1;
  File("x.bmp", FlatBmp(2, 1, 0x222222));
  ASSERT_EQ(Load(r, ":c;x.bmp"), "");
  EXPECT_EQ(r.cell, 0);
  EXPECT_EQ(At(r.surface, 0, 0), 0x111111u);
  ASSERT_EQ(Load(r, ":c ;x.bmp"), "");  // any difference reloads
  EXPECT_EQ(At(r.surface, 0, 0), 0x222222u);
}

TEST_F(LoadImageTest, BrightnessAndColourFilters) {
  // Two cells of 2 pixels; only the first cell is filtered.
  File("p.bmp", Bmp24(4, 1, [](int x, int) { return x < 2 ? 0xc86432u : 0xc86432u; }));
  ImageRecord r;
  ASSERT_EQ(Load(r, "<b128>:c/2,0,3;p.bmp"), "");
  EXPECT_EQ(At(r.surface, 1, 0), gfxtest::Rgb(200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255));
  EXPECT_EQ(At(r.surface, 2, 0), 0xc86432u);
  ImageRecord b;
  ASSERT_EQ(Load(b, "<b400>p.bmp"), "");  // saturates at 255
  EXPECT_EQ(At(b.surface, 0, 0), gfxtest::Rgb(255, 100 * 400 / 255, 50 * 400 / 255));
  ImageRecord c;
  ASSERT_EQ(Load(c, "<rgb 255,128,0 b510>p.bmp"), "");  // brightness first, then the colour filter
  EXPECT_EQ(At(c.surface, 0, 0), gfxtest::Rgb(255, 200 * 128 / 255, 0));
  BmpSpec pal;
  pal.bits = 8;
  pal.palette = {0xffffff};
  pal.colors_used = 1;
  File("pal.bmp", Bmp(pal));
  ImageRecord d;
  EXPECT_EQ(Load(d, "<b10>pal.bmp"), "错误|非全彩图像无法使用滤镜");
}

TEST_F(LoadImageTest, MaskJoin) {
  File("pic.bmp", FlatBmp(3, 2, 0x336699));
  File("mask.bmp", FlatBmp(2, 1, 0x808080));  // smaller than the picture
  ImageRecord r;
  ASSERT_EQ(Load(r, ":mmask.bmp;pic.bmp"), "");
  EXPECT_EQ(r.trans_mode, kTransAlpha);
  EXPECT_EQ(r.width(), 6);
  EXPECT_EQ(CellWidth(r), 3);
  EXPECT_TRUE(r.split_mask);  // kept as colour and an 8-bit mask
  const Surface whole = Picture24(r);
  EXPECT_EQ(At(whole, 2, 1), 0x336699u);
  EXPECT_EQ(At(whole, 3, 0), 0x808080u);
  EXPECT_EQ(At(whole, 5, 0), 0u);  // beyond the mask: black, opaque
  EXPECT_EQ(At(whole, 3, 1), 0u);
  ImageRecord m;
  EXPECT_EQ(Load(m, ":mmask.bmp/2,10,0;pic.bmp"), "错误|图像指定标签:m文件名时不支持多格图像。");
}

TEST_F(LoadImageTest, LoadErrorModes) {
  File("face.jpg", [] {
    Surface s;
    s.Create(4, 4);
    s.Fill(0x4080c0);
    std::vector<uint8_t> jpg;
    EncodeJpeg(s, 95, &jpg);
    return std::string(jpg.begin(), jpg.end());
  }());
  File("a.xyz", "?");
  ImageRecord r;
  EXPECT_EQ(Load(r, "missing.bmp"), "读取错误|无法打开文件missing.bmp。");
  EXPECT_EQ(Load(r, "a.xyz"), "读取错误|无法打开文件a.xyz。");
  EXPECT_EQ(Load(r, ":q"), "标签错误|标签指定有误。");
  EXPECT_EQ(Load(r, ":sabc"), "错误|画像タグ:sの次は色指定#rrggbbです。");
  File("bad.bmp", "BM not really");
  EXPECT_EQ(Load(r, "bad.bmp"), "错误|读取失败!");
  std::string jpeg_inside = FlatBmp(2, 2, 0x102030);
  jpeg_inside[30] = 4;  // a compression without a decoder: the load error, not black
  File("packed.bmp", jpeg_inside);
  EXPECT_EQ(Load(r, "packed.bmp"), "错误|读取失败!");
  File("bad.jpg", "not a jpeg");
  EXPECT_EQ(Load(r, "bad.jpg"), "错误|JPEGがロード出来ません。OLEが使えません");

  e_.settings.no_load_error = true;  // missing files end quietly
  ImageRecord q;
  EXPECT_EQ(Load(q, "missing.bmp"), "");
  EXPECT_FALSE(q.has_surface);
  EXPECT_EQ(Load(q, "a.xyz"), "错误|读取失败!");  // found, but nothing decodes it
  e_.settings.no_load_error = false;

  e_.graphics.tolerant_loading = true;
  ImageRecord t;
  EXPECT_EQ(Load(t, ":l/3,160,2;cursor0.bmp"), "");
  EXPECT_EQ(t.width(), 2);
  EXPECT_EQ(t.cell_count, 3);
  EXPECT_EQ(CellWidth(t), 0);
  e_.graphics.tolerant_loading = false;

  e_.graphics.jpeg_mode = true;
  ImageRecord j;
  EXPECT_EQ(Load(j, ":c;face.bmp"), "");
  EXPECT_EQ(j.spec, ":c;face.jpg");
  ASSERT_TRUE(j.has_surface);
  EXPECT_NEAR(At(j.surface, 1, 1) & 0xff, 0xc0, 3);
  ImageRecord k;
  EXPECT_EQ(Load(k, "gone.bmp"), "读取错误(JPEGMODE)|gone.jpg");
}

TEST_F(LoadImageTest, FileLog) {
  File("x.bmp", FlatBmp(1, 1, 0));
  e_.file_log_on = true;
  ImageRecord r;
  ASSERT_EQ(Load(r, ":c;x.bmp"), "");
  EXPECT_TRUE(e_.file_log.Has("x.bmp"));
}

TEST_F(LoadImageTest, JpegAndPngFiles) {
  Surface s;
  s.Create(6, 2);
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 2; ++y) {
      uint8_t* p = s.Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(40 * x);
      p[1] = 100;
      p[2] = static_cast<uint8_t>(200 - 30 * x);
    }
  std::vector<uint8_t> alpha(12);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i * 20);
  std::vector<uint8_t> png, opaque;
  ASSERT_TRUE(EncodePng(s, alpha, &png));
  ASSERT_TRUE(EncodePng(s, {}, &opaque));
  File("a.png", std::string(png.begin(), png.end()));
  File("o.png", std::string(opaque.begin(), opaque.end()));

  // ":a" with an alpha channel: per cell a colour half and a 255 - alpha mask.
  ImageRecord r;
  ASSERT_EQ(Load(r, ":a/2,0,3;a.png"), "");
  ASSERT_EQ(r.width(), 12);
  EXPECT_EQ(CellWidth(r), 3);
  ASSERT_TRUE(r.split_mask);
  EXPECT_EQ(r.mask.bits, 8);
  EXPECT_EQ(r.surface.width, 6);  // the colour halves only
  const Surface whole = Picture24(r);
  for (int c = 0; c < 2; ++c)
    for (int x = 0; x < 3; ++x) {
      const int sx = 3 * c + x;
      EXPECT_EQ(At(whole, 6 * c + x, 1), At(s, sx, 1));
      const uint8_t m = static_cast<uint8_t>(255 - alpha[static_cast<size_t>(6 + sx)]);
      EXPECT_EQ(At(whole, 6 * c + 3 + x, 1), gfxtest::Rgb(m, m, m));
      EXPECT_EQ(IsTransparentAt(r, x, 1), m > 240 ? 1 : 0);
    }
  // Without ":a" (or without alpha) the colours as they are.
  ImageRecord p;
  ASSERT_EQ(Load(p, ":c;a.png"), "");
  EXPECT_EQ(p.width(), 6);
  EXPECT_EQ(At(p.surface, 4, 0), At(s, 4, 0));
  ImageRecord o;
  ASSERT_EQ(Load(o, ":a;o.png"), "");
  EXPECT_EQ(o.width(), 6);
}

// Archived pictures: SPB (kind 1), LZSS BMP (kind 2), stored BMP (kind 0,
// refused), JPEG and PNG entries.
class ArchiveImageTest : public GraphicsFixture {
 protected:
  void Archive(std::vector<std::tuple<std::string, std::vector<uint8_t>, int>> entries) {
    std::vector<ArchiveInput> in;
    for (auto& [name, data, kind] : entries) {
      ArchiveInput x;
      x.name = name;
      x.kind = static_cast<uint8_t>(kind);
      x.unpacked = static_cast<uint32_t>(data.size());
      x.data = kind == 2 ? EncodeLzss(data.data(), data.size()) : data;
      in.push_back(std::move(x));
    }
    std::vector<uint8_t> arc;
    std::string err;
    ASSERT_TRUE(BuildArchive(in, ArchiveFormat::Resource, 0, &arc, &err)) << err;
    File("arc.tva", std::string(arc.begin(), arc.end()));
    e_.archive.mode = true;
  }
};

TEST_F(ArchiveImageTest, DecodersByKindAndExtension) {
  Surface pic;
  pic.Create(3, 2);
  pic.Fill(0x5a6b7c);
  pic.Row(1)[0] = 9;
  std::vector<uint8_t> jpg, png;
  ASSERT_TRUE(EncodeJpeg(pic, 95, &jpg));
  ASSERT_TRUE(EncodePng(pic, {}, &png));
  BmpSpec pal;
  pal.width = 2;
  pal.bits = 8;
  pal.palette = {0x000000, 0xff8800};
  pal.colors_used = 2;
  pal.value = [](int x, int) { return static_cast<uint32_t>(x); };
  Archive({{"pics\\spb.bmp", EncodeSpb(pic), 1},
           {"pics\\lz.bmp", Bytes(Bmp(pal)), 2},
           {"pics\\raw.bmp", Bytes(FlatBmp(1, 1, 0)), 0},
           {"pics\\photo.jpg", jpg, 0},
           {"pics\\photo2.jpg", jpg, 2},
           {"pics\\icon.png", png, 0},
           {"pics\\other.xyz", {1, 2, 3}, 0}});
  ImageRecord a;
  ASSERT_EQ(Load(a, ":c;Pics/SPB.bmp"), "");
  EXPECT_EQ(a.surface.bits, 24);
  EXPECT_EQ(At(a.surface, 0, 1), 0x5a6b09u);
  ImageRecord b;
  ASSERT_EQ(Load(b, "pics\\lz.bmp"), "");
  EXPECT_EQ(b.surface.bits, 8);
  EXPECT_EQ(Bgr(b.surface, 1, 0), 0xff8800u);
  ImageRecord c;
  EXPECT_EQ(Load(c, "pics\\raw.bmp"), "错误|BMP未压缩");
  for (const char* name : {"pics\\photo.jpg", "pics\\photo2.jpg"}) {
    ImageRecord d;
    ASSERT_EQ(Load(d, name), "") << name;
    EXPECT_NEAR(At(d.surface, 2, 0) >> 16, 0x5a, 4) << name;
  }
  ImageRecord f;
  ASSERT_EQ(Load(f, "pics\\icon.png"), "");
  EXPECT_EQ(At(f.surface, 0, 1), 0x5a6b09u);
  ImageRecord g;
  EXPECT_EQ(Load(g, "pics\\other.xyz"), "读取错误|无法打开文件pics\\other.xyz。");
  ImageRecord h;
  EXPECT_EQ(Load(h, "pics\\none.jpg"), "错误|TVA归档中找不到文件pics\\none.jpg");
  ImageRecord i;
  EXPECT_EQ(Load(i, "pics\\none.png"), "读取错误|无法打开文件pics\\none.png。");
  e_.settings.no_load_error = true;  // a missing archived bmp still fails at the end
  ImageRecord j;
  EXPECT_EQ(Load(j, "pics\\none.bmp"), "错误|读取失败!");
  ImageRecord k;
  EXPECT_EQ(Load(k, "pics\\none.png"), "");
}

TEST_F(ArchiveImageTest, FailedInMemoryJpegSwitchesToTheFileWay) {
  Archive({{"bad.jpg", Bytes("not a jpeg"), 0}});
  ImageRecord r;
  EXPECT_EQ(Load(r, "bad.jpg"), "错误|JPEGがロード出来ません。OLEが使えません");
  EXPECT_FALSE(e_.graphics.archive_jpeg_memory);
  EXPECT_FALSE(HostFileExists(e_.temp_dir + "/dm.jpg"));
}

// An image-loader plug-in built from C against the public header: ".pic"
// files are "PIC" and one colour byte; it returns a 2x1 8-bit picture whose
// second pixel has that grey, from a file or from memory.
const char kPluginSource[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "plugin/torvellan_plugin.h"

int32_t GetPicture(const char* source, int32_t length, uint32_t flag, void** info, void** pixels,
                   TvlSpiProgress progress, int32_t user) {
  unsigned char buf[4];
  if (flag == TVL_PICTURE_FILE) {
    FILE* f = fopen(source, "rb");
    if (!f) return 1;
    size_t n = fread(buf, 1, 4, f);
    fclose(f);
    if (n != 4 || length != 0) return 2;
  } else {
    if (length != 4) return 3;
    memcpy(buf, source, 4);
  }
  if (memcmp(buf, "PIC", 3) != 0 || progress || user) return 4;
  unsigned char* h = calloc(1, 40 + 8);
  h[0] = 40; h[4] = 2; h[8] = 1; h[12] = 1; h[14] = 8; h[32] = 2;
  h[40 + 4] = buf[3]; h[40 + 5] = buf[3]; h[40 + 6] = buf[3];
  unsigned char* p = calloc(1, 4);
  p[1] = 1;
  *info = h;
  *pixels = p;
  return 0;
}
)";

TEST_F(ArchiveImageTest, ImageLoaderPlugin) {
  ASSERT_TRUE(WriteHostFile(dir_ + "/pic.c", kPluginSource));
  if (!tvl::test::BuildTestPlugin(dir_ + "/pic.c", dir_ + "/PicLoad.so")) GTEST_SKIP() << "no C compiler to build the test plug-in";
  File("loose.pic", std::string("PIC") + '\x40');
  Archive({{"packed.pic", Bytes(std::string("PIC") + '\x90'), 0}, {"bad.pic", Bytes("XXXX"), 0}});
  e_.settings.spi_list = {"piclib.spi|xyz", "picload.spi|pic"};
  ImageRecord a;
  ASSERT_EQ(Load(a, "loose.pic"), "");
  EXPECT_EQ(a.surface.bits, 8);
  EXPECT_EQ(Bgr(a.surface, 1, 0), 0x404040u);
  ImageRecord b;
  ASSERT_EQ(Load(b, "packed.pic"), "");
  EXPECT_EQ(Bgr(b.surface, 1, 0), 0x909090u);
  // Refused in memory, then extracted to the temporary folder and refused
  // again as a file.
  ImageRecord c;
  EXPECT_EQ(Load(c, "bad.pic"), "错误|读取失败!");
}

// ---------------------------------------------------------------- SaveBmp

TEST_F(LoadImageTest, SaveBmpRoundTrips) {
  BmpSpec pal;
  pal.width = 3;
  pal.height = 2;
  pal.bits = 8;
  pal.palette = {0x000000, 0x123456, 0xfedcba};
  pal.palette.resize(256);  // colours used 0: the full palette
  pal.value = [](int x, int y) { return static_cast<uint32_t>((x + y) % 3); };
  File("pal.bmp", Bmp(pal));
  File("rgb.bmp", Bmp24(5, 3, [](int x, int y) { return static_cast<uint32_t>(x * 0x10203 + y * 0x300000); }));
  for (const char* name : {"pal.bmp", "rgb.bmp"}) {
    ImageRecord r;
    ASSERT_EQ(Load(r, name), "");
    ASSERT_TRUE(SaveBmp(e_.files, r, std::string("out_") + name));
    std::string data;
    ASSERT_TRUE(ReadHostFile(dir_ + "/out_" + name, &data));
    const uint32_t offset = static_cast<uint8_t>(data[10]) | static_cast<uint8_t>(data[11]) << 8;
    EXPECT_EQ(offset, r.surface.bits == 8 ? 54u + 1024u : 54u) << name;
    EXPECT_EQ(data.size(), offset + static_cast<size_t>(r.surface.stride) * r.surface.height) << name;
    EXPECT_EQ(data.substr(0, 2), "BM");
    Surface back;
    BmpHeaderInfo info;
    ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &back, &info));
    EXPECT_EQ(back.bits, r.surface.bits);
    EXPECT_EQ(back.pixels, r.surface.pixels) << name;
    EXPECT_EQ(back.palette, r.surface.palette) << name;
  }
}

}  // namespace
}  // namespace tvl
