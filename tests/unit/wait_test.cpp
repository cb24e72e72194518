// Click waits, timed delays, timers, auto and skip modes and the input
// commands, run headless on the virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "graphics_testing.h"
#include "text/click_wait.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::Bmp24;
using gfxtest::Put16;
using gfxtest::Put32;
using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;
using test::GameStart;

// "T+ms event" lines: times relative to the start of the game.
constexpr auto& Events = test::EventsAfterStart;

// The define text is pasted directly in front of "game", so it has to bring its own final newline,
// as in "ctrlalt\n". The body needs none. A body that has subroutines or trap labels must put its
// own "end" before them, or the main path would run into them.
ScriptRun Game(const std::string& body, RunConfig cfg = {}, const std::string& define = "") {
  return RunScriptWith("*define\n" + define + "game\n*start\n" + body + "\nend\n", cfg);
}

// Times in the list count from the start of the game, and Events turns them into the clock's own
// times. Other settings keep their defaults, so callers add files or a setup function afterwards.
RunConfig WithEvents(const std::vector<std::pair<uint32_t, std::string>>& list) {
  RunConfig cfg;
  cfg.events = Events(list);
  return cfg;
}

// A stand-in for the text engine: a line "@" is a click wait and "\" a page
// wait at the pen (100, 100); %10 := 1 when the wait was interrupted.
void AttachWaitingText(Engine& e) {
  // Characters other than the two wait marks are skipped without output. The character itself is
  // handed on, so the wait knows whether it is a click wait or a page wait.
  e.text_output = [](Engine& en, const std::string& line) {
    for (char c : line) {
      if (c != '@' && c != '\\') continue;
      // A true result means the wait was broken off, not ended by the player. The stub then
      // records it in %10, clears the cancel state and gives up the rest of the line, so control
      // returns to the script for whatever caused the interruption.
      if (TextClickWait(en, c, 100, 100)) {
        en.vars.num[10] = 1;
        ClearWaitCancel(en);
        return;
      }
    }
  };
}

// ------------------------------------------------------------ timed waits

struct DelayCase {
  const char* name;
  const char* body;  // the wait between resettimer and gettimer %0
  std::vector<std::pair<uint32_t, std::string>> events;
  // Both bounds are inclusive. Equal bounds demand the exact length, which is possible because the
  // run uses a virtual clock.
  int32_t min_ms, max_ms;
};

