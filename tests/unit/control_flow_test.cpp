// Control flow: calls and returns, user commands with parameters,
// conditions, loops, skips, jumps, the click and timer traps, reset,
// definereset and end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/engine_run.h"
#include "engine_harness.h"
#include "platform/encoding.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

ScriptRun Game(const std::string& body, const std::string& define = "", RunConfig cfg = {}) {
  return RunScriptWith("*define\n" + define + "game\n*start\n" + body + "\nend\n", cfg);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct VarCase {
  const char* define;
  std::string body;
  std::vector<std::pair<int, int32_t>> nums;
  std::vector<std::pair<int, std::string>> strs = {};
};

void CheckVars(const VarCase& c) {
  ScriptRun run = Game(c.body, c.define);
  ASSERT_EQ(run.error_text, "") << run.error_message;
  EXPECT_EQ(run.exit_code, 0);
  for (const auto& [n, v] : c.nums) EXPECT_EQ(run.num(n), v) << "%" << n;
  for (const auto& [n, v] : c.strs) EXPECT_EQ(run.str(n), v) << "$" << n;
}

TEST(ControlFlow, CallsAndReturns) {
  const VarCase cases[] = {
      {"", "gosub *s : mov %1,%0\nend\n*s\nmov %0,5\nreturn", {{0, 5}, {1, 5}}},
      {"", "gosub *s\nmov %1,1\nend\n*s\nreturn *t\n*t\nmov %2,1", {{1, 0}, {2, 1}}},
      {"", "gosub *s\nend\n*s\nnoreturn\nmov %3,1", {{3, 1}}},
      // Labels are written at the label: with capitals on the call.
      {"", "gosub *SUB\nend\n*Sub\nmov %0,1\nreturn", {{0, 1}}},
      {"", "tablegoto 2,*a,*b,*c\nend\n*a\nmov %0,1\nend\n*b\nmov %0,2\nend\n*c\nmov %0,3", {{0, 3}}},
      {"", "mov %5,1\ntablegoto %5 - 1 , *a , *b\nend\n*a\nmov %0,1\nend\n*b\nmov %0,2", {{0, 1}}},
      {"", "labelexist %0,*start\nlabelexist %1,*START\nlabelexist %2,*nothere", {{0, 1}, {1, 1}, {2, 0}}},
      {"", "jumpf\nmov %0,1\n~mov %1,1", {{0, 0}, {1, 1}}},
      {"", "~\ninc %0\nif %0 < 5 jumpb", {{0, 5}}},
      {"", "mov %9,1 ~ inc %0 : if %0 < 3 jumpb", {{0, 3}}},
  };
  for (const VarCase& c : cases) {
    SCOPED_TRACE(c.body);
    CheckVars(c);
  }
}

TEST(ControlFlow, UserCommandsAndParameters) {
  const VarCase cases[] = {
      // Arguments 5, a literal and %7: values, the string and a reference;
      // return continues behind the caller's last argument.
      {"defsub myfn\n", "mov %7,70\nmyfn 5,\"lit\",%7 : mov %9,1\nend\n*myfn\ngetparam %1,$1,i%2\nreturn",
       {{1, 5}, {2, 7}, {9, 1}}, {{1, "lit"}}},
      {"defsub fn\n", "fn $3 , *Target, 2*3\nend\n*fn\ngetparam s%4, $2, %5\nreturn", {{4, 3}, {5, 6}},
       {{2, "*target"}}},
      // The same parameters from a plain gosub with arguments.
      {"", "gosub *g 4,\"x\"+\"y\"\nend\n*g\ngetparam %1 , $1\nreturn", {{1, 4}}, {{1, "xy"}}},
      // A user command shadows the built-in; the underscore reaches the
      // built-in.
      {"defsub mov\n", "mov 1\n_mov %1,7\nend\n*mov\ngetparam %0\n_add %0,100\nreturn", {{0, 101}, {1, 7}}},
      {"", "_mov %1,7", {{1, 7}}},
      {"defsub Shout\n", "SHOUT\nend\n*shout\n_mov %0,1\nreturn", {{0, 1}}},
      // A defsub during the game shadows a built-in that already ran at the
      // same statement.
      {"", "*l\ninc %0\nmov %1,%0\nif %0 = 1 defsub mov\nif %0 < 3 goto *l\nend\n*mov\ngetparam %5,%6\n_add %2,1\nreturn",
       {{1, 1}, {2, 2}}},
  };
  for (const VarCase& c : cases) {
    SCOPED_TRACE(c.body);
    CheckVars(c);
  }
}

TEST(ControlFlow, Conditions) {
  // %0 and %1 each 0..2; the goto runs when both hold (if) or neither
  // holds (notif).
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
      for (const char* cmd : {"if", "notif"}) {
        ScriptRun run = Game("mov %0," + std::to_string(a) + "\nmov %1," + std::to_string(b) + "\n" + cmd +
                             " %0 = 1 && %1 == 2 goto *yes\nend\n*yes\nmov %9,1");
        ASSERT_EQ(run.error_text, "");
        bool both = a == 1 && b == 2, neither = a != 1 && b != 2;
        EXPECT_EQ(run.num(9), (std::string(cmd) == "if" ? both : neither) ? 1 : 0) << cmd;
      }
    }
  }
  const VarCase cases[] = {
      {"", "mov $0,\"abc\"\nif $0 = \"abc\" mov %0,1\nif $0 <> \"abc\" mov %1,1\nif $0 != \"abd\" mov %2,1",
       {{0, 1}, {1, 0}, {2, 1}}},
      // Strings compare as unsigned bytes; numbers as numbers.
      {"", "if \"abc\" < \"abd\" mov %0,1\nif \"b\" >= \"abc\" mov %1,1\nif \"あ\" > \"z\" mov %2,1",
       {{0, 1}, {1, 1}, {2, 1}}},
      {"", "mov %5,10\nif %5 > 9 mov %0,1\nif %5 <= 9 mov %1,1\nif %5 <> 10 mov %2,1\nif %5 >= 10 mov %3,1",
       {{0, 1}, {1, 0}, {2, 0}, {3, 1}}},
      {"", "if 2 + 3 * 4 = 14 & 1 < 2 mov %0,1", {{0, 1}}},
      {"", "if -1 < 0 mov %0,1", {{0, 1}}},
      // A false condition skips the rest of the line, colons included.
      {"", "if 1 = 2 mov %0,1 : mov %1,1\nmov %2,1", {{0, 0}, {1, 0}, {2, 1}}},
      {"", "if 1 = 1 mov %0,1 : mov %1,1", {{0, 1}, {1, 1}}},
      {"", "if fchk \"none.bmp\" mov %0,1\nnotif fchk \"none.bmp\" mov %1,1", {{0, 0}, {1, 1}}},
      {"", "goto *seen\n*seen\nif lchk *seen mov %0,1\nif lchk *unseen mov %1,1", {{0, 1}, {1, 0}}},
  };
  for (const VarCase& c : cases) {
    SCOPED_TRACE(c.body);
    CheckVars(c);
  }
}

