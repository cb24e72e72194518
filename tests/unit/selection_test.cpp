// Selections run headless on the virtual clock: the built-in forms, the
// highlight with the pointer and the arrow keys, abandoning, the system-menu
// style, the yes/no box, the custom selection's commands and the settings
// of choice and menu look.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "graphics/buttons.h"
#include "graphics_testing.h"
#include "platform/encoding.h"
#include "text/selection.h"

namespace tvl {
namespace {

using gfxtest::At;
using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;
using test::GameStart;

// A window at (10, 10) of 20 cells by 10 lines, 20-pixel cells without
// pitch, instant, neither bold nor shadowed, black over the whole screen.
// Choice k (from the top of the page) is hit at (15, 15 + 20 k).
constexpr char kWindow[] = "setwindow 10,10,20,10,20,20,0,0,0,0,0,#000000,0,0,639,479\n";

// "T+ms event" lines: times relative to the start of the game.
constexpr auto& Events = test::EventsAfterStart;

// Builds the "x y" tail of a click or move event, so k = 2 gives "15 55". k counts rows of the
// page, not entries of the script's list: an empty choice takes up no row, and a line of text
// printed first pushes the choices down by one.
std::string ChoiceAt(int k) { return "15 " + std::to_string(15 + 20 * k); }

// Builds a whole script around the body: `define` lands in the definition block before "game", the
// window is set first, and the added "end" stops a body that runs off its last line.
ScriptRun Game(const std::string& body, RunConfig cfg = {}, const std::string& define = "") {
  // A limit still equal to the default is replaced by 60000 ms of virtual time. A test that sets
  // its own limit keeps it, which the highlight colour test needs to stop while its selection is
  // open.
  if (cfg.max_ms == RunConfig().max_ms) cfg.max_ms = 60000;
  return RunScriptWith("*define\n" + define + "game\n*start\n" + kWindow + body + "\nend\n", cfg);
}

// Times count from the start of the game, so the lists need no allowance for start-up time.
RunConfig WithEvents(const std::vector<std::pair<uint32_t, std::string>>& list) {
  RunConfig cfg;
  cfg.events = Events(list);
  return cfg;
}

// The sounds asked for: "ch:file" for channel plays, "sys:file" for system sounds.
using SoundLog = std::shared_ptr<std::vector<std::string>>;
// Replaces both sound hooks of the engine, so requests are noted in order. The hooks hold their
// own share of the list, and the test keeps another to compare once the run is over.
void RecordSounds(Engine& e, const SoundLog& log) {
  e.sound.play = [log](Engine&, int32_t ch, const std::string& file, bool) {
    log->push_back(std::to_string(ch) + ":" + file);
  };
  e.sound.play_system = [log](Engine&, const std::string& file) { log->push_back("sys:" + file); };
}

// ---------------------------------------------------------- built-in forms

struct FlowCase {
  const char* name;
  const char* body;
  // Milliseconds after the game start, each with the input event to send then.
  std::vector<std::pair<uint32_t, std::string>> events;
  int32_t want;  // %0 at the end
};

TEST(Selection, ChoosingRunsTheCommand) {
  // Rows that expect 0 first set %0 to 9 where an untouched variable would look the same as choice
  // 0. Rows about "nothing lit" first move the pointer to 600 400, away from the choices, so that
  // the arrow keys start without a highlight.
  const FlowCase cases[] = {
      {"select leaves out an empty choice and jumps to the label of the one shown",
       "select \"\",*a,\"Ｂ\",*b\nend\n*a\nmov %0,1\nend\n*b\nmov %0,2",
       {{1000, "click " + ChoiceAt(0)}},
       2},
      {"the list may go on in the next line after a comma",
       "select \"Ａ\",*a,\n  \"Ｂ\",*b\nend\n*a\nmov %0,1\nend\n*b\nmov %0,2",
       {{1000, "click " + ChoiceAt(1)}},
       2},
      {"selgosub calls the label and returns behind the command",
       "selgosub \"Ａ\",*a,\"Ｂ\",*b\nadd %0,100\nend\n*a\nmov %0,1\nreturn\n*b\nmov %0,2\nreturn",
       {{1000, "click " + ChoiceAt(1)}},
       102},
      {"selnum stores the index", "selnum %0,\"Ａ\",\"Ｂ\",\"Ｃ\"", {{1000, "click " + ChoiceAt(2)}}, 2},
      {"arrow up with nothing lit goes to the last choice",
       "selnum %0,\"Ａ\",\"Ｂ\",\"Ｃ\"",
       {{1000, "move 600 400"}, {1200, "key up"}, {1400, "key enter"}},
       2},
      {"arrow down with nothing lit goes to the first choice",
       "mov %0,9\nselnum %0,\"Ａ\",\"Ｂ\",\"Ｃ\"",
       {{1000, "move 600 400"}, {1200, "key down"}, {1400, "key enter"}},
       0},
      {"arrow down on the last choice wraps to the first",
       "mov %0,9\nselnum %0,\"Ａ\",\"Ｂ\",\"Ｃ\"",
       {{1000, "move 600 400"}, {1200, "key up"}, {1400, "key down"}, {1600, "key enter"}},
       0},
      {"arrow up on the first choice wraps to the last",
       "selnum %0,\"Ａ\",\"Ｂ\",\"Ｃ\"",
       {{1000, "move " + ChoiceAt(0)}, {1200, "key up"}, {1400, "key enter"}},
       2},
      {"moving off every choice removes the highlight: Enter then does nothing",
       "mov %0,9\nselnum %0,\"Ａ\",\"Ｂ\"",
       {{1000, "move " + ChoiceAt(1)}, {1200, "move 600 400"}, {1400, "key enter"}, {1600, "click " + ChoiceAt(0)}},
       0},
      {"a click beside the choices does nothing",
       "mov %0,9\nselnum %0,\"AA\",\"BB\"",
       {{1000, "click 60 15"}, {1200, "click " + ChoiceAt(1)}},
       1},
      {"the choices start at the text cursor",
       "locate 3,2\nselnum %0,\"Ａ\",\"Ｂ\"",
       {{1000, "click 15 55"}, {1200, "click 75 75"}},
       1},
  };
  // Each row is a game of its own. For selgosub the sum tells the whole path: the label sets 2,
  // the return goes on behind the command and adds 100, giving 102. A plain jump would leave 2.
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun r = Game(c.body, WithEvents(c.events));
    EXPECT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(r.num(0), c.want);
  }
}

TEST(Selection, ChoosingClearsThePageAndCommitsTheLog) {
  // The text fills row 0, so the choice sits on row 1 and is clicked at y 35. The log page must
  // hold the text line alone, without the wording of the choice, and the cursor must be back at
  // the top left.
  ScriptRun r = Game("あいう\nselect \"Ａ\",*a\n*a\nmov %0,%1", WithEvents({{1000, "click " + ChoiceAt(1)}}));
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  ASSERT_EQ(r.engine->text_engine.log.pages.size(), 1u);
  EXPECT_EQ(ToUtf8(r.engine->text_engine.log.pages[0], r.engine->code_page), "あいう\n");
  EXPECT_EQ(r.engine->text_cursor.line, 0);
  EXPECT_EQ(r.engine->text_cursor.column, 0);
}

TEST(Selection, SkipModeIsOffAfterASelection) {
  // With skip mode still on, the click would only end skip mode and the
  // selection would never end.
  RunConfig cfg = WithEvents({{200, "menu 40006"}, {1500, "click " + ChoiceAt(0)}});
  // The menu event at 200 ms falls inside the wait, so %1 reads 1 before the selection opens. The
  // click at 1500 ms comes after the wait, and %3 proves that the script got past the selection.
  ScriptRun r = Game("wait 1000\nisskip %1\nselnum %0,\"Ａ\"\nisskip %2\nmov %3,1", cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.num(2), 0);
  EXPECT_EQ(r.num(3), 1);
}

TEST(Selection, RightClickInSubroutineModeAbandonsTheSelection) {
  // Both labels lead to the same mov, so a jump to either one would show in %0.
  ScriptRun r = Game(
      "rgosub *r\nselect \"Ａ\",*a,\"Ｂ\",*b\nmov %6,1\nend\n*a\n*b\nmov %0,1\nend\n*r\nmov %5,1\nreturn",
      WithEvents({{1000, "rclick " + ChoiceAt(0)}}));
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(5), 1);  // the subroutine ran
  EXPECT_EQ(r.num(6), 1);  // and returned behind the select
  EXPECT_EQ(r.num(0), 0);  // no label was taken
}