TEST(Waits, TimedDelayLengths) {
  // wait sits out clicks and the skip key and ends early on a completed press of Enter, while
  // delay yields to clicks, the skip key and skip mode too. waittimer measures from resettimer:
  // after "wait 100" a "waittimer 400" ends at 400, not 500, and if the time has already passed it
  // adds next to nothing. Cases ended by a click or a full key press allow 10 ms after the event,
  // a bare keydown or menu command 4.
  const DelayCase cases[] = {
      {"wait", "wait 500", {}, 500, 500},
      {"wait is not shortened by a click", "wait 500", {{200, "click 5 5"}}, 500, 500},
      {"wait is not shortened by the skip key", "wait 500", {{200, "keydown ctrl"}}, 500, 500},
      {"wait ends on Enter pressed and released", "wait 500", {{200, "key enter"}}, 200, 210},
      {"Enter still held does not end it", "wait 500", {{200, "keydown enter"}}, 500, 500},
      {"delay", "delay 500", {}, 500, 500},
      {"delay ends on a click", "delay 500", {{200, "click 5 5"}}, 200, 210},
      {"delay ends on the skip key", "delay 500", {{200, "keydown ctrl"}}, 200, 204},
      {"delay ends in skip mode", "delay 500", {{200, "menu 40006"}}, 200, 204},
      {"delay ends on Enter", "delay 500", {{200, "key enter"}}, 200, 210},
      {"a right click does not end it", "delay 500", {{200, "rclick 5 5"}}, 500, 500},
      {"negative is nothing", "wait -5", {}, 0, 2},
      {"waittimer counts from resettimer", "wait 100\nwaittimer 400", {{200, "click 5 5"}}, 400, 400},
      {"waittimer already due", "wait 300\nwaittimer 100", {}, 300, 301},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // resettimer is the first statement of the game, so the timer and the event times share the
    // same zero and %0 is the length of the body alone.
    ScriptRun run = Game(std::string("resettimer\n") + c.body + "\ngettimer %0", WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_GE(run.num(0), c.min_ms);
    EXPECT_LE(run.num(0), c.max_ms);
  }
}

TEST(Waits, CtrlAltSkipKeyNeedsBothKeys) {
  const std::string body = "resettimer\ndelay 500\ngettimer %0";
  // With ctrlalt in the define section Ctrl alone has no effect, so the delay runs its full 500
  // ms. In the second run Ctrl goes down at 200 and Alt at 300, and the delay ends at 300, when
  // both are held.
  ScriptRun ctrl = Game(body, WithEvents({{200, "keydown ctrl"}}), "ctrlalt\n");
  ASSERT_EQ(ctrl.error_text, "");
  EXPECT_EQ(ctrl.num(0), 500);
  ScriptRun both = Game(body, WithEvents({{200, "keydown ctrl"}, {300, "keydown alt"}}), "ctrlalt\n");
  EXPECT_GE(both.num(0), 300);
  EXPECT_LE(both.num(0), 304);
}

// ------------------------------------------------------------ click waits

struct ClickCase {
  const char* name;
  // Time spent here is not measured but does shift the events: with "wait 100" as setup, a click
  // at 900 shows up as 800.
  const char* setup;  // statements before resettimer
  std::vector<std::pair<uint32_t, std::string>> events;
  int32_t min_ms, max_ms;
};

TEST(Waits, ClickWaitEnds) {
  // In "a click stops skip mode" the setup lasts until 500, the click at 200 only switches
  // skipping off, and the click at 800 ends the wait after 300 ms. In "a click leaves auto mode"
  // the click at 300 cancels the automatic end at 700, so the wait lasts until the click at 900,
  // which is 800 on the timer. A skip key pressed during the setup is still held when the click
  // wait begins, so that wait ends at once.
  const ClickCase cases[] = {
      {"a click", "", {{300, "click 5 5"}}, 300, 310},
      {"Enter", "", {{300, "key enter"}}, 300, 310},
      {"space", "", {{300, "key space"}}, 300, 310},
      {"the skip key", "", {{300, "keydown ctrl"}}, 300, 306},
      {"a right click does not", "", {{300, "rclick 5 5"}, {800, "click 5 5"}}, 800, 810},
      // Skip mode or the skip key end it at once.
      {"skip mode at once", "wait 100", {{50, "menu 40006"}}, 0, 1},
      {"skip key at once", "wait 100", {{50, "keydown ctrl"}}, 0, 1},
      // A click in skip mode only stops skipping.
      {"a click stops skip mode",
       "wait 500",
       {{50, "menu 40006"}, {200, "click 5 5"}, {800, "click 5 5"}},
       300,
       310},
      {"auto click ignores clicks", "autoclick 500", {{100, "click 5 5"}}, 500, 500},
      {"autoclick 0 is off", "autoclick 500\nautoclick 0", {{300, "click 5 5"}}, 300, 310},
      {"auto mode time", "automode_time 700\nwait 100", {{50, "menu 40019"}}, 700, 700},
      {"auto mode with time 0", "automode_time 0\nwait 100", {{50, "menu 40019"}}, 0, 1},
      {"a click leaves auto mode",
       "automode_time 700\nwait 100",
       {{50, "menu 40019"}, {300, "click 5 5"}, {900, "click 5 5"}},
       800,
       810},
      {"skipoff", "wait 100\nskipoff", {{50, "menu 40019"}, {900, "click 5 5"}}, 800, 810},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Game(std::string(c.setup) + "\nresettimer\nclick\ngettimer %0", WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_GE(run.num(0), c.min_ms);
    EXPECT_LE(run.num(0), c.max_ms);
  }
}

TEST(Waits, AutoModePerCharacterWaitsForTheVoice) {
  // Auto-mode time -100 and a 20-character line: 2000 ms, and not before
  // the voice has ended.
  for (uint32_t voice_ms : {0u, 3000u}) {
    SCOPED_TRACE(voice_ms);
    RunConfig cfg = WithEvents({{50, "menu 40019"}});
    // "wait 100" runs before resettimer, so adding 100 makes the voice end exactly voice_ms after
    // the timer starts. GameStart() is added because the hook compares with the absolute clock.
    const uint32_t voice_end = GameStart() + 100 + voice_ms;
    cfg.setup = [voice_end](Engine& e) {
      // A negative automode_time is a time per character: 100 ms times 20 characters is 2000 ms.
      // The count is set by hand, as this script prints no text.
      e.waits.line_chars = 20;
      e.waits.voice_playing_hook = [voice_end](Engine& en) { return en.clock().NowMs() < voice_end; };
    };
    ScriptRun run = Game("automode_time -100\nwait 100\nresettimer\nclick\ngettimer %0", cfg);
    ASSERT_EQ(run.error_text, "");
    if (voice_ms == 0) {
      // Without a voice the text time alone decides, to the millisecond. With a 3000 ms voice the
      // 2000 ms have long passed, and the wait ends within a few milliseconds of the voice.
      EXPECT_EQ(run.num(0), 2000);
    } else {
      EXPECT_GE(run.num(0), 3000);
      EXPECT_LE(run.num(0), 3006);
    }
  }
}

TEST(Waits, ModeQueries) {
  struct Case {
    std::vector<std::pair<uint32_t, std::string>> events;
    int32_t isskip;
  };
  // isskip tells the modes apart: 0 for neither, 1 for skip, 2 for auto. In the last case auto
  // mode is chosen while skip mode is on and replaces it, so the answer is 2 and not 1.
  const Case cases[] = {
      {{}, 0},
      {{{50, "menu 40006"}}, 1},
      {{{50, "menu 40019"}}, 2},
      {{{30, "menu 40006"}, {50, "menu 40019"}}, 2},
  };
  for (const Case& c : cases) {
    // The wait gives the menu commands at 30 and 50 ms time to arrive before the first query. The
    // second query shows that skipoff ends either mode.
    ScriptRun run = Game("wait 100\nisskip %0\nskipoff\nisskip %1\nisdown %2", WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.isskip);
    EXPECT_EQ(run.num(1), 0);
    EXPECT_EQ(run.num(2), 0);
  }
}

TEST(Waits, ClickSounds) {
  struct Case {
    const char* text;
    std::vector<std::pair<uint32_t, std::string>> events;
    std::vector<std::string> played;
  };
  const Case cases[] = {
      {"@", {{300, "click 5 5"}}, {"click.wav"}},
      {"\\", {{300, "click 5 5"}}, {"page.wav"}},
      // Skip mode ends the wait without a sound; the skip key does not silence it.
      {"@", {{50, "menu 40006"}}, {}},
      {"@", {{50, "keydown ctrl"}}, {"click.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RunConfig cfg = WithEvents(c.events);
    // The list is shared by pointer because the hook is copied into the engine, while the test
    // reads the list after the run.
    auto played = std::make_shared<std::vector<std::string>>();
    cfg.setup = [played](Engine& e) {
      AttachWaitingText(e);
      // Entry 0 belongs to the click wait "@" and entry 1 to the page wait "\". Different names
      // show which entry was used.
      e.waits.click_voice[0] = "click.wav";
      e.waits.click_voice[1] = "page.wav";
      e.waits.play_sound_hook = [played](Engine&, const std::string& f) { played->push_back(f); };
    };
    ScriptRun run = Game(std::string("wait 100\n") + c.text, cfg);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(*played, c.played);
  }
}

// ------------------------------------------------------------------ traps

TEST(Waits, TrapsFireFromInsideWaits) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::pair<uint32_t, std::string>> events;
    int32_t trapped;         // %1
    int32_t min_ms, max_ms;  // %2 at the trap label
  };
  // In "trap after a wait" the click at 200 does not cut the wait short; it is kept, and the jump
  // comes at 500, before the next statement. In the last case nothing fires, so its time bounds
  // are not looked at.
  const Case cases[] = {
      {"trap in a click wait", "trap *t\nclick", {{300, "click 5 5"}}, 1, 300, 310},
      {"r_trap in a click wait", "r_trap *t\nclick", {{300, "rclick 5 5"}}, 1, 300, 310},
      {"lrclick and lr_trap", "lr_trap *t\nlrclick", {{300, "rclick 5 5"}}, 1, 300, 310},
      {"timer trap in a click wait", "timertrap *t,400\nclick", {}, 1, 400, 406},
      {"timer trap in a delay", "timertrap *t,300\ndelay 5000", {}, 1, 300, 302},
      // A wait that no click ends leaves the trap to the next statement.
      {"trap after a wait", "trap *t\nwait 500", {{200, "click 5 5"}}, 1, 500, 501},
      {"no click", "trap *t\nwait 200", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A script that is not trapped sets %3 and stops at "end", so it cannot fall into *t. The trap
    // jumps past that assignment, which is why exactly one of %1 and %3 is expected to be set.
    ScriptRun run = Game(std::string("resettimer\n") + c.body + "\nmov %3,1\nend\n*t\nmov %1,1\ngettimer %2",
                         WithEvents(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(1), c.trapped);
    EXPECT_EQ(run.num(3), c.trapped ? 0 : 1);
    if (c.trapped) {
      EXPECT_GE(run.num(2), c.min_ms);
      EXPECT_LE(run.num(2), c.max_ms);
    }
  }
}

TEST(Waits, StoppedTrapLetsTheClickEndTheWaitAndFiresOnResume) {
  ScriptRun run = Game("trap *t\ntrap stop\nclick\nmov %0,1\ntrap resume\nmov %0,3\nend\n*t\nmov %1,2",
                       WithEvents({{300, "click 5 5"}}));
  ASSERT_EQ(run.error_text, "");
  // The stopped trap still lets the click end the wait, so %0 becomes 1. The click is remembered,
  // and "trap resume" jumps to *t before "mov %0,3" can run, so %0 stays 1.
  EXPECT_EQ(run.num(0), 1);
  EXPECT_EQ(run.num(1), 2);
}

// ---------------------------------------------------------- right clicks

TEST(Waits, RightClickInATextWait) {
  struct Case {
    const char* name;
    const char* setup;
    const char* event;
    int32_t sub_ran, menu_calls, lookback_calls;
  };
  const Case cases[] = {
      {"rgosub calls the subroutine", "rgosub *r", "rclick 5 5", 1, 0, 0},
      {"rgosub with rmode 0 ignores it", "rgosub *r\nrmode 0", "rclick 5 5", 0, 0, 0},
      {"roff ignores it", "roff", "rclick 5 5", 0, 0, 0},
      {"the system menu", "", "rclick 5 5", 0, 1, 0},
      {"Escape is a right click", "", "key escape", 0, 1, 0},
      {"the wheel opens the lookback", "", "wheel 120", 0, 0, 1},
      {"the wheel towards the player does not", "", "wheel -120", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The click at 600 ends the wait in those cases where the event at 200 left it standing. With
    // the subroutine the wait is already over by then.
    RunConfig cfg = WithEvents({{200, c.event}, {600, "click 5 5"}});
    // Counters instead of flags, so that a menu or lookback opened twice by one event would be
    // noticed. They are shared because the hooks are copied into the engine.
    auto menu = std::make_shared<int>(0), lookback = std::make_shared<int>(0);
    cfg.setup = [menu, lookback](Engine& e) {
      AttachWaitingText(e);
      e.waits.system_menu_hook = [menu](Engine&) { ++*menu; };
      e.waits.lookback_hook = [lookback](Engine&) { ++*lookback; };
    };
    ScriptRun run = Game(std::string(c.setup) + "\n@\nmov %1,1\nend\n*r\nmov %2,1\nreturn", cfg);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(2), c.sub_ran);
    // Of the outcomes tested, just the subroutine breaks off the wait. The system menu and the
    // lookback return into it, and %10 stays 0.
    EXPECT_EQ(run.num(10), c.sub_ran);  // the wait was abandoned for the subroutine
    EXPECT_EQ(run.num(1), 1);           // and the script goes on after it
    EXPECT_EQ(*menu, c.menu_calls);
    EXPECT_EQ(*lookback, c.lookback_calls);
  }
}

TEST(Waits, ResetRequestInterruptsTheWait) {
  RunConfig cfg = WithEvents({{200, "rclick 5 5"}});
  cfg.setup = [](Engine& e) {
    AttachWaitingText(e);
    // The system menu's reset action.
    e.waits.system_menu_hook = [](Engine& en) { en.walker.reset_pending = true; };
  };
  // %300 survives the reset and marks the second pass. On the first pass the right click opens the
  // menu hook, which asks for the reset, and the wait is given up before "mov %301,1". The
  // restarted script then takes the branch to *second.
  ScriptRun run = Game("if %300 = 1 goto *second\nmov %300,1\n@\nmov %301,1\nend\n*second\nmov %302,1", cfg);
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(301), 0);
  EXPECT_EQ(run.num(302), 1);
}

TEST(Waits, LongWaitWritesThePersistentDataOnce) {
  // One wait stays below a second and must write nothing. The other goes on for about 1500 ms
  // after the write, which gives a repeated write every chance to show up.
  for (uint32_t click_at : {500u, 2500u}) {
    SCOPED_TRACE(click_at);
    RunConfig cfg = WithEvents({{click_at, "click 5 5"}});
    auto writes = std::make_shared<std::vector<uint32_t>>();
    cfg.setup = [writes](Engine& e) {
      e.waits.write_persistent_hook = [writes](Engine& en) {
        // The read flags are written first.
        EXPECT_TRUE(en.files.Exists("kidoku.dat"));
        writes->push_back(en.clock().NowMs());
      };
    };
    ScriptRun run = Game("click", cfg, "kidokuskip\n");
    ASSERT_EQ(run.error_text, "");
    if (click_at < 1000) {
      EXPECT_TRUE(writes->empty());
    } else {
      ASSERT_EQ(writes->size(), 1u);
      // The write is due once the wait has lasted more than 1000 ms, so on the virtual clock it
      // falls on 1001.
      EXPECT_EQ(writes->front(), GameStart() + 1001);
    }
  }
}

// ------------------------------------------------------------ the cursor

TEST(Waits, CursorIsDrawnAnimatedAndRemoved) {
  // Two opaque cells, 100 ms each: red, then green.
  const std::string cursor = Bmp24(4, 2, [](int x, int) { return x < 2 ? 0xFF0000u : 0x00FF00u; });
  struct Case {
    const char* set;
    int x, y;  // where the cursor stands
  };
  // The same offsets give different places: setcursor adds them to the pen at (100, 100),
  // abssetcursor takes them as window coordinates.
  const Case cases[] = {
      {"setcursor 0,\":c/2,100,0;cur.bmp\",10,20", 110, 120},
      {"abssetcursor 0,\":c/2,100,0;cur.bmp\",10,20", 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    RunConfig cfg;
    cfg.files["cur.bmp"] = cursor;
    // With 100 ms per cell, 50 falls into the red cell and 150 into the green one. The click at
    // 400 ends the wait, so the cursor has to disappear.
    cfg.events = Events({{50, "rclick 1 1"}, {150, "rclick 1 1"}, {400, "click 1 1"}});
    auto seen = std::make_shared<std::vector<uint32_t>>();
    cfg.setup = [seen, c](Engine& e) {
      AttachWaitingText(e);
      // The right clicks sample the window while the cursor is up.
      e.waits.system_menu_hook = [seen, c](Engine& en) {
        const Surface& pic = static_cast<HeadlessHost*>(en.host)->window_picture();
        // The cell is 2 pixels wide, so x + 1 is its last column and x + 2 the first one outside.
        // A colour there would mean that the neighbouring cell had been drawn as well.
        seen->push_back(At(pic, c.x + 1, c.y + 1));
        seen->push_back(At(pic, c.x + 2, c.y));  // beside the cell
      };
    };
    ScriptRun run = Game(std::string(c.set) + "\n@", cfg);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(*seen, (std::vector<uint32_t>{0xFF0000u, 0u, 0x00FF00u, 0u}));
    // This looks at the window after the run: the pixel that was red and then green is back to the
    // background.
    EXPECT_EQ(At(run.host->window_picture(), c.x + 1, c.y + 1), 0u);  // restored
    EXPECT_EQ(run.engine->waits.cursor_selector, 0);
  }
}

TEST(Waits, SetcursorRejectsOtherNumbers) {
  ScriptRun run = Game("setcursor 2,\"a.bmp\",0,0");
  EXPECT_EQ(run.error_title, "错误");
  EXPECT_EQ(run.error_text, "カーソルは０（通常）と１（クリック消去用）です。");
}

TEST(Waits, MissingDefaultCursorsAreNoError) {
  ScriptRun run = Game("", WithEvents({{100, "click 5 5"}}));
  ASSERT_EQ(run.error_text, "");
  // The run supplies no cursor file and sets no cursor, yet slot 0 ends up with an image and the
  // default specification, and no error is raised.
  EXPECT_TRUE(run.engine->waits.cursors[0].image.has_surface);
  EXPECT_EQ(run.engine->waits.cursors[0].spec, kDefaultClickCursor);
}

// --------------------------------------------------------- mouse, joypad

TEST(Waits, MouseCommands) {
  // The first wait lets the move at 50 arrive. The two clickpos calls then take the clicks at 200
  // and 300. clickclear drops the last position, so the third call, ended by autoclick around 400,
  // finds none and stores -1 twice. With autoclick off again, lrclick ends on the right click at
  // 600, for which getret gives 0, and then on the left click at 700, which gives 1.
  ScriptRun run = Game(
      "wait 100\ngetmousepos %0,%1\nclickclear\nclickpos %2,%3\nclickpos %4,%5\n"
      "autoclick 100\nclickclear\nclickpos %6,%7\nautoclick 0\nlrclick\ngetret %8\nlrclick\ngetret %9\n"
      "movemousecursor 300,200\ngetmousepos %11,%12",
      WithEvents({{50, "move 40 30"},
                  {200, "click 123 45"},
                  {300, "click 7 8"},
                  {600, "rclick 1 1"},
                  {700, "click 1 1"}}));
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(0), 40);
  EXPECT_EQ(run.num(1), 30);
  EXPECT_EQ(run.num(2), 123);
  EXPECT_EQ(run.num(3), 45);
  EXPECT_EQ(run.num(4), 7);
  EXPECT_EQ(run.num(5), 8);
  // Ended by auto click: no click was recorded.
  EXPECT_EQ(run.num(6), -1);
  EXPECT_EQ(run.num(7), -1);
  EXPECT_EQ(run.num(8), 0);
  EXPECT_EQ(run.num(9), 1);
  EXPECT_EQ(run.num(11), 300);
  EXPECT_EQ(run.num(12), 200);
}

TEST(Waits, CursorPositionOfTheNextCharacter) {
  ScriptRun run = Game("locate 3,2\ngetcursorpos %0,%1");
  ASSERT_EQ(run.error_text, "");
  const TextWindowSettings& w = run.engine->text.window;
  // The position follows from the text window's origin and cell size, so the check keeps holding
  // if the defaults change.
  EXPECT_EQ(run.num(0), w.origin_x + 3 * w.cell_w);
  EXPECT_EQ(run.num(1), w.origin_y + 2 * w.cell_h);
}

TEST(Waits, JoypadWithoutDeviceGivesZeros) {
  std::string vars, set;
  for (int i = 0; i < 10; ++i) {
    vars += (i ? ",%" : "%") + std::to_string(i);
    // The variables are preset to 5, because otherwise a command that stored nothing would pass as
    // well. The loop also builds the list "%0,%1,...,%9", with a comma before every entry but the
    // first.
    set += "mov %" + std::to_string(i) + ",5\n";
  }
  ScriptRun run = Game(set + "getjoypad " + vars);
  ASSERT_EQ(run.error_text, "");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(run.num(i), 0) << i;
}

// A cursor file with one 2x2 24-bit image, hot spot (1, 0), the top-left
// pixel cleared by the AND mask.
std::string CursorFile() {
  std::string dib;
  Put32(dib, 40);
  Put32(dib, 2);
  // A cursor's bitmap header counts colour and mask rows together, so an image 2 pixels high says
  // 4. The six zero fields that follow fill the header up to its 40 bytes.
  Put32(dib, 4);  // colour rows and mask rows
  Put16(dib, 1);
  Put16(dib, 24);
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  // Colour rows, bottom row first, 8 bytes each: blue, then white.
  const char bottom[8] = {'\xFF', 0, 0, '\xFF', 0, 0, 0, 0};
  // Two 24-bit pixels take 6 bytes and are padded to 8, as bitmap rows are multiples of 4. The
  // blue byte comes first in a pixel, so FF 00 00 is blue.
  const char top[8] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 0, 0};
  dib.append(bottom, 8);
  dib.append(top, 8);
  // Mask rows, bottom first, 4 bytes each.
  const char mask_bottom[4] = {0, 0, 0, 0};
  // One bit per pixel, leftmost in the highest bit: 0x80 clears the left pixel of the top row.
  // Rows are again padded to 4 bytes.
  const char mask_top[4] = {'\x80', 0, 0, 0};
  dib.append(mask_bottom, 4);
  dib.append(mask_top, 4);
  std::string f;
  // The 6-byte file header: a reserved zero, type 2 for a cursor (1 would be an icon) and one
  // image. The directory entry follows with width 2 and height 2.
  Put16(f, 0);
  Put16(f, 2);
  Put16(f, 1);
  f += '\x02';
  f += '\x02';
  f += '\0';
  f += '\0';
  Put16(f, 1);  // hot spot x
  Put16(f, 0);  // hot spot y
  Put32(f, static_cast<uint32_t>(dib.size()));
  // The offset of the bitmap: 6 bytes of header plus one directory entry of 16. The bitmap is 40 +
  // 16 + 8 = 64 bytes, so the file has 86.
  Put32(f, 22);
  return f + dib;
}

TEST(Waits, MouseCursorFiles) {
  RunConfig cfg;
  cfg.files["arrow.cur"] = CursorFile();
  // A picture: its top-left colour is transparent.
  cfg.files["hand.bmp"] = Bmp24(3, 1, [](int x, int) { return x == 0 ? 0x000000u : 0x112233u; });
  ScriptRun run = Game("mousecursor \"arrow.cur\"", cfg);
  ASSERT_EQ(run.error_text, "");
  const Surface* p = run.host->pointer_image();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bits, 32);
  EXPECT_EQ(p->width, 2);
  EXPECT_EQ(p->height, 2);
  EXPECT_EQ(run.host->pointer_hot_x(), 1);
  EXPECT_EQ(run.host->pointer_hot_y(), 0);
  // Decoded pixels are 4 bytes, blue, green, red, alpha, so index 3 is the alpha of the left pixel
  // and 4 + 3 that of the right one. Row 0 is the top row, although the file stores the bottom row
  // first.
  EXPECT_EQ(p->Row(0)[3], 0);  // cleared by the mask
  EXPECT_EQ(p->Row(0)[4 + 3], 255);
  EXPECT_EQ(p->Row(1)[0], 0xFF);  // blue
  EXPECT_EQ(p->Row(1)[2], 0);

  ScriptRun bmp = Game("mousecursor \"hand.bmp\"", cfg);
  ASSERT_EQ(bmp.error_text, "");
  p = bmp.host->pointer_image();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Row(0)[3], 0);
  EXPECT_EQ(p->Row(0)[4 + 3], 255);
  // The red byte of the second pixel, 0x11 out of 0x112233, shows that the picture's colours reach
  // the pointer in the right order.
  EXPECT_EQ(p->Row(0)[4 + 2], 0x11);

  ScriptRun off = Game("mousecursor \"arrow.cur\"\nmousecursor off", cfg);
  EXPECT_EQ(off.host->pointer_image(), nullptr);
  // The reset forgets the pointer.
  ScriptRun reset = Game("if %300 = 1 goto *done\nmov %300,1\nmousecursor \"arrow.cur\"\nreset\n*done", cfg);
  // The second pass jumps to *done without naming a cursor, so the empty pointer can only be the
  // work of the reset.
  ASSERT_EQ(reset.error_text, "");
  EXPECT_EQ(reset.host->pointer_image(), nullptr);
}

