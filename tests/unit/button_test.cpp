// Buttons and the button wait, run headless on the virtual clock: hit
// testing, lighting, the time-outs, key reports, the button-state strings
// and the button commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "graphics_testing.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Bmp24;
using gfxtest::FlatBmp;
using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;
using test::GameStart;

using Events = std::vector<std::pair<uint32_t, std::string>>;

// Colours are written 0xRRGGBB, the form in which the tests compare the pixels read back.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Event lines with times relative to the start of the game.
RunConfig WithEvents(const Events& list) {
  RunConfig cfg;
  // Shifts each event by GameStart(), so an entry {500, "click 10 10"} fires 500 ms into the game
  // and not 500 ms after the engine starts.
  for (const auto& [ms, ev] : list) cfg.events += std::to_string(GameStart() + ms) + " " + ev + "\n";
  // Two-cell sprite pictures (red cell 0, green cell 1) and a plain one.
  cfg.files["two.bmp"] = Bmp24(40, 20, [](int x, int) { return x < 20 ? kRed : kGreen; });
  cfg.files["blue.bmp"] = FlatBmp(20, 20, kBlue);
  // Left half red above green, right half blue, each part 20 pixels across. A test can tell from
  // one pixel which source rectangle was copied.
  cfg.files["pic.bmp"] = Bmp24(40, 40, [](int x, int y) { return x < 20 ? (y < 20 ? kRed : kGreen) : kBlue; });
  return cfg;
}

// Wraps the body in a minimal script and closes it with end, so the last line of the body needs no
// newline. Even without events the default configuration supplies the three pictures.
ScriptRun Game(const std::string& body, RunConfig cfg = WithEvents({})) {
  return RunScriptWith("*define\ngame\n*start\n" + body + "\nend\n", cfg);
}

// Two overlapping image buttons: 1 at (100,100)-(199,199), 2 at (150,150)-(249,249).
constexpr char kTwoButtons[] = "btndef \"\"\nbtn 1,100,100,100,100,0,0\nbtn 2,150,150,100,100,0,0\n";

// ---------------------------------------------------------------- hit test

TEST(Buttons, HitTestAndResults) {
  struct Case {
    const char* name;
    // Has to end with a newline when it isn't empty, because btnwait %0 is appended straight after
    // it.
    std::string body;  // before btnwait %0
    Events events;
    int32_t result;
  };
  // A positive result is the id of the button hit, 0 a click that hit none, -1 a right click and
  // -2 the btntime time-out. Button 2 starts at 150 and is 100 wide, so 249 is its last pixel. In
  // the transbtn cases x = 5 falls in the red half of two.bmp, which the l picture mode makes
  // transparent, and x = 25 in the opaque green half.
  const Case cases[] = {
      {"a button", kTwoButtons, {{500, "click 120 120"}}, 1},
      {"the later of two overlapping buttons", kTwoButtons, {{500, "click 170 170"}}, 2},
      {"edges are inclusive", kTwoButtons, {{500, "click 249 249"}}, 2},
      {"outside every button", kTwoButtons, {{500, "click 10 10"}}, 0},
      {"a right click", kTwoButtons, {{500, "rclick 120 120"}}, -1},
      // Before any btndef the mask threshold is 0: id 0 cannot be hit.
      {"id 0 before btndef", "btn 5,100,100,50,50,0,0\nbtn 0,100,100,50,50,0,0\n", {{500, "click 120 120"}}, 5},
      {"id 0 after btndef", "btndef \"\"\nbtn 5,100,100,50,50,0,0\nbtn 0,100,100,50,50,0,0\n",
       {{500, "click 120 120"}}, 0},
      {"maskbtn", "btndef \"\"\nmaskbtn 5\nbtn 9,100,100,50,50,0,0\nbtn 5,100,100,50,50,0,0\n",
       {{500, "click 120 120"}}, 9},
      // The sprite button keeps the rectangle it had when it was defined.
      {"spbtn after the sprite moved, old place",
       "lsp 1,\":c;blue.bmp\",100,100\nspbtn 1,7\namsp 1,300,300\n", {{500, "click 110 110"}}, 7},
      {"spbtn after the sprite moved, new place",
       "lsp 1,\":c;blue.bmp\",100,100\nspbtn 1,7\namsp 1,300,300\n", {{500, "click 310 310"}}, 0},
      {"spbtn on an empty sprite gives no button", "spbtn 1,7\n", {{500, "click 5 5"}}, 0},
      {"cellcheckspbtn needs two cells", "lsp 1,\":c;blue.bmp\",0,0\ncellcheckspbtn 1,7\n",
       {{500, "click 5 5"}}, 0},
      {"cellcheckspbtn with two cells", "lsp 1,\":c/2,0,3;two.bmp\",0,0\ncellcheckspbtn 1,7\n",
       {{500, "click 5 5"}}, 7},
      // spbtn2 takes the place of the button with its id.
      {"spbtn2 replaces", "lsp 1,\":c;blue.bmp\",300,300\nbtn 4,0,0,50,50,0,0\nspbtn2 1,4\n",
       {{500, "click 10 10"}}, 0},
      {"spbtn2 replaced in place", "lsp 1,\":c;blue.bmp\",300,300\nbtn 4,0,0,50,50,0,0\nspbtn2 1,4\n",
       {{500, "click 305 305"}}, 4},
      {"btncancel drops the last ones", std::string(kTwoButtons) + "btncancel 1\n", {{500, "click 170 170"}}, 1},
      {"btncancel beyond the count", std::string(kTwoButtons) + "btncancel 9\nbtn 3,0,0,9,9,0,0\n",
       {{500, "click 170 170"}}, 0},
      // A transparent pixel of a sprite button is not part of it with transbtn.
      {"transbtn: a transparent pixel", "lsp 1,\":l;two.bmp\",0,0\nspbtn 1,6\ntransbtn\n", {{500, "click 5 5"}}, 0},
      {"without transbtn", "lsp 1,\":l;two.bmp\",0,0\nspbtn 1,6\n", {{500, "click 5 5"}}, 6},
      {"transbtn: an opaque pixel", "lsp 1,\":l;two.bmp\",0,0\nspbtn 1,6\ntransbtn\n", {{500, "click 25 5"}}, 6},
      // Press modes: holding the left button down counts as a click.
      {"a press alone is no click", std::string(kTwoButtons) + "btntime 2000\n", {{500, "press 120 120"}}, -2},
      {"btndown: a press on a button", std::string(kTwoButtons) + "btndown 1\n", {{500, "press 120 120"}}, 1},
      {"btn0down: a press outside every button", std::string(kTwoButtons) + "btn0down\nbtntime 2000\n",
       {{500, "press 10 10"}}, 0},
      {"btn0down: over a button the release decides", std::string(kTwoButtons) + "btn0down\nbtntime 2000\n",
       {{500, "press 120 120"}, {800, "release 120 120"}}, 1},
  };
  // Each case runs a script and engine of its own, so no buttons or pointer position carry over to
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Game(c.body + "btnwait %0", WithEvents(c.events));
    // A script error would leave %0 without a meaningful result, so it is ruled out before the
    // result is compared.
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
  }
}