TEST(Selection, SoundsOfTheChoices) {
  auto log = std::make_shared<std::vector<std::string>>();
  RunConfig cfg = WithEvents({{1000, "move " + ChoiceAt(0)}, {1200, "move " + ChoiceAt(1)}, {1400, "move 600 400"},
                              {1600, "click " + ChoiceAt(1)}});
  cfg.setup = [log](Engine& e) { RecordSounds(e, log); };
  ScriptRun r = Game("selectvoice \"o.wav\",\"m.wav\",\"c.wav\"\nselnum %0,\"Ａ\",\"Ｂ\"", cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(0), 1);
  // Opening plays the first sound on channel 10. Entering choice 0 and then choice 1 gives one
  // "m.wav" each, and leaving the choices is silent. The click lands on choice 1 with nothing lit,
  // so it lights the choice first: a third "m.wav", then "c.wav".
  const std::vector<std::string> want = {"10:o.wav", "10:m.wav", "10:m.wav", "10:m.wav", "10:c.wav"};
  EXPECT_EQ(*log, want);
}

// Pixels of the window picture in a choice's band that are mostly one colour.
int CountColour(const Surface& s, int k, uint32_t rgb) {
  int n = 0;
  // The band is one line high and two cells wide, 40 by 20 or 800 pixels, which fits the
  // two-character choices of the colour test.
  for (int y = 10 + 20 * k; y < 30 + 20 * k; ++y)
    for (int x = 10; x < 50; ++x) {
      const uint32_t p = At(s, x, y);
      // The values are unsigned, so the smaller is taken from the larger; a plain difference could
      // wrap round to a huge number. A channel may be off by up to 15.
      auto near = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) < 16; };
      // Red is compared without a mask, so a pixel counts only if its top byte is 0, like that of
      // the wanted colour.
      if (near(p >> 16, rgb >> 16) && near((p >> 8) & 0xff, (rgb >> 8) & 0xff) && near(p & 0xff, rgb & 0xff)) ++n;
    }
  return n;
}

