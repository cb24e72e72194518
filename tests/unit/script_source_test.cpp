// Script loading (numbered files and the scrambled single file), the
// first-line directives, the label index and jumps to labels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/os.h"
#include "script/readers.h"
#include "script/script_source.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

std::string Sjis(const std::string& utf8) { return FromUtf8(utf8, CodePage::Sjis); }

std::string Scramble(const std::string& utf8, uint8_t key) {
  std::string s = Sjis(utf8);
  for (char& c : s) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
  return s;
}

// A game that stores v in %0.
std::string GameSetting(int v) {
  return "*define\ngame\n*start\nmov %0," + std::to_string(v) + "\nend\n";
}

// Runs a game folder given file by file (bytes as given); no 0.txt is
// added.
ScriptRun RunFolder(std::map<std::string, std::string> files) {
  RunConfig cfg;
  cfg.files = std::move(files);
  cfg.script_files = {{"notes.md", ""}};
  return RunScriptWith("", cfg);
}

struct FormCase {
  const char* name;
  std::map<std::string, std::string> files;
  int32_t expect;
};

TEST(ScriptSource, ChoosesTheScriptForm) {
  const std::string numbered_1 = "*define\ngame\n*start\ngoto *one\n";
  const FormCase cases[] = {
      {"0.txt wins over tvlnsrc.dat", {{"0.txt", Sjis(GameSetting(1))}, {"tvlnsrc.dat", Scramble(GameSetting(2), kDatKey)}}, 1},
      {"00.txt wins over tvlnsrc.zat", {{"00.txt", Sjis(GameSetting(1))}, {"tvlnsrc.zat", Scramble(GameSetting(3), kZatKey)}}, 1},
      {"zat alone", {{"tvlnsrc.zat", Scramble(GameSetting(3), kZatKey)}}, 3},
      {"dat alone", {{"tvlnsrc.dat", Scramble(GameSetting(2), kDatKey)}}, 2},
      {"zat before dat", {{"tvlnsrc.zat", Scramble(GameSetting(3), kZatKey)}, {"tvlnsrc.dat", Scramble(GameSetting(2), kDatKey)}}, 3},
      {"unpadded 1.txt before 01.txt",
       {{"0.txt", Sjis(numbered_1)}, {"1.txt", Sjis("*one\nmov %0,4\nend\n")}, {"01.txt", Sjis("*one\nmov %0,5\nend\n")}}, 4},
      {"padded 01.txt alone", {{"0.txt", Sjis(numbered_1)}, {"01.txt", Sjis("*one\nmov %0,5\nend\n")}}, 5},
      {"numbers above 9", {{"0.txt", Sjis(numbered_1)}, {"42.txt", Sjis("*one\nmov %0,6\nend\n")}}, 6},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = RunFolder(c.files);
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.expect);
  }
}

TEST(ScriptSource, NumberedFilesAreReadInTextMode) {
  // CR LF becomes LF and 0x1A ends the file.
  ScriptRun run = RunFolder({{"0.txt", "*define\r\ngame\r\n*start\r\nmov %0,1\r\nend\r\n\x1a" "garbage"}});
  ASSERT_EQ(run.error_text, "");
  EXPECT_EQ(run.num(0), 1);
  const ScriptBuffer& buf = run.engine->script.buf;
  EXPECT_EQ(buf.find('\r'), std::string::npos);
  EXPECT_EQ(buf.find("garbage"), std::string::npos);
  EXPECT_TRUE(run.lines().empty());
}

TEST(ScriptSource, SingleFileKeepsCarriageReturns) {
  ScriptRun run = RunFolder({{"tvlnsrc.dat", Scramble("*define\r\ngame\r\n*start\r\nend\r\n", kDatKey)}});
  EXPECT_EQ(run.engine->script.buf.view(), "*define\r\ngame\r\n*start\r\nend\r\n\n");
  EXPECT_FALSE(run.engine->script.numbered);
}

