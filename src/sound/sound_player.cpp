// The channel table, the wave channel, the system sounds, stop-all, the
// maintenance tick and the hooks the other subsystems call.
#include "sound/sound_player.h"

#include <algorithm>

#include "archive/archive.h"
#include "core/engine.h"
#include "platform/os.h"
#include "sound/movie.h"
#include "plugin/plugins.h"
#include "sound/sound_internal.h"
#include "text/click_wait.h"

namespace tvl {

using namespace sound_detail;

namespace sound_detail {

// Opening is tried again on each call while the device is closed, so one failure is not final. The
// stop, poll and level functions below ask the host for its Audio directly instead, so they never
// open a device just to find it silent.
Audio* Device(Engine& e) {
  Audio* a = e.host ? e.host->audio() : nullptr;
  if (!a) return nullptr;
  if (!a->IsOpen() && !a->Open()) return nullptr;
  e.sound_state.device_open = true;
  return a;
}

[[noreturn]] void CannotOpenSound(Engine& e, const std::string& name) {
  ScriptError(e, "读取错误", Format("无法打开文件%s。", CpText(e, name).c_str()));
}

bool FindSoundFile(Engine& e, const std::string& name, bool quiet, std::string* path, std::string* temp) {
  // Cleared first, so that a loose file leaves temp empty and a later RemoveTemp deletes nothing.
  temp->clear();
  std::string host = e.files.Resolve(name);
  // A folder that happens to bear the name is not taken for a sound; the archive is tried next.
  if (!host.empty() && !e.files.IsDirectory(name)) {
    *path = host;
    return true;
  }
  // ExtractToTemp takes the name in copy and leaves the path of the extracted file there, so name
  // itself stays intact for the messages below.
  std::string copy = name;
  if (ExtractToTemp(e, &copy)) {
    *path = copy;
    *temp = copy;
    return true;
  }
  // With placeholders on, a missing file is reported and the script goes on in silence; otherwise
  // CannotOpenSound does not return.
  if (!quiet && e.options.placeholders) {
    ReportOnce(e, "sound:" + name, "sound " + CpText(e, name) + " not found: silence stands in (--placeholders)");
  } else if (!quiet) {
    CannotOpenSound(e, name);
  }
  return false;
}

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: "se.d/click" gives "", while "se.d/click.OGG"
  // gives "ogg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

int ConvertThroughPlugin(Engine& e, const std::string& ext, const char* dest_base, std::string* path,
                         std::string* temp) {
  // The first entry whose part after the bar equals ext decides; an entry without a bar is passed
  // over. For ext "abc", "press.dll|abc" matches with the library "press.dll".
  for (const std::string& s : e.sound_state.sound_press) {
    const size_t bar = s.find('|');
    if (bar == std::string::npos || s.substr(bar + 1) != ext) continue;
    using Expand = void (*)(const char*, const char*);
    auto fn = reinterpret_cast<Expand>(GetLibraryProc(e, s.substr(0, bar), "expand"));
    if (!fn) return -1;
    const std::string dest = e.temp_dir + "/" + dest_base;
    const std::string library = s.substr(0, bar);
    // The plug-in function returns nothing, so a failed conversion shows only when the mixer tries
    // to load dest.
    CallPlugin(e, library, "expand", [&] { fn(path->c_str(), dest.c_str()); });
    // The input may itself be the temporary copy of an archived file, so it is deleted only after
    // the conversion, and before temp is overwritten with the new path.
    RemoveTemp(temp);
    *path = dest;
    *temp = dest;
    return 1;
  }
  return 0;
}

// Emptying the path makes a second call harmless, so callers may clean up on every way out.
void RemoveTemp(std::string* temp) {
  if (!temp->empty()) RemoveTree(*temp);
  temp->clear();
}

// Asked before each load by LoadSoundIntoChannel and PlayWave, so it covers voices on channel 0 as
// well. It does not stop sounds that are already playing.
bool EffectsMuted(Engine& e) {
  return !e.sound_state.sound_on || (SkipActive(e) && !e.settings.mode_wave_demo);
}

int GroupAttenuation(const Engine& e, int ch) {
  const SoundState& s = e.sound_state;
  if (ch == kVoiceChannel) return s.voice_attenuation;
  if (ch >= kIntroChannel) return s.music_attenuation;
  return s.effect_attenuation;
}

}  // namespace sound_detail

// The comparison is exact, so ext must be lower-cased as Extension returns it. Anything not
// listed, "" included, is sent to ConvertThroughPlugin by LoadFile.
bool MixerReadsExtension(const std::string& ext) {
  static const char* const kKnown[] = {"wav", "ogg", "mp3", "flac", "opus", "mid", "midi", "oga"};
  return std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return ext == k; });
}