TEST(Selection, TheHighlightedChoiceIsDrawnInTheHighlightColour) {
  // The run ends at the time limit with the selection still showing.
  RunConfig cfg = WithEvents({{1000, "move " + ChoiceAt(1)}});
  // No choice is ever taken, so the limit has to end the run, two seconds after the pointer move.
  // That is why exit code 3 is expected here instead of 0.
  cfg.max_ms = GameStart() + 3000;
  ScriptRun r = Game("selectcolor #FF0000,#0000FF\nselnum %0,\"■■\",\"■■\",\"■■\"", cfg);
  EXPECT_EQ(r.exit_code, 3) << r.error_message;
  const Surface& s = r.host->window_picture();
  EXPECT_GT(CountColour(s, 1, 0xFF0000), 100);
  EXPECT_EQ(CountColour(s, 1, 0x0000FF), 0);
  // The rows that are not lit must show the normal colour and none of the highlight. Checking both
  // colours in each row catches a highlight that spills over or is not redrawn.
  for (int k : {0, 2}) {
    EXPECT_GT(CountColour(s, k, 0x0000FF), 100) << k;
    EXPECT_EQ(CountColour(s, k, 0xFF0000), 0) << k;
  }
}

// ------------------------------------------------- system menu and yes/no

// Window menu command 40900 runs `run` from inside a wait and stores its
// result in %7.
RunConfig MenuProbe(std::function<int32_t(Engine&)> run, std::vector<std::pair<uint32_t, std::string>> events,
                    const SoundLog& log) {
  RunConfig cfg;
  // The menu command goes in front at 1000 ms, so a case's own events must come later to reach the
  // box it opens. The script's wait must also outlast them.
  events.insert(events.begin(), {1000, "menu 40900"});
  cfg.events = Events(events);
  cfg.setup = [run = std::move(run), log](Engine& e) {
    RecordSounds(e, log);
    // `previous` takes the old hook before the assignment replaces it, so other menu ids still
    // reach it. `run` is copied because the setup function keeps its own.
    e.menu_hook = [run, previous = e.menu_hook](Engine& en, int id) {
      // An id that is not the probe's gets the earlier hook's answer, or false if there was no
      // such hook.
      if (id != 40900) return previous ? previous(en, id) : false;
      en.vars.num[7] = run(en);
      return true;
    };
  };
  return cfg;
}

// One letter per sound, so the logs below read as a sequence: "o" on opening, "m" when a choice
// lights up, "c" on cancelling, "d" when a choice is taken, "y" and "n" for the answers of the
// yes/no box.
constexpr char kMenuVoices[] = "menuselectvoice \"o\",\"c\",\"m\",\"d\",\"r\",\"y\",\"n\"\n";

