// The text output engine, run headless on the virtual clock: the marker
// table, line breaking and kinsoku, ruby, links, inline assignments, pacing
// and the waits, clickstr, the text subroutine and the errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "platform/encoding.h"
#include "text/text_engine.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;
using test::GameStart;

// A window of 5 cells by 4 lines at (10, 10), 20-pixel cells without pitch,
// instant, neither bold nor shadowed, over the whole screen.
constexpr char kSmallWindow[] = "setwindow 10,10,5,4,20,20,0,0,0,0,0,#000000,0,0,639,479\n";

// Left clicks at these times after the start of the game.
std::string Clicks(const std::vector<uint32_t>& times) {
  std::string out;
  for (uint32_t t : times) out += std::to_string(GameStart() + t) + " click 5 5\n";
  return out;
}

RunConfig Events(std::string events) {
  RunConfig cfg;
  cfg.events = std::move(events);
  return cfg;
}

ScriptRun Game(const std::string& body, const std::string& define = "", RunConfig cfg = {}) {
  return RunScriptWith("*define\n" + define + "game\n*start\n" + body + "\nend\n", cfg);
}

ScriptRun Small(const std::string& body, const std::string& define = "", RunConfig cfg = {}) {
  return Game(kSmallWindow + body, define, cfg);
}

std::string Utf8(const ScriptRun& r, const std::string& bytes) { return ToUtf8(bytes, r.engine->code_page); }
std::string Page(const ScriptRun& r) { return Utf8(r, r.engine->text_engine.log.current); }
std::vector<std::string> Pages(const ScriptRun& r) {
  std::vector<std::string> out;
  for (const auto& p : r.engine->text_engine.log.pages) out.push_back(Utf8(r, p));
  return out;
}

// --------------------------------------------------------------- markers

TEST(TextOutput, MarkerTable) {
  struct Case {
    const char* body;
    const char* log;  // the current log page afterwards
    int column, line;
  };
  const Case cases[] = {
      {"あいう", "あいう\n", 0, 1},
      {"あ\tい う", "あいう\n", 0, 1},               // TAB and space are ignored
      {"あい/", "あい", 2, 0},                     // "/" at the end: no line feed
      {"#ff8000あ!s5い!sdう", "あいう\n", 0, 1},  // colour and speed markers draw nothing
      {"!w0!d0あ", "あ\n", 0, 1},
      {"!xxあ", "xxあ\n", 0, 1},                  // a lone "!" is dropped
      {"あ_@い_\\う", "あいう\n", 0, 1},               // "_" then a wait marker: no wait at all
      {"{$3,かな,%4,-7 , %5,12}あ", "あ\n", 0, 1},
      {"", "", 0, 0},
      {"あ\nbr\nい", "あ\n\nい\n", 0, 3},           // br is an explicit line feed
      {"puttext \"abc\"", "ab", 1, 0},             // the partner byte of "c" is the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun r = Small(c.body);
    ASSERT_EQ(r.error_text, "") << r.error_message;
    EXPECT_EQ(Page(r), c.log);
    EXPECT_EQ(r.engine->text_cursor.column, c.column);
    EXPECT_EQ(r.engine->text_cursor.line, c.line);
  }
}

TEST(TextOutput, MarkersSetColourSpeedAndVariables) {
  ScriptRun r = Small("setcolor 3,#123456\n!s70#ff8000あ&3い{$3,かな,%4,-7 , %5,12}う");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  const TextWindowSettings& w = r.engine->text.window;
  EXPECT_EQ((w.text_r << 16) | (w.text_g << 8) | w.text_b, 0x123456);
  EXPECT_EQ(w.speed, 70);
  EXPECT_EQ(r.str(3), "かな");
  EXPECT_EQ(r.num(4), -7);
  EXPECT_EQ(r.num(5), 12);
}

TEST(TextOutput, SpeedDefaultFollowsTheSpeedDialogItem) {
  for (bool dialog : {false, true}) {
    RunConfig cfg;
    // As if the define block had inserted the TEXTSPEED menu item.
    cfg.setup = [dialog](Engine& e) {
      e.game_steps.push_back([dialog](Engine& en) { en.text_engine.dialog_speed = dialog; });
    };
    ScriptRun r = Small("defaultspeed 30,15,5\nあ!sd\nmov %1,0", "", cfg);
    ASSERT_EQ(r.error_text, "") << r.error_message;
    EXPECT_EQ(r.engine->text.window.speed, dialog ? 30 : -1);
    r = Small("textspeed 8\ntextspeeddefault", "", cfg);
    EXPECT_EQ(r.engine->text.window.speed, dialog ? 40 : -1);
  }
}