bool OpenSoundDevice(Engine& e) { return Device(e) != nullptr; }

namespace {

// Guards the index into sound_state.channels, and is asked by each function here that takes a
// channel number from its caller. The wave channel has no entry in that table and reaches LoadFile
// without this check.
bool ValidChannel(int ch) { return ch >= 0 && ch < kSoundChannels; }

// Finds, converts if needed, and decodes a file into audio channel ch
// (0-199 or the wave channel). False (silently) when the file could not be
// made into a sound; a missing file is an error unless quiet.
bool LoadFile(Engine& e, int ch, const std::string& name, bool quiet) {
  std::string path, temp;
  if (!FindSoundFile(e, name, quiet, &path, &temp)) return false;
  const std::string ext = Extension(path);
  if (!MixerReadsExtension(ext)) {
    const int r = ConvertThroughPlugin(e, ext, "Tvlntmp.wav", &path, &temp);
    // Without a plug-in for the extension the file counts as one that cannot be opened. The copy
    // is removed first, because CannotOpenSound does not return.
    if (r == 0) {
      RemoveTemp(&temp);
      if (!quiet) CannotOpenSound(e, name);
      return false;
    }
    if (r < 0) {
      RemoveTemp(&temp);
      return false;
    }
  }
  // The device is asked for only now, so a missing file is still a script error on a machine
  // without sound.
  Audio* a = Device(e);
  bool ok = false;
  if (a) {
    std::string error;
    ok = a->Load(ch, path, &error);
  }
  // The sound is decoded whole: the copy is not needed any more.
  RemoveTemp(&temp);
  return ok;
}

// Either setting silences load errors on the channels; PlayWave looks at no_load_error alone.
bool ChannelQuiet(const Engine& e) { return e.settings.no_load_error || e.settings.no_dv_error; }

}  // namespace

void StopSoundChannel(Engine& e, int ch) {
  if (!ValidChannel(ch)) return;
  SoundChannel& c = e.sound_state.channels[static_cast<size_t>(ch)];
  // The mixer is asked as well as the record, so a sound the record does not know of is stopped
  // too. Without an Audio the record is still cleared below; the attenuation is kept.
  if (Audio* a = e.host ? e.host->audio() : nullptr; a && (c.loaded || a->Loaded(ch))) a->Stop(ch);
  c.loaded = c.playing = c.looping = false;
  c.file.clear();
}

bool LoadSoundIntoChannel(Engine& e, int ch, const std::string& name) {
  if (!ValidChannel(ch)) return false;
  // The old sound goes before the name and the muting are checked, so an empty name or a muted
  // request leaves the channel empty rather than playing on.
  StopSoundChannel(e, ch);
  if (name.empty() || EffectsMuted(e)) return false;
  if (!LoadFile(e, ch, name, ChannelQuiet(e))) return false;
  SoundChannel& c = e.sound_state.channels[static_cast<size_t>(ch)];
  c.loaded = true;
  c.file = name;
  return true;
}

