/*
 * Plays sounds, music and a raw sample stream through SDL2_mixer. Calls that load, start or stop
 * work under mutex_; the mixer's callbacks report ends through atomics and poke_, and the worker
 * answers by starting chained channels or sending music back to its loop point. The stream
 * bypasses the mixer's channels: QueueStream fills a ring, and OnPostMix adds it to the finished
 * mix. Nothing sounds before Open succeeds, and Close ends the worker before freeing what it uses.
 */
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tvl {

namespace {

// The mixer's callbacks are plain functions: they find the one open device here.
std::atomic<SdlAudio*> g_open{nullptr};

constexpr const char* kDefaultSoundFonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                              "/usr/share/sounds/sf2/default-GM.sf2"};

// A gain of 0.5 gives 64, half of the mixer's maximum of 128.
int MixVolume(int level) { return static_cast<int>(std::lround(LevelGain(level) * MIX_MAX_VOLUME)); }

}  // namespace

SdlAudio::SdlAudio() {
  // Zero is a valid channel, so an unset chain has to be -1.
  chain_after_.fill(-1);
  for (auto& p : playing_) p.store(false);
}

SdlAudio::~SdlAudio() { Close(); }

// Mix_HaltChannel runs this callback too, on the calling thread while Play or Stop hold mutex_, so
// taking the mutex here would deadlock.
void SdlAudio::OnChannelFinished(int ch) {
  SdlAudio* self = g_open.load(std::memory_order_acquire);
  if (!self || ch < 0 || ch >= kAudioChannels) return;
  // Cleared before poke_ is raised, so a worker that sees the poke also sees the channel idle.
  self->playing_[static_cast<size_t>(ch)].store(false, std::memory_order_release);
  self->poke_.store(true, std::memory_order_release);
  self->wake_.notify_one();
}

void SdlAudio::OnMusicFinished() {
  SdlAudio* self = g_open.load(std::memory_order_acquire);
  if (!self) return;
  self->music_playing_.store(false, std::memory_order_release);
  self->poke_.store(true, std::memory_order_release);
  self->wake_.notify_one();
}

void SdlAudio::OnPostMix(void* udata, uint8_t* stream, int len) {
  auto* self = static_cast<SdlAudio*>(udata);
  // A frame is two 16-bit samples, 4 bytes: a 2048-byte buffer holds 512.
  const size_t frames = static_cast<size_t>(len) / 4;
  const uint64_t first = self->frames_.load(std::memory_order_relaxed);
  // Mixed in before the tap is called, so the tap gets the stream as well.
  if (self->stream_on_.load(std::memory_order_acquire)) self->MixStream(reinterpret_cast<int16_t*>(stream), frames);
  if (self->tap_) self->tap_(reinterpret_cast<const int16_t*>(stream), frames, first);
  self->frames_.store(first + frames, std::memory_order_release);
}

bool SdlAudio::Open() {
  if (open_) return true;
  if (g_open.load()) return false;  // one device per process
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // A soundfont named in the environment wins; otherwise the first default that can be opened is
  // used.
  if (!std::getenv("SDL_SOUNDFONTS")) {
    for (const char* f : kDefaultSoundFonts)
      if (std::FILE* probe = std::fopen(f, "rb")) {
        std::fclose(probe);
        Mix_SetSoundFonts(f);
        break;
      }
  }
  Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_FLAC | MIX_INIT_MID | MIX_INIT_OPUS);
  if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kChunkFrames) != 0) {
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // The mixer does not tell its device: it is the one output device open.
  device_ = 0;
  // If none is found device_ stays 0, and PauseDevice then does nothing.
  for (SDL_AudioDeviceID id = 1; id < 64 && !device_; ++id)
    if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) device_ = id;
  Mix_AllocateChannels(kAudioChannels);
  Mix_Volume(-1, MIX_MAX_VOLUME);
  // Set before the callbacks are registered, since they find this object through it.
  g_open.store(this, std::memory_order_release);
  Mix_ChannelFinished(&SdlAudio::OnChannelFinished);
  Mix_HookMusicFinished(&SdlAudio::OnMusicFinished);
  Mix_SetPostMix(&SdlAudio::OnPostMix, this);
  // Must be reset before the thread starts, or after a Close the new worker would leave at once.
  quit_ = false;
  worker_ = std::thread([this] { Worker(); });
  open_ = true;
  return true;
}

