// The command reference (docs/commands.md): an entry for every registered
// command, and the line of advice that script errors take from it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/command_reference.h"
#include "commands/command_table.h"
#include "core/error_hint.h"
#include "script/script_source.h"
#include "engine_harness.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScript;
using test::RunScriptWith;
using test::ScriptRun;

// Checks one direction of the match, from the command table to the reference; the next test checks
// the other. Names without an entry are gathered first, so one failure lists them together instead
// of stopping at the first.
TEST(CommandReference, EveryRegisteredCommandHasAnEntry) {
  std::vector<std::string> missing;
  for (const std::string& name : BuiltinCommands().names())
    if (CommandForms(name).empty()) missing.push_back(name);
  std::string list;
  for (const std::string& n : missing) list += " " + n;
  EXPECT_TRUE(missing.empty()) << "commands without an entry in docs/commands.md:" << list;
  // Guards the loop above against passing on nothing: with an empty or badly shrunken table,
  // `missing` would be empty too.
  EXPECT_GT(BuiltinCommands().names().size(), 300u);
}

// The reverse direction: an entry left behind after a command is renamed or removed fails here, as
// does one with no meaning or one that has no group.
TEST(CommandReference, EveryEntryNamesARegisteredCommandWithAMeaning) {
  std::set<std::string> registered(BuiltinCommands().names().begin(), BuiltinCommands().names().end());
  for (const CommandForm& f : CommandReference()) {
    EXPECT_TRUE(registered.count(f.name)) << "docs/commands.md names an unknown command: " << f.name;
    EXPECT_FALSE(f.meaning.empty()) << f.name;
    EXPECT_FALSE(f.group.empty()) << f.name;
  }
}

// The sample mixes three good entries with lines that must be dropped: plain text, and a
// backquoted name without the dash. The `bgmstop` line ends in "\r\n", so its exact meaning "stops
// it" also proves that the carriage return is cut off.
TEST(CommandReference, ParsesEntryLines) {
  const auto forms = ParseCommandReference(
      "# Title\n\n## Sound (src/sound)\n\n- `bgm` s — plays music\n- `bgmstop` — stops it\r\n"
      "not an entry\n- `broken` no dash\n## Text (src/text)\n- `br` — a line break\n");
  // ASSERT, because the indexing below would run past the end if fewer forms came back.
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[0].name, "bgm");
  EXPECT_EQ(forms[0].args, "s");
  EXPECT_EQ(forms[0].meaning, "plays music");
  EXPECT_EQ(forms[0].group, "Sound (src/sound)");
  EXPECT_EQ(forms[1].args, "");
  EXPECT_EQ(forms[1].meaning, "stops it");
  // An entry takes the nearest "## " heading above it, so `br` falls under the second one while
  // `bgm` keeps the first.
  EXPECT_EQ(forms[2].group, "Text (src/text)");
}

// A command may have several forms; they share one line, joined by "; or ". Comparing find() with
// 0 requires the line to start with that text. An unknown name gives an empty string.
TEST(CommandReference, UsageLineListsEveryForm) {
  const std::string mov = CommandUsageLine("mov");
  EXPECT_EQ(mov.find("`mov` takes %v,n: "), 0u) << mov;
  EXPECT_NE(mov.find("; or $v,s: "), std::string::npos) << mov;
  EXPECT_EQ(CommandUsageLine("br").find("`br` takes no arguments: "), 0u);
  EXPECT_EQ(CommandUsageLine("nosuchcommand"), "");
}

// `text` must match the whole error text, while `hint` is only a prefix, so the wording of a
// command's meaning can change without touching these cases.
struct HintCase {
  const char* name;
  const char* script;  // whole script
  const char* text;    // the error text, unchanged
  const char* hint;    // the start of the line of advice
};

