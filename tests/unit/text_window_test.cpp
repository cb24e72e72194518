// The text window: its commands and their errors, showing and hiding, the
// window layer of composition (darkening, image, text layer with shadow),
// positioned strings, string images (":s") and text block images (strsp).
#include "text/text_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "graphics/blend.h"
#include "graphics_testing.h"
#include "text/glyph_renderer.h"
#include "text/string_image.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Rgb;

// Drives script commands and drawing calls of the text window against a background whose pixels
// are computable from their coordinates, then compares settings, error texts and pixels with
// expected values. The fixture fills and composes that background before each test. Commands
// change the settings in the engine, showing or hiding the window recomposes the scene, and the
// checks read either the scene or the display. Pixels under a colour window are predicted by
// multiplying each channel and dividing by 255 with truncation, so 200 under 153 gives 120. Text
// pictures and a full script run are checked at the end.
int F(int a, int b) { return a * b / 255; }

// Multiplies two packed colours channel by channel, the expected look of a colour window over the
// picture. White leaves a pixel unchanged because a * 255 / 255 is a, which several tests use to
// keep the background equal to Pattern.
uint32_t Darken(uint32_t p, uint32_t c) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out |= uint32_t(F((p >> (8 * k)) & 255, (c >> (8 * k)) & 255)) << (8 * k);
  return out;
}

// A picture with some structure, so that a wrong offset shows.
uint32_t Pattern(int x, int y) { return Rgb(x * 3, y * 2, (x + y) & 255); }

// Each test gets a fresh engine from this fixture, so a setting changed in one test can't reach
// the next. Within a test, state carries over from command to command, and many checks depend on
// that order.
class TextWindowTest : public gfxtest::GraphicsFixture {
 protected:
  // The base fixture is set up first because everything after it works on its engine. By the end
  // both the scene and the display hold the plain Pattern picture, which the tests take as the
  // state without a window.
  void SetUp() override {
    GraphicsFixture::SetUp();
    e_.code_page = CodePage::Sjis;
    InitTextSubsystem(e_);
    ImageRecord& bg = e_.graphics.background;
    CreateSurface(bg, 640, 480, 24);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        // The surface has 24 bits per pixel, hence three bytes per step. The low byte of the
        // packed colour goes first, the same order in which the picture checks further down read
        // channels.
        uint8_t* p = bg.surface.Row(y) + x * 3;
        const uint32_t c = Pattern(x, y);
        p[0] = c & 255;
        p[1] = (c >> 8) & 255;
        p[2] = c >> 16;
      }
    // Composing builds the scene; the instant transition then brings it to the display. Tests that
    // compare the display with Pattern need both steps.
    Compose(e_, nullptr);
    TransitionInstant(e_, nullptr);
  }
  // The source strings are UTF-8 while the engine under test runs with Shift-JIS, so text passes
  // through here before it is handed to a command or compared with stored text.
  std::string Sjis(const char* utf8) { return FromUtf8(utf8, CodePage::Sjis); }
  // Runs a command with arguments written in UTF-8.
  std::string Cmd(const char* word, const char* args = "") { return Command(word, Sjis(args)); }
  // What the last command left unread in the script buffer. After a command that took all its
  // arguments this is just the newline, so a test can tell how many arguments were consumed.
  std::string Rest() const { return e_.script.buf.substr(static_cast<size_t>(e_.script.pos)); }
  // Returns a modifiable reference, so tests can also set fields directly and bypass the commands,
  // for instance to switch the shadow off.
  TextWindowSettings& W() { return e_.text.window; }
  const Surface& Scene() { return e_.graphics.scene; }
};

// Later tests lean on these values without setting them: the grid of 23 by 16, the cell of 26 by
// 28 and the window colour 0x999999 over the full picture.
TEST_F(TextWindowTest, DefaultsOfTheSettingsRecord) {
  const TextWindowSettings& w = W();
  EXPECT_EQ(w.origin_x, 21);
  EXPECT_EQ(w.origin_y, 16);
  EXPECT_EQ(e_.text_cursor.chars_per_line, 23);
  EXPECT_EQ(e_.text_cursor.lines, 16);
  EXPECT_EQ(w.font_w, 26);
  EXPECT_EQ(w.font_h, 26);
  EXPECT_EQ(w.cell_w, 26);
  EXPECT_EQ(w.cell_h, 28);
  EXPECT_EQ(w.speed, 20);
  EXPECT_EQ(w.bold, 1);
  EXPECT_EQ(w.shadow, 1);
  EXPECT_EQ(w.window_color, 0x999999);
  EXPECT_EQ(w.x2, 640);
  EXPECT_EQ(w.y2, 480);
  EXPECT_EQ(w.textmode, 1);
  EXPECT_EQ(w.effect, 1);
  EXPECT_EQ(w.erase_mode, 1);
  EXPECT_EQ(w.startup_face, "SimHei");
  EXPECT_EQ(w.current_face, "SimHei");
  EXPECT_EQ(w.link_color, 0xFFFF00);
  EXPECT_EQ(w.link_active_color, 0x88FFFF);
  EXPECT_TRUE(w.kinsoku);
  EXPECT_EQ(w.kinsoku_start, Sjis("、。，．！？：；）］｝」』》〉…—")) << "the middle dot has no Shift-JIS form";
  EXPECT_EQ(w.kinsoku_end, Sjis("（［｛「『"));
  EXPECT_FALSE(w.shown);
  EXPECT_FALSE(e_.text.sprite_font.on());
}

TEST_F(TextWindowTest, SetwindowStoresTheGridAndTheColourWindow) {
  // The arguments are origin, characters per line, lines, font size, pitch, speed, bold, shadow,
  // background and rectangle. The pitch is added to the font size to give the cell: 24 + 2 = 26
  // wide and 22 + 4 = 26 high.
  ASSERT_EQ(Cmd("setwindow", "8,16,20,10,24,22,2,4,30,0,1,#203040,5,6,600,400"), "");
  const TextWindowSettings& w = W();
  EXPECT_EQ(w.origin_x, 8);
  EXPECT_EQ(w.origin_y, 16);
  EXPECT_EQ(e_.text_cursor.chars_per_line, 20);
  EXPECT_EQ(e_.text_cursor.lines, 10);
  EXPECT_EQ(w.font_w, 24);
  EXPECT_EQ(w.font_h, 22);
  EXPECT_EQ(w.cell_w, 26);
  EXPECT_EQ(w.cell_h, 26);
  EXPECT_EQ(w.speed, 30);
  EXPECT_EQ(w.bold, 0);
  EXPECT_EQ(w.shadow, 1);
  EXPECT_EQ(w.window_color, 0x203040);
  EXPECT_EQ(w.x1, 5);
  EXPECT_EQ(w.y1, 6);
  EXPECT_EQ(w.x2, 600);
  EXPECT_EQ(w.y2, 400);
  // The whole argument list was consumed; only the end of the line is left.
  EXPECT_EQ(Rest(), "\n");
}