TEST(TextOutput, EnglishModeDrawsMarkersAsCharacters) {
  ScriptRun r = Small("english\n>a(b)\n>#!_", "", {});
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(Page(r), "a(b)\n#!_ \n");
}

TEST(TextOutput, Errors) {
  struct Case {
    const char* body;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"あ/い", "错误", "显示文本中的、/后面必须是换行符。"},
      {"{$1,a,#2}", "错误", "显示文本中的{}指定有误。"},
      {"{%x,1}", "错误", "显示文本中的{}指定有误。"},
      {"textmode 0\nあ", "错误！", "textmode为隐藏设置却试图写入文字。"},
      // Five lines in a window of four: the line feed after the fifth.
      {"あ\nい\nう\nえ\nお", "错误", "文字が枠をはみ出してしまいました。"},
      // A sixth cell on a full last line.
      {"locate 0,3\nあいうえおか", "错误", "文字が枠をはみ出してしまいました。"},
      // The window rectangle ends before the grid does.
      {"setwindow 10,10,5,4,20,20,0,0,0,0,0,#000000,0,0,79,479\nあいうえ", "错误！", "文字超出了窗口"},
      {"setwindow 10,10,5,4,20,20,0,0,0,0,0,#000000,0,0,639,479\nlocate 0,-1\nあ", "错误！", "文字超出了窗口"},
      {"ispage $1", "语法错误", "ispageの引数は数字変数です。"},
      {"checkpage 1,1", "语法错误", "checkpageの第一引数は数字変数です。"},
      {"gettag ?1", "错误", "gettag指定が間違っています。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun r = Small(c.body);
    EXPECT_EQ(r.error_title, c.title);
    EXPECT_EQ(r.error_text, c.text);
  }
}

TEST(TextOutput, TextModeZeroPassesTheWaitMarkers) {
  ScriptRun r = Small("textmode 0\n@\\\n@");  // no click would end a wait
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.exit_code, 0);
}

// ------------------------------------------------------- line breaking

TEST(TextOutput, KinsokuBreaking) {
  // With an indent the log marks every automatic wrap ("\n" and a
  // full-width space).
  struct Case {
    const char* body;
    const char* log;
  };
  const Case cases[] = {
      {"あいうえおか", "あいうえお\n　か\n"},
      {"あいうえお。", "あいうえ\n　お。\n"},    // "。" may not start a line: "お" comes along
      {"あいうえ「お", "あいうえ\n　「お\n"},    // "「" may not end a line
      {"あいう「え」", "あいう\n　「え」\n"},  // both rules chained
      {"kinsoku off\nあいうえお。", "あいうえお\n　。\n"},
      {"あいうえお", "あいうえお\n　\n"},          // a full line wraps, then its line feed
      {"あいう(漢字/かんじ)", "あいう\n　(漢字/かんじ)\n"},  // a ruby base moves as a whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun r = Small(std::string("indent 1\n") + c.body);
    ASSERT_EQ(r.error_text, "") << r.error_message;
    EXPECT_EQ(Page(r), c.log);
  }
}

TEST(TextOutput, AFullPageFitsTheWindow) {
  // 20 cells fill the 5 x 4 window; a page wait after the last one.
  ScriptRun r = Small("あいうえおかきくけこさしすせそたちつてと\\", "", Events(Clicks({2000})));
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(Pages(r), std::vector<std::string>{"あいうえおかきくけこさしすせそたちつてと"});
  EXPECT_EQ(r.engine->text_cursor.line, 0);
}

TEST(TextOutput, VerticalTextPlacesColumnsRightToLeft) {
  // tateyoko at the window origin applies at once; links record the pens.
  ScriptRun r = Small("tateyoko 1\n<あ>いうえ<お>\nlocate 2,1\n<か>");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  const auto& links = r.engine->text_engine.links;
  ASSERT_EQ(links.size(), 3u);
  // x = 10 + 20 * (5 - line - 1), y = 10 + 20 * column; a column holds 4.
  EXPECT_EQ(std::make_pair(links[0].start_x, links[0].start_y), std::make_pair(90, 10));
  EXPECT_EQ(std::make_pair(links[1].start_x, links[1].start_y), std::make_pair(70, 10));
  EXPECT_EQ(std::make_pair(links[2].start_x, links[2].start_y), std::make_pair(70, 50));
}

