// Text buttons: the links of a page, their hit test on one and two lines,
// the text-button wait returning a link's id, and the link commands.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/engine.h"
#include "engine_harness.h"
#include "graphics_testing.h"
#include "text/text_links.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

// 5 cells by 4 lines at (10, 10), 20-pixel cells, instant, no bold or shadow.
constexpr char kSmallWindow[] = "setwindow 10,10,5,4,20,20,0,0,0,0,0,#000000,0,0,639,479\n";

ScriptRun Small(const std::string& body, const std::string& events = "") {
  RunConfig cfg;
  cfg.events = events;
  return RunScriptWith(std::string("*define\ngame\n*start\n") + kSmallWindow + body + "\nend\n", cfg);
}

// Whether some pixel of the window picture inside the rectangle is mostly
// green (the active link colour below) rather than red (the link colour).
bool HasGreen(const ScriptRun& r, int l, int t, int w, int h) {
  const Surface& s = r.host->window_picture();
  for (int y = t; y < t + h; ++y)
    for (int x = l; x < l + w; ++x) {
      const uint32_t c = gfxtest::At(s, x, y);
      const int red = (c >> 16) & 255, green = (c >> 8) & 255;
      if (green > 96 && green > red + 64) return true;
    }
  return false;
}

TEST(TextLinks, AWrappedLinkIsHitOnBothOfItsLines) {
  // "えおか" starts at column 3: "えお" fit on line 0, "か" goes to line 1.
  ScriptRun r = Small("あいう<えおか>");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  ASSERT_EQ(r.engine->text_engine.links.size(), 1u);
  const TextLink& l = r.engine->text_engine.links[0];
  EXPECT_EQ(l.start_x, 70);
  EXPECT_EQ(l.end_x, 29);
  struct Case {
    int x, y;
    bool hit;
  } cases[] = {
      {80, 15, true},   // first line
      {105, 15, true},  // last cell before the right edge
      {20, 35, true},   // second line
      {35, 35, false},  // past the end on the second line
      {20, 15, false},  // left of the start on the first line
      {80, 35, false},  // below the first part
      {20, 55, false},  // a third line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(LinkHit(*r.engine, 0, c.x, c.y), c.hit);
    EXPECT_EQ(LinkAt(*r.engine, c.x, c.y, -1), c.hit ? 0 : -1);
  }
  // Ids at or below the threshold are left out.
  EXPECT_EQ(LinkAt(*r.engine, 80, 15, 0), -1);
}

TEST(TextLinks, AnEmptyLinkCoversNothing) {
  // "<5>" ends one pixel left of its start, as a wrapped link would.
  ScriptRun r = Small("あ<5>い\ntextbtnwait %1", "1500 click 80 15\n");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  ASSERT_EQ(r.engine->text_engine.links.size(), 1u);
  EXPECT_EQ(r.num(1), 0);
  for (const auto& [x, y] : {std::pair{31, 15}, {80, 15}, {105, 15}, {20, 35}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_FALSE(LinkHit(*r.engine, 0, x, y));
  }
}

TEST(TextLinks, TheWaitReturnsTheClickedLinkAndLightsIt) {
  // Link 7 wraps; the click lands on its second line. The pointer rests on
  // it first, so it is drawn in the active link colour.
  ScriptRun r = Small("linkcolor #FF0000,#00FF00\nあいう<7えおか>\ntextbtnwait %1",
                      "1500 move 20 35\n1600 click 20 35\n");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.num(1), 7);
  EXPECT_EQ(r.engine->buttons.last_link, 0);
  EXPECT_TRUE(HasGreen(r, 70, 10, 40, 20)) << "first part lit";
  EXPECT_TRUE(HasGreen(r, 10, 30, 20, 20)) << "second part lit";
  // A click beside every link is 0.
  r = Small("あいう<7えおか>\ntextbtnwait %1", "1600 click 40 35\n");
  EXPECT_EQ(r.num(1), 0);
}

TEST(TextLinks, LinksWithTheSameIdAndTheirStrings) {
  ScriptRun r = Small("<5あ><5い>\ngettextbtnstr $1,5\ntextexbtn 5,\"C1\"\ngettextbtnstr $2,6");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.str(1), "あ");
  EXPECT_EQ(r.str(2), "");
  const auto& links = r.engine->text_engine.links;
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].slot, "C1");
  EXPECT_EQ(links[1].slot, "C1");
}

TEST(TextLinks, NumberingRestartsAtTheBaseAfterAPageClear) {
  ScriptRun r = Small("textbtnstart 30\n<あ><い>\\\n<う>", "2000 click 5 5\n");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  ASSERT_EQ(r.engine->text_engine.links.size(), 1u);
  EXPECT_EQ(r.engine->text_engine.links[0].id, 30);
}

TEST(TextLinks, Commands) {
  ScriptRun r = Small("あい\nbr\ngetnextline %1,%2\n<え>\ntbtnwait %3\ntextbtnoff");
  ASSERT_EQ(r.error_text, "") << r.error_message;
  EXPECT_EQ(r.num(1), 10);
  EXPECT_EQ(r.num(2), 10 + 3 * 20) << "the line after the cursor's (the cursor is on line 2)";
  EXPECT_TRUE(r.engine->text_engine.links.empty());
  EXPECT_FALSE(r.engine->buttons.text_link_mode);

  struct Case {
    const char* line;
    const char* text;
  } errors[] = {
      {"textbtnwait 1", "textbtnwaitの第一引数は数字変数です。"},
      {"selectbtnwait $1", "textbtnwaitの第一引数は数字変数です。"},
      {"tbtnwait 3", "tbtnwaitの第一引数は数字変数です。"},
      {"gettextbtnstr %1,5", "gettextbtnstrの第１引数は文字変数です。"},
      {"getnextline %1,2", "getnextlineの第１，２引数は数字変数です。"},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.line);
    r = Small(c.line);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.error_title, "语法错误");
    EXPECT_EQ(r.error_text, c.text);
  }
}

}  // namespace
}  // namespace tvl