// Button 1 spans x 600 to 1099. After delbtn a click at 950 finds nothing, while one at 1010 still
// returns 1: the part from x = 1000 on survives the deletion.
TEST(Buttons, DeletedButtonKeepsItsPartRightOf999) {
  struct Case {
    int width;
    int x;
    int32_t result;
  };
  // Only the 1024-wide screen gives room to click past 999. The last column, 600 + 500 - 1 = 1099,
  // is hit although it lies beyond the screen edge. The 640 case checks that nothing remains
  // within a normal window.
  const Case cases[] = {{1024, 950, 0}, {1024, 1010, 1}, {1024, 1099, 1}, {640, 620, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.x));
    RunConfig cfg = WithEvents({{500, "click " + std::to_string(c.x) + " 120"}});
    const int w = c.width;
    // The setup only registers a step; the screen size changes when the engine runs its script
    // load steps. The width is captured by value because the engine keeps the step after this
    // statement has finished.
    cfg.setup = [w](Engine& e) {
      e.script_load_steps.push_back([w](Engine& en) {
        en.screen_width = w;
        en.screen_height = 768;
      });
    };
    ScriptRun run = Game("btndef \"\"\nbtn 1,600,100,500,50,0,0\ndelbtn 1\nbtnwait %0", cfg);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
  }
}

