// The sound state of the engine: one record of plain fields (names, flags,
// attenuations, fade settings) that a save-game serializer can read and
// write; RestartSoundAfterLoad (sound/sound_player.h) starts again what the
// record says should play.
//
// Attenuations run from 0 (loudest) to 100 (silent); a script volume V is
// kept as A = 100 - V.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace tvl {

constexpr int kIntroChannel = 198;
constexpr int kLoopChannel = 199;
constexpr int kSystemSoundChannel = 10;
constexpr size_t kSoundPressMax = 50;

struct SoundChannel {
  int attenuation = 0;   // last attenuation applied
  bool loaded = false;   // a sound is in the channel
  bool looping = false;  // the last play was looping
  bool playing = false;  // a play was started and has not been seen to end
  std::string file;      // the name the script gave
};

struct SoundState {
  // Volume groups.
  int voice_attenuation = 0;
  int effect_attenuation = 0;
  int music_attenuation = 0;       // the current music volume
  int base_music_attenuation = 0;  // the level lowering returns to
  bool voice_on_music = false;     // an "mv" voice used the music player

  bool sound_on = true;  // the menu's sound switch
  bool device_open = false;

  std::array<SoundChannel, kSoundChannels> channels{};

  // The wave channel (`wave`, `waveloop`, the "v" voices).
  std::string wave_name;  // as the script gave it (saved games)
  bool wave_loop = false;
  bool wave_playing = false;

  // Stream music (`bgm`, `mp3` ...).
  std::string stream_name;  // empty: none
  bool stream_loop = false;
  bool stream_saved = false;       // recorded in saved games
  bool loop_point = false;         // the "(x)name" form was used
  std::string loop_point_text;     // x of that form, as written
  std::string stream_temp;         // temporary copy of an archived file

  // Fades and lowering.
  int fade_in_ms = 0;
  int fade_out_ms = 0;
  int cd_fade_out_ms = 1000;
  int lowering_mode = 0;  // bgmdownmode
  bool fading = false;
  uint32_t last_lowering_ms = 0;

  // MIDI music.
  std::string midi_name;
  bool midi_loop = false;
  std::string midi_temp;

  // CD audio: tracks as files of the game folder (see FindCdTrack).
  int cd_track = -1;
  bool cd_loop = false;
  bool cd_on = true;  // the menu's CD audio switch
  int cd_volume = 0xffff;
  int cd_restore_volume = -1;
  int cd_idle_ticks = 0;

  // Intro-and-loop music on channels 198 and 199: 0 idle, 1 intro, 2 loop.
  int loop_state = 0;
  std::string loop_intro, loop_body;
  std::array<std::string, 2> loop_temp;

  // Set by `playonce`, `mp3`, `bgmonce` and `bgmsave`, cleared by the
  // game-state reset.
  bool music_played_once = false;
  bool no_music_slider = false;  // delbgmvol

  // soundpressplgin: "library|extension", lower-cased.
  std::vector<std::string> sound_press;

  // Which of the players owns the one music stream of the audio device.
  enum class MusicOwner { None, Stream, Midi, Cd } music_owner = MusicOwner::None;
};

}  // namespace tvl
