// Whole-engine tests of the plug-in interface with the example plug-ins of
// examples/plugins (built by CMake) and a misbehaving one (tests/plugins).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive/archive_format.h"
#include "core/engine.h"
#include "engine_harness.h"
#include "graphics_testing.h"
#include "platform/files.h"
#include "platform/os.h"
#include "sound_testing.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

// The bytes of a plug-in built into <build>/plugins.
std::string Plugin(const std::string& name) {
  // EXPECT rather than ASSERT, because ASSERT returns void and cannot stand in a function with a
  // result. A plug-in that was not built is reported here with its path, and the test goes on with
  // whatever was read.
  std::string bytes;
  const std::string path = std::string(TVL_PLUGIN_DIR) + "/" + name + ".so";
  EXPECT_TRUE(ReadHostFile(path, &bytes)) << path;
  return bytes;
}

// Colours are 0xRRGGBB, the same form FlatBmp and Bmp24 take, so input and expectation can be
// compared as written.
uint32_t Px(const Surface& s, int x, int y) { return gfxtest::At(s, x, y); }

// Runs the script with the standard error collected.
ScriptRun RunCapturing(const std::string& script, RunConfig cfg, std::string* err) {
  // The old setup is copied into the lambda before the assignment replaces it, so the wrapper does
  // not call itself. The temporary folder is made first, which lets the caller's setup use it. cfg
  // is a by-value copy, so a caller may reuse its own in a loop.
  cfg.setup = [prev = cfg.setup](Engine& e) {
    std::filesystem::create_directories(e.temp_dir);
    if (prev) prev(e);
  };
  // gtest redirects the file descriptor itself, so what a loaded library prints is collected along
  // with the engine's own lines. Captures do not nest: each start needs its matching
  // GetCapturedStderr before the next one.
  testing::internal::CaptureStderr();
  ScriptRun r = RunScriptWith(script, cfg);
  *err = testing::internal::GetCapturedStderr();
  // The collected text replaces the old content of err, so a test that runs two scripts with the
  // same string sees only the lines of the latest run.
  return r;
}

// The search resumes one character after the start of a hit, so overlapping hits count too: "aa"
// is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The 24-bit BMP a snapshot event wrote, as a surface.
Surface ReadSnapshot(const std::string& path) {
  std::string b;
  Surface s;
  // 54 bytes are the 14-byte file header and the 40-byte info header. A missing or shorter file
  // gives an empty surface, which callers detect by its size.
  if (!ReadHostFile(path, &b) || b.size() < 54) return s;
  // BMP numbers are little-endian. Each byte goes through uint8_t first, since a signed char of
  // 0x80 or more would otherwise extend its sign over the higher bytes.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
  };
  // In a BMP the width stands at byte 18, the height at 22 and the offset of the pixel data at 10.
  const int w = static_cast<int>(u32(18)), h = static_cast<int>(u32(22));
  const size_t off = u32(10);
  s.Create(w, h);
  // File rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes, and (9 + 3) & ~3 gives
  // 12. At 640 pixels the 1920 bytes need no padding.
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  // A file cut off before its last row must not be copied from, as the loop below reads every row
  // in full.
  if (off + stride * h > b.size()) return Surface();
  // The file holds the bottom row first, so surface row 0 comes from file row h - 1. Only the w *
  // 3 pixel bytes are copied, which leaves the padding behind.
  for (int y = 0; y < h; ++y) std::memcpy(s.Row(y), b.data() + off + stride * (h - 1 - y), static_cast<size_t>(w) * 3);
  return s;
}

// ------------------------------------------------------------------ layers

