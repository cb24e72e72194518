// Whole-engine tests of the variable, arithmetic and string commands and of
// the game-definition commands: each case is a small script run headless.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/fullwidth.h"
#include "commands/random.h"
#include "core/engine.h"
#include "engine_harness.h"
#include "platform/os.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScript;
using test::RunScriptWith;
using test::ScriptRun;

// The newline before "end" lets a body leave off its own, so its last statement cannot run into
// the command that finishes the script. The code page decides the game bytes: "ＡＢＣ" has length 6
// in the cases below, where UTF-8 would give 9.
ScriptRun RunBody(const std::string& body, CodePage cp = CodePage::Sjis) {
  return RunScript(body + "\nend\n", cp);
}

// The last copy also ends in a newline, so a caller can append another statement directly. Zero or
// fewer repeats give an empty string.
std::string Repeat(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line + "\n";
  return s;
}

// ------------------------------------------------------------ numeric results

struct NumCase {
  const char* script;
  // Variables left out of the list are not checked, so a case has to name a neighbour explicitly
  // to prove what happened to it.
  std::vector<std::pair<int, int32_t>> expect;  // variable -> value
};

// Every case gets a fresh run, so variables start at 0 and no case can lean on an earlier one.
// That is why "dec %2" without a prior mov is expected to give -1.
TEST(VariableCommands, NumericResults) {
  // In the mov10 case %21 already holds 2 and %28 holds 9 when the tenth value is evaluated, so
  // %29 becomes 11. Sums and products wrap at 32 bits: 65536 * 65536 is 2^32, which leaves 0.
  // Division cuts towards zero and the remainder takes the sign of the dividend, so -7 / 2 is -3
  // and -7 mod 3 is -1. Angles are degrees and results are thousandths: sin 30 gives 500.
  const NumCase cases[] = {
      {"mov %10,5", {{10, 5}}},
      // Each value is stored before the next is read.
      {"mov3 %10,1,2,%10", {{10, 1}, {11, 2}, {12, 1}}},
      {"mov10 %20,1,2,3,4,5,6,7,8,9,%21+%28", {{20, 1}, {28, 9}, {29, 11}}},
      {"mov %1,7\nadd %1,5", {{1, 12}}},
      {"mov %1,2147483647\nadd %1,1", {{1, INT32_MIN}}},
      {"mov %1,7\nsub %1,10", {{1, -3}}},
      {"mov %1,65536\nmul %1,65536", {{1, 0}}},
      {"mov %1,-7\ndiv %1,2", {{1, -3}}},
      {"mov %1,-7\nmod %1,3", {{1, -1}}},
      {"mov %1,7\nmod %1,-3", {{1, 1}}},
      {"mov %1,-2147483647-1\nmod %1,-1", {{1, 0}}},
      {"mov %1,4\ninc %1\ninc %1\ndec %2", {{1, 6}, {2, -1}}},
      {"sin %1,30\ncos %2,60\nsin %3,-30\ntan %4,45", {{1, 500}, {2, 500}, {3, -500}, {4, 1000}}},
      // 34.9 and -34.9: rounded away from zero, not truncated.
      {"sin %1,2\nsin %2,-2\ncos %3,180", {{1, 35}, {2, -35}, {3, -1000}}},
      // Just past the pole: saturated instead of an undefined conversion.
      {"tan %1,90", {{1, INT32_MIN}}},
      {"rnd %1,1\nrnd2 %2,5,5", {{1, 0}, {2, 5}}},
      {"len %1,\"ＡＢＣ\"\nlen %2,\"\"\nlen %3,\"ab\"+\"c\"", {{1, 6}, {2, 0}, {3, 3}}},
      {"cmp %1,\"abc\",\"abd\"\ncmp %2,\"abd\",\"abc\"\ncmp %3,\"abc\",\"abc\"\ncmp %4,\"ab\",\"abc\"",
       {{1, -1}, {2, 1}, {3, 0}, {4, -1}}},
      // Bytes compare unsigned: a double-byte character sorts after ASCII.
      {"cmp %1,\"Ａ\",\"z\"", {{1, 1}}},
      {"atoi %1,\"  -42xyz\"\natoi %2,\"abc\"\natoi %3,\"+7\"\natoi %4,\"12 3\"",
       {{1, -42}, {2, 0}, {3, 7}, {4, 12}}},
      {"getversion %1", {{1, 282}}},
  };
  for (const NumCase& c : cases) {
    // The cases share the same expectations below, so a failure could not be told apart without
    // the script text in the trace.
    SCOPED_TRACE(c.script);
    ScriptRun run = RunBody(c.script);
    // An assertion here leaves the whole test, because variables read after a script error would
    // tell nothing about the command.
    ASSERT_EQ(run.error_title, "") << run.error_text;
    for (auto [var, value] : c.expect) EXPECT_EQ(run.num(var), value) << "variable " << var;
  }
}

