#include "platform/sound_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tvl {

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

// RIFF WAVE: the format chunk's byte rate and the data chunk's size.
bool ProbeWav(const uint8_t* h, size_t n, uint64_t file_size, SoundInfo* out) {
  if (n < 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return false;
  out->kind = SoundKind::Wav;
  uint32_t byte_rate = 0;
  bool fmt = false;
  size_t pos = 12;
  while (pos + 8 <= n) {
    const uint32_t len = Le32(h + pos + 4);
    if (std::memcmp(h + pos, "fmt ", 4) == 0) {
      if (len < 16 || pos + 8 + 16 > n) return false;
      byte_rate = Le32(h + pos + 8 + 8);
      fmt = true;
    } else if (std::memcmp(h + pos, "data", 4) == 0) {
      if (!fmt) return false;
      // A data size beyond the file's end plays what the file holds.
      uint64_t data = len;
      const uint64_t avail = file_size > pos + 8 ? file_size - pos - 8 : 0;
      if (data > avail) data = avail;
      if (byte_rate) out->duration_ms = static_cast<int64_t>(data * 1000 / byte_rate);
      return true;
    }
    const uint64_t next = uint64_t{pos} + 8 + len + (len & 1);
    if (next > n) break;
    pos = static_cast<size_t>(next);
  }
  return fmt;
}

// Ogg: the identification header of the first page (Vorbis or Opus) gives
// the rate; the granule position of the last page gives the samples.
bool ProbeOgg(const uint8_t* h, size_t n, const uint8_t* t, size_t tn, SoundInfo* out) {
  if (n < 28 || std::memcmp(h, "OggS", 4) != 0) return false;
  const size_t segs = h[26];
  const size_t body = 27 + segs;
  if (body + 19 > n) return false;
  uint32_t rate = 0;
  uint64_t pre_skip = 0;
  if (h[body] == 1 && std::memcmp(h + body + 1, "vorbis", 6) == 0) {
    out->kind = SoundKind::Ogg;
    rate = Le32(h + body + 12);
  } else if (std::memcmp(h + body, "OpusHead", 8) == 0) {
    out->kind = SoundKind::Opus;
    rate = 48000;  // Opus granules count 48 kHz samples
    pre_skip = Le16(h + body + 10);
  } else {
    return false;
  }
  if (!rate) return true;
  for (size_t i = tn >= 27 ? tn - 27 + 1 : 0; i-- > 0;) {
    if (std::memcmp(t + i, "OggS", 4) != 0) continue;
    uint64_t granule = Le64(t + i + 6);
    if (granule == ~uint64_t{0}) continue;
    granule = granule > pre_skip ? granule - pre_skip : 0;
    out->duration_ms = static_cast<int64_t>(granule * 1000 / rate);
    break;
  }
  return true;
}

// FLAC: the total samples and the rate of STREAMINFO.
bool ProbeFlac(const uint8_t* h, size_t n, SoundInfo* out) {
  if (n < 4 || std::memcmp(h, "fLaC", 4) != 0) return false;
  out->kind = SoundKind::Flac;
  if (n < 8 + 18 || (h[4] & 0x7f) != 0) return true;
  const uint8_t* s = h + 8;
  const uint32_t rate = (uint32_t{s[10]} << 12) | (s[11] << 4) | (s[12] >> 4);
  const uint64_t total = (static_cast<uint64_t>(s[13] & 0x0f) << 32) | Be32(s + 14);
  if (rate && total) out->duration_ms = static_cast<int64_t>(total * 1000 / rate);
  return true;
}

// MPEG audio: skip an ID3v2 tag, find the first frame header; the length is
// estimated from its bit rate (exact for constant-rate files).
bool ProbeMp3(const uint8_t* h, size_t n, uint64_t file_size, SoundInfo* out) {
  size_t pos = 0;
  uint64_t tag = 0;
  if (n >= 10 && std::memcmp(h, "ID3", 3) == 0) {
    tag = 10 + ((static_cast<uint64_t>(h[6] & 0x7f) << 21) | ((h[7] & 0x7f) << 14) | ((h[8] & 0x7f) << 7) | (h[9] & 0x7f));
    if (tag + 4 > n) {
      // The tag runs past what was read: it is MPEG audio, of unknown length.
      out->kind = SoundKind::Mp3;
      return true;
    }
    pos = static_cast<size_t>(tag);
  }
  static const int kRates[2][16] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},  // MPEG-1 layer III
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};     // MPEG-2/2.5 layer III
  // The header must come at once (after the tag) or within the first bytes.
  const size_t limit = std::min(n, pos + 4096);
  for (; pos + 4 <= limit; ++pos) {
    if (h[pos] != 0xff || (h[pos + 1] & 0xe0) != 0xe0) continue;
    const int version = (h[pos + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1 reserved
    const int layer = (h[pos + 1] >> 1) & 3;    // 1: layer III
    const int rate_index = h[pos + 2] >> 4;
    if (version == 1 || layer != 1 || rate_index == 0 || rate_index == 15 || (h[pos + 2] >> 2 & 3) == 3)
      continue;
    out->kind = SoundKind::Mp3;
    const int kbps = kRates[version == 3 ? 0 : 1][rate_index];
    const uint64_t bytes = file_size > pos ? file_size - pos : 0;
    out->duration_ms = static_cast<int64_t>(bytes * 8 / static_cast<uint64_t>(kbps));
    return true;
  }
  return false;
}

}  // namespace

bool ProbeSound(const uint8_t* head, size_t head_size, uint64_t file_size, const uint8_t* tail,
                size_t tail_size, SoundInfo* out) {
  *out = SoundInfo();
  if (head_size == 0) return false;
  if (ProbeWav(head, head_size, file_size, out)) return true;
  *out = SoundInfo();
  if (ProbeOgg(head, head_size, tail, tail_size, out)) return true;
  *out = SoundInfo();
  if (ProbeFlac(head, head_size, out)) return true;
  *out = SoundInfo();
  if (head_size >= 14 && std::memcmp(head, "MThd", 4) == 0 && Be32(head + 4) >= 6) {
    out->kind = SoundKind::Midi;
    return true;
  }
  if (ProbeMp3(head, head_size, file_size, out)) return true;
  *out = SoundInfo();
  return false;
}

bool ProbeSoundFile(const std::string& path, SoundInfo* out) {
  *out = SoundInfo();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  constexpr size_t kPart = 64 * 1024;
  std::vector<uint8_t> head(kPart), tail(kPart);
  const size_t hn = std::fread(head.data(), 1, kPart, f);
  uint64_t size = hn;
  size_t tn = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0) size = static_cast<uint64_t>(end);
    const long from = end > static_cast<long>(kPart) ? end - static_cast<long>(kPart) : 0;
    if (std::fseek(f, from, SEEK_SET) == 0) tn = std::fread(tail.data(), 1, kPart, f);
  }
  std::fclose(f);
  return ProbeSound(head.data(), hn, size, tail.data(), tn, out);
}

const char* SoundKindName(SoundKind k) {
  switch (k) {
    case SoundKind::Wav: return "wav";
    case SoundKind::Ogg: return "ogg";
    case SoundKind::Mp3: return "mp3";
    case SoundKind::Flac: return "flac";
    case SoundKind::Midi: return "midi";
    case SoundKind::Opus: return "opus";
    default: return "unknown";
  }
}

}  // namespace tvl
