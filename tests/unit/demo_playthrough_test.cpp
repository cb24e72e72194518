// The demo game (examples/demo) played through headless with the event
// script tests/demo/playthrough.events: the start button is lit and
// clicked, the story read, the first choice taken, the ending reached and
// the game left through the title's exit button. The snapshots of the run
// are checked for what the player must see: each scene's background with
// text in the window, the lit buttons and the highlighted choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/engine_run.h"
#include "graphics/bmp.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/image_codecs.h"
#include "platform/os.h"
#include "platform/recording_audio.h"

namespace tvl {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

Rgb Px(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return {p[2], p[1], p[0]};
}

int Count(const Surface& s, const Rect& r, const std::function<bool(Rgb)>& test) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) n += test(Px(s, x, y)) ? 1 : 0;
  return n;
}

// Mean absolute difference per channel over a rectangle.
double Diff(const Surface& a, const Surface& b, const Rect& r) {
  double sum = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) {
      const Rgb p = Px(a, x, y), q = Px(b, x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum / (3.0 * r.w * r.h);
}

int Brightness(const Surface& s, int x, int y) {
  const Rgb p = Px(s, x, y);
  return p.r + p.g + p.b;
}

Surface LoadBmp(const std::string& path) {
  std::string data;
  Surface s;
  BmpHeaderInfo info;
  if (ReadHostFile(path, &data))
    DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info);
  return s;
}

Surface LoadPng(const std::string& path) {
  std::string data;
  Surface s;
  std::vector<uint8_t> alpha;
  if (ReadHostFile(path, &data)) DecodePng(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &alpha);
  return s;
}

// Text colour of the window (white glyphs) inside its text area.
bool Bright(Rgb p) { return p.r >= 200 && p.g >= 200 && p.b >= 200; }
// The button text colours: normal #b8c4e8, lit #fff4c0.
bool ButtonNormal(Rgb p) { return p.b >= 170 && p.b > p.r + 25; }
bool ButtonLit(Rgb p) { return p.r >= 230 && p.g >= 215 && p.b < p.r - 20; }
// The choice colours: lit #ffe890, normal #c8d0e8.
bool ChoiceLit(Rgb p) { return p.r >= 230 && p.g >= 200 && p.b <= 180; }
bool ChoiceNormal(Rgb p) { return p.b >= 190 && p.b > p.r + 15; }

const Rect kTextArea{44, 350, 550, 95};      // the glyphs of the text window
const Rect kStartText{276, 296, 88, 36};     // the title's start button
const Rect kExitText{276, 356, 88, 36};      // and its exit button
const Rect kChoice0{44, 378, 360, 28};       // the first choice's line
const Rect kChoice1{44, 410, 380, 28};       // the second one's
const Rect kDawnSky{560, 8, 64, 32};         // background patches no sprite covers
const Rect kLibraryShelf{20, 100, 80, 50};
const Rect kNightSky{20, 20, 60, 40};

class DemoPlaythrough : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir();
    ASSERT_FALSE(dir_.empty());
    fs::copy(fs::path(TVL_SOURCE_DIR) / "examples/demo", fs::path(dir_) / "game", fs::copy_options::recursive);
  }
  void TearDown() override { RemoveTree(dir_); }

  // Runs the game with the playthrough events plus snapshots into dir_:
  // one 200 ms after each pointer move (the start button, the choice and
  // the exit button lit), and one every 2 s.
  void Play() {
    std::string events;
    ASSERT_TRUE(ReadHostFile(std::string(TVL_SOURCE_DIR) + "/tests/demo/playthrough.events", &events));
    const char* lit[] = {"title_lit.bmp", "choice.bmp", "exit_lit.bmp"};
    size_t moves = 0;
    unsigned long last = 0;
    std::istringstream in(events);
    std::string line, extra;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const unsigned long t = std::stoul(line);
      last = std::max(last, t);
      if (line.find(" move ") != std::string::npos && moves < std::size(lit))
        extra += std::to_string(t + 200) + " snapshot " + dir_ + "/" + lit[moves++] + "\n";
    }
    ASSERT_EQ(moves, std::size(lit)) << "playthrough.events points at the start button, a choice, the exit button";
    for (unsigned long t = 4000; t < last; t += 2000) {
      const std::string name = "shot-" + std::to_string(t) + ".bmp";
      shots_.push_back({t, name});
      extra += std::to_string(t) + " snapshot " + dir_ + "/" + name + "\n";
    }
    RunWith(events + extra);
  }

  // Runs the game with an event script.
  void RunWith(const std::string& rewritten) {
    std::vector<ScriptedEvent> list;
    std::string error;
    ASSERT_TRUE(ParseEventScript(rewritten, &list, &error)) << error;
    host_ = std::make_unique<HeadlessHost>();
    host_->SetEvents(std::move(list));
    host_->SetMaxMs(180000);
    engine_ = std::make_unique<Engine>();
    StartOptions opt;
    opt.game_dir = dir_ + "/game";
    opt.code_page = CodePage::Gbk;
    host_->recording_audio().SetRoot(opt.game_dir);
    PrepareEngine(*engine_, *host_, opt);
    engine_->temp_dir = dir_ + "/.tmp";
    engine_->options.quiet_errors = true;
    exit_code_ = RunToEnd(*engine_);
  }

  Surface Shot(const std::string& name) const { return LoadBmp(dir_ + "/" + name); }
  Surface Art(const std::string& name) const { return LoadPng(dir_ + "/game/" + name); }

  std::string dir_;
  std::vector<std::pair<unsigned long, std::string>> shots_;  // time, file (in time order)
  std::unique_ptr<HeadlessHost> host_;
  std::unique_ptr<Engine> engine_;
  int exit_code_ = -1;
};