TEST(ControlFlow, Loops) {
  const VarCase cases[] = {
      {"", "for %0=1 to 10\nadd %1,%0\nnext", {{0, 11}, {1, 55}}},
      {"", "for %0=10 to 1 step -1\ninc %1\nnext", {{0, 0}, {1, 10}}},
      {"", "for %0 = 1 to 10 step 3 : inc %1 : next", {{0, 13}, {1, 4}}},
      // A start beyond the end skips to the first next.
      {"", "for %0=5 to 1\nmov %1,1\nnext\nmov %2,1", {{0, 5}, {1, 0}, {2, 1}}},
      {"", "for %0=1 to 0 : mov %1,1 : next : mov %2,1", {{1, 0}, {2, 1}}},
      {"", "for %0=1 to 3\nfor %1=1 to 4\ninc %2\nnext\nnext", {{2, 12}}},
      {"", "for %0=1 to 10\nif %0 = 4 break\nnext\nmov %1,%0", {{0, 4}, {1, 4}}},
      {"", "for %0=1 to 10\nif %0 = 4 break *out\nnext\nmov %1,1\n*out\nmov %2,%0", {{1, 0}, {2, 4}}},
      // The stack is clean after leaving loops either way.
      {"", "for %0=1 to 3\nfor %1=1 to 3\nif %1 = 2 break\nnext\nnext\ngosub *s\nend\n*s\nreturn", {{0, 4}}},
      // Step 0 repeats the body until a break leaves the loop.
      {"", "for %0=1 to 2 step 0\ninc %1\nif %1 = 7 break\nnext", {{0, 1}, {1, 7}}},
      // The loop variable respects value limits.
      {"", "intlimit 0,0,5\nfor %0=1 to 10\ninc %1\nif %1 > 20 break\nnext", {{1, 21}}},
      // A next value beyond the 32-bit range ends the loop (it would wrap
      // round and never pass the bound); the variable keeps its last value.
      {"", "for %0=2147483640 to 2147483647\ninc %1\nnext", {{0, 2147483647}, {1, 8}}},
      {"", "for %0=-2147483641 to -2147483648 step -1\ninc %1\nnext", {{0, INT32_MIN}, {1, 8}}},
      {"", "for %0=0 to 2147483647 step 1000000000\ninc %1\nnext", {{0, 2000000000}, {1, 3}}},
      {"", "for %0=0 to -2147483648 step -2147483647\ninc %1\nnext", {{0, -2147483647}, {1, 2}}},
      {"", "for %0=2147483647 to 2147483647 step 2147483647\ninc %1\nnext", {{0, 2147483647}, {1, 1}}},
      {"", "for %0=-5 to 2147483647 step 2147483647\ninc %1\nnext", {{0, 2147483642}, {1, 2}}},
      // Near the ends without overflow the bound still decides as before.
      {"", "for %0=2147483600 to 2147483610 step 7\ninc %1\nnext", {{0, 2147483614}, {1, 2}}},
  };
  for (const VarCase& c : cases) {
    SCOPED_TRACE(c.body);
    CheckVars(c);
  }
}

