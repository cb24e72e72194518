// Shared by the files of the sound player (not for other subsystems).
#pragma once
#include <string>

#include "core/engine.h"
#include "platform/audio.h"
#include "sound/sound_state.h"

namespace tvl::sound_detail {

// The host's device, opened on first use; nullptr when there is none.
Audio* Device(Engine& e);

// Finds a sound file: the loose file, else a temporary copy of the archived
// one (*temp holds its path, for the caller to delete). A missing file is
// the script error "无法打开文件%s。" unless quiet; false then.
bool FindSoundFile(Engine& e, const std::string& name, bool quiet, std::string* path, std::string* temp);

// Extension of a path (after the last '.', lower-cased; "" if none).
std::string Extension(const std::string& path);

// Converts a file of an extension the mixer does not read through the
// sound-press plug-in registered for it into the temporary file dest_base.
// Result: 1 converted (*path replaced, *temp the converted copy), 0 no
// plug-in for the extension, -1 plug-in library or "expand" missing.
int ConvertThroughPlugin(Engine& e, const std::string& ext, const char* dest_base, std::string* path,
                         std::string* temp);

void RemoveTemp(std::string* temp);
[[noreturn]] void CannotOpenSound(Engine& e, const std::string& name);
// Sound effects are skipped: sound off, or skipping without mode_wave_demo.
bool EffectsMuted(Engine& e);
// The group attenuation of a channel: voice for 0, effect for 1-197, the
// music for 198 and 199.
int GroupAttenuation(const Engine& e, int ch);

// The level of a CD volume (raw mixer units 0 ... 65535) on the music stream.
int CdLevel(int raw);

}  // namespace tvl::sound_detail