TEST_F(TextWindowTest, SetwindowWithAnImageTakesItsSize) {
  File("win.bmp", gfxtest::FlatBmp(200, 100, 0x336699));
  // With an image only the top left corner is given. The rectangle is inclusive, so x2 = 30 + 200
  // - 1 = 229 and y2 = 40 + 100 - 1 = 139, and the colour becomes -1 to mark that an image is in
  // use.
  ASSERT_EQ(Cmd("setwindow", "8,16,20,10,24,22,2,4,30,0,1,\"win.bmp\",30,40"), "");
  EXPECT_EQ(W().window_color, -1);
  EXPECT_EQ(W().x2, 229);
  EXPECT_EQ(W().y2, 139);
  // An alpha-layout frame is as wide as its colour half.
  ASSERT_EQ(Cmd("setwindow", "8,16,20,10,24,22,2,4,30,0,1,\":a;win.bmp\",30,40"), "");
  // The 200 pixels are split into a colour half and a mask half, so the frame is 100 wide and x2 =
  // 30 + 100 - 1 = 129.
  EXPECT_EQ(W().x2, 129);
  // Back to a colour: the image is released.
  ASSERT_EQ(Cmd("setwindow", "8,16,20,10,24,22,2,4,30,0,1,#ffffff,0,0,10,10"), "");
  EXPECT_FALSE(e_.text.window_image.has_surface);
}

TEST_F(TextWindowTest, ArgumentErrors) {
  // A row holds a command word, its arguments and the exact error text; an empty error means the
  // command must succeed. The accepted rows sit next to refused ones to pin the limits: a grid of
  // 0 by 0 passes while -1 does not, and colour number 255 passes while 256 does not.
  struct Case {
    const char* word;
    const char* args;
    const char* error;
  };
  const char* kCount = "错误|setwindowの縦横文字数指定が間違っています。";
  const Case cases[] = {
      {"setwindow", "8,16,-1,10,24,22,2,4,30,0,1,#203040,5,6,600,400", kCount},
      {"setwindow3", "8,16,20,-1,24,22,2,4,30,0,1,#203040,5,6,600,400", kCount},
      {"setwindow", "8,16,0,0,24,22,2,4,30,0,1,#203040,5,6,600,400", ""},
      {"setcolor", "256,#ffffff", "错误|setcolorの番号は0-255です"},
      {"setcolor", "-1,#ffffff", "错误|setcolorの番号は0-255です"},
      {"setcolor", "255,#ffffff", ""},
      {"linkcolor", "\"x\",#ffffff", "错误|linkcolor命令の第一引数はリンク部分の#カラー指定です。"},
      {"linkcolor", "#ffffff,1", "错误|linkcolor命令の第ニ引数はアクティブ時の#カラー指定です。"},
      {"kinsoku", "maybe", "错误|kinsoku命令にはonかoffを指定してください。"},
      {"spfont", "reset", "错误|spfontの引数は、文字列もしくはclearです。"},
      {"layermessage", "3,\"hello\"", "错误|そのレイヤにはメッセージ関数がありません。"},
      {"textcolor", "#12345g", "语法错误|颜色指定有误。请用与HTML相同的格式（例：#75fe1b）指定。"},
  };
  // All rows run on the same engine, in order, and EXPECT lets the loop go on after a mismatch.
  // The accepted setcolor 255 row is what fills the table entry checked below.
  for (const Case& c : cases) EXPECT_EQ(Cmd(c.word, c.args), c.error) << c.word << " " << c.args;
  // Nothing is stored by a refused setcolor.
  EXPECT_EQ(W().color_table[255], 0xffffff);
  EXPECT_EQ(W().color_table[0], 0);
}

TEST_F(TextWindowTest, SettingCommands) {
  ASSERT_EQ(Cmd("textcolor", "#102030"), "");
  EXPECT_EQ(W().text_r, 0x10);
  EXPECT_EQ(W().text_g, 0x20);
  EXPECT_EQ(W().text_b, 0x30);
  ASSERT_EQ(Cmd("linkcolor", "#010203,#040506"), "");
  EXPECT_EQ(W().link_color, 0x010203);
  EXPECT_EQ(W().link_active_color, 0x040506);
  // Giving a distance also switches the distance shadow on, which is why the flag is checked along
  // with the offset.
  ASSERT_EQ(Cmd("shadedistance", "3,-2"), "");
  EXPECT_TRUE(W().shadow_distance);
  EXPECT_EQ(W().shadow_dy, -2);
  ASSERT_EQ(Cmd("mojitype", "2"), "");
  EXPECT_EQ(W().glyph_type, 2);
  ASSERT_EQ(Cmd("underline", "400"), "");
  EXPECT_EQ(e_.graphics.standing_base_y, 400);
  ASSERT_EQ(Cmd("windowback"), "");
  EXPECT_TRUE(e_.graphics.window_back);
  ASSERT_EQ(Cmd("locate", "5,3"), "");
  EXPECT_EQ(e_.text_cursor.column, 5);
  EXPECT_EQ(e_.text_cursor.line, 3);
  ASSERT_EQ(Cmd("indent", "2"), "");
  EXPECT_EQ(W().indent, 2);
  ASSERT_EQ(Cmd("linepage2", "3"), "");
  EXPECT_TRUE(e_.walker.linepage2_mode);
  EXPECT_EQ(e_.walker.linepage2_margin, 3);
  ASSERT_EQ(Cmd("kinsoku", "off"), "");
  EXPECT_FALSE(W().kinsoku);
  // setkinsoku replaces both lists and addkinsoku appends to them, so the order of these two
  // commands decides the expected strings. The default lists are gone after the first one.
  ASSERT_EQ(Cmd("setkinsoku", "\"。\",\"「\""), "");
  ASSERT_EQ(Cmd("addkinsoku", "\"、\",\"（\""), "");
  EXPECT_EQ(W().kinsoku_start, Sjis("。、"));
  EXPECT_EQ(W().kinsoku_end, Sjis("「（"));
  ASSERT_EQ(Cmd("defaultfont", "\"MS Mincho\""), "");
  EXPECT_EQ(W().startup_face, "MS Mincho");
  // A library that can't be loaded is no script error: the command succeeds and the plug-in
  // pointer stays null.
  ASSERT_EQ(Cmd("dllfont", "\"nofont.dll\""), "");
  EXPECT_EQ(e_.text.font_plugin, nullptr) << "a missing library gives no plug-in";
  ASSERT_EQ(Cmd("humanorder", "\"RLC\""), "");
  EXPECT_EQ(e_.graphics.human_order, "RLC");
}