TEST(LayerPlugin, AnimatesItsSpriteOnTheTimerAndAnswersMessages) {
  RunConfig cfg;
  // Scripts name the library layer.dll while the file in the game folder is layer.so; the engine
  // maps one to the other. The tests below rely on the same mapping.
  cfg.files["layer.so"] = Plugin("layer_sprite");
  cfg.files["still.so"] = Plugin("layer_sprite");  // a second copy: its own state
  std::string err;
  // The text after the slash goes to the plug-in: here x, y, edge length and colour. The number
  // before the library name is the timer interval in milliseconds.
  ScriptRun r = RunCapturing(
      "*define\n"
      "setlayer 3, 30, \"layer.dll/100,50,16,ff0000\"\n"
      "setlayer 4, 0, \"still.dll/300,200,8,00ff00\"\n"
      "game\n*start\n"
      "lsp 5, \"*3\"\nlsp 6, \"*4\"\nprint 1\n"
      "wait 200\n"
      "layermessage 3, \"frame\"\ngetret %1\ngetret $1\n"
      "wait 100\n"
      "layermessage 3, \"frame\"\ngetret %2\n"
      "layermessage 4, \"frame\"\ngetret %3\n"
      "setcolor 7, #0000ff\n"
      "layermessage 3, \"colour 7\"\ngetret %4\ngetret $4\n"
      "end\n",
      cfg, &err);
  ASSERT_EQ(r.exit_code, 0) << r.error_message << err;
  // 30 ms interval: a step at least every 30 ms of the 200 ms wait.
  EXPECT_GE(r.num(1), 5);
  // 200 ms hold 6 whole intervals of 30 ms. The bounds 5 and 8 leave room for where the first step
  // falls and for time spent around the wait.
  EXPECT_LE(r.num(1), 8);
  // One answer carries a number and a text; getret %1 fetches the first and getret $1 the second.
  // This plug-in puts its step count in both.
  EXPECT_EQ(r.str(1), std::to_string(r.num(1)));
  EXPECT_GT(r.num(2), r.num(1)) << "the timer went on during the second wait";
  EXPECT_EQ(r.num(3), 0) << "a layer with interval 0 is never timed";
  EXPECT_EQ(r.num(4), 1);
  EXPECT_EQ(r.str(4), "0000ff");
  // The last answer (nonzero) composed the screen again: the square stands
  // where its step count puts it, in the colour of entry 7, and the layer
  // without a timer is drawn at its start.
  const int n = r.num(2);
  // The square moves 8 pixels per step and wraps after 16 steps: 9 steps give 100 + 72 = 172, 16
  // steps give 100 again. Its right edge gets no further than 235, so it cannot cover the still
  // square at 300.
  const int x = 100 + (n * 8) % 128;
  EXPECT_EQ(Px(r.engine->display, x, 50), 0x0000ffu);
  EXPECT_EQ(Px(r.engine->display, x + 15, 65), 0x0000ffu);
  // The first column past the 16-pixel square must be black, which also shows that no trail of an
  // earlier position was left on the right.
  EXPECT_EQ(Px(r.engine->display, x + 16, 50), 0u);
  EXPECT_EQ(Px(r.engine->display, 300, 200), 0x00ff00u);
  EXPECT_EQ(Px(r.engine->display, 307, 207), 0x00ff00u);
  // Loaded once each, said with the full path; finalised at the end.
  EXPECT_EQ(Count(err, "loading plug-in library " + r.dir), 2u) << err;
  EXPECT_EQ(Count(err, "/layer.so"), 1u) << err;
  // The count in the farewell line equals the last one asked for, so the timed layer took no
  // further step between that answer and the end.
  EXPECT_NE(err.find("layer_sprite: finalized after " + std::to_string(r.num(2))), std::string::npos) << err;
}

// With interval 0 no step is taken, so both finalise lines read 0 steps and can be counted with
// one search text.
TEST(LayerPlugin, BoundDuringTheGameItIsInitialisedAtOnceAndARebindFinalisesTheOld) {
  RunConfig cfg;
  cfg.files["layer.so"] = Plugin("layer_sprite");
  std::string err;
  ScriptRun r = RunCapturing(
      "*define\ngame\n*start\nsetlayer 1, 0, \"layer.dll/1,1\"\nsetlayer 1, 0, \"layer.dll/2,2\"\nend\n", cfg, &err);
  ASSERT_EQ(r.exit_code, 0) << r.error_message << err;
  // Only initialised layers are finalised: once when replaced, once at the end.
  EXPECT_EQ(Count(err, "layer_sprite: finalized after 0 steps"), 2u) << err;
}

TEST(LayerPlugin, NumberOutsideTheTableAndMissingMessageEntry) {
  // x.dll does not exist either, yet the number is what gets reported.
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nsetlayer 32, 10, \"x.dll\"\nend\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error_text, "レイヤ番号が不正です");
  ScriptRun neg = RunScriptWith("*define\ngame\n*start\nsetlayer -1, 10, \"x.dll\"\nend\n");
  EXPECT_EQ(neg.error_text, "レイヤ番号が不正です");
  // A library that does not exist: the layer is bound without entries.
  std::string err;
  // The failed load only leaves a line on the standard error and the script runs on; it is the
  // later layermessage that ends the game. Hence one check reads error_text and the other err.
  ScriptRun none = RunCapturing("*define\ngame\n*start\nsetlayer 2, 10, \"absent.dll/x\"\nlayermessage 2, \"hi\"\nend\n", {}, &err);
  EXPECT_EQ(none.error_text, "そのレイヤにはメッセージ関数がありません。");
  EXPECT_NE(err.find("setlayer 2: \"absent.dll\" is no layer plug-in"), std::string::npos) << err;
}

// --------------------------------------------------------- command plug-in

