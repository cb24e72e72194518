// The file, registry and program commands, run through the whole engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "commands/file_commands.h"
#include "engine_harness.h"
#include "platform/process.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

// Both parts are pasted in as given, so a body or define text must end with its own line feed:
// Game("csvwrite 1\n") gives "*define\ngame\n*start\ncsvwrite 1\nend\n". Without that line feed
// the last statement would run into the "end" added here.
std::string Game(std::string_view body, std::string_view define = "") {
  std::string s = "*define\n";
  s += define;
  s += "game\n*start\n";
  s += body;
  s += "end\n";
  return s;
}

// Runs a script in an existing game folder (kept afterwards).
ScriptRun RunIn(const std::string& dir, std::string_view script, CodePage cp = CodePage::Sjis) {
  ScriptRun r;
  r.dir = dir;
  // The destructor of ScriptRun removes the folder unless keep_dir is set. The caller owns the
  // folder here, can run it again, and has to remove it.
  r.keep_dir = true;
  // Replaces the script of an earlier run; whatever else that run left in the folder, such as a
  // save folder, stays for this one.
  WriteHostFile(dir + "/0.txt", FromUtf8(script, cp));
  r.host = std::make_unique<HeadlessHost>();
  r.host->SetMaxMs(600000);
  r.engine = std::make_unique<Engine>();
  StartOptions opt;
  opt.game_dir = dir;
  opt.code_page = cp;
  PrepareEngine(*r.engine, *r.host, opt);
  // Set between PrepareEngine and RunToEnd, as in RunScriptWith. The temporary folder lies inside
  // the game folder, so it goes when that is removed.
  r.engine->temp_dir = dir + "/.tmp";
  r.engine->options.quiet_errors = true;
  r.exit_code = RunToEnd(*r.engine);
  // Just the title and the text are copied; error_message and error_hint stay empty in a run made
  // here.
  r.error_title = r.engine->last_error.title;
  r.error_text = r.engine->last_error.text;
  return r;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// ------------------------------------------------------------------ CSV

TEST(CsvFiles, ScrambledRoundTripKeepsDoubleByteText) {
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.keep_dir = true;
  // The row written as 7+8 shows that csvwrite stores the value of an expression, 15, and not its
  // text. The "c" in the mode has to be given for writing and again for reading, as it turns the
  // scrambling on.
  ScriptRun r = RunScriptWith(Game("mov $1,\"汉字与数据\"\n"
                                   "csvopen \"save.csv\",\"wc\"\n"
                                   "csvwrite \"第一行\",-42,$1\n"
                                   "csvwrite 7+8,\"表格\"\n"
                                   "csvclose\n"
                                   "csvopen \"save.csv\",\"rc\"\n"
                                   "csvread $2,%3,$4\n"
                                   "csvread %5,$6\n"
                                   "csveof %7\n"
                                   "csvclose\n"),
                              cfg);
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.str(2), "第一行");
  EXPECT_EQ(r.num(3), -42);
  EXPECT_EQ(r.str(4), "汉字与数据");
  EXPECT_EQ(r.num(5), 15);
  EXPECT_EQ(r.str(6), "表格");
  // The expected bytes below have a line end between the rows but none after the last one. Reading
  // the last field therefore runs into the end of the file, and csveof gives 1 straight away.
  EXPECT_EQ(r.num(7), 1);
  // The file holds every byte XORed with the key, separators and line end
  // included.
  std::string plain = FromUtf8("第一行,-42,汉字与数据\r\n15,表格", CodePage::Gbk);
  // The key is applied after the conversion to GBK, so the two bytes of a double-byte character
  // are changed one by one.
  for (char& c : plain) c = static_cast<char>(static_cast<uint8_t>(c) ^ CsvKey());
  EXPECT_EQ(r.file("save.csv"), plain);
  RemoveTree(r.dir);
}

