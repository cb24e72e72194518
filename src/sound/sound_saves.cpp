// The sound record's part in saving: the music rows of a save image, the
// stop and restart of a load, and the sound settings of the environment
// data. Attached to the save state's hooks by InitSoundSubsystem.
#include <algorithm>

#include "core/engine.h"
#include "persist/save_state.h"
#include "sound/sound_player.h"
#include "sound/sound_state.h"

namespace tvl {
namespace {

void SaveMusic(Engine& e, SavedMusic* m) {
  const SoundState& s = e.sound_state;
  m->midi_file = s.midi_name;
  m->midi_loop = s.midi_loop ? 1 : 0;
  m->wave_file = s.wave_name;
  m->wave_loop = s.wave_loop ? 1 : 0;
  m->cd_track = s.cd_track;
  m->cd_loop = s.cd_loop ? 1 : 0;
  m->stream_loop = s.stream_loop ? 1 : 0;
  m->stream_saved = s.stream_saved ? 1 : 0;
  // An "mv" voice on the music player is not music to bring back.
  m->stream_file = s.stream_saved && !s.voice_on_music ? s.stream_name : std::string();
  m->intro_file = s.loop_intro;
  m->loop_file = s.loop_body;
  m->loop_point = s.loop_point ? 1 : 0;
  m->loop_point_text = s.loop_point_text;
}

void LoadMusic(Engine& e, const SavedMusic& m) {
  SoundState& s = e.sound_state;
  s.midi_name = m.midi_file;
  s.midi_loop = m.midi_loop != 0;
  s.wave_name = m.wave_file;
  s.wave_loop = m.wave_loop != 0;
  s.cd_track = m.cd_track;
  s.cd_loop = m.cd_loop != 0;
  s.stream_name = m.stream_file;
  s.stream_loop = m.stream_loop != 0;
  s.stream_saved = m.stream_saved != 0;
  s.voice_on_music = false;
  s.loop_intro = m.intro_file;
  s.loop_body = m.loop_file;
  s.loop_point = m.loop_point != 0;
  s.loop_point_text = m.loop_point_text;
}

void SaveSettings(Engine& e, SavedSoundSettings* o) {
  const SoundState& s = e.sound_state;
  o->sound_on = s.sound_on ? 1 : 0;
  o->cd_on = s.cd_on ? 1 : 0;
  // cd_drive: the sound record has no CD drive; the row read is kept.
  o->voice_attenuation = s.voice_attenuation;
  o->effect_attenuation = s.effect_attenuation;
  o->music_attenuation = s.base_music_attenuation;
  o->lowering_mode = s.lowering_mode;
}

int Attenuation(int32_t v) { return std::clamp<int32_t>(v, 0, 100); }

void LoadSettings(Engine& e, const SavedSoundSettings& o) {
  SoundState& s = e.sound_state;
  s.sound_on = o.sound_on != 0;
  s.cd_on = o.cd_on != 0;
  s.voice_attenuation = Attenuation(o.voice_attenuation);
  s.effect_attenuation = Attenuation(o.effect_attenuation);
  // The music volume starts from the stored base volume.
  s.base_music_attenuation = Attenuation(o.music_attenuation);
  SetMusicAttenuation(e, s.base_music_attenuation);
  s.lowering_mode = o.lowering_mode;
}

}  // namespace

void AttachSoundToSaves(Engine& e) {
  SoundSaveHooks& h = e.saves.sound;
  h.save_music = SaveMusic;
  h.load_music = LoadMusic;
  h.stop_all = [](Engine& en) { StopAllSound(en, false); };
  h.restart_music = [](Engine& en, const SavedMusic&) { RestartSoundAfterLoad(en); };
  h.save_settings = SaveSettings;
  h.load_settings = LoadSettings;
}

}  // namespace tvl