TEST(CommandPlugin, ReturnsValuesThroughGetretAndDrawsThroughTheExports) {
  RunConfig cfg;
  cfg.files["picinfo.so"] = Plugin("command_picinfo");
  cfg.files["red.bmp"] = gfxtest::FlatBmp(4, 2, 0xff0000);
  // Two different pixels make the average checkable: 0x20 and 0x40 give 0x30, 0x40 and 0x60 give
  // 0x50, 0x60 and 0x80 give 0x70, which is the #305070 expected below.
  cfg.files["mix.bmp"] = gfxtest::Bmp24(2, 1, [](int x, int) { return x == 0 ? 0x204060u : 0x406080u; });
  // Per 100-pixel cell: 50 colour pixels (cell 3 blue, others green), then
  // 50 mask pixels (black: opaque).
  cfg.files["wide.bmp"] = gfxtest::Bmp24(400, 3, [](int x, int) {
    if (x % 100 >= 50) return 0u;
    return x >= 300 ? 0x0000ffu : 0x00ff00u;
  });
  std::string err;
  ScriptRun r = RunCapturing(
      "*define\ngame\n*start\n"
      "exec_dll \"picinfo.dll/info red.bmp\"\ngetret %1\ngetret $1\n"
      "exec_dll \"picinfo.dll/info :c;mix.bmp\"\ngetret %2\ngetret $2\n"
      "exec_dll \"picinfo.dll/info missing.bmp\"\ngetret %3\ngetret $3\n"
      "exec_dll \"PICINFO.DLL/size\"\ngetret %4\ngetret $4\n"  // the same file, said once
      "lsp 1, \":c;red.bmp\", 600, 400\nprint 1\n"
      // Cell -2 draws cell 0, alpha 300 draws opaque.
      "exec_dll \"picinfo.dll/stamp 1 -2 300 20 30\"\ngetret %5\ngetret $5\n"
      // 4 cells of a 400-pixel alpha picture: cells of 50 (colour and mask halves).
      "lsp 2, \":a/4,100,0;wide.bmp\", 0, 100\n"
      "exec_dll \"picinfo.dll/stamp 2 9 255 0 200\"\ngetret %6\ngetret $6\n"
      "end\n",
      cfg, &err);
  ASSERT_EQ(r.exit_code, 0) << r.error_message << err;
  // For a picture the number is its area, 4 * 2 = 8, and the text holds size and average colour. A
  // picture that cannot be loaded answers -1.
  EXPECT_EQ(r.num(1), 8);
  EXPECT_EQ(r.str(1), "4x2 #ff0000");
  EXPECT_EQ(r.num(2), 2);
  EXPECT_EQ(r.str(2), "2x1 #305070");
  EXPECT_EQ(r.num(3), -1);
  EXPECT_EQ(r.str(3), "missing");
  EXPECT_EQ(r.num(4), 640);
  EXPECT_EQ(r.str(4), "640x480");
  EXPECT_EQ(r.num(5), 1);
  EXPECT_EQ(r.str(5), "4x2");
  EXPECT_EQ(Px(r.engine->display, 20, 30), 0xff0000u);
  EXPECT_EQ(Px(r.engine->display, 23, 31), 0xff0000u);
  // The stamped copy covers columns 20 to 23, so 24 is the first one outside. The sprite itself
  // was put at 600, 400 to keep it away from these samples.
  EXPECT_EQ(Px(r.engine->display, 24, 30), 0u);
  EXPECT_EQ(r.num(6), 4);
  // 400 pixels in 4 cells are 100 each, and the alpha picture gives half of that to the mask, so
  // the drawn cell is 50 wide.
  EXPECT_EQ(r.str(6), "50x3");
  EXPECT_EQ(r.engine->graphics.sprites[2].image.cell, 3) << "cell 9 clamped to the last";
  EXPECT_EQ(Px(r.engine->display, 10, 201), 0x0000ffu) << "the last cell's colour, its mask opaque";
  // Read back from the sprite's own record, as with cell 9 above: alpha 300 ends as 255 and cell
  // -2 as 0.
  EXPECT_EQ(r.engine->graphics.sprites[1].image.alpha, 255);
  EXPECT_EQ(r.engine->graphics.sprites[1].image.cell, 0);
  EXPECT_TRUE(r.engine->plugins.dibs.empty()) << "every AllocDIB picture was released";
  EXPECT_EQ(Count(err, "loading plug-in library"), 1u) << err;
}

