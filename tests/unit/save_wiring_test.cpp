// Saves meet the other subsystems: the music of a saved game comes back in
// a fresh engine, a load silences everything first, the environment file
// keeps the volumes, and the right-click menus save and load real slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "graphics/bmp.h"
#include "graphics_testing.h"
#include "engine_harness.h"
#include "platform/audio.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/os.h"
#include "persist/slot_menu.h"
#include "sound/sound_state.h"
#include "sound_testing.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

ScriptRun RunSound(const std::string& script, RunConfig cfg) {
  cfg.setup = [prev = cfg.setup](Engine& e) {
    if (auto* h = dynamic_cast<HeadlessHost*>(e.host)) h->recording_audio().SetRoot(e.files.root());
    std::filesystem::create_directories(e.temp_dir);
    if (prev) prev(e);
  };
  return RunScriptWith(script, cfg);
}

const std::vector<AudioRecord>& Rec(const ScriptRun& r) { return r.host->recording_audio().record(); }
std::string Dump(const ScriptRun& r) { return r.host->recording_audio().RecordText(); }

RunConfig SoundFiles() {
  RunConfig cfg;
  cfg.files["x.ogg"] = test::WavBytes(3000);
  cfg.files["y.ogg"] = test::WavBytes(3000);
  cfg.files["a.wav"] = test::WavBytes(500);
  return cfg;
}

// First run: music at volume 40 with a looping effect, saved; the second
// run (a fresh engine in a folder holding the first run's slot and
// environment file) loads the slot.
constexpr char kMusicGame[] =
    "*define\ngame\n*start\n"
    "savefileexist %0,1\n"
    "if %0 == 1 goto *loadit\n"
    "bgmvol 40\n"
    "bgm \"x.ogg\"\n"
    "mov %5,7\n"
    "savegame 1\n"
    "end\n"
    "*loadit\n"
    "mov %300,1\n"
    "loadgame 1\n"
    "end\n";

TEST(SaveWiring, MusicPlayingWhenSavedRestartsAtItsVolumeInAFreshEngine) {
  RunConfig first = SoundFiles();
  ScriptRun a = RunSound(kMusicGame, first);
  ASSERT_EQ(a.exit_code, 0) << a.error_message;
  const std::string image = a.file("save1.dat");
  ASSERT_FALSE(image.empty());
  EXPECT_NE(image.find("x.ogg"), std::string::npos) << "the stream music row holds the name";
  const std::string env = a.file("envdata");
  ASSERT_FALSE(env.empty());

  RunConfig second = SoundFiles();
  second.files["save1.dat"] = image;
  second.files["envdata"] = env;
  ScriptRun b = RunSound(kMusicGame, second);
  ASSERT_EQ(b.exit_code, 0) << b.error_message;
  EXPECT_EQ(b.num(5), 7);
  EXPECT_EQ(b.engine->sound_state.base_music_attenuation, 60);
  // The music of the slot started again, looping, at volume 40.
  bool loaded = false, played = false;
  int level = 1;
  for (const AudioRecord& x : Rec(b)) {
    if (x.op == "music-load" && x.file == "x.ogg") loaded = true;
    if (loaded && !played && x.op == "music-level") level = x.level;
    if (loaded && x.op == "music-play") {
      played = true;
      EXPECT_TRUE(x.loop);
      break;
    }
  }
  EXPECT_TRUE(loaded && played) << Dump(b);
  EXPECT_EQ(level, VolumeLevel(60)) << Dump(b);
}