TEST(ErrorHint, FindsTheCommandOfTheStatement) {
  struct Case {
    const char* line;  // the position is the end of the line
    const char* word;
  };
  // The expected word is the command being carried out at that position, not the first word of the
  // line: `goto` wins over `if`, `add` over the `mov` before the colon, and a label in front is
  // skipped.
  const Case cases[] = {
      {"mov %1,2", "mov"},
      {"if %1==2 goto *x", "goto"},
      {"mov %1,abc", "mov"},             // an alias after a comma is an operand
      {"mov %1,2 + abc", "mov"},         // and after an operator
      {"mov %1,2:add %1", "add"},
      {"mov $1,\"goto x\"", "mov"},      // words in a string are text
      {"_lsp 1", "lsp"},
      {"*here bg \"x\"", "bg"},
      {"\xa1\xb8wait here\xa1\xb9", ""},  // a text line names no command
      {"bogus 1", ""},                   // no such command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Engine e;
    // Needed for the text-line case: its bytes A1 B8 and A1 B9 are corner brackets in GBK, but
    // single half-width katakana in CP932.
    e.code_page = CodePage::Gbk;
    LoadScriptFromMemory(e, std::string("*define\n") + c.line);
    EXPECT_EQ(StatementCommandAt(e, e.script.length() - 1), c.word);
  }
}

TEST(ErrorHint, FollowsTheTextOfTheError) {
  const HintCase cases[] = {
      {"missing comma", "*define\ngame\n*start\nmov %1 5\n", "该有逗号的地方没有逗号。", "`mov` takes %v,n: "},
      {"missing comma, second form", "*define\ngame\n*start\nsetcolor 1 #ffffff\n", "该有逗号的地方没有逗号。",
       "`setcolor` takes n,#c: "},
      {"command after if", "*define\ngame\n*start\nif %1 == 0 goto 12\n",
       "ラベル名が来るべきところにラベル名が来ませんでした。", "`goto` takes *l: "},
      {"second statement of a line", "*define\ngame\n*start\nmov %1,2:add %1\n", "该有逗号的地方没有逗号。",
       "`add` takes %v,n: "},
      {"unknown command", "*define\ngame\n*start\nbogus 1\n", "不正な命令\"bogus\"です。",
       "No built-in command has this name"},
      {"define block without game", "*define\ncaption \"x\"\n", "已到达文件末尾。",
       "The define block never reached `game`"},
      {"text in the define block", "*define\n*start\n「あ」\n", "*defineブロックには、表示文はおけません。",
       "A text line stands in the define block"},
      {"no define label", "*start\nend\n", "标签*define不存在", "The script must start with the label *define"},
      {"end of the game phase", "*define\ngame\n*start\nmov %1,1\n", "已到达文件末尾。",
       "The script ran past its last line"},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = RunScriptWith(c.script);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.error_text, c.text);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(run.error_hint.rfind(c.hint, 0), 0u) << run.error_hint;
    // The message: the text, the advice on the next line, then the report.
    EXPECT_EQ(run.error_message.rfind(run.error_text + "\n" + run.error_hint + "\n\n", 0), 0u) << run.error_message;
  }
}

// `twice 4` enters *twice, where `mul %1 2` lacks its comma. The advice must describe `mul`, the
// statement that failed, and not the user command that led there.
TEST(ErrorHint, InsideAUserCommandNamesTheBuiltinThatFailed) {
  ScriptRun run =
      RunScriptWith("*define\ndefsub twice\ngame\n*twice\ngetparam %1\nmul %1 2\nreturn\n*start\ntwice 4\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.error_text, "该有逗号的地方没有逗号。");
  EXPECT_EQ(run.error_hint.find("`mul` takes %v,n: "), 0u) << run.error_hint;
}

TEST(ErrorHint, EndOfTheScriptNamesTheLastRealFile) {
  RunConfig cfg;
  cfg.script_files = {{"0.txt", "*define\ngame\n"}, {"2.txt", "*start\nmov %1,1\n;the end\n"}};
  ScriptRun run = RunScriptWith("", cfg);
  EXPECT_EQ(run.error_text, "已到达文件末尾。");
  // The last line of 2.txt is a comment, yet it counts: *start is 1, `mov` 2 and `;the end` 3. The
  // leading blank line ties the match to the start of the report after the advice.
  EXPECT_NE(run.error_message.find("\n\n2.txt line:3\n"), std::string::npos) << run.error_message;
  EXPECT_EQ(run.error_message.find("99.txt"), std::string::npos) << run.error_message;

  // Without a final line feed the last line is still the one reported.
  cfg.script_files = {{"00.txt", "*define\ngame\n*start\nmov %1,1"}};
  // The second run replaces the file list, leaving one file whose fourth line, `mov %1,1`, ends
  // without "\n".
  ScriptRun unpadded = RunScriptWith("", cfg);
  EXPECT_NE(unpadded.error_message.find("\n\n00.txt line:4\n"), std::string::npos) << unpadded.error_message;
}

}  // namespace
}  // namespace tvl
