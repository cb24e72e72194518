// The script error report: the file and line of the read position and the
// excerpt of the last lines with their markers; and the debug log.
#include <gtest/gtest.h>

#include <map>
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

// The part of the message after the error text, its line of advice and the
// blank line.
std::string Report(const ScriptRun& run) {
  const std::string head = run.error_text + (run.error_hint.empty() ? "" : "\n" + run.error_hint) + "\n\n";
  if (run.error_message.compare(0, head.size(), head) != 0) return "<no report: " + run.error_message + ">";
  return run.error_message.substr(head.size());
}

std::string Comments(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += ";line" + std::to_string(i) + "\n";
  return s;
}

struct FileCase {
  const char* name;
  std::map<std::string, std::string> files;
  const char* report;
};

TEST(ErrorReport, NamesTheFileAndLine) {
  const std::string start = "*define\ngame\n*start\ngoto *f3\n";
  const std::string file3 = "*f3\n" + Comments(10) + "foo\n";  // foo on line 12
  const FileCase cases[] = {
      {"unpadded file 3", {{"0.txt", start}, {"3.txt", file3}}, "3.txt line:12\n\n|;line9\n|;line10\n>foo"},
      {"padded file 3", {{"0.txt", start}, {"03.txt", file3}}, "03.txt line:12\n\n|;line9\n|;line10\n>foo"},
      // Files 1 and 2 are missing: their line feeds do not count as lines.
      {"missing files before", {{"00.txt", start}, {"2.txt", ";two\n"}, {"3.txt", file3}},
       "3.txt line:12\n\n|;line9\n|;line10\n>foo"},
      {"error in file 0", {{"0.txt", "*define\ngame\n*start\nmov %0,1\nqux 1,2\n"}},
       "0.txt line:5\n\n|*start\n|mov %0,1\n>qux "},
      // On the first line the excerpt starts at the beginning of the script.
      {"first line", {{"0.txt", "*define mov %0,1:zap\n"}}, "0.txt line:1\n*define mov %0,1:zap"},
      {"second line", {{"0.txt", ";x\n*define\nfoo\n"}}, "0.txt line:3\n;x\n|*define\n>foo"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunConfig cfg;
    cfg.script_files = c.files;
    ScriptRun run = RunScriptWith("", cfg);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(Report(run), c.report);
  }
}

TEST(ErrorReport, ExcerptKeepsTheScriptText) {
  ScriptRun run = RunScriptWith("*define\ngame\n*start\n「あ」\nmov %0,1/0\n");
  EXPECT_EQ(run.error_text, "０で除算しました。");
  EXPECT_EQ(Report(run), "0.txt line:5\n\n|*start\n|「あ」\n>mov %0,1/0");
}

TEST(ErrorReport, SingleFileFormCountsLinesOverTheWholeScript) {
  std::string bytes = FromUtf8("*define\ngame\n*start\nfoo\n", CodePage::Sjis);
  for (char& c : bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ kDatKey);
  RunConfig cfg;
  cfg.files = {{"tvlnsrc.dat", bytes}};
  cfg.script_files = {{"notes.md", ""}};
  ScriptRun run = RunScriptWith("", cfg);
  EXPECT_EQ(Report(run), "tvlnsrc.dat line:4\n\n|game\n|*start\n>foo");
}

TEST(ErrorReport, ErrorSaveRunsOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    auto saves = std::make_shared<int>(0);
    RunConfig cfg;
    cfg.setup = [saves](Engine& e) { e.error_save_hook = [saves](Engine&) { ++*saves; }; };
    ScriptRun run = RunScriptWith(std::string("*define\n") + (asked ? "errorsave\n" : "") + "game\n*start\nfoo\n", cfg);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(*saves, asked ? 1 : 0);
  }
}

TEST(ErrorReport, DebugLogTracesCommandsAndAccesses) {
  ScriptRun run = RunScriptWith(
      "*define\nnumalias foo,5\ngame\n*start\ndim ?1[2]\ncreatedebugwindow\ndebuglog 1\n"
      "mov %1,2 : mov %0,%1\nmov %2,?1[0]+[1]+foo\nmov $1,$0\nend\n");
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.file("debuglog.txt"),
            "0.txt line:8 命令:mov\r\n> mov %1,2 : mov %0,%1\r\n"
            "0.txt line:8 命令:mov\r\n> mov %1,2 : mov %0,%1\r\n"
            "数字変数%1へアクセス：値2\n"
            "0.txt line:9 命令:mov\r\n> mov %2,?1[0]+[1]+foo\r\n"
            "配列変数?1へアクセス：値0\n[]内の式の値1\nエイリアスfooへアクセス：値5\n"
            "0.txt line:10 命令:mov\r\n> mov $1,$0\r\n"
            "字符串变量$0访问：值\"\"\n"
            "0.txt line:11 命令:end\r\n> end\r\n");
  EXPECT_EQ(run.num(2), 6);
}

TEST(ErrorReport, SingleStepShowsABoxAfterEachCommand) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) { e.debug.window_open = e.debug.single_step = true; };
  ScriptRun run = RunScriptWith("*define\ngame\n*start\nmov %0,1:mov %1,1\n1\nend\n", cfg);
  ASSERT_EQ(run.error_text, "");
  // game, mov, mov; the text line is no command and end never returns.
  const std::pair<std::string, std::string> box{"单步执行", "单步执行中"};
  EXPECT_EQ(run.host->message_log(), (std::vector<std::pair<std::string, std::string>>(3, box)));
}

}  // namespace
}  // namespace tvl
