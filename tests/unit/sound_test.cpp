// Whole-engine tests of the sound commands, headless: assertions on the
// audio record (file, channel, loop, level, virtual time).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "engine_harness.h"
#include "platform/audio.h"
#include "platform/sound_info.h"
#include "sound/sound_player.h"
#include "sound_testing.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

// A minimal MPEG-1 layer III stream: 128 kbit/s frames of zeros, about 1 s.
std::string Mp3Bytes() {
  std::string frame("\xff\xfb\x90\x64", 4);
  // The four header bytes stay in front and the rest is zero. A frame at 128 kbit/s and 44100 Hz
  // takes 144 * 128000 / 44100 = 417.9 bytes, so 417 without a padding byte; with another length
  // the next header would not be where a reader looks for it.
  frame.resize(417, '\0');
  std::string s;
  // A frame holds 1152 samples, about 26.1 ms, so 38 of them last about 992 ms.
  // HeadersGiveKindAndLength expects 990 within 10.
  for (int i = 0; i < 38; ++i) s += frame;
  return s;
}

// Puts the script together as text: define lines, "game", the start label, then the body. Each
// define line has to bring its own newline, and the body its own "end". The config comes by value,
// so a caller can use the same one for several runs.
ScriptRun RunGameSound(const std::string& body, RunConfig cfg = {}, const std::string& define = "") {
  // The old setup is copied into the lambda before the lambda takes its place. Calling cfg.setup
  // from inside instead would make it call itself.
  cfg.setup = [prev = cfg.setup](Engine& e) {
    if (auto* h = dynamic_cast<HeadlessHost*>(e.host)) h->recording_audio().SetRoot(e.files.root());
    std::filesystem::create_directories(e.temp_dir);
    if (prev) prev(e);
  };
  // A 500 ms a.wav is there in each run unless the test brings its own, so scripts can name it
  // without adding it.
  if (!cfg.files.count("a.wav")) cfg.files["a.wav"] = test::WavBytes(500);
  return RunScriptWith("*define\n" + define + "game\n*start\n" + body, cfg);
}

// The reference points into the host owned by the run, so the ScriptRun must outlive it. Ops
// returns copies and has no such tie.
const std::vector<AudioRecord>& Rec(const ScriptRun& r) { return r.host->recording_audio().record(); }

// Channel -2 stands for any channel. It can't be -1, because the music records carry -1 as their
// channel.
std::vector<AudioRecord> Ops(const ScriptRun& r, const std::string& op, int ch = -2) {
  std::vector<AudioRecord> out;
  for (const auto& x : Rec(r))
    if (x.op == op && (ch == -2 || x.channel == ch)) out.push_back(x);
  return out;
}

std::string Dump(const ScriptRun& r) { return r.host->recording_audio().RecordText(); }

TEST(SoundVolume, AttenuationToLevelAndGain) {
  // One step of attenuation is 25 level units, so 40 gives -1000 and 99 gives -2475. 100 leaves
  // that line and jumps to full silence at -10000. Values out of range are clamped: -5 acts like 0
  // and 120 like 100.
  const std::pair<int, int> table[] = {{0, 0}, {1, -25}, {40, -1000}, {99, -2475}, {100, -10000},
                                       {-5, 0}, {120, -10000}};
  for (auto [a, level] : table) EXPECT_EQ(VolumeLevel(a), level) << a;
  EXPECT_DOUBLE_EQ(LevelGain(0), 1.0);
  // The level counts hundredths of a decibel, so the gain is 10^(level / 2000): -2000 gives 0.1
  // and -600 gives 10^-0.3, about 0.501.
  EXPECT_NEAR(LevelGain(-2000), 0.1, 1e-12);
  EXPECT_NEAR(LevelGain(-600), 0.501, 0.001);
  // The silent level has to give exactly zero; the formula alone would leave 0.00001.
  EXPECT_EQ(LevelGain(-10000), 0.0);
}

