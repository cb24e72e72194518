// Argument readers: numeric and string terms, label arguments, words,
// commas and colours, with their errors. Most cases run as whole scripts;
// the read position left behind is checked on the readers directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "platform/encoding.h"
#include "script/readers.h"
#include "script/script_source.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

ScriptRun Game(const std::string& body, const std::string& define = "", RunConfig cfg = {}) {
  return RunScriptWith("*define\n" + define + "game\n*start\n" + body + "\nend\n", cfg);
}

struct VarCase {
  const char* define;
  const char* body;
  std::vector<std::pair<int, int32_t>> nums;
  std::vector<std::pair<int, std::string>> strs;
};

TEST(Readers, TermsAndStringExpressions) {
  const std::string a2046(2046, 'a');
  const std::string long_literal = "mov $0,\"" + a2046 + "\"";
  const VarCase cases[] = {
      // Variable indirection: %%1 reads the variable numbered by %1.
      {"", "mov %1,5\nmov %5,42\nmov %0,%%1", {{0, 42}}, {}},
      {"", "mov %3,7\nmov %0,%[1+2]", {{0, 7}}, {}},
      // 18 digits are accepted and wrap at 32 bits.
      {"", "mov %0,123456789012345678", {{0, static_cast<int32_t>(123456789012345678ULL & 0xffffffffULL)}}, {}},
      {"", "mov %0,4294967297", {{0, 1}}, {}},
      // Aliases are words: compared in lower case.
      {"numalias Foo,5\n", "mov %0,FOO+foo", {{0, 10}}, {}},
      {"stralias Name,\"値\"\n", "mov $0,NAME", {}, {{0, "値"}}},
      // A literal ends only at the next quote.
      {"", "mov $0,\"a,b:c;d\"", {}, {{0, "a,b:c;d"}}},
      // The second byte of 表 is 0x5C: literals copy bytes unchanged.
      {"", "mov $0,\"表示\"", {}, {{0, "表示"}}},
      {"", "mov $1,\"x\"\nmov $0,\"a\" + $1 +\"b\"", {}, {{0, "axb"}}},
      {"", "mov $5,\"five\"\nmov %1,5\nmov $0,$%1", {}, {{0, "five"}}},
      {"", long_literal.c_str(), {}, {{0, a2046}}},
      // Label-conditional term: the label log decides.
      {"", "goto *seen\n*seen\nmov $0,[*seen] \"yes\" \"no\"\nmov $1,[*never] \"yes\" \"no\"", {},
       {{0, "yes"}, {1, "no"}}},
      {"", "mov $0,(\"pic.bmp\") \"yes\" \"no\"", {}, {{0, "no"}}},
  };
  for (const VarCase& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun run = Game(c.body, c.define);
    ASSERT_EQ(run.error_text, "");
    for (const auto& [n, v] : c.nums) EXPECT_EQ(run.num(n), v) << "%" << n;
    for (const auto& [n, v] : c.strs) EXPECT_EQ(run.str(n), v) << "$" << n;
  }
}

TEST(Readers, FileConditionalTermUsesTheFileLog) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) { e.file_log.Add("cg/Pic.bmp"); };
  ScriptRun run = Game("mov $0,(\"CG\\PIC.BMP\") \"yes\" \"no\"", "", cfg);
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.str(0), "yes");
}

TEST(Readers, ComputedLabelArgument) {
  ScriptRun run = Game("mov $1,\"Target\"\ngoto \"*\"+$1\nend\n*target\nmov %0,1");
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(0), 1);
}

struct ErrorCase {
  std::string body;
  const char* title;
  std::string text;
};