// `want` is the result left in %7, with -1 for a cancelled box. `sounds` is the complete log in
// order, so an extra or missing sound fails the case too.
struct BoxCase {
  const char* name;
  std::vector<std::pair<uint32_t, std::string>> events;
  int32_t want;
  std::vector<std::string> sounds;
};

TEST(Selection, YesNoBox) {
  // Menu font 26, line 28: the answers lie on y 268 ... 295; "是　" from
  // x 216 (two cells), "否" from x 372.
  const BoxCase cases[] = {
      {"Enter with no lit returns 0", {{1200, "move 380 275"}, {1400, "key enter"}}, 0, {"sys:o", "sys:m", "sys:n"}},
      {"a click on yes returns 1", {{1200, "click 260 270"}}, 1, {"sys:o", "sys:m", "sys:y"}},
      {"Escape cancels", {{1200, "move 380 275"}, {1400, "key escape"}}, -1, {"sys:o", "sys:m", "sys:c"}},
      {"a right click cancels", {{1200, "rclick 5 5"}}, -1, {"sys:o", "sys:c"}},
      {"a click beside the answers does nothing",
       {{1200, "click 300 275"}, {1400, "key right"}, {1600, "key enter"}},
       0,
       {"sys:o", "sys:m", "sys:n"}},
      {"left lights yes", {{1200, "key left"}, {1400, "key enter"}}, 1, {"sys:o", "sys:m", "sys:y"}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<std::vector<std::string>>();
    // The question is written in UTF-8 here and must be converted to the code page the engine
    // works in.
    RunConfig cfg = MenuProbe([](Engine& e) { return YesNoBox(e, FromUtf8("よろしいですか", e.code_page)); },
                              c.events, log);
    // The menu opens at 1000 ms and the last event comes at 1600, so a wait of 3000 covers every
    // case.
    ScriptRun r = Game(std::string(kMenuVoices) + "wait 3000", cfg);
    EXPECT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(r.num(7), c.want);
    EXPECT_EQ(*log, c.sounds);
  }
}

TEST(Selection, SystemMenuStyle) {
  // Two choices, the widest 4 bytes: x from 320 - 4 * 26 / 4 = 294, lines at
  // 240 - (1 - k) * 28: choice 0 on 212 ... 239, choice 1 on 240 ... 267.
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> events;
    int32_t want;
    std::vector<std::string> sounds;
  };
  // The right click on 300 250 also lights choice 1 before it cancels, so "sys:m" is logged;
  // Escape without any pointer move logs just opening and cancelling.
  const Case cases[] = {
      {"a click takes the choice", {{1200, "click 300 250"}}, 1, {"sys:o", "sys:m", "sys:d"}},
      {"arrow down with nothing lit and Enter", {{1200, "move 5 5"}, {1400, "key down"}, {1600, "key enter"}}, 0,
       {"sys:o", "sys:m", "sys:d"}},
      {"a right click cancels", {{1200, "rclick 300 250"}}, -1, {"sys:o", "sys:m", "sys:c"}},
      {"Escape cancels", {{1200, "key escape"}}, -1, {"sys:o", "sys:c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<std::vector<std::string>>();
    RunConfig cfg = MenuProbe(
        [](Engine& e) {
          // The colour at 5 5 lies outside the menu and is read after the selection has returned,
          // so the display must still hold the darkened picture at that moment.
          int32_t k = RunSelection(e, {"AA", "BBBB"}, 0, 0, true);
          // The darkened screen behind the menu: 0x804020 times 0x999999.
          e.vars.num[8] = static_cast<int32_t>(At(e.display, 5, 5));
          return k;
        },
        c.events, log);
    ScriptRun r = Game(std::string(kMenuVoices) + "bg #804020,1\nwait 3000", cfg);
    EXPECT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(r.num(7), c.want);
    // Each channel is scaled by 0x99 / 0xFF, which is 0.6, and the fraction is dropped: 128, 64
    // and 32 become 76, 38 and 19, or 0x4C, 0x26 and 0x13.
    EXPECT_EQ(r.num(8), 0x4C2613);
    EXPECT_EQ(*log, c.sounds);
  }
}

// --------------------------------------------------------- custom choices

TEST(Selection, CustomSelectionCommands) {
  // The empty choice is not counted: the number is 2 and index 1 is "BBB". Index 5 is past the end
  // and gives an empty string, not an error. By the same numbering cselgoto 1 jumps to *b, which
  // sets %1 to 2.
  ScriptRun r = Game(
      "csel \"\",*x,\"A\",*a,\"BBB\",*b\nend\n"
      "*customsel\ngetcselnum %0\ngetcselstr $0,1\ngetcselstr $1,5\n"
      "cselbtn 0,7,100,200\ncselbtn 1,8,300,400\ntateyoko 1\ncselbtn 1,9,0,0\ncselgoto 1\nend\n"
      "*a\nmov %1,1\nend\n*b\nmov %1,2");
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(0), 2);
  EXPECT_EQ(r.str(0), "BBB");
  EXPECT_EQ(r.str(1), "");
  EXPECT_EQ(r.num(1), 2);
  const std::vector<Button>& t = r.engine->buttons.table;
  // Choice 1 is placed twice and both buttons stay in the table. The assertion must stop the test
  // on a wrong size, since the loop below indexes three entries.
  ASSERT_EQ(t.size(), 3u);
  struct Want {
    int32_t id, left, top, width, height, choice;
  };
  // Cells of 20 by 20: "A" is 1 byte, "BBB" 3 bytes.
  const Want want[] = {{7, 100, 200, 10, 20, 0}, {8, 300, 400, 30, 20, 1}, {9, 0, 0, 20, 30, 1}};
  // A byte is half a cell, so "A" is 10 wide and "BBB" 30. The third button was made after
  // tateyoko 1, which turns 30 by 20 into 20 by 30; the earlier ones keep their size.
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].kind, ButtonKind::Choice);
    EXPECT_EQ(t[i].id, want[i].id);
    EXPECT_EQ(t[i].left, want[i].left);
    EXPECT_EQ(t[i].top, want[i].top);
    EXPECT_EQ(t[i].width, want[i].width);
    EXPECT_EQ(t[i].height, want[i].height);
    EXPECT_EQ(t[i].choice, want[i].choice);
  }
}