TEST(CsvFiles, FieldRules) {
  RunConfig cfg;
  // One line for each csvread below. The script opens it as "T.CSV", so the lookup also has to
  // ignore case.
  cfg.files["t.csv"] = "a,b,c\r\n 1 ,\t-2\t, 3x\r\nnext line,,\n" + std::string(600, 'z') + ",end";
  ScriptRun r = RunScriptWith(Game("csvopen \"T.CSV\",\"r\"\n"
                                   "csvread $1,$2,$3\n"
                                   "csvread %4,%5,%6\n"
                                   "csvread $7,%8,$9\n"
                                   "csvread $10,$11\n"
                                   "csvclose\n"),
                              cfg);
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.str(1), "a");
  EXPECT_EQ(r.str(2), "b");
  EXPECT_EQ(r.str(3), "c");  // the carriage return is dropped
  EXPECT_EQ(r.num(4), 1);    // blanks are dropped from numeric fields
  EXPECT_EQ(r.num(5), -2);
  // The field is " 3x" with a carriage return: the number ends at the first character that cannot
  // belong to it, which leaves 3 and raises no error.
  EXPECT_EQ(r.num(6), 3);
  EXPECT_EQ(r.str(7), "next line");  // blanks stay in string fields
  EXPECT_EQ(r.num(8), 0);            // an empty field is 0
  EXPECT_EQ(r.str(9), "");
  EXPECT_EQ(r.str(10), std::string(511, 'z'));  // a field keeps 511 bytes
  // The 89 bytes past the limit (600 - 511) are dropped and do not spill into the next field, so
  // $11 starts after the comma.
  EXPECT_EQ(r.str(11), "end");
}

TEST(CsvFiles, EndOfFileOnlyAfterAReadMeetsIt) {
  RunConfig cfg;
  // The two files differ only in the last line feed. In a.csv the field "y" stops at that line
  // feed, so csveof still gives 0 and one more read, which yields an empty string, is needed to
  // meet the end. In b.csv the read of "y" itself reaches the end and csveof gives 1 at once.
  cfg.files["a.csv"] = "x,y\n";
  cfg.files["b.csv"] = "x,y";
  ScriptRun r = RunScriptWith(Game("csvopen \"a.csv\",\"r\"\n"
                                   "csveof %1\n"
                                   "csvread $1,$2\n"
                                   "csveof %2\n"
                                   "csvread $3\n"
                                   "csveof %3\n"
                                   "csvclose\n"
                                   "csvopen \"b.csv\",\"r\"\n"
                                   "csvread $4,$5\n"
                                   "csveof %4\n"
                                   "csvclose\n"),
                              cfg);
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.num(2), 0);
  EXPECT_EQ(r.num(3), 1);
  EXPECT_EQ(r.str(3), "");
  EXPECT_EQ(r.str(5), "y");
  EXPECT_EQ(r.num(4), 1);
}

TEST(CsvFiles, WriteItemsAliasesAndErrors) {
  RunConfig cfg;
  // One item of each kind: a numeric variable, a string alias, a number alias and a string
  // variable that was never set. The last one is written as an empty field, which is why the
  // expected row ends with a comma.
  ScriptRun r = RunScriptWith(Game("csvopen \"o.csv\",\"w\"\n"
                                   "mov %1,5\n"
                                   "csvwrite %1,name,count,$2\n"
                                   "csvclose\n",
                                   "stralias name,\"Alice\"\nnumalias count,12\n"),
                              cfg);
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.file("o.csv"), "5,Alice,12,");

  // Titles are compared as well as texts because the commands differ: a variable of the wrong kind
  // is titled 语法错误 by readfile but 错误 by fileexist.
  struct Case {
    const char* body;
    const char* title;
    const char* text;
  } cases[] = {
      {"csvread $1\n", "错误", "csvファイルを開いていません。"},
      {"csvwrite 1\n", "错误", "csvファイルを開いていません。"},
      {"csvopen \"o.csv\",\"w\"\ncsvopen \"p.csv\",\"w\"\n", "错误", "CSVファイルを二つ同時に開こうとしました。"},
      {"csvopen \"missing.csv\",\"r\"\n", "错误", "csvファイルが開けません。"},
      {"csvopen \"o.csv\",\"w\"\ncsvwrite nosuch\n", "错误", "csvwriteの指定が間違っています。"},
      {"csvopen \"o.csv\",\"w\"\ncsvclose\ncsvopen \"o.csv\",\"r\"\ncsvread 3\n", "错误",
       "csvreadの指定が間違っています。"},
      {"csveof $1\n", "语法错误", "csveofの第一引数は数字変数です。"},
      {"readfile %1,\"x\"\n", "语法错误", "readfileの第一引数は文字変数です。"},
      {"fileexist $1,\"x\"\n", "错误", "fileexistの第一引数は数字変数です。"},
      {"getreg %1,\"a\",\"b\"\n", "语法错误", "getregの第一引数は文字変数です。"},
      {"getini %1,\"a\",\"b\",\"c\"\n", "语法错误", "getiniの第一引数は文字変数です。"},
  };
  // Each case gets a fresh game folder. That is why the csvread case first creates o.csv itself,
  // and why missing.csv cannot be there.
  for (const auto& c : cases) {
    ScriptRun x = RunScriptWith(Game(c.body));
    EXPECT_EQ(x.error_title, c.title) << c.body;
    EXPECT_EQ(x.error_text, c.text) << c.body;
  }
}