TEST(VariableCommands, IntLimits) {
  // Setting a limit does not clamp the current value; a later store does, as the second case and
  // the len case show together. With 0 to 10 in force, 8 + 5 ends as 10. An upper bound below the
  // lower one lifts the limit, so 50 stays 50.
  const NumCase cases[] = {
      {"intlimit 5,0,100\nmov %5,150\nmov %6,%5\nmov %5,-3", {{6, 100}, {5, 0}}},
      // A store into another variable re-clamps the limited one.
      {"mov %5,50\nintlimit 5,0,10\nmov %6,1", {{5, 10}}},
      {"intlimit 5,0,10\nmov %5,8\nadd %5,5", {{5, 10}}},
      {"intlimit 5,0,10\nintlimit 5,0,-1\nmov %5,50", {{5, 50}}},
      // len stores without applying limits.
      {"mov %5,50\nintlimit 5,0,10\nlen %6,\"abc\"", {{5, 50}, {6, 3}}},
      // mov3 applies them once, after all values: the third value saw 9.
      {"intlimit 11,0,5\nmov3 %10,1,9,%11", {{10, 1}, {11, 5}, {12, 9}}},
  };
  for (const NumCase& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun run = RunBody(c.script);
    ASSERT_EQ(run.error_title, "") << run.error_text;
    for (auto [var, value] : c.expect) EXPECT_EQ(run.num(var), value) << "variable " << var;
  }
}

TEST(VariableCommands, RandomRanges) {
  // rnd2 with the bounds swapped draws between them all the same.
  std::string script;
  // Sixty draws of each command go to separate variables, so one run supplies the whole sample.
  // "rnd ...,10" yields 0 to 9, while both bounds of rnd2 are inclusive.
  for (int i = 1; i <= 60; ++i) script += "rnd %" + std::to_string(i) + ",10\n";
  for (int i = 101; i <= 160; ++i) script += "rnd2 %" + std::to_string(i) + ",9,3\n";
  ScriptRun run = RunBody(script);
  ASSERT_EQ(run.error_title, "") << run.error_text;
  std::set<int32_t> seen_rnd, seen_rnd2;
  for (int i = 1; i <= 60; ++i) {
    EXPECT_GE(run.num(i), 0);
    EXPECT_LE(run.num(i), 9);
    seen_rnd.insert(run.num(i));
  }
  for (int i = 101; i <= 160; ++i) {
    EXPECT_GE(run.num(i), 3);
    EXPECT_LE(run.num(i), 9);
    seen_rnd2.insert(run.num(i));
  }
  // The sets hold distinct values. More than three different ones out of sixty draws rules out a
  // stuck generator without tying the test to a particular seed.
  EXPECT_GT(seen_rnd.size(), 3u);
  EXPECT_GT(seen_rnd2.size(), 3u);
}

TEST(VariableCommands, GeneratorSequence) {
  Engine e;
  // These are the numbers rand() of the Microsoft C runtime gives for seed 1. The first comes from
  // 1 * 214013 + 2531011 = 2745024, which shifted right by 16 bits is 41. Each call advances the
  // state, so the order of the three checks matters.
  e.rng_state = 1;
  EXPECT_EQ(NextRandom(e), 41);
  EXPECT_EQ(NextRandom(e), 18467);
  EXPECT_EQ(NextRandom(e), 6334);
}