// The link's position depends on text layout, so a first run measures it. The later runs then
// place button 9 over link 5 and click the spot they share.
TEST(Buttons, LinkOverAButtonWins) {
  // Where the text engine puts the link.
  ScriptRun probe = Game("<5AB>");
  ASSERT_EQ(probe.error_text, "");
  // Guards the access to links[0] below.
  ASSERT_EQ(probe.engine->text_engine.links.size(), 1u);
  const TextLink link = probe.engine->text_engine.links[0];
  // The link must be wide enough for its middle to lie strictly between its ends.
  ASSERT_GT(link.end_x, link.start_x + 2);
  // The click goes to the middle of the link and 5 pixels below its top. The 10 by 10 button
  // starts 5 pixels up and left of that point, so the click lies in both.
  const int x = (link.start_x + link.end_x) / 2, y = link.start_y + 5;
  const std::string button = "btn 9," + std::to_string(x - 5) + "," + std::to_string(y - 5) + ",10,10,0,0\n";
  const std::string click = "click " + std::to_string(x) + " " + std::to_string(y);
  struct Case {
    const char* name;
    std::string body;
    // The index of the link that was chosen, counted from 0, or -1 when a button answered instead.
    int32_t result, last_link;
  };
  // With the link active its id 5 beats button 9. Turning links off or masking ids up to 5 leaves
  // the same click to the button.
  const Case cases[] = {
      {"the link wins", "btndef \"\"\n" + button + "<5AB>\n", 5, 0},
      // btndef switches the text-link mode on; textbtnoff takes the links out.
      {"textbtnoff", "btndef \"\"\n" + button + "textbtnoff\n<5AB>\n", 9, -1},
      {"a masked link", "btndef \"\"\nmaskbtn 5\n" + button + "<5AB>\n", 9, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Game(c.body + "btnwait2 %0", WithEvents({{800, click}}));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
    EXPECT_EQ(run.engine->buttons.last_link, c.last_link);
  }
}

// ------------------------------------------------------------- lighting

TEST(Buttons, LitSpriteButtonShowsCellOne) {
  // The picture is 40 pixels wide and split into two cells, so the sprite covers (100,100) to
  // (119,119). Red there means cell 0 is shown, green cell 1.
  struct Case {
    const char* name;
    Events events;
    int32_t result;
    uint32_t pixel;  // window at (110, 110) after the wait
    int32_t cell;
  };
  // In the last case the pointer leaves before the click, which must restore cell 0 as well as
  // miss the button.
  const Case cases[] = {
      {"lit and clicked", {{500, "move 110 110"}, {700, "click 110 110"}}, 3, kGreen, 1},
      {"never lit", {{500, "click 10 10"}}, 0, kRed, 0},
      {"lit, then put back", {{500, "move 110 110"}, {600, "move 10 10"}, {700, "click 10 10"}}, 0, kRed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Game("lsp 1,\":c/2,0,3;two.bmp\",100,100\nspbtn 1,3\nbtnwait %0", WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
    EXPECT_EQ(At(run.host->window_picture(), 110, 110), c.pixel);
    // The first case ends with a positive result, after which btnwait drops its buttons. The
    // sprite nevertheless keeps the lit cell.
    EXPECT_EQ(run.engine->graphics.sprites[1].image.cell, c.cell);
  }
}

TEST(Buttons, ImageButtonCopiesItsPictureIntoTheDisplay) {
  // Lit: the source rectangle (0, 20) of pic.bmp (green); put back: the scene (black).
  struct Case {
    Events events;
    uint32_t pixel;
  };
  // Both cases end with a right click, which returns -1 wherever the pointer is, so the picture is
  // judged apart from the hit test. The wait leaves the button as it last drew it.
  const Case cases[] = {
      {{{500, "move 110 110"}, {700, "rclick 110 110"}}, kGreen},
      {{{500, "move 110 110"}, {600, "move 10 10"}, {700, "rclick 10 10"}}, 0},
  };
  for (const Case& c : cases) {
    ScriptRun run = Game("btndef \"pic.bmp\"\nbtn 1,100,100,20,20,0,20\nbtnwait %0", WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), -1);
    EXPECT_EQ(At(run.host->window_picture(), 110, 110), c.pixel);
    // Lighting reaches the engine's display surface as well as the window, unlike blt, which the
    // picture tests below show changing the window alone.
    EXPECT_EQ(At(run.engine->display, 110, 110), c.pixel);
  }
}

TEST(Buttons, ExtendedButtonRunsItsStateStrings) {
  // Sprite 2 is hidden while button 5 is lit; the default string shows it again.
  const std::string body =
      "lsp 1,\":c;blue.bmp\",100,100\nlsp 2,\":c;blue.bmp\",300,300\nexbtn_d \"P2\"\nexbtn 1,5,\"C2\"\nbtnwait2 %0";
  struct Case {
    Events events;
    int32_t result, visible2;
  };
  // Moving onto button 5 runs C2, which hides sprite 2. Moving off runs the default P2, which
  // shows it again before the click at (10,10) returns 0.
  const Case cases[] = {
      {{{500, "move 110 110"}, {700, "click 110 110"}}, 5, 0},
      {{{500, "move 110 110"}, {600, "move 10 10"}, {700, "click 10 10"}}, 0, 1},
  };
  for (const Case& c : cases) {
    ScriptRun run = Game(body, WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
    EXPECT_EQ(run.engine->graphics.sprites[2].visible, c.visible2);
    // Sprite 2 covers (300,300) to (319,319), so this point is blue while it is visible and shows
    // the black scene while it is hidden.
    EXPECT_EQ(At(run.host->window_picture(), 310, 310), c.visible2 ? kBlue : 0u);
  }
}

TEST(Buttons, ChoiceButtonsDrawTheirTextAndClearThePageWhenChosen) {
  // A custom choice as button 7 at (100, 100), 52 x 28; the page holds one line.
  const std::string body =
      "テスト\ncsel \"ＡＢ\",*a\n*customsel\nbtntime 1000\ncselbtn 0,7,100,100\nbtnwait2 %0\nend\n*a";
  struct Case {
    const char* name;
    Events events;
    int32_t result;
    uint32_t brightest;  // red channel of the brightest pixel of the button
    int line;            // text cursor afterwards
  };
  const Case cases[] = {
      {"normal colour", {}, -2, 0xAA, 1},
      {"highlighted under the pointer", {{500, "move 110 110"}}, -2, 0xFF, 1},
      {"chosen: new page", {{500, "click 110 110"}}, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Game(body, WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
    EXPECT_EQ(run.engine->text_cursor.line, c.line);
    // The chosen case has no button left to measure; its 0 in the brightness column is never
    // compared.
    if (c.result != -2) continue;
    // Glyph pixels can be darker than the text colour, so the maximum over the 52 by 28 area
    // stands for the colour. Shifting by 16 takes the red channel out of 0xRRGGBB.
    uint32_t brightest = 0;
    for (int y = 100; y < 128; ++y)
      for (int x = 100; x < 152; ++x) brightest = std::max(brightest, At(run.host->window_picture(), x, y) >> 16);
    EXPECT_EQ(brightest, c.brightest);
  }
}

// ------------------------------------------------------ ends without a click

TEST(Buttons, WaitEnds) {
  struct Case {
    const char* name;
    std::string body;  // before resettimer / btnwait %0
    Events events;
    int32_t result;
    // Counted from resettimer, not from the start of the game. An event at 700 after a wait 200 is
    // therefore expected near 500.
    int32_t min_ms, max_ms;  // when the wait ended
  };
  const std::string button15 = "btndef \"\"\nbtn 15,100,100,50,50,0,0\n";
  // The upper bounds leave a few milliseconds for the engine to notice an event. A time-out ends
  // just after its limit, so btntime 300 gives 301 to 303. A negative btnarea value ends the wait
  // when the pointer is low enough: with -400, y = 300 does nothing and y = 401 returns -4. A
  // positive one works from the top: with 100, y = 99 returns -4. Where the hover range doesn't
  // apply, the later click at (10,10) ends the wait with 0.
  const Case cases[] = {
      {"hover range", button15 + "getmouseover 10,20", {{500, "move 110 110"}, {900, "click 10 10"}}, 15, 500, 506},
      {"hover range off", button15 + "getmouseover 0,20", {{500, "move 110 110"}, {900, "click 10 10"}}, 0, 900, 906},
      {"id outside the hover range", button15 + "getmouseover 16,20", {{500, "move 110 110"}, {900, "click 10 10"}},
       0, 900, 906},
      {"btntime 0", "btntime 0", {}, -2, 1, 3},
      {"btntime 300", "btntime 300", {}, -2, 301, 303},
      {"btntime with wheel reports", "usewheel\nbtntime 0", {}, -5, 1, 3},
      {"wheel away", "usewheel", {{500, "wheel 120"}}, -2, 500, 506},
      {"wheel toward", "usewheel", {{500, "wheel -120"}}, -3, 500, 506},
      {"wheel without reports", "btntime 800", {{500, "wheel 120"}}, -2, 801, 803},
      {"pointer band below", "btnarea -400", {{500, "move 10 300"}, {700, "move 10 401"}}, -4, 700, 706},
      {"pointer band above", "btnarea 100\nwait 200", {{100, "move 10 300"}, {700, "move 10 99"}}, -4, 500, 506},
      // The wait begins with a pointer move at the pointer's place (0, 0 here).
      {"pointer already in the band", "btnarea 100", {}, -4, 0, 2},
      // getskipoff: skip mode on when the wait begins is switched off by it.
      {"skip mode switched off", "getskipoff\nwait 200", {{100, "menu 40006"}}, -60, 0, 1},
      {"skip mode without getskipoff", "wait 200\nbtntime 500", {{100, "menu 40006"}}, -2, 501, 503},
      {"auto mode left by a click", "getskipoff\nwait 200", {{100, "menu 40019"}, {600, "click 5 5"}}, -61, 400, 406},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // resettimer stands directly before the wait and gettimer directly after it, so %1 holds the
    // length of the wait alone.
    ScriptRun run = Game(c.body + "\nresettimer\nbtnwait %0\ngettimer %1", WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
    EXPECT_GE(run.num(1), c.min_ms);
    EXPECT_LE(run.num(1), c.max_ms);
  }
}

TEST(Buttons, TimeoutWaitsForTheVoiceOnlyWithBtntime2) {
  struct Case {
    const char* command;
    int32_t min_ms, max_ms;
  };
  // The voice plays until 5000 ms. With btntime2 the 3000 ms limit passes unused until the voice
  // stops; with btntime the wait ends at 3001 while the voice is still playing.
  const Case cases[] = {{"btntime2 3000", 5000, 5008}, {"btntime 3000", 3001, 3003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunConfig cfg = WithEvents({});
    // An absolute time, because it is compared with the engine clock, which is already at
    // GameStart() when the game begins.
    const uint32_t voice_end = GameStart() + 5000;
    cfg.setup = [voice_end](Engine& e) {
      // Stands in for the sound port and reports channel 0 alone as playing, so the test needs no
      // sound file and the voice ends at an exact virtual time.
      e.sound.playing = [voice_end](Engine& en, int32_t ch) { return ch == 0 && en.clock().NowMs() < voice_end; };
    };
    ScriptRun run = Game(std::string(c.command) + "\nresettimer\nbtnwait %0\ngettimer %1\ngetbtntimer %2", cfg);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), -2);
    EXPECT_GE(run.num(1), c.min_ms);
    EXPECT_LE(run.num(1), c.max_ms);
    EXPECT_EQ(run.num(2), 3000);  // the time-out, not the time waited
  }
}

TEST(Buttons, ButtonTimerAndPersistentData) {
  struct Case {
    std::string body;
    Events events;
    int32_t timer;  // getbtntimer
    int writes;     // persistent data written
  };
  // A wait ended by a click reports the time it took, one that timed out reports its limit. The
  // write counts fix when persistent data is saved: not at all for 700 ms, once for 1700 ms, and
  // twice for the time-out at 1500 ms.
  const Case cases[] = {
      {"btnwait %0", {{700, "click 5 5"}}, 700, 0},
      {"btnwait %0", {{1700, "click 5 5"}}, 1700, 1},
      {"btntime 1500\nbtnwait %0", {}, 1500, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RunConfig cfg = WithEvents(c.events);
    // Shared between the hook kept by the engine and this test, so the count can still be read
    // once the run is over.
    auto writes = std::make_shared<int>(0);
    cfg.setup = [writes](Engine& e) { e.waits.write_persistent_hook = [writes](Engine&) { ++*writes; }; };
    ScriptRun run = Game(c.body + "\ngetbtntimer %2", cfg);
    ASSERT_EQ(run.error_text, "");
    EXPECT_NEAR(run.num(2), c.timer, 6);
    EXPECT_EQ(*writes, c.writes);
  }
}

// ------------------------------------------------------------------- keys

TEST(Buttons, KeyReports) {
  struct Case {
    const char* name;
    const char* setup;
    const char* key;
    int32_t result;
  };
  // Function keys count down from -21, so F1 gives -21 and F12 gives -32. Enter and Space, when
  // not reported, act as a click; with no button defined that gives 0. Other keys without a report
  // leave the wait to time out with -2.
  const Case cases[] = {
      {"Page Up", "getpage", "pageup", -12},
      {"Page Down", "getpage", "pagedown", -13},
      {"Page Up alone", "getpageup", "pageup", -12},
      {"getpageup leaves Page Down out", "getpageup", "pagedown", -2},
      {"Insert", "getinsert", "insert", -50},
      {"Z", "getzxc", "z", -51},
      {"X", "getzxc", "x", -52},
      {"C", "getzxc", "c", -53},
      {"Enter", "getenter", "enter", -19},
      {"Enter without getenter is a click", "", "enter", 0},
      {"Tab", "gettab", "tab", -20},
      {"F1", "getfunction", "f1", -21},
      {"F12", "getfunction", "f12", -32},
      {"Up", "getcursor", "up", -40},
      {"Right", "getcursor", "right", -41},
      {"Down", "getcursor", "down", -42},
      {"Left", "getcursor", "left", -43},
      {"Escape", "useescspc", "escape", -10},
      {"Escape without useescspc", "", "escape", -2},
      {"Space", "useescspc", "space", -11},
      {"Space as a click", "useescspc\nspclclk", "space", 0},
      {"Space without useescspc is a click", "", "space", 0},
      // btndef switches the reports off again.
      {"btndef clears the reports", "gettab\ngetenter\nbtndef clear", "tab", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 1000 ms limit lies after the key at 500 ms, so a key that is not reported shows up as -2
    // instead of hanging the run.
    ScriptRun run = Game(std::string(c.setup) + "\nbtntime 1000\nbtnwait %0",
                         WithEvents({{500, std::string("key ") + c.key}}));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
  }
}

TEST(Buttons, EnterReportsOnlyOnceReleasedDuringTheWait) {
  struct Case {
    const char* name;
    Events events;
    int32_t min_ms;  // wait ended at or after (from the start of btnwait)
  };
  // btnwait starts at 300 ms, so the press at 700 is due 400 ms into the wait. In the second case
  // the key goes down at 100, before the wait, and must not be reported until it has been released
  // at 500 and pressed again.
  const Case cases[] = {
      {"pressed during the wait", {{700, "keydown enter"}}, 400},
      {"held when the wait began", {{100, "keydown enter"}, {500, "keyup enter"}, {700, "keydown enter"}}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Game("getenter\nwait 300\nresettimer\nbtntime 2000\nbtnwait %0\ngettimer %1",
                         WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), -19);
    EXPECT_GE(run.num(1), c.min_ms);
    // The report may come up to 140 ms after the press.
    EXPECT_LE(run.num(1), c.min_ms + 140);
  }
  // Held all the time: never reported.
  ScriptRun held =
      Game("getenter\nwait 300\nbtntime 1000\nbtnwait %0", WithEvents({{100, "keydown enter"}, {800, "key tab"}}));
  ASSERT_EQ(held.error_text, "");
  // Neither the held Enter nor the Tab, for which no gettab was given, ends the wait, so the
  // time-out does.
  EXPECT_EQ(held.num(0), -2);
}

TEST(Buttons, ArrowKeysMoveThePointerAndWrap) {
  // Buttons 1-4; 1 has left 0 and 4 has top 0, so wrapping skips them.
  const std::string body =
      "btndef \"\"\nbtn 1,0,50,50,50,0,0\nbtn 2,100,100,50,50,0,0\nbtn 3,200,100,50,50,0,0\n"
      "btn 4,300,0,50,50,0,0\nbtnwait %0";
  struct Case {
    const char* name;
    std::vector<const char*> keys;
    int32_t result;
  };
  // The closing Enter clicks wherever the arrows left the pointer, so the result names the button
  // reached. Plain steps visit all four buttons: four times down ends on 4. A wrap passes over
  // those touching the left or top edge: up from nothing lands on 3 instead of 4, and a fifth down
  // on 2 instead of 1.
  const Case cases[] = {
      {"up from nothing wraps to the last placed button", {"up"}, 3},
      {"down from nothing", {"down"}, 1},
      {"down to the last", {"down", "down", "down", "down"}, 4},
      {"down past the last wraps to the first placed button", {"down", "down", "down", "down", "down"}, 2},
      {"up twice", {"up", "up"}, 2},
      {"up from the first wraps", {"down", "up"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    uint32_t t = 500;
    // The presses are 200 ms apart so that each is handled as a separate step before the next
    // arrives.
    for (const char* k : c.keys) {
      events.push_back({t, std::string("key ") + k});
      t += 200;
    }
    events.push_back({t, "key enter"});  // Enter is a click
    ScriptRun run = Game(body, WithEvents(events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
  }
}

TEST(Buttons, EscapeMovesThePointerWhileAButtonIsLit) {
  // useescspc has to follow btndef, which switches the key reports off. The escape target
  // (310,110) lies inside button 2.
  const std::string body =
      "btndef \"\"\nuseescspc\nescoutcursor 310,110\nbtn 1,100,100,50,50,0,0\nbtn 2,300,100,50,50,0,0\n"
      "btnwait %0";
  struct Case {
    Events events;
    int32_t result;
  };
  // With button 1 lit, Escape moves the pointer onto button 2 and the Enter that follows clicks
  // it. With nothing lit, Escape is reported as -10 and ends the wait, so the Enter comes too late
  // to matter.
  const Case cases[] = {
      {{{500, "move 110 110"}, {700, "key escape"}, {900, "key enter"}}, 2},
      {{{500, "move 10 10"}, {700, "key escape"}, {900, "key enter"}}, -10},
  };
  for (const Case& c : cases) {
    ScriptRun run = Game(body, WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.result);
  }
}

// -------------------------------------------------------- button lifetime

TEST(Buttons, BtnwaitClearsOnlyOnAPositiveResult) {
  struct Case {
    const char* wait;
    const char* first;  // event that ends the first wait
    int32_t first_result, second_result;
  };
  // The second wait always gets a click at (120,120), inside button 1. It returns 1 if the button
  // survived the first wait and 0 if it was cleared.
  const Case cases[] = {
      {"btnwait", "click 120 120", 1, 0},
      {"btnwait", "click 10 10", 0, 1},
      {"btnwait", "rclick 120 120", -1, 1},
      {"btnwait2", "click 120 120", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wait) + " " + c.first);
    ScriptRun run = Game("btndef \"pic.bmp\"\nbtn 1,100,100,50,50,0,0\n" + std::string(c.wait) + " %0\nbtnwait %1",
                         WithEvents({{500, c.first}, {900, "click 120 120"}}));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.first_result);
    EXPECT_EQ(run.num(1), c.second_result);
  }
  // The btndef picture goes with a positive result only.
  for (const char* ev : {"click 120 120", "rclick 120 120"}) {
    SCOPED_TRACE(ev);
    ScriptRun run = Game("btndef \"pic.bmp\"\nbtn 1,100,100,50,50,0,0\nbtnwait %0", WithEvents({{500, ev}}));
    ASSERT_EQ(run.error_text, "");
    // The click returns 1 and the right click -1, so comparing with the sign of the result covers
    // both: picture and table go together after a positive result and stay together otherwise.
    EXPECT_EQ(run.engine->buttons.picture.has_surface, run.num(0) <= 0);
    EXPECT_EQ(run.engine->buttons.table.empty(), run.num(0) > 0);
  }
}

TEST(Buttons, Overflow) {
  // Defines buttons 1 to %2, all on the same pixel, since the number of buttons matters here and
  // not their place.
  const std::string loop = "for %1 = 1 to %2\nbtn %1,0,0,1,1,0,0\nnext\n";
  ScriptRun ok = Game("mov %2,511\n" + loop + "mov %0,1");
  EXPECT_EQ(ok.error_text, "");
  // Set after the loop, so it proves the script got past the 511th button. The 512th is the first
  // one refused.
  EXPECT_EQ(ok.num(0), 1);
  ScriptRun over = Game("mov %2,512\n" + loop);
  EXPECT_EQ(over.error_title, "错误");
  EXPECT_EQ(over.error_text, "ボタン定義がオーバーフローしました。btndef命令は適切に使われていますか？");
}

// ------------------------------------------------------ button-state strings

TEST(Buttons, StateStrings) {
  struct Case {
    const char* name;
    const char* string;
    std::vector<int32_t> visible;  // sprites 1..5
    std::string sound;             // requests to the sound port
  };
  // Sprites 1-3 shown, 4 hidden, 5 empty.
  const Case cases[] = {
      {"hide two", "C1 C2", {0, 0, 1, 0, 0}, ""},
      {"lower case and tabs", "c1\tc3", {0, 1, 0, 0, 0}, ""},
      {"hide a range", "C2-3", {1, 0, 0, 0, 0}, ""},
      {"an empty range", "C3-2", {1, 1, 1, 0, 0}, ""},
      {"move an empty sprite", "M5,10,20", {1, 1, 1, 0, 0}, ""},
      {"move shows", "M4,10,20", {1, 1, 1, 1, 0}, ""},
      {"cell shows", "P4,1", {1, 1, 1, 1, 0}, ""},
      {"stop a channel", "S3,()", {1, 1, 1, 0, 0}, "stop 3;"},
      {"play on a channel", "s4,(a.wav)C1", {0, 1, 1, 0, 0}, "play 4 a.wav;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunConfig cfg = WithEvents({});
    // Both sound hooks append to one log, which records the order of requests as well as their
    // content. It is shared because the engine keeps the hooks.
    auto log = std::make_shared<std::string>();
    // Replaces the sound port, so a.wav need not exist.
    cfg.setup = [log](Engine& e) {
      e.sound.stop = [log](Engine&, int32_t ch) { *log += "stop " + std::to_string(ch) + ";"; };
      e.sound.play = [log](Engine&, int32_t ch, const std::string& f, bool loop) {
        *log += "play " + std::to_string(ch) + " " + f + (loop ? " loop" : "") + ";";
      };
    };
    ScriptRun run = Game(
        "lsp 1,\":c;blue.bmp\",0,0\nlsp 2,\":c;blue.bmp\",0,0\nlsp 3,\":c;blue.bmp\",0,0\n"
        "lsph 4,\":c/2,0,3;two.bmp\",0,0\nspstr \"" + std::string(c.string) + "\"",
        cfg);
    ASSERT_EQ(run.error_text, "");
    // Sprite numbers start at 1, the expected list at index 0. Sprite 5 stays invisible even when
    // moved because it has no picture, while a move or a cell change makes the hidden sprite 4
    // visible.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(run.engine->graphics.sprites[n].visible, c.visible[n - 1]) << n;
    // Also checked for strings without a sound command, which must leave the log empty.
    EXPECT_EQ(*log, c.sound);
  }
  // An x separates the two coordinates as well as a comma does, and P4 may follow the number
  // without a space.
  ScriptRun moved = Game("lsp 4,\":c;blue.bmp\",0,0\nspstr \"M4,10x20P4,1\"");
  ASSERT_EQ(moved.error_text, "");
  EXPECT_EQ(moved.engine->graphics.sprites[4].x, 10);
  EXPECT_EQ(moved.engine->graphics.sprites[4].y, 20);
  EXPECT_EQ(moved.engine->graphics.sprites[4].image.cell, 1);
}

TEST(Buttons, Errors) {
  struct Case {
    const char* body;
    const char* title;
    const char* text;
  };
  // A number may have 18 digits but not 19; the 18-digit sprite number raises no error although no
  // such sprite was loaded. Both btnwait and btnwait2 name btnwait in the message about a wrong
  // first argument.
  const Case cases[] = {
      {"spstr \"C1 X\"", "错误", "扩展按钮指定有误：C1 X"},
      {"spstr \"S3(a)\"", "错误", "扩展按钮指定有误：S3(a)"},
      {"spstr \"S3,a)\"", "错误", "扩展按钮指定有误：S3,a)"},
      {"spstr \"C1234567890123456789\"", "语法错误", "数字が長すぎます。:1234567890123456789"},
      {"spstr \"C123456789012345678\"", "", ""},
      {"btnwait $0", "语法错误", "btnwaitの第一引数は数字変数です。"},
      {"btnwait2 0", "语法错误", "btnwaitの第一引数は数字変数です。"},
      {"getbtntimer $1", "语法错误", "getbtntimerの第一引数は数字変数です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Without a wait in the script the run ends at the error or at end, so no events are needed.
    ScriptRun run = Game(c.body);
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
  }
}

// -------------------------------------------------------- picture commands

TEST(Buttons, BltDrawsIntoTheWindowOnly) {
  // pic.bmp: red top-left, green bottom-left, blue right half; stretched 2x.
  ScriptRun run = Game("btndef \"pic.bmp\"\nblt 100,100,80,80,0,0,40,40");
  ASSERT_EQ(run.error_text, "");
  const Surface& w = run.host->window_picture();
  // The 40 by 40 source fills (100,100) to (179,179), so each 20-pixel part becomes 40 wide. x =
  // 181 is just past the right edge and must stay black.
  EXPECT_EQ(At(w, 110, 110), kRed);
  EXPECT_EQ(At(w, 110, 170), kGreen);
  EXPECT_EQ(At(w, 170, 110), kBlue);
  EXPECT_EQ(At(w, 181, 110), 0u);
  EXPECT_EQ(At(run.engine->display, 110, 110), 0u);
}

TEST(Buttons, BtndefPictureAndReset) {
  ScriptRun run = Game("btndef \"pic.bmp\"\nbtndef clear\nbtn 1,0,0,5,5,0,0");
  ASSERT_EQ(run.error_text, "");
  // btndef clear empties the button table but keeps the picture and its name. The single entry
  // below is the btn defined afterwards.
  EXPECT_TRUE(run.engine->buttons.picture.has_surface);
  EXPECT_EQ(run.engine->buttons.picture_name, "pic.bmp");
  EXPECT_EQ(run.engine->buttons.table.size(), 1u);
  // A button must have an id above this threshold to be hit, so -1 lets id 0 count.
  EXPECT_EQ(run.engine->buttons.mask_threshold, -1);

  ScriptRun released = Game("btndef \"pic.bmp\"\nbtndef \"\"");
  ASSERT_EQ(released.error_text, "");
  EXPECT_FALSE(released.engine->buttons.picture.has_surface);
  EXPECT_EQ(released.engine->buttons.picture_name, "");

  // The game reset empties the name and switches the time-out off.
  ScriptRun reset = Game("if %300 = 1 end\nmov %300,1\nbtndef \"pic.bmp\"\nbtntime 5\nreset");
  // %300 keeps its value across the reset, so the second pass ends at its first line. That stops
  // the script from resetting forever, and leaves the button state as the reset made it, because
  // btndef and btntime don't run again.
  ASSERT_EQ(reset.error_text, "");
  EXPECT_EQ(reset.engine->buttons.picture_name, "");
  // -1 means no time-out. It can't be 0, because btntime 0 is a real limit that ends the wait at
  // once.
  EXPECT_EQ(reset.engine->buttons.timeout, -1);
}

}  // namespace
}  // namespace tvl