// ------------------------------------------------------------- archives

std::string ArchiveBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<ArchiveInput> in;
  for (const auto& [name, data] : entries) {
    ArchiveInput x;
    x.name = name;
    // The data is handed over unpacked, so its unpacked size is simply its length.
    x.unpacked = static_cast<uint32_t>(data.size());
    x.data = Bytes(data);
    in.push_back(std::move(x));
  }
  std::vector<uint8_t> arc;
  std::string err;
  // EXPECT and not ASSERT, because the fatal form needs a function that returns void. After a
  // failure the caller still gets whatever bytes arc holds.
  EXPECT_TRUE(BuildArchive(in, ArchiveFormat::Resource, 0, &arc, &err)) << err;
  return std::string(arc.begin(), arc.end());
}

TEST(ArchivedFiles, CsvReadfileAndFileexistReachTheArchives) {
  RunConfig cfg;
  cfg.keep_dir = true;
  // The length 12 (5 + 1 + 6) has to be passed: built from the bare literal, the string would stop
  // at the NUL and the hidden part would never reach the archive.
  cfg.files["arc.tva"] = ArchiveBytes({{"data\\table.csv", "left,right\n9\n"},
                                       {"data\\note.txt", std::string("hello\0hidden", 12)}});
  // The engine's private temporary folder (made at start-up by the engine).
  cfg.setup = [](Engine& e) { std::filesystem::create_directories(e.temp_dir); };
  // The "tva" line in the define part turns archive mode on. The files exist only inside arc.tva,
  // so each hit below must come from there; "DATA\note.txt" also shows that entry names match
  // without regard to case.
  ScriptRun r = RunScriptWith(Game("csvopen \"data\\table.csv\",\"r\"\n"
                                   "csvread $1,$2\n"
                                   "csvread %3\n"
                                   "csvclose\n"
                                   "readfile $4,\"DATA\\note.txt\"\n"
                                   "mov $5,\"kept\"\n"
                                   "readfile $5,\"data\\none.txt\"\n"
                                   "fileexist %6,\"data\\note.txt\"\n"
                                   "fileexist %7,\"data\\none.txt\"\n",
                                   "tva\n"),
                              cfg);
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.str(1), "left");
  EXPECT_EQ(r.str(2), "right");
  EXPECT_EQ(r.num(3), 9);
  EXPECT_EQ(r.str(4), "hello");  // up to the first NUL byte
  EXPECT_EQ(r.str(5), "kept");   // a missing file changes nothing
  EXPECT_EQ(r.num(6), 1);
  EXPECT_EQ(r.num(7), 0);
  // No extracted copy is left behind.
  size_t left = 0;
  // The iterator throws on a folder that does not exist, hence the test first. Only regular files
  // are counted, so empty folders may remain.
  if (std::filesystem::exists(r.dir + "/.tmp"))
    for (const auto& ent : std::filesystem::recursive_directory_iterator(r.dir + "/.tmp"))
      left += ent.is_regular_file() ? 1 : 0;
  EXPECT_EQ(left, 0u);
  RemoveTree(r.dir);

  // Without archive mode fileexist sees only loose files.
  RunConfig off;
  // The same archive as above, but the script has no "tva" line, so the 0 for data\note.txt comes
  // from the mode and not from the archive.
  off.files["arc.tva"] = cfg.files["arc.tva"];
  off.files["loose.txt"] = "x";
  ScriptRun o = RunScriptWith(Game("fileexist %1,\"data\\note.txt\"\nfileexist %2,\"LOOSE.TXT\"\n"), off);
  EXPECT_EQ(o.num(1), 0);
  EXPECT_EQ(o.num(2), 1);
}

