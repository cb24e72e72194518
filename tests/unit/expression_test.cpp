// Numeric expressions: precedence, negation, wrap-around, where an
// expression ends, and the expression errors. Values are checked through
// whole scripts (`mov %0, EXPR`); the read position after an expression is
// checked on the reader directly.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "core/engine.h"
#include "engine_harness.h"
#include "platform/encoding.h"
#include "script/readers.h"
#include "script/script_source.h"

namespace tvl {
namespace {

using test::RunScript;
using test::ScriptRun;

struct ValueCase {
  const char* expr;
  int32_t value;
};

TEST(Expression, Values) {
  // %1 = 4, %2 = -7 and %3 = 3 are set before each expression.
  const ValueCase cases[] = {
      {"2 + 3 * 4", 14},
      {"(2 + 3) * 4", 20},
      {"10 - 4 - 3", 3},
      {"100 / 10 / 5", 2},
      {"1 - 2 * 3 - 4", -9},
      {"2 * (3 + 4) * 5", 70},
      {"2 - (3 - 4)", 3},
      {"((1 + 2) * (3 + 4))", 21},
      {"10 / 3 * 3", 9},
      {"2 * 3 mod 4", 2},
      {"8 mod 5 * 2", 6},
      {"7 mod 3", 1},
      {"-7 mod 3", -1},
      {"7 mod -3", 1},
      {"-7 / 2", -3},
      {"7 / -2", -3},
      {"7 MOD 3", 1},
      {"7 Mod\t3", 1},
      {"-2 * 3", -6},
      {"2 * -3", -6},
      {"2 - -3", 5},
      {"- -3", 3},
      {"-(2 + 3) * 2", -10},
      {"-(-(5))", 5},
      {"-%1", -4},
      {"%1 - -%2", -3},
      {"%1*%3+%2", 5},
      {"%2 mod %3", -1},
      {"[%1 + 1] * 2", 10},
      {"2147483647 + 1", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"-2147483647 - 2", INT32_MAX},
      {"65536 * 65536 + 7", 7},
      {"-2147483648 mod -1", 0},
      {"  42  ", 42},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.expr);
    ScriptRun run = RunScript(std::string("mov %1,4\nmov %2,-7\nmov %3,3\nmov %0,") + c.expr + "\nend\n");
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.num(0), c.value);
  }
}

TEST(Expression, ModAtLineEndContinuesOnNextLine) {
  ScriptRun run = RunScript("mov %0,7 mod\n3\nend\n");
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(0), 1);
}

struct ErrorCase {
  const char* expr;
  const char* title;
  const char* text;
};

TEST(Expression, Errors) {
  const ErrorCase cases[] = {
      {"+1", "错误", "式が間違っています"},
      {"2 * * 3", "错误", "式が間違っています"},
      {"2 + / 3", "错误", "式が間違っています"},
      {"mod 3", "错误", "式が間違っています"},
      {"(2 + 3", "错误", "式のカッコの対応が間違っています"},
      {"2 + 3)", "错误", "式のカッコの対応が間違っています"},
      // An opening parenthesis right after an operand ends the expression
      // with the parenthesis still open.
      {"5 (3)", "错误", "式のカッコの対応が間違っています"},
      {"1 / 0", "０除算エラー", "０で除算しました。"},
      {"1 / (2 - 2)", "０除算エラー", "０で除算しました。"},
      {"1 mod 0", "０除算エラー", "０で剰余演算しました。"},
      {"-2147483648 / -1", "错误", "除算が溢れました（-2147483648 / -1）。"},
      {"2 +", "语法错误", "该是数字的地方没有数字。"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.expr);
    ScriptRun run = RunScript(std::string("mov %0,") + c.expr + "\nend\n");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
  }
}

struct EndCase {
  const char* src;
  int32_t value;
  const char* rest;  // the script from the read position on
};

TEST(Expression, ReadPositionAfterExpression) {
  const EndCase cases[] = {
      {"5 , 6", 5, ", 6"},
      {"7 mod3", 7, "mod3"},
      {"2+3 to 10", 5, "to 10"},
      {"1 2", 1, "2"},
      {"3 : mov", 3, ": mov"},
      {"4 ;c", 4, ";c"},
      {"(1+2)*2", 6, ""},
      {"%0 ]", 0, "]"},
      {"8 = 8", 8, "= 8"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.src);
    Engine e;
    e.code_page = CodePage::Sjis;
    LoadScriptFromMemory(e, c.src);
    EXPECT_EQ(ReadNumberArg(e), c.value);
    // The buffer ends with the line feed that loading appends.
    EXPECT_EQ(std::string(e.script.data() + e.script.pos), std::string(c.rest) + "\n");
  }
}

}  // namespace
}  // namespace tvl
