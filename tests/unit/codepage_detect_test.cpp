// Code-page detection on prose and on game-sized scripts made from it: the
// same Japanese text in CP932 and in GBK must come out as what it was
// converted to, and so must the Chinese text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "platform/codepage_detect.h"
#include "platform/encoding.h"

namespace tvl {
namespace {

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TVL_SOURCE_DIR) + "/tests/data/codepage/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// A script of about `bytes` bytes (UTF-8): the prose lines in a varying order
// between labels, commands and wait markers, as a game's script has them.
std::string GameScript(const std::string& prose, size_t bytes) {
  const std::vector<std::string> lines = Lines(prose);
  std::string s = "*define\ncaption \"game\"\nnsa\ngame\n*start\n";
  for (size_t round = 0; s.size() < bytes; ++round) {
    s += "*scene" + std::to_string(round) + "\n";
    s += "bg \"bg\\\\room" + std::to_string(round % 17) + ".jpg\",2\n";
    s += "ld c,\":a;chara\\\\face" + std::to_string(round % 5) + ".png\",10\n";
    for (size_t i = 0; i < lines.size(); ++i) {
      s += lines[(i * 7 + round * 3) % lines.size()];
      s += (i % 3 == 2) ? "\\\n" : "@\n";
      if (i % 4 == 0) s += "mov %" + std::to_string(round % 200) + "," + std::to_string(i) + "\n";
    }
    s += "gosub *sub" + std::to_string(round % 9) + "\n";
  }
  return s;
}

std::string Describe(const DetectScore& s) {
  std::ostringstream o;
  o << "cp932: kana " << s.sjis_kana << " kanji " << s.sjis_kanji << " punct " << s.sjis_punct << " invalid "
    << s.sjis_invalid << " = " << s.sjis << "; gbk: hanzi1 " << s.gbk_hanzi1 << " hanzi2 " << s.gbk_hanzi2
    << " punct " << s.gbk_punct << " invalid " << s.gbk_invalid << " = " << s.gbk;
  return o.str();
}

TEST(CodePageDetect, ProseAndScriptsComeOutAsTheirCodePage) {
  const std::string ja = ReadFixture("ja.txt"), zh = ReadFixture("zh.txt");
  struct Case {
    const char* name;
    const std::string* text;
    CodePage written_in;
    size_t script_bytes;  // 0 = the prose alone
  };
  const Case cases[] = {
      {"japanese prose", &ja, CodePage::Sjis, 0},
      {"japanese script", &ja, CodePage::Sjis, 400 * 1024},
      {"japanese prose in GBK", &ja, CodePage::Gbk, 0},
      {"japanese script in GBK", &ja, CodePage::Gbk, 400 * 1024},
      {"chinese prose", &zh, CodePage::Gbk, 0},
      {"chinese script", &zh, CodePage::Gbk, 400 * 1024},
      // Simplified Chinese in CP932 loses many characters to '?', but what
      // remains is kanji that only CP932 reads cleanly.
      {"chinese script in CP932", &zh, CodePage::Sjis, 400 * 1024},
  };
  for (const Case& c : cases) {
    std::string utf8 = c.script_bytes ? GameScript(*c.text, c.script_bytes) : *c.text;
    std::string bytes = FromUtf8(utf8, c.written_in);
    DetectScore score;
    CodePage got = DetectCodePage(bytes, &score);
    EXPECT_EQ(got, c.written_in) << c.name << ": " << Describe(score);
    // The right reading meets no sequence its code page lacks.
    EXPECT_EQ(c.written_in == CodePage::Sjis ? score.sjis_invalid : score.gbk_invalid, 0) << c.name;
  }
}

TEST(CodePageDetect, ShortTextsAndEdgeCases) {
  struct Case {
    const char* name;
    std::string bytes;
    CodePage expected;
  };
  const Case cases[] = {
      {"empty", "", CodePage::Gbk},
      {"ascii only", "*start\nmov %0,1\nend\n", CodePage::Gbk},
      {"one hiragana word", "\x82\xCD\x82\xA2\x81\x42", CodePage::Sjis},      // はい。
      {"one hanzi word", "\xC4\xE3\xBA\xC3\xA1\xA3", CodePage::Gbk},          // 你好。
      {"katakana with 0x5C trails", "\x83\x5C\x83\x8A\x95\x5C", CodePage::Sjis},  // ソリ表
      // Half-width katakana are single bytes in CP932: they must not shift
      // the reading of the hiragana after them.
      {"half-width katakana", "\xB6\xC0\xB6\xC5\x82\xC6\x82\xA2\x82\xA4", CodePage::Sjis},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectCodePage(c.bytes), c.expected) << c.name;
}

TEST(CodePageDetect, InvalidSequencesCountAgainstAReading) {
  DetectScore s;
  // 0xFD lead and a lead followed by a newline: invalid in CP932; in GBK
  // 0xFD 0xA1 is the user-defined area and 0x81 0x0A a lead without trail.
  DetectCodePage("\xFD\xA1\x81\n", &s);
  EXPECT_EQ(s.sjis_invalid, 2);  // 0xFD alone and 0x81 before '\n' (0xA1 is half-width katakana)
  EXPECT_EQ(s.gbk_invalid, 2);
  EXPECT_LT(s.sjis, 0);
  EXPECT_LT(s.gbk, 0);
}

// The engine guesses the code page once the script is loaded, before the
// define block runs, and leaves it alone when the player named one.
TEST(CodePageDetect, EngineTakesTheGuessedCodePageAtTheFirstLoad) {
  struct Case {
    CodePage written_in;
    bool detect;
    CodePage expected;
  };
  const Case cases[] = {
      {CodePage::Sjis, true, CodePage::Sjis},
      {CodePage::Gbk, true, CodePage::Gbk},
      {CodePage::Sjis, false, CodePage::Gbk},  // told GBK: stays GBK
  };
  const std::string line = "「ソフト表示」のテストです。";
  for (const Case& c : cases) {
    test::RunConfig cfg;
    cfg.cp = c.written_in;
    cfg.events = "5000 click 10 10\n";  // ends the page wait of the line
    const CodePage other = c.written_in == CodePage::Sjis ? CodePage::Gbk : CodePage::Sjis;
    cfg.setup = [&](Engine& e) {
      e.code_page = c.detect ? other : CodePage::Gbk;
      e.files.SetCodePage(e.code_page);
      e.options.detect_code_page = c.detect;
    };
    test::ScriptRun r = test::RunScriptWith("*define\ngame\n*start\n" + line + "\\\nend\n", cfg);
    ASSERT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(r.engine->code_page, c.expected);
    if (c.expected == c.written_in) {
      ASSERT_EQ(r.lines().size(), 1u);
      EXPECT_EQ(r.lines()[0], line + "\\");
    }
  }
}

}  // namespace
}  // namespace tvl