TEST_F(DemoPlaythrough, FirstChoiceFromTitleToExit) {
  Play();
  ASSERT_EQ(exit_code_, 0) << engine_->last_error.title << ": " << engine_->last_error.text;
  EXPECT_EQ(engine_->vars.num[50], 1) << "%ending: the first choice leads to ending 1";
  std::vector<std::string> lines;
  for (const auto& l : engine_->text_lines) lines.push_back(ToUtf8(l, CodePage::Gbk));
  auto shown = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
  EXPECT_TRUE(shown("搬到这座小镇的第三天，我起得特别早。@"));
  EXPECT_TRUE(shown("我想了想——"));
  EXPECT_TRUE(shown("夜里的山丘上，满天都是星星。@")) << "the first choice leads to the hill";
  EXPECT_FALSE(shown("我们点亮了台灯，一页一页地翻着旧书。@")) << "the second choice's scene was shown";

  // The title: the pointer over the start button lights it (its second cell
  // and the glow behind it); later the exit button, the same way.
  const Surface start_lit = Shot("title_lit.bmp"), exit_lit = Shot("exit_lit.bmp");
  ASSERT_TRUE(start_lit.Valid() && exit_lit.Valid());
  EXPECT_GE(Count(start_lit, kStartText, ButtonLit), 400);
  EXPECT_EQ(Count(start_lit, kStartText, ButtonNormal), 0);
  EXPECT_GE(Count(start_lit, kExitText, ButtonNormal), 400);
  EXPECT_EQ(Count(start_lit, kExitText, ButtonLit), 0);
  EXPECT_GE(Count(exit_lit, kExitText, ButtonLit), 400);
  EXPECT_GE(Count(exit_lit, kStartText, ButtonNormal), 400);
  EXPECT_EQ(Count(exit_lit, kStartText, ButtonLit), 0);
  EXPECT_GT(Brightness(start_lit, 240, 312), Brightness(exit_lit, 240, 312) + 40) << "glow behind the start button";
  EXPECT_GT(Brightness(exit_lit, 240, 372), Brightness(start_lit, 240, 372) + 40) << "glow behind the exit button";

  // The choice in the window over the library: the first line lit, the
  // second in the normal colour.
  const Surface dawn = Art("bg/dawn.png"), library = Art("bg/library.png"), night = Art("bg/night.png");
  ASSERT_TRUE(dawn.Valid() && library.Valid() && night.Valid());
  const Surface choice = Shot("choice.bmp");
  ASSERT_TRUE(choice.Valid());
  EXPECT_LT(Diff(choice, library, kLibraryShelf), 3.0);
  EXPECT_GE(Count(choice, kChoice0, ChoiceLit), 1000);
  EXPECT_GE(Count(choice, kChoice1, ChoiceNormal), 1000);
  EXPECT_EQ(Count(choice, kChoice1, ChoiceLit), 0);

  // The scenes come in order, each seen with text in its window: dawn,
  // library, night, the ending card, and the title at the end.
  enum Kind { kOther, kDawn, kLibrary, kNight, kEnding, kTitle };
  auto kind_of = [&](const Surface& s) {
    const bool text = Count(s, kTextArea, Bright) >= 500;
    if (text && Diff(s, dawn, kDawnSky) < 3.0) return kDawn;
    if (text && Diff(s, library, kLibraryShelf) < 3.0) return kLibrary;
    if (text && Diff(s, night, kNightSky) < 3.0) return kNight;
    if (!text && Diff(s, night, kNightSky) < 3.0 && Count(s, kStartText, ButtonNormal) >= 400) return kTitle;
    const bool black = Count(s, Rect{0, 0, 120, 120}, [](Rgb p) { return p.r + p.g + p.b > 12; }) == 0;
    if (black && Count(s, Rect{100, 196, 440, 48}, ButtonLit) >= 400) return kEnding;  // #fff0c0 text
    return kOther;
  };
  std::vector<Kind> seen;
  std::string log;
  for (const auto& [t, name] : shots_) {
    const Surface s = Shot(name);
    ASSERT_TRUE(s.Valid()) << name;
    const Kind k = kind_of(s);
    log += std::to_string(t) + ":" + std::to_string(k) + " ";
    if (k != kOther && (seen.empty() || seen.back() != k)) seen.push_back(k);
  }
  EXPECT_EQ(seen, (std::vector<Kind>{kDawn, kLibrary, kNight, kEnding, kTitle})) << log;

  // The sound of the playthrough, in the order a player hears it.
  const auto& rec = host_->recording_audio().record();
  auto find = [&](const std::string& op, const std::string& file, size_t from = 0) {
    for (size_t i = from; i < rec.size(); ++i)
      if (rec[i].op == op && rec[i].file == file) return i;
    return rec.size();
  };
  const std::string all = host_->recording_audio().RecordText();
  const size_t title = find("music-play", "bgm/title.ogg");
  ASSERT_LT(title, rec.size()) << all;
  EXPECT_TRUE(rec[title].loop);
  EXPECT_EQ(rec[title].level, -500) << "bgmvol 80";
  size_t at = title;
  for (const char* f : {"bgm/dawn.ogg", "voice/xing01.ogg", "se/wind.ogg", "bgm/library_intro.ogg",
                        "bgm/library_loop.ogg", "bgm/night.ogg", "voice/xing05.ogg"}) {
    const std::string op = std::string(f).rfind("bgm/", 0) == 0 && std::string(f).find("library") == std::string::npos
                               ? "music-play"
                               : "play";
    const size_t i = find(op, f, at);
    ASSERT_LT(i, rec.size()) << f << " after " << rec[at].file << "\n" << all;
    at = i;
  }
  // Voices on channel 0 at the voice volume, effects at the effect volume.
  const AudioRecord& voice = rec[find("play", "voice/xing01.ogg")];
  EXPECT_EQ(voice.channel, 0);
  EXPECT_EQ(voice.level, 0);
  EXPECT_EQ(rec[find("play", "se/wind.ogg")].level, -750) << "sevol 70";
  // The loop of the library music starts as its intro ends, looping.
  const AudioRecord& intro = rec[find("play", "bgm/library_intro.ogg")];
  const AudioRecord& loop = rec[find("play", "bgm/library_loop.ogg")];
  EXPECT_EQ(intro.channel, 198);
  EXPECT_EQ(loop.channel, 199);
  EXPECT_TRUE(loop.loop);
  EXPECT_NEAR(static_cast<double>(loop.time - intro.time), 2500.0, 30.0);
  // bgmdownmode 1: the music is lowered while a voice plays.
  bool lowered = false;
  for (const auto& r : rec)
    if (r.op == "music-level" && r.file == "bgm/dawn.ogg" && r.level < -500) lowered = true;
  EXPECT_TRUE(lowered) << all;
  // The exit fades the title music out and the run ends in silence.
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec.back().op, "music-stop");
  EXPECT_EQ(rec.back().file, "bgm/title.ogg");
  EXPECT_FALSE(host_->recording_audio().MusicPlaying());
}