TEST(ControlFlow, Skips) {
  const VarCase cases[] = {
      {"", "skip 1\nmov %0,1", {{0, 1}}},
      {"", "skip 2\nmov %0,1\nmov %1,1", {{0, 0}, {1, 1}}},
      {"", "skip 3\nmov %0,1\nmov %1,1\nmov %2,1", {{0, 0}, {1, 0}, {2, 1}}},
      {"", "skip 0 : mov %0,1", {{0, 1}}},
      // -1 runs the previous line again; -2 the two lines before.
      {"", "inc %0\nif %0 < 3 skip -1", {{0, 3}}},
      {"", "inc %1\ninc %0\nif %0 < 3 skip -2", {{0, 3}, {1, 3}}},
  };
  for (const VarCase& c : cases) {
    SCOPED_TRACE(c.body);
    CheckVars(c);
  }
}

TEST(ControlFlow, DeepCalls) {
  // 1000 nested gosubs work; the 1001st overflows the stack.
  const std::string sub = "\nend\n*deep\ninc %0\nif %0 < %1 gosub *deep\nreturn";
  ScriptRun ok = Game("mov %1,1000\ngosub *deep\nmov %2,1" + sub);
  ASSERT_EQ(ok.error_text, "");
  EXPECT_EQ(ok.num(0), 1000);
  EXPECT_EQ(ok.num(2), 1);
  ScriptRun over = Game("mov %1,1001\ngosub *deep" + sub);
  EXPECT_EQ(over.error_title, "堆栈错误");
  EXPECT_EQ(over.error_text, "gosub语句导致堆栈溢出。");
  EXPECT_EQ(over.num(0), 1000);

  const std::string cmd = "\nend\n*deep\ninc %0\nif %0 < %1 deep\nreturn";
  ScriptRun cmd_ok = Game("mov %1,1000\ndeep" + cmd, "defsub deep\n");
  EXPECT_EQ(cmd_ok.error_text, "");
  EXPECT_EQ(cmd_ok.num(0), 1000);
  ScriptRun cmd_over = Game("mov %1,1001\ndeep" + cmd, "defsub deep\n");
  EXPECT_EQ(cmd_over.error_title, "堆栈错误");
  EXPECT_EQ(cmd_over.error_text, "defsub文のせいでスタックが溢れました。");

  // A loop frame takes four entries and is refused above depth 996: 250
  // nested loops fit; behind one call frame only 249 do.
  struct LoopCase {
    bool in_sub;
    int loops;
    bool fits;
  };
  for (const LoopCase& c : {LoopCase{false, 250, true}, LoopCase{true, 249, true}, LoopCase{true, 250, false}}) {
    SCOPED_TRACE(std::to_string(c.loops) + (c.in_sub ? " in a subroutine" : ""));
    std::string loops = Repeat("for %0=1 to 1\n", c.loops) + "inc %1\n" + Repeat("next\n", c.loops);
    ScriptRun run = Game(c.in_sub ? "gosub *s\nend\n*s\n" + loops + "return" : loops);
    if (c.fits) {
      EXPECT_EQ(run.error_text, "");
      EXPECT_EQ(run.num(1), 1);
    } else {
      EXPECT_EQ(run.error_title, "堆栈错误");
      EXPECT_EQ(run.error_text, "for文のせいでスタックが溢れました。");
    }
  }
}