// ------------------------------------------------------------ INI files

TEST(IniFiles, WindowsRules) {
  // [Main] comes back later as [main]. Keys missing from the first block, such as "late", must be
  // found in the second, while for "dup" the first value wins.
  const std::string text =
      "\xEF\xBB\xBF; leading comment\r\n"
      "[Main]\r\n"
      "Name = Torvellan \r\n"
      "path=C:\\games\\a=b\r\n"
      "quoted=\"  spaced  \"\r\n"
      "single='x'\r\n"
      "half=\"open\r\n"
      "inline=value ; not a comment\r\n"
      "; commented=1\r\n"
      "no equals line\r\n"
      "dup=first\r\n"
      "dup=second\r\n"
      "empty=\r\n"
      "  [ Other Section ]  \r\n"
      "name=other\r\n"
      "[main]\r\n"
      "late=found\r\n"
      "last=no newline at the end";
  // Blanks around section names, keys and values do not count, whether in the file or in the
  // arguments. A value starts after the first "=", so path keeps its second one; one matching pair
  // of quotes is taken off, but the lone quote of "half" stays; and ";" starts a comment only at
  // the beginning of a line.
  struct Case {
    const char* section;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"main", "NAME", true, "Torvellan"},
      {"MAIN", "path", true, "C:\\games\\a=b"},
      {"Main", "quoted", true, "  spaced  "},
      {"Main", "single", true, "x"},
      {"Main", "half", true, "\"open"},
      {"Main", "inline", true, "value ; not a comment"},
      {"Main", "commented", false, ""},
      {"Main", "; commented", false, ""},
      {"Main", "no equals line", false, ""},
      {"Main", "dup", true, "first"},
      {"Main", "empty", true, ""},
      {"other section", "name", true, "other"},
      {" Other Section ", "Name ", true, "other"},
      {"Main", "late", true, "found"},
      {"main", "last", true, "no newline at the end"},
      {"Other Section", "path", false, ""},
      {"Missing", "name", false, ""},
  };
  for (const auto& c : cases) {
    // The old text shows that a failed lookup empties the value instead of leaving it alone.
    std::string v = "stale";
    EXPECT_EQ(IniLookup(text, c.section, c.key, &v), c.found) << c.section << "/" << c.key;
    EXPECT_EQ(v, c.value) << c.section << "/" << c.key;
  }
}

TEST(IniFiles, GetiniReadsThroughTheResolverAndCutsLongValues) {
  RunConfig cfg;
  // 254 ASCII bytes and a double-byte character that would pass 255.
  cfg.files["Conf/Game.ini"] = "[Setup]\nLong=" + std::string(254, 'v') + "\x88\x9f" + "tail\nShort=ok\n";
  ScriptRun r = RunScriptWith(Game("getini $1,\"conf\\game.INI\",\"setup\",\"long\"\n"
                                   "getini $2,\"conf\\game.ini\",\"SETUP\",\"short\"\n"
                                   "mov $3,\"stale\"\n"
                                   "getini $3,\"conf\\game.ini\",\"setup\",\"none\"\n"
                                   "mov $4,\"stale\"\n"
                                   "getini $4,\"nofile.ini\",\"setup\",\"short\"\n"
                                   "mov %5,4\n"
                                   "getini $%5+1,\"conf\\game.ini\",\"setup\",\"short\"\n"),
                              cfg);
  ASSERT_EQ(r.error_text, "");
  // The double-byte character would take bytes 255 and 256. It is dropped whole, as cutting at 255
  // would leave half of it, so 254 bytes remain.
  EXPECT_EQ(r.engine->vars.str[1], std::string(254, 'v'));
  EXPECT_EQ(r.str(2), "ok");
  // A missing key, and below it a missing file, empties the variable without an error. readfile
  // behaves differently and keeps the old value.
  EXPECT_EQ(r.str(3), "");
  EXPECT_EQ(r.str(4), "");
  EXPECT_EQ(r.str(5), "ok");  // the variable number is an expression
}

