// The text log and the lookback, run headless: committing pages and the
// page limit, the log readers, paging back and forth with the wheel, the
// keys and the page buttons, the screen put back as it was, the log
// sprites and the argument errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "graphics/bmp.h"
#include "graphics_testing.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/os.h"
#include "text/lookback.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::FlatBmp;
using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;
// A reference to the harness function, so Events(list) turns pairs of milliseconds after the start
// of the game and an event into the text that cfg.events takes.
constexpr auto& Events = test::EventsAfterStart;
using EventList = std::vector<std::pair<uint32_t, std::string>>;

// A window at (10, 10) of 20 cells by 10 lines over the whole (black)
// screen, 20-pixel cells, instant text.
constexpr char kWindow[] = "setwindow 10,10,20,10,20,20,0,0,0,0,0,#000000,0,0,639,479\n";

// Whatever the caller put into cfg.cp and cfg.max_ms is overwritten, while cfg.events is replaced
// only when events are given. The time limit matters to the tests: a script left waiting for a
// click runs into it and does not end with exit code 0, so the checks of the exit code also prove
// that the waits were answered.
ScriptRun Game(const std::string& body, const EventList& events = {}, RunConfig cfg = {}) {
  cfg.cp = CodePage::Gbk;
  if (!events.empty()) cfg.events = Events(events);
  cfg.max_ms = 60000;
  return RunScriptWith("*define\ngame\n*start\n" + std::string(kWindow) + body + "\nend\n", cfg);
}

// A file that cannot be read gives back the default-constructed Surface, so tests that go on to
// compare single pixels check Valid() first.
Surface ReadShot(const std::string& path) {
  std::string data;
  Surface s;
  BmpHeaderInfo info;
  if (ReadHostFile(path, &data)) DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info);
  return s;
}

// Counts over a half-open rectangle, x1 and y1 excluded. A channel may differ by up to 15, which
// takes in slightly blended pixels of a glyph.
int CountNear(const Surface& s, int x0, int y0, int x1, int y1, uint32_t rgb) {
  int n = 0;
  // The smaller value is taken from the larger because the operands are unsigned: 3 - 5 would wrap
  // to a huge number and never count as near.
  auto near = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) < 16; };
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = At(s, x, y);
      // The red channel is shifted but not masked, so both the pixel and rgb must have an empty
      // top byte (0xRRGGBB).
      if (near(p >> 16, rgb >> 16) && near((p >> 8) & 0xff, (rgb >> 8) & 0xff) && near(p & 0xff, rgb & 0xff)) ++n;
    }
  return n;
}

// Red pixels of text cell k of the first line.
int RedInCell(const Surface& s, int k) { return CountNear(s, 10 + 20 * k, 10, 30 + 20 * k, 30, 0xFF0000); }

// An exact comparison without tolerance. An invalid first picture gives false, so a snapshot that
// was not written cannot pass as an unchanged screen.
bool SamePixels(const Surface& a, const Surface& b) {
  if (!a.Valid() || a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}

// ----------------------------------------------------------------- log

TEST(TextLog, PagesLimitAndReaders) {
  // Three pages end with a backslash and take one click each; お is still the current page when the
  // readers run. With a limit of two, the log then holds い/う and え. The number given to getlog
  // counts back from the newest finished page, 1 being え and 2 being い/う, while 0 means the
  // current page.
  ScriptRun r = Game(
      "maxkaisoupage 2\nあ\\\nい\nう\\\nえ\\\nお\n"
      "getlog $1,1\ngetlog $2,2\ngetlog $3,3\ngetlogtext $6,2\ngettext $7\ngetlog $8,0\ngetlog $9,-1",
      {{1000, "click 5 5"}, {1300, "click 5 5"}, {1600, "click 5 5"}});
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.str(1), "え");
  EXPECT_EQ(r.str(2), "い\nう");
  EXPECT_EQ(r.str(3), "") << "the oldest page was dropped";
  // Unlike getlog, which gave the same page as two lines, getlogtext joins them without the line
  // break.
  EXPECT_EQ(r.str(6), "いう");
  EXPECT_EQ(r.str(7), "お\n");
  EXPECT_EQ(r.str(8), "お\n");
  // Page 0 reads the same text as gettext, with its line end, though that page has not been
  // committed.
  EXPECT_EQ(r.str(9), "");
  EXPECT_EQ(r.engine->text_engine.log.pages.size(), 2u);

  // Tags are counted back like the pages: 1 is the tag of the newest page, 2 the one before it.
  // There is no third page, and asking for it gives an empty string, not an error.
  ScriptRun tags = Game("pagetag\n[一]あ\\\n[二]い\\\ngettaglog $4,1\ngettaglog $5,2\ngettaglog $6,3",
                        {{1000, "click 5 5"}, {1300, "click 5 5"}});
  ASSERT_EQ(tags.exit_code, 0) << tags.error_message;
  EXPECT_EQ(tags.str(4), "二");
  EXPECT_EQ(tags.str(5), "一");
  EXPECT_EQ(tags.str(6), "");
}