TEST(VariableCommands, DateAndTime) {
  // The variable number after each "%" is a whole expression: %1+1 is 2.
  ScriptRun run = RunBody("mov %1,1\ndate %1+1,%1+3,%1+4\ntime %6,%7,%8");
  ASSERT_EQ(run.error_title, "") << run.error_text;
  const LocalDateTime now = GetLocalDateTime();
  // %1 keeps its 1, which shows that date wrote to the computed numbers 2, 4 and 5 and not to the
  // first variable named in the expression.
  EXPECT_EQ(run.num(1), 1);
  EXPECT_EQ(run.num(2), now.year % 100);
  // The clock moves on between the script and the checks, so month, day and time are held to their
  // ranges and not compared with the value just read. The upper limit of 60 seconds leaves room
  // for a leap second.
  const std::pair<int, std::pair<int, int>> ranges[] = {
      {4, {1, 12}}, {5, {1, 31}}, {6, {0, 23}}, {7, {0, 59}}, {8, {0, 60}}};
  for (const auto& [var, range] : ranges) {
    EXPECT_GE(run.num(var), range.first) << var;
    EXPECT_LE(run.num(var), range.second) << var;
  }
}

// ------------------------------------------------------------ string results

struct StrCase {
  const char* script;
  std::vector<std::pair<int, std::string>> expect;  // variable -> UTF-8 value
};

TEST(VariableCommands, StringResults) {
  // Positions in mid count from 0, so start 2 and count 3 of "abcdef" give "cde", and a start
  // equal to the length gives an empty string. In the add case the right side is evaluated before
  // the append: "cd" + "ab" is joined to "ab". Two separators in a row yield an empty piece.
  // Number and string aliases may share a name, ignore case, and are told apart by the kind of
  // value expected.
  const StrCase cases[] = {
      {"mov $1,\"abc\" + \"def\"", {{1, "abcdef"}}},
      {"mov $1,\"ab\"\nadd $1,\"cd\"+$1", {{1, "abcdab"}}},
      {"mid $1,\"abcdef\",2,3\nmid $2,\"abcdef\",10,3\nmid $3,\"abcdef\",4,10\nmid $4,\"abcdef\",6,1",
       {{1, "cde"}, {2, ""}, {3, "ef"}, {4, ""}}},
      // Negative start counts from 0; a negative count is empty.
      {"mid $1,\"abcdef\",-2,3\nmid $2,\"abcdef\",1,-1", {{1, "abc"}, {2, ""}}},
      {"mov $1,\"abcdef\"\nmid $1,$1,1,2", {{1, "bc"}}},
      {"itoa $1,-305\nitoa $2,0\nitoa $3,-2147483647-1", {{1, "-305"}, {2, "0"}, {3, "-2147483648"}}},
      {"itoa2 $1,-305\nitoa2 $2,42", {{1, "－３０５"}, {2, "４２"}}},
      {"split \"a,b,,c\",\",\",$1,$2,$3,$4", {{1, "a"}, {2, "b"}, {3, ""}, {4, "c"}}},
      // Pieces run out: the rest becomes empty.
      {"mov $2,\"old\"\nsplit \"a\",\",\",$1,$2", {{1, "a"}, {2, ""}}},
      {"splitnum \"x;y\",\";\",99,$1,$2", {{1, "x"}, {2, "y"}}},
      // In Shift-JIS the second byte of 表 is a backslash: it does not cut.
      {"split \"表\\表a\",\"\\\",$1,$2", {{1, "表"}, {2, "表a"}}},
      {"numalias foo,5\nstralias foo,\"x\"\nmov $1,FOO\nitoa $2,Foo", {{1, "x"}, {2, "5"}}},
  };
  for (const StrCase& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun run = RunBody(c.script);
    ASSERT_EQ(run.error_title, "") << run.error_text;
    for (const auto& [var, value] : c.expect) EXPECT_EQ(run.str(var), value) << "variable " << var;
  }
}