// DrawSP2 draws through the engine's scaled and rotated renderer: a 4x2 red
// sprite doubled and turned by 90 degrees covers about 4x8 pixels around
// its centre.
TEST(CommandPlugin, DrawSP2ScalesAndRotatesThroughTheExports) {
  RunConfig cfg;
  cfg.files["picinfo.so"] = Plugin("command_picinfo");
  cfg.files["red.bmp"] = gfxtest::FlatBmp(4, 2, 0xff0000);
  std::string err;
  ScriptRun r = RunCapturing(
      "*define\ngame\n*start\n"
      "lsp 1, \":c;red.bmp\", 600, 400\nprint 1\n"
      "exec_dll \"picinfo.dll/stamp2 1 0 255 100 100 200 200 90\"\ngetret %1\n"
      "end\n",
      cfg, &err);
  ASSERT_EQ(r.exit_code, 0) << r.error_message << err;
  EXPECT_EQ(r.num(1), 1);
  // The limits start inverted, so if no red pixel is found the width comes out as -1 - 1000 + 1 =
  // -1000 and the checks fail instead of passing by chance.
  int red = 0, minx = 1000, maxx = -1, miny = 1000, maxy = -1;
  // The scan stops at 300 in both directions, so the unscaled sprite printed at 600, 400 is not
  // counted.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x)
      if (Px(r.engine->display, x, y) == 0xff0000u) {
        ++red;
        minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
      }
  // The renderer's edge rule may leave the last row of the far edge out.
  EXPECT_GE(red, 28) << err;
  // Doubled, the sprite is 8 x 4, which is 32 pixels; turned, it is 4 wide and 8 high. One missing
  // row of 4 leaves the 28 allowed above.
  EXPECT_LE(red, 32);
  EXPECT_EQ(maxx - minx + 1, 4) << "turned: the 4-pixel side, doubled, lies along y";
  EXPECT_GE(maxy - miny + 1, 7);
  EXPECT_LE(maxy - miny + 1, 8);
  // An even width has no middle pixel and the division rounds down: columns 98 to 101 give 99, so
  // a difference of 1 is accepted.
  EXPECT_LE(std::abs((minx + maxx) / 2 - 100), 1);
  EXPECT_LE(std::abs((miny + maxy) / 2 - 100), 1);
  EXPECT_EQ(err.find("nothing drawn"), std::string::npos) << err;
}

