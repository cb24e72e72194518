// The statement walker: separators, commands, comments, labels, and the
// assembly of text lines (variable insertion, braces, English lines, page
// tags, line-page additions, pretextgosub tags), plus the walker's errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "platform/encoding.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

using Lines = std::vector<std::string>;

// These tests look at the lines the walker hands over: unless a test sets
// its own sink, the lines are only recorded, not shown by the text engine.
ScriptRun Game(const std::string& body, const std::string& define = "", RunConfig cfg = {}) {
  if (!cfg.setup) cfg.setup = [](Engine& e) { e.text_output = nullptr; };
  return RunScriptWith("*define\n" + define + "game\n*start\n" + body + "\nend\n", cfg);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct LineCase {
  const char* define;
  const char* body;
  Lines lines;
};

// Reset and shutdown steps run by order, those of one order as registered,
// also when more are registered after the steps have run once.
TEST(EngineSteps, RunByOrderThenByRegistration) {
  Engine e;
  std::vector<std::string> ran;
  auto step = [&](int order, const std::string& name) {
    RegisterResetStep(e, order, name, [&ran, name](Engine&) { ran.push_back(name); });
  };
  step(5, "5a");
  step(1, "1a");
  step(5, "5b");
  step(3, "3a");
  step(1, "1b");
  GameReset(e);
  EXPECT_EQ(ran, (std::vector<std::string>{"1a", "1b", "3a", "5a", "5b"}));
  ran.clear();
  step(2, "2a");
  step(5, "5c");
  step(0, "0a");
  GameReset(e);
  EXPECT_EQ(ran, (std::vector<std::string>{"0a", "1a", "1b", "2a", "3a", "5a", "5b", "5c"}));
}

TEST(Walker, TextLineAssembly) {
  const LineCase cases[] = {
      {"", "mov %5,7\n%5", {"７"}},
      {"", "mov %5,-12\n値は%5です", {"値は－１２です"}},
      {"", "%5", {"０"}},
      {"", "mov %5,1234567890\n%5", {"１２３４５６７８９０"}},
      {"", "mov %5,-2147483647-1\n%5", {"－２１４７４８３６４８"}},
      // Arguments of inline commands reach the text engine unchanged.
      {"", "mov %5,3\n!w%5", {"!w%5"}},
      {"", "mov %5,3\n%5!s%5あ", {"３!s%5あ"}},
      // Inside braces nothing is replaced.
      {"", "mov %5,3\nmov $0,\"x\"\n{%5$0}%5$0", {"{%5$0}３x"}},
      // String insertion joins terms written with a plus sign and eats the
      // blanks after each term.
      {"", "mov $1,\"あ\"\nmov $2,\"い\"\n「$1+$2」", {"「あい」"}},
      {"", "mov $1,\"あ\"\n$1  です", {"あです"}},
      {"", "dim ?1[3]\nmov ?1[2],9\n?1[2]円", {"９円"}},
      // A command, a colon, then text on the same line.
      {"", "mov %0,1:「あ」", {"「あ」"}},
      {"", "mov %0,1あ", {"あ"}},
      // Lines that start with a digit, a mark or a non-ASCII byte are text.
      {"", "123\n#x\n@\n\\\n!x\nあ", {"123", "#x", "@", "\\", "!x", "あ"}},
      // Outside English mode '>' and '[' are text bytes like any other.
      {"", ">abc\n[tag]x", {">abc", "[tag]x"}},
      // English lines: one byte dropped, padded to whole two-byte cells.
      {"english\n", ">abc\n>ab\n>abc@\n[xy\\", {"abc ", "ab", "abc @", "xy\\"}},
      // Comments, separators and labels are passed.
      {"", "; comment\nmov %0,1 ;trailing\n  \t:~:\n*here\nあ", {"あ"}},
      // textgosub mode cuts the line after a click-wait marker.
      {"textgosub *tg\n", "あ@い\\う", {"あ@", "い\\", "う"}},
      // Without it the markers stay inside the line.
      {"", "あ@い\\う", {"あ@い\\う"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun run = Game(c.body, c.define);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.lines(), c.lines);
  }
}

TEST(Walker, OverlongLinesAreCutAtWholeCharacters) {
  // The line buffer holds 755 bytes; what does not fit is dropped, and an
  // inserted string is never cut inside a double-byte character.
  const std::string digits(754, '1');
  ScriptRun run = Game("mov $0,\"あ\"\nmov %0,-5\n" + digits + "$0\n" + digits + "%0\n" + Repeat("あ", 400));
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.lines(), (Lines{digits, digits, Repeat("あ", 377)}));
}

TEST(Walker, CommandWordsAndSeparators) {
  ScriptRun run = Game("MOV %0,1:Mov %1,2 : mOv %2,%0+%1\n\n\tmov %3,4~mov %4,5");
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(0), 1);
  EXPECT_EQ(run.num(1), 2);
  EXPECT_EQ(run.num(2), 3);
  EXPECT_EQ(run.num(3), 4);
  EXPECT_EQ(run.num(4), 5);
  EXPECT_TRUE(run.lines().empty());
}