TEST(Selection, CustomSelectionFlowThroughTheButtonWait) {
  // The script's routine puts the choices at (100, 100 + 40 k) as buttons
  // 1, 2 and jumps to the label of the clicked one; a click beside them
  // makes it wait again.
  const std::string routine =
      "*customsel\nbtndef clear\ngetcselnum %1\nmov %2,0\n*put\ncselbtn %2,%2+1,100,100+%2*40\n"
      "inc %2\nif %2<%1 goto *put\n*again\nbtnwait %3\nif %3<=0 goto *again\ncselgoto %3-1\n";
  // Choice 1 is drawn at (100, 140), so 110 145 hits it. The click at 300 300 gives a result of 0
  // or less and loops back to the wait. The second click gives button 2, and 2 - 1 = 1 selects *b.
  // Buttons start at 1 so that 0 can mean no choice.
  RunConfig cfg = WithEvents({{1000, "move 110 145"}, {1200, "click 300 300"}, {1400, "click 110 145"}});
  ScriptRun r = Game(
      "selectcolor #FF0000,#0000FF\ncsel \"■\",*a,\"■■\",*b\nend\n" + routine +
          "*a\nmov %0,1\nend\n*b\nmov %0,2\nend",
      cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(0), 2);
  EXPECT_EQ(r.num(1), 2);
}

TEST(Selection, NextcselLooksBehindTheReturnPosition) {
  // The rows that find a csel cover one on a later line, past a comment and blank lines, and one
  // behind a colon on the same line. A csel inside a comment does not count.
  const struct {
    const char* body;
    int32_t want;
  } cases[] = {
      {"gosub *chk\n; a comment\n\n  csel \"A\",*a\n*customsel\nend\n*a\nend", 1},
      {"gosub *chk:csel \"A\",*a\n*customsel\nend\n*a\nend", 1},
      {"gosub *chk\n;csel\nend", 0},
      {"gosub *chk\ncselfoo\nend\n*cselfoo\nreturn", 0},  // a longer word
      {"gosub *chk\nmov %1,1", 0},
      {"nextcsel %0", 0},  // no call
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // %0 starts at 7, so a result of 0 must really have been stored. The definition makes cselfoo
    // a valid command, and that row then tests the word match without failing on an unknown word.
    ScriptRun r = Game(std::string("mov %0,7\n") + c.body + "\nend\n*chk\nnextcsel %0\nreturn", {},
                       "defsub cselfoo\n");
    EXPECT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(r.num(0), c.want);
  }
}