TEST(SaveWiring, ALoadStopsEverySoundAtOnceBeforeTheMusicOfTheSlot) {
  RunConfig cfg = SoundFiles();
  ScriptRun r = RunSound(
      "*define\ngame\n*start\n"
      "bgm \"x.ogg\"\n"
      "savegame 1\n"
      "if %300 == 1 end\n"
      "mov %300,1\n"
      "mp3fadeout 2000\n"
      "bgm \"y.ogg\"\n"
      "dwaveloop 3,\"a.wav\"\n"
      "waveloop \"a.wav\"\n"
      "loopbgm \"a.wav\",\"a.wav\"\n"
      "loadgame 1\n"
      "end\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  const std::vector<AudioRecord>& rec = Rec(r);
  // The last play of y.ogg, then the stops of the load, then x.ogg again.
  size_t from = 0;
  for (size_t i = 0; i < rec.size(); ++i)
    if (rec[i].op == "music-load" && rec[i].file == "y.ogg") from = i;
  ASSERT_GT(from, 0u) << Dump(r);
  size_t restart = 0;
  for (size_t i = from; i < rec.size(); ++i)
    if (rec[i].op == "music-load" && rec[i].file == "x.ogg") {
      restart = i;
      break;
    }
  ASSERT_GT(restart, from) << Dump(r);
  std::vector<int> stopped;
  bool music_stopped = false;
  uint64_t first_stop = 0, last_stop = 0;
  // The load begins after the last sound the game started.
  size_t load = from;
  for (size_t i = from; i < restart; ++i)
    if (rec[i].op == "play") load = i + 1;
  for (size_t i = load; i < restart; ++i) {
    const AudioRecord& x = rec[i];
    if (x.op == "stop" || x.op == "music-stop") {
      if (!first_stop) first_stop = x.time;
      last_stop = x.time;
    }
    if (x.op == "stop") stopped.push_back(x.channel);
    if (x.op == "music-stop") music_stopped = true;
    EXPECT_NE(x.op, "music-level") << "no fade-out step before the restart:\n" << Dump(r);
  }
  EXPECT_TRUE(music_stopped) << Dump(r);
  for (int ch : {3, kWaveChannel, kLoopChannel})
    EXPECT_NE(std::find(stopped.begin(), stopped.end(), ch), stopped.end()) << ch << "\n" << Dump(r);
  EXPECT_EQ(first_stop, last_stop) << "all at once";
  // Then the slot's music, looping; nothing else starts again.
  bool replayed = false;
  for (size_t i = restart; i < rec.size(); ++i) {
    if (rec[i].op == "music-play" && rec[i].file == "x.ogg" && rec[i].loop) replayed = true;
    EXPECT_NE(rec[i].op, "play") << Dump(r);
  }
  EXPECT_TRUE(replayed) << Dump(r);
}

TEST(SaveWiring, TheEnvironmentFileKeepsTheVolumes) {
  const std::string script =
      "*define\nglobalon\ngame\n*start\n"
      "if %400 == 1 goto *second\n"
      "voicevol 30\nsevol 70\nbgmvol 45\nbgmdownmode 1\n"
      "mov %400,1\n"
      "end\n"
      "*second\n"
      "getvoicevol %1\ngetsevol %2\ngetbgmvol %3\n"
      "end\n";
  RunConfig first = SoundFiles();
  ScriptRun a = RunSound(script, first);
  ASSERT_EQ(a.exit_code, 0) << a.error_message;
  RunConfig second = SoundFiles();
  second.files["envdata"] = a.file("envdata");
  second.files["gloval.sav"] = a.file("gloval.sav");
  ScriptRun b = RunSound(script, second);
  ASSERT_EQ(b.exit_code, 0) << b.error_message;
  EXPECT_EQ(b.num(400), 1);
  EXPECT_EQ(b.num(1), 30);
  EXPECT_EQ(b.num(2), 70);
  EXPECT_EQ(b.num(3), 45);
  EXPECT_EQ(b.engine->sound_state.lowering_mode, 1);
  // Written back unchanged.
  EXPECT_EQ(b.file("envdata"), a.file("envdata"));
}

// ------------------------------------------------------------ the menus

Surface ReadShot(const std::string& path) {
  std::string data;
  Surface s;
  BmpHeaderInfo info;
  if (ReadHostFile(path, &data)) DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info);
  return s;
}

int CountColour(const Surface& s, int x0, int y0, int x1, int y1, uint32_t rgb) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (gfxtest::At(s, x, y) == rgb) ++n;
  return n;
}

