// Sound commands: the channels (dwave, dwaveload, chvol, sevol, ...), the
// wave channel (wave, waveloop, wavestop), music (bgm, mp3, loopbgm, play,
// the volumes, fades, the CD volume), sound-press plug-ins, and the voice
// shortcut words.
#include <algorithm>
#include <cstring>

#include "commands/command_table.h"
#include "core/engine.h"
#include "script/readers.h"
#include "script/variables.h"
#include "sound/sound_internal.h"
#include "sound/sound_player.h"

namespace tvl {

namespace {

// Scripts give loudness and the sound state keeps attenuation, so the scale is turned round here:
// volume 100 becomes 0 and volume 30 becomes 70. The getters apply the same subtraction to turn it
// back.
int ReadVolume(Engine& e) {
  const int32_t v = ReadNumberArg(e);
  if (v < 0 || v > 100) ScriptError(e, "错误", "ボリュームは０～１００です。");
  return 100 - v;
}

std::string ReadString(Engine& e) {
  std::string s;
  ReadStringArg(e, &s);
  return s;
}

// Also consumes the comma, so it suits only commands with a further argument; dwaveplay and
// dwavestop read their lone number directly.
int ReadChannel(Engine& e) {
  const int32_t ch = ReadNumberArg(e);
  ExpectComma(e);
  return ch;
}

// ------------------------------------------------------------ channels

void CmdDwave(Engine& e) {
  // The channel is read in its own statement because C++ does not fix the order in which call
  // arguments are evaluated, and both reads advance the script.
  const int ch = ReadChannel(e);
  PlaySoundOnChannel(e, ch, ReadString(e), false);
}
void CmdDwaveloop(Engine& e) {
  const int ch = ReadChannel(e);
  PlaySoundOnChannel(e, ch, ReadString(e), true);
}
void CmdDwaveload(Engine& e) {
  const int ch = ReadChannel(e);
  LoadSoundIntoChannel(e, ch, ReadString(e));
}
void CmdDwaveplay(Engine& e) { PlayLoadedChannel(e, ReadNumberArg(e), false); }
void CmdDwaveplayloop(Engine& e) { PlayLoadedChannel(e, ReadNumberArg(e), true); }
void CmdDwavestop(Engine& e) { StopSoundChannel(e, ReadNumberArg(e)); }

void CmdChvol(Engine& e) {
  const int ch = ReadChannel(e);
  const int32_t v = ReadNumberArg(e);
  // -1 stops the channel instead of setting a volume, so it must be tested before the range check,
  // which would reject it.
  if (v == -1) {
    StopSoundChannel(e, ch);
    return;
  }
  if (v < 0 || v > 100) ScriptError(e, "错误", "ボリュームは０～１００です。");
  SetChannelAttenuation(e, ch, 100 - v);
}

void CmdVoicevol(Engine& e) {
  e.sound_state.voice_attenuation = ReadVolume(e);
  SetChannelAttenuation(e, kVoiceChannel, e.sound_state.voice_attenuation);
}

// Sets channels 1 to 197 alike, replacing a level that chvol gave one of them earlier. The common
// value is also stored, for getsevol to report.
void CmdSevol(Engine& e) {
  const int a = ReadVolume(e);
  e.sound_state.effect_attenuation = a;
  for (int ch = 1; ch <= 197; ++ch) SetChannelAttenuation(e, ch, a);
}

void CmdGetvoicevol(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "getvoicevolの第一引数は数字変数です。");
  StoreNum(e, v, 100 - e.sound_state.voice_attenuation);
}
void CmdGetsevol(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "getsevolの第一引数は数字変数です。");
  StoreNum(e, v, 100 - e.sound_state.effect_attenuation);
}

void CmdWave(Engine& e) { PlayWave(e, ReadString(e), false, false); }
void CmdWaveloop(Engine& e) { PlayWave(e, ReadString(e), true, false); }
void CmdWavestop(Engine& e) {
  StopWave(e);
  e.sound_state.wave_name.clear();
  e.sound_state.wave_loop = false;
}
void CmdDsound(Engine& e) { OpenSoundDevice(e); }
void CmdVoltest(Engine&) {}

// --------------------------------------------------------------- music

void CmdMp3(Engine& e) { PlayStreamMusic(e, ReadString(e), false, false, false); }
void CmdMp3save(Engine& e) { PlayStreamMusic(e, ReadString(e), false, true, false); }
// Only this form allows a loop point: "(12.5)a.ogg" plays a.ogg with 12.5 seconds as its loop
// start. In mp3 and mp3save the parentheses would stay part of the file name.
void CmdMp3loop(Engine& e) { PlayStreamMusic(e, ReadString(e), true, true, true); }
void CmdMp3stop(Engine& e) { StopStreamMusic(e, true); }