TEST(TextOutput, OrientationChangesAtThePageWait) {
  ScriptRun r = Small("あ\ntateyoko 1\nmov %1,%0\nい\\\n<う>", "", Events(Clicks({3000})));
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.engine->text.window.orientation, 1);
  ASSERT_EQ(r.engine->text_engine.links.size(), 1u);
  EXPECT_EQ(r.engine->text_engine.links[0].start_x, 90);
}

// ------------------------------------------------------------ ruby, links

TEST(TextOutput, RubyWiderThanItsBaseCentresTheBase) {
  // Ruby cells are 10 wide (half the font): four of them over a base of one
  // 20-pixel cell leave 20 extra pixels, half before the base, half after.
  ScriptRun r = Small("rubyon\n(あ/いいいい)<う>");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(Page(r), "(あ/いいいい)う\n");
  ASSERT_EQ(r.engine->text_engine.links.size(), 1u);
  EXPECT_EQ(r.engine->text_engine.links[0].start_x, 10 + 20 + 20);
  // Ruby mode 1 lowers the line by the pitch (0 here): the pen y stays.
  EXPECT_EQ(r.engine->text_engine.links[0].start_y, 10);
  // The ruby is drawn above the base: ink in the band 10 rows above y 10.
  const Surface& shown = r.host->window_picture();
  long ink = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 10; x < 50; ++x) ink += shown.Row(y)[x * 3] != 0;
  EXPECT_GT(ink, 10);
}

TEST(TextOutput, RubyModeTwoLowersOnlyLinesWithRuby) {
  ScriptRun r = Small("rubyon2\n<あ>\n<い>(う/え)");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  const auto& links = r.engine->text_engine.links;
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].start_y, 10);           // line 0, no "(" in it
  EXPECT_EQ(links[1].start_y, 10 + 20 + 10);  // line 1 plus the ruby height
}

TEST(TextOutput, LinksAreRecordedWithIdsAndEnds) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) { e.game_steps.push_back([](Engine& en) { en.text_engine.link_base = 10; }); };
  ScriptRun r = Small("textcolor #102030\n<あい>う<5え>お<かき>く", "", cfg);
  ASSERT_EQ(r.error_text, "") << r.error_message;
  const auto& links = r.engine->text_engine.links;
  ASSERT_EQ(links.size(), 3u);
  struct Want {
    int id, x, y, end_x;
    const char* text;
  };
  const Want want[] = {
      {10, 10, 10, 49, "あい"},
      {5, 70, 10, 89, "え"},
      {5, 10, 30, 49, "かき"},  // an unnumbered link after 5 is 5 again
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(links[i].id, want[i].id);
    EXPECT_EQ(links[i].start_x, want[i].x);
    EXPECT_EQ(links[i].start_y, want[i].y);
    EXPECT_EQ(links[i].end_x, want[i].end_x);
    EXPECT_EQ(Utf8(r, links[i].text), want[i].text);
  }
  const TextWindowSettings& w = r.engine->text.window;
  EXPECT_EQ((w.text_r << 16) | (w.text_g << 8) | w.text_b, 0x102030) << "the text colour is back after a link";
  // A link that ends at the right edge gets the edge as its end.
  r = Small("あいう<えお>", "", cfg);
  ASSERT_EQ(r.engine->text_engine.links.size(), 1u);
  EXPECT_EQ(r.engine->text_engine.links[0].end_x, 10 + 20 * 5 - 1);
}

TEST(TextOutput, APageClearEmptiesTheLinksAndRestartsTheNumbering) {
  ScriptRun r = Small("<あ><い>\\\n<う>", "", Events(Clicks({2000})));
  ASSERT_EQ(r.error_text, "") << r.error_message;
  const auto& links = r.engine->text_engine.links;
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].id, 0);
}

// ------------------------------------------------------ pacing and waits

// Milliseconds the body takes, measured by the script's own timer.
int32_t Elapsed(const std::string& body, const std::string& clicks_at = "", const std::string& define = "",
                std::function<void(Engine&)> setup = {}) {
  RunConfig cfg;
  cfg.events = clicks_at;
  cfg.setup = std::move(setup);
  ScriptRun r = Game("resettimer\n" + body + "\ngettimer %90", define, cfg);
  EXPECT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.exit_code, 0);
  return r.num(90);
}