TEST_F(TextWindowTest, WindoweffectReadsOnlyWhatTheEffectNeeds) {
  // Effect 1 needs no duration, so the command stops after the number and leaves the rest of the
  // line in the buffer. Effect 10 also reads the duration but not the file name.
  ASSERT_EQ(Cmd("windoweffect", "1,500"), "");
  EXPECT_EQ(W().effect, 1);
  EXPECT_EQ(Rest(), ",500\n");
  ASSERT_EQ(Cmd("windoweffect", "10,300,\"m.bmp\""), "");
  EXPECT_EQ(W().effect, 10);
  EXPECT_EQ(W().effect_ms, 300);
  EXPECT_EQ(Rest(), ",\"m.bmp\"\n");
  // These two effects take a mask file as a third argument, so here the line is read to its end.
  for (const char* effect : {"15", "18"}) {
    ASSERT_EQ(Cmd("windoweffect", (std::string(effect) + ",400,\"mask.bmp\"").c_str()), "");
    EXPECT_EQ(W().effect_ms, 400);
    EXPECT_EQ(W().effect_mask, "mask.bmp");
    EXPECT_EQ(Rest(), "\n");
  }
}

TEST_F(TextWindowTest, RubyonForms) {
  ASSERT_EQ(Cmd("rubyon", "10,12,\"MS Mincho\""), "");
  EXPECT_TRUE(W().ruby1);
  EXPECT_EQ(W().ruby_w, 10);
  EXPECT_EQ(W().ruby_face, "MS Mincho");
  // The face is optional. Leaving it out clears the name stored by the previous rubyon instead of
  // keeping it.
  ASSERT_EQ(Cmd("rubyon2", "8,9"), "");
  EXPECT_TRUE(W().ruby2);
  EXPECT_EQ(W().ruby_h, 9);
  EXPECT_EQ(W().ruby_face, "");
  // A leftover name is planted so that the check below proves rubyon without arguments resets it.
  // The sizes become -1, meaning none was given.
  W().ruby_face = "x";
  ASSERT_EQ(Cmd("rubyon"), "");
  EXPECT_EQ(W().ruby_w, -1);
  EXPECT_EQ(W().ruby_h, -1);
  EXPECT_EQ(W().ruby_face, "");
  ASSERT_EQ(Cmd("rubyoff"), "");
  EXPECT_FALSE(W().ruby1 || W().ruby2);
}

TEST_F(TextWindowTest, FontChangesTheFaceFromTheNextPage) {
  // font stores the face as the default only; the face in use changes when the page is cleared, so
  // text already on the page isn't mixed with a new font.
  ASSERT_EQ(Cmd("font", "\"MS Mincho\""), "");
  EXPECT_EQ(W().default_face, "MS Mincho");
  EXPECT_EQ(W().current_face, "SimHei");
  ASSERT_EQ(Cmd("textclear"), "");
  EXPECT_EQ(W().current_face, "MS Mincho");
}

TEST_F(TextWindowTest, TateyokoWaitsForTheStartOfAPage) {
  // In the middle of a line the new direction is only noted as pending. With the cursor back at
  // column 0 of the first line the same command takes effect at once.
  e_.text_cursor.column = 3;
  ASSERT_EQ(Cmd("tateyoko", "1"), "");
  EXPECT_EQ(W().pending_orientation, 1);
  EXPECT_EQ(W().orientation, 0);
  e_.text_cursor.column = 0;
  ASSERT_EQ(Cmd("tateyoko", "1"), "");
  EXPECT_EQ(W().orientation, 1);
}

TEST_F(TextWindowTest, ColourWindowDarkensWhatLiesBelow) {
  // setwindow only stores the settings; the window isn't drawn until it is shown, as the check
  // after it confirms.
  ASSERT_EQ(Cmd("setwindow", "20,20,10,4,26,26,0,2,0,0,0,#8040c0,100,50,300,200"), "");
  EXPECT_FALSE(W().shown);
  ShowTextWindow(e_);
  EXPECT_TRUE(W().shown);
  for (int y = 40; y < 220; y += 7)
    for (int x = 90; x < 320; x += 5) {
      // The rectangle includes its right and bottom edges. The x steps land exactly on 100 and
      // 300, so both edge columns are tested, with 95 and 305 just outside.
      const bool in = x >= 100 && x <= 300 && y >= 50 && y <= 200;
      const uint32_t want = in ? Darken(Pattern(x, y), 0x8040c0) : Pattern(x, y);
      ASSERT_EQ(At(Scene(), x, y), want) << x << "," << y;
      ASSERT_EQ(At(e_.display, x, y), want) << "shown in the window: " << x << "," << y;
    }
  // The hide step brings back what lay below.
  HideTextWindow(e_);
  EXPECT_FALSE(W().shown);
  EXPECT_EQ(At(Scene(), 150, 100), Pattern(150, 100));
  EXPECT_EQ(At(e_.display, 150, 100), Pattern(150, 100));
}

TEST_F(TextWindowTest, ImageWindowIsDrawnWithItsTransparency) {
  // Left-top keyed frame: the key colour lets the background through.
  File("frame.bmp", gfxtest::Bmp24(40, 20, [](int x, int) { return x < 10 ? 0x00ff00u : 0x102030u; }));
  // The frame covers x 60 to 99. Position 65 falls in the keyed ten columns and shows the
  // background, 80 falls in the opaque part and keeps the image colour without darkening, and 101
  // lies to the right of the frame.
  ASSERT_EQ(Cmd("setwindow", "0,0,1,1,26,26,0,2,0,0,0,\":l;frame.bmp\",60,70"), "");
  ShowTextWindow(e_);
  EXPECT_EQ(At(Scene(), 65, 75), Pattern(65, 75));
  EXPECT_EQ(At(Scene(), 80, 75), 0x102030u);
  EXPECT_EQ(At(Scene(), 101, 75), Pattern(101, 75));
}

