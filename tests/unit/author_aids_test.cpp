// Author and player aids: warp, lenient, placeholders, reload, screenshots,
// the window title, UTF-8 scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/author_aids.h"
#include "engine_harness.h"
#include "platform/image_codecs.h"
#include "script/utf8_script.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

bool Contains(const std::vector<std::string>& lines, const std::string& want) {
  for (const auto& l : lines)
    if (l.find(want) != std::string::npos) return true;
  return false;
}

TEST(Warp, StartsAtTheLabelOnceAndResetGoesToStart) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) { e.options.warp_label = "*Chapter2"; };
  // After the warp, `reset` goes back to *start, which ends the game.
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\nmov %1,1\nend\n*chapter2\nmov %2,%2+1\nif %2=1 reset\nmov %3,9\nend\n", cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(2), 0);  // locals cleared by the reset
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.num(3), 0);
}

TEST(Warp, MissingLabelIsAStartupFailure) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) { e.options.warp_label = "nowhere"; };
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nend\n", cfg);
  EXPECT_EQ(r.exit_code, 1);
}

TEST(Lenient, UnknownCommandsAreSkippedToTheNextStatement) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) { e.options.lenient = true; };
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\n"
      "frobnicate 1,\"a:b\",3:mov %1,5\n"
      "frobnicate 2 ;comment: mov %2,7\n"
      "mov %3,8:wibble:mov %4,9\n"
      "end\n",
      cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 5);  // the ':' inside the string did not end the statement
  EXPECT_EQ(r.num(2), 0);  // the comment was not run
  EXPECT_EQ(r.num(3), 8);
  EXPECT_EQ(r.num(4), 9);
  EXPECT_EQ(r.engine->author.reported.count("command:frobnicate"), 1u);
  EXPECT_EQ(r.engine->author.reported.count("command:wibble"), 1u);
  EXPECT_EQ(r.engine->author.reported.size(), 2u);
}

TEST(Lenient, OffByDefault) {
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nfrobnicate 1\nend\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error_title, "语法错误");
}

// The colour of a pixel of the screen (0xRRGGBB).
uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + 3 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST(Placeholders, MissingPicturesStandInAndMissingSoundsAreSilent) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) { e.options.placeholders = true; };
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\n"
      "bg \"nothere.bmp\",1\n"
      "lsp 1,\":c;sprite.png\",400,20\nprint 1\n"
      "lsp 2,\":c;sprite.png\",500,20\nprint 1\n"
      "wave \"quiet.wav\"\n"
      "mov %1,1\nend\n",
      cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 1);
  const Surface& shown = r.host->window_picture();
  ASSERT_EQ(shown.width, 640);
  EXPECT_EQ(Pixel(shown, 200, 400), 0xff00ffu);  // the background fills the screen
  EXPECT_EQ(Pixel(shown, 0, 0), 0x000000u);      // its border
  // The sprite: a quarter of the screen wide, half of it high.
  const ImageRecord& sprite = r.engine->graphics.sprites[1].image;
  EXPECT_EQ(sprite.width(), 160);
  EXPECT_EQ(sprite.height(), 240);
  // Each missing file is reported once, however often it is used.
  EXPECT_EQ(r.engine->author.reported.count("picture:nothere.bmp"), 1u);
  EXPECT_EQ(r.engine->author.reported.count("picture:sprite.png"), 1u);
  EXPECT_EQ(r.engine->author.reported.count("sound:quiet.wav"), 1u);
  EXPECT_EQ(r.engine->author.reported.size(), 3u);
}

TEST(Placeholders, OffByDefault) {
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nbg \"nothere.bmp\",1\nend\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error_title, "读取错误");
}

TEST(Reload, F5ReadsTheScriptAgainAndRestartsAtTheRunningLabel) {
  const std::string v2 =
      "*define\ngame\n*start\nmov %1,1\nend\n*scene2\nmov %2,5\n「second version」\nend\n";
  RunConfig cfg;
  cfg.events = test::EventsAfterStart({{2000, "key f5"}});
  std::string* dir = new std::string;
  cfg.setup = [v2, dir](Engine& e) {
    e.options.author = true;
    *dir = e.files.root();
    // The author edits the script while its first version waits for a click.
    auto shown = e.text_output;
    e.text_output = [shown, v2, dir](Engine& en, const std::string& line) {
      if (ToUtf8(line, en.code_page).find("first version") != std::string::npos)
        WriteHostFile(*dir + "/0.txt", FromUtf8(v2, en.code_page));
      shown(en, line);
    };
  };
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nmov %1,1\n*scene2\n「first version」\nclick\nend\n", cfg);
  delete dir;
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_TRUE(Contains(r.lines(), "first version"));
  EXPECT_TRUE(Contains(r.lines(), "second version"));
  EXPECT_EQ(r.num(1), 0);  // the reload started at *scene2, not *start
  EXPECT_EQ(r.num(2), 5);
  EXPECT_NE(r.host->title().find("[author]"), std::string::npos) << r.host->title();
}

TEST(Reload, F5DoesNothingOutsideAuthorMode) {
  RunConfig cfg;
  cfg.events = test::EventsAfterStart({{1000, "key f5"}, {2000, "click 10 10"}});
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nmov %1,%1+1\nwait 1\nclick\nend\n", cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.host->title().find("[author]"), std::string::npos);
}

