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
#include "script/variables.h"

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


// ----------------------------------------------- arguments read again (cache)

// What one read of an expression gives: the value or the error, and the
// read position afterwards (at the error, for an error).
struct ReadOutcome {
  int32_t value = 0;
  std::string error;
  int32_t pos = 0;
  bool operator==(const ReadOutcome& o) const { return value == o.value && error == o.error && pos == o.pos; }
};

std::ostream& operator<<(std::ostream& os, const ReadOutcome& r) {
  return os << "{value " << r.value << ", error \"" << r.error << "\", pos " << r.pos << "}";
}

ReadOutcome ReadAt(Engine& e, int32_t pos) {
  ReadOutcome r;
  e.script.pos = pos;
  try {
    r.value = ReadNumberArg(e);
  } catch (const ScriptErrorException& ex) {
    r.error = ex.title + "|" + ex.text;
  }
  r.pos = e.script.pos;
  return r;
}

// Variables of one round: %1, %2, %3 and whether ?0[9] is declared.
struct VarSet {
  int32_t v1, v2, v3;
  bool array;
};

void SetVars(Engine& e, const VarSet& v) {
  e.vars.num[1] = v.v1;
  e.vars.num[2] = v.v2;
  e.vars.num[3] = v.v3;
  if (v.array && !FindArray(e, 0)) {
    DeclareArray(e, 0, {9});
    ArrayEntry& a = e.vars.arrays[static_cast<size_t>(e.vars.array_index.at(0))];
    for (int32_t i = 0; i <= 9; ++i) a.elements[static_cast<size_t>(i)] = 100 + i;
  }
}

// A statement read again and again (a loop) gives exactly what the first
// read gives: the same value for the variables of the moment, the same
// read position, and the same errors at the same positions when the
// variables make the expression fail (a divisor that became 0, a subscript
// out of range, an array not declared yet).
TEST(ExpressionCache, RepeatedReadsMatchAFreshRead) {
  const char* sources[] = {
      "42", "  42  , 1", "-5", "%1", "%1 ,2", "%1+1", "%1 - 7", "%1*%3", "%2 mod %3", "%1 MOD 3", "%1/%3",
      "%1 / %3 goto *x", "?0[%3]", "?0 [ %3 ] ,", "?0[2]", "?0[%3]+1", "%1 + %2 * %3", "(%1)", "%1 mod\n3",
      "2147483647 + 1", "-2147483648 / %2", "%4095", "%4096", "1234567890", "12345678901", "% 1", "%1 <%3",
      "%0 ]", "?0[%3] < 5",
  };
  const VarSet rounds[] = {
      {4, -7, 3, false}, {4, -7, 3, true}, {10, 5, 0, true}, {-3, -1, 20, true},
      {INT32_MIN, -1, -1, true}, {8, 2, 9, true},
  };
  for (const char* src : sources) {
    SCOPED_TRACE(src);
    Engine cached;
    cached.code_page = CodePage::Sjis;
    LoadScriptFromMemory(cached, std::string("mov %0,") + src);
    for (const VarSet& v : rounds) {
      SCOPED_TRACE(testing::Message() << "%1=" << v.v1 << " %2=" << v.v2 << " %3=" << v.v3 << " array " << v.array);
      Engine fresh;
      fresh.code_page = CodePage::Sjis;
      LoadScriptFromMemory(fresh, std::string("mov %0,") + src);
      SetVars(fresh, v);
      const ReadOutcome want = ReadAt(fresh, 7);
      SetVars(cached, v);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(ReadAt(cached, 7), want) << "read " << k;
    }
  }
}

// Loading another script at the same positions drops what was decoded from
// the old one, and so does a buffer that is changed and announced.
TEST(ExpressionCache, NewScriptBytesAreReadAfresh) {
  Engine e;
  e.code_page = CodePage::Sjis;
  e.vars.num[5] = 9;
  LoadScriptFromMemory(e, "mov %0,7");
  EXPECT_EQ(ReadAt(e, 7).value, 7);
  EXPECT_EQ(ReadAt(e, 7).value, 7);
  LoadScriptFromMemory(e, "mov %0,%5");
  EXPECT_EQ(ReadAt(e, 7), (ReadOutcome{9, "", 9}));
  e.script.buf = "mov %0,3+4\n";
  e.script.BufferChanged();
  EXPECT_EQ(ReadAt(e, 7), (ReadOutcome{7, "", 10}));
  e.script.buf = "mov %0,%%5\n";
  e.script.BufferChanged();
  EXPECT_EQ(ReadAt(e, 7).value, 0);  // %%5: the variable numbered by %5
}

// Alias names are looked up at every read: a name that was unknown at the
// first read means its value once it is defined.
TEST(ExpressionCache, AliasesDefinedLaterAreSeen) {
  Engine e;
  e.code_page = CodePage::Sjis;
  LoadScriptFromMemory(e, "mov %0,speed\nmov %0,%speed+1");
  EXPECT_EQ(ReadAt(e, 7).error, "语法错误|该是数字的地方没有数字。");
  DefineNumAlias(e, "speed", 12);
  EXPECT_EQ(ReadAt(e, 7), (ReadOutcome{12, "", 12}));
  e.vars.num[12] = 30;
  EXPECT_EQ(ReadAt(e, 20), (ReadOutcome{31, "", 28}));
  EXPECT_EQ(ReadAt(e, 20), (ReadOutcome{31, "", 28}));
}

// The loop a game runs: results and the error at the end are the same as
// reading every statement afresh would give.
TEST(ExpressionCache, LoopsCountAndFailAsWithoutCache) {
  ScriptRun run = RunScript(
      "dim ?1[4]\nmov %1,0\n*l\nmov ?1[%1 mod 5],%1 * 3\nadd %2,?1[%1 mod 5]\nadd %1,1\n"
      "if %1 < 1000 goto *l\nmov %3,?1[4]\nmov %4,100 / %5\nend\n");
  EXPECT_EQ(run.num(1), 1000);
  EXPECT_EQ(run.num(3), 999 * 3);
  EXPECT_EQ(run.num(2), 999 * 1000 / 2 * 3);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.error_text, "０で除算しました。");
  ScriptRun sub = RunScript("mov %1,3\n*l\nsub %1,1\nmov %2,12 / %1\nif %1 > -5 goto *l\nend\n");
  EXPECT_EQ(sub.exit_code, 2);
  EXPECT_EQ(sub.num(1), 0);
  EXPECT_EQ(sub.num(2), 12);
  EXPECT_EQ(sub.error_text, "０で除算しました。");
}

}  // namespace
}  // namespace tvl
