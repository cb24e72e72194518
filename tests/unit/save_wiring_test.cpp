// Saves meet the other subsystems: the music of a saved game comes back in
// a fresh engine, a load silences everything first, the environment file
// keeps the volumes, and the right-click menus save and load real slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "platform/audio.h"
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

}  // namespace
}  // namespace tvl