TEST(ScriptSource, FileEndTableHasOneLineFeedPerMissingFile) {
  ScriptRun run = RunFolder({{"0.txt", Sjis("*define\ngame\n*start\nend\n")},
                             {"4.txt", Sjis(";four\n")},
                             {"6.txt", Sjis(";six\n")}});
  ASSERT_EQ(run.error_text, "");
  const auto& fe = run.engine->script.file_end;
  const ScriptBuffer& buf = run.engine->script.buf;
  EXPECT_EQ(fe[0], 24);  // the length of 0.txt
  EXPECT_EQ(fe[1], fe[0] + 1);
  EXPECT_EQ(fe[4], fe[3] + 1 + 6);
  EXPECT_EQ(fe[5] - fe[4], 1);
  EXPECT_EQ(fe[6], fe[5] + 1 + 5);
  EXPECT_EQ(fe[99], static_cast<int32_t>(buf.size()) - 1);
  // Every entry points at the line feed appended after its file.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(buf[static_cast<size_t>(fe[static_cast<size_t>(i)])], '\n') << i;
  EXPECT_TRUE(run.engine->script.numbered);
}

// A folder without any script file is a start-up failure that names what
// was looked for (not a missing *define in a file that does not exist).
TEST(ScriptSource, NoScriptAtAllIsAStartupFailure) {
  ScriptRun run = RunFolder({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.error_text, "");
  EXPECT_EQ(MissingScriptMessage("/games/x"),
            "no script found in /games/x (looked for 0.txt … 99.txt, 00.txt … 09.txt, tvlnsrc.zat, tvlnsrc.dat)");
  // Any one of the names is a script: a later numbered file alone, too.
  ScriptRun later = RunFolder({{"7.txt", "*define\ngame\n*start\nend\n"}});
  EXPECT_EQ(later.exit_code, 0) << later.error_message;
}

struct DirectiveCase {
  const char* first_line;
  int width, height, border;
};

TEST(ScriptSource, FirstLineDirectives) {
  const DirectiveCase cases[] = {
      {";mode800,value500", 800, 600, 500},
      {";value500", 640, 480, 500},
      {";mode640,value500", 640, 480, 200},
      {";mode400", 400, 300, 200},
      {";mode320,value300", 320, 240, 300},
      {";value 42", 640, 480, 42},
      {";MODE800,value500", 640, 480, 200},
      {";mode800 ,value500", 800, 600, 200},
      {"; mode800", 640, 480, 200},
      {";comment", 640, 480, 200},
  };
  for (const DirectiveCase& c : cases) {
    SCOPED_TRACE(c.first_line);
    ScriptRun run = RunScriptWith(std::string(c.first_line) + "\n" + GameSetting(1));
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.engine->screen_width, c.width);
    EXPECT_EQ(run.engine->screen_height, c.height);
    EXPECT_EQ(run.engine->vars.global_border, c.border);
  }
}

const LabelEntry* FindLabel(const ScriptRun& run, const std::string& name) {
  for (const LabelEntry& l : run.engine->script.labels)
    if (l.name == name) return &l;
  return nullptr;
}

TEST(ScriptSource, LabelPositions) {
  ScriptRun run = RunScriptWith(
      "*define\ngame\n*start\nend\n"
      "*nl\nmov %0,1\n"
      "*cm ;comment\n"
      "*a *b\nmov %1,1\n"
      "  *indented\n"
      "goto *notalabel\n"
      "*1digit\n");
  ASSERT_EQ(run.error_text, "");
  const ScriptBuffer& buf = run.engine->script.buf;
  auto rest = [&](const char* name) {
    const LabelEntry* l = FindLabel(run, name);
    return l ? buf.substr(static_cast<size_t>(l->pos), 8) : std::string("<none>");
  };
  // A label followed by a line feed resumes at the next line.
  EXPECT_EQ(rest("nl"), "mov %0,1");
  // Followed by a comment it resumes at the semicolon.
  EXPECT_EQ(rest("cm"), ";comment");
  // Two labels on one line: the first resumes at the second, which resumes
  // at the next line, so both run the same statements.
  EXPECT_EQ(rest("a"), "*b\nmov %");
  EXPECT_EQ(rest("b"), "mov %1,1");
  EXPECT_NE(FindLabel(run, "indented"), nullptr);
  // A label argument inside a line defines nothing.
  EXPECT_EQ(FindLabel(run, "notalabel"), nullptr);
  // An asterisk followed by a digit defines the empty name.
  EXPECT_EQ(rest(""), "1digit\n\n");
  EXPECT_EQ(run.engine->script.labels.size(), 8u);
}

struct JumpCase {
  const char* body;
  int32_t expect;
};

