// The graphics commands: background and standing pictures with their
// placement rules, the effect argument and table, the settings commands and
// their errors, the screen filters, the shakes' offsets frame by frame on
// the virtual clock, yugami, panoramatest, convgif, createdummy,
// sp_rgb_gradation and bgcopy.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "graphics/bmp.h"
#include "graphics_testing.h"
#include "platform/image_codecs.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Bmp24;
using gfxtest::FlatBmp;
using gfxtest::GraphicsFixture;
using gfxtest::Rgb;

// Integer division floors the product for these non-negative inputs, for example F(60, 128) = 7680
// / 255 = 30. Expected pixels must be built with the same flooring, term by term, or they drift by
// one from what the commands produce.
int F(int a, int b) { return a * b / 255; }

// Gives each pixel of the pictures used here its own colour, so a shift by a single pixel shows
// up. The blue byte carries the high bits of x and y: (300, 260) gives red 44, green 4, blue 0x91.
// The 0x80 bit keeps the colour from being black, which the tests use for uncovered area.
uint32_t Pattern(int x, int y) { return Rgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8) | 0x80); }

// If the file cannot be read, the returned surface is still default-constructed, so callers check
// its size before they look at pixels.
Surface ReadBmpFile(const std::string& path) {
  std::string data;
  Surface s;
  BmpHeaderInfo info;
  if (ReadHostFile(path, &data)) DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info);
  return s;
}

class CommandsTest : public GraphicsFixture {
 protected:
  // Assumes three bytes a pixel. The colour is 0xRRGGBB but is stored blue first, so 0x123456
  // becomes the bytes 56, 34, 12.
  void Paint(Surface& s, const std::function<uint32_t(int, int)>& f) {
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const uint32_t c = f(x, y);
        uint8_t* p = s.Row(y) + x * 3;
        p[0] = c & 255;
        p[1] = (c >> 8) & 255;
        p[2] = (c >> 16) & 255;
      }
  }
  // A screen-sized background picture.
  void Background(const std::function<uint32_t(int, int)>& f) {
    // Fills the picture without going through bg, so no effect runs and background_spec is not set
    // here. A test that wants it on the screen needs a command that composes, such as print or
    // yugami.
    CreateSurface(e_.graphics.background, 640, 480, 24);
    Paint(e_.graphics.background.surface, f);
  }
  // Runs the command with window snapshots at the given ms after its start.
  std::vector<Surface> Snapshots(const char* word, const std::string& args, const std::vector<uint32_t>& at) {
    // Event times are absolute on the virtual clock, so the offsets in at are added to the time at
    // which the command starts.
    const uint32_t t0 = host_.clock().NowMs();
    std::vector<ScriptedEvent> events;
    for (size_t i = 0; i < at.size(); ++i) {
      ScriptedEvent ev;
      ev.type = ScriptedEvent::Type::Snapshot;
      ev.time = t0 + at[i];
      ev.text = dir_ + "/shot" + std::to_string(i) + ".bmp";
      events.push_back(ev);
    }
    // The events must be queued before the command runs, because the command itself moves the
    // clock past their times.
    host_.SetEvents(events);
    EXPECT_EQ(Command(word, args), "");
    elapsed_ = host_.clock().NowMs() - t0;
    std::vector<Surface> out;
    // File names repeat from one call to the next, so the pictures are loaded into memory before
    // returning; a later call may overwrite the files.
    for (size_t i = 0; i < at.size(); ++i) out.push_back(ReadBmpFile(dir_ + "/shot" + std::to_string(i) + ".bmp"));
    return out;
  }
  uint32_t elapsed_ = 0;
};