// ------------------------------------------------------------- registry

TEST(RegistryStore, ValuesComeFromTheSaveFolderAcrossRuns) {
  // Both runs share this folder. RunScriptWith would make a new one each time, and the store could
  // not carry over.
  const std::string dir = MakePrivateTempDir();
  // The second path differs in case and ends with a backslash. Its value name is in neither run's
  // store, so $2 stays empty both times.
  const std::string script = Game("getreg $1,\"Software\\Maker\\Game\",\"InstallPath\"\n"
                                  "getreg $2,\"software\\maker\\game\\\",\"missing\"\n",
                                  "savedir \"save\"\n");
  // No store exists yet: getreg then gives an empty string and the script goes on.
  ScriptRun first = RunIn(dir, script);
  ASSERT_EQ(first.error_text, "");
  EXPECT_EQ(first.str(1), "");
  EXPECT_EQ(first.str(2), "");
  // The store is written by the player or an installer; the next run reads it.
  std::filesystem::create_directories(dir + "/save");
  // The value name is in lower case here while the script asks for "InstallPath", so names must
  // match without regard to case. The backslashes of the value come back unchanged.
  ASSERT_TRUE(WriteHostFile(dir + "/save/" + kRegistryFile, "[Software\\Maker\\Game]\ninstallpath=D:\\Games\\X\n"));
  ScriptRun second = RunIn(dir, script);
  ASSERT_EQ(second.error_text, "");
  EXPECT_EQ(second.str(1), "D:\\Games\\X");
  EXPECT_EQ(second.str(2), "");
  RemoveTree(dir);
}

// ------------------------------------------------------------- programs

TEST(Programs, CommandLinesSplitLikeWindows) {
  // Backslashes count as escapes only in front of a quote: a\\b keeps both of its own, while in
  // \\\"x the first two become one and the third makes the quote a plain character, giving \"x. An
  // empty pair of quotes is an empty argument, an empty line has no arguments at all, and shell
  // characters are ordinary text.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t\"a b\"  c ", {"prog", "a b", "c"}},
      {"prog \"a \\\"q\\\" b\"", {"prog", "a \"q\" b"}},
      {"prog a\\\\b \\\\\\\"x", {"prog", "a\\\\b", "\\\"x"}},
      {"prog \"\"", {"prog", ""}},
      {"prog ;rm -rf $HOME `x` |y", {"prog", ";rm", "-rf", "$HOME", "`x`", "|y"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// Tests in this fixture start real processes. The switch outlives a single test, so TearDown,
// which runs after a failed assertion too, turns it off again for the tests that expect launches
// to be recorded only.
class RealLaunches : public ::testing::Test {
 protected:
  void SetUp() override { AllowHeadlessLaunches(true); }
  void TearDown() override { AllowHeadlessLaunches(false); }
};

// RunScriptWith writes the tool before it calls setup, which is why setup is the place to make it
// executable.
RunConfig WithTool(const std::string& body) {
  RunConfig cfg;
  cfg.files["tool.sh"] = "#!/bin/sh\n" + body;
  return cfg;
}

// 0755 adds the execute bits. A failure is fatal for this helper alone: the setup that called it
// returns and the script still runs.
void MakeExecutable(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0755), 0); }

TEST_F(RealLaunches, WinexecWaitsForTheProgramAndPassesArgumentsUnchanged) {
  // The pause comes before out.txt is written, so fileexist gives 1 only if winexec really waited.
  // printf repeats its format for each argument, and the "|" marks where each one ends.
  RunConfig cfg = WithTool("sleep 0.2\nprintf '%s|' \"$@\" > out.txt\n");
  // The script file must be executable before the engine runs it.
  cfg.setup = [](Engine& e) { MakeExecutable(e.files.root() + "/tool.sh"); };
  // Script strings cannot hold a double quote; blanks split the arguments.
  ScriptRun r = RunScriptWith(Game("winexec \"tool.sh a;touch$IFS`x` * >b\",1\n"
                                   "fileexist %1,\"out.txt\"\n"),
                              cfg);
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.num(1), 1);
  // Three arguments arrive as typed: the "*" is not expanded, the backquotes run nothing and ">b"
  // redirects nothing. Finding out.txt here also shows that the program runs with the game folder
  // as its working directory.
  EXPECT_EQ(r.file("out.txt"), "a;touch$IFS`x`|*|>b|");
  // Fatal if the count is wrong, because the next lines index the first entry.
  ASSERT_EQ(r.engine->file_cmds.launches.size(), 1u);
  EXPECT_TRUE(r.engine->file_cmds.launches[0].started);
  EXPECT_EQ(r.engine->file_cmds.launches[0].exit_status, 0);
  RemoveTree(r.dir);
}