TEST(VariableCommands, SplitIntoNumbersAndGbkTrailBytes) {
  // The destination picks the conversion: "12" and "x" go into number variables as 12 and 0. %3 is
  // preset to 9 so that the 0 stored once the pieces run out can be told from an untouched
  // variable.
  ScriptRun run = RunBody("mov %3,9\nsplit \"12,x\",\",\",%1,%2,%3");
  ASSERT_EQ(run.error_title, "") << run.error_text;
  EXPECT_EQ(run.num(1), 12);
  EXPECT_EQ(run.num(2), 0);
  EXPECT_EQ(run.num(3), 0);

  // In GBK the second byte of 乗 is a backslash.
  ScriptRun gbk = RunBody("split \"乗\\乗\",\"\\\",$1,$2", CodePage::Gbk);
  ASSERT_EQ(gbk.error_title, "") << gbk.error_text;
  EXPECT_EQ(gbk.str(1), "乗");
  EXPECT_EQ(gbk.str(2), "乗");
}

TEST(VariableCommands, FullWidthBytesFollowTheCodePage) {
  struct Case {
    CodePage cp;
    int32_t value;
    std::string bytes;
  };
  // -305 is four characters of two bytes under both pages, but with different bytes. INT32_MIN is
  // included because its magnitude does not fit an int32_t, so plain negation cannot supply the
  // digits.
  const Case cases[] = {
      {CodePage::Sjis, -305, "\x81\x7c\x82\x52\x82\x4f\x82\x54"},
      {CodePage::Gbk, -305, "\xa3\xad\xa3\xb3\xa3\xb0\xa3\xb5"},
      {CodePage::Sjis, 9, "\x82\x58"},
      {CodePage::Gbk, INT32_MIN,
       "\xa3\xad\xa3\xb2\xa3\xb1\xa3\xb4\xa3\xb7\xa3\xb4\xa3\xb8\xa3\xb3\xa3\xb6\xa3\xb4\xa3\xb8"},
  };
  for (const Case& c : cases) {
    Engine e;
    e.code_page = c.cp;
    EXPECT_EQ(FullWidthNumber(e, c.value), c.bytes) << c.value;
  }
  ScriptRun run = RunBody("itoa2 $1,-305", CodePage::Gbk);
  ASSERT_EQ(run.error_title, "") << run.error_text;
  // This reads the stored game bytes straight from the engine, since run.str gives UTF-8 and would
  // hide which encoding itoa2 wrote.
  EXPECT_EQ(run.engine->vars.str[1], cases[1].bytes);
}

TEST(VariableCommands, ArraysAndRows) {
  // The numbers in dim are the highest indices, not sizes: [1][2] makes two rows of three. movl
  // names a row by leaving off the last index and fills it from column 0. %20 is unset, so %20+4
  // stores 4, and the untouched element [0][0] reads as 0.
  ScriptRun run = RunBody(
      "dim ?1[1][2]\n"
      "movl ?1[1],7,8,9\n"
      "mov ?1[0][1],%20+4\n"
      "mov %1,?1[1][0]\nmov %2,?1[1][2]\nmov %3,?1[0][0]\nmov %4,?1[0][1]");
  ASSERT_EQ(run.error_title, "") << run.error_text;
  EXPECT_EQ(run.num(1), 7);
  EXPECT_EQ(run.num(2), 9);
  EXPECT_EQ(run.num(3), 0);
  EXPECT_EQ(run.num(4), 4);
}

TEST(VariableCommands, TextModeSwitches) {
  ScriptRun run = RunBody("english\nzenkakko");
  ASSERT_EQ(run.error_title, "") << run.error_text;
  EXPECT_TRUE(run.engine->walker.english_mode);
  EXPECT_TRUE(run.engine->walker.zenkakko_mode);
}

// ------------------------------------------------------------ errors

struct ErrCase {
  // This is a std::string, unlike the script in the other case types, because one entry is built
  // at run time by Repeat.
  std::string script;
  const char* title;
  std::string text;
};