void PlayLoadedChannel(Engine& e, int ch, bool loop) {
  if (!ValidChannel(ch)) return;
  SoundChannel& c = e.sound_state.channels[static_cast<size_t>(ch)];
  c.looping = loop;
  // Set even when nothing is loaded; for a one-shot play the next SoundChannelPlaying call finds
  // no sound and clears it.
  c.playing = true;
  Audio* a = e.host ? e.host->audio() : nullptr;
  // Each play below channel 198 starts at the group's level, replacing one set earlier through
  // SetChannelAttenuation. Channels 198 and 199 keep the level they were given.
  if (ch < kIntroChannel) {
    c.attenuation = GroupAttenuation(e, ch);
    if (a && c.loaded) a->SetLevel(ch, VolumeLevel(c.attenuation));
  }
  if (a && c.loaded) a->Play(ch, loop);
}

void PlaySoundOnChannel(Engine& e, int ch, const std::string& name, bool loop) {
  if (!ValidChannel(ch)) return;
  StopSoundChannel(e, ch);
  if (!LoadSoundIntoChannel(e, ch, name)) return;
  PlayLoadedChannel(e, ch, loop);
}

bool SoundChannelPlaying(Engine& e, int ch) {
  if (!ValidChannel(ch)) return false;
  SoundChannel& c = e.sound_state.channels[static_cast<size_t>(ch)];
  // A loop never ends by itself, so it is reported as not playing; otherwise a wait for the
  // channel would not finish. It returns here without being released.
  if (!c.playing || c.looping) return false;
  Audio* a = e.host ? e.host->audio() : nullptr;
  if (a && c.loaded && a->Playing(ch)) return true;
  StopSoundChannel(e, ch);
  return false;
}

void SetChannelAttenuation(Engine& e, int ch, int attenuation) {
  if (!ValidChannel(ch)) return;
  SoundChannel& c = e.sound_state.channels[static_cast<size_t>(ch)];
  // Recorded even when the channel is empty, but only a loaded channel has its mixer level
  // changed.
  c.attenuation = attenuation;
  Audio* a = e.host ? e.host->audio() : nullptr;
  if (a && c.loaded) a->SetLevel(ch, VolumeLevel(attenuation));
}

void PlaySystemSoundFile(Engine& e, const std::string& name, bool loop) {
  // An empty name leaves the current system sound alone, whereas PlaySoundOnChannel would stop it.
  if (name.empty()) return;
  if (Device(e)) PlaySoundOnChannel(e, kSystemSoundChannel, name, loop);
  else PlayWave(e, name, loop, false);
}

// ---------------------------------------------------------------- wave

void StopWave(Engine& e) {
  // wave_name and wave_loop are left as they are; StopAllSound is what clears them.
  SoundState& s = e.sound_state;
  if (Audio* a = e.host ? e.host->audio() : nullptr; a && a->Loaded(kWaveChannel)) a->Stop(kWaveChannel);
  s.wave_playing = false;
}

void PlayWave(Engine& e, const std::string& name, bool loop, bool voice) {
  SoundState& s = e.sound_state;
  StopWave(e);
  // The previous wave has been stopped by now, so an empty name or a muted request acts as a stop.
  // The name and loop flag are recorded only after a successful load.
  if (name.empty() || EffectsMuted(e)) return;
  if (!LoadFile(e, kWaveChannel, name, e.settings.no_load_error)) return;
  s.wave_name = name;
  s.wave_loop = loop;
  s.wave_playing = true;
  if (voice) e.input.voice_wave = true;
  // The host needs no null test here: LoadFile succeeds only through Device, which requires one.
  if (Audio* a = e.host->audio()) {
    a->SetLevel(kWaveChannel, VolumeLevel(voice ? s.voice_attenuation : s.effect_attenuation));
    a->Play(kWaveChannel, loop);
  }
}

static bool WavePlaying(Engine& e) {
  Audio* a = e.host ? e.host->audio() : nullptr;
  return e.sound_state.wave_playing && a && a->Playing(kWaveChannel);
}