bool SamePixels(const Surface& a, const Surface& b) {
  if (!a.Valid() || a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (gfxtest::At(a, x, y) != gfxtest::At(b, x, y)) return false;
  return true;
}

// Menu entry k (four entries of four bytes) and slot line i (from 0) of
// nine slots, as the slot menu lays them out.
std::string Entry(int k) { return "300 " + std::to_string(190 + 28 * k); }
std::string SlotLine(int i) { return "200 " + std::to_string(134 + 28 * i); }
constexpr char kYes[] = "230 275";

TEST(SaveWiring, TheRightClickMenusSaveAndLoadRealSlots) {
  const std::string dir = MakePrivateTempDir();
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.max_ms = 60000;
  cfg.events = test::EventsAfterStart({
      {900, "snapshot " + dir + "/before.bmp"},
      // Save into slot 2.
      {1000, "rclick 5 5"}, {1300, "click " + Entry(0)}, {1600, "click " + SlotLine(1)},
      {1900, std::string("click ") + kYes}, {2300, "click 5 5"},
      // The game goes on: other variables, another background; then load slot 2.
      {2800, "rclick 5 5"}, {3100, "click " + Entry(1)}, {3400, "snapshot " + dir + "/slots.bmp"},
      {3600, "click " + SlotLine(1)}, {3900, std::string("click ") + kYes},
      {4400, "snapshot " + dir + "/after.bmp"}, {4700, "click 5 5"}, {5200, "click 5 5"}});
  ScriptRun r = RunScriptWith(
      "*define\n"
      "rmenu \"■■\",save,\"■■\",load,\"■■\",lookback,\"■■\",end\n"
      "menuselectcolor #FF0000,#00FF00,#0000FF\n"
      "game\n*start\n"
      "setwindow 20,300,20,4,20,20,0,0,0,0,0,#FFFFFF,10,290,620,470\n"
      "bg #306090,1\n"
      "mov %1,5\nmov $1,\"saved\"\n"
      "あ@\n"
      "mov %301,%1\n"
      "add %302,1\n"
      "mov %1,9\nmov $1,\"later\"\n"
      "bg #903060,1\n"
      "い@\n"
      "if %302 == 2 end\n"
      "end\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  // The slot file is a save image (format mark 1).
  const std::string image = r.file("save2.dat");
  ASSERT_GE(image.size(), 4u);
  EXPECT_EQ(image.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_TRUE(r.file("save1.dat").empty());
  // The load put the saved variables back: the first wait was passed a
  // second time with %1 = 5.
  EXPECT_EQ(r.num(302), 2);
  EXPECT_EQ(r.num(301), 5);
  EXPECT_EQ(r.num(1), 9);
  // The screen of the loaded game is the screen at the save point.
  const Surface before = ReadShot(dir + "/before.bmp"), after = ReadShot(dir + "/after.bmp");
  ASSERT_TRUE(before.Valid());
  EXPECT_EQ(gfxtest::At(before, 5, 5), 0x306090u);
  EXPECT_TRUE(SamePixels(before, after));
  // The load menu showed slot 2 as saved (its date in the normal colour)
  // and slot 1 as empty.
  const Surface slots = ReadShot(dir + "/slots.bmp");
  ASSERT_TRUE(slots.Valid());
  EXPECT_GT(CountColour(slots, 100, 156, 540, 184, 0x00FF00), 200);
  EXPECT_EQ(CountColour(slots, 100, 156, 540, 184, 0x0000FF), 0);
  EXPECT_GT(CountColour(slots, 100, 128, 540, 156, 0x0000FF), 200);
  // Its line carries the file's date rather than the dashes of an empty slot.
  const SlotInfo info = QuerySlot(*r.engine, r.engine->slots, 2);
  EXPECT_TRUE(info.exists);
  const std::string line = ToUtf8(SlotLineText(*r.engine, 2, info), CodePage::Gbk);
  EXPECT_NE(line.find("月"), std::string::npos) << line;
  EXPECT_EQ(line.find("－"), std::string::npos) << line;
  RemoveTree(dir);
}

}  // namespace
}  // namespace tvl