TEST(VariableCommands, Errors) {
  const char* syn = "语法错误";
  const char* err = "错误";
  // Dividing INT32_MIN by -1 would give 2147483648, which does not fit, so it is an error, while
  // mod with the same operands gives 0 above. mov3 from %4094 reaches 4094, 4095 and then 4096,
  // and the message names that last number. A dim of 2 allows index 2 but refuses 3. The 51 spi
  // lines are one more than the list accepts.
  const ErrCase cases[] = {
      {"div %1,0", "０除算エラー", "０で除算しました。"},
      {"mod %1,0", "０除算エラー", "０で剰余演算しました。"},
      {"mov %1,-2147483647-1\ndiv %1,-1", err, "除算が溢れました（-2147483648 / -1）。"},
      {"mov 1,2", syn, "movの第一引数は数字／文字変数／配列です。"},
      {"mov3 $1,1,2,3", syn, "mov3の第一引数は数字変数です。"},
      {"mov10 1,1,2,3,4,5,6,7,8,9,10", syn, "mov10の第一引数は数字変数です。"},
      {"add 1,2", syn, "addの第一引数は数字／文字変数です。"},
      {"sub $1,1", syn, "subの第一引数は数字変数です。"},
      {"rnd2 $1,1,2", syn, "rnd2の第一引数は数字変数です。"},
      {"tan 1,2", syn, "tanの第一引数は数字変数です。"},
      {"cmp $1,\"a\",\"b\"", syn, "cmpの第一引数は数字変数です。"},
      {"getversion $1", syn, "getversionの第一引数は数字変数です。"},
      {"inc $1", syn, "incの引数は数字変数です。"},
      {"dec 1", syn, "decの引数は数字変数です。"},
      {"mid %1,\"a\",0,1", syn, "midの第一引数は文字変数です。"},
      {"itoa %1,5", syn, "itoaの第一引数は文字変数です。"},
      {"itoa2 %1,5", syn, "itoa2の第一引数は文字変数です。"},
      {"atoi $1,\"5\"", syn, "atoiの第一引数は数字変数です。"},
      {"date $1,%2,%3", syn, "dateの第一引数は数字変数です。"},
      {"date %1,$2,%3", syn, "dateの第ニ引数は数字変数です。"},
      {"time %1,%2,3", syn, "timeの第三引数は数字変数です。"},
      {"movl %1,2", err, "movlの第一引数は?数字です。"},
      {"dim ?1[2]\nmovl ?1,1,2", syn, "该有逗号的地方没有逗号。"},
      {"dim 5[3]", err, "Dim文の第一引数は~数字です。"},
      {"dim ?1[2]\ndim ?1[3]", err, "配列変数の二重宣言です。"},
      {"mov ?3[0],1", err, "未宣言の配列変数を使いました。"},
      {"dim ?1[2]\nmov ?1[3],1", err, "配列の添字が宣言された範囲を超えています（第1次元 最大値2 指定値3）"},
      {"split \"a,b\",\",,\",$1", err, "splitの分割文字は一文字です"},
      {"split \"a\",\"\",$1", err, "splitの分割文字は一文字です"},
      {"splitnum \"a\",\",\",1,?1", err, "splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）"},
      {"numalias foo,1\nnumalias FOO,2", err, "数字エイリアスfooが二重定義されています。"},
      {"stralias bar,\"x\"\nstralias bar,\"y\"", err, "文字列エイリアスbarが二重定義されています。"},
      {"numalias ,1", syn, "numaliasの第一引数はエイリアス名です。"},
      {"rnd %1,0", err, "rndの第二引数は1以上でなければなりません（指定値0）。"},
      {"mov %4096,1", err, "変数番号4096は範囲外です（0～4095）。"},
      {"mov3 %4094,1,2,3", err, "変数番号4096は範囲外です（0～4095）。"},
      {"chkdbg $1", syn, "chkdbgの第一引数は数字変数です。"},
      {Repeat("spi \"a.spi\"", 51), err, "SPI設定が多すぎます。"},
  };
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun run = RunBody(c.script);
    // Title and full message are both compared, so a change of wording or of a number inside a
    // message fails here. These checks do not stop the loop, so the remaining cases still run.
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
  }
}