TEST(TextOutput, PacingRunsOnTheClock) {
  struct Case {
    const char* body;
    int32_t min_ms, max_ms;
  };
  const Case cases[] = {
      {"あいうえお", 5 * 20, 5 * 22},          // the default 20 ms per character
      {"textspeed 0\nあいうえお", 0, 0},        // instant
      {"textspeed 100\nあ!s0うえお", 100, 110},  // "!s" changes the speed within the line
      {"textspeeddefault\nあいうえお", 5 * 10, 5 * 12},  // the menu's normal speed
      {"defaultspeed 90,60,0\ntextspeed -1\nあいうえお", 5 * 60, 5 * 62},
      {"textspeed 0\nあ!w300い", 300, 305},
      {"textspeed 0\n!d300", 300, 305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const int32_t ms = Elapsed(c.body);
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.max_ms);
  }
}

TEST(TextOutput, MenuSpeedItemsChooseFromTheTable) {
  const std::string menu = std::to_string(GameStart()) + " menu 40014\n";
  const int32_t ms = Elapsed("defaultspeed 90,60,0\ntextspeed -1\nあいうえお", menu);
  EXPECT_GE(ms, 5 * 90);
  EXPECT_LE(ms, 5 * 92);
}

TEST(TextOutput, AClickHurriesTheLineButNotItsWait) {
  // 20 characters at 20 ms; a click at 100 ms shows the rest at once, and
  // the click wait that follows still needs its own click.
  const std::string line = "あいうえおかきくけこさしすせそたちつてと";
  EXPECT_LE(Elapsed("textspeed 20\n" + line.substr(0, 45) + "/", Clicks({100})), 110);
  const int32_t ms = Elapsed("textspeed 20\n" + line.substr(0, 45) + "@", Clicks({100, 1500}));
  EXPECT_GE(ms, 1500);
  EXPECT_LE(ms, 1510);
}

TEST(TextOutput, ClickSkipPageSkipsTheClickWaitsOfThePage) {
  const std::string body = "textspeed 20\nあいう@えお@かき\\\nくけ@";
  // Without it: four waits, four clicks (the first one hurries the line).
  EXPECT_GE(Elapsed(body, Clicks({30, 1000, 2000, 3000, 4000})), 4000);
  // With it the hurrying click skips the "@" waits up to the page wait; the
  // "@" after the page wait waits again.
  const int32_t ms = Elapsed("clickskippage\n" + body, Clicks({30, 1000, 2000}));
  EXPECT_GE(ms, 2000);
  EXPECT_LT(ms, 2100);
}

TEST(TextOutput, PageAtATimeDisplayWaitsOnlyAtPageWaits) {
  const std::string menu = std::to_string(GameStart()) + " menu 40007\n";
  // (The delay takes the menu command; instant text pumps no messages.)
  const int32_t ms = Elapsed("wait 10\ntextspeed 0\nあ@い@う\\", menu + Clicks({1000}));
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1100);
}

TEST(TextOutput, PageWaitCommitsTheLogAndClearsThePage) {
  ScriptRun r = Small("あ@い\\\nう", "", Events(Clicks({1000, 2000})));
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(Pages(r), std::vector<std::string>{"あい"});
  EXPECT_EQ(Page(r), "う\n");
  EXPECT_EQ(r.engine->text_cursor.line, 1);
  // Without clicks the page wait never ends.
  RunConfig cfg;
  cfg.max_ms = 20000;
  r = Small("あ\\", "", cfg);
  EXPECT_EQ(r.exit_code, 3);
}

TEST(TextOutput, LogCommandsCountPages) {
  ScriptRun r = Small(
      "checkpage %1,1\nあ\ntextcommit\ncheckpage %2,1\ncheckpage %3,2\ntextcommit\ncheckpage %4,2\n"
      "い\ntextcommit\ncheckpage %5,2");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.num(2), 1);
  EXPECT_EQ(r.num(3), 0);
  EXPECT_EQ(r.num(4), 0) << "committing twice without new text adds no page";
  EXPECT_EQ(r.num(5), 1);
  EXPECT_EQ(Pages(r), (std::vector<std::string>{"あ\n", "い\n"}));
}

TEST(TextOutput, PagetagNamesTheLogPage) {
  ScriptRun r = Small("pagetag\n[名前]はい\\\nいいえ", "", Events(Clicks({2000})));
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(Pages(r), std::vector<std::string>{"はい"});
  ASSERT_EQ(r.engine->text_engine.log.tags.size(), 1u);
  EXPECT_EQ(Utf8(r, r.engine->text_engine.log.tags[0]), "名前");
}

