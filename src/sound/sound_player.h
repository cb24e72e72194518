// The sound player: the 200-channel table (0 the voice, 1-197 effects, 10
// also the system sounds, 198/199 intro-and-loop music), the wave channel,
// and music in four players (stream music, intro-and-loop music, MIDI, CD
// tracks), with their volumes, fades and the lowering of music under voices.
// State lives in e.sound_state (sound/sound_state.h); the device is the
// host's Audio (platform/audio.h). Without an Audio every request is silent.
//
// Threads. Everything here runs on the engine's main thread. The mixer of
// the SDL host calls back on its audio thread; that thread never takes an
// engine lock or touches engine state: it only sets per-channel atomic end
// flags in the platform layer, which Audio::Playing reads. The engine reads
// them from commands, waits and the 30 ms maintenance tick (which releases
// finished effect channels, runs the lowering of music under a voice and
// notes the switch of intro-and-loop music to its loop). The switch itself
// is gapless: the audio layer starts the loop the moment the intro ends.
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

struct Engine;

// Registers the hooks of the other subsystems (e.sound, the click and voice
// waits, the maintenance tick, the reset and shutdown steps).
void InitSoundSubsystem(Engine& e);
// Fills the save state's sound hooks (sound/sound_saves.cpp): the music rows
// of save images, the stop and restart of a load, the environment's volumes.
void AttachSoundToSaves(Engine& e);

// Channel operations (channels 0-199).
void PlaySoundOnChannel(Engine& e, int ch, const std::string& name, bool loop);
// Loads without playing; false when nothing was loaded.
bool LoadSoundIntoChannel(Engine& e, int ch, const std::string& name);
void PlayLoadedChannel(Engine& e, int ch, bool loop);
void StopSoundChannel(Engine& e, int ch);
// A started one-shot sound that has not ended (a looping channel counts as
// not playing); a channel found finished is released.
bool SoundChannelPlaying(Engine& e, int ch);
void SetChannelAttenuation(Engine& e, int ch, int attenuation);
// Channel 10 (menus, selections, clicks).
void PlaySystemSoundFile(Engine& e, const std::string& name, bool loop);

// The wave channel; voice: a "v" voice (a click stops it).
void PlayWave(Engine& e, const std::string& name, bool loop, bool voice);
void StopWave(Engine& e);

// Music.
void SetMusicAttenuation(Engine& e, int attenuation);
// name may carry the loop-point form "(x)name" when loop_point_allowed.
void PlayStreamMusic(Engine& e, const std::string& name, bool loop, bool saved, bool loop_point_allowed);
void StopStreamMusic(Engine& e, bool fade);
void PlayLoopBgm(Engine& e, const std::string& intro, const std::string& body);
void StopLoopBgm(Engine& e, bool fade);
void PlayMidi(Engine& e, const std::string& name, bool loop);
void StopMidi(Engine& e);
void PlayCdTrack(Engine& e, int track, bool loop);
void StopCd(Engine& e, bool fade);
// The host path of CD track n: "cd/trackNN.EXT" (NN two digits, EXT any
// format the mixer reads), matched case-insensitively; "" when missing.
std::string FindCdTrack(Engine& e, int track);
// The highest track number found (the "disc's" track count).
int CdTrackCount(Engine& e);

// The voice is still audible: channel 0, the "v" wave voice, or an "mv"
// voice on the music player.
bool VoicePlaying(Engine& e);

// Stops everything: intro-and-loop music, the CD, MIDI, the wave channel,
// every channel and the stream music. fades: with the fade-out settings,
// else at once (the fade settings are kept).
void StopAllSound(Engine& e, bool fades);
// Restarts what the sound state says should play (after a saved game was
// read into it): the CD track, the MIDI file, a looping wave, the stream
// music (when saved) and the intro-and-loop music.
void RestartSoundAfterLoad(Engine& e);

// The 30 ms maintenance tick.
void SoundTimerCheck(Engine& e);

// Voice shortcut words: "v…" the wave channel, "dv…" channel 0, "mv…" the
// music player. True when the word was one.
bool RunVoiceShortcut(Engine& e, const char* word);

// Opens the sound device if it is not open (dsound).
bool OpenSoundDevice(Engine& e);

// The mixer reads this extension itself (lower case, without the dot).
bool MixerReadsExtension(const std::string& ext);

}  // namespace tvl