TEST(ScriptSource, JumpsIgnoreCapitals) {
  const JumpCase cases[] = {
      {"goto *FOO\nend\n*foo\nmov %0,1\nend", 1},
      {"goto *bar\nend\n*Bar\nmov %0,2\nend", 2},
      {"goto \"*MiXeD\"\nend\n*mixed\nmov %0,3\nend", 3},
      {"goto *cm\nend\n*cm ;comment\nmov %0,4\nend", 4},
      {"goto *a\nend\n*a *b\nadd %0,5\nend", 5},
      {"goto *b\nend\n*a *b\nadd %0,6\nend", 6},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun run = RunScriptWith(std::string("*define\ngame\n*start\n") + c.body + "\n");
    ASSERT_EQ(run.error_text, "");
    EXPECT_EQ(run.num(0), c.expect);
  }
}

struct LabelErrorCase {
  std::string script;
  const char* title;
  std::string text;
  const char* where;  // position report line of the message
};

std::string ManyLabels(int n) {
  std::string s = "*define\ngame\n*start\nend\n";
  for (int i = 0; i < n; ++i) s += "*l" + std::to_string(i) + "\n";
  return s;
}

TEST(ScriptSource, LabelErrors) {
  const LabelErrorCase cases[] = {
      {"*define\ngame\n*start\n*Twice\nend\n*twice\n", "错误", "标签*twice重复定义。", "0.txt line:6\n"},
      // *define and *start count: 10000 labels in all are allowed, not 10001.
      {ManyLabels(9999), "错误", "ラベルが5000を超えました。", "0.txt line:10003\n"},
      // The missing name is reported as written in the jump.
      {"*define\ngame\n*start\ngoto \"*NoSuch\"\n", "标号错误", "标签*NoSuch不存在", "0.txt line:4\n"},
      {"*define\ngame\n*start\ngoto *NoSuch\n", "标号错误", "标签*nosuch不存在", "0.txt line:4\n"},
  };
  for (const LabelErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptRun run = RunScriptWith(c.script);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.error_title, c.title);
    EXPECT_EQ(run.error_text, c.text);
    EXPECT_NE(run.error_message.find(c.where), std::string::npos) << run.error_message.substr(0, 200);
  }
  ScriptRun full = RunScriptWith(ManyLabels(9998));
  EXPECT_EQ(full.error_text, "");
  EXPECT_EQ(full.engine->script.labels.size(), 10000u);
}

TEST(ScriptSource, JumpRecordsTheLabelLog) {
  ScriptRun run = RunScriptWith("*define\ngame\n*start\ngoto *Seen\n*notseen\n*seen\nend\n");
  ASSERT_EQ(run.error_text, "");
  EXPECT_TRUE(run.engine->label_log.Has("seen"));
  EXPECT_TRUE(run.engine->label_log.Has("start"));
  EXPECT_FALSE(run.engine->label_log.Has("notseen"));
}

}  // namespace
}  // namespace tvl

