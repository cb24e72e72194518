// Music: stream music, intro-and-loop music, MIDI and CD tracks, the music
// volume, fades and the lowering of the music while a voice plays.
//
// The mixer takes the place of the ogg playback library: stream music is
// opened, played (looping by the mixer itself), set in volume and closed
// the way that library is driven, with its fade timing. MIDI files play
// through the mixer's synthesiser, CD tracks are files of the game folder.
// The three share the device's one music stream: starting one of them
// replaces whichever of the others was playing.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/engine.h"
#include "core/engine_run.h"
#include "platform/os.h"
#include "sound/movie.h"
#include "sound/sound_internal.h"
#include "sound/sound_player.h"
#include "text/click_wait.h"

namespace tvl {

using namespace sound_detail;
using Owner = SoundState::MusicOwner;

namespace {

Audio* Dev(Engine& e) { return e.host ? e.host->audio() : nullptr; }

int FadeTime(Engine& e, int ms) { return SkipActive(e) ? ms / 8 : ms; }

// The music stream is handed to another player: forget the one that had it.
void TakeMusicStream(Engine& e, Owner owner) {
  SoundState& s = e.sound_state;
  if (s.music_owner == owner || s.music_owner == Owner::None) {
    s.music_owner = owner;
    return;
  }
  if (Audio* a = Dev(e)) a->StopMusic();
  if (s.music_owner == Owner::Stream) {
    s.stream_name.clear();
    s.stream_loop = s.loop_point = false;
    RemoveTemp(&s.stream_temp);
  } else if (s.music_owner == Owner::Midi) {
    s.midi_name.clear();
    RemoveTemp(&s.midi_temp);
  } else if (s.music_owner == Owner::Cd) {
    s.cd_track = -1;
  }
  s.music_owner = owner;
}

}  // namespace

int sound_detail::CdLevel(int raw) {
  if (raw <= 0) return kSilentLevel;
  if (raw >= 0xffff) return 0;
  const double db100 = 2000.0 * std::log10(raw / 65535.0);
  return std::max(kSilentLevel, static_cast<int>(db100));
}

namespace {

// One pass over the window's messages during a fade.
void FadePump(Engine& e) { PumpNoSleep(e); }

// Sleeps what is left of a step of d ms begun at start; a step that took
// longer sleeps overrun_sleep ms and doubles the step and the delay. Steps
// with at most min_left ms left do not sleep.
void FadeStepWait(Engine& e, uint32_t start, int* d, int* step, uint32_t overrun_sleep, int min_left) {
  const uint32_t spent = e.clock().NowMs() - start;
  if (spent > static_cast<uint32_t>(*d)) {
    e.clock().SleepMs(overrun_sleep);
    *step *= 2;
    *d *= 2;
  } else if (static_cast<int>(*d - spent) > min_left) {
    e.clock().SleepMs(*d - spent);
  }
}

void FadeIn(Engine& e, int target, int ms) {
  SoundState& s = e.sound_state;
  const int f = FadeTime(e, ms);
  int d = target != 100 && f != 0 ? f / (100 - target) : 10;
  int c = 100, step = 1;
  s.fading = true;
  while (c > target) {
    const uint32_t start = e.clock().NowMs();
    SetMusicAttenuation(e, c);
    FadePump(e);
    FadeStepWait(e, start, &d, &step, 1, 0);
    c -= step;
  }
  s.fading = false;
  SetMusicAttenuation(e, target);
}

}  // namespace

void SetMusicAttenuation(Engine& e, int attenuation) {
  SoundState& s = e.sound_state;
  s.music_attenuation = std::clamp(attenuation, 0, 100);
  MovieMusicLevelChanged(e);
  Audio* a = Dev(e);
  if (!a) return;
  const int level = VolumeLevel(s.music_attenuation);
  for (int ch : {kIntroChannel, kLoopChannel}) {
    s.channels[static_cast<size_t>(ch)].attenuation = s.music_attenuation;
    if (a->Loaded(ch)) a->SetLevel(ch, level);
  }
  if (s.music_owner == Owner::Stream) a->SetMusicLevel(level);
}

// ---------------------------------------------------------- stream music

void StopStreamMusic(Engine& e, bool fade) {
  SoundState& s = e.sound_state;
  s.loop_point = false;
  s.loop_point_text.clear();
  if (s.music_owner != Owner::Stream) {
    s.stream_name.clear();
    return;
  }
  Audio* a = Dev(e);
  const int a0 = s.music_attenuation;
  // The media player's fade: d = F / (100 - A0) without a floor, so that
  // skipping (F / 8) shortens it; none for an "mv" voice.
  const int f = fade && !s.voice_on_music ? FadeTime(e, s.fade_out_ms) : 0;
  if (f != 0 && a && a->MusicPlaying()) {
    int d = a0 == 100 ? 10 : f / (100 - a0);
    int c = a0, step = 1;
    s.fading = true;
    while (c < 100) {
      const uint32_t start = e.clock().NowMs();
      SetMusicAttenuation(e, c);
      FadePump(e);
      FadeStepWait(e, start, &d, &step, 1, 0);
      c += step;
    }
    s.fading = false;
  }
  if (a) a->StopMusic();
  s.music_owner = Owner::None;
  s.stream_name.clear();
  s.stream_loop = false;
  RemoveTemp(&s.stream_temp);
  // The next music starts at the volume this one had.
  s.music_attenuation = a0;
}

void PlayStreamMusic(Engine& e, const std::string& given, bool loop, bool saved, bool loop_point_allowed) {
  SoundState& s = e.sound_state;
  StopStreamMusic(e, true);
  s.stream_loop = false;
  s.stream_saved = saved;
  if (!loop) s.music_played_once = true;
  std::string name = given;
  double loop_start = 0;
  bool loop_point = false;
  std::string loop_text;
  if (loop_point_allowed && !name.empty() && name[0] == '(') {
    const size_t close = name.find(')');
    if (close != std::string::npos) {
      loop_text = name.substr(1, close - 1);
      loop_start = std::max(0.0, std::atof(loop_text.c_str()));
      loop_point = true;
      name = name.substr(close + 1);
    }
  }
  if (name.empty()) return;
  std::string path, temp;
  if (!FindSoundFile(e, name, e.settings.no_load_error, &path, &temp)) return;
  TakeMusicStream(e, Owner::Stream);
  Audio* a = Device(e);
  std::string error;
  if (!a || !a->LoadMusic(path, &error)) {
    RemoveTemp(&temp);
    s.music_owner = Owner::None;
    return;
  }
  s.stream_name = name;
  s.stream_temp = temp;
  s.loop_point = loop_point;
  s.loop_point_text = loop_text;
  s.music_owner = Owner::Stream;
  const int target = s.music_attenuation;
  if (s.fade_in_ms == 0) {
    SetMusicAttenuation(e, target);
    a->PlayMusic(loop, loop_start);
  } else {
    SetMusicAttenuation(e, 100);
    a->PlayMusic(loop, loop_start);
    FadeIn(e, target, s.fade_in_ms);
    SetMusicAttenuation(e, target);
  }
  s.stream_loop = loop;
}

// ------------------------------------------------- intro-and-loop music

void StopLoopBgm(Engine& e, bool fade) {
  SoundState& s = e.sound_state;
  Audio* a = Dev(e);
  if (s.loop_state != 0 && a) {
    const int f = fade ? FadeTime(e, s.fade_out_ms) : 0;
    const int ch = s.loop_state == 2 || a->Playing(kLoopChannel) ? kLoopChannel : kIntroChannel;
    if (f != 0 && a->Playing(ch)) {
      const int a0 = s.music_attenuation;
      int d = a0 == 100 ? 10 : std::max(10, f / (100 - a0));
      int c = a0, step = 1;
      s.fading = true;
      while (c < 100) {
        const uint32_t start = e.clock().NowMs();
        SetChannelAttenuation(e, ch, c);
        e.clock().SleepMs(2);
        FadePump(e);
        FadeStepWait(e, start, &d, &step, 5, 4);
        c += step;
      }
      s.fading = false;
    }
  }
  StopSoundChannel(e, kIntroChannel);
  StopSoundChannel(e, kLoopChannel);
  for (auto& t : s.loop_temp) RemoveTemp(&t);
  s.loop_intro.clear();
  s.loop_body.clear();
  s.loop_state = 0;
}

void PlayLoopBgm(Engine& e, const std::string& intro, const std::string& body) {
  SoundState& s = e.sound_state;
  StopLoopBgm(e, true);
  s.stream_saved = true;
  if (intro.empty()) return;
  const bool quiet = e.settings.no_load_error;
  std::string paths[2], temps[2];
  if (!FindSoundFile(e, intro, quiet, &paths[0], &temps[0])) return;
  if (!FindSoundFile(e, body, quiet, &paths[1], &temps[1])) {
    RemoveTemp(&temps[0]);
    return;
  }
  Audio* a = Device(e);
  bool ok = a != nullptr;
  std::string error;
  for (int i = 0; i < 2 && ok; ++i) ok = a->Load(i == 0 ? kIntroChannel : kLoopChannel, paths[i], &error);
  RemoveTemp(&temps[0]);
  RemoveTemp(&temps[1]);
  if (!ok) {
    if (a) {
      a->Stop(kIntroChannel);
      a->Stop(kLoopChannel);
    }
    return;
  }
  s.loop_intro = intro;
  s.loop_body = body;
  for (int ch : {kIntroChannel, kLoopChannel}) {
    SoundChannel& c = s.channels[static_cast<size_t>(ch)];
    c.loaded = true;
    c.file = ch == kIntroChannel ? intro : body;
  }
  SetMusicAttenuation(e, s.music_attenuation);
  SoundChannel& i = s.channels[kIntroChannel];
  i.playing = true;
  i.looping = false;
  a->Play(kIntroChannel, false);
  SoundChannel& l = s.channels[kLoopChannel];
  l.looping = true;
  a->PlayAfter(kLoopChannel, kIntroChannel, true);
  s.loop_state = 1;
}

// ------------------------------------------------------------------ MIDI

void StopMidi(Engine& e) {
  SoundState& s = e.sound_state;
  if (s.music_owner == Owner::Midi) {
    if (Audio* a = Dev(e)) a->StopMusic();
    s.music_owner = Owner::None;
  }
  RemoveTemp(&s.midi_temp);
  s.midi_name.clear();
  s.midi_loop = false;
}

void PlayMidi(Engine& e, const std::string& name, bool loop) {
  SoundState& s = e.sound_state;
  StopMidi(e);
  if (name.empty()) return;
  if (!loop) s.music_played_once = true;
  const bool quiet = e.settings.no_load_error;
  std::string path, temp;
  if (!FindSoundFile(e, name, quiet, &path, &temp)) return;
  const std::string ext = Extension(path);
  if (!MixerReadsExtension(ext)) {
    const int r = ConvertThroughPlugin(e, ext, "Tvlntmp.mid", &path, &temp);
    if (r <= 0) {
      RemoveTemp(&temp);
      if (r == 0 && !quiet) CannotOpenSound(e, name);
      return;
    }
  }
  TakeMusicStream(e, Owner::Midi);
  Audio* a = Device(e);
  std::string error;
  if (!a || !a->LoadMusic(path, &error)) {
    RemoveTemp(&temp);
    s.music_owner = Owner::None;
    return;
  }
  s.midi_name = name;
  s.midi_loop = loop;
  s.midi_temp = temp;
  s.music_owner = Owner::Midi;
  a->SetMusicLevel(0);
  a->PlayMusic(loop, 0);
}

// -------------------------------------------------------------------- CD

namespace {

const char* const kCdExtensions[] = {"ogg", "flac", "mp3", "wav", "opus"};

// Ticks a looping track has been found stopped.
int& CdIdleTicks(Engine& e) { return e.sound_state.cd_idle_ticks; }

void StartCdTrack(Engine& e) {
  SoundState& s = e.sound_state;
  const int count = CdTrackCount(e);
  // A disc of one track holds no music (its one track is data).
  if (count <= 1) return;
  int n = std::min(s.cd_track, count);
  const std::string path = FindCdTrack(e, n);
  if (path.empty()) return;
  TakeMusicStream(e, Owner::Cd);
  Audio* a = Device(e);
  std::string error;
  if (!a || !a->LoadMusic(path, &error)) {
    s.music_owner = Owner::None;
    return;
  }
  s.music_owner = Owner::Cd;
  a->SetMusicLevel(CdLevel(s.cd_volume));
  a->PlayMusic(false, 0);
  CdIdleTicks(e) = 0;
}

}  // namespace

std::string FindCdTrack(Engine& e, int track) {
  if (track < 1 || track > 99) return "";
  for (const char* ext : kCdExtensions) {
    std::string p = e.files.Resolve(Format("cd/track%02d.%s", track, ext));
    if (!p.empty()) return p;
  }
  return "";
}

int CdTrackCount(Engine& e) {
  for (int n = 99; n >= 1; --n)
    if (!FindCdTrack(e, n).empty()) return n;
  return 0;
}

void StopCd(Engine& e, bool fade) {
  SoundState& s = e.sound_state;
  Audio* a = Dev(e);
  if (s.music_owner == Owner::Cd && a) {
    const bool fades = fade && s.cd_fade_out_ms > 0 && !e.settings.cd_fade_off;
    if (fades && a->MusicPlaying()) {
      // The CD fade does not serve the window's messages.
      const uint32_t step = std::max(1, s.cd_fade_out_ms / 100);
      for (int k = 99; k >= 1; --k) {
        a->SetMusicLevel(CdLevel(s.cd_volume * k / 100));
        e.clock().SleepMs(step);
      }
      a->StopMusic();
      e.clock().SleepMs(1000);
    } else {
      a->StopMusic();
    }
    s.music_owner = Owner::None;
  }
  s.cd_track = -1;
  s.cd_loop = false;
}

void PlayCdTrack(Engine& e, int track, bool loop) {
  SoundState& s = e.sound_state;
  if (track == 0) {
    StopCd(e, true);
    return;
  }
  if (!loop) s.music_played_once = true;
  Audio* a = Dev(e);
  const bool playing = s.music_owner == Owner::Cd && a && a->MusicPlaying();
  if (track == s.cd_track && playing) return;
  StopCd(e, true);
  s.cd_track = track;
  s.cd_loop = loop;
  if (!s.cd_on) return;
  StartCdTrack(e);
}

// ------------------------------------------------------ timer and lowering

void MusicTimerCheck(Engine& e) {
  SoundState& s = e.sound_state;
  Audio* a = Dev(e);
  if (!a) return;
  // The loop part of intro-and-loop music started when the intro ended.
  if (s.loop_state == 1 && a->Playing(kLoopChannel)) {
    SoundChannel& i = s.channels[kIntroChannel];
    i.playing = false;
    s.channels[kLoopChannel].playing = true;
    s.loop_state = 2;
  }
  // A looping CD track that stopped starts again after ten idle ticks.
  if (s.cd_loop && s.cd_track > 0 && s.cd_on) {
    if (s.music_owner != Owner::Cd || !a->MusicPlaying()) {
      if (++CdIdleTicks(e) > 10) {
        CdIdleTicks(e) = 0;
        const int keep = s.cd_fade_out_ms;
        s.cd_fade_out_ms = 0;
        StartCdTrack(e);
        s.cd_fade_out_ms = keep;
      }
    }
  }
}

void LoweringStep(Engine& e) {
  SoundState& s = e.sound_state;
  Audio* a = Dev(e);
  const uint32_t now = e.clock().NowMs();
  // No lowering while a movie plays.
  if (!a || s.lowering_mode == 0 || s.fading || MoviePlaying(e)) {
    s.last_lowering_ms = now;
    return;
  }
  // Steps of 2 at most once per 8 ms, caught up on each tick.
  int steps = static_cast<int>((now - s.last_lowering_ms) / 8);
  if (steps <= 0) return;
  s.last_lowering_ms += static_cast<uint32_t>(steps) * 8;
  steps = std::min(steps, 50);
  const bool voice = a->Playing(kVoiceChannel);
  const int lb = 100 - s.base_music_attenuation;
  for (int i = 0; i < steps; ++i) {
    int atten = s.music_attenuation;
    if (voice) {
      if (100 - atten <= lb / 2) break;
      atten += 2;
      if (100 - atten < lb / 4) atten = 100 - lb / 2;
    } else {
      if (atten == s.base_music_attenuation) break;
      atten = atten > s.base_music_attenuation ? std::max(atten - 2, s.base_music_attenuation)
                                               : s.base_music_attenuation;
    }
    SetMusicAttenuation(e, atten);
  }
}

}  // namespace tvl