// ------------------------------------------------------------ definitions

TEST(DefinitionCommands, Switches) {
  // Pointers to members let one loop cover every switch. A new switch added to this table is also
  // checked for being off under all the other commands.
  const std::pair<const char*, bool Settings::*> cases[] = {
      {"errorsave", &Settings::error_save},
      {"noloaderror", &Settings::no_load_error},
      {"nodv", &Settings::no_dv_error},
      {"ctrlalt", &Settings::ctrl_alt_skip},
      {"noteraseman", &Settings::no_erase_man},
      {"mode_wave_demo", &Settings::mode_wave_demo},
      {"mode_vesk", &Settings::mode_vesk},
      {"mode_pellix", &Settings::mode_pellix},
      {"mode_ext", &Settings::mode_ext},
  };
  for (const auto& [command, member] : cases) {
    SCOPED_TRACE(command);
    ScriptRun run = RunBody(command);
    ASSERT_EQ(run.error_title, "") << run.error_text;
    EXPECT_TRUE(run.engine->settings.*member);
    // Only the switch of this command is on.
    for (const auto& [other, other_member] : cases)
      if (other_member != member) {
        // Two commands that set the same field by mistake would pass the check above and fail
        // here.
        EXPECT_FALSE(run.engine->settings.*other_member) << other;
      }
  }
}

TEST(DefinitionCommands, CaptionVersionBackgroundAndPlugins) {
  // $1 is overwritten after caption to show that the title does not follow the variable. The 49
  // repeated spi lines plus the last one make 50 entries, the largest number accepted.
  ScriptRun run = RunBody(
      "mov $1,\"タイトル\"\ncaption $1+\"!\"\nmov $1,\"x\"\n"
      "versionstr \"Game 1.0\",\"by us\"\n"
      "bgalia 10,20,300,200\n" +
      Repeat("spi \"AX.SPI\"", 49) + "spi \"Plugア.SPI\"\nchkdbg %7");
  ASSERT_EQ(run.error_title, "") << run.error_text;
  const Settings& s = run.engine->settings;
  // The caption keeps the value at the time of the command, in game bytes.
  EXPECT_EQ(s.caption, "\x83\x5e\x83\x43\x83\x67\x83\x8b!");
  EXPECT_EQ(s.version_line1, "Game 1.0");
  EXPECT_EQ(s.version_line2, "by us");
  EXPECT_TRUE(s.bg_area_set);
  EXPECT_EQ(s.bg_area.x, 10);
  EXPECT_EQ(s.bg_area.y, 20);
  EXPECT_EQ(s.bg_area.w, 300);
  EXPECT_EQ(s.bg_area.h, 200);
  // This has to stop the test on failure, because the checks below index entries 0 and 49.
  ASSERT_EQ(s.spi_list.size(), 50u);
  EXPECT_EQ(s.spi_list[0], "ax.spi");
  // Only single-byte letters are lowered: the trail byte 0x41 of ア stays.
  EXPECT_EQ(s.spi_list[49], "plug\x83\x41.spi");
  EXPECT_EQ(run.host->title(), "タイトル!");
  EXPECT_EQ(run.num(7), 0);  // no debug marker file in the game folder
}

TEST(DefinitionCommands, ChkdbgSeesTheMarkerFile) {
  RunConfig cfg;
  // The file is empty: its presence alone makes chkdbg store 1, against the 0 in the test before,
  // where no such file is supplied.
  cfg.files["58027704"] = "";
  ScriptRun run = RunScriptWith("*define\nchkdbg %300\ngame\n*start\nend\n", cfg);
  ASSERT_EQ(run.error_title, "") << run.error_text;
  EXPECT_EQ(run.num(300), 1);  // global: kept across the reset before *start
}

}  // namespace
}  // namespace tvl