TEST(CommandPlugin, ReadsArchivedFilesThroughTheEngine) {
  const std::string bmp = gfxtest::FlatBmp(3, 2, 0x336699);
  std::vector<ArchiveInput> in(1);
  // Stored in lower case and asked for as CG\pic.bmp, so the test also covers a lookup that
  // ignores case.
  in[0].name = "cg\\pic.bmp";
  in[0].data.assign(bmp.begin(), bmp.end());
  // The unpacked size equals the stored size because the bytes go in as they are. That is what
  // lets the plug-in find the plain "BM" of the bitmap at the offset it is given.
  in[0].unpacked = static_cast<uint32_t>(bmp.size());
  std::vector<uint8_t> arc;
  std::string why;
  ASSERT_TRUE(BuildArchive(in, ArchiveFormat::Resource, 0, &arc, &why)) << why;
  RunConfig cfg;
  cfg.files["arc.tva"] = std::string(arc.begin(), arc.end());
  cfg.files["picinfo.so"] = Plugin("command_picinfo");
  ScriptRun r = RunScriptWith(
      "*define\ntva\ngame\n*start\n"
      "exec_dll \"picinfo.dll/find CG\\pic.bmp\"\ngetret %1\ngetret $1\n"
      "exec_dll \"picinfo.dll/find nothing.bmp\"\ngetret %2\ngetret $2\nend\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  // The number is the entry's size; the text joins the archive's file name with the first two
  // bytes read at the reported offset. A name that is not found gives 0 and no text.
  EXPECT_EQ(r.num(1), static_cast<int32_t>(bmp.size()));
  EXPECT_EQ(r.str(1), "arc.tva BM") << "the offset points at the entry's bytes";
  EXPECT_EQ(r.num(2), 0);
  EXPECT_EQ(r.str(2), "");
}

TEST(CommandPlugin, ResultOneRedrawsTheWindowAnyOtherLeavesIt) {
  RunConfig cfg;
  cfg.files["picinfo.so"] = Plugin("command_picinfo");
  cfg.files["red.bmp"] = gfxtest::FlatBmp(4, 2, 0xff0000);
  // The stamp is drawn straight onto the window and belongs to no sprite, so a full redraw wipes
  // it away while the sprite at 600, 400 comes back. The size call is the control: its result
  // leaves the stamp standing.
  for (bool redraw : {false, true}) {
    ScriptRun r = RunScriptWith(std::string("*define\ngame\n*start\nlsp 1, \":c;red.bmp\", 600, 400\nprint 1\n"
                                            "exec_dll \"picinfo.dll/stamp 1 0 255 20 30\"\n") +
                                    (redraw ? "exec_dll \"picinfo.dll/redraw\"\n" : "exec_dll \"picinfo.dll/size\"\n") +
                                    "end\n",
                                cfg);
    ASSERT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(Px(r.engine->display, 20, 30), redraw ? 0u : 0xff0000u) << redraw;
    EXPECT_EQ(Px(r.engine->display, 600, 400), 0xff0000u);
  }
}

TEST(CommandPlugin, MissingLibraryOrEntryIsTheScriptError) {
  RunConfig cfg;
  cfg.files["layer.so"] = Plugin("layer_sprite");  // has no TvlnPlugInMain
  // The first name has no file. The next two name a library that is there but lacks the entry,
  // with and without a parameter after the slash. All must end in the same script error.
  for (const char* arg : {"nothing.dll/x", "layer.dll/x", "layer.dll", ""}) {
    ScriptRun r = RunScriptWith(std::string("*define\ngame\n*start\nexec_dll \"") + arg + "\"\nend\n", cfg);
    EXPECT_EQ(r.exit_code, 2) << arg;
    EXPECT_EQ(r.error_text, "exec_dllへのDLL指定が不正です") << arg;
  }
}

// ------------------------------------------------------------ effect 99

TEST(EffectPlugin, WipesTheNewPictureInOverItsDuration) {
  RunConfig cfg;
  cfg.files["wipe.so"] = Plugin("effect_wipe");
  const std::string shots = MakePrivateTempDir();
  // Event times are absolute readings of the test clock, so the snapshot is placed relative to the
  // moment the game starts.
  const uint32_t start = test::GameStart();
  // The wipe starts right at the game's start and runs 400 ms.
  cfg.events = std::to_string(start + 200) + " snapshot " + shots + "/mid.bmp\n";
  ScriptRun r = RunScriptWith(
      "*define\neffect 10, 99, 400, \"wipe.dll\"\ngame\n*start\n"
      "bg white, 10\ngettimer %1\nend\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_GE(r.num(1), 400) << "the effect took its duration";
  const Surface mid = ReadSnapshot(shots + "/mid.bmp");
  // The picture is in memory by now, and removing the folder here comes before the ASSERT below
  // can leave the test.
  RemoveTree(shots);
  // A snapshot that was never written arrives as an empty surface. Stopping here keeps Px from
  // reading pixels that do not exist.
  ASSERT_EQ(mid.width, 640);
  // The snapshot falls at 200 of 400 ms. Rows 10 and 470 lie close to the two ends of the 480
  // rows, so the checks do not depend on exactly how far the wipe has come.
  EXPECT_EQ(Px(mid, 320, 10), 0xffffffu) << "the top is wiped in";
  EXPECT_EQ(Px(mid, 320, 470), 0u) << "the bottom still shows the old picture";
  EXPECT_EQ(Px(r.engine->display, 320, 470), 0xffffffu);
}

// ------------------------------------------------------------ font plug-in

TEST(FontPlugin, DrawsStringImagesOfGlyphTypeThree) {
  RunConfig cfg;
  cfg.files["blocks.so"] = Plugin("font_blocks");
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\ndllfont \"blocks.dll\"\n"
      "lsp 1, \":s/6,10,0,3;#ff0000\" + \"17\", 0, 0\nprint 1\nend\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  // A reference into the engine held by r, so it is usable only as long as r lives.
  const ImageRecord& img = r.engine->graphics.sprites[1].image;
  const Surface pic = Picture24(img);
  // "1" and "7" share one cell of 6 pixels: each takes 3 columns of its
  // 3 x 5 glyph, one pixel per column, two rows per glyph row.
  // Row 0 of "1" is .#. and row 1 is ##.; row 0 of "7" is ###.
  EXPECT_EQ(Px(pic, 0, 0), 0u);
  EXPECT_EQ(Px(pic, 1, 0), 0xff0000u);
  EXPECT_EQ(Px(pic, 0, 2), 0xff0000u);
  EXPECT_EQ(Px(pic, 3, 0), 0xff0000u);
  EXPECT_EQ(Px(pic, 5, 0), 0xff0000u);
  EXPECT_EQ(Px(pic, 5, 2), 0xff0000u);  // "7" row 1 is ..#
  EXPECT_EQ(Px(pic, 3, 2), 0u);
  // The mask half: inked pixels opaque (0), the others transparent (255).
  const int half = pic.width / 2;
  // Row gives bytes, three to a pixel, hence the factor 3. Column 1 is inked in row 0 of the "1"
  // and column 0 is not, so the two mask samples show both values.
  EXPECT_EQ(pic.Row(0)[(half + 1) * 3], 0);
  EXPECT_EQ(pic.Row(0)[(half + 0) * 3], 255);
}

// ---------------------------------------------------- image-loader plug-in

std::string Ppm(int w, int h, uint32_t rgb) {
  // The comment line in the header is there so that the loader has to skip one. 255 is the largest
  // channel value, which makes every channel one byte.
  std::string s = "P6\n# made by the test\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int i = 0; i < w * h; ++i) {
    // The cast keeps the low 8 bits, so 0x123456 is written as 12, 34, 56. PPM rows have no
    // padding, so one loop over w * h pixels is enough.
    s += static_cast<char>(rgb >> 16);
    s += static_cast<char>(rgb >> 8);
    s += static_cast<char>(rgb);
  }
  return s;
}

TEST(ImagePlugin, LoadsPicturesOfItsExtension) {
  RunConfig cfg;
  cfg.files["ppm.so"] = Plugin("image_ppm");
  // The script asks for pics\cat.ppm, so separator, name and extension must all match regardless
  // of case.
  cfg.files["pics/Cat.PPM"] = Ppm(5, 3, 0x123456);
  ScriptRun r = RunScriptWith(
      "*define\nspi \"ppm.dll|ppm\"\ngame\n*start\nlsp 1, \":c;pics\\cat.ppm\", 10, 20\nprint 1\n"
      "getspsize 1, %1, %2\nend\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 5);
  EXPECT_EQ(r.num(2), 3);
  // The last pixel of the 5 x 3 picture placed at 10, 20; the next check takes the first column
  // beyond it.
  EXPECT_EQ(Px(r.engine->display, 10 + 4, 20 + 2), 0x123456u);
  EXPECT_EQ(Px(r.engine->display, 10 + 5, 20 + 2), 0u);
}

// -------------------------------------------------------- tar extractor

void TarMember(std::string* tar, const std::string& name, const std::string& data) {
  // A tar header is one block of 512 bytes. Filling it with zeros also ends the name, which is
  // copied without a terminator and must fit its 100-byte field.
  std::string h(512, '\0');
  std::memcpy(h.data(), name.data(), name.size());
  // Numbers are octal text: seven digits and the terminating zero fill an 8-byte field exactly.
  std::snprintf(h.data() + 100, 8, "%07o", 0644);
  std::snprintf(h.data() + 108, 8, "%07o", 0);
  std::snprintf(h.data() + 116, 8, "%07o", 0);
  // Eleven octal digits and a zero fill the 12 bytes: 100 bytes of data are written as
  // 00000000144. A reader needs this size to find the next header.
  std::snprintf(h.data() + 124, 12, "%011o", static_cast<unsigned>(data.size()));
  std::snprintf(h.data() + 136, 12, "%011o", 0u);
  h[156] = '0';
  // Six bytes take in the zero after "ustar"; the two version digits that follow have none.
  std::memcpy(h.data() + 257, "ustar", 6);
  std::memcpy(h.data() + 263, "00", 2);
  // The checksum is defined with its own field read as spaces, so this must come after all other
  // fields are set and before the sum is taken.
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<uint8_t>(c);
  // Six digits and a zero take 7 of the 8 bytes; the last one stays the space set above, which is
  // the customary form.
  std::snprintf(h.data() + 148, 8, "%06o", sum);
  *tar += h;
  *tar += data;
  // Data is filled up to whole blocks: 5 bytes get 507 zeros. The outer % 512 turns the 512 that
  // an exact multiple would get into 0.
  tar->append((512 - data.size() % 512) % 512, '\0');
}

TEST(ExtractorPlugin, FindsPicturesAndSoundsInsideATarArchive) {
  std::string tar;
  TarMember(&tar, "readme.txt", "hello");
  TarMember(&tar, "CG/Title.bmp", gfxtest::FlatBmp(3, 3, 0x00ff00));
  TarMember(&tar, "se/step.wav", test::WavBytes(100));
  // Two blocks of zeros mark the end of a tar archive.
  tar.append(1024, '\0');
  RunConfig cfg;
  cfg.files["tar.so"] = Plugin("extract_tar");
  cfg.files["data.tar"] = tar;
  std::string err;
  ScriptRun r = RunCapturing(
      "*define\narc \"data.tar|tar.dll\"\ngame\n*start\n"
      "bg \"cg\\title.bmp\", 1\ndwave 1, \"SE\\STEP.WAV\"\nend\n",
      cfg, &err);
  ASSERT_EQ(r.exit_code, 0) << r.error_message << err;
  // A background of another size is centred.
  EXPECT_EQ(Px(r.engine->display, 319, 239), 0x00ff00u);
  // The position is half the window less half the picture in whole numbers: 320 - 1 = 319 and 240
  // - 1 = 239. The 3 x 3 picture thus ends at 321, 241, and column 318 stays black.
  EXPECT_EQ(Px(r.engine->display, 321, 241), 0x00ff00u);
  EXPECT_EQ(Px(r.engine->display, 318, 239), 0u);
  bool played = false;
  for (const auto& rec : r.host->recording_audio().record())
    if (rec.op == "play" && rec.channel == 1) played = true;
  EXPECT_TRUE(played) << r.host->recording_audio().RecordText();
}

// ---------------------------------------------------- sound-press plug-in

TEST(SoundPressPlugin, ConvertsRawSoundIntoAWaveThatPlays) {
  RunConfig cfg;
  cfg.files["pcm.so"] = Plugin("press_pcm");
  std::string raw;
  // A square wave around the middle value 128: 20 bytes of 68, then 20 of 188, and so on. The
  // bytes have no header, so they are no wave file until the plug-in has converted them.
  for (int i = 0; i < 2205; ++i) raw += static_cast<char>(128 + ((i / 20) % 2 ? 60 : -60));
  cfg.files["se/beep.pcm"] = raw;
  std::string err;
  ScriptRun r = RunCapturing(
      "*define\nsoundpressplgin \"PCM.dll|PCM\"\ngame\n*start\ndwave 2, \"se\\beep.pcm\"\nend\n", cfg, &err);
  ASSERT_EQ(r.exit_code, 0) << r.error_message << err;
  const auto& rec = r.host->recording_audio().record();
  bool loaded = false, played = false;
  for (const auto& x : rec) {
    if (x.channel != 2) continue;
    EXPECT_NE(x.op, "load-failed") << r.host->recording_audio().RecordText();
    // Loading the temporary wave file shows that the converted sound was used and not the raw
    // .pcm. A play alone would not tell the two apart.
    if (x.op == "load" && x.file.find("Tvlntmp.wav") != std::string::npos) loaded = true;
    if (x.op == "play") played = true;
  }
  EXPECT_TRUE(loaded && played) << r.host->recording_audio().RecordText();
  // The definition is kept in lower case, which is how "PCM.dll|PCM" still finds pcm.so and
  // matches the extension of beep.pcm.
  EXPECT_EQ(r.engine->sound_state.sound_press[0], "pcm.dll|pcm");
}

// -------------------------------------------------------------- failures

TEST(PluginSafety, FaultsInEntriesEndTheGameWithAClearError) {
  RunConfig cfg;
  cfg.files["bad.so"] = Plugin("misbehaving");
  // The entry and the signal name are looked for in the error text. Two cases fault while a layer
  // is initialised, two inside a command call.
  struct Case {
    std::string script, entry, fault;
  } cases[] = {
      {"*define\nsetlayer 1, 10, \"bad.dll/crash\"\ngame\n*start\nend\n", "Initialize", "SIGSEGV"},
      {"*define\nsetlayer 1, 10, \"bad.dll/abort\"\ngame\n*start\nend\n", "Initialize", "SIGABRT"},
      {"*define\ngame\n*start\nexec_dll \"bad.dll/crash\"\nend\n", "TvlnPlugInMain", "SIGSEGV"},
      {"*define\ngame\n*start\nexec_dll \"bad.dll/divide\"\nend\n", "TvlnPlugInMain", "SIGFPE"},
  };
  for (const Case& c : cases) {
    std::string err;
    // All cases run in this one process, so a signal that was not turned into a script error would
    // end the whole test program and not just one case.
    ScriptRun r = RunCapturing(c.script, cfg, &err);
    EXPECT_EQ(r.exit_code, 2) << c.script;
    EXPECT_EQ(r.error_title, "错误");
    // The message has to give both the name used in the script and the full path of the file
    // behind it.
    EXPECT_NE(r.error_text.find("\"bad.dll\" (" + r.dir + "/bad.so) crashed with " + c.fault), std::string::npos)
        << r.error_text;
    EXPECT_NE(r.error_text.find("in its entry \"" + c.entry + "\""), std::string::npos) << r.error_text;
    EXPECT_TRUE(r.engine->plugins.faulted.count("bad.dll")) << c.script;
  }
}

TEST(PluginSafety, WritingPastTheReturnBufferIsCaught) {
  RunConfig cfg;
  cfg.files["bad.so"] = Plugin("misbehaving");
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nexec_dll \"bad.dll/overflow\"\nend\n", cfg);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.error_text.find("wrote past the end of the 4096-byte return string"), std::string::npos) << r.error_text;
  // The layer is bound with a harmless parameter, so Initialize succeeds and the overflow happens
  // in the message call, whose reply buffer is a different one from the command's return string.
  ScriptRun m = RunScriptWith(
      "*define\nsetlayer 0, 0, \"bad.dll/fine\"\ngame\n*start\nlayermessage 0, \"overflow\"\nend\n", cfg);
  EXPECT_EQ(m.exit_code, 2);
  EXPECT_NE(m.error_text.find("wrote past the end of the 4096-byte reply buffer"), std::string::npos) << m.error_text;
}