void CmdLoopbgm(Engine& e) {
  std::string intro = ReadString(e);
  ExpectComma(e);
  // The second name is read even when the first is empty, so the script moves past it; PlayLoopBgm
  // then merely stops the current pair.
  std::string body = ReadString(e);
  PlayLoopBgm(e, intro, body);
}
void CmdLoopbgmstop(Engine& e) { StopLoopBgm(e, true); }

// "*3" selects CD track 3 and other names go to the MIDI player. "*" without a number gives track
// 0, which stops the CD; an empty name stops the MIDI music.
void PlayMusicArg(Engine& e, bool loop) {
  const std::string name = ReadString(e);
  if (!name.empty() && name[0] == '*') PlayCdTrack(e, std::atoi(name.c_str() + 1), loop);
  else PlayMidi(e, name, loop);
}
void CmdPlay(Engine& e) { PlayMusicArg(e, true); }
void CmdPlayonce(Engine& e) { PlayMusicArg(e, false); }
void CmdPlaystop(Engine& e) {
  StopCd(e, true);
  StopMidi(e);
}
// CD, MIDI and stream music share one device stream, and each stop function touches it only while
// its player owns it, so at most one of the three calls silences it. Intro-and-loop music is left
// to loopbgmstop.
void CmdStop(Engine& e) {
  StopCd(e, true);
  StopMidi(e);
  StopWave(e);
  e.sound_state.wave_name.clear();
  e.sound_state.wave_loop = false;
  StopStreamMusic(e, true);
}

// The base value is where LoweringStep returns once a voice ends, so it must change together with
// the current one. With volume 70 the base is 30: during a voice the attenuation climbs in steps
// of 2 to 66, then falls back to 30.
void CmdMp3vol(Engine& e) {
  const int a = ReadVolume(e);
  e.sound_state.base_music_attenuation = a;
  SetMusicAttenuation(e, a);
}
// Reports the current level, not the base one, so music lowered to attenuation 66 by a voice reads
// as 34.
void CmdGetmp3vol(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "getbgmvolの第一引数は数字変数です。");
  StoreNum(e, v, 100 - e.sound_state.music_attenuation);
}
// Total time for a fade from full volume or below to silence, spread over the remaining steps:
// 1600 ms at attenuation 20 gives 80 steps of 20 ms. Zero stops without a fade.
void CmdMp3fadeout(Engine& e) { e.sound_state.fade_out_ms = ReadNumberArg(e); }
void CmdMp3fadein(Engine& e) { e.sound_state.fade_in_ms = ReadNumberArg(e); }
// StopCd divides this time by 100 for the delay of its 99 steps, so 2000 gives 20 ms each; zero or
// less cuts the track at once.
void CmdCdfadeout(Engine& e) { e.sound_state.cd_fade_out_ms = ReadNumberArg(e); }
// Zero turns the lowering of music under a voice off; LoweringStep treats other values alike.
void CmdBgmdownmode(Engine& e) { e.sound_state.lowering_mode = ReadNumberArg(e); }
void CmdDelbgmvol(Engine& e) { e.sound_state.no_music_slider = true; }

// The range is 0 to 65535, and CdLevel maps it logarithmically: 65535 gives level 0 and 32768
// gives -602. The value is kept even when no track plays, since StartCdTrack applies it. Without
// the owner check, stream music or MIDI would take the CD's level.
void SetCdVolume(Engine& e, int32_t v) {
  SoundState& s = e.sound_state;
  s.cd_volume = std::clamp<int32_t>(v, 0, 0xffff);
  // The CD volume is the stream's level while a track plays.
  if (s.music_owner == SoundState::MusicOwner::Cd)
    if (Audio* a = e.host ? e.host->audio() : nullptr) a->SetMusicLevel(sound_detail::CdLevel(s.cd_volume));
}
void CmdSetcdvol(Engine& e) { SetCdVolume(e, ReadNumberArg(e)); }
void CmdGetcdvol(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "getcdvolの第一引数は数字変数です。");
  StoreNum(e, v, e.sound_state.cd_volume);
}
// -1 means that no restore volume is set, so storing -1 here equals resetcdrestorevol. Other
// values are clamped only when restorecdvol hands them to SetCdVolume.
void CmdSetcdrestorevol(Engine& e) { e.sound_state.cd_restore_volume = ReadNumberArg(e); }
void CmdResetcdrestorevol(Engine& e) { e.sound_state.cd_restore_volume = -1; }
void CmdRestorecdvol(Engine& e) {
  if (e.sound_state.cd_restore_volume != -1) SetCdVolume(e, e.sound_state.cd_restore_volume);
}