bool VoicePlaying(Engine& e) {
  const SoundState& s = e.sound_state;
  Audio* a = e.host ? e.host->audio() : nullptr;
  if (!a) return false;
  const SoundChannel& v = s.channels[kVoiceChannel];
  if (v.playing && v.loaded && a->Playing(kVoiceChannel)) return true;
  if (e.input.voice_wave && WavePlaying(e)) return true;
  // The music stream is shared by several players, so MusicPlaying alone does not prove a voice;
  // the stream player must own it and have a name on record.
  return s.voice_on_music && s.music_owner == SoundState::MusicOwner::Stream && !s.stream_name.empty() &&
         a->MusicPlaying();
}

// ------------------------------------------------------------ stop-all

void StopAllSound(Engine& e, bool fades) {
  SoundState& s = e.sound_state;
  const int fade_out = s.fade_out_ms, cd_fade = s.cd_fade_out_ms;
  // The fade lengths are zeroed only for the stop calls below and put back at the end, so an
  // immediate stop does not lose the script's settings.
  if (!fades) s.fade_out_ms = s.cd_fade_out_ms = 0;
  StopLoopBgm(e, fades);
  StopCd(e, fades);
  StopMidi(e);
  StopWave(e);
  s.wave_name.clear();
  s.wave_loop = false;
  e.input.voice_wave = false;
  // Only channels with a sound in them need the mixer; the others are
  // cleared here (this runs at every reset and at the end).
  Audio* a = e.host ? e.host->audio() : nullptr;
  // With nothing loaded in the mixer, the loop below need not ask it about each channel.
  if (a && !a->AnyLoaded()) a = nullptr;
  for (int ch = 0; ch < kSoundChannels; ++ch) {
    SoundChannel& c = s.channels[static_cast<size_t>(ch)];
    if (c.loaded || (a && a->Loaded(ch))) {
      StopSoundChannel(e, ch);
    } else {
      c.playing = c.looping = false;
      c.file.clear();
    }
  }
  StopStreamMusic(e, fades);
  StopMovie(e);
  s.fade_out_ms = fade_out;
  s.cd_fade_out_ms = cd_fade;
}

void RestartSoundAfterLoad(Engine& e) {
  SoundState& s = e.sound_state;
  // The record is copied before anything is started, because the play functions rewrite its fields
  // as they run.
  const int cd = s.cd_track;
  const bool cd_loop = s.cd_loop;
  const std::string midi = s.midi_name;
  const bool midi_loop = s.midi_loop;
  const std::string wave = s.wave_name;
  const bool wave_loop = s.wave_loop;
  std::string stream = s.stream_name;
  const bool stream_loop = s.stream_loop, saved = s.stream_saved;
  const bool loop_point = s.loop_point;
  const std::string loop_point_text = s.loop_point_text;
  const std::string intro = s.loop_intro, body = s.loop_body;
  s.cd_track = -1;
  if (cd != -1) PlayCdTrack(e, cd, cd_loop);
  if (!midi.empty()) PlayMidi(e, midi, midi_loop);
  // Only a looping wave comes back; a one-shot wave on record is not played again.
  if (!wave.empty() && wave_loop) PlayWave(e, wave, true, false);
  if (!stream.empty()) {
    // The loop-point form is put together again from its parts: the text "1200" and the name
    // "town" give "(1200)town".
    if (loop_point) stream = "(" + loop_point_text + ")" + stream;
    PlayStreamMusic(e, stream, stream_loop, saved, loop_point);
  }
  if (!intro.empty()) PlayLoopBgm(e, intro, body);
}

// ---------------------------------------------------------- maintenance

void LoweringStep(Engine& e);     // music.cpp
void MusicTimerCheck(Engine& e);  // music.cpp

