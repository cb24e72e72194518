// The SDL host's audio: SDL2_mixer at 44100 Hz, 16 bits, stereo, with a
// mixer chunk of kChunkFrames frames. Channels hold whole decoded sounds
// (Mix_Chunk; WAV, Ogg Vorbis, MP3, FLAC, Opus and MIDI through the mixer's
// own decoders); the music stream is a Mix_Music. MIDI uses the General MIDI
// soundfont of the system (timgm6mb) unless SDL_SOUNDFONTS names others.
//
// Threads: the mixer's callbacks (channel finished, music finished, the
// post-mix tap) run on SDL's audio thread. They only store atomics and wake
// the chain worker; they never call the mixer or reach engine state. The
// chain worker, a thread of this class, starts the loop of intro-and-loop
// music when its intro ends and restarts music at its loop point; it and
// the engine's main thread share one mutex of this class (never taken on
// the audio thread).
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"

struct Mix_Chunk;
struct _Mix_Music;

namespace tvl {

class SdlAudio final : public Audio {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kChunkFrames = 512;  // about 11.6 ms

  SdlAudio();
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Frames the mixer has produced since Open.
  uint64_t FramesMixed() const { return frames_.load(std::memory_order_acquire); }
  // Called on the audio thread with every mixed buffer (interleaved stereo
  // samples, frames, index of its first frame). Set before Open or while
  // nothing plays; must not block.
  void SetOutputTap(std::function<void(const int16_t*, size_t, uint64_t)> tap) { tap_ = std::move(tap); }

  // Holds the device (no callbacks, nothing mixed) or lets it run again.
  void PauseDevice(bool paused);

  bool Open() override;
  bool IsOpen() const override { return open_; }
  bool Load(int ch, const std::string& path, std::string* error) override;
  void Play(int ch, bool loop) override;
  void PlayAfter(int ch, int after, bool loop) override;
  void Stop(int ch) override;
  void SetLevel(int ch, int level) override;
  bool Playing(int ch) override;
  bool Loaded(int ch) override;
  bool LoadMusic(const std::string& path, std::string* error) override;
  void PlayMusic(bool loop, double loop_start) override;
  void StopMusic() override;
  void SetMusicLevel(int level) override;
  bool MusicPlaying() override;
  // The movie stream: a ring of samples the main thread fills and the
  // post-mix callback adds to the mix (single producer, single consumer,
  // positions in atomics; no lock on the audio thread).
  bool OpenStream() override;
  void QueueStream(const int16_t* samples, size_t frames) override;
  uint64_t StreamPlayed() override { return stream_played_.load(std::memory_order_acquire); }
  uint64_t StreamQueued() override;
  void SetStreamLevel(int level) override;
  void FlushStream() override;
  void CloseStream() override;

 private:
  static constexpr size_t kStreamFrames = size_t{1} << 18;  // about 6 s
  void MixStream(int16_t* out, size_t frames);
  static void OnChannelFinished(int ch);
  static void OnMusicFinished();
  static void OnPostMix(void* self, uint8_t* stream, int len);
  void Worker();
  void Close();
  bool Valid(int ch) const { return ch >= 0 && ch < kAudioChannels; }

  bool open_ = false;
  uint32_t device_ = 0;  // SDL's id of the mixer's output device
  std::array<Mix_Chunk*, kAudioChannels> chunks_{};
  std::array<std::atomic<bool>, kAudioChannels> playing_{};
  _Mix_Music* music_ = nullptr;
  std::atomic<bool> music_playing_{false};
  std::atomic<uint64_t> frames_{0};
  std::function<void(const int16_t*, size_t, uint64_t)> tap_;
  std::vector<int16_t> stream_ring_;
  std::atomic<bool> stream_on_{false};
  std::atomic<uint64_t> stream_write_{0};   // frames written (main thread)
  std::atomic<uint64_t> stream_read_{0};    // frames taken (audio thread)
  std::atomic<uint64_t> stream_skip_to_{0}; // a flush: the reader jumps here
  std::atomic<uint64_t> stream_played_{0};
  std::atomic<int> stream_gain_{65536};     // 16.16 fixed point

  // Requests of the chain worker (under mutex_).
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> poke_{false};
  bool quit_ = false;
  std::array<int, kAudioChannels> chain_after_{};  // -1: none
  std::array<bool, kAudioChannels> chain_loop_{};
  bool music_loop_point_ = false;  // restart the music at music_loop_start_
  double music_loop_start_ = 0;
  std::thread worker_;
};

}  // namespace tvl