struct ErrorCase {
  const char* define;
  std::string body;
  const char* title;
  std::string text;
};

TEST(ControlFlow, Errors) {
  const char* kForSyntax = "for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。";
  const ErrorCase cases[] = {
      {"", "return", "堆栈错误", "returnとgosub文が正しく対応していません。"},
      {"", "noreturn", "堆栈错误", "noreturnとgosub文が正しく対応していません。"},
      {"", "gosub *s\nend\n*s\nfor %0=1 to 2\nreturn", "堆栈错误",
       "おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。"},
      {"", "next", "堆栈错误", "next文とfor文が正しく対応していません。"},
      {"", "gosub *s\nend\n*s\nnext", "堆栈错误", "next文とfor文が正しく対応していません。"},
      {"", "break", "堆栈错误", "break文とfor文が正しく対応していません。"},
      {"", "for 0=1 to 2", "语法错误", kForSyntax},
      {"", "for %0 1 to 2", "语法错误", kForSyntax},
      {"", "for %0=1 until 2", "语法错误", kForSyntax},
      {"", "for %0=1 to 2 stop 1", "语法错误", kForSyntax},
      {"", "skip 200", "语法错误", "SKIPがスクリプトの範囲を飛び出しました。"},
      {"", "skip -10", "语法错误", "SKIPがスクリプトの範囲を飛び出しました。"},
      {"", "jumpf", "错误", "jumpf命令が~を見つけられませんでした。"},
      {"", "jumpb", "错误", "jumpb命令が~を見つけられませんでした。"},
      {"defsub _x\n", "", "错误", "defsubサブルーチンの一文字目に_は使えません。"},
      {"", "foo 1,2", "语法错误", "不正な命令\"foo\"です。"},
      {"", "_foo", "语法错误", "不正な命令\"foo\"です。"},
      {"", "labelexist $0,*start", "错误", "labelexistの第一引数は数字変数です。"},
      {"", "getret 5", "语法错误", "getretの第一引数は数字／文字変数／配列です。"},
      {"", "if %0 ~ 1 mov %0,1", "错误", "if条件式が間違っています。"},
      {"", "if flag = 1 mov %0,1", "错误", "if条件式が間違っています。"},
      {"if fchk \"a.bmp\" mov %0,1\n", "", "错误", "fchk条件式は、定義ブロックでは使えません。"},
      {"if lchk *start mov %0,1\n", "", "错误", "lchk条件式は、定義ブロックでは使えません。"},
      {"defsub f\n", "f 1\nend\n*f\ngetparam i%1\nreturn", "错误", "数字変数があるべきところで数字変数がありません"},
      {"defsub f\n", "f %1\nend\n*f\ngetparam s%1\nreturn", "错误", "文字変数があるべきところで数字変数がありません"},
      {"defsub f\n", "f 1\nend\n*f\ngetparam x1\nreturn", "错误", "getparam指定が間違っています。"},
      {"defsub f\n", "f 1\nend\n*f\ngetparam i5\nreturn", "错误", "getparam指定が間違っています。"},
      {"defsub f\n", "f 1\nend\n*f\ngetparam %1,%2\nreturn", "语法错误", "该有逗号的地方没有逗号。"},
      {"", "trap on", "错误", "trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
      {"", "r_trap 1", "错误", "trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
      {"", "timertrap now", "错误",
       "timertrap命令の第一パラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
      {"", "timertrap *t 5", "语法错误", "该有逗号的地方没有逗号。"},
      {"", "lr_trap_value $3", "错误", "getclick命令の引数は数字変数です"},
      // Indices outside the label list are reported, not read past.
      {"", "tablegoto 3,*a,*b,*c", "错误", "tablegotoの番号3が範囲外です（ラベル数3）。"},
      {"", "tablegoto -1,*a,*b", "错误", "tablegotoの番号-1が範囲外です（ラベル数2）。"},
      {"", "testfunc", "0 2", "0 2"},
      // No caller to read parameters from.
      {"", "getparam %1", "堆栈错误", "getparamとgosub文が正しく対応していません。"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.define + c.body);
    ScriptRun run = Game(c.body, c.define);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
  }
}

// ---------------------------------------------------------------- traps

// A stand-in for the text engine's wait: each text line handles the window
// events that arrived; the pump that finds the queue empty takes 1 ms.
RunConfig WithPumpingText(const std::string& events) {
  RunConfig cfg;
  cfg.events = events;
  cfg.setup = [](Engine& e) {
    e.text_output = [](Engine& en, const std::string&) {
      while (PumpNoSleep(en)) {
      }
    };
  };
  return cfg;
}

// The game starts about 505 ms after start-up (the window wait and the
// first reset); events are timed after that.
struct TrapCase {
  const char* command;
  const char* events;
  bool fires;
};

TEST(ControlFlow, TrapKindsDuringAWait) {
  const TrapCase cases[] = {
      {"trap", "700 click 10 10", true},
      {"trap", "700 rclick 10 10", false},
      {"trap", "700 char n", false},
      {"trap2", "700 char n", true},
      {"lr_trap", "700 click 10 10", true},
      {"lr_trap", "700 rclick 10 10", true},
      {"lr_trap2", "700 char n", true},
      {"r_trap", "700 click 10 10", false},
      {"r_trap", "700 rclick 10 10", true},
      {"r_trap", "700 char n", false},
      // A space is a click.
      {"trap", "700 key space", true},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " / " + c.events);
    ScriptRun run = Game(std::string(c.command) +
                             " *t\n*l\ninc %0\n1\nif %0 < 1000 goto *l\nend\n*t\nmov %1,1\nmov %2,%0",
                         "", WithPumpingText(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(1), c.fires ? 1 : 0);
    if (c.fires) {
      // The trap fired at the first statement after the event, once.
      EXPECT_GT(run.num(2), 150);
      EXPECT_LT(run.num(2), 250);
      EXPECT_EQ(run.engine->walker.click_trap_label, "");
    }
  }
}

struct BusyCase {
  const char* name;
  const char* setup;   // statements before the busy loop
  const char* after;   // statements after it
  const char* events;
  int32_t trapped;     // %1 at the end
  int32_t after_ran;   // %3 at the end
  bool late = false;   // the jump comes only after the loop (on resume)
};

TEST(ControlFlow, TrapsDuringABusyLoop) {
  // The loop takes 4 statements per round (inc, line feed, if, goto), so
  // 100000 rounds are 400 ms of virtual time.
  const BusyCase cases[] = {
      {"trap fires", "trap *t", "", "700 click 10 10", 1, 0},
      {"trap off", "trap *t\ntrap off", "", "700 click 10 10", 0, 1},
      {"trap without click", "trap *t", "", "", 0, 1},
      {"r_trap ignores left", "r_trap *t", "", "700 click 10 10", 0, 1},
      // A stopped trap remembers the click and jumps on resume.
      {"stop and resume", "trap *t\ntrap stop", "trap resume", "700 click 10 10", 1, 0, true},
      {"stop, resume, no click", "trap *t\ntrap stop", "trap resume", "", 0, 1},
      // Clicks before the trap is set are discarded.
      {"early click", "", "trap *t\nmov %4,0\n*w\ninc %4\nif %4 < 1000 goto *w", "700 click 10 10", 0, 1},
      {"timer trap", "timertrap *t,100", "", "", 1, 0},
      {"timer trap off", "timertrap *t,100\ntimertrap off", "", "", 0, 1},
      {"timer stop and resume", "timertrap *t,100\ntimertrap stop", "timertrap resume", "", 1, 0, true},
      {"timer not due", "timertrap *t,100000", "", "", 0, 1},
      // A click trap switches the timer trap off.
      {"trap replaces timer", "timertrap *t,100\ntrap *c", "", "", 0, 1},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunConfig cfg;
    cfg.events = c.events;
    ScriptRun run = Game(std::string(c.setup) + "\n*l\ninc %0\nif %0 < 100000 goto *l\n" + c.after +
                             "\nmov %3,1\nend\n*t\nmov %1,1\nmov %2,%0\nend\n*c\nmov %5,1",
                         "", cfg);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(1), c.trapped);
    EXPECT_EQ(run.num(3), c.after_ran);
    if (c.trapped) {
      if (c.late) EXPECT_EQ(run.num(2), 100000);
      else EXPECT_LT(run.num(2), 100000);
    }
  }
}

TEST(ControlFlow, TimerTrapFiresAfterItsDelay) {
  // 3 statements per round (inc, line feed, goto) and 1 ms per 1000
  // statements: a 20 ms delay is about 6667 rounds.
  ScriptRun run = Game("timertrap *t,20\n*l\ninc %0\ngoto *l\n*t\nmov %1,%0");
  ASSERT_EQ(run.error_text, "");
  EXPECT_GE(run.num(1), 6000);
  EXPECT_LE(run.num(1), 7000);
  // It fires once.
  EXPECT_EQ(run.engine->walker.timer_trap_label, "");
}

TEST(ControlFlow, ClickValue) {
  struct Case {
    const char* setup;
    const char* events;
    int32_t value;
  };
  const Case cases[] = {
      {"lr_trap_value %3", "700 click 10 10", 1},
      {"lr_trap_value %3", "700 rclick 10 10", -1},
      {"lr_trap_value %3", "", 0},
      // Only the first click counts.
      {"lr_trap_value %3", "700 click 10 10\n710 rclick 10 10", 1},
      {"lr_trap_value %3\nlr_trap_value off", "700 rclick 10 10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " / " + c.events);
    ScriptRun run = Game("mov %3,5\n" + std::string(c.setup) + "\n*l\ninc %0\n1\nif %0 < 400 goto *l",
                         "", WithPumpingText(c.events));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(3), c.value);
  }
}

// ------------------------------------------------------ reset and restart

TEST(ControlFlow, ResetKeepsGlobalsAndClearsLocals) {
  ScriptRun run = RunScriptWith(
      ";value10\n*define\ngame\n*start\n"
      "inc %10\n"
      "if %10 = 2 goto *after\n"
      "mov %9,9 : mov $9,\"local\" : mov $10,\"global\" : mov %11,5\n"
      "trap *t\n"
      "gosub *sub\n"
      "*after\nend\n"
      "*sub\nfor %12=1 to 3\nreset\n*t\nmov %13,1\nend\n");
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(10), 2);
  EXPECT_EQ(run.str(10), "global");
  EXPECT_EQ(run.num(11), 5);
  EXPECT_EQ(run.num(12), 1);
  EXPECT_EQ(run.num(9), 0);
  EXPECT_EQ(run.str(9), "");
  EXPECT_EQ(run.num(13), 0);
  EXPECT_EQ(run.engine->stack.depth, 0);
  EXPECT_EQ(run.engine->walker.click_trap_label, "");
}

TEST(ControlFlow, DefineresetReloadsTheScriptFromDisk) {
  // The first script defines a command and restarts; before the reload the
  // file is replaced. The second define block runs, and the user command
  // of the first script is gone.
  auto loads = std::make_shared<int>(0);
  RunConfig cfg;
  cfg.setup = [loads](Engine& e) {
    e.load_globals_hook = [loads](Engine& en) {
      if (++*loads == 1)
        en.files.WriteAll("0.txt", FromUtf8("*define\nmov %300,%1+7\ngame\n*start\nmov %2,%300\nfoo\n",
                                            CodePage::Sjis));
    };
  };
  ScriptRun run = RunScriptWith("*define\ndefsub foo\nmov %1,1\ndefinereset\nmov %3,1\ngame\n*start\nend\n*foo\nreturn\n",
                                cfg);
  EXPECT_EQ(*loads, 2);
  EXPECT_EQ(run.num(300), 7);
  EXPECT_EQ(run.num(2), 7);
  EXPECT_EQ(run.error_text, "不正な命令\"foo\"です。");
}

TEST(ControlFlow, EndExitsCleanly) {
  ScriptRun run = Game("mov %0,1\nend\nmov %0,2");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.error_title, "");
  EXPECT_EQ(run.num(0), 1);
}

}  // namespace
}  // namespace tvl
