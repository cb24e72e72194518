// The script lint: a table of broken scripts, each with the report lines it
// must give, and scripts that must come out clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/lint.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/os.h"

namespace tvl {
namespace {

// A throwaway game folder for one test. Write fills it, Lint runs the checker over it and flattens
// each finding to one string, and the destructor deletes the whole tree. A copy would share the
// same dir and delete it twice, so keep one object per scope.
struct Game {
  std::string dir = MakePrivateTempDir();
  ~Game() { RemoveTree(dir); }
  // With script true the UTF-8 literal is converted to GBK, the code page that Lint sets. Pass
  // false to store the bytes unchanged, for asset files or for a script meant to stay UTF-8.
  void Write(const std::string& name, const std::string& utf8, bool script = true) {
    // A name such as "bg/a.png" needs its bg folder made before the file can be written; plain
    // names go straight into dir.
    if (name.find('/') != std::string::npos)
      std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    WriteHostFile(dir + "/" + name, script ? FromUtf8(utf8, CodePage::Gbk) : utf8);
  }
  // Findings become "file:line: message" in the order LintGame returns them, so a test can compare
  // the whole report with a list of strings.
  std::vector<std::string> Lint() {
    LintOptions o;
    o.game_dir = dir;
    o.code_page = CodePage::Gbk;
    // With detection off, the result cannot depend on how a few non-ASCII bytes in a short script
    // happen to be classified.
    o.detect_code_page = false;
    std::string error;
    std::vector<std::string> out;
    for (const LintFinding& f : LintGame(o, &error)) out.push_back(f.file + ":" + std::to_string(f.line) + ": " + f.message);
    // A startup error joins the same list, so a test that expects an empty list also proves that
    // the lint could start.
    if (!error.empty()) out.push_back("startup: " + error);
    return out;
  }
};

const char kHead[] = "*define\ngame\n*start\n";  // lines 1-3

// One row of the table below. The strings in want must match in number, text and order; an empty
// list means the script must give no report.
struct Case {
  const char* name;
  std::string script;  // 0.txt
  std::vector<std::string> want;
};

TEST(Lint, BrokenScriptsGiveTheirReportLines) {
  const std::string h = kHead;
  const Case cases[] = {
      {"unknown command", h + "mov %1,1\nbogus 1,2\nend\n", {"0.txt:5: unknown command \"bogus\""}},
      {"goto a missing label", h + "goto *nowhere\n", {"0.txt:4: jump to a missing label *nowhere"}},
      {"label in a string", h + "gosub \"*gone\"\nend\n", {"0.txt:4: jump to a missing label *gone"}},
      {"select on two lines", h + "select \"a\",*a,\n       \"b\",*gone\n*a\nend\n",
       {"0.txt:5: jump to a missing label *gone"}},
      {"if then goto", h + "if %1 == 0 goto *away\nend\n", {"0.txt:4: jump to a missing label *away"}},
      {"lchk condition", h + "if lchk *seen goto *start\nend\n", {"0.txt:4: jump to a missing label *seen"}},
      {"label table", h + "tablegoto %1,*start,*nope,*start\n", {"0.txt:4: jump to a missing label *nope"}},
      {"trap", h + "trap *skipped\nend\n", {"0.txt:4: jump to a missing label *skipped"}},
      {"duplicate label", h + "*scene\nend\n*Scene\nend\n",
       {"0.txt:6: duplicate label *scene (first defined at 0.txt:4)"}},
      {"number where a variable goes", h + "mov 5,1\nend\n",
       {"0.txt:4: `mov` takes %v,n or $v,s: argument 1 is of the wrong kind: 5"}},
      {"string where a number goes", h + "wait \"100\"\nend\n",
       {"0.txt:4: `wait` takes n: argument 1 is of the wrong kind: \"100\""}},
      {"missing comma", h + "mov %1 5\nend\n", {"0.txt:4: `mov` takes %v,n or $v,s; 1 argument given (a comma missing?)"}},
      {"too many arguments", h + "inc %1,2\nend\n", {"0.txt:4: `inc` takes %v; 2 arguments given"}},
      {"comma at the end", h + "mov %1,\nend\n", {"0.txt:4: an argument is missing after the comma"}},
      {"unclosed string", h + "mov $1,\"abc\nend\n", {"0.txt:4: unclosed string: no closing \" on this line"}},
      {"text in the define block", "*define\n你好。\ngame\n*start\nend\n",
       {"0.txt:2: text line in the define block (before `game`): 你好。"}},
      {"no game", "*define\ncaption \"x\"\n*start\nend\n",
       {"0.txt:1: the define block never reaches `game` (no `game` command in the script)"}},
      {"no start", "*define\ngame\n*begin\nend\n", {"0.txt:1: the script has no *start label (where the game begins)"}},
      {"a list left on its own line", h + "select \"a\",*start\n,\"b\",*start\n",
       {"0.txt:5: this line is neither a command nor text (it starts with ','): ,\"b\",*start"}},
      {"English text may start with a quote", h + "english\n\"Hello,\" she said.\nend\n", {}},
      {"junk after the arguments", h + "mov %1,1 )\nend\n",
       {"0.txt:4: unexpected text after the command's arguments: )"}},
      {"unreadable argument", h + "mov %1,)\nend\n", {"0.txt:4: an argument cannot be read here: )"}},
      {"comma the menu font needs", "*define\nmenusetwindow 24,24,2,8,1,1\ngame\n*start\nend\n",
       {"0.txt:2: `menusetwindow` needs a comma after its sixth number, even without the colour"}},
      {"defsub without its label", "*define\ndefsub hop\ngame\n*start\nhop\nend\n",
       {"0.txt:2: `defsub hop` has no label *hop for its body"}},
      {"missing picture", h + "bg \"bg/none.png\",1\nlsp 1,\":a/2,100,0;pic/gone.png\",0,0\nend\n",
       {"0.txt:4: picture file not found (neither loose nor in an archive): bg/none.png",
        "0.txt:5: picture file not found (neither loose nor in an archive): pic/gone.png"}},
      {"missing picture named by an alias", "*define\nstralias title,\"bg/title.png\"\ngame\n*start\nbg title,1\nend\n",
       {"0.txt:5: picture file not found (neither loose nor in an archive): bg/title.png"}},
      {"missing movie", h + "mpegplay \"op.mpg\",1\nmpegplay2 %1,\"ed.mpg\",0\nend\n",
       {"0.txt:4: movie file not found (neither loose nor in an archive): op.mpg",
        "0.txt:5: movie file not found (neither loose nor in an archive): ed.mpg"}},
      {"missing mask of an effect", "*define\neffect 2,18,500,\"mask.png\"\ngame\n*start\nend\n",
       {"0.txt:2: picture file not found (neither loose nor in an archive): mask.png"}},
      {"missing sounds", h + "dwave 1,\"se/x.wav\"\nbgm \"(44100)bgm/loop.ogg\"\ndv001\nend\n",
       {"0.txt:4: sound file not found (neither loose nor in an archive): se/x.wav",
        "0.txt:5: sound file not found (neither loose nor in an archive): bgm/loop.ogg",
        "0.txt:6: sound file not found (neither loose nor in an archive): voice\\001.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps files of an earlier script out of the next one. Only 0.txt
    // is written, so every picture, sound or movie a case names is missing.
    Game g;
    g.Write("0.txt", c.script);
    EXPECT_EQ(g.Lint(), c.want);
  }
}

TEST(Lint, ReportsNameTheNumberedFileAndItsLine) {
  Game g;
  g.Write("0.txt", "*define\ngame\n*start\ngoto *two\n");
  g.Write("2.txt", "*two\n;comment\nbogus\nend\n");
  g.Write("05.txt", "oops\n");  // on the first byte of a padded file
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(g.Lint(), (std::vector<std::string>{"2.txt:3: unknown command \"bogus\"", "05.txt:1: unknown command \"oops\""}));
}

TEST(Lint, ReadsUtf8ScriptsAsTheEngineDoes) {
  Game g;
  g.Write("0.txt", "*define\ngame\n*start\n「你好」\nbogus\nend\n", false);  // UTF-8 bytes as written
  LintOptions o;
  o.game_dir = g.dir;
  std::string error;
  std::vector<LintFinding> found = LintGame(o, &error);
  EXPECT_EQ(error, "");
  // This stops the test before found[0] is read from an empty list.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line, 5);
  EXPECT_EQ(found[0].message, "unknown command \"bogus\"");
}

TEST(Lint, NoScriptIsAStartupError) {
  Game g;
  // The folder is not empty, but this name is none of the script names listed in the message, so
  // the error is about names and not about an empty folder.
  g.Write("readme.txt", "not a script");
  std::vector<std::string> out = g.Lint();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "startup: no script found in " + g.dir +
                        " (looked for 0.txt … 99.txt, 00.txt … 09.txt, tvlnsrc.zat, tvlnsrc.dat)");
}

TEST(Lint, ValidScriptsAreClean) {
  Game g;
  // The one-byte contents are no real pictures or sounds; the expected empty report rests on the
  // names being found. Each file here serves a reference below, such as voice/007.wav for dv007.
  g.Write("bg/a.png", "x", false);
  g.Write("SE/Click.WAV", "x", false);  // names match in any letter case
  g.Write("voice/007.wav", "x", false);
  g.Write("pic/mask.bmp", "x", false);
  // The script crowds many accepted forms together, so a new false report shows up here. When
  // extending it, define each label it jumps to and write each asset it names. The path
  // "se\\click.wav" also checks that a backslash works as a folder separator.
  g.Write("0.txt",
          ";mode800\n"
          "*define\n"
          "numalias hero,10\n"
          "stralias pic,\"bg/a.png\"\n"
          "defsub greet\n"
          "effect 2,10,500\n"
          "effect 3,18,800,\"pic/mask.bmp\"\n"
          "menusetwindow 24,24,2,8,1,1,\n"
          "menusetwindow 24,24,2,8,1,1,#606070\n"
          "rmenu \"存档\",save,\n"
          "      \"结束\",end\n"
          "game\n"
          "*start\n"
          "mov %hero,3 : mov $1,\"a\"+\"b\" : add $1,$2\n"
          "mov ?1[2][%hero],5\n"
          "for %2=1 to 10 step 2 : inc %3 : next\n"
          "if %1 == 0 && $1 != \"x\" goto *next\n"
          "notif %hero >= 3 mov %4,%hero mod 2 + (3 * -1)\n"
          "*next *also\n"
          "bg pic,2\n"
          "bg \"bg/a.png\",3,400,\"pic/mask.bmp\"\n"
          "bg black,1\n"
          "lsp 5,\":s/24,24,0;#ffffff测试\",10,10\n"
          "lsp 6,\":c;bg/a.png\",0,0,128\n"
          "dwave 1,\"se\\click.wav\"\n"
          "dv007\n"
          "play \"*2\"\n"
          "greet 1,\"x\"\n"
          "_print 1\n"
          "setcolor 1,#ffd890\n"
          "setwindow 8,16,20,8,24,24,0,4,20,1,1,#000000,0,0,639,479\n"
          "setwindow 8,16,20,8,24,24,0,4,20,1,1,\":a;bg/a.png\",0,300\n"
          "select \"a\",*next,\n"
          "       \"b\",*also\n"
          "「台词」@\n"
          "<链接>的文字\n"
          "!w300「再一句」\\\n"
          "~\n"
          "jumpb\n"
          "trap off\n"
          "end\n"
          "*greet\n"
          "getparam %5,$5\n"
          "return\n");
  EXPECT_EQ(g.Lint(), std::vector<std::string>{});
}

TEST(Lint, TheDemoIsClean) {
  LintOptions o;
  // Game must not be pointed at this folder, since its destructor would delete the demo from the
  // source tree. The findings are flattened by hand instead.
  o.game_dir = std::string(TVL_SOURCE_DIR) + "/examples/demo";
  std::string error;
  std::vector<std::string> out;
  for (const LintFinding& f : LintGame(o, &error)) out.push_back(f.file + ":" + std::to_string(f.line) + ": " + f.message);
  // Checked apart from the findings, because a lint that failed to start could return none and
  // look like a pass.
  EXPECT_EQ(error, "");
  EXPECT_EQ(out, std::vector<std::string>{});
}

}  // namespace
}  // namespace tvl