TEST(TextLog, CommitFlushAndSwitch) {
  ScriptRun twice = Game("あ\ntextcommit\ntextcommit\n");
  ASSERT_EQ(twice.exit_code, 0) << twice.error_message;
  EXPECT_EQ(twice.engine->text_engine.log.pages.size(), 1u) << "a second commit without new text adds nothing";

  ScriptRun flush = Game("あ\ntextcommit\nlookbackflush\ngetlog $1,1\n");
  ASSERT_EQ(flush.exit_code, 0) << flush.error_message;
  EXPECT_EQ(flush.str(1), "");
  EXPECT_TRUE(flush.engine->text_engine.log.pages.empty());

  // Text written while the log is off reaches neither the pages nor the current page, so the
  // textcommit has nothing to store. After lookbackon the current page starts with い, without the
  // あ from before.
  ScriptRun off = Game("lookbackoff\nあ\ntextcommit\ngettext $1\nlookbackon\nい\ngettext $2\n");
  ASSERT_EQ(off.exit_code, 0) << off.error_message;
  EXPECT_EQ(off.str(1), "");
  EXPECT_EQ(off.str(2), "い\n");
  EXPECT_TRUE(off.engine->text_engine.log.pages.empty());
}

// ------------------------------------------------------------ lookback

// Three pages: "■■■", "■", then "あ" waiting at '@'. Lookback page 1 is
// "■", page 2 "■■■".
constexpr char kPages[] = "lookbackcolor #FF0000\n■■■\\\n■\\\nあ@\nmov %1,1\n";

TEST(Lookback, PagesBackAndForthWithTheWheelAndTheKeys) {
  const std::string dir = MakePrivateTempDir();
  auto shot = [&](int t) { return dir + "/s" + std::to_string(t) + ".bmp"; };
  // These two clicks finish the first two pages and leave the script waiting at '@', the state
  // from which the lookback is opened.
  EventList ev = {{1000, "click 5 5"}, {1300, "click 5 5"}};
  struct Step {
    uint32_t t;
    const char* event;
    int page;  // shown after it (0: the lookback is closed)
  };
  const Step steps[] = {
      {1600, "wheel 1", 1},    {2000, "wheel 1", 2},       {2400, "wheel 1", 2},  // no third page
      {2800, "wheel -1", 1},   {3200, "wheel -1", 1},      {3600, "key pageup", 2},
      {4000, "key pagedown", 1}, {4400, "key up", 2},      {4800, "key down", 1},
      {5200, "key escape", 0},
  };
  // Taken after the second click and before the first wheel step at 1600, so it shows the plain
  // screen that Escape has to bring back.
  ev.push_back({1500, "snapshot " + shot(0)});
  for (const Step& s : steps) {
    ev.push_back({s.t, s.event});
    // The steps are 400 ms apart and the snapshot comes 200 ms after its step, so it shows the
    // result of that step and not of the next one.
    ev.push_back({s.t + 200, "snapshot " + shot(static_cast<int>(s.t))});
  }
  // Escape has closed the lookback but the script still waits at '@'; this click lets it run on to
  // mov %1,1 and the end.
  ev.push_back({5800, "click 5 5"});
  ScriptRun r = Game(kPages, ev);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 1);
  const Surface before = ReadShot(shot(0));
  ASSERT_TRUE(before.Valid());
  // Red is the lookback colour and is absent here, so red pixels in later snapshots can come only
  // from the lookback.
  EXPECT_EQ(RedInCell(before, 0), 0);
  EXPECT_GT(CountNear(before, 10, 10, 30, 30, 0xFFFFFF), 20) << "the current page in white";
  for (const Step& s : steps) {
    SCOPED_TRACE(s.event + std::string(" at ") + std::to_string(s.t));
    const Surface now = ReadShot(shot(static_cast<int>(s.t)));
    ASSERT_TRUE(now.Valid());
    if (s.page == 0) {
      EXPECT_TRUE(SamePixels(before, now)) << "the screen as it was";
      continue;
    }
    // A cell has 20 x 20 = 400 pixels, and a square fills well over 150 of them. Both pages have a
    // square in cell 0, so cells 1 and 2 tell them apart: they are red on page 2 and empty on page
    // 1.
    EXPECT_GT(RedInCell(now, 0), 150);
    EXPECT_EQ(RedInCell(now, 1) > 150, s.page == 2);
    EXPECT_EQ(RedInCell(now, 2) > 150, s.page == 2);
    EXPECT_EQ(CountNear(now, 10, 10, 30, 30, 0xFFFFFF), 0) << "the current page is not shown";
  }
  EXPECT_FALSE(r.engine->text.lookback_showing);
  RemoveTree(dir);
}