TEST(Readers, Errors) {
  const std::string w254(254, 'w');
  const ErrorCase cases[] = {
      {"mov %0 5", "语法错误", "该有逗号的地方没有逗号。"},
      {"mov %0,1234567890123456789", "语法错误", "数字过长:123456789012345678"},
      {"mov %0,abc", "语法错误", "该是数字的地方没有数字。"},
      {"mov %0,[1+2", "错误", "数值写法有误"},
      {"mov $0,\"abc\ndef\"", "语法错误", "字符串中含有换行。"},
      {"mov $0,\"" + std::string(2047, 'b') + "\"", "语法错误", "字符串过长:" + std::string(2046, 'b')},
      {"mov $0,abc", "语法错误", "该是字符串的地方没有字符串。"},
      {"mov $0,(\"a.bmp\" \"x\" \"y\"", "错误", "ファイル文字列指定は(\"ファイル名\")という形式です。"},
      {"mov $0,[*a \"x\" \"y\"", "错误", "ファイル文字列指定は(\"ファイル名\")という形式です。"},
      {"goto \"start\"", "运行时错误",
       "ラベル名を指定すべきところで文字列が代わりに指定されましたが、文字列の先頭が*ではありません。"},
      {"goto start", "语法错误", "ラベル名が来るべきところにラベル名が来ませんでした。"},
      // A word of 254 bytes is still a word; one more byte is too long.
      {w254, "语法错误", "不正な命令\"" + w254 + "\"です。"},
      {w254 + "w", "指令错误", "長すぎるトークンです:" + w254},
      // Variable numbers outside 0..4095 are refused.
      {"mov %4096,1", "错误", "変数番号4096は範囲外です（0～4095）。"},
      {"mov %0,%4096", "错误", "変数番号4096は範囲外です（0～4095）。"},
      {"mov %0,%-1", "错误", "変数番号-1は範囲外です（0～4095）。"},
      {"mov $4096,\"a\"", "错误", "変数番号4096は範囲外です（0～4095）。"},
      {"mov $0,$4096", "错误", "変数番号4096は範囲外です（0～4095）。"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    ScriptRun run = Game(c.body);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
  }
}

TEST(Readers, ArrayReferences) {
  // dim ?1[2][3]: 12 elements, [1][2] is element 1 * 4 + 2 = 6.
  ScriptRun run = Game("dim ?1[2][3]\nmov ?1[1][2],5\nmov ?1[2][3],7\nmov %0,?1[1][2] + ?1[ 2 ][3]\nmov %2,2\n"
                       "mov %1,?1[%2-1][%2]");
  ASSERT_EQ(run.error_text, "");
  ASSERT_EQ(run.engine->vars.arrays.size(), 1u);
  const std::vector<int32_t>& el = run.engine->vars.arrays[0].elements;
  ASSERT_EQ(el.size(), 12u);
  EXPECT_EQ(el[6], 5);
  EXPECT_EQ(el[11], 7);
  EXPECT_EQ(run.num(0), 12);
  EXPECT_EQ(run.num(1), 5);

  const char* kCount = "配列の添字指定が間違っています。";
  const ErrorCase errors[] = {
      // Reading an undeclared array is a subscript error, storing is not.
      {"mov %0,?9[0]", "错误", kCount},
      {"mov ?9[0],1", "错误", "未宣言の配列変数を使いました。"},
      {"dim ?1[2][3]\nmov %0,?1[1]", "错误", kCount},
      {"dim ?1[2][3]\nmov %0,?1[1][2][0]", "错误", kCount},
      // No blanks between the brackets of two subscripts.
      {"dim ?1[2][3]\nmov %0,?1[1] [2]", "错误", kCount},
      {"dim ?1[2][3]\nmov %0,?1[1][3", "错误", "配列変数指定が間違っています。"},
      {"dim ?1[2][3]\nmov %0,?1[1][4]", "错误", "配列の添字が宣言された範囲を超えています（第2次元 最大値3 指定値4）"},
      {"dim ?1[2][3]\nmov %0,?1[3][0]", "错误", "配列の添字が宣言された範囲を超えています（第1次元 最大値2 指定値3）"},
      // Negative subscripts are outside the array too.
      {"dim ?1[2][3]\nmov %0,?1[0][-1]", "错误", "配列の添字が宣言された範囲を超えています（第2次元 最大値3 指定値-1）"},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(c.body);
    ScriptRun bad = Game(c.body);
    EXPECT_EQ(bad.error_title, c.title);
    EXPECT_EQ(bad.error_text, c.text);
  }
}

// Runs one reader on a script held in memory and reports its result and
// the script from the read position on.
struct PositionCase {
  const char* src;
  std::function<std::string(Engine&)> read;
  const char* result;
  const char* rest;
};

std::string Num(int32_t v) { return std::to_string(v); }

TEST(Readers, ReadPositionAfterEachReader) {
  const PositionCase cases[] = {
      {"  FooBar9  ,x", [](Engine& e) { std::string w; ReadWord(e, &w); return w; }, "foobar9", ",x"},
      // A digit cannot begin a word.
      {"9abc", [](Engine& e) { std::string w; ReadWord(e, &w); return w; }, "", "9abc"},
      {" ,  x", [](Engine& e) { ExpectComma(e); return std::string(); }, "", "x"},
      {" \n\t\nx", [](Engine& e) { SkipBlanksAndNewlines(e); return std::string(); }, "", "x"},
      {"*Label  rest", [](Engine& e) { std::string l; ReadLabelArg(e, &l); return l; }, "label", "rest"},
      {"\"*Mixed\"+\"Case\" x", [](Engine& e) { std::string l; ReadLabelArg(e, &l); return l; }, "MixedCase",
       "x"},
      {"\"a\" + \"b\" ,x", [](Engine& e) { std::string s; ReadStringArg(e, &s); return s; }, "ab", ",x"},
      // Blanks after a bracketed term are kept; after a number they are not.
      {"[1+2] x", [](Engine& e) { return Num(ReadNumberTerm(e)); }, "3", " x"},
      {"12  x", [](Engine& e) { return Num(ReadNumberTerm(e)); }, "12", "x"},
      // A sign followed by a variable is a number without digits: 0.
      {"-%1", [](Engine& e) { return Num(ReadNumberTerm(e)); }, "0", "%1"},
      {"+7", [](Engine& e) { return Num(ReadNumberTerm(e)); }, "7", ""},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.src);
    Engine e;
    e.code_page = CodePage::Sjis;
    e.vars.num[1] = 9;
    LoadScriptFromMemory(e, c.src);
    EXPECT_EQ(c.read(e), c.result);
    EXPECT_EQ(std::string(e.script.data() + e.script.pos), std::string(c.rest) + "\n");
  }
}

TEST(Readers, ParseColor) {
  Engine e;
  LoadScriptFromMemory(e, "");
  EXPECT_EQ(ParseColor(e, "75fe1b"), 0x75fe1b);
  EXPECT_EQ(ParseColor(e, "75FE1B"), 0x75fe1b);
  EXPECT_EQ(ParseColor(e, "000000"), 0);
  EXPECT_EQ(ParseColor(e, "ffffff"), 0xffffff);
  for (const char* bad : {"75fg1b", "12345", "#12345"}) {
    SCOPED_TRACE(bad);
    try {
      ParseColor(e, bad);
      ADD_FAILURE() << "no error";
    } catch (const ScriptErrorException& ex) {
      EXPECT_EQ(ex.title, "语法错误");
      EXPECT_EQ(ex.text, "颜色指定有误。请用与HTML相同的格式（例：#75fe1b）指定。");
    }
  }
}

}  // namespace
}  // namespace tvl