TEST_F(TextWindowTest, RecomposingTheWindowRedrawsTheTextExactly) {
  struct ShadowCase {
    bool distance;
    int dx, dy;
  };
  // The three cases cover the shadow without a custom distance, one to the lower right and one to
  // the upper left. Negative offsets matter because the shadow then reaches above and left of the
  // glyph's own box.
  for (const ShadowCase sc : {ShadowCase{false, 2, 3}, ShadowCase{true, 2, 3}, ShadowCase{true, -1, -2}}) {
    SCOPED_TRACE(testing::Message() << "distance " << sc.distance << " " << sc.dx << "," << sc.dy);
    ASSERT_EQ(Cmd("setwindow", "20,20,10,4,26,26,0,2,0,1,1,#a0a0a0,10,10,400,200"), "");
    W().shadow_distance = sc.distance;
    W().shadow_dx = sc.dx;
    W().shadow_dy = sc.dy;
    ShowTextWindow(e_);
    const GlyphFont f = WindowGlyphFont(e_, false);
    const std::string text = Sjis("永字八法あいう");
    int x = 0, y = 0;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      CursorPen(e_, static_cast<int>(i / 2) % 5, static_cast<int>(i / 10), false, &x, &y);
      DrawWindowGlyph(e_, f, text.data() + i, x, y, i < 6 ? 0xffffff : 0xff4000);
    }
    // The picture as drawn glyph by glyph, taken before any recomposition; it is the reference for
    // both comparisons below.
    const Surface drawn = Scene();
    // Composition rebuilds the whole window from the text layer, and a part
    // of it (cutting through glyphs) as well.
    const DirtyRect part{40, 25, 90, 60};
    Compose(e_, &part);
    for (int j = 10; j <= 200; ++j)
      for (int i = 10; i <= 400; ++i) ASSERT_EQ(At(Scene(), i, j), At(drawn, i, j)) << i << "," << j << " part";
    Compose(e_, nullptr);
    long ink = 0;
    for (int j = 10; j <= 200; ++j)
      for (int i = 10; i <= 400; ++i) {
        ASSERT_EQ(At(Scene(), i, j), At(drawn, i, j)) << i << "," << j << " whole";
        // Counts pixels that differ from the bare darkened background. Without this count the
        // comparisons would also pass if no glyph had been drawn at all.
        ink += At(Scene(), i, j) != Darken(Pattern(i, j), 0xa0a0a0);
      }
    EXPECT_GT(ink, 100);
    // texthide: only the darkened background stays.
    ASSERT_EQ(Cmd("texthide"), "");
    // The point lies inside the first glyph cell, which starts at 20,20 and is 26 by 28.
    EXPECT_EQ(At(Scene(), 30, 30), Darken(Pattern(30, 30), 0xa0a0a0));
    ASSERT_EQ(Cmd("textshow"), "");
    EXPECT_EQ(At(Scene(), 30, 30), At(drawn, 30, 30));
    // Empties the text layer, so that the next shadow case doesn't start with the glyphs of this
    // one.
    NewPage(e_);
  }
}

TEST_F(TextWindowTest, NewPageAndTextclearEmptyThePage) {
  ShowTextWindow(e_);
  int committed = 0, links = 0;
  // The two hooks only count calls, to tell apart the two ways of clearing: NewPage drops the
  // links without committing a log page, while textclear commits the page and leaves the links
  // alone.
  e_.text.commit_log_page = [&](Engine&) { ++committed; };
  e_.text.clear_links = [&](Engine&) { ++links; };
  const std::string ch = Sjis("字");
  DrawWindowGlyph(e_, WindowGlyphFont(e_, false), ch.data(), 30, 30, 0xffffff);
  e_.text_cursor.column = 4;
  e_.text_cursor.line = 2;
  e_.text.skip_to_page_end = true;
  NewPage(e_);
  EXPECT_EQ(links, 1);
  EXPECT_EQ(committed, 0);
  EXPECT_FALSE(e_.text.skip_to_page_end);
  EXPECT_EQ(e_.text_cursor.column, 0);
  EXPECT_EQ(e_.text_cursor.line, 0);
  for (uint8_t c : e_.text.layer.coverage) ASSERT_EQ(c, 0);
  // The point was inside the glyph drawn at 30,30. Its channels 120, 80 and 80 must be back at the
  // darkened 72, 48 and 48 on the display, without a separate call to show the window.
  EXPECT_EQ(At(e_.display, 40, 40), Darken(Pattern(40, 40), 0x999999)) << "the shown window is redrawn";
  ASSERT_EQ(Cmd("textclear"), "");
  EXPECT_EQ(committed, 1);
  EXPECT_EQ(links, 1);
}

TEST_F(TextWindowTest, EraseModesOfTheHideStep) {
  ShowTextWindow(e_);
  // Mode 0 affects the hide step called through the graphics hook, not an explicit textoff.
  ASSERT_EQ(Cmd("erasetextwindow", "0"), "");
  e_.graphics.text_window_hide(e_);
  EXPECT_TRUE(W().shown) << "erase mode 0: the hide step leaves the window";
  ASSERT_EQ(Cmd("textoff"), "");
  EXPECT_FALSE(W().shown) << "textoff hides it anyway";
  ASSERT_EQ(Cmd("texton"), "");
  EXPECT_TRUE(W().shown);
  EXPECT_FALSE(e_.graphics.text_window_kept(e_));
  ASSERT_EQ(Cmd("erasetextwindow", "2"), "");
  // In mode 2 the kept query answers true although the hide hook still hides when it is called. A
  // caller that wants to leave the window up has to ask first.
  EXPECT_TRUE(e_.graphics.text_window_kept(e_));
  e_.graphics.text_window_hide(e_);
  EXPECT_FALSE(W().shown) << "mode 2 still hides for the other picture commands";
  ASSERT_EQ(Cmd("erasetextwindow", "1"), "");
  EXPECT_FALSE(e_.graphics.text_window_kept(e_));
  // textmode hides a shown window and then stops it from being drawn.
  ShowTextWindow(e_);
  ASSERT_EQ(Cmd("textmode", "0"), "");
  EXPECT_FALSE(W().shown);
  // Set by hand to request the window in the composition, so the check shows that textmode 0 alone
  // keeps it out of the scene.
  W().in_composition = true;
  Compose(e_, nullptr);
  EXPECT_EQ(At(Scene(), 100, 100), Pattern(100, 100));
  EXPECT_FALSE(W().shown);
}