TEST(Lookback, PageButtonsAndSounds) {
  // Up: green (lit) / dark green at the window's top right; down: blue /
  // dark blue at the bottom right; 16 x 16 each.
  RunConfig cfg;
  cfg.files["u1.bmp"] = FlatBmp(16, 16, 0x00FF00);
  cfg.files["u0.bmp"] = FlatBmp(16, 16, 0x008000);
  cfg.files["d1.bmp"] = FlatBmp(16, 16, 0x0000FF);
  cfg.files["d0.bmp"] = FlatBmp(16, 16, 0x000080);
  auto sounds = std::make_shared<std::vector<std::string>>();
  // Replaces the player of system sounds with a recorder of file names. The list is held by a
  // shared pointer because the engine, and the function stored in it, live on in the ScriptRun
  // after the setup step.
  cfg.setup = [sounds](Engine& e) {
    e.sound.play_system = [sounds](Engine&, const std::string& f) { sounds->push_back(f); };
  };
  const std::string dir = MakePrivateTempDir();
  auto shot = [&](const char* n) { return dir + "/" + n + ".bmp"; };
  // The window's last pixel is (639, 479), so the 16-pixel buttons cover x 624 to 639, with y 0 to
  // 15 for up and 464 to 479 for down. The points (630, 5) and (630, 470) lie inside them. The
  // last click comes after the lookback was left and answers the wait at '@'.
  const EventList ev = {
      {1000, "click 5 5"}, {1300, "click 5 5"}, {1600, "wheel 1"}, {1800, "snapshot " + shot("one")},
      {2000, "move 630 5"}, {2200, "snapshot " + shot("up_lit")},
      {2400, "click 630 5"},  // the up button: page 2
      {2600, "snapshot " + shot("two")},
      {2800, "click 630 470"},  // the down button: page 1
      {3000, "snapshot " + shot("back")},
      {3200, "click 300 300"},  // anywhere else leaves
      {3500, "click 5 5"}};
  ScriptRun r = Game("lookbackbutton \":c;u1.bmp\",\":c;u0.bmp\",\":c;d1.bmp\",\":c;d0.bmp\"\nlookbackvoice \"turn\"\n" +
                         std::string(kPages),
                     ev, cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 1);
  const Surface one = ReadShot(shot("one")), up_lit = ReadShot(shot("up_lit")), two = ReadShot(shot("two")),
                back = ReadShot(shot("back"));
  ASSERT_TRUE(one.Valid() && up_lit.Valid() && two.Valid() && back.Valid());
  // Page 1 of 2: an older page exists (up), no newer one (no down).
  EXPECT_EQ(At(one, 630, 5), 0x008000u);
  EXPECT_EQ(At(one, 630, 470), 0x000000u);
  EXPECT_EQ(At(up_lit, 630, 5), 0x00FF00u);
  // Page 2 of 2: down only, lit under the pointer after the click moved it there.
  EXPECT_GT(RedInCell(two, 2), 150);
  // The pointer is still at (630, 5) from the click on the up button, but page 2 is the oldest, so
  // that button is gone and the black screen shows.
  EXPECT_EQ(At(two, 630, 5), 0x000000u);
  // The pointer is not over the down button, so its dark picture is drawn.
  EXPECT_EQ(At(two, 630, 470), 0x000080u);
  EXPECT_GT(RedInCell(back, 0), 150);
  EXPECT_EQ(RedInCell(back, 2), 0);
  // One sound for each of the two page turns; opening with the wheel and leaving with a click add
  // none.
  EXPECT_EQ(*sounds, (std::vector<std::string>{"turn", "turn"}));
  RemoveTree(dir);
}