TEST(Walker, WalkingIntoALabelRecordsIt) {
  ScriptRun run = Game("goto *x\n*y\n*x\n*walked\nif lchk *y mov %0,1\nif lchk *x mov %1,1\nif lchk *walked mov %2,1");
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(0), 0);
  EXPECT_EQ(run.num(1), 1);
  EXPECT_EQ(run.num(2), 1);
}

// A stand-in text engine: records each line and then applies `after` to
// the engine (moving the text cursor, raising requests, ...).
struct TextRecorder {
  Lines lines;
  std::function<void(Engine&, size_t)> after;
};

RunConfig WithRecorder(const std::shared_ptr<TextRecorder>& rec, std::function<void(Engine&)> setup = {}) {
  RunConfig cfg;
  cfg.setup = [rec, setup](Engine& e) {
    if (setup) setup(e);
    e.text_output = [rec](Engine& en, const std::string& line) {
      rec->lines.push_back(ToUtf8(line, en.code_page));
      if (rec->after) rec->after(en, rec->lines.size());
    };
  };
  return cfg;
}

struct ModeCase {
  const char* name;
  std::function<void(WalkerState&)> mode;
  const char* body;
  Lines lines;
};

TEST(Walker, PageTagAndLinePageModes) {
  const std::string sp = "　";
  const ModeCase cases[] = {
      // Each line break pads to the end of its 23-character window line;
      // the block ends at the page-wait marker.
      {"pagetag", [](WalkerState& w) { w.pagetag_mode = true; }, "12\nあい\nう\\",
       {"12" + Repeat(sp, 22) + "あい" + Repeat(sp, 21) + "う\\"}},
      {"pagetag full line", [](WalkerState& w) { w.pagetag_mode = true; },
       "ああああああああああああああああああああああ\nい@",
       {Repeat("あ", 22) + sp + "い@"}},
      {"pagetag exact line", [](WalkerState& w) { w.pagetag_mode = true; },
       "あああああああああああああああああああああああ\nい@", {Repeat("あ", 23) + "い@"}},
      {"linepage", [](WalkerState& w) { w.linepage_mode = true; }, "あ\nい", {"あ\\", "い\\"}},
      {"linepage with pagetag cut", [](WalkerState& w) { w.linepage_mode = w.pagetag_mode = true; }, "あ@",
       {"あ@"}},
      {"linepage then linepage2", [](WalkerState& w) {
         w.linepage_mode = w.linepage2_mode = true;
         w.linepage2_margin = 1;
       },
       "あ", {"あ\\@"}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = std::make_shared<TextRecorder>();
    auto mode = c.mode;
    ScriptRun run = Game(c.body, "", WithRecorder(rec, [mode](Engine& e) { mode(e.walker); }));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(rec->lines, c.lines);
  }
}

TEST(Walker, LinePage2DependsOnTheCursorLine) {
  // Margin 1 in a 16-line window: a page wait from line 15 on.
  auto rec = std::make_shared<TextRecorder>();
  const int next_line[] = {15, 14, 16, 0};
  rec->after = [next_line](Engine& e, size_t n) { e.text_cursor.line = next_line[(n - 1) % 4]; };
  ScriptRun run = Game("1\nあ\nい\nう", "", WithRecorder(rec, [](Engine& e) {
                         e.walker.linepage2_mode = true;
                         e.walker.linepage2_margin = 1;
                       }));
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(rec->lines, (Lines{"1@", "あ\\", "い@", "う\\"}));
}

TEST(Walker, PendingResetAfterATextLineRestartsTheGame) {
  auto rec = std::make_shared<TextRecorder>();
  rec->after = [](Engine& e, size_t) { e.walker.reset_pending = true; };
  ScriptRun run = RunScriptWith("*define\ngame\n*start\ninc %300\nif %300 = 2 end\nmov %1,1\nあ\nmov %301,1\nend\n",
                                WithRecorder(rec));
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.num(300), 2);
  EXPECT_EQ(run.num(301), 0);
  EXPECT_EQ(run.num(1), 0);  // local, cleared by the reset
  EXPECT_EQ(rec->lines, Lines{"あ"});
}