TEST(TextOutput, InlineDelays) {
  // "!w" is not shortened by a click, "!d" is.
  EXPECT_GE(Elapsed("textspeed 0\n!w300", Clicks({100})), 300);
  const int32_t ms = Elapsed("textspeed 0\n!d300", Clicks({100}));
  EXPECT_GE(ms, 100);
  EXPECT_LT(ms, 110);
}

// ------------------------------------------------------------- clickstr

// A text subroutine that records the kind of every wait it takes over in $8
// ("0" click wait, "1" page wait) and finishes it.
constexpr char kRecordingTextgosub[] =
    "*tg\nispage %21\nitoa $9,%21\nadd $8,$9\ntexec\nreturn\n";

ScriptRun WithTextgosub(const std::string& body, const std::string& define = "") {
  return RunScriptWith(std::string("*define\n") + define + "game\n*start\n" + kSmallWindow + "textgosub *tg\n" + body +
                       "\nend\n" + kRecordingTextgosub);
}

TEST(TextOutput, ClickstrWaitsAfterItsCharacters) {
  struct Case {
    const char* body;
    const char* kinds;
    const char* log;  // all pages
  };
  const Case cases[] = {
      {"clickstr \"。\",1\nあ。い", "0", "あ。い\n"},
      {"clickstr \"。\",1\nあ。。い", "0", "あ。。い\n"},  // a run waits once, after its last member
      {"clickstr \"。！\",1\n。！い。", "00", "。！い。\n"},
      {"clickstr \"。\",1\nあ_。い", "", "あ。い\n"},     // "_" exempts the next character
      {"clickstr \"。\",1\nあ。@い", "0", "あ。い\n"},    // a wait marker follows: it waits instead
      // Margin 1 on a 4-line window: line 3 gets a page wait.
      {"clickstr \"。\",1\nlocate 0,2\nあ。い", "0", "あ。い\n"},
      {"clickstr \"。\",1\nlocate 0,3\nあ。い", "1", "あ。|い\n"},
      {"clickstr \"。\",2\nlocate 0,2\nあ。い", "1", "あ。|い\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun r = WithTextgosub(c.body);
    ASSERT_EQ(r.error_text, "") << r.error_message;
    EXPECT_EQ(r.str(8), c.kinds);
    std::string all;
    for (const std::string& p : Pages(r)) all += p + "|";
    EXPECT_EQ(all + Page(r), c.log);
  }
}

TEST(TextOutput, ClickstrWaitsForAClickWithoutATextSubroutine) {
  const int32_t ms = Elapsed("textspeed 0\nclickstr \"。\",0\nあ。い。", Clicks({1000, 2000}));
  EXPECT_GE(ms, 2000);
  EXPECT_LT(ms, 2100);
}

// ------------------------------------------------------- text subroutine

TEST(TextOutput, TextSubroutineRoundTrip) {
  // textgosub cuts lines at the markers; the routine takes each wait over,
  // texec finishes it, and the rest of the line follows its return.
  ScriptRun r = WithTextgosub("あい@うえ\\\nお@\nか");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.str(8), "010");
  EXPECT_EQ(Pages(r), std::vector<std::string>{"あいうえ"});
  // texec after an "@" at a line end moves to the next line.
  EXPECT_EQ(Page(r), "お\nか\n");
  EXPECT_EQ(r.engine->text_cursor.line, 2);
  EXPECT_EQ(r.engine->stack.depth, 0);
}

TEST(TextOutput, TextSubroutineAtAFullCallStack) {
  ScriptRun r = WithTextgosub("gosub *deep\n*deep\nadd %0,1\nif %0 < 1000 gosub *deep\nあ@");
  EXPECT_EQ(r.error_title, "堆栈错误");
  EXPECT_EQ(r.error_text, "textgosub处理导致堆栈溢出。");
}

TEST(TextOutput, AWaitLeftForARightClickRoutineIsShownAgainAfterItsReturn) {
  // A right click in the wait runs the rgosub routine; its return shows the
  // click wait again (a second click), then the rest of the line.
  RunConfig cfg;
  cfg.events = std::to_string(GameStart() + 1000) + " rclick 5 5\n" + Clicks({2000});
  ScriptRun r = RunScriptWith(std::string("*define\ngame\n*start\n") + kSmallWindow +
                                  "rgosub *rc\nresettimer\nあ@い\ngettimer %90\nend\n*rc\nadd %5,1\nreturn\n",
                              cfg);
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.num(5), 1);
  EXPECT_GE(r.num(90), 2000);
  EXPECT_EQ(Page(r), "あい\n");
}