void SdlAudio::Close() {
  if (!open_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  // Joined before any chunk or music is freed, because the worker could still start one.
  worker_.join();
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  Mix_SetPostMix(nullptr, nullptr);
  Mix_ChannelFinished(nullptr);
  Mix_HookMusicFinished(nullptr);
  for (auto& c : chunks_) {
    if (c) Mix_FreeChunk(c);
    c = nullptr;
  }
  if (music_) Mix_FreeMusic(music_);
  music_ = nullptr;
  Mix_CloseAudio();
  Mix_Quit();
  g_open.store(nullptr);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  open_ = false;
}

void SdlAudio::Worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    // The callbacks do not take the mutex: a short timeout covers a wake-up
    // that came between the check and the wait.
    wake_.wait_for(lock, std::chrono::milliseconds(2), [this] { return quit_ || poke_.load(); });
    // Lowered before the scan, so an end that arrives during it raises poke_ again and is not
    // lost.
    poke_.store(false);
    if (quit_) break;
    for (int ch = 0; ch < kAudioChannels; ++ch) {
      const int after = chain_after_[static_cast<size_t>(ch)];
      if (after < 0 || playing_[static_cast<size_t>(after)].load(std::memory_order_acquire)) continue;
      // The request is used up even when the channel has no sound.
      chain_after_[static_cast<size_t>(ch)] = -1;
      Mix_Chunk* c = chunks_[static_cast<size_t>(ch)];
      if (!c) continue;
      // Set before the start: a very short sound may finish before Mix_PlayChannel returns, and
      // storing true afterwards would overwrite the callback's false.
      playing_[static_cast<size_t>(ch)].store(true);
      if (Mix_PlayChannel(ch, c, chain_loop_[static_cast<size_t>(ch)] ? -1 : 0) < 0)
        playing_[static_cast<size_t>(ch)].store(false);
    }
    // With a loop point the music is played once each time, so its end shows up here and it is
    // restarted and moved to music_loop_start_.
    if (music_loop_point_ && music_ && !music_playing_.load(std::memory_order_acquire)) {
      music_playing_.store(true);
      if (Mix_PlayMusic(music_, 0) == 0) Mix_SetMusicPosition(music_loop_start_);
      else music_playing_.store(false);
    }
  }
}