TEST(Lookback, OnePageAndNone) {
  // One page: Page Down does nothing, Escape leaves.
  const std::string dir = MakePrivateTempDir();
  // The snapshot comes after Page Down and must still show the third square, so the key neither
  // turned the page nor closed the lookback.
  ScriptRun one = Game("lookbackcolor #FF0000\n■■■\\\nあ@\nmov %1,1\n",
                       {{1000, "click 5 5"}, {1300, "wheel 1"}, {1500, "key pagedown"},
                        {1700, "snapshot " + dir + "/a.bmp"}, {1900, "key escape"}, {2200, "click 5 5"}});
  ASSERT_EQ(one.exit_code, 0) << one.error_message;
  EXPECT_EQ(one.num(1), 1);
  EXPECT_GT(RedInCell(ReadShot(dir + "/a.bmp"), 2), 150);
  RemoveTree(dir);

  // No page: the wheel and the right click (rlookback) only play the
  // no-log sound; the wait goes on.
  auto sounds = std::make_shared<std::vector<std::string>>();
  RunConfig cfg;
  cfg.setup = [sounds](Engine& e) {
    e.sound.play_system = [sounds](Engine&, const std::string& f) { sounds->push_back(f); };
  };
  // The fifth name given to menuselectvoice is the sound for an empty log. The wheel and the right
  // click must each ask for it once.
  ScriptRun none = Game("menuselectvoice \"\",\"\",\"\",\"\",\"none\",\"\",\"\"\nrlookback\nあ@\nmov %1,1\n",
                        {{1000, "wheel 1"}, {1200, "rclick 5 5"}, {1400, "click 5 5"}}, cfg);
  ASSERT_EQ(none.exit_code, 0) << none.error_message;
  EXPECT_EQ(none.num(1), 1);
  // Still -1 at the end, after both tries found no page to show.
  EXPECT_EQ(none.engine->walker.rmode, -1);
  EXPECT_EQ(*sounds, (std::vector<std::string>{"none", "none"}));
}

TEST(Lookback, AWrappedLineWithAnIndentStaysOnTheNextLine) {
  // 25 squares in a window of 20 cells with an indent of one: the rest of
  // the text goes on the second line, one cell in, as it did in the window.
  const std::string dir = MakePrivateTempDir();
  // The first snapshot is taken while the page waits at its backslash, so the same text can be
  // compared in the window and in the lookback.
  ScriptRun r = Game("lookbackcolor #FF0000\nindent 1\n■■■■■■■■■■■■■■■■■■■■■■■■■\\\nあ@\nmov %1,1\n",
                     {{1000, "snapshot " + dir + "/window.bmp"}, {1100, "click 5 5"}, {1400, "wheel 1"},
                      {1700, "snapshot " + dir + "/lookback.bmp"}, {1900, "key escape"}, {2200, "click 5 5"}});
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  const Surface window = ReadShot(dir + "/window.bmp"), look = ReadShot(dir + "/lookback.bmp");
  ASSERT_TRUE(window.Valid() && look.Valid());
  auto lit = [](const Surface& s, int line, int cell, uint32_t rgb) {
    return CountNear(s, 10 + 20 * cell, 10 + 20 * line, 30 + 20 * cell, 30 + 20 * line, rgb) > 150;
  };
  EXPECT_TRUE(lit(window, 1, 1, 0xFFFFFF));
  EXPECT_FALSE(lit(window, 1, 0, 0xFFFFFF)) << "the indent";
  EXPECT_TRUE(lit(look, 1, 1, 0xFF0000));
  EXPECT_FALSE(lit(look, 1, 0, 0xFF0000));
  // If the logged text broke the line once more at the wrap, the rest would land here, one line
  // too low.
  EXPECT_FALSE(lit(look, 2, 1, 0xFF0000)) << "no empty line between";
  RemoveTree(dir);
}

TEST(Lookback, RightClickInLookbackModeOpensIt) {
  const std::string dir = MakePrivateTempDir();
  // The second right click must close the lookback. If it did not, the click at 2300 would be used
  // up on leaving it, and the wait at '@' would run into the time limit.
  ScriptRun r = Game(std::string("rlookback\n") + kPages,
                     {{1000, "click 5 5"}, {1300, "click 5 5"}, {1600, "rclick 5 5"},
                      {1800, "snapshot " + dir + "/a.bmp"}, {2000, "rclick 5 5"}, {2300, "click 5 5"}});
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 1);
  EXPECT_GT(RedInCell(ReadShot(dir + "/a.bmp"), 0), 150);
  RemoveTree(dir);
}