TEST_F(TextWindowTest, WindowChipsComeAndGoWithTheWindow) {
  File("chip.bmp", gfxtest::FlatBmp(10, 10, 0xff0000));
  // lsph loads the sprite hidden. It sits at 600,450, far outside the window rectangle, so the
  // display check proves that showing the window also redraws the area of its chips.
  ASSERT_EQ(Command("lsph", "7,\":c;chip.bmp\",600,450"), "");
  ASSERT_EQ(Cmd("windowchip", "7"), "");
  ASSERT_EQ(Cmd("setwindow", "20,20,10,4,26,26,0,2,0,0,0,#ffffff,10,10,100,100"), "");
  ShowTextWindow(e_);
  EXPECT_EQ(e_.graphics.sprites[7].visible, 1);
  EXPECT_EQ(At(e_.display, 605, 455), 0xff0000u);
  HideTextWindow(e_);
  EXPECT_EQ(e_.graphics.sprites[7].visible, 0);
  EXPECT_EQ(At(e_.display, 605, 455), Pattern(605, 455));
  ASSERT_EQ(Cmd("texton"), "");
  EXPECT_EQ(e_.graphics.sprites[7].visible, 1);
  HideTextWindow(e_);
  // The window is already hidden here; hiding it twice must leave the chip hidden as well.
  ASSERT_EQ(Cmd("textoff"), "");
  EXPECT_EQ(e_.graphics.sprites[7].visible, 0);
}

TEST_F(TextWindowTest, Setwindow2ChangesTheBackgroundAndShowsTheWindow) {
  ASSERT_EQ(Cmd("setwindow", "20,20,10,4,26,26,0,2,0,0,0,#ffffff,10,10,100,100"), "");
  // Unlike setwindow this takes only a background and shows the window straight away. The previous
  // colour was white, which darkens nothing, so the check at 50,50 can only pass with the new
  // colour.
  ASSERT_EQ(Cmd("setwindow2", "#404040"), "");
  EXPECT_TRUE(W().shown);
  EXPECT_EQ(W().window_color, 0x404040);
  EXPECT_EQ(At(e_.display, 50, 50), Darken(Pattern(50, 50), 0x404040));
  EXPECT_EQ(W().x2, 100) << "the rectangle stays";
}

TEST_F(TextWindowTest, LineFeedOverflow) {
  // With 16 lines the last valid index is 15. Moving from 14 to 15 succeeds, and the next feed is
  // refused with the overflow error.
  e_.text_cursor.line = 14;
  ASSERT_EQ(Cmd("br"), "");
  EXPECT_EQ(e_.text_cursor.line, 15);
  EXPECT_EQ(e_.text_cursor.column, 0);
  EXPECT_EQ(Cmd("br"), "错误|文字が枠をはみ出してしまいました。");
  // Vertical text: the columns are the limit.
  W().orientation = 1;
  // In vertical text a line feed moves to the next column of the grid, so the limit is the 23
  // characters per line: 21 goes to 22 and the next feed fails.
  e_.text_cursor.line = 21;
  ASSERT_EQ(Cmd("br"), "");
  EXPECT_EQ(Cmd("br"), "错误|文字が枠をはみ出してしまいました。");
}

TEST_F(TextWindowTest, CursorPenPlacement) {
  ASSERT_EQ(Cmd("setwindow", "20,30,10,4,24,22,2,6,0,0,0,#ffffff,0,0,639,479"), "");
  int x = 0, y = 0;
  CursorPen(e_, 3, 2, false, &x, &y);
  EXPECT_EQ(x, 20 + 26 * 3);
  EXPECT_EQ(y, 30 + 28 * 2);
  CursorPen(e_, 3, 2, true, &x, &y);
  EXPECT_EQ(y, 30 + 28 * 2 + 28 - 22) << "ruby lines leave room above";
  W().orientation = 1;
  CursorPen(e_, 3, 2, false, &x, &y);
  // Vertical lines run from right to left, so the line index counts back from the last of the 10
  // columns: 20 + 26 * 7 = 202. The column index now moves the pen down, to 30 + 28 * 3 = 114.
  EXPECT_EQ(x, 20 + 26 * (10 - 2 - 1));
  EXPECT_EQ(y, 30 + 28 * 3);
}

// ------------------------------------------------------- positioned strings

TEST_F(TextWindowTest, PositionedStringsDrawOnTheGridAndRestoreTheirCells) {
  // A white window keeps the background at Pattern, so any pixel that differs from Pattern inside
  // the grid is text.
  ASSERT_EQ(Cmd("setwindow", "20,20,4,4,26,26,0,2,0,0,0,#ffffff,10,10,200,200"), "");
  ShowTextWindow(e_);
  const std::string text = Sjis("あいうえお");
  int col = 1, line = 0;
  // The call returns the number of cells drawn and moves col and line on to where the next string
  // would go. Starting at column 1 of a four-column grid, the text wraps after three characters.
  const int n = DrawPositionedString(e_, text, &col, &line, 0xffff00);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(line, 2) << "three cells on line 0, two on line 1, then a line advance";
  const Surface first = e_.display;
  long ink = 0;
  for (int y = 20; y < 20 + 28; ++y)
    for (int x = 20 + 26; x < 20 + 26 * 4; ++x) ink += At(first, x, y) != Pattern(x, y);
  EXPECT_GT(ink, 50);
  // Drawn again in the same place: the cells are restored first, so the
  // picture is the same and not drawn twice over.
  col = 1;
  line = 0;
  DrawPositionedString(e_, text, &col, &line, 0xffff00);
  for (int y = 10; y < 120; ++y)
    for (int x = 10; x < 130; ++x) ASSERT_EQ(At(e_.display, x, y), At(first, x, y)) << x << "," << y;
  // Cells outside the window are skipped; absolute positions are negative.
  col = -300;
  line = -20;
  EXPECT_EQ(DrawPositionedString(e_, Sjis("あ"), &col, &line, 0xffffff), 0);
  col = -150;
  line = -150;
  EXPECT_EQ(DrawPositionedString(e_, Sjis("あ"), &col, &line, 0xffffff), 1);
  // The line advance stays in the negative form: the y position grows from 150 to 178 by one cell
  // height of 28, so the stored value gets smaller.
  EXPECT_EQ(line, -150 - 28);
  // (The layer is made when text is first written to it.)
  EXPECT_FALSE(e_.text.layer.Inked()) << "positioned strings leave the text layer alone";
  if (e_.text.layer.Valid()) {
    EXPECT_EQ(e_.text.layer.CoverageRow(160)[160], 0);
  }
  // An odd-length Latin text keeps its last letter: "Yes" is two cells.
  col = 0;
  line = 2;
  // Latin letters go two to a cell, so "Ye" fills the first cell and "s" alone takes the left 13
  // pixels of the second.
  EXPECT_EQ(DrawPositionedString(e_, "Yes", &col, &line, 0xffff00), 2);
  long last = 0;
  for (int y = 20 + 28 * 2; y < 20 + 28 * 3; ++y)
    for (int x = 20 + 26; x < 20 + 26 + 13; ++x) last += At(e_.display, x, y) != Pattern(x, y);
  EXPECT_GT(last, 10) << "the 's' is drawn in the left half of the second cell";
}