TEST(Walker, SavePointWhileTheTextWindowIsEmpty) {
  // Every game-phase step with the cursor at the window's start takes the
  // snapshot; none in the define block, none once the cursor moved.
  struct Count {
    int define = 0, game = 0;
  };
  auto count = std::make_shared<Count>();
  auto rec = std::make_shared<TextRecorder>();
  rec->after = [](Engine& e, size_t) { e.text_cursor.column = 3; };
  ScriptRun run = Game("mov %0,1\n1\nmov %1,1\nmov %2,1", "mov %3,1\n", WithRecorder(rec, [count](Engine& e) {
                         e.save_point_hook = [count](Engine& en) {
                           (en.walker.define_phase ? count->define : count->game)++;
                         };
                       }));
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(count->define, 0);
  // mov, line feed, the text line; then the cursor is no longer at 0,0.
  EXPECT_EQ(count->game, 3);
}

TEST(Walker, ReadTextFlags) {
  struct Case {
    uint8_t fill;  // initial bits of every position
    bool mode;     // unread text ends skip mode
    bool skipping_at_second_line;
  };
  const Case cases[] = {{0xff, true, true}, {0x00, true, false}, {0x00, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fill) + (c.mode ? " mode" : ""));
    auto rec = std::make_shared<TextRecorder>();
    auto skipping = std::make_shared<bool>(false);
    rec->after = [skipping](Engine& e, size_t n) {
      if (n == 1) e.input.skip_mode = true;
      else *skipping = e.input.skip_mode;
    };
    ScriptRun run = Game("1\nmov %0,1\n2\nend\n;never", "", WithRecorder(rec, [c](Engine& e) {
                           e.walker.read_flags.assign(1 << 16, c.fill);
                           e.walker.read_flag_mode = c.mode;
                         }));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(*skipping, c.skipping_at_second_line);
    const auto& flags = run.engine->walker.read_flags;
    auto bit = [&](size_t p) { return (flags[p / 8] >> (p % 8)) & 1; };
    const ScriptBuffer& buf = run.engine->script.buf;
    EXPECT_EQ(bit(buf.find("mov %0,1")), 1);
    EXPECT_EQ(bit(buf.find(";never")), c.fill ? 1 : 0);
  }
}

struct TagCase {
  const char* name;
  const char* define;
  const char* body;
  Lines lines;
  int32_t calls;    // calls of the pretextgosub routine
  const char* tag;  // name tag handed to the text log last
};