TEST(Lookback, SpriteButtons) {
  // Sprites 5 (up) and 6 (down), two cells each; shown, hidden and lit
  // (their second cell) by the lookback, hidden again when it closes.
  RunConfig cfg;
  // Two cells of 16 x 16 side by side: dark grey for the normal look, light grey for the lit one.
  cfg.files["b.bmp"] = gfxtest::Bmp24(32, 16, [](int x, int) { return x < 16 ? 0x404040u : 0xC0C0C0u; });
  const std::string dir = MakePrivateTempDir();
  // This second setwindow ends at x 500, so the sprites at x 600 stand outside the window over the
  // black screen, and their colours can be compared exactly.
  ScriptRun r = Game(std::string("setwindow 10,10,20,10,20,20,0,0,0,0,0,#000000,0,0,500,479\nlsph 5,\":c/2,0,3;b.bmp\",600,100\nlsph 6,\":c/2,0,3;b.bmp\",600,300\nlookbacksp 5,6\n") +
                         kPages,
                     {{1000, "click 5 5"}, {1300, "click 5 5"}, {1600, "wheel 1"},
                      {1800, "snapshot " + dir + "/a.bmp"}, {2000, "move 605 105"},
                      {2200, "snapshot " + dir + "/b.bmp"}, {2400, "key escape"}, {2700, "click 5 5"}},
                     cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  const Surface a = ReadShot(dir + "/a.bmp"), b = ReadShot(dir + "/b.bmp");
  ASSERT_TRUE(a.Valid() && b.Valid());
  // The pointer is still at (5, 5) from the clicks, so the up sprite shows its first cell.
  EXPECT_EQ(At(a, 605, 105), 0x404040u);
  EXPECT_EQ(At(a, 605, 305), 0x000000u) << "no newer page: the down sprite is hidden";
  // After the move to (605, 105), inside the sprite at (600, 100), its second cell is shown.
  EXPECT_EQ(At(b, 605, 105), 0xC0C0C0u);
  EXPECT_EQ(r.engine->graphics.sprites[5].visible, 0);
  EXPECT_EQ(r.engine->graphics.sprites[6].visible, 0);
  RemoveTree(dir);
}

// ------------------------------------------------------------ commands

TEST(Lookback, LogSprites) {
  // logsp shows its sprite at once and logsph loads it hidden. Two colours given to logsph make a
  // picture of two cells.
  ScriptRun r = Game(
      "logsp 5,\"あい\",100,120\nlogsph 6,\"あい\",0,0,#FF0000,#00FF00\nlogsp2 7,\"あ\",0,0,10,10,0,0\n"
      "getlog $1,0");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  const auto& sp = r.engine->graphics.sprites;
  EXPECT_EQ(sp[5].spec, "bklg");
  EXPECT_EQ(sp[5].visible, 1);
  EXPECT_EQ(sp[5].x, 100);
  EXPECT_EQ(sp[5].y, 120);
  EXPECT_TRUE(sp[5].image.has_surface);
  EXPECT_EQ(sp[6].visible, 0);
  EXPECT_EQ(sp[6].image.cell_count, 2);
  // The window's grid (20 x 10 cells of 20 pixels), or cells of 10 pixels.
  EXPECT_GT(sp[5].image.surface.width, 2 * sp[7].image.surface.width - 8);
  EXPECT_LT(sp[7].image.surface.height, sp[5].image.surface.height);
  EXPECT_EQ(r.engine->text.window.font_w, 20) << "logsp2's font is for that picture only";
  EXPECT_EQ(r.str(1), "") << "log sprites do not write the log";
}

// The first four cases hand a numeric variable or a plain number to a command that must store a
// string; the last gives a colour without the # form. The two kinds of error differ in their
// title.
TEST(Lookback, ArgumentErrors) {
  const struct {
    const char* body;
    const char* title;
    const char* text;
  } cases[] = {
      {"getlog %1,1", "语法错误", "getlogの引数は文字変数です。"},
      {"gettaglog 1,1", "语法错误", "gettaglogの引数は文字変数です。"},
      {"getlogtext %1,1", "语法错误", "getlogtextの引数は文字変数です。"},
      {"gettext %1", "语法错误", "gettextの引数は文字変数です。"},
      {"lookbackcolor 255", "错误", "lookbackcolorのパラメータは#rrggbbの色指定です。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A script error ends the run with exit code 2, so each case needs a game of its own.
    ScriptRun r = Game(c.body);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.error_title, c.title);
    EXPECT_EQ(r.error_text, c.text);
  }
}

}  // namespace
}  // namespace tvl
