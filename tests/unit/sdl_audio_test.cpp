// The SDL audio decodes and mixes for real, on SDL's disk audio driver.
#ifdef TVL_HAVE_SDL
#include "platform/sdl/sdl_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/os.h"
#include "sound_testing.h"

namespace tvl {
namespace {

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ + "/out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);  // mix as fast as it can
    audio_.SetOutputTap([this](const int16_t* s, size_t frames, uint64_t) {
      int peak = 0;
      for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::abs(int{s[i]}));
      if (peak > peak_.load()) peak_.store(peak);
    });
    ASSERT_TRUE(audio_.Open()) << "the disk audio driver did not open";
  }
  void TearDown() override { RemoveTree(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string p = dir_ + "/" + name;
    WriteHostFile(p, bytes);
    return p;
  }
  // Waits (real time) until the predicate holds; false after 10 s.
  template <class F>
  bool WaitFor(F f) {
    for (int i = 0; i < 1000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Plays the file once on channel 5 and returns the loudest sample mixed.
  int PeakOf(const std::string& path) {
    std::string error;
    EXPECT_TRUE(audio_.Load(5, path, &error)) << path << ": " << error;
    peak_.store(0);
    audio_.Play(5, false);
    EXPECT_TRUE(WaitFor([&] { return !audio_.Playing(5); })) << path << " never ended";
    audio_.Stop(5);
    return peak_.load();
  }

  std::string dir_;
  SdlAudio audio_;
  std::atomic<int> peak_{0};
};

TEST_F(SdlAudioTest, WavOggMp3FlacAndMidiProduceSound) {
  const std::string wav = Write("tone.wav", test::WavBytes(300));
  EXPECT_GT(PeakOf(wav), 3000) << "wav";
  const std::string mid = Write("note.mid", test::MidiBytes());
  EXPECT_GT(PeakOf(mid), 300) << "midi (soundfont)";
  if (!test::HaveSox()) GTEST_SKIP() << "sox is missing: OGG, MP3 and FLAC not made";
  for (const char* ext : {"ogg", "mp3", "flac"}) {
    const std::string p = dir_ + "/tone." + ext;
    ASSERT_TRUE(test::SoxConvert(wav, p)) << ext;
    EXPECT_GT(PeakOf(p), 3000) << ext;
  }
  // A silent file really is silent: the tap sees the mixer's output.
  EXPECT_LT(PeakOf(Write("quiet.wav", test::WavBytes(200, 44100, 2, 440, 0))), 2);
}

TEST_F(SdlAudioTest, BadFilesAreRefusedWithoutACrash) {
  const std::string wav = test::WavBytes(300);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty.wav", ""},
      {"text.wav", "this is not a sound at all\n"},
      {"header.wav", wav.substr(0, 20)},
      {"riff.ogg", "OggS" + std::string(40, '\0')},
      {"noise.mp3", std::string(4096, '\x55')},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(audio_.Load(7, Write(c.name, c.bytes), &error)) << c.name;
    EXPECT_FALSE(audio_.Loaded(7)) << c.name;
    audio_.Play(7, false);  // nothing loaded: nothing happens
    EXPECT_FALSE(audio_.Playing(7)) << c.name;
  }
  // A WAV cut in its data plays what it holds.
  std::string error;
  EXPECT_TRUE(audio_.Load(7, Write("cut.wav", wav.substr(0, wav.size() / 2)), &error)) << error;
  EXPECT_FALSE(audio_.LoadMusic(dir_ + "/missing.ogg", &error));
}

TEST_F(SdlAudioTest, APausedDeviceMixesNothing) {
  audio_.PauseDevice(true);
  const uint64_t held = audio_.FramesMixed();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(audio_.FramesMixed(), held);
  audio_.PauseDevice(false);
  EXPECT_TRUE(WaitFor([&] { return audio_.FramesMixed() > held; }));
}

TEST_F(SdlAudioTest, LoopStartsWhenTheIntroEnds) {
  std::string error;
  ASSERT_TRUE(audio_.Load(198, Write("intro.wav", test::WavBytes(100)), &error)) << error;
  ASSERT_TRUE(audio_.Load(199, Write("loop.wav", test::WavBytes(100, 44100, 2, 660)), &error)) << error;
  audio_.Play(198, false);
  audio_.PlayAfter(199, 198, true);
  ASSERT_TRUE(WaitFor([&] { return !audio_.Playing(198); }));
  EXPECT_TRUE(WaitFor([&] { return audio_.Playing(199); }));
  // It loops: still playing well after its own length.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(audio_.Playing(199));
  audio_.Stop(199);
  EXPECT_FALSE(audio_.Playing(199));
}

TEST_F(SdlAudioTest, MusicStreamPlaysAndStops) {
  std::string error;
  ASSERT_TRUE(audio_.LoadMusic(Write("m.wav", test::WavBytes(200)), &error)) << error;
  peak_.store(0);
  audio_.SetMusicLevel(0);
  audio_.PlayMusic(false, 0);
  EXPECT_TRUE(WaitFor([&] { return !audio_.MusicPlaying(); }));
  EXPECT_GT(peak_.load(), 3000);
  // A silent level: the stream plays but nothing is heard.
  ASSERT_TRUE(audio_.LoadMusic(dir_ + "/m.wav", &error));
  audio_.SetMusicLevel(kSilentLevel);
  peak_.store(0);
  audio_.PlayMusic(false, 0);
  EXPECT_TRUE(WaitFor([&] { return !audio_.MusicPlaying(); }));
  EXPECT_EQ(peak_.load(), 0);
  audio_.StopMusic();
}

}  // namespace
}  // namespace tvl

namespace tvl {
namespace {

// The movie stream: queued samples are mixed at the stream's level, counted
// as played, and a flush drops what is queued.
TEST_F(SdlAudioTest, MovieStreamMixesQueuedSamplesAtItsLevel) {
  ASSERT_TRUE(audio_.OpenStream());
  std::vector<int16_t> tone(4410 * 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(i % 2 ? -10000 : 10000);
  peak_.store(0);
  audio_.QueueStream(tone.data(), 4410);
  EXPECT_TRUE(WaitFor([&] { return audio_.StreamPlayed() == 4410; }));
  EXPECT_EQ(audio_.StreamQueued(), 0u);
  EXPECT_EQ(peak_.load(), 10000);
  // At -6 dB (level -600) about half as loud.
  audio_.SetStreamLevel(-600);
  peak_.store(0);
  audio_.QueueStream(tone.data(), 4410);
  EXPECT_TRUE(WaitFor([&] { return audio_.StreamPlayed() == 8820; }));
  EXPECT_NEAR(peak_.load(), 5012, 20);
  // An empty queue plays nothing and the count stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(audio_.StreamPlayed(), 8820u);
  // Held, queued, flushed: nothing of it is played.
  audio_.PauseDevice(true);
  audio_.QueueStream(tone.data(), 4410);
  EXPECT_EQ(audio_.StreamQueued(), 4410u);
  audio_.FlushStream();
  EXPECT_EQ(audio_.StreamQueued(), 0u);
  audio_.PauseDevice(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(audio_.StreamPlayed(), 8820u);
  audio_.CloseStream();
}

}  // namespace
}  // namespace tvl
#endif