TEST(Waits, CorruptPointerFilesAreRefused) {
  std::string f = CursorFile();
  // The cuts fall inside the 6-byte header, one byte before the end of the directory at 22, inside
  // the bitmap header, and one byte short of the colour rows: 86 - 9 is 77, and the rows end at
  // 78.
  for (size_t cut : {size_t{0}, size_t{5}, size_t{21}, size_t{30}, f.size() - 9}) {
    Surface s;
    int hx = 0, hy = 0;
    EXPECT_FALSE(DecodePointerFile(reinterpret_cast<const uint8_t*>(f.data()), cut, &s, &hx, &hy)) << cut;
  }
  // Damaged bytes (of a cursor and of an animated cursor holding it) decode
  // or are refused, never read outside the file.
  std::string ani = "RIFF";
  // Chunk sizes leave out the chunk's own 8-byte head. The outer one covers "ACON" (4), the list's
  // tag, size and type (12), the icon chunk's head (8) and the cursor; the list covers "fram",
  // that head and the cursor. The cursor has an even length, so no padding byte is needed.
  Put32(ani, static_cast<uint32_t>(4 + 12 + 8 + f.size()));
  ani += "ACONLIST";
  Put32(ani, static_cast<uint32_t>(4 + 8 + f.size()));
  ani += "framicon";
  Put32(ani, static_cast<uint32_t>(f.size()));
  ani += f;
  Surface s;
  int hx = 0, hy = 0;
  ASSERT_TRUE(DecodePointerFile(reinterpret_cast<const uint8_t*>(ani.data()), ani.size(), &s, &hx, &hy));
  EXPECT_EQ(hx, 1);
  // A fixed seed makes a failing round come back on the next run.
  uint32_t seed = 12345;
  for (const std::string& base : {f, ani}) {
    for (int round = 0; round < 3000; ++round) {
      std::string m = base;
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The position comes from the bits above the lowest eight, since the low bits of such a
        // generator repeat after short periods. The new byte is taken from the top eight bits.
        m[(seed >> 8) % m.size()] = static_cast<char>(seed >> 24);
      }
      // The bytes are copied into a block of exactly the file's size, so a read past the end
      // leaves the allocation and a memory checker can report it.
      std::vector<uint8_t> bytes(m.begin(), m.end());
      // Either answer is acceptable for damaged data. An accepted file has to give a usable image
      // with the hot spot inside its right and lower edges.
      if (DecodePointerFile(bytes.data(), bytes.size(), &s, &hx, &hy)) {
        EXPECT_TRUE(s.Valid());
        EXPECT_LT(hx, s.width);
        EXPECT_LT(hy, s.height);
      }
    }
  }
}