// The system menu of the demo's define block: the wheel reads back the
// pages already read, a right click opens the menu with its six lines,
// Escape closes it, and its last line ends the game after "yes".
TEST_F(DemoPlaythrough, SystemMenuAndLookback) {
  const std::string d = dir_ + "/";
  RunWith(
      "3000 move 300 312\n3400 click 300 312\n"
      // Three clicks: past the first line and two page waits.
      "9000 click 600 100\n11000 click 600 100\n13000 click 600 100\n"
      "16000 snapshot " + d + "text.bmp\n"
      "16200 wheel 1\n16800 snapshot " + d + "page1.bmp\n"
      "17000 wheel 1\n17600 snapshot " + d + "page2.bmp\n"
      "17800 key escape\n"
      "18600 rclick 600 100\n19000 snapshot " + d + "menu.bmp\n"
      "19200 key escape\n"
      // The last line, "结束", then "是".
      "20000 rclick 600 100\n20400 click 290 315\n20800 click 240 280\n");
  ASSERT_EQ(exit_code_, 0) << engine_->last_error.title << ": " << engine_->last_error.text;
  EXPECT_EQ(engine_->vars.num[50], 0) << "the game ended from the menu, before any ending";
  ASSERT_EQ(engine_->text_engine.log.pages.size(), 2u);

  const Surface text = Shot("text.bmp"), page1 = Shot("page1.bmp"), page2 = Shot("page2.bmp"), menu = Shot("menu.bmp");
  ASSERT_TRUE(text.Valid() && page1.Valid() && page2.Valid() && menu.Valid());
  // The lookback colour #ffe890 in the window: none before, the page text
  // while the lookback shows; the older page has two lines of text.
  auto gold = [](Rgb p) { return std::abs(p.r - 0xff) < 12 && std::abs(p.g - 0xe8) < 12 && std::abs(p.b - 0x90) < 12; };
  const Rect line1{44, 344, 560, 32}, line2{44, 376, 560, 32};
  EXPECT_LT(Count(text, line1, gold), 20);
  EXPECT_GE(Count(page1, line1, gold), 300);
  EXPECT_LT(Count(page1, line2, gold), 20) << "page 1: one line";
  EXPECT_GE(Count(page2, line1, gold), 300);
  EXPECT_GE(Count(page2, line2, gold), 300) << "page 2: two lines";
  // The menu: six lines of the normal menu colour #c8d0e8, 32 pixels apart
  // from y 144, centred on x 320.
  auto normal = [](Rgb p) { return std::abs(p.r - 0xc8) < 12 && std::abs(p.g - 0xd0) < 12 && std::abs(p.b - 0xe8) < 12; };
  for (int k = 0; k < 6; ++k) EXPECT_GE(Count(menu, Rect{272, 144 + 32 * k, 106, 32}, normal), 40) << "menu line " << k;
}