TEST(SoundVolume, GroupsApplyAtPlayAndVolumeCommandsCheckTheirRange) {
  RunConfig cfg;
  // Scripts give a volume, the engine keeps an attenuation of 100 minus it. Channel 0 follows
  // voicevol, 60 -> 40 -> -1000; channel 5 follows sevol, 40 -> 60 -> -1500; music at bgmvol 1 ->
  // 99 -> -2475.
  ScriptRun r = RunGameSound(
      "voicevol 60\nsevol 40\ndwave 0,\"a.wav\"\ndwave 5,\"a.wav\"\nchvol 5,100\nbgmvol 1\n"
      "getvoicevol %1\ngetsevol %2\ngetbgmvol %3\nbgm \"a.wav\"\nend\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 60);
  EXPECT_EQ(r.num(2), 40);
  EXPECT_EQ(r.num(3), 1);
  auto play0 = Ops(r, "play", 0), play5 = Ops(r, "play", 5);
  ASSERT_EQ(play0.size(), 1u);
  ASSERT_EQ(play5.size(), 1u);
  EXPECT_EQ(play0[0].level, -1000);
  EXPECT_EQ(play5[0].level, -1500);
  auto lv5 = Ops(r, "level", 5);
  ASSERT_FALSE(lv5.empty());
  EXPECT_EQ(lv5.back().level, 0);  // chvol 5,100
  auto mplay = Ops(r, "music-play");
  ASSERT_EQ(mplay.size(), 1u);
  EXPECT_EQ(mplay[0].level, -2475);
  EXPECT_TRUE(mplay[0].loop);

  // One step beyond each end and one far value: all four commands refuse them with the same
  // message and exit code 2 instead of clamping, unlike VolumeLevel.
  for (const char* cmd : {"bgmvol 101", "sevol -1", "voicevol 200", "chvol 1,101"}) {
    ScriptRun bad = RunGameSound(std::string(cmd) + "\nend\n");
    EXPECT_EQ(bad.exit_code, 2) << cmd;
    EXPECT_EQ(bad.error_title, "错误") << cmd;
    EXPECT_EQ(bad.error_text, "ボリュームは０～１００です。") << cmd;
  }
  // A string variable where a number variable belongs is a syntax error, with another title than
  // the range error above.
  ScriptRun gv = RunGameSound("getbgmvol $1\nend\n");
  EXPECT_EQ(gv.error_title, "语法错误");
  EXPECT_EQ(gv.error_text, "getbgmvolの第一引数は数字変数です。");
}

TEST(SoundChannels, StopReleaseAndReplay) {
  // dwave with an empty name stops; chvol -1 stops; a finished one-shot is
  // released by the tick and dwaveplay then plays nothing; a loaded sound
  // plays on dwaveplay.
  ScriptRun r = RunGameSound(
      "dwave 3,\"a.wav\"\ndwave 3,\"\"\n"
      "dwaveloop 4,\"a.wav\"\nchvol 4,-1\n"
      "dwave 6,\"a.wav\"\nwait 700\ndwaveplay 6\n"
      "dwaveload 7,\"a.wav\"\nwait 100\ndwaveplayloop 7\ndwavestop 7\nend\n");
  // The counts are asserted before the records are indexed, so a missing record ends the test
  // instead of reading past an empty list.
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(Ops(r, "stop", 3).size(), 1u);
  EXPECT_EQ(Ops(r, "stop", 4).size(), 1u);
  ASSERT_EQ(Ops(r, "play", 6).size(), 1u) << Dump(r);  // the replay after the release plays nothing
  ASSERT_EQ(Ops(r, "stop", 6).size(), 1u);
  // The file lasts 500 ms. The release is noticed by a tick and not at the very end of the sound,
  // hence the 30 ms on top.
  EXPECT_LE(Ops(r, "stop", 6)[0].time - Ops(r, "play", 6)[0].time, 500u + 30u);
  auto p7 = Ops(r, "play", 7);
  ASSERT_EQ(p7.size(), 1u);
  EXPECT_TRUE(p7[0].loop);
  // dwaveload must only load. If it also played, channel 7 would have a second play record, or one
  // less than 100 ms after the load.
  EXPECT_GE(p7[0].time, Ops(r, "load", 7)[0].time + 100);
}

TEST(SoundChannels, SkipModeSilencesEffectsUnlessWaveDemo) {
  RunConfig cfg;
  cfg.setup = [](Engine& e) {
    // The flag is set by a reset step and not by setup directly, so it takes effect when the
    // engine runs its reset steps.
    RegisterResetStep(e, 99, "skip on", [](Engine& en) { en.input.skip_mode = true; });
  };
  ScriptRun quiet = RunGameSound("dwave 2,\"a.wav\"\nwave \"a.wav\"\nbgm \"a.wav\"\nend\n", cfg);
  ASSERT_EQ(quiet.exit_code, 0) << quiet.error_message;
  EXPECT_TRUE(Ops(quiet, "play").empty()) << Dump(quiet);
  EXPECT_EQ(Ops(quiet, "music-play").size(), 1u);  // music is not an effect
  // The same script lines and the same skip mode as before, so the define line alone makes the two
  // effects audible again.
  ScriptRun demo = RunGameSound("dwave 2,\"a.wav\"\nwave \"a.wav\"\nend\n", cfg, "mode_wave_demo\n");
  EXPECT_EQ(Ops(demo, "play", 2).size(), 1u);
  EXPECT_EQ(Ops(demo, "play", kWaveChannel).size(), 1u);
}

TEST(SoundFiles, MissingFilesBadFilesAndTheQuietSwitches) {
  struct Case {
    const char* define;
    const char* body;
    bool error;
  };
  // Each row gives define lines, a script body and whether the run must stop with a load error.
  // The rows with "nodv" show that it quiets dwave and the dv shortcut but not bgm, while
  // "noloaderror" quiets all three commands tried with it.
  const Case cases[] = {
      {"", "dwave 1,\"nope.wav\"", true},
      {"", "bgm \"nope.ogg\"", true},
      {"", "wave \"nope.wav\"", true},
      {"", "loopbgm \"a.wav\",\"nope.wav\"", true},
      {"", "play \"nope.mid\"", true},
      {"", "play \"a.xyz\"", true},  // no sound-press plug-in for the extension
      {"noloaderror\n", "dwave 1,\"nope.wav\"\nbgm \"nope.ogg\"\nplay \"nope.mid\"", false},
      {"nodv\n", "dwave 1,\"nope.wav\"\ndv404", false},
      {"nodv\n", "bgm \"nope.ogg\"", true},
      // Not sound at all, empty, cut short: silence, no message.
      {"", "dwave 1,\"text.wav\"\ndwave 2,\"empty.ogg\"\nbgm \"empty.ogg\"\ndwave 3,\"cut.wav\"", false},
  };
  for (const Case& c : cases) {
    RunConfig cfg;
    cfg.files["text.wav"] = "hello, world\n";
    cfg.files["empty.ogg"] = "";
    // 30 bytes end inside the format chunk, which runs to byte 36, so the file starts like a WAV
    // but has no sample data.
    cfg.files["cut.wav"] = test::WavBytes(500).substr(0, 30);
    cfg.files["a.xyz"] = "?";
    ScriptRun r = RunGameSound(std::string(c.body) + "\nend\n", cfg, c.define);
    if (c.error) {
      EXPECT_EQ(r.exit_code, 2) << c.body;
      EXPECT_EQ(r.error_title, "读取错误") << c.body;
      // rfind with position 0 can only match at the start, so this tests the prefix; the file name
      // after it differs from case to case.
      EXPECT_EQ(r.error_text.rfind("无法打开文件", 0), 0u) << c.body << ": " << r.error_text;
    } else {
      EXPECT_EQ(r.exit_code, 0) << c.body << ": " << r.error_message;
      // A run without an error must also be silent: neither an effect nor music may have started.
      EXPECT_TRUE(Ops(r, "play").empty() && Ops(r, "music-play").empty()) << c.body << "\n" << Dump(r);
    }
  }
  // The loop compared only the start of the message; this run pins the whole text with the file
  // name in it.
  ScriptRun r = RunGameSound("dwave 1,\"nope.wav\"\nend\n");
  EXPECT_EQ(r.error_text, "无法打开文件nope.wav。");
}

TEST(SoundVoices, ShortcutsAndTheClickThatStopsAVoice) {
  RunConfig cfg;
  // Both files share the stem 123. The v and dv shortcuts must pick the .wav and mv the .mp3. The
  // WAV lasts 2 s, so it is still playing when the click comes at 300 ms.
  cfg.files["voice/123.wav"] = test::WavBytes(2000);
  cfg.files["voice/123.mp3"] = Mp3Bytes();
  cfg.events = test::EventsAfterStart({{300, "click 10 10"}});
  ScriptRun r = RunGameSound("voicevol 80\nv123\nclick\ndv123\nmv123\ngetbgmvol %1\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto wave = Ops(r, "play", kWaveChannel);
  ASSERT_EQ(wave.size(), 1u) << Dump(r);
  EXPECT_EQ(wave[0].file, "voice/123.wav");
  EXPECT_FALSE(wave[0].loop);
  // voicevol 80 is attenuation 20, and 20 * -25 = -500.
  EXPECT_EQ(wave[0].level, -500);  // a voice plays at the voice volume
  auto wstop = Ops(r, "stop", kWaveChannel);
  ASSERT_FALSE(wstop.empty());
  EXPECT_NEAR(static_cast<double>(wstop[0].time), test::GameStart() + 300.0, 2.0) << "the click stops the voice";
  auto v0 = Ops(r, "play", 0);
  ASSERT_EQ(v0.size(), 1u);
  EXPECT_EQ(v0[0].file, "voice/123.wav");
  auto m = Ops(r, "music-play");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].file, "voice/123.mp3");
  EXPECT_FALSE(m[0].loop);
  EXPECT_EQ(m[0].level, -500);  // the music volume became the voice volume
  // Playing a voice through the music stream overwrites the music volume, so getbgmvol now reads
  // 80, the value given to voicevol.
  EXPECT_EQ(r.num(1), 80);
  EXPECT_TRUE(r.engine->sound_state.voice_on_music);
  EXPECT_FALSE(r.engine->sound_state.stream_saved);

  // A command of that name wins over the shortcut; unknown words still fail.
  ScriptRun w = RunGameSound("voltest\nvoicevol 50\nend\n");
  EXPECT_EQ(w.exit_code, 0) << w.error_message;
  // "voltest" begins with v like a voice shortcut. Had it been taken for one, the missing voice
  // file would show up as a failed load.
  EXPECT_TRUE(Ops(w, "load-failed").empty());
}