// --------------------------------------------------------- string images

TEST_F(TextWindowTest, StringImageGeometry) {
  struct Case {
    const char* name;
    // Receives both the engine and the spec, because some cases change the window's shadow or the
    // sprite font and not the image spec.
    std::function<void(Engine&, StringImageSpec&)> set;
    int width, height, advance, type;
  };
  auto given = [](int w, int h, int p) {
    // Captures by value, since the lambda runs after the call to given has returned and its
    // parameters are gone.
    return [=](Engine&, StringImageSpec& s) {
      s.font_width = w;
      s.font_height = h;
      s.pitch = p;
    };
  };
  // Expected sizes for a text of 4 bytes, two full-width characters. An advance covers two bytes,
  // so 20 + 2 gives 4 * 22 / 2 = 44, plus 1 for the default shadow. With an advance of 16 the last
  // glyph overhangs by 4: 32 + 4 + 1 = 37. A shadow distance of 3,2 adds 3 to the width and 2 to
  // the height, and an outline adds 2 to both.
  const Case cases[] = {
      {"size given", given(20, 20, 2), 4 * 22 / 2 + 1, 20, 22, 0},
      {"advance below the width", given(20, 20, -4), 4 * 16 / 2 + 4 + 1, 20, 16, 0},
      {"shadow off",
       [&](Engine& e, StringImageSpec& s) {
         given(20, 20, 2)(e, s);
         e.text.window.shadow = 0;
       },
       44, 20, 22, 0},
      {"shadow distance",
       [&](Engine& e, StringImageSpec& s) {
         given(20, 20, 2)(e, s);
         e.text.window.shadow_distance = true;
         e.text.window.shadow_dx = 3;
         e.text.window.shadow_dy = 2;
       },
       44 + 3, 22, 22, 0},
      {"outlined",
       [&](Engine& e, StringImageSpec& s) {
         given(20, 20, 2)(e, s);
         s.font_type_given = true;
         s.font_type = 2;
       },
       45 + 2, 22, 22, 2},
      {"window font", [](Engine&, StringImageSpec&) {}, 4 * 26 / 2 + 1, 26, 26, 1},
      {"sprite font",
       [](Engine& e, StringImageSpec&) {
         SpriteTextFont& f = e.text.sprite_font;
         f.face = "MS Mincho";
         f.font_w = 30;
         f.font_h = 32;
         f.cell_w = 34;
         f.cell_h = 38;
         f.bold = 0;
         f.shadow = 0;
       },
       4 * 34 / 2, 32, 34, 0},
  };
  for (const Case& c : cases) {
    // Puts back the defaults before each case. The outlined case, for instance, counts on the
    // shadow being 1 pixel again after the two cases that changed it.
    SetTextDefaults(e_);
    StringImageSpec ss;
    c.set(e_, ss);
    const StringImageGeometry g = ComputeStringImageGeometry(e_, ss, 4);
    EXPECT_EQ(g.width, c.width) << c.name;
    EXPECT_EQ(g.height, c.height) << c.name;
    EXPECT_EQ(g.advance, c.advance) << c.name;
    EXPECT_EQ(g.type, c.type) << c.name;
  }
}

// Checks the alpha layout of a text picture: per cell a colour half and
// the mask half, the same mask in every cell, colour = colour x coverage.
void CheckTextPicture(const ImageRecord& r, const std::vector<uint32_t>& colors) {
  ASSERT_TRUE(r.has_surface);
  EXPECT_EQ(r.trans_mode, kTransAlpha);
  EXPECT_TRUE(r.is_string_image);
  ASSERT_EQ(r.cell_count, static_cast<int>(colors.size()));
  const Surface s = Picture24(r);
  // Every cell holds a colour half followed by a mask half of equal width, so a picture with n
  // colours is 2 * n halves wide.
  const int half = s.width / r.cell_count / 2;
  long ink = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < half; ++x) {
      // The mask of the first cell is the reference; all cells show the same text, so only their
      // colour halves may differ.
      const uint8_t mask = s.Row(y)[(half + x) * 3];
      for (size_t c = 0; c < colors.size(); ++c) {
        const uint8_t* col = s.Row(y) + (2 * half * c + x) * 3;
        const uint8_t* m = s.Row(y) + (2 * half * c + half + x) * 3;
        ASSERT_EQ(m[0], mask) << "the mask is the same in every cell";
        ASSERT_EQ(m[1], mask);
        // The colour half is colour x coverage, and the mask at most
        // 255 - coverage (a shadow darkens it further).
        for (int k = 0; k < 3; ++k) {
          // A full channel equals the coverage itself, so together with the mask it can't exceed
          // 255: coverage 100 allows a mask of at most 155. A zero channel must stay 0 whatever
          // the coverage. Values between these are not compared.
          const uint8_t full = (colors[c] >> (8 * k)) & 255;
          if (full == 0) {
            ASSERT_EQ(col[k], 0);
          } else if (full == 255) {
            ASSERT_LE(col[k] + mask, 255) << x << "," << y;
          }
        }
        ink += col[0] + col[1] + col[2];
      }
    }
  EXPECT_GT(ink, 1000) << "the text is there";
}

TEST_F(TextWindowTest, StringImagesHaveAColourAndAMaskHalfPerCell) {
  for (const char* spec :
       {":s/20,20,2;#ffffff#ff0000#00ff00あいう", ":s#ffffff#0000ffあいう", ":s/20,20,2,2;#ffffff#ff0000あいう"}) {
    ImageRecord r;
    ASSERT_EQ(Load(r, Sjis(spec)), "") << spec;
    std::vector<uint32_t> colors;
    // The colours are read back from the spec itself, six hex digits after each '#'. Scanning the
    // UTF-8 form is sound because bytes of a multibyte character are never in the ASCII range.
    for (const char* p = std::strchr(spec, '#'); p; p = std::strchr(p + 1, '#'))
      colors.push_back(static_cast<uint32_t>(std::stoul(std::string(p + 1, 6), nullptr, 16)));
    CheckTextPicture(r, colors);
    StringImageSpec ss;
    ParsedSpec ps;
    SpecError err;
    ASSERT_TRUE(ParseImageSpec(Sjis(spec), &ps, &err));
    const StringImageGeometry g = ComputeStringImageGeometry(e_, ps.string_spec, 6);
    // Three characters are 6 bytes. For the first spec the half is 6 * 22 / 2 + 1 = 67 pixels, and
    // with three colours the picture is 2 * 67 * 3 = 402 wide.
    EXPECT_EQ(r.width(), 2 * g.width * static_cast<int>(colors.size())) << spec;
    EXPECT_EQ(r.height(), g.height) << spec;
  }
}

