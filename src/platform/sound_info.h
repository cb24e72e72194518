// What kind of sound a file holds and how long it plays, read from its
// headers only (the headless host uses it to end sounds on its virtual
// clock; nothing is decoded). Takes the first bytes of the file, its size and
// its last bytes (an Ogg stream's length is in its last page).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvl {

enum class SoundKind { Unknown, Wav, Ogg, Mp3, Flac, Midi, Opus };

struct SoundInfo {
  SoundKind kind = SoundKind::Unknown;
  int64_t duration_ms = -1;  // -1: not known from the headers
};

// False when the bytes are not a sound of a known kind (or are too damaged
// to tell). head: the file's first bytes; tail: its last bytes (may overlap
// head for small files).
bool ProbeSound(const uint8_t* head, size_t head_size, uint64_t file_size, const uint8_t* tail,
                size_t tail_size, SoundInfo* out);

// Reads the head and the tail of a host file and probes them.
bool ProbeSoundFile(const std::string& path, SoundInfo* out);

const char* SoundKindName(SoundKind k);

}  // namespace tvl
