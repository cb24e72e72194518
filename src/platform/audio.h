// The audio side of the platform boundary: 201 sound channels (0-199 the
// engine's channel table, 200 the wave channel) that each hold one whole
// decoded sound, and one music stream. The SDL host mixes them with
// SDL2_mixer; the headless host records every call with its virtual time.
//
// Volumes cross this boundary as levels in hundredths of a decibel (0 loudest,
// -10000 silence); VolumeLevel and LevelGain below are the one mapping from
// the script's attenuation to a level and from a level to a linear gain.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvl {

constexpr int kSoundChannels = 200;
constexpr int kWaveChannel = 200;  // outside the 200 of the channel table
constexpr int kAudioChannels = 201;
constexpr int kSilentLevel = -10000;

// Attenuation A (0 loudest ... 100 silent; out-of-range values are clamped)
// to a level in hundredths of a decibel: -25 x A, and -10000 for A = 100.
inline int VolumeLevel(int attenuation) {
  if (attenuation >= 100) return kSilentLevel;
  if (attenuation <= 0) return 0;
  return -25 * attenuation;
}

// A level in hundredths of a decibel to a linear gain 0 ... 1.
inline double LevelGain(int level) {
  if (level <= kSilentLevel) return 0.0;
  if (level >= 0) return 1.0;
  return std::pow(10.0, level / 2000.0);
}

class Audio {
 public:
  virtual ~Audio() = default;

  // Opens the sound device (44100 Hz, 16 bits, stereo); false when there is
  // none, after which loads fail and everything stays silent.
  virtual bool Open() = 0;
  virtual bool IsOpen() const = 0;

  // Decodes a whole sound file (a host path) into channel ch, replacing and
  // releasing what it held. False with a reason when the file is not a sound
  // the mixer reads (also truncated, empty or damaged files).
  virtual bool Load(int ch, const std::string& path, std::string* error) = 0;
  // Starts the loaded sound from its beginning, once or looping.
  virtual void Play(int ch, bool loop) = 0;
  // Starts channel ch (from its beginning) at the moment channel after
  // ends, without a gap (intro-and-loop music). Cancelled by Stop(ch).
  virtual void PlayAfter(int ch, int after, bool loop) = 0;
  // Stops the channel and releases its sound.
  virtual void Stop(int ch) = 0;
  virtual void SetLevel(int ch, int level) = 0;
  // Started and not yet ended (a looping channel plays until stopped).
  virtual bool Playing(int ch) = 0;
  // Is a sound loaded in the channel.
  virtual bool Loaded(int ch) = 0;
  // Is a sound loaded in any channel: one question where a pass over all the
  // channels would ask each of them.
  virtual bool AnyLoaded() {
    for (int ch = 0; ch < kSoundChannels; ++ch)
      if (Loaded(ch)) return true;
    return false;
  }

  // The music stream (stream music, MIDI and CD tracks): streamed from the
  // file while it plays. loop_start: where a loop starts again, in seconds.
  virtual bool LoadMusic(const std::string& path, std::string* error) = 0;
  virtual void PlayMusic(bool loop, double loop_start) = 0;
  virtual void StopMusic() = 0;
  virtual void SetMusicLevel(int level) = 0;
  virtual bool MusicPlaying() = 0;

  // The movie stream: 44100 Hz 16-bit stereo samples queued as the movie
  // decodes them, mixed over everything else. Its played frames are the
  // movie's audio clock. A device without it keeps these defaults (no
  // stream: the movie then runs on the engine's clock, silent).
  virtual bool OpenStream() { return false; }
  // Appends interleaved stereo frames (2 samples each).
  virtual void QueueStream(const int16_t* /*samples*/, size_t /*frames*/) {}
  // Frames played since OpenStream.
  virtual uint64_t StreamPlayed() { return 0; }
  // Frames queued and not played yet.
  virtual uint64_t StreamQueued() { return 0; }
  virtual void SetStreamLevel(int /*level*/) {}
  // Drops what is queued (a rewind): the played count stays.
  virtual void FlushStream() {}
  virtual void CloseStream() {}
};

}  // namespace tvl