// A font plug-in that paints its cell in one colour with a coverage ramp.
int32_t RampFont(const char* ch, uint8_t* buf, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b,
                 const char* face) {
  // Writes four bytes per pixel: coverage first, then the three colour bytes. Coverage rises by 20
  // per column and would wrap past column 12, well beyond the 10-pixel cells used here. The last
  // byte is raised by one for a character starting with 'b', so that the two glyphs can be told
  // apart.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = buf + (y * w + x) * 4;
      p[0] = static_cast<uint8_t>(x * 20);
      p[1] = static_cast<uint8_t>(r);
      p[2] = static_cast<uint8_t>(g);
      p[3] = static_cast<uint8_t>(b + (ch[0] == 'b' ? 1 : 0));
    }
  return 0;
}

TEST_F(TextWindowTest, FontPluginPicturesGoIntoBothHalves) {
  e_.text.font_plugin = RampFont;
  // The shadow would widen each half by a pixel and darken the mask, which would upset the exact
  // numbers below.
  W().shadow = 0;
  ImageRecord r;
  // "abba" is taken as two-byte characters "ab" and "ba", each 10 wide, so one half is 20 pixels.
  // Two colours give four halves in the picture.
  ASSERT_EQ(Load(r, ":s/10,4,0,3;#804020#102030abba"), "");
  const Surface s = Picture24(r);
  const int half = s.width / 4;
  EXPECT_EQ(half, 20);
  // The plug-in's colour is stored as it is, not multiplied by the coverage, which is only 60 at
  // column 3.
  EXPECT_EQ(At(s, 3, 1), 0x804020u);
  EXPECT_EQ(At(s, 13, 1), 0x804021u) << "the second character's own picture";
  EXPECT_EQ(At(s, 2 * half + 3, 1), 0x102030u);
  // The mask is inverted coverage: column 3 has 3 * 20 = 60, giving 195. The same value must
  // appear in the second cell.
  EXPECT_EQ(s.Row(2)[(half + 3) * 3], 255 - 60);
  EXPECT_EQ(s.Row(2)[(3 * half + 3) * 3], 255 - 60);
  // Without a plug-in, type 3 draws nothing.
  e_.text.font_plugin = nullptr;
  ImageRecord none;
  ASSERT_EQ(Load(none, ":s/10,4,0,3;#804020ab"), "");
  // The single character makes a half of 10 pixels, so x = 3 is in the black colour half and x =
  // 13 in the mask half, where 255 means fully transparent.
  EXPECT_EQ(At(Picture24(none), 3, 1), 0u);
  EXPECT_EQ(At(Picture24(none), 13, 1), 0xffffffu);
}

TEST_F(TextWindowTest, StrspRendersATextBlockIntoTheSprite) {
  // After the position come the grid of 4 by 3, the font size, the pitch, bold and shadow. No
  // colour is given, so the picture has one white cell. The doubled backslash is a single one in
  // the script and ends the first line.
  ASSERT_EQ(Cmd("strsp", "12,\"あいう\\かき\",50,60,4,3,20,20,2,4,0,1"), "");
  const Sprite& s = e_.graphics.sprites[12];
  EXPECT_EQ(s.spec, "bklg");
  EXPECT_EQ(s.visible, 1);
  EXPECT_EQ(s.x, 50);
  EXPECT_EQ(s.y, 60);
  // 4 x 22 + shadow 1 + 2 by 3 x 24 + 2.
  EXPECT_EQ(CellWidth(s.image), 4 * 22 + 1 + 2);
  EXPECT_EQ(s.image.height(), 3 * 24 + 2);
  CheckTextPicture(s.image, {0xffffff});
  // The window's own settings are back.
  EXPECT_EQ(W().font_w, 26);
  EXPECT_EQ(W().cell_h, 28);
  EXPECT_EQ(e_.text_cursor.chars_per_line, 23);
  // The h form leaves the sprite hidden, and the two trailing colours give the image two cells.
  ASSERT_EQ(Cmd("strsph", "13,\"あ\",0,0,4,3,20,20,2,4,0,1,#ff0000,#00ff00"), "");
  EXPECT_EQ(e_.graphics.sprites[13].visible, 0);
  CheckTextPicture(e_.graphics.sprites[13].image, {0xff0000, 0x00ff00});
}

// Ink of the colour half in grid cell (col, line) of a text block sprite.
long CellInk(const ImageRecord& r, int col, int line, int cell_w, int cell_h) {
  // Adds up only the first byte of each pixel, which is enough for white text. The grid cell must
  // lie in the first colour half; columns further right would run into the mask.
  long ink = 0;
  for (int y = line * cell_h; y < (line + 1) * cell_h && y < r.surface.height; ++y)
    for (int x = col * cell_w; x < (col + 1) * cell_w; ++x) ink += r.surface.Row(y)[x * 3];
  return ink;
}

TEST_F(TextWindowTest, TextBlocksBreakLinesWithKinsoku) {
  W().shadow = 0;
  for (bool kinsoku : {true, false}) {
    W().kinsoku = kinsoku;
    ASSERT_EQ(Cmd("strsp", "1,\"あいう。\",0,0,3,2,20,20,0,0,0,0"), "");
    const ImageRecord& r = e_.graphics.sprites[1].image;
    EXPECT_GT(CellInk(r, 0, 0, 20, 20), 0);
    EXPECT_GT(CellInk(r, 1, 0, 20, 20), 0);
    // With kinsoku the full stop may not start a line and takes "う" along.
    EXPECT_EQ(CellInk(r, 2, 0, 20, 20) > 0, !kinsoku) << kinsoku;
    EXPECT_GT(CellInk(r, 0, 1, 20, 20), 0) << kinsoku;
    EXPECT_EQ(CellInk(r, 1, 1, 20, 20) > 0, kinsoku) << kinsoku;
  }
  // "\" and newline end a line.
  ASSERT_EQ(Cmd("strsp", "2,\"あ\\い\",0,0,3,2,20,20,0,0,0,0"), "");
  EXPECT_EQ(CellInk(e_.graphics.sprites[2].image, 1, 0, 20, 20), 0);
  EXPECT_GT(CellInk(e_.graphics.sprites[2].image, 0, 1, 20, 20), 0);
}