TEST(Screenshot, F12WritesThePictureBesideTheSavesAndSaysWhere) {
  RunConfig cfg;
  cfg.events = test::EventsAfterStart({{100, "key f12"}, {300, "key f12"}});
  cfg.setup = [&](Engine& e) { e.options.author = true; };
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\ncaption \"My Game\"\nbg #336699,1\nwait 200\nsavedir \"sv\"\nwait 200\n"
      "mov %1,1\nwait 5000\nend\n",
      cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  // The first shot went to the game folder's screenshots/, the second,
  // after savedir, to the save folder's.
  std::vector<std::string> shots;
  for (const char* folder : {"/screenshots", "/sv/screenshots"}) {
    const std::string d = r.dir + folder;
    ASSERT_TRUE(std::filesystem::is_directory(d)) << d;
    for (const auto& f : std::filesystem::directory_iterator(d)) shots.push_back(f.path().string());
  }
  ASSERT_EQ(shots.size(), 2u);
  std::string png;
  ASSERT_TRUE(ReadHostFile(shots[1], &png));
  Surface picture;
  std::vector<uint8_t> alpha;
  ASSERT_TRUE(DecodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &picture, &alpha));
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 480);
  EXPECT_EQ(Pixel(picture, 320, 240), 0x336699u);
  // The note has gone after its seconds: the game's title is back.
  EXPECT_EQ(r.host->title(), "My Game [author]");
}

TEST(Screenshot, TheTitleSaysWhereForAMoment) {
  RunConfig cfg;
  cfg.events = test::EventsAfterStart({{100, "key f12"}});
  std::string seen;
  cfg.setup = [&](Engine& e) {
    auto shown = e.text_output;
    e.text_output = [shown, &seen](Engine& en, const std::string& line) {
      seen = static_cast<HeadlessHost*>(en.host)->title();
      shown(en, line);
    };
  };
  ScriptRun r = RunScriptWith("*define\ngame\n*start\ncaption \"G\"\nwait 500\n「now」\nwait 4000\nend\n", cfg);
  EXPECT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(seen.rfind("screenshot saved: " + r.dir + "/screenshots/", 0), 0u) << seen;
  EXPECT_EQ(r.host->title(), "G");  // three seconds later the game's title is back
}

TEST(Utf8Script, DetectionLooksOnlyAtTheFirstNonAsciiStretch) {
  EXPECT_TRUE(LooksLikeUtf8("\xEF\xBB\xBF*define\n"));
  EXPECT_TRUE(LooksLikeUtf8("*define\n\xE4\xBD\xA0\xE5\xA5\xBD\n"));
  EXPECT_FALSE(LooksLikeUtf8("*define\ngame\n"));                 // ASCII: nothing to convert
  EXPECT_FALSE(LooksLikeUtf8("*define\n\xC4\xE3\xBA\xC3\n"));     // GBK
  EXPECT_FALSE(LooksLikeUtf8("*define\n\x82\xA0\x82\xA2\n"));     // CP932
  EXPECT_TRUE(Utf8HasKana("\xE3\x81\x82"));                        // あ
  EXPECT_TRUE(Utf8HasKana("\xEF\xBD\xB1"));                        // ｱ
  EXPECT_FALSE(Utf8HasKana("\xE4\xBD\xA0\xE3\x80\x81"));           // 你、
}

TEST(Utf8Script, ConversionNamesTheCharacterTheCodePageLacks) {
  std::string out, bad;
  size_t at = 0;
  ASSERT_TRUE(ConvertUtf8ToCodePage("\xEF\xBB\xBFok \xE4\xBD\xA0", CodePage::Gbk, &out, &at, &bad));
  EXPECT_EQ(out, "ok \xC4\xE3");
  // The wave dash becomes GBK's full-width tilde.
  ASSERT_TRUE(ConvertUtf8ToCodePage("\xE3\x80\x9C", CodePage::Gbk, &out, &at, &bad));
  EXPECT_EQ(out, "\xA1\xAB");
  EXPECT_FALSE(ConvertUtf8ToCodePage("ab\xF0\x9F\x98\x80", CodePage::Sjis, &out, &at, &bad));
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(bad, "\xF0\x9F\x98\x80");
  EXPECT_FALSE(ConvertUtf8ToCodePage("a\xFF", CodePage::Sjis, &out, &at, &bad));
  EXPECT_EQ(at, 1u);
  EXPECT_TRUE(bad.empty());
}

// The fast table agrees with the code page's own encoder for every
// character of the basic plane: the same bytes where the encoder has the
// character, a refusal where it has none (look-alikes aside).
TEST(Utf8Script, ConversionMatchesTheEncoderForEveryCharacter) {
  for (CodePage page : {CodePage::Gbk, CodePage::Sjis}) {
    int mismatches = 0, converted = 0;
    for (uint32_t cp = 0x80; cp < 0x10000 && mismatches < 5; ++cp) {
      if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFEFF) continue;  // surrogates; a leading U+FEFF is the mark
      std::string u;
      if (cp < 0x800) {
        u = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
      } else {
        u = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
             static_cast<char>(0x80 | (cp & 0x3F))};
      }
      const std::string want = FromUtf8(u, page);  // '?' where the encoder has nothing
      std::string got, bad;
      size_t at = 0;
      const bool ok = ConvertUtf8ToCodePage(u, page, &got, &at, &bad);
      if (want != "?") {
        ++converted;
        if (!ok || got != want) ++mismatches, ADD_FAILURE() << "U+" << std::hex << cp;
      } else if (ok && got.size() < 2) {
        ++mismatches, ADD_FAILURE() << "U+" << std::hex << cp << " converted to " << got;
      }
    }
    EXPECT_GT(converted, 7000);
  }
}

}  // namespace
}  // namespace tvl