TEST(PluginSafety, NonsenseHandedToTheExportsIsRefused) {
  RunConfig cfg;
  cfg.files["bad.so"] = Plugin("misbehaving");
  cfg.files["red.bmp"] = gfxtest::FlatBmp(40, 40, 0xff0000);
  std::string err;
  // Background and sprite are loaded first, so that there is something to draw and the refusals
  // concern the bad target.
  ScriptRun r = RunCapturing(
      "*define\ngame\n*start\nbg \"red.bmp\", 1\nlsp 1, \"red.bmp\", 0, 0\n"
      "exec_dll \"bad.dll/bad-target\"\ngetret %1\n"
      "exec_dll \"bad.dll/exports-match\"\ngetret %2\nend\n",
      cfg, &err);
  ASSERT_EQ(r.exit_code, 0) << r.error_message << err;
  EXPECT_EQ(r.num(1), 1) << "GetSpriteData of sprite 5000 is 0";
  EXPECT_EQ(r.num(2), 1) << "the table handed at load is the one handed to the entry";
  EXPECT_NE(err.find("BltSpriteTo/BltBGTo: the target does not describe a usable buffer"), std::string::npos) << err;
  // One wording serves both drawing exports, so two lines mean that each of two calls was refused.
  EXPECT_EQ(Count(err, "usable buffer"), 2u) << err;
  EXPECT_NE(err.find("FreeDIB: the picture was not handed out by AllocDIB"), std::string::npos) << err;
}