void SdlAudio::PauseDevice(bool paused) {
  if (open_ && device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

bool SdlAudio::Load(int ch, const std::string& path, std::string* error) {
  if (!Valid(ch)) return false;
  // The old sound goes first, so a failed load leaves the channel empty.
  Stop(ch);
  if (!open_) {
    if (error) *error = "no sound device";
    return false;
  }
  // Decoded outside the lock, so a long file does not hold up the worker.
  Mix_Chunk* c = Mix_LoadWAV(path.c_str());
  if (!c) {
    if (error) *error = Mix_GetError();
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  chunks_[static_cast<size_t>(ch)] = c;
  return true;
}

void SdlAudio::Play(int ch, bool loop) {
  if (!Valid(ch) || !open_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  chain_after_[static_cast<size_t>(ch)] = -1;
  Mix_Chunk* c = chunks_[static_cast<size_t>(ch)];
  if (!c) return;
  // Halting a sounding channel makes its callback store false, so this has to come before the flag
  // is set for the new sound.
  Mix_HaltChannel(ch);
  playing_[static_cast<size_t>(ch)].store(true);
  if (Mix_PlayChannel(ch, c, loop ? -1 : 0) < 0) playing_[static_cast<size_t>(ch)].store(false);
}

void SdlAudio::PlayAfter(int ch, int after, bool loop) {
  if (!Valid(ch) || !Valid(after) || !open_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chain_after_[static_cast<size_t>(ch)] = after;
    chain_loop_[static_cast<size_t>(ch)] = loop;
    // Makes the worker look now, in case the other channel is already silent.
    poke_.store(true);
  }
  wake_.notify_one();
}

void SdlAudio::Stop(int ch) {
  if (!Valid(ch) || !open_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  chain_after_[static_cast<size_t>(ch)] = -1;
  Mix_HaltChannel(ch);
  playing_[static_cast<size_t>(ch)].store(false);
  if (Mix_Chunk*& c = chunks_[static_cast<size_t>(ch)]) {
    Mix_FreeChunk(c);
    c = nullptr;
  }
}

void SdlAudio::SetLevel(int ch, int level) {
  if (!Valid(ch) || !open_) return;
  Mix_Volume(ch, MixVolume(level));
}

bool SdlAudio::Playing(int ch) {
  return Valid(ch) && playing_[static_cast<size_t>(ch)].load(std::memory_order_acquire);
}

bool SdlAudio::Loaded(int ch) {
  if (!Valid(ch)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_[static_cast<size_t>(ch)] != nullptr;
}

bool SdlAudio::LoadMusic(const std::string& path, std::string* error) {
  StopMusic();
  if (!open_) {
    if (error) *error = "no sound device";
    return false;
  }
  _Mix_Music* m = Mix_LoadMUS(path.c_str());
  if (!m) {
    if (error) *error = Mix_GetError();
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  music_ = m;
  return true;
}

void SdlAudio::PlayMusic(bool loop, double loop_start) {
  if (!open_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!music_) return;
  // Looping from the very start is left to the mixer (-1 below); only a later loop point needs the
  // worker.
  music_loop_point_ = loop && loop_start > 0;
  music_loop_start_ = loop_start;
  music_playing_.store(true);
  if (Mix_PlayMusic(music_, loop && !music_loop_point_ ? -1 : 0) != 0) {
    music_playing_.store(false);
    music_loop_point_ = false;
  }
}

void SdlAudio::StopMusic() {
  if (!open_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Left set, it would make the worker start the next loaded music unasked, as that is idle with a
  // loop point.
  music_loop_point_ = false;
  Mix_HaltMusic();
  music_playing_.store(false);
  if (music_) Mix_FreeMusic(music_);
  music_ = nullptr;
}

void SdlAudio::SetMusicLevel(int level) {
  if (open_) Mix_VolumeMusic(MixVolume(level));
}

bool SdlAudio::MusicPlaying() { return music_playing_.load(std::memory_order_acquire); }

// Audio thread.
void SdlAudio::MixStream(int16_t* out, size_t frames) {
  // Positions are running frame counts and are masked only to index the ring.
  uint64_t read = stream_read_.load(std::memory_order_relaxed);
  const uint64_t skip = stream_skip_to_.load(std::memory_order_acquire);
  if (skip > read) read = skip;
  // Loaded after the skip position, which was itself copied from a write position, so write - read
  // cannot fall below zero.
  const uint64_t write = stream_write_.load(std::memory_order_acquire);
  // When the ring runs short, the rest of the buffer keeps just the mixer's sound.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, write - read));
  const int64_t gain = stream_gain_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    // The mask works because kStreamFrames is a power of two: position 262145 lands on frame 1,
    // sample index 2.
    const int16_t* in = &stream_ring_[static_cast<size_t>((read + i) & (kStreamFrames - 1)) * 2];
    for (int c = 0; c < 2; ++c) {
      // A sample of 1000 at gain 32768 adds 500; the sum is clamped, since wrapping would be heard
      // as a loud click.
      const int64_t v = out[i * 2 + c] + ((in[c] * gain) >> 16);
      out[i * 2 + c] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
  }
  stream_read_.store(read + n, std::memory_order_release);
  // Counts only frames taken from the ring, so it stands still while the stream is empty.
  stream_played_.fetch_add(n, std::memory_order_acq_rel);
}

bool SdlAudio::OpenStream() {
  if (!open_) return false;
  CloseStream();
  if (stream_ring_.empty()) stream_ring_.assign(kStreamFrames * 2, 0);
  // Positions carry on from the last write instead of returning to 0; with read equal to write the
  // stream starts empty.
  const uint64_t at = stream_write_.load();
  stream_skip_to_.store(at);
  stream_read_.store(at);
  stream_played_.store(0);
  stream_on_.store(true, std::memory_order_release);
  return true;
}

void SdlAudio::QueueStream(const int16_t* samples, size_t frames) {
  if (!stream_on_.load()) return;
  uint64_t write = stream_write_.load(std::memory_order_relaxed);
  const uint64_t read = std::max(stream_read_.load(std::memory_order_acquire), stream_skip_to_.load());
  // What does not fit is dropped (the engine keeps far less queued).
  frames = std::min<size_t>(frames, static_cast<size_t>(kStreamFrames - (write - read)));
  for (size_t i = 0; i < frames; ++i, ++write) {
    int16_t* slot = &stream_ring_[static_cast<size_t>(write & (kStreamFrames - 1)) * 2];
    slot[0] = samples[i * 2];
    slot[1] = samples[i * 2 + 1];
  }
  // Published after the samples are in place, so the audio thread never reads a slot before it is
  // filled.
  stream_write_.store(write, std::memory_order_release);
}

uint64_t SdlAudio::StreamQueued() {
  // The reader may not have made a flush's jump yet; taking the larger position shows the queue
  // empty right away.
  const uint64_t read = std::max(stream_read_.load(std::memory_order_acquire), stream_skip_to_.load());
  return stream_write_.load() - std::min(read, stream_write_.load());
}

void SdlAudio::SetStreamLevel(int level) {
  stream_gain_.store(static_cast<int>(std::lround(LevelGain(level) * 65536)), std::memory_order_relaxed);
}

// The read position belongs to the audio thread, so a flush only leaves a place for it to jump to.
void SdlAudio::FlushStream() { stream_skip_to_.store(stream_write_.load(), std::memory_order_release); }

void SdlAudio::CloseStream() {
  stream_on_.store(false, std::memory_order_release);
  FlushStream();
}

}  // namespace tvl
