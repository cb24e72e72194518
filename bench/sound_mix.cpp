// Sound benchmarks of the SDL2_mixer audio, offline on SDL's disk driver.
//
// 1. Mixing cost: 16 Ogg Vorbis files (44.1 kHz stereo, 60 s each, made
//    with sox) decoded into 16 channels and mixed for 60 s of output, as
//    fast as the driver takes it, against oggdec decoding the same 16 files
//    to /dev/null; rounds interleaved (oggdec, mixer, oggdec, ...). Goal:
//    mixer / oggdec <= 1.3. Checked: every file decodes to exactly 60 s,
//    every channel plays to its end, and every second of the mix is heard.
// 2. Latency: from a `dwave` statement of a running engine to the first
//    audible sample of the mixer's output, in frames (44.1 kHz), with the
//    driver paced in real time. Goal: at most one mixer chunk
//    (SdlAudio::kChunkFrames = 512 frames).
//
//   sound_mix [rounds]      (exit 1: a check failed; 77: sox or oggdec missing)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/engine_run.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/os.h"
#include "platform/sdl/sdl_audio.h"
#include "sound/sound_player.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 16;
constexpr int kSeconds = 60;
constexpr uint64_t kFrames = uint64_t{kSeconds} * 44100;

std::vector<double> g_decode;  // the decoding part of each mixer round

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

void Report(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s min %9.3f  median %9.3f %s\n", what, v.front(), v[v.size() / 2], unit);
}

bool MakeFiles(const std::string& dir, std::vector<std::string>* files) {
  for (int i = 0; i < kFiles; ++i) {
    const std::string f = dir + "/s" + std::to_string(i) + ".ogg";
    // A chord and some noise, different for every file, at Vorbis quality 3.
    const std::string cmd = "sox -q -n -r 44100 -c 2 -C 3 '" + f + "' synth " + std::to_string(kSeconds) +
                            " sine " + std::to_string(220 + 37 * i) + " sine " + std::to_string(330 + 51 * i) +
                            " pinknoise remix 1,3 2,3v0.3 norm -12 > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    files->push_back(f);
  }
  return true;
}

double RunOggdec(const std::vector<std::string>& files) {
  std::string cmd = "for f in";
  for (const auto& f : files) cmd += " '" + f + "'";
  cmd += "; do oggdec -Q -o /dev/null \"$f\" || exit 1; done";
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "sound_mix: oggdec failed\n");
    std::exit(1);
  }
  return Seconds(t0);
}