TEST(PluginSafety, ImpossiblePictureSizesAreRefused) {
  RunConfig cfg;
  cfg.files["bad.so"] = Plugin("misbehaving");
  cfg.files["x.odd"] = "whatever";
  ScriptRun r = RunScriptWith("*define\nspi \"bad.dll|odd\"\ngame\n*start\nlsp 1, \"x.odd\", 0, 0\n"
                              "getspsize 1, %1, %2\nend\n", cfg);
  // The claimed 10000 x 10000 picture is not read from its 16-byte block:
  // the picture cannot be loaded, which is the loader's usual error.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error_title, "错误");
  EXPECT_FALSE(r.engine->graphics.sprites[1].image.has_surface);
  // The script stopped at lsp, so getspsize never ran and %1 keeps its initial 0.
  EXPECT_EQ(r.num(1), 0);
}

TEST(PluginSafety, OnlyLibrariesInsideTheGameFolderAreLoaded) {
  const std::string outside = MakePrivateTempDir();
  // A working plug-in under another name: it could answer "size" if it were loaded, so the failure
  // below comes from where it lies.
  WriteHostFile(outside + "/evil.so", Plugin("command_picinfo"));
  RunConfig cfg;
  cfg.setup = [outside](Engine& e) {
    // A link inside the game folder that leads out of it.
    ASSERT_EQ(symlink((outside + "/evil.so").c_str(), (e.files.root() + "/linked.so").c_str()), 0);
    // The link was made behind the engine's back, so the file list is read again to take it in.
    e.files.Refresh();
  };
  std::string err;
  ScriptRun r = RunCapturing("*define\ngame\n*start\nexec_dll \"linked.dll/size\"\nend\n", cfg, &err);
  EXPECT_EQ(r.error_text, "exec_dllへのDLL指定が不正です");
  EXPECT_NE(err.find("refusing plug-in library"), std::string::npos) << err;
  EXPECT_NE(err.find("outside the game folder"), std::string::npos) << err;
  // The refusal must come before loading, since opening a library already runs its start-up code.
  EXPECT_EQ(err.find("loading plug-in library"), std::string::npos) << err;
  // A path that climbs out is never even tried.
  const std::string rel = "../" + std::filesystem::path(outside).filename().string() + "/evil.dll/size";
  ScriptRun climb = RunCapturing("*define\ngame\n*start\nexec_dll \"" + rel + "\"\nend\n", {}, &err);
  EXPECT_EQ(climb.error_text, "exec_dllへのDLL指定が不正です");
  EXPECT_EQ(err.find("loading plug-in library"), std::string::npos) << err;
  RemoveTree(outside);
}

TEST(PluginSafety, ClosingWhileACommandPluginWaitsEndsInOrder) {
  RunConfig cfg;
  cfg.files["bad.so"] = Plugin("misbehaving");
  // 50 ms after the start the script is inside the spinning plug-in call, so the close request
  // arrives while the engine waits for it.
  cfg.events = std::to_string(test::GameStart() + 50) + " close\n";  // the box is answered yes
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nexec_dll \"bad.dll/spin\"\nmov %1, 5\nend\n", cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  // mov would set %1 to 5 if the script went on after the call; the 0 shows that it did not.
  EXPECT_EQ(r.num(1), 0) << "the game ended inside the plug-in call";
}

}  // namespace
}  // namespace tvl