namespace tvl {
namespace {

// The label scan as first written: it steps over every line with a look at
// its first byte that is no blank. The scan that jumps from '*' to '*' must
// find exactly the same labels at the same positions.
// A name defined twice ends the list with {-1, name}.
std::vector<std::pair<int32_t, std::string>> StepByStepLabels(Engine& e) {
  std::vector<std::pair<int32_t, std::string>> out;
  std::set<std::string> seen;
  ScriptState& s = e.script;
  s.pos = 0;
  std::string name;
  for (;;) {
    uint8_t c = s.Cur();
    if (c == 0) break;
    if (c == ' ' || c == '\t' || c == '\n') {
      ++s.pos;
      continue;
    }
    if (c == '*') {
      try {
        ReadLabelArg(e, &name);
      } catch (const ScriptErrorException& err) {
        out.emplace_back(-2, err.text);  // the reader's own error
        break;
      }
      for (char& ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (!seen.insert(name).second) {
        out.emplace_back(-1, name);
        break;
      }
      SkipBlanks(e);
      if (s.Cur() == '\n') ++s.pos;
      out.emplace_back(s.pos, name);
      continue;
    }
    while (s.pos < s.length() && s.Cur() != '\n') ++s.pos;
  }
  s.pos = 0;
  return out;
}

TEST(ScriptSource, LabelScanFindsWhatAStepByStepScanFinds) {
  using namespace std::string_literals;
  // Pieces of lines; every label name is made unique when a script is put together.
  const std::vector<std::string> pieces = {
      "*L", "  *L", "\t*L", " \t *L ;c", "*L *L", "*L\t*L  *L", "*L x *L", "goto *L", "mov %1,%2*3",
      "%1*2", "**L", "*", "*9", "text*L", "; *L", "*L\r", "\r*L", "", " ", "\t", "\x00*L"s, "*L \x00"s,
      "ab\x00*L"s, "\x00"s, "  \x00 *L"s, "*L\x00*L"s, "*" + std::string(300, 'n'), "*L" + std::string(260, 'q') + " *L",
  };
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    int unique = 0;
    const int lines = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < lines; ++i) {
      std::string piece = pieces[rng() % pieces.size()];
      for (size_t at; (at = piece.find("*L")) != std::string::npos;)
        piece.replace(at, 2, "*l" + std::to_string(unique++) + (rng() % 2 ? "X" : ""));
      text += piece;
      text += rng() % 5 ? "\n" : "";
    }
    Engine e;
    LoadScriptFromMemory(e, text);
    const auto want = StepByStepLabels(e);
    std::string duplicate;
    try {
      BuildLabelIndex(e);
    } catch (const ScriptErrorException& err) {
      duplicate = err.text;
    }
    std::vector<std::pair<int32_t, std::string>> got;
    for (const LabelEntry& l : e.script.labels) got.emplace_back(l.pos, l.name);
    if (!duplicate.empty()) {
      ASSERT_TRUE(!want.empty() && want.back().first < 0) << duplicate;
      if (want.back().first == -1) {
        EXPECT_EQ(duplicate, "标签*" + want.back().second + "重复定义。");
        got.emplace_back(-1, want.back().second);
      } else {
        got.emplace_back(-2, duplicate);
      }
    }
    ASSERT_EQ(got, want) << "script: " << ::testing::PrintToString(text);
  }
}

// A scratch game folder for the reading tests.
struct Folder {
  std::string dir = MakePrivateTempDir();
  ~Folder() { RemoveTree(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

TEST(ScriptSource, TextModeAcrossReadBlocks) {
  // Carriage returns and the end mark at and around the 128 KiB block edges.
  struct Case {
    size_t at;  // where the special bytes go
    std::string bytes;
  };
  const size_t edge = 128 << 10;
  const Case cases[] = {{edge - 1, "\r\n"}, {edge - 1, "\rx"}, {edge - 2, "\r\r\n"}, {edge - 1, "\r\x1a"},
                        {edge, "\x1a"}, {edge - 1, "\r"}, {2 * edge - 1, "\r\n"}};
  for (const Case& c : cases) {
    Folder f;
    std::string body(c.at, 'a');
    for (size_t i = 70; i < body.size(); i += 71) body[i] = (i / 71) % 3 ? '\n' : '\r';
    std::string file = body + c.bytes + std::string(100, 'b') + "\r\n";
    std::string want;
    for (size_t i = 0; i < file.size(); ++i) {
      if (file[i] == '\x1a') break;
      if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
      want.push_back(file[i]);
    }
    ASSERT_TRUE(WriteHostFile(f.Path("0.txt"), file));
    Engine e;
    e.files.SetRoot(f.dir);
    LoadScript(e);
    ASSERT_EQ(e.script.buf.substr(0, want.size() + 1), want + "\n") << "case at " << c.at;
    EXPECT_EQ(e.script.file_end[0], static_cast<int32_t>(want.size()));
    EXPECT_EQ(e.script.buf.size(), want.size() + 100);
  }
}

// What reading in text mode makes of a file: CR LF becomes LF, 0x1A ends it.
std::string TextMode(const std::string& file) {
  std::string want;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\x1a') break;
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    want.push_back(file[i]);
  }
  return want;
}

TEST(ScriptSource, LargeFirstFileReadsAsTheSmallOnes) {
  // A first file of a megabyte or more is mapped and put into text mode in
  // place; the buffer must be what reading it gives, with the files after it
  // appended as usual. Sizes at, below and above whole pages.
  struct Case {
    size_t size;
    size_t at;  // where the special bytes go (npos: none)
    std::string bytes;
  };
  const size_t mb = 1u << 20, npos = std::string::npos;
  const Case cases[] = {{mb, npos, ""},           {mb - 1, npos, ""},         {mb + 1, npos, ""},
                        {mb + 4095, 5, "\r\n"},    {mb, mb - 1, "\r"},         {mb, mb - 2, "\r\n"},
                        {mb + 100, 1000, "\rx"},   {mb + 100, 3000, "\x1a"},   {mb + 100, 3000, "\r\x1a"},
                        {2 * mb, mb, "\r\r\n"},   {2 * mb, 0, "\x1a"},        {mb * 3 / 2, mb + 7, "\n\r\n\r"},
                        {mb + 9, 300, std::string("\0\r\n", 3)}, {mb + 9, mb, std::string("\0", 1)}};
  for (const Case& c : cases) {
    Folder f;
    std::string file(c.size, 'a');
    for (size_t i = 70; i < file.size(); i += 71) file[i] = '\n';
    // CR LF line ends in the second half when the case has special bytes.
    if (c.at != npos)
      for (size_t i = file.size() / 2; i + 1 < file.size(); i += 1001) file[i] = '\r', file[i + 1] = '\n';
    if (c.at != npos) file.replace(c.at, c.bytes.size(), c.bytes);
    file.resize(c.size);
    const std::string second = "mov %0,1\r\n\rend\r\n";
    ASSERT_TRUE(WriteHostFile(f.Path("0.txt"), file));
    ASSERT_TRUE(WriteHostFile(f.Path("1.txt"), second));
    ASSERT_TRUE(WriteHostFile(f.Path("3.txt"), "x"));
    Engine e;
    e.files.SetRoot(f.dir);
    LoadScript(e);
    const std::string want = TextMode(file) + "\n" + TextMode(second) + "\n\nx\n" + std::string(96, '\n');
    ASSERT_EQ(e.script.buf.size(), want.size()) << "case " << c.size << " at " << c.at;
    EXPECT_TRUE(e.script.buf.view() == want) << "case " << c.size << " at " << c.at;
    EXPECT_EQ(e.script.buf.c_str()[want.size()], 0);
    EXPECT_EQ(e.script.file_end[0], static_cast<int32_t>(TextMode(file).size()));
    EXPECT_EQ(e.script.file_end[1], e.script.file_end[0] + 1 + static_cast<int32_t>(TextMode(second).size()));
    EXPECT_EQ(e.script.file_end[3], e.script.file_end[1] + 3);
  }
}

TEST(ScriptSource, LargeFirstFileEndsTheLabelScanAtANul) {
  // The reader notes where the mapped file holds no NUL; the label scan must
  // still stop at a NUL it looks at and pass over one inside a line.
  const std::string pad(600 << 10, 'a');
  const std::string text = "*first\n" + pad + "x" + std::string(1, '\0') + "y\n*second\n" + pad + "\n" +
                           std::string(1, '\0') + "*after\n" + pad + "\n";
  Folder f;
  ASSERT_TRUE(WriteHostFile(f.Path("0.txt"), text));
  Engine mapped;
  mapped.files.SetRoot(f.dir);
  LoadScript(mapped);
  BuildLabelIndex(mapped);
  Engine small;
  LoadScriptFromMemory(small, text);
  BuildLabelIndex(small);
  auto names = [](const Engine& e) {
    std::vector<std::pair<int32_t, std::string>> v;
    for (const LabelEntry& l : e.script.labels) v.emplace_back(l.pos, l.name);
    return v;
  };
  const std::vector<std::pair<int32_t, std::string>> want = {{7, "first"}, {static_cast<int32_t>(7 + pad.size() + 12), "second"}};
  EXPECT_EQ(names(small), want);
  EXPECT_EQ(names(mapped), want);
}

TEST(ScriptSource, LoadedScriptIgnoresLaterChangesToItsFile) {
  // An editor that writes the file in place, or cuts it short, while the
  // game runs must not reach the loaded script.
  Folder f;
  std::string file;
  while (file.size() < (3u << 20)) file += "mov %0," + std::to_string(file.size()) + "\n";
  ASSERT_TRUE(WriteHostFile(f.Path("0.txt"), file));
  Engine e;
  e.files.SetRoot(f.dir);
  LoadScript(e);
  e.script.buf.WaitUntilOwn();
  {
    FILE* w = std::fopen(f.Path("0.txt").c_str(), "r+");
    ASSERT_NE(w, nullptr);
    const std::string junk(file.size(), 'Z');
    ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), w), junk.size());
    std::fclose(w);
  }
  const std::string want = file + std::string(100, '\n');
  EXPECT_TRUE(e.script.buf.view() == want);
  ASSERT_EQ(::truncate(f.Path("0.txt").c_str(), 0), 0);
  EXPECT_TRUE(e.script.buf.view() == want);  // pages past the new end are still there
}

}  // namespace
}  // namespace tvl