// ----------------------------------------------------------------- errors

TEST(Waits, ArgumentErrors) {
  struct Case {
    const char* body;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"gettimer 5", "语法错误", "gettimerの引数は数字変数です。"},
      {"isskip $0", "语法错误", "isskipの引数は数字変数です。"},
      {"isdown 1", "语法错误", "isdownの引数は数字変数です。"},
      {"clickpos 1,%1", "语法错误", "clickposの第一引数は数字変数です。"},
      {"clickpos %1,1", "语法错误", "clickposの第ニ引数は数字変数です。"},
      {"getmousepos 1,%1", "语法错误", "getmouseposの第一引数は数字変数です。"},
      {"getmousepos %1,1", "语法错误", "getmouseposの第ニ引数は数字変数です。"},
      {"getcursorpos %1,1", "语法错误", "getcurposの第１，２引数は数字変数です。"},
      {"mousecursor on", "错误", "mousecursorのパラメータは、offかファイル名です。"},
      {"mousecursor \"none.cur\"", "错误", "找不到光标文件。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // No events are queued, so clickpos has to refuse a wrong argument without a click having
    // arrived.
    ScriptRun run = Game(c.body);
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
  }
}

TEST(Waits, KeyReportSwitches) {
  ScriptRun run =
      Game("getenter\ngetfunction\ngettab\ngetinsert\ngetzxc\ngetcursor\ngetskipoff\nescoutcursor 3,4");
  ASSERT_EQ(run.error_text, "");
  const Engine& e = *run.engine;
  // These two switches live in the input state, the others in the wait reports. ClearKeyReports
  // has to reset both places, which is why the last check looks at a field from each.
  EXPECT_TRUE(e.input.getenter && e.input.getfunction);
  const KeyReports& r = e.waits.reports;
  EXPECT_TRUE(r.tab && r.insert && r.zxc && r.cursor && r.skip_off && r.esc_out);
  EXPECT_EQ(r.esc_x, 3);
  EXPECT_EQ(r.esc_y, 4);
  Engine& m = *run.engine;
  ClearKeyReports(m);
  EXPECT_FALSE(m.input.getenter || m.waits.reports.tab || m.waits.reports.esc_out);
}

TEST(Waits, EnterIsNoClickWithGetenter) {
  ScriptRun run =
      Game("getenter\nresettimer\nclick\ngettimer %0", WithEvents({{100, "key enter"}, {400, "click 5 5"}}));
  ASSERT_EQ(run.error_text, "");
  // With getenter on, the Enter at 100 must not count as a click. If it did, %0 would be near 100
  // and not at the real click at 400.
  EXPECT_GE(run.num(0), 400);
}

}  // namespace
}  // namespace tvl