TEST(TextOutput, GettagReadsTheTagOfTheComingLine) {
  ScriptRun r = RunScriptWith(std::string("*define\npretextgosub *pt\ngame\n*start\n") + kSmallWindow +
                              "[名前/-3/x]はい\nあ\nend\n"
                              "*pt\nmov %1,99\ngettag $1,%2,$3,$4,%5\nadd %6,1\nreturn\n");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.str(1), "");  // the untagged line "あ" came last
  EXPECT_EQ(r.num(6), 2);
  EXPECT_EQ(Page(r), "はい\nあ\n");
  r = RunScriptWith(std::string("*define\npretextgosub *pt\ngame\n*start\n") + kSmallWindow +
                    "[名前/-3/x]はい\nend\n*pt\ngettag $1,%2,$3,$4,%5\nreturn\n");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.str(1), "名前");
  EXPECT_EQ(r.num(2), -3);
  EXPECT_EQ(r.str(3), "x");
  EXPECT_EQ(r.str(4), "") << "past the closing bracket the rest is empty";
  EXPECT_EQ(r.num(5), 0);
}

// ------------------------------------------------------------ instant mode

// Counts the rectangles presented to the window of a headless host.
class CountingHost final : public Host {
 public:
  HeadlessHost inner;
  int presents = 0;
  Clock& clock() override { return inner.clock(); }
  bool IsHeadless() const override { return true; }
  bool Open(int w, int h, std::string* error) override { return inner.Open(w, h, error); }
  void Show() override {}
  void SetScreenSize(int w, int h) override { inner.SetScreenSize(w, h); }
  void SetTitle(const std::string& t) override { inner.SetTitle(t); }
  bool PollEvent(HostEvent* ev) override { return inner.PollEvent(ev); }
  bool PeekQueued(EventKind k) override { return inner.PeekQueued(k); }
  bool DropQueued(EventKind k) override { return inner.DropQueued(k); }
  void DropAllQueued(EventKind k) override { inner.DropAllQueued(k); }
  bool IsKeyDown(Key k) override { return inner.IsKeyDown(k); }
  void GetPointer(int* x, int* y) override { inner.GetPointer(x, y); }
  void SetPointer(int x, int y) override { inner.SetPointer(x, y); }
  void StartTimer(uint32_t ms) override { inner.StartTimer(ms); }
  void StopTimer() override { inner.StopTimer(); }
  void Present(const Surface& d, const Rect& a) override {
    ++presents;
    inner.Present(d, a);
  }
  bool WindowPicture(Surface* out) override { return inner.WindowPicture(out); }
  MsgAnswer MessageBox(const std::string& t, const std::string& x, MsgKind k, MsgIcon i) override {
    return inner.MessageBox(t, x, k, i);
  }
};

int PresentsForAFullPage(const char* speed) {
  // 23 x 16 cells of the default window, then "/" (no line feed).
  std::string page;
  for (int i = 0; i < 23 * 16; ++i) page += "字";
  const std::string dir = MakePrivateTempDir();
  WriteHostFile(dir + "/0.txt", FromUtf8(std::string("*define\ngame\n*start\ntextspeed ") + speed +
                                             "\ntexton\nmov %1,0\n" + page + "/\nend\n",
                                         CodePage::Sjis));
  CountingHost host;
  Engine e;
  StartOptions opt;
  opt.game_dir = dir;
  opt.code_page = CodePage::Sjis;
  PrepareEngine(e, host, opt);
  e.options.quiet_errors = true;
  int before = 0;
  e.text_output = [&before, &host](Engine& en, const std::string& line) {
    before = host.presents;
    ShowTextLine(en, line);
  };
  const int code = RunToEnd(e);
  RemoveTree(dir);
  EXPECT_EQ(code, 0) << e.last_error.message;
  EXPECT_EQ(e.text_cursor.line, 16);
  return host.presents - before;
}

TEST(TextOutput, InstantModeShowsAFullPageAtOnce) {
  EXPECT_EQ(PresentsForAFullPage("0"), 1);
  EXPECT_GE(PresentsForAFullPage("1"), 23 * 16);
}

}  // namespace
}  // namespace tvl