// ---------------------------------------------------------- plug-ins

void CmdSoundpressplgin(Engine& e) {
  std::string s = ReadString(e);
  std::vector<std::string>& list = e.sound_state.sound_press;
  // The limit is checked before the append, so the list holds at most kSoundPressMax entries.
  if (list.size() >= kSoundPressMax) ScriptError(e, "错误", "Sound press plug-in設定が多すぎます。");
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  list.push_back(std::move(s));
}

// Several words share a handler. Note that bgm loops like mp3loop, while bgmonce is the form that
// plays once.
const CommandDef kSoundCommands[] = {
    {"dwave", CmdDwave},
    {"dwaveloop", CmdDwaveloop},
    {"dwaveload", CmdDwaveload},
    {"dwaveplay", CmdDwaveplay},
    {"dwaveplayloop", CmdDwaveplayloop},
    {"dwavestop", CmdDwavestop},
    {"chvol", CmdChvol},
    {"voicevol", CmdVoicevol},
    {"defvoicevol", CmdVoicevol},
    {"sevol", CmdSevol},
    {"defsevol", CmdSevol},
    {"getvoicevol", CmdGetvoicevol},
    {"getsevol", CmdGetsevol},
    {"wave", CmdWave},
    {"waveloop", CmdWaveloop},
    {"wavestop", CmdWavestop},
    {"dsound", CmdDsound},
    {"voltest", CmdVoltest},
    {"mp3", CmdMp3},
    {"bgmonce", CmdMp3},
    {"mp3save", CmdMp3save},
    {"bgmsave", CmdMp3save},
    {"mp3loop", CmdMp3loop},
    {"bgm", CmdMp3loop},
    {"mp3stop", CmdMp3stop},
    {"bgmstop", CmdMp3stop},
    {"loopbgm", CmdLoopbgm},
    {"loopbgmstop", CmdLoopbgmstop},
    {"play", CmdPlay},
    {"playonce", CmdPlayonce},
    {"playstop", CmdPlaystop},
    {"stop", CmdStop},
    {"mp3vol", CmdMp3vol},
    {"bgmvol", CmdMp3vol},
    {"defmp3vol", CmdMp3vol},
    {"defbgmvol", CmdMp3vol},
    {"getmp3vol", CmdGetmp3vol},
    {"getbgmvol", CmdGetmp3vol},
    {"mp3fadeout", CmdMp3fadeout},
    {"bgmfadeout", CmdMp3fadeout},
    {"mp3fadein", CmdMp3fadein},
    {"bgmfadein", CmdMp3fadein},
    {"cdfadeout", CmdCdfadeout},
    {"bgmdownmode", CmdBgmdownmode},
    {"delbgmvol", CmdDelbgmvol},
    {"setcdvol", CmdSetcdvol},
    {"getcdvol", CmdGetcdvol},
    {"setcdrestorevol", CmdSetcdrestorevol},
    {"resetcdrestorevol", CmdResetcdrestorevol},
    {"restorecdvol", CmdRestorecdvol},
    {"soundpressplgin", CmdSoundpressplgin},
};

}  // namespace

// Returns true when the word was taken as a voice: "v12" plays voice\12.wav on the wave channel,
// "dv12" the same file on the voice channel, and "mv12" plays voice\12.mp3 as stream music. The
// first test takes every word beginning with v, so a command such as voicevol must be recognised
// before this is called.
bool RunVoiceShortcut(Engine& e, const char* word) {
  const auto name = [](const char* rest, const char* ext) { return std::string("voice\\") + rest + ext; };
  if (word[0] == 'v') {
    PlayWave(e, name(word + 1, ".wav"), false, true);
    return true;
  }
  if (word[0] == 'd' && word[1] == 'v') {
    PlaySoundOnChannel(e, kVoiceChannel, name(word + 2, ".wav"), false);
    return true;
  }
  if (word[0] == 'm' && word[1] == 'v') {
    SoundState& s = e.sound_state;
    // Both settings must precede PlayStreamMusic. The flag makes its opening StopStreamMusic skip
    // the fade-out, and the attenuation set here becomes the level the new stream plays at. The
    // base music attenuation stays untouched.
    s.voice_on_music = true;
    SetMusicAttenuation(e, s.voice_attenuation);
    PlayStreamMusic(e, name(word + 2, ".mp3"), false, false, false);
    return true;
  }
  return false;
}

void RegisterSoundCommands(CommandTable& t) { t.Add(kSoundCommands); }

}  // namespace tvl