TEST_F(RealLaunches, WinexecWithoutWaitReturnsAtOnce) {
  // The file appears only after a second, so a 0 from fileexist means the script went on while the
  // tool was still asleep.
  RunConfig cfg = WithTool("sleep 1\n: > late.txt\n");
  cfg.setup = [](Engine& e) { MakeExecutable(e.files.root() + "/tool.sh"); };
  ScriptRun r = RunScriptWith(Game("winexec \"tool.sh\",0\nfileexist %1,\"late.txt\"\n"), cfg);
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.num(1), 0);
  RemoveTree(r.dir);
}

TEST_F(RealLaunches, ExitStatusTwentyEndsTheEngine) {
  RunConfig cfg = WithTool("exit 20\n");
  cfg.setup = [](Engine& e) { MakeExecutable(e.files.root() + "/tool.sh"); };
  // With status 20 the script stops inside winexec: %1 keeps 1, the second mov is never reached,
  // and the engine ends with code 0 and not with an error.
  ScriptRun r = RunScriptWith(Game("mov %1,1\nwinexec \"tool.sh\",1\nmov %1,2\n"), cfg);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.num(1), 1);
  // The counterpart: /bin/true ends with status 0, so the script goes on and %1 becomes 2.
  ScriptRun t = RunScriptWith(Game("winexec \"/bin/true\",1\nmov %1,2\n"));
  EXPECT_EQ(t.error_text, "");
  EXPECT_EQ(t.num(1), 2);
}

TEST(Programs, HeadlessRunsRecordLaunchesWithoutStartingThem) {
  // Outside the RealLaunches fixture nothing is started. winexec with a wait therefore returns as
  // well, and both commands leave a record.
  ScriptRun r = RunScriptWith(Game("shell \"-x http://example.invalid/\"\nwinexec \"/bin/false now\",1\n"));
  ASSERT_EQ(r.error_text, "");
  const auto& l = r.engine->file_cmds.launches;
  ASSERT_EQ(l.size(), 2u);
  // shell passes its whole string as one argument, blanks included, while winexec splits at them.
  // The "./" in front keeps a text that begins with "-" from being read as an option of xdg-open.
  EXPECT_EQ(l[0].argv, (std::vector<std::string>{"xdg-open", "./-x http://example.invalid/"}));
  EXPECT_FALSE(l[0].started);
  EXPECT_EQ(l[1].argv, (std::vector<std::string>{"/bin/false", "now"}));
  EXPECT_FALSE(l[1].started);

  // A document of the game folder is handed over by its absolute path.
  RunConfig cfg;
  cfg.files["Docs/Read Me.html"] = "<p>hi</p>";
  ScriptRun d = RunScriptWith(Game("shell \"docs\\read me.HTML\"\n"), cfg);
  ASSERT_EQ(d.engine->file_cmds.launches.size(), 1u);
  // The path has the spelling found on disk, "Docs/Read Me.html", and not the one the script used.
  EXPECT_EQ(d.engine->file_cmds.launches[0].argv,
            (std::vector<std::string>{"xdg-open", AbsolutePath(d.dir) + "/Docs/Read Me.html"}));
}