TEST(SoundVoices, AutoModeAndBtntime2WaitForTheVoice) {
  RunConfig cfg;
  cfg.files["voice/long.wav"] = test::WavBytes(3000, 8000, 1);
  // btntime2 500 with a 3 s voice: the time-out waits until the voice ends.
  ScriptRun r = RunGameSound("dvlong\nbtntime2 500\nresettimer\nbtnwait %1\ngettimer %2\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  // -2 is what btnwait stores when the time runs out without a button.
  EXPECT_EQ(r.num(1), -2);
  EXPECT_GE(r.num(2), 2900);
  EXPECT_LE(r.num(2), 3100);
  // Plain btntime, with the same voice playing, gives up after its 500 ms and does not wait for
  // the voice.
  ScriptRun b = RunGameSound("dvlong\nbtntime 500\nresettimer\nbtnwait %1\ngettimer %2\nend\n", cfg);
  EXPECT_LE(b.num(2), 600);
}

TEST(SoundVoices, AutoModeWaitsUntilTheVoiceEnds) {
  RunConfig cfg;
  cfg.files["voice/long.wav"] = test::WavBytes(3000, 8000, 1);
  // There is no click among the events, so only auto mode can end the click wait in both runs.
  cfg.events = test::EventsAfterStart({{0, "menu 40019"}});
  // Auto mode ends the click wait after 500 ms, but only once the voice is over.
  ScriptRun r = RunGameSound("resettimer\ndvlong\nclick\ngettimer %1\nend\n", cfg, "automode_time 500\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  // The 500 ms run side by side with the 3000 ms voice and are not added to it: the wait ends soon
  // after 3000, not at 3500.
  EXPECT_GE(r.num(1), 3000);
  EXPECT_LE(r.num(1), 3100);
  // Without a voice the same settings end the wait after the plain 500 ms.
  ScriptRun q = RunGameSound("resettimer\nclick\ngettimer %1\nend\n", cfg, "automode_time 500\n");
  EXPECT_GE(q.num(1), 500);
  EXPECT_LE(q.num(1), 600);
}

TEST(SoundChannels, TheMenuSwitchesSoundOff) {
  RunConfig cfg;
  // The first dwave comes at 200 ms, between the two menu commands, and the second at 400 ms,
  // after both. So channel 1 must stay silent and channel 2 must play.
  cfg.events = test::EventsAfterStart({{100, "menu 40018"}, {300, "menu 40017"}});
  ScriptRun r = RunGameSound("wait 200\ndwave 1,\"a.wav\"\nwait 200\ndwave 2,\"a.wav\"\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_TRUE(Ops(r, "play", 1).empty()) << "sound off";
  EXPECT_EQ(Ops(r, "play", 2).size(), 1u) << "sound on again";
}

TEST(SoundMusic, FadeOutStepsAndSkippingShortensFades) {
  ScriptRun r = RunGameSound("bgmfadeout 1000\nbgm \"a.wav\"\nresettimer\nbgmstop\ngettimer %1\nend\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto levels = Ops(r, "music-level");
  // After the level set at play: attenuation 0, 1, ... 99 at 10 ms a step.
  ASSERT_GE(levels.size(), 101u) << Dump(r);
  // The fade writes the last 100 level records; whatever came before belongs to the start of the
  // music. Counting from the end keeps the test independent of how many those are.
  const size_t first = levels.size() - 100;
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(levels[first + k].level, VolumeLevel(k)) << k;
    // 1000 ms over 100 steps is 10 ms a step, so step k comes k * 10 ms after the first, exactly,
    // because the clock is virtual.
    EXPECT_EQ(levels[first + k].time - levels[first].time, static_cast<uint64_t>(k) * 10) << k;
  }
  // The timer is read after bgmstop, so this also shows that the command holds the script until
  // the fade is over.
  EXPECT_GE(r.num(1), 1000);
  EXPECT_LE(r.num(1), 1010);
  EXPECT_EQ(Ops(r, "music-stop").size(), 1u);
  // The next music starts at the volume the faded one had.
  EXPECT_EQ(r.engine->sound_state.music_attenuation, 0);

  RunConfig cfg;
  cfg.setup = [](Engine& e) {
    RegisterResetStep(e, 99, "skip on", [](Engine& en) { en.input.skip_mode = true; });
  };
  ScriptRun s = RunGameSound("isskip %2\nbgmfadeout 1600\nbgm \"a.wav\"\nresettimer\nbgmstop\ngettimer %1\nend\n", cfg);
  // The script reads the mode itself first, so a skip flag that never got set is told apart from a
  // fade of the wrong length.
  EXPECT_EQ(s.num(2), 1) << "skip mode on";
  // In skip mode the 1600 ms fade takes only about 200 ms.
  EXPECT_GE(s.num(1), 190);
  EXPECT_LE(s.num(1), 210);
}

TEST(SoundMusic, FadeInRisesToTheVolume) {
  ScriptRun r = RunGameSound("bgmvol 50\nbgmfadein 500\nresettimer\nbgm \"a.wav\"\ngettimer %1\nend\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto levels = Ops(r, "music-level");
  ASSERT_GE(levels.size(), 50u);
  EXPECT_EQ(levels.back().level, VolumeLevel(50));
  // levels[0] is the record before the fade, so the rise is checked from index 1, where it starts
  // in silence.
  EXPECT_EQ(levels[1].level, kSilentLevel);
  // Equal neighbours count as sorted, so the level may stand still between two steps but must
  // never fall.
  EXPECT_TRUE(std::is_sorted(levels.begin() + 1, levels.end(),
                             [](const AudioRecord& a, const AudioRecord& b) { return a.level < b.level; }));
  // The timer is read after bgm, so the command returns only when the 500 ms fade-in is done.
  EXPECT_GE(r.num(1), 490);
  EXPECT_LE(r.num(1), 520);
}

TEST(SoundMusic, IntroAndLoopAndLoweringUnderAVoice) {
  RunConfig cfg;
  cfg.files["intro.wav"] = test::WavBytes(400);
  cfg.files["loop.wav"] = test::WavBytes(1000);
  cfg.files["voice/v.wav"] = test::WavBytes(600);
  // The intro runs from 0 to 400 ms, then the loop starts. The voice (dv + "v", so voice/v.wav)
  // plays from 500 to 1100 ms, and loopbgmstop comes at 2000 ms, which leaves 900 ms for the
  // volume to come back.
  ScriptRun r = RunGameSound(
      "bgmdownmode 1\nloopbgm \"intro.wav\",\"loop.wav\"\nwait 500\ndvv\nwait 1500\n"
      "loopbgmstop\nend\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto intro = Ops(r, "play", kIntroChannel), loop = Ops(r, "play", kLoopChannel);
  ASSERT_EQ(intro.size(), 1u);
  ASSERT_EQ(loop.size(), 1u) << Dump(r);
  EXPECT_EQ(loop[0].time, intro[0].time + 400) << "the loop starts when the intro ends";
  EXPECT_TRUE(loop[0].loop);
  // Lowered to half loudness (attenuation 50) while the voice plays, then
  // back to the base volume in steps of 2.
  auto lv = Ops(r, "level", kLoopChannel);
  ASSERT_FALSE(lv.empty()) << Dump(r);
  // Levels are zero or negative, so starting at 0 finds the deepest one. Attenuation 50 should
  // give -1250.
  int lowest = 0;
  for (const auto& x : lv) lowest = std::min(lowest, x.level);
  EXPECT_EQ(lowest, VolumeLevel(50));
  EXPECT_EQ(lv.back().level, 0);
  // The end of the voice is worked out from its start plus its 600 ms; the 30 ms used below leave
  // room for the tick that notices it.
  const uint64_t voice_end = Ops(r, "play", 0)[0].time + 600;
  for (size_t i = 1; i < lv.size(); ++i)
    if (lv[i].time > voice_end + 30) {
      // One step of 2 in attenuation is 50 level units. The bound of 200 allows four steps between
      // two records, but not a jump of 1250 straight back to the base volume.
      EXPECT_LE(lv[i].level - lv[i - 1].level, 2 * 25 * 4) << i;
    }
  EXPECT_EQ(r.engine->sound_state.loop_state, 0);
  EXPECT_EQ(Ops(r, "stop", kLoopChannel).size(), 1u);
}

TEST(SoundMusic, CdTracksAreFilesOfTheGameFolder) {
  RunConfig cfg;
  cfg.files["CD/Track02.ogg"] = test::WavBytes(100);  // the kind comes from the bytes
  cfg.files["cd/track03.wav"] = test::WavBytes(100);
  // Of the two play commands after the wait, just one may add a record. If both did, m[2] would
  // fall before m[1].time + 100 and the unsigned difference below would be huge.
  ScriptRun r = RunGameSound("play \"*3\"\nwait 50\nplay \"*3\"\nplay \"*9\"\nwait 1000\nplaystop\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto m = Ops(r, "music-play");
  ASSERT_GE(m.size(), 3u) << Dump(r);
  EXPECT_EQ(m[0].file, "cd/track03.wav");
  EXPECT_EQ(m[1].file, "cd/track03.wav");  // *9 on a 3-track disc: the last track
  // The looping track ended at +100 and was started again after ten idle ticks.
  EXPECT_GE(m[2].time - (m[1].time + 100), 300u);
  // Ten idle ticks take 300 ms or a little more, so the restart must fall within 300 to 360 ms
  // after the track's end.
  EXPECT_LE(m[2].time - (m[1].time + 100), 360u);

  RunConfig one;
  one.files["cd/track01.ogg"] = test::WavBytes(100);
  ScriptRun o = RunGameSound("play \"*1\"\nend\n", one);
  EXPECT_TRUE(Ops(o, "music-play").empty()) << "a one-track disc is not played";
}

TEST(SoundMusic, MidiAndStreamShareTheMusicStream) {
  RunConfig cfg;
  cfg.files["m.mid"] = test::MidiBytes();
  ScriptRun r = RunGameSound("bgm \"a.wav\"\nplayonce \"m.mid\"\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto m = Ops(r, "music-play");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].file, "m.mid");
  EXPECT_FALSE(m[1].loop);
  // The stream music was stopped for the MIDI file.
  auto stops = Ops(r, "music-stop");
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops[0].file, "a.wav");
  // Both records may carry the same virtual time, since a stop and a start need no waiting between
  // them; hence "at most" and not "less".
  EXPECT_LE(stops[0].time, m[1].time);
  EXPECT_TRUE(r.engine->sound_state.music_played_once);
}

TEST(SoundFiles, ArchivedSoundsPlayFromTemporaryCopies) {
  std::vector<ArchiveInput> in(1);
  // The entry name has a backslash and a folder, and the script uses the same spelling. The
  // temporary copy is looked for under the bare name boom.wav.
  in[0].name = "se\\boom.wav";
  const std::string wav = test::WavBytes(200);
  in[0].data.assign(wav.begin(), wav.end());
  in[0].unpacked = static_cast<uint32_t>(wav.size());
  std::vector<uint8_t> arc;
  std::string err;
  ASSERT_TRUE(BuildArchive(in, ArchiveFormat::Resource, 0, &arc, &err)) << err;
  RunConfig cfg;
  cfg.files["arc.tva"] = std::string(arc.begin(), arc.end());
  // The same entry is played once as an effect and once as music, so both ways of making a
  // temporary copy are used.
  ScriptRun r = RunGameSound("dwave 1,\"se\\boom.wav\"\nbgm \"se\\boom.wav\"\nbgmstop\nend\n", cfg, "tva\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message << Dump(r);
  auto p = Ops(r, "play", 1);
  ASSERT_EQ(p.size(), 1u) << Dump(r);
  EXPECT_EQ(Ops(r, "music-play").size(), 1u);
  // Every copy is gone once its player is done with it.
  EXPECT_FALSE(HostFileExists(r.engine->temp_dir + "/boom.wav"));
}

TEST(SoundFiles, SoundPressPluginConvertsOtherFormats) {
  const std::string dir = MakePrivateTempDir();
  const std::string src = dir + "/press.c";
  WriteHostFile(src,
                "#include <stdio.h>\n"
                "void expand(const char* from, const char* to) {\n"
                "  FILE* a = fopen(from, \"rb\"); FILE* b = fopen(to, \"wb\"); int c;\n"
                "  if (a && b) while ((c = fgetc(a)) != EOF) fputc(c, b);\n"
                "  if (a) fclose(a); if (b) fclose(b);\n}\n");
  RunConfig cfg;
  // The bytes are a real WAV under a foreign extension. The plug-in copies them unchanged, so its
  // output can be played.
  cfg.files["a.snd"] = test::WavBytes(200);
  std::string lib_bytes;
  // The library is read into memory here because the folder is deleted before the run; the engine
  // finds it as a file of the game folder. Both the skip and the normal path remove the folder.
  if (!test::BuildTestPlugin(src, dir + "/press.so") || !ReadHostFile(dir + "/press.so", &lib_bytes)) {
    RemoveTree(dir);
    GTEST_SKIP() << "no C compiler";
  }
  RemoveTree(dir);
  cfg.files["press.so"] = lib_bytes;
  ScriptRun r = RunGameSound("dwave 2,\"a.snd\"\nend\n", cfg, "soundpressplgin \"PRESS.dll|SND\"\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto p = Ops(r, "play", 2);
  ASSERT_EQ(p.size(), 1u) << Dump(r);
  // The record has to name the converted temporary file and not a.snd, or the plug-in was not
  // used.
  EXPECT_NE(p[0].file.find("Tvlntmp.wav"), std::string::npos);
  // The define line is kept in lower case, although the script wrote it partly in capitals.
  EXPECT_EQ(r.engine->sound_state.sound_press[0], "press.dll|snd");
}

TEST(SoundState, RestartAfterLoadAndStopAll) {
  RunConfig cfg;
  cfg.files["cd/track02.ogg"] = test::WavBytes(100);
  cfg.files["cd/track03.ogg"] = test::WavBytes(100);
  ScriptRun r = RunGameSound("waveloop \"a.wav\"\nloopbgm \"a.wav\",\"a.wav\"\nbgm \"(2.5)a.wav\"\ndwaveloop 9,\"a.wav\"\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  Engine& e = *r.engine;
  // The end of the run stopped everything.
  for (int ch : {9, kIntroChannel, kLoopChannel, kWaveChannel}) EXPECT_FALSE(r.host->recording_audio().Playing(ch)) << ch;
  EXPECT_FALSE(r.host->recording_audio().MusicPlaying());
  // A loaded game's state: restart what it names.
  SoundState& s = e.sound_state;
  s.wave_name = "a.wav";
  s.wave_loop = true;
  s.stream_name = "a.wav";
  s.stream_loop = true;
  s.stream_saved = true;
  s.loop_point = true;
  s.loop_point_text = "2.5";
  s.cd_track = -1;
  s.loop_intro = s.loop_body = "a.wav";
  // Records of the script run stay in the list, so only those from this index on belong to the
  // restart.
  const size_t before = Rec(r).size();
  RestartSoundAfterLoad(e);
  std::vector<std::string> ops;
  for (size_t i = before; i < Rec(r).size(); ++i)
    if (Rec(r)[i].op.find("play") != std::string::npos)
      ops.push_back(Rec(r)[i].op + ":" + std::to_string(Rec(r)[i].channel) + (Rec(r)[i].loop ? ":loop" : ""));
  // The order counts too: wave, then music, then the intro. The loop body is absent because it
  // starts only when the intro ends. The intro itself does not loop.
  const std::vector<std::string> want = {"play:200:loop", "music-play:-1:loop", "play:198"};
  EXPECT_EQ(ops, want) << Dump(r);
  EXPECT_EQ(s.loop_point_text, "2.5");
  StopAllSound(e, false);
  EXPECT_TRUE(s.stream_name.empty());
  EXPECT_EQ(s.loop_state, 0);
  EXPECT_FALSE(r.host->recording_audio().Playing(kWaveChannel));
  // A sound the mixer holds in a channel the engine's records leave empty
  // is stopped and released too.
  RecordingAudio& mixer = r.host->recording_audio();
  EXPECT_FALSE(mixer.AnyLoaded());
  std::string error;
  // Loading straight through the mixer goes around the engine, so channel 7 is filled there while
  // the engine's own record of it stays empty.
  ASSERT_TRUE(mixer.Load(7, e.files.root() + "/a.wav", &error)) << error;
  EXPECT_TRUE(mixer.AnyLoaded());
  EXPECT_FALSE(s.channels[7].loaded);
  StopAllSound(e, false);
  EXPECT_FALSE(mixer.Loaded(7));
  EXPECT_FALSE(mixer.AnyLoaded());
}

TEST(SoundInfo, HeadersGiveKindAndLength) {
  const std::string wav = test::WavBytes(1500, 22050, 1);
  std::string flac = "fLaC";
  // The length is given because the literal starts with a zero byte and would otherwise be an
  // empty string. Its last byte, 0x22, is 34, the size of the block that follows.
  flac += std::string("\x00\x00\x00\x22", 4);
  std::string si(34, '\0');
  // 44100 Hz, 2 channels, 16 bits, 88200 samples: 2 s.
  si[10] = 0x0a;
  si[11] = static_cast<char>(0xc4);
  si[12] = 0x42;
  si[13] = static_cast<char>(0xf0);
  si[14] = 0x00;
  si[15] = 0x01;
  si[16] = 0x58;
  si[17] = static_cast<char>(0x88);
  flac += si;
  struct Case {
    std::string bytes;
    bool ok;
    SoundKind kind;
    int64_t ms;
  };
  // The cut WAV has 66194 / 3 = 22064 bytes, 22020 of them after the 44-byte header. At 44100
  // bytes a second that is 499 ms, though its header still promises 1500.
  const Case cases[] = {
      {wav, true, SoundKind::Wav, 1500},
      {wav.substr(0, wav.size() / 3), true, SoundKind::Wav, 500},  // cut: what it holds
      {wav.substr(0, 30), false, SoundKind::Unknown, -1},
      {test::MidiBytes(), true, SoundKind::Midi, -1},
      {Mp3Bytes(), true, SoundKind::Mp3, 990},
      {flac, true, SoundKind::Flac, 2000},
      {"", false, SoundKind::Unknown, -1},
      {"plain text, not a sound", false, SoundKind::Unknown, -1},
      {"OggS", false, SoundKind::Unknown, -1},
  };
  for (const Case& c : cases) {
    SoundInfo info;
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(ProbeSound(p, c.bytes.size(), c.bytes.size(), p, c.bytes.size(), &info), c.ok) << c.ms;
    // The kind is compared after a failed probe as well, so a failure has to leave it Unknown.
    EXPECT_EQ(info.kind, c.kind) << c.ms;
    // A negative length in the table means that only the result and the kind are checked, as for
    // the MIDI file.
    if (c.ms >= 0) {
      EXPECT_NEAR(static_cast<double>(info.duration_ms), static_cast<double>(c.ms), 10.0) << SoundKindName(c.kind);
    }
  }
}

}  // namespace
}  // namespace tvl