// ---------------------------------------------------------------- settings

TEST(Selection, MenuLookSettings) {
  // The third and fourth numbers are spacing added to the font size: 20 + 2 gives a cell 22 wide
  // and 22 + 3 one 25 high. The menu's colours and sounds are kept apart from those of ordinary
  // choices, so each pair of commands gets different values.
  ScriptRun r = Game(
      "menusetwindow 20,22,2,3,1,0,\nmenuselectcolor #010203,#040506,#070809\n"
      "selectcolor #111111,#222222\nselectvoice \"a\",\"b\",\"c\"\n"
      "menuselectvoice \"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\"");
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  const SelectionState& s = r.engine->selection;
  EXPECT_EQ(s.menu.font_w, 20);
  EXPECT_EQ(s.menu.font_h, 22);
  EXPECT_EQ(s.menu.cell_w, 22);
  EXPECT_EQ(s.menu.cell_h, 25);
  EXPECT_EQ(s.menu.bold, 1);
  EXPECT_EQ(s.menu.shadow, 0);
  EXPECT_EQ(s.menu.darken, 0x999999u);  // no colour after the trailing comma
  EXPECT_EQ(s.menu.highlight, 0x010203u);
  EXPECT_EQ(s.menu.normal, 0x040506u);
  EXPECT_EQ(s.menu.empty, 0x070809u);
  EXPECT_EQ(s.highlight, 0x111111u);
  EXPECT_EQ(s.normal, 0x222222u);
  EXPECT_EQ(s.click_sound, "c");
  EXPECT_EQ(s.menu.sounds[kMenuNo], "7");

  // The same command with a colour after the last comma, to show that the default above is
  // replaced when one is given.
  ScriptRun dark = Game("menusetwindow 20,22,2,3,1,0,#123456");
  EXPECT_EQ(dark.exit_code, 0) << dark.error_message;
  EXPECT_EQ(dark.engine->selection.menu.darken, 0x123456u);
}

TEST(Selection, DefaultsComeBackWithEveryScriptLoad) {
  RunConfig cfg;
  // Puts wrong values in place before the script is loaded. The body sets none of them, so the
  // values checked below can only come from the load.
  cfg.setup = [](Engine& e) {
    e.selection.highlight = e.selection.normal = 1;
    e.selection.menu.darken = 0;
    e.selection.menu.cell_h = 1;
  };
  ScriptRun r = Game("", cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  const SelectionState& s = r.engine->selection;
  EXPECT_EQ(s.highlight, 0xFFFFFFu);
  EXPECT_EQ(s.normal, 0xAAAAAAu);
  EXPECT_EQ(s.menu.darken, 0x999999u);
  // The box and system menu tests work out their click positions from this line height of 28.
  EXPECT_EQ(s.menu.cell_h, 28);
}

// Exit code 2 stands for a script error, and title and text are compared in full. The
// menusetwindow row lacks just the trailing comma that the settings test has. The cselgoto row
// runs with no choices set up, so even number 0 is out of range.
TEST(Selection, ArgumentErrors) {
  const struct {
    const char* body;
    const char* title;
    const char* text;
  } cases[] = {
      {"selnum 0,\"A\"", "语法错误", "selnumの第一引数は数値変数です。"},
      {"selectcolor FFFFFF,#000000", "错误", "selectcolorのパラメータが違います。"},
      {"selectcolor #FFFFFF,000000", "错误", "selectcolorのパラメータが違います。"},
      {"menuselectcolor #FFFFFF,#000000,000000", "错误", "menuselectcolorのパラメータが違います。"},
      {"menusetwindow 20,22,2,3,1,0", "语法错误", "该有逗号的地方没有逗号。"},
      {"getcselnum $0", "语法错误", "getcselnumの第一引数は数字変数です。"},
      {"getcselstr %0,0", "语法错误", "getcselstrの第一引数は文字変数です。"},
      {"nextcsel $0", "错误", "nextcsel命令の第一パラメータは数字変数です。"},
      {"cselgoto 0", "错误", "cselgotoの選択肢番号0は範囲外です。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun r = Game(c.body);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.error_title, c.title);
    EXPECT_EQ(r.error_text, c.text);
  }
}

}  // namespace
}  // namespace tvl