// ---------------------------------------------------------- safe writes

TEST(SafeWrites, EveryRefusedPath) {
  // Stands for the world beyond the game folder. The links made in setup lead here, and the same
  // victim file serves all rounds, so it has to survive each of them.
  const std::string outside = MakePrivateTempDir();
  ASSERT_TRUE(WriteHostFile(outside + "/victim.txt", "keep"));
  // Rooted paths, drive letters (also without a backslash, as in c:x.csv), climbs with either
  // separator, links, and the empty name. In a\..\..\x.csv the first ".." only undoes "a"; the
  // second one leaves the game folder.
  const char* names[] = {
      "/tmp/x.csv", "\\x.csv", "C:\\x.csv", "c:x.csv", "..\\x.csv", "../x.csv", "a\\..\\..\\x.csv",
      "sub/../../x.csv", "linkdir\\victim.txt", "linkfile.txt", "",
  };
  const char* commands[] = {"csvopen \"%s\",\"w\"\n", "csvopen \"%s\",\"wc\"\n", "filecreate \"%s\"\n",
                            "fileremove \"%s\"\n"};
  for (const char* cmd : commands) {
    for (const char* name : names) {
      RunConfig cfg;
      // Makes the folder "sub" exist, so that sub/../../x.csv passes through a real folder before
      // it climbs out.
      cfg.files["sub/placeholder"] = "";
      // The links are made in setup because the game folder gets its name only inside
      // RunScriptWith.
      cfg.setup = [&outside](Engine& e) {
        symlink(outside.c_str(), (e.files.root() + "/linkdir").c_str());
        symlink((outside + "/victim.txt").c_str(), (e.files.root() + "/linkfile.txt").c_str());
      };
      // The mov is a marker: a refused command ends the script before it, so %1 must still be 0
      // afterwards.
      const std::string body = Format(cmd, name) + "mov %1,1\n";
      // Removing a linked file name removes the link in the game folder,
      // never the file it points to.
      if (std::string(cmd).rfind("fileremove", 0) == 0 && std::string(name) == "linkfile.txt") {
        ScriptRun r = RunScriptWith(Game(body), cfg);
        EXPECT_EQ(r.error_text, "");
        std::string kept;
        EXPECT_TRUE(ReadHostFile(outside + "/victim.txt", &kept));
        EXPECT_EQ(kept, "keep");
        continue;
      }
      ScriptRun r = RunScriptWith(Game(body), cfg);
      EXPECT_EQ(r.error_title, "错误") << body;
      // Only the fixed part of the message is looked for, as the same check serves all the names
      // and commands.
      EXPECT_NE(r.error_text.find("は書き込めません"), std::string::npos) << body << r.error_text;
      EXPECT_EQ(r.num(1), 0) << body;
      std::string kept;
      EXPECT_TRUE(ReadHostFile(outside + "/victim.txt", &kept)) << body;
      EXPECT_EQ(kept, "keep") << body;
    }
  }
  RemoveTree(outside);
}

TEST(SafeWrites, AllowedWritesStayInTheGameFolder) {
  RunConfig cfg;
  cfg.keep_dir = true;
  // The folder is "Sub" on disk while the script writes "sub". filecreate must use the existing
  // folder, which the exact path Sub/new.txt checks at the end.
  cfg.files["Sub/old.txt"] = "old";
  ScriptRun r = RunScriptWith(Game("filecreate \"sub\\new.txt\"\n"
                                   "fileexist %1,\"SUB\\NEW.TXT\"\n"
                                   "fileremove \"sub\\OLD.txt\"\n"
                                   "fileexist %2,\"sub\\old.txt\"\n"
                                   "fileremove \"never.txt\"\n"),
                              cfg);
  // This also covers the last statement: removing a file that does not exist is no error.
  ASSERT_EQ(r.error_text, "");
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.num(2), 0);
  EXPECT_TRUE(std::filesystem::exists(r.dir + "/Sub/new.txt"));
  EXPECT_FALSE(std::filesystem::exists(r.dir + "/Sub/old.txt"));
  RemoveTree(r.dir);
}

}  // namespace
}  // namespace tvl