TEST_F(CommandsTest, BgCentresPicturesOfAnotherSizeOnBlack) {
  struct Case {
    int w, h;
    int x0, y0;  // where the picture's top-left pixel lands
  };
  // Half the picture is taken from half the screen, each half floored: 320 - 321 / 2 = 160,
  // whereas (640 - 321) / 2 would give 159. A larger picture gets a negative origin, 320 - 350 =
  // -30, and is cut off on both sides.
  const Case cases[] = {{320, 240, 160, 120}, {321, 241, 160, 120}, {700, 500, -30, -10}, {640, 480, 0, 0}};
  for (const Case& c : cases) {
    const std::string name = "p" + std::to_string(c.w) + ".bmp";
    File(name, Bmp24(c.w, c.h, Pattern));
    ASSERT_EQ(Command("bg", "\"" + name + "\",1"), "");
    // The sample rows and columns lie on both sides of the 320 x 240 picture's edges, such as 159
    // and 160 or 479 and 480, so an origin wrong by one pixel fails.
    for (int y : {0, 119, 120, 240, 359, 360, 479})
      for (int x : {0, 159, 160, 320, 479, 480, 639}) {
        const int px = x - c.x0, py = y - c.y0;
        const uint32_t want = px >= 0 && py >= 0 && px < c.w && py < c.h ? Pattern(px, py) : 0;
        ASSERT_EQ(At(e_.display, x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    // The background stays screen-sized whatever the picture's size; the picture is placed into it
    // instead of replacing it.
    EXPECT_EQ(e_.graphics.background.width(), 640);
    EXPECT_EQ(e_.graphics.background_spec, name);
    EXPECT_TRUE(e_.graphics.dirty.Empty());
  }
}

TEST_F(CommandsTest, BgColoursAndEffectZero) {
  File("s.bmp", FlatBmp(10, 10, 0x123456));
  // Gives the first bg something to remove: the check in the loop expects the centre picture to be
  // gone although effect 0 has shown nothing yet.
  ASSERT_EQ(Command("ld", "c,\"s.bmp\",1"), "");
  // A colour written directly, the two words; effect 0 shows nothing.
  const struct {
    const char* arg;
    uint32_t rgb;
    const char* spec;
  } cases[] = {{"#ff8000", 0xff8000, "#ff8000"}, {"white", 0xffffff, "white"}, {"BLACK", 0, "black"}};
  for (const auto& c : cases) {
    host_.Present(e_.display, Rect{0, 0, 640, 480});
    // On later passes this is the colour of the previous case, so an early update of the display
    // would be noticed.
    const uint32_t before = At(e_.display, 5, 5);
    ASSERT_EQ(Command("bg", std::string(c.arg) + ",0"), "");
    EXPECT_EQ(At(e_.graphics.background.surface, 5, 5), c.rgb) << c.arg;
    // The spec is kept in lower case, as the BLACK case shows.
    EXPECT_EQ(e_.graphics.background_spec, c.spec);
    EXPECT_EQ(At(e_.display, 5, 5), before) << "effect 0 shows nothing";
    EXPECT_EQ(e_.graphics.dirty.right, 640);  // (0, 0, W, H) waits for the next transition
    EXPECT_TRUE(e_.graphics.standing[kStandCentre].spec.empty());
    ASSERT_EQ(Command("print", "1"), "");
    EXPECT_EQ(At(e_.display, 5, 5), c.rgb);
    EXPECT_EQ(At(host_.window_picture(), 320, 240), c.rgb);
  }
  // A string expression names a file.
  EXPECT_EQ(Command("bg", "\"white\",1"), "读取错误|无法打开文件white。");
}

TEST_F(CommandsTest, StandingPicturePlacement) {
  File("tall.bmp", FlatBmp(200, 400, 0x00ff00));
  ASSERT_EQ(Command("ld", "c,\":c;tall.bmp\",1"), "");
  const StandingPicture& c = e_.graphics.standing[kStandCentre];
  // The picture is centred on x = 320, so 320 - 200 / 2 = 220, and its bottom edge stands on the
  // base line: 480 - 400 = 80.
  EXPECT_EQ(c.x, 220);
  EXPECT_EQ(c.y, 80);
  EXPECT_EQ(At(e_.display, 220, 80), 0x00ff00u);
  EXPECT_EQ(At(e_.display, 219, 80), 0u);
  // Default left and right centres W/4 and 3 * (W/4); humanpos moves them,
  // the base line follows the text window's setting.
  ASSERT_EQ(Command("ld", "R,\":c;tall.bmp\",0"), "");
  EXPECT_EQ(e_.graphics.standing[kStandRight].x, 480 - 100);
  // The first value is the new left centre, so the picture 200 wide starts at 100 - 100 = 0. With
  // the base line at 450, its top is 450 - 400 = 50.
  ASSERT_EQ(Command("humanpos", "100,320,540"), "");
  e_.graphics.standing_base_y = 450;
  ASSERT_EQ(Command("ld", "l,\":c;tall.bmp\",0"), "");
  EXPECT_EQ(e_.graphics.standing[kStandLeft].x, 0);
  EXPECT_EQ(e_.graphics.standing[kStandLeft].y, 50);
  // Another position character loads nothing but still runs the effect.
  ASSERT_EQ(Command("ld", "x,\":c;tall.bmp\",1"), "");
  // The left picture was loaded with effect 0 and was still waiting. The effect of the command
  // with the unknown position brings it to the display.
  EXPECT_EQ(At(e_.display, 0, 50), 0x00ff00u);
  EXPECT_TRUE(e_.graphics.dirty.Empty());

  // Alpha is clamped to 0 to 255: 300 is stored as 255, and -5 below as 0.
  ASSERT_EQ(Command("tal", "r,300,0"), "");
  EXPECT_EQ(e_.graphics.standing[kStandRight].image.alpha, 255);
  ASSERT_EQ(Command("tal", "l,-5,0"), "");
  EXPECT_EQ(e_.graphics.standing[kStandLeft].image.alpha, 0);
  ASSERT_EQ(Command("cl", "a,1"), "");
  for (const StandingPicture& p : e_.graphics.standing) EXPECT_TRUE(p.spec.empty());
  EXPECT_EQ(At(e_.display, 220, 80), 0u);
}

TEST_F(CommandsTest, PictureCommandsRunTheTextWindowHideStep) {
  int hides = 0;
  bool kept = false;
  e_.graphics.text_window_hide = [&](Engine&) { ++hides; };
  // kept is captured by reference, so changing it later in the test changes the hook's answer
  // without installing it again.
  e_.graphics.text_window_kept = [&](Engine&) { return kept; };
  File("s.bmp", FlatBmp(4, 4, 0x101010));
  ASSERT_EQ(Command("ld", "l,\"s.bmp\",0"), "");
  ASSERT_EQ(Command("bg", "black,0"), "");
  EXPECT_EQ(hides, 2);
  kept = true;  // erasetextwindow 2: ld, cl and tal leave the window alone, bg does not
  ASSERT_EQ(Command("ld", "l,\"s.bmp\",0"), "");
  ASSERT_EQ(Command("tal", "l,100,0"), "");
  ASSERT_EQ(Command("cl", "l,0"), "");
  ASSERT_EQ(Command("bg", "black,0"), "");
  // Of the four commands run with kept set, only bg adds to the count, from 2 to 3.
  EXPECT_EQ(hides, 3);
}

TEST_F(CommandsTest, EffectArgumentAndTable) {
  MarkDirty(e_, 0, 0, 10, 10);
  ASSERT_EQ(Command("print", "0"), "");
  EXPECT_EQ(e_.graphics.dirty.right, 10);  // print 0 shows nothing
  ASSERT_EQ(Command("effect", "5,10,500"), "");
  ASSERT_EQ(Command("effect", "5,1"), "");
  EXPECT_EQ(e_.graphics.effects.slots[5].type, 1);
  EXPECT_EQ(e_.graphics.effects.slots[5].duration, 500);  // type 1 reads nothing more
  ASSERT_EQ(Command("effect", "6,15,300,\"mask.bmp\""), "");
  EXPECT_EQ(e_.graphics.effects.slots[6].mask, "mask.bmp");
  ASSERT_EQ(Command("effect", "7,99,200,\"fx.dll/p\""), "");
  // For type 99 the string goes into the same field that holds the mask name of type 15.
  EXPECT_EQ(e_.graphics.effects.slots[7].mask, "fx.dll/p");
  ASSERT_EQ(Command("effect", "8,2,160"), "");

  // Slot 8: blinds of 160 ms; an explicit duration makes n the type.
  uint32_t t0 = host_.clock().NowMs();
  ASSERT_EQ(Command("print", "8"), "");
  EXPECT_EQ(host_.clock().NowMs() - t0, 160u);
  EXPECT_TRUE(e_.graphics.dirty.Empty());
  // The previous transition emptied the dirty rectangle, so the screen is marked again to give the
  // next one an area to show.
  MarkWholeScreen(e_);
  t0 = host_.clock().NowMs();
  // This test defines no slot 4. With a duration given, 4 is taken as the effect type itself and
  // the table is not consulted.
  ASSERT_EQ(Command("print", "4,320"), "");
  EXPECT_EQ(host_.clock().NowMs() - t0, 320u);

  EXPECT_EQ(Command("effect", "1,10,100"), "パラメータエラー|effect命令の第一パラメータは2～255です。");
  EXPECT_EQ(Command("effect", "256,10,100"), "パラメータエラー|effect命令の第一パラメータは2～255です。");
  // Slot 9 is within the table but undefined, and 300 lies beyond it; both report the same error.
  EXPECT_EQ(Command("print", "9"), "错误|使用了未定义的特效");
  EXPECT_EQ(Command("print", "300"), "错误|使用了未定义的特效");
  // The effect command accepted slot 6 without opening its mask. The missing file is reported only
  // when the effect is used.
  EXPECT_EQ(Command("print", "6"), "读取错误|无法打开文件mask.bmp。");
}

TEST_F(CommandsTest, SettingsCommands) {
  ASSERT_EQ(Command("effectblank", "300"), "");
  ASSERT_EQ(Command("effectcut", ""), "");
  ASSERT_EQ(Command("seteffectspeed", "2"), "");
  ASSERT_EQ(Command("geteffectspeed", "%5"), "");
  EXPECT_EQ(e_.vars.num[5], 2);
  EXPECT_EQ(e_.graphics.effect_blank, 300);
  EXPECT_TRUE(e_.graphics.effect_cut);
  ASSERT_EQ(Command("jpegmode", ""), "");
  EXPECT_TRUE(e_.graphics.jpeg_mode);
  // The argument receives the result, so it must be a numeric variable such as %5; a plain number
  // is refused.
  EXPECT_EQ(Command("geteffectspeed", "5"), "语法错误|geteffectspeedの第一引数は数字変数です。");

  const struct {
    const char* word;
    int32_t mode;
  } modes[] = {{"copy", kTransCopy}, {"alpha", kTransAlpha}, {"leftup", kTransLeftUp}, {"other", kTransLeftUp}};
  for (const auto& m : modes) {
    ASSERT_EQ(Command("transmode", m.word), "");
    EXPECT_EQ(e_.graphics.default_trans_mode, m.mode) << m.word;
  }

  // 0 and 999 are the ends of the accepted range, and the values just outside them, -1 and 1000,
  // are errors.
  ASSERT_EQ(Command("humanz", "0"), "");
  ASSERT_EQ(Command("humanz", "999"), "");
  EXPECT_EQ(e_.graphics.humanz, 999);
  EXPECT_EQ(Command("humanz", "1000"), "错误|humanz指定が範囲外です。");
  EXPECT_EQ(Command("humanz", "-1"), "错误|humanz指定が範囲外です。");
}

TEST_F(CommandsTest, ScreenFilters) {
  ASSERT_EQ(Command("monocro", "#ff8040"), "");
  EXPECT_TRUE(e_.graphics.monochrome);
  EXPECT_EQ(e_.graphics.mono_red, 0xff);
  EXPECT_EQ(e_.graphics.mono_green, 0x80);
  EXPECT_EQ(e_.graphics.mono_blue, 0x40);
  // The marked right edge is inclusive, hence 639 and not the width 640.
  EXPECT_EQ(e_.graphics.dirty.right, 639);
  // The filter reaches the screen at the next transition.
  Background([](int, int) { return Rgb(30, 60, 90); });
  ASSERT_EQ(Command("print", "1"), "");
  // The grey level is (30 + 60 + 90) / 3 = 60, which is then scaled by each filter channel: 60, 30
  // and 15.
  EXPECT_EQ(At(e_.display, 3, 3), Rgb(F(60, 255), F(60, 128), F(60, 64)));
  ASSERT_EQ(Command("monocro", "off"), "");
  EXPECT_FALSE(e_.graphics.monochrome);
  const std::string error = "语法错误|monocro命令の次は#rrggbbで色指定、もしくは、offでモノクロ指定を解除、です。";
  EXPECT_EQ(Command("monocro", "on"), error);
  // The colour has to be written bare; as a quoted string it gives the same syntax error as an
  // unknown word.
  EXPECT_EQ(Command("monocro", "\"#ff0000\""), error);

  // Emptied first, so that the edge checked below can only have been marked by nega.
  e_.graphics.dirty = DirtyRect();
  ASSERT_EQ(Command("nega", "2"), "");
  EXPECT_EQ(e_.graphics.nega_mode, 2);
  EXPECT_EQ(e_.graphics.dirty.bottom, 479);
}

// The window shows the display surface shifted by (dx, dy), black where
// nothing covers it.
std::function<uint32_t(int, int)> Shifted(int dx, int dy) {
  // The offsets are captured by value because the returned function outlives this call.
  return [dx, dy](int x, int y) {
    // A window pixel shows the display pixel dx to its left: with dx = 8, columns 0 to 7 have no
    // source and are black.
    const int sx = x - dx, sy = y - dy;
    return sx >= 0 && sy >= 0 && sx < 640 && sy < 480 ? Pattern(sx, sy) : 0u;
  };
}

bool Same(const Surface& s, const std::function<uint32_t(int, int)>& f) {
  // The size is checked first because a snapshot that could not be read has no such pixels to
  // index.
  if (s.width != 640 || s.height != 480) return false;
  // Every third pixel is enough, since Pattern differs from pixel to pixel and any wrong shift
  // changes the samples.
  for (int y = 0; y < 480; y += 3)
    for (int x = 0; x < 640; x += 3)
      if (At(s, x, y) != f(x, y)) return false;
  return true;
}

TEST_F(CommandsTest, QuakexAndQuakeySwingFrameByFrame) {
  Paint(e_.display, Pattern);
  // quakex 2, 320: two swings of 16 frames of 10 ms, amplitude 32 then 16.
  const std::vector<uint32_t> at = {5, 15, 45, 125, 205, 285};
  // A swing climbs in four steps of a quarter amplitude, falls to the opposite side by frame 12
  // and returns. Frame 1 is at 8 and frame 4 at 32; frame 20 is the fourth of the second swing, so
  // it is at 16.
  const int offsets[] = {0, 8, 32, -32, 16, -16};
  auto shots = Snapshots("quakex", "2,320", at);
  for (size_t i = 0; i < at.size(); ++i) EXPECT_TRUE(Same(shots[i], Shifted(offsets[i], 0))) << "frame at " << at[i];
  EXPECT_EQ(elapsed_, 320u);
  EXPECT_TRUE(Same(host_.window_picture(), Pattern));

  // quakey 1, 160: one swing, amplitude 12 in steps of 3.
  shots = Snapshots("quakey", "1,160", {15, 45, 125, 155});
  const int voffsets[] = {3, 12, -12, -3};
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Same(shots[i], Shifted(0, voffsets[i]))) << i;

  const uint32_t t0 = host_.clock().NowMs();
  // With a count of 0 the command returns at once, and the given duration does not pass.
  ASSERT_EQ(Command("quakex", "0,320"), "");
  EXPECT_EQ(host_.clock().NowMs(), t0);
}

TEST_F(CommandsTest, QuakeShiftsByMultiplesOfTheAmplitude) {
  Paint(e_.display, Pattern);
  auto shots = Snapshots("quake", "5,300", {50, 150, 250});
  EXPECT_EQ(elapsed_, 300u);  // three steps of 100 ms
  for (const Surface& s : shots) {
    bool found = false;
    // The test does not fix which offset is chosen. It tries the 49 pairs of multiples of 5 from
    // -15 to 15, and (0, 0) counts as a match too.
    for (int dx = -15; dx <= 15 && !found; dx += 5)
      for (int dy = -15; dy <= 15 && !found; dy += 5) found = Same(s, Shifted(dx, dy));
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(Same(host_.window_picture(), Pattern));
}

TEST_F(CommandsTest, YugamiZoomsIntoWhite) {
  // All three surfaces get one flat colour, so zooming cannot change a pixel and only the
  // brightening and the blend are measured.
  Background([](int, int) { return Rgb(40, 80, 120); });
  Paint(e_.display, [](int, int) { return Rgb(40, 80, 120); });
  Paint(e_.graphics.scene, [](int, int) { return Rgb(40, 80, 120); });
  // 28 frames of at least 270 / 27 = 10 ms; the first raises every byte by
  // 32 and blends it over the scene with alpha 64.
  auto shots = Snapshots("yugami", "270", {5});
  EXPECT_EQ(elapsed_, 280u);
  uint32_t want = 0;
  for (int c = 0; c < 3; ++c) {
    const int v = (0x285078 >> (8 * c)) & 255;
    // For blue, v is 120: the raised value 152 gives F(152, 64) = 38, the scene gives F(120, 191)
    // = 89, and the result is 127. Each product is floored before the sum.
    want |= uint32_t(F(std::min(255, v + 32), 64) + F(v, 191)) << (8 * c);
  }
  ASSERT_EQ(shots[0].width, 640);
  EXPECT_EQ(At(shots[0], 320, 240), want);
  EXPECT_EQ(At(e_.display, 0, 0), 0xffffffu);
  EXPECT_EQ(At(e_.graphics.scene, 639, 479), 0xffffffu);
  EXPECT_EQ(At(e_.graphics.background.surface, 100, 100), 0xffffffu);
  EXPECT_EQ(At(host_.window_picture(), 320, 240), 0xffffffu);
}

TEST_F(CommandsTest, PanoramatestStretchesEachColumn) {
  Background(Pattern);
  ASSERT_EQ(Command("panoramatest", ""), "");
  const Surface& w = host_.window_picture();
  for (int x : {0, 100, 320, 639}) {
    // 3.14 is deliberate in the sense that the expected rows depend on it: they are truncated to
    // integers, so a more exact pi could move one.
    const double c = std::cos((x - 320) * 3.14 / 640);
    // The first source row of the column. At x = 0 the cosine is nearly 0, so y0 is 26, and window
    // row 479 shows source row 26 + 479 * 429 / 480 = 454. At x = 320 y0 is 0 and the rows stay in
    // place.
    const int y0 = std::abs(static_cast<int>(640 * (1 - c) / 24));
    EXPECT_EQ(At(w, x, 0), Pattern(x, y0)) << x;
    EXPECT_EQ(At(w, x, 479), Pattern(x, y0 + 479 * (481 - 2 * y0) / 480)) << x;
  }
  EXPECT_EQ(At(w, 320, 200), Pattern(320, 200));  // the centre column keeps its rows
}

TEST_F(CommandsTest, ConvgifCopiesTheFirstPictureIntoTheBackground) {
  // A 4 x 3 interlaced GIF whose index 3 is transparent.
  const std::vector<uint32_t> palette = {0xff0000, 0x00ff00, 0x0000ff, 0x123456};
  std::vector<uint8_t> indexes = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1};
  std::vector<uint8_t> gif;
  ASSERT_TRUE(EncodeGif(4, 3, indexes, palette, 3, true, &gif));
  File("pic.gif", std::string(gif.begin(), gif.end()));
  Background([](int, int) { return 0x777777u; });
  ASSERT_EQ(Command("convgif", "\"pic.gif\""), "");
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t i = indexes[static_cast<size_t>(y * 4 + x)];
      // Transparent pixels come out black instead of letting the grey background through.
      EXPECT_EQ(At(e_.graphics.background.surface, x, y), i == 3 ? 0u : palette[i]) << x << "," << y;
    }
  // The picture lies in the top-left corner, not centred, and the background beyond its 4 columns
  // is kept.
  EXPECT_EQ(At(e_.graphics.background.surface, 4, 0), 0x777777u);
  EXPECT_TRUE(e_.graphics.dirty.Empty());  // nothing is marked

  Surface flat;
  flat.Create(8, 8);
  flat.Fill(0x4080c0);
  std::vector<uint8_t> jpg;
  ASSERT_TRUE(EncodeJpeg(flat, 100, &jpg));
  File("pic.jpg", std::string(jpg.begin(), jpg.end()));
  ASSERT_EQ(Command("convgif", "\"pic.jpg\""), "");
  const uint32_t got = At(e_.graphics.background.surface, 3, 3);
  // JPEG is lossy even at quality 100, so each channel may be off by 2.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(int((got >> (8 * c)) & 255), (0x4080c0 >> (8 * c)) & 255, 2);

  File("bad.gif", "GIF89a broken");
  // The file opens but does not decode, which gives the JPEG message even for a GIF; a file that
  // is missing gives the read error below.
  EXPECT_EQ(Command("convgif", "\"bad.gif\""), "错误|JPEGがロード出来ません。OLEが使えません");
  EXPECT_EQ(Command("convgif", "\"none.gif\""), "读取错误|无法打开文件none.gif。");
}

TEST_F(CommandsTest, CreatedummyWritesTheNameOnWhite) {
  ASSERT_EQ(Command("createdummy", "\"dummy.bmp\""), "");
  const Surface s = ReadBmpFile(dir_ + "/dummy.bmp");
  ASSERT_EQ(s.width, 640);
  ASSERT_EQ(s.height, 480);
  EXPECT_EQ(At(s, 0, 0), 0xffffffu);
  int dark_inside = 0, dark_outside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (At(s, x, y) != 0xffffffu) (y >= 180 && y < 300 ? dark_inside : dark_outside)++;
  EXPECT_GT(dark_inside, 1000);  // nine characters 50 x 100 in black from (0, 180)
  EXPECT_EQ(dark_outside, 0);
}

TEST_F(CommandsTest, SpRgbGradationColoursKeyPixelsTopToBottom) {
  // Alpha layout 2 + 2 pixels wide, 5 rows; rows 1 to 3 of the colour part
  // hold the key colour green in column 0, column 1 is never the key.
  File("g.bmp", Bmp24(4, 5, [](int x, int y) {
         if (x == 0) return y >= 1 && y <= 3 ? 0x00ff00u : 0x101010u;
         return x == 1 ? 0x202020u : 0x000000u;
       }));
  ASSERT_EQ(Command("lsp", "3,\":a;g.bmp\",0,0"), "");
  e_.graphics.dirty = DirtyRect();
  // The arguments are the sprite, the top colour, the bottom colour, the key colour and the value
  // for the mask.
  ASSERT_EQ(Command("sp_rgb_gradation", "3,255,0,0,0,0,255,0,255,0,77"), "");
  const Surface& s = e_.graphics.sprites[3].image.surface;
  EXPECT_EQ(At(s, 0, 1), Rgb(255, 0, 0));
  // Halfway down, red and blue are both 255 * 1 / 2 floored to 127, so they do not add up to 255.
  EXPECT_EQ(At(s, 0, 2), Rgb(127, 0, 127));  // span 2, k = 1
  EXPECT_EQ(At(s, 0, 3), Rgb(0, 0, 255));
  // The mask lies half the picture's width to the right, so colour column 0 has its mask in column
  // 2. Column 3, which belongs to the column without key pixels, stays 0.
  EXPECT_EQ(At(s, 2, 2), Rgb(77, 77, 77));   // its mask pixel
  EXPECT_EQ(At(s, 0, 0), 0x101010u);
  EXPECT_EQ(At(s, 1, 2), 0x202020u);
  EXPECT_EQ(At(s, 3, 2), 0u);
  EXPECT_FALSE(e_.graphics.dirty.Empty());
  // No key pixel, a sprite without a picture, no text-window image: nothing.
  ASSERT_EQ(Command("sp_rgb_gradation", "3,1,1,1,2,2,2,9,9,9,0"), "");
  ASSERT_EQ(Command("sp_rgb_gradation", "4,1,1,1,2,2,2,0,255,0,0"), "");
  ASSERT_EQ(Command("sp_rgb_gradation", "-1,1,1,1,2,2,2,0,255,0,0"), "");
  // The gradient's middle pixel is unchanged after the three calls that had nothing to colour.
  EXPECT_EQ(At(s, 0, 2), Rgb(127, 0, 127));
}

TEST_F(CommandsTest, BgcopyTakesWhatTheWindowShows) {
  Surface shown;
  shown.Create(640, 480);
  Paint(shown, Pattern);
  // This reaches only the window, so the pattern found in the display and the background
  // afterwards must have been read back from it.
  host_.Present(shown, Rect{0, 0, 640, 480});  // e.g. text drawn straight into the window
  ASSERT_EQ(Command("bgcpy", ""), "");
  EXPECT_EQ(At(e_.display, 10, 20), Pattern(10, 20));
  EXPECT_EQ(At(e_.graphics.background.surface, 600, 400), Pattern(600, 400));
  EXPECT_EQ(e_.graphics.background_spec, "*bgcpy");
  // repaint composes the whole screen and shows it at once.
  Paint(shown, [](int, int) { return 0u; });
  // Blacks out the window while the background keeps the pattern, so the pixel checked after
  // repaint can only come from a new composition.
  host_.Present(shown, Rect{0, 0, 640, 480});
  ASSERT_EQ(Command("repaint", ""), "");
  EXPECT_EQ(At(host_.window_picture(), 600, 400), Pattern(600, 400));
}

TEST(GraphicsScripts, BackgroundsThroughEffectsInAGame) {
  test::RunConfig cfg;
  cfg.files["a.bmp"] = FlatBmp(640, 480, 0x204060);
  cfg.files["m.bmp"] = FlatBmp(8, 8, 0x808080);
  // Effects 2 and 3 are used through the table, while 4, 16 and 17 come with a duration and so
  // name types directly. The last bg is black, which the window must show once the print has
  // ended.
  test::ScriptRun run = test::RunScriptWith(
      "*define\neffect 2,10,1000\neffect 3,15,500,\"m.bmp\"\ngame\n*start\n"
      "bg \"a.bmp\",2\nbg white,3\nbg #102030,4,200\nbg black,16,100\nprint 17,100\nend\n",
      cfg);
  ASSERT_EQ(run.error_title, "") << run.error_text;
  EXPECT_EQ(At(run.host->window_picture(), 100, 100), 0u);
  EXPECT_EQ(run.engine->graphics.background_spec, "black");
}

TEST(GraphicsScripts, GameResetClearsTheEffectSpeedButKeepsTheTable) {
  // The script runs twice. %202 survives the reset and counts the passes: the first sets the slot
  // and the speed and then resets, the second finds 2 and jumps to *after. If the variable were
  // cleared, the script would reset again and again.
  test::ScriptRun run = test::RunScript(
      "add %202,1\nif %202 == 2 goto *after\neffect 9,2,160\nseteffectspeed 2\nreset\n"
      "*after\ngeteffectspeed %203\nend\n");
  ASSERT_EQ(run.error_title, "") << run.error_text;
  EXPECT_EQ(run.num(203), 0);
  EXPECT_EQ(run.engine->graphics.effects.slots[9].type, 2);
}

}  // namespace
}  // namespace tvl