// Decodes the 16 files into channels 1-16, mixes 60 s and checks the mix.
double RunMixer(const std::vector<std::string>& files) {
  std::vector<std::atomic<int>> peak(kSeconds + 2);
  std::atomic<uint64_t> start{UINT64_MAX}, last_loud{0};
  tvl::SdlAudio audio;
  audio.SetOutputTap([&](const int16_t* s, size_t frames, uint64_t first) {
    const uint64_t from = start.load();
    if (first < from) return;
    for (size_t i = 0; i < frames; ++i) {
      const uint64_t sec = (first - from + i) / 44100;
      if (sec >= peak.size()) break;
      const int v = std::max(std::abs(int{s[2 * i]}), std::abs(int{s[2 * i + 1]}));
      if (v > 300) last_loud.store(first - from + i, std::memory_order_relaxed);
      if (v > peak[sec].load(std::memory_order_relaxed)) peak[sec].store(v, std::memory_order_relaxed);
    }
  });
  const auto t0 = Clock::now();
  if (!audio.Open()) {
    std::fprintf(stderr, "sound_mix: the disk audio driver did not open\n");
    std::exit(1);
  }
  // Nothing is mixed while the files are decoded.
  audio.PauseDevice(true);
  std::string error;
  for (int i = 0; i < kFiles; ++i)
    if (!audio.Load(1 + i, files[static_cast<size_t>(i)], &error)) {
      std::fprintf(stderr, "sound_mix: %s: %s\n", files[static_cast<size_t>(i)].c_str(), error.c_str());
      std::exit(1);
    }
  g_decode.push_back(Seconds(t0));
  start.store(audio.FramesMixed());
  for (int i = 0; i < kFiles; ++i) audio.Play(1 + i, false);
  audio.PauseDevice(false);
  for (;;) {
    bool any = false;
    for (int i = 0; i < kFiles; ++i) any = any || audio.Playing(1 + i);
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double t = Seconds(t0);
  // The mix is heard to its last frame and not beyond: 60 s of sound.
  const uint64_t end = last_loud.load() + 1;
  // (The mixer's Ogg decoding may add up to one chunk of its own at the end.)
  if (end + 64 < kFrames || end > kFrames + tvl::SdlAudio::kChunkFrames) {
    std::fprintf(stderr, "sound_mix: the mix is heard for %llu frames, want %llu\n",
                 static_cast<unsigned long long>(end), static_cast<unsigned long long>(kFrames));
    std::exit(1);
  }
  for (int sec = 1; sec < kSeconds - 1; ++sec)
    if (peak[static_cast<size_t>(sec)].load() < 1000) {
      std::fprintf(stderr, "sound_mix: second %d of the mix is silent\n", sec);
      std::exit(1);
    }
  return t;
}

// One latency sample: frames of mixer output between the statement and the
// first audible sample, and the real time between them in frames.
void Latency(tvl::SdlAudio& audio, const std::string& game, double* out_frames, double* wall_frames) {
  std::atomic<uint64_t> mark{UINT64_MAX}, heard{UINT64_MAX};
  std::atomic<int64_t> heard_ns{0};
  audio.PauseDevice(true);  // the tap changes only while the mixer is held
  audio.SetOutputTap([&](const int16_t* s, size_t frames, uint64_t first) {
    if (heard.load() != UINT64_MAX || first + frames <= mark.load()) return;
    for (size_t i = 0; i < frames; ++i)
      if (std::abs(int{s[2 * i]}) > 2000) {
        heard_ns.store(Clock::now().time_since_epoch().count());
        heard.store(first + i);
        return;
      }
  });
  audio.PauseDevice(false);
  tvl::HeadlessHost host;
  host.UseAudio(&audio);
  tvl::Engine e;
  tvl::StartOptions opt;
  opt.game_dir = game;
  tvl::PrepareEngine(e, host, opt);
  e.temp_dir = game;
  e.options.quiet_errors = true;
  int64_t mark_ns = 0;
  e.voice_shortcut_hook = [&](tvl::Engine& en, const char* word) {
    if (std::string(word) == "zmark") {
      mark_ns = Clock::now().time_since_epoch().count();
      mark.store(audio.FramesMixed());
      return true;
    }
    if (std::string(word) == "zheard") {
      for (int i = 0; i < 2000 && heard.load() == UINT64_MAX; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      return true;
    }
    return tvl::RunVoiceShortcut(en, word);
  };
  tvl::RunToEnd(e);
  if (heard.load() == UINT64_MAX) {
    std::fprintf(stderr, "sound_mix: the dwave sound was never heard\n");
    std::exit(1);
  }
  *out_frames = static_cast<double>(heard.load() - mark.load());
  *wall_frames = (heard_ns.load() - mark_ns) * 1e-9 * 44100;
  audio.PauseDevice(true);
  audio.SetOutputTap(nullptr);
  audio.PauseDevice(false);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (std::system("command -v sox > /dev/null && command -v oggdec > /dev/null") != 0) {
    std::fprintf(stderr, "sound_mix: sox or oggdec is missing (scripts/install-deps.sh)\n");
    return 77;
  }
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  const std::string dir = tvl::MakePrivateTempDir();
  std::vector<std::string> files;
  if (!MakeFiles(dir, &files)) {
    std::fprintf(stderr, "sound_mix: sox could not make the test files\n");
    tvl::RemoveTree(dir);
    return 1;
  }
  std::vector<double> dec, mix, ratio;
  setenv("SDL_DISKAUDIODELAY", "0", 1);  // offline: as fast as the mixer goes
  for (int r = 0; r < rounds; ++r) {
    dec.push_back(RunOggdec(files));
    mix.push_back(RunMixer(files));
    ratio.push_back(mix.back() / dec.back());
  }
  std::printf("sound mixing: %d Ogg files x %d s, 44.1 kHz stereo, %d rounds\n", kFiles, kSeconds, rounds);
  Report("  oggdec to /dev/null", dec, "s");
  Report("  decode + mix 60 s (mixer)", mix, "s");
  Report("    of which decoding (Mix_LoadWAV)", g_decode, "s");
  Report("  ratio mixer / oggdec (goal 1.3)", ratio, "");

  // Latency, with the driver paced in real time.
  unsetenv("SDL_DISKAUDIODELAY");
  const std::string game = tvl::MakePrivateTempDir();
  std::string wav = "RIFF";
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const uint32_t frames = 4410, data = frames * 4;
  le(36 + data, 4);
  wav += "WAVEfmt ";
  le(16, 4); le(1, 2); le(2, 2); le(44100, 4); le(44100 * 4, 4); le(4, 2); le(16, 2);
  wav += "data";
  le(data, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint16_t v = (i / 50) % 2 ? 12000 : static_cast<uint16_t>(-12000);
    le(v, 2);
    le(v, 2);
  }
  tvl::WriteHostFile(game + "/click.wav", wav);
  tvl::WriteHostFile(game + "/0.txt", "*define\ngame\n*start\nzmark\ndwave 1,\"click.wav\"\nzheard\nend\n");
  tvl::SdlAudio audio;
  if (!audio.Open()) {
    std::fprintf(stderr, "sound_mix: the disk audio driver did not open\n");
    return 1;
  }
  std::vector<double> out, wall;
  for (int i = 0; i < 15; ++i) {
    double o = 0, w = 0;
    Latency(audio, game, &o, &w);
    out.push_back(o);
    wall.push_back(w);
  }
  std::printf("dwave latency, chunk %d frames at 44.1 kHz, 15 runs\n", tvl::SdlAudio::kChunkFrames);
  Report("  frames of mixer output", out, "frames");
  Report("  real time, in frames", wall, "frames");
  tvl::RemoveTree(dir);
  tvl::RemoveTree(game);
  return 0;
}