TEST_F(TextWindowTest, TextBlocksDrawRubyAboveItsBase) {
  W().shadow = 0;
  ASSERT_EQ(Cmd("rubyon"), "");
  // 26-pixel cells, 28 high: the ruby (13 high) sits in the 2 pixels of
  // pitch and above the cell; with ruby on the text moves down by the pitch.
  ASSERT_EQ(Cmd("strsp", "3,\"(漢字/かんじ)\",0,0,4,2,26,26,0,16,0,0"), "");
  const ImageRecord& r = e_.graphics.sprites[3].image;
  long ruby = 0, base = 0;
  // The vertical pitch is 16 in this call, so a cell is 26 + 16 = 42 high. Rows 0 to 15 hold the
  // ruby and rows 16 to 41 the base text, and 52 columns cover its two characters.
  for (int y = 0; y < 42; ++y)
    for (int x = 0; x < 52; ++x) (y < 16 ? ruby : base) += r.surface.Row(y)[x * 3];
  EXPECT_GT(ruby, 500);
  EXPECT_GT(base, 500);
}

TEST_F(TextWindowTest, SpfontCopiesOrSetsTheSpriteFont) {
  // With only a face given, sizes and bold are copied from the window's settings, so they match
  // the defaults.
  ASSERT_EQ(Cmd("spfont", "\"MS Mincho\""), "");
  const SpriteTextFont& f = e_.text.sprite_font;
  EXPECT_TRUE(f.on());
  EXPECT_EQ(f.face, "MS Mincho");
  EXPECT_EQ(f.font_w, 26);
  EXPECT_EQ(f.cell_h, 28);
  EXPECT_EQ(f.bold, 1);
  ASSERT_EQ(Cmd("spfont", "\"MS Gothic\",20,22,4,6,0,1"), "");
  // With sizes given, the cell is again font plus pitch: 20 + 4 = 24 and 22 + 6 = 28.
  EXPECT_EQ(f.cell_w, 24);
  EXPECT_EQ(f.cell_h, 28);
  EXPECT_EQ(f.bold, 0);
  EXPECT_EQ(f.shadow, 1);
  ASSERT_EQ(Cmd("spfont", "clear"), "");
  EXPECT_FALSE(f.on());
}

TEST_F(TextWindowTest, LayermessageCallsTheLayerAndRedrawsOnAnAnswer) {
  std::string seen;
  int32_t reply = 0;
  // Returning false says that the layer takes no messages, which the command turns into its error.
  // The answer goes back through the pointer. reply is captured by reference, so changing it below
  // changes what the next call answers.
  e_.text.layer_message = [&](Engine&, int32_t layer, const std::string& m, int32_t* answer) {
    if (layer != 4) return false;
    seen = m;
    *answer = reply;
    return true;
  };
  ASSERT_EQ(Cmd("layermessage", "4,\"go\""), "");
  EXPECT_EQ(seen, "go");
  EXPECT_EQ(Cmd("layermessage", "5,\"go\""), "错误|そのレイヤにはメッセージ関数がありません。");
  reply = 1;
  // Blanks the display so that a redraw can be seen: a nonzero answer must bring the picture back.
  e_.display.Fill(0);
  ASSERT_EQ(Cmd("layermessage", "4,\"redraw\""), "");
  EXPECT_EQ(At(e_.display, 300, 300), Pattern(300, 300));
}

TEST_F(TextWindowTest, OutlandishSizesDrawNothingAndStayBounded) {
  // Sizes a script may give: glyphs that cannot be rasterised draw nothing,
  // pictures made from text stay bounded.
  ASSERT_EQ(Cmd("setwindow", "0,0,2000000000,2000000000,100000,-5,2147483647,9,0,1,1,#ffffff,0,0,639,479"), "");
  EXPECT_EQ(W().cell_w, 2147483647);
  ShowTextWindow(e_);
  const std::string ch = Sjis("字");
  DrawWindowGlyph(e_, WindowGlyphFont(e_, false), ch.data(), 10, 10, 0xffffff);
  int col = 0, line = 0;
  EXPECT_EQ(DrawPositionedString(e_, Sjis("あい"), &col, &line, 0xffffff), 0);
  ImageRecord r;
  ASSERT_EQ(Load(r, Sjis(":s/100000,100000,0;#ffffffあ")), "");
  // The product is formed in 64 bits so that the check itself can't overflow. The limit of 2^25
  // pixels applies to the whole picture.
  EXPECT_LE(int64_t(r.surface.width) * r.surface.height, int64_t{1} << 25);
  ASSERT_EQ(Cmd("strsp", "1,\"あ\",0,0,100000,100000,3000,3000,0,0,1,1"), "");
  EXPECT_LE(int64_t(e_.graphics.sprites[1].image.surface.width) * e_.graphics.sprites[1].image.surface.height,
            int64_t{1} << 25);
  ASSERT_EQ(Cmd("rubyon", "100000,-100000"), "");
  // These calls have no result to compare; with extreme ruby sizes and base lengths of either sign
  // they just have to return.
  DrawRuby(e_, 0, 0, 2147483647, Sjis("かな"), true, 0xffffff, false);
  DrawRuby(e_, 0, 0, -2147483647, Sjis("かな"), true, 0xffffff, true);
}

// ----------------------------------------------------------- whole engine

TEST(TextWindowEngine, GameResetRestoresTheWindowDefaultsAndGameTheFace) {
  // Runs a whole script in place of single commands. The define block changes the window and the
  // fonts, and game then resets what belongs to the reset before the start label runs.
  test::RunConfig cfg;
  auto r = test::RunScriptWith(
      "*define\n"
      "setwindow 8,16,20,10,24,22,2,4,30,0,1,#202020,5,6,600,400\n"
      "defaultfont \"MS Mincho\"\n"
      "font \"Meiryo\"\n"
      "game\n*start\nend\n",
      cfg);
  ASSERT_EQ(r.error_text, "");
  const TextWindowSettings& w = r.engine->text.window;
  EXPECT_EQ(w.font_w, 26);
  EXPECT_EQ(w.window_color, 0x999999);
  EXPECT_EQ(w.speed, 20);
  EXPECT_EQ(r.engine->text_cursor.lines, 16);
  EXPECT_EQ(r.engine->text_cursor.chars_per_line, 23);
  // The origin keeps the script's value while font, colour, speed and grid are back at their
  // defaults; a script that needs another origin must set it again.
  EXPECT_EQ(w.origin_x, 8) << "not part of the reset";
  EXPECT_EQ(w.cell_w, 26);
  // font had set another default face just before, so finding the startup face here shows that
  // game overwrote it, both for later pages and for the face in use.
  EXPECT_EQ(w.default_face, "MS Mincho") << "game copies the startup face";
  EXPECT_EQ(w.current_face, "MS Mincho");
}

}  // namespace
}  // namespace tvl