TEST(Walker, PretextgosubCalls) {
  const TagCase cases[] = {
      // A plain line: the routine runs first, then the same line is shown.
      {"plain", "", "あいう\nえお", {"あいう", "えお"}, 2, ""},
      // A tag: the routine gets the tag, the text after it is shown.
      {"tag", "", "[名前]こんにちは", {"こんにちは"}, 1, "名前"},
      {"double bracket", "", "[[名前]]こんにちは", {"こんにちは"}, 1, "名前"},
      {"full-width bracket", "zenkakko\n", "【名前】こんにちは", {"こんにちは"}, 1, "名前"},
      // Without zenkakko the bracket is text.
      {"bracket as text", "", "【名前】こんにちは", {"【名前】こんにちは"}, 1, ""},
      // Only a line start calls the routine: text after a command does not.
      {"after a command", "", "mov %1,1:あ", {"あ"}, 0, ""},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = RunScriptWith(std::string("*define\npretextgosub *pre\n") + c.define + "game\n*start\n" + c.body +
                                  "\nend\n*pre\ninc %0\nreturn\n");
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.lines(), c.lines);
    EXPECT_EQ(run.num(0), c.calls);
    EXPECT_EQ(ToUtf8(run.engine->current_tag, CodePage::Sjis), c.tag);
    EXPECT_EQ(run.engine->stack.depth, 0);
    // A routine call disarms the save point.
    EXPECT_EQ(run.engine->walker.save_point_armed, c.calls == 0);
  }
}

TEST(Walker, GbkGame) {
  // Full-width digits, the minus and the name brackets of the GBK code page.
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  ScriptRun run = RunScriptWith(
      "*define\npretextgosub *pre\nzenkakko\ngame\n*start\nmov %5,-12\n值%5\n【名字】你好\nend\n*pre\ninc %0\nreturn\n",
      cfg);
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.lines(), (Lines{"值－１２", "你好"}));
  EXPECT_EQ(run.num(0), 2);
  EXPECT_EQ(ToUtf8(run.engine->current_tag, CodePage::Gbk), "名字");
}

TEST(Walker, FullWidthBracketsAreRewrittenInPlace) {
  ScriptRun run = RunScriptWith("*define\npretextgosub *pre\nzenkakko\ngame\n*start\n【名前】こんにちは\nend\n*pre\nreturn\n");
  ASSERT_EQ(run.error_text, "");
  EXPECT_NE(run.engine->script.buf.find(FromUtf8("[[名前]]こんにちは", CodePage::Sjis)), std::string::npos);
}

struct ErrorCase {
  std::string script;
  const char* title;
  const char* text;
};

TEST(Walker, Errors) {
  const ErrorCase cases[] = {
      {"*define\nこんにちは\ngame\n*start\nend\n", "定義ブロックエラー", "*defineブロックには、表示文はおけません。"},
      {"*define\nmov %0,1:1\ngame\n*start\nend\n", "定義ブロックエラー", "*defineブロックには、表示文はおけません。"},
      {"*define\ngame\n*start\nmov %0,1\n", "脚本错误", "已到达文件末尾。"},
      {"*define\ngame\n*start\nfoo\n", "语法错误", "不正な命令\"foo\"です。"},
      {"*define\ngame\n*start\nFOO 1\n", "语法错误", "不正な命令\"foo\"です。"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun run = RunScriptWith(c.script);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
  }
}

TEST(Walker, DefineBlockEndsAtGame) {
  // The statements after `game` in the define block never run; globals set
  // before it survive the game reset.
  ScriptRun run = RunScriptWith("*define\nmov %301,1\ngame\nmov %300,1\n*start\nend\n");
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(301), 1);
  EXPECT_EQ(run.num(300), 0);
  EXPECT_TRUE(run.engine->walker.game_flag);
}

}  // namespace
}  // namespace tvl