void SoundTimerCheck(Engine& e) {
  SoundState& s = e.sound_state;
  Audio* a = e.host ? e.host->audio() : nullptr;
  if (!a) return;
  for (int ch = 0; ch <= 196; ++ch) {
    SoundChannel& c = s.channels[static_cast<size_t>(ch)];
    // Called for its side effect: a finished one-shot sound is released and its record cleared.
    if (c.playing && !c.looping) SoundChannelPlaying(e, ch);
  }
  // Only the flag is dropped; the wave may still be loaded, which is why StopWave asks the mixer
  // and not this flag.
  if (s.wave_playing && !s.wave_loop && !a->Playing(kWaveChannel)) s.wave_playing = false;
  MusicTimerCheck(e);
  LoweringStep(e);
}

// ---------------------------------------------------------------- hooks

void InitSoundSubsystem(Engine& e) {
  e.sound.play = [](Engine& en, int32_t ch, const std::string& file, bool loop) {
    PlaySoundOnChannel(en, ch, file, loop);
  };
  e.sound.stop = [](Engine& en, int32_t ch) { StopSoundChannel(en, ch); };
  e.sound.playing = [](Engine& en, int32_t ch) { return SoundChannelPlaying(en, ch); };
  e.sound.play_system = [](Engine& en, const std::string& file) { PlaySystemSoundFile(en, file, false); };
  e.waits.voice_playing_hook = [](Engine& en) { return VoicePlaying(en); };
  e.waits.play_sound_hook = [](Engine& en, const std::string& file) {
    PlaySoundOnChannel(en, kSystemSoundChannel, file, false);
  };
  e.stop_wave_hook = [](Engine& en) { StopWave(en); };
  e.stop_music_hook = [](Engine& en) { StopAllSound(en, false); };
  e.voice_shortcut_hook = [](Engine& en, const char* word) { return RunVoiceShortcut(en, word); };
  // The hook already installed is kept and called first, so other subsystems keep their tick.
  // Calling this function twice would chain the sound tick twice.
  auto previous_timer = std::move(e.timer_hook);
  e.timer_hook = [previous_timer](Engine& en) {
    if (previous_timer) previous_timer(en);
    SoundTimerCheck(en);
  };
  auto previous_menu = std::move(e.menu_hook);
  e.menu_hook = [previous_menu](Engine& en, int id) {
    // An earlier handler that takes the menu item ends the search; the ids below are tried only
    // when it declines.
    if (previous_menu && previous_menu(en, id)) return true;
    if (id == 40017 || id == 40018) {
      // Only the switch changes: a sound already playing goes on, and later requests are refused
      // by EffectsMuted.
      en.sound_state.sound_on = id == 40017;
      return true;
    }
    if (id == 40021 || id == 40022) {
      SoundState& s = en.sound_state;
      s.cd_on = id == 40021;
      if (!s.cd_on) StopCd(en, false);
      else if (s.cd_track > 0) {
        const int t = s.cd_track;
        s.cd_track = -1;
        PlayCdTrack(en, t, s.cd_loop);
      }
      return true;
    }
    return false;
  };
  // Music-played-once flag (step 1), the music stopped at once (step 4),
  // the CD closed (step 5).
  RegisterResetStep(e, 1, "music played once", [](Engine& en) { en.sound_state.music_played_once = false; });
  RegisterResetStep(e, 4, "stop sound", [](Engine& en) { StopAllSound(en, false); });
  RegisterResetStep(e, 5, "close cd", [](Engine& en) { StopCd(en, false); });
  RegisterShutdownStep(e, kShutdownReleaseMusic, "release the music player",
                       [](Engine& en) { StopStreamMusic(en, false); });
  RegisterShutdownStep(e, kShutdownReleaseSound, "release the sound channels",
                       [](Engine& en) { StopAllSound(en, false); });
  RegisterShutdownStep(e, kShutdownStopSound, "stop all sound", [](Engine& en) { StopAllSound(en, false); });
  RegisterShutdownStep(e, kShutdownCloseCd, "close CD audio", [](Engine& en) { StopCd(en, false); });
  AttachSoundToSaves(e);
}

}  // namespace tvl
