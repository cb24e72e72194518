// What the rest of the engine asks of the sound player: play a file on a
// channel, stop a channel, ask whether a channel still plays, and play a
// system sound (menus). The sound subsystem fills these in; while a hook is
// empty the request does nothing (and a channel counts as silent).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tvl {

struct Engine;

// Channel 0 is the voice channel.
constexpr int32_t kVoiceChannel = 0;

struct SoundPort {
  // file: a game file name in the game's code page; loop: play for ever.
  std::function<void(Engine&, int32_t channel, const std::string& file, bool loop)> play;
  std::function<void(Engine&, int32_t channel)> stop;
  std::function<bool(Engine&, int32_t channel)> playing;
  // Menu and selection sounds (their own channel).
  std::function<void(Engine&, const std::string& file)> play_system;
};

inline void PlayOnChannel(Engine& e, SoundPort& p, int32_t ch, const std::string& file, bool loop) {
  if (p.play) p.play(e, ch, file, loop);
}
inline void StopChannel(Engine& e, SoundPort& p, int32_t ch) {
  if (p.stop) p.stop(e, ch);
}
inline bool ChannelPlaying(Engine& e, SoundPort& p, int32_t ch) { return p.playing && p.playing(e, ch); }
inline void PlaySystemSound(Engine& e, SoundPort& p, const std::string& file) {
  if (!file.empty() && p.play_system) p.play_system(e, file);
}

}  // namespace tvl