TEST_F(DemoPlaythrough, SavingAndLoadingThroughTheSystemMenu) {
  const std::string d = dir_ + "/";
  std::string events = "3000 move 300 312\n3400 click 300 312\n";
  for (int t = 3800; t <= 24600; t += 400) events += std::to_string(t) + " click 600 100\n";
  // At the choice over the library: menu, "存档", slot 1, "是".
  events += "25200 rclick 600 100\n25700 click 320 160\n26100 click 320 128\n26500 click 240 280\n";
  // Take the first choice and read on into the hill scene.
  events += "27000 move 150 392\n27400 click 150 392\n";
  for (int t = 27800; t <= 29800; t += 400) events += std::to_string(t) + " click 600 100\n";
  events += "30200 snapshot " + d + "hill.bmp\n";
  // Menu, "读档", slot 1, "是": the library and its choice again.
  events += "31000 rclick 600 100\n31400 click 320 192\n31800 click 320 128\n32200 click 240 280\n";
  events += "35000 snapshot " + d + "loaded.bmp\n";
  // Menu, "结束", "是".
  events += "36000 rclick 600 100\n36400 click 290 315\n36800 click 240 280\n";
  RunWith(events);
  ASSERT_EQ(exit_code_, 0) << engine_->last_error.title << ": " << engine_->last_error.text;
  std::string slot;
  ASSERT_TRUE(ReadHostFile(dir_ + "/game/save1.dat", &slot));
  EXPECT_GT(slot.size(), 1000u);

  const Surface library = Art("bg/library.png"), hill = Shot("hill.bmp"), loaded = Shot("loaded.bmp");
  ASSERT_TRUE(library.Valid() && hill.Valid() && loaded.Valid());
  EXPECT_GT(Diff(hill, library, kLibraryShelf), 3.0) << "the game went on to another scene";
  EXPECT_LT(Diff(loaded, library, kLibraryShelf), 3.0) << "the library came back";
  // The scene's last line before the choice was shown again after the load.
  const std::string line = FromUtf8("我想了想——", CodePage::Gbk);
  int shown = 0;
  for (const std::string& l : engine_->text_lines)
    if (l.find(line) != std::string::npos) ++shown;
  EXPECT_EQ(shown, 2);
  // The library music started again after the load (its intro, from the
  // saved intro-and-loop rows).
  const auto& rec = host_->recording_audio().record();
  int intro_plays = 0;
  uint64_t last_intro = 0;
  for (const AudioRecord& x : rec)
    if (x.op == "play" && x.file == "bgm/library_intro.ogg") {
      ++intro_plays;
      last_intro = x.time;
    }
  EXPECT_EQ(intro_plays, 2) << host_->recording_audio().RecordText();
  EXPECT_GE(last_intro, 32200u) << "restarted by the load";
}

}  // namespace
}  // namespace tvl
