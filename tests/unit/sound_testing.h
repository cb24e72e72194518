// Test sounds made at test time: WAV bytes, a MIDI file as bytes, and other
// formats converted from a WAV with sox.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tvl::test {

inline void PutLe(std::string* s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A 16-bit PCM sine tone (or silence with amplitude 0).
inline std::string WavBytes(int ms, int rate = 44100, int channels = 2, double freq = 440, int amplitude = 12000) {
  const uint32_t frames = static_cast<uint32_t>(int64_t{rate} * ms / 1000);
  const uint32_t data = frames * static_cast<uint32_t>(channels) * 2;
  std::string s = "RIFF";
  PutLe(&s, 36 + data, 4);
  s += "WAVEfmt ";
  PutLe(&s, 16, 4);
  PutLe(&s, 1, 2);
  PutLe(&s, static_cast<uint32_t>(channels), 2);
  PutLe(&s, static_cast<uint32_t>(rate), 4);
  PutLe(&s, static_cast<uint32_t>(rate * channels * 2), 4);
  PutLe(&s, static_cast<uint32_t>(channels * 2), 2);
  PutLe(&s, 16, 2);
  s += "data";
  PutLe(&s, data, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * freq * i / rate));
    for (int c = 0; c < channels; ++c) PutLe(&s, static_cast<uint16_t>(v), 2);
  }
  return s;
}

// One piano note (middle C) of about 0.5 s at 120 bpm, then the end of track.
inline std::string MidiBytes() {
  std::string trk;
  trk += std::string("\x00\xc0\x00", 3);            // program 0
  trk += std::string("\x00\x90\x3c\x64", 4);        // note on
  trk += std::string("\x83\x60\x80\x3c\x00", 5);    // 480 ticks later: note off
  trk += std::string("\x00\xff\x2f\x00", 4);        // end of track
  std::string s = "MThd";
  s += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 10);  // format 0, 1 track, 480 ticks
  s += "MTrk";
  s += static_cast<char>(0);
  s += static_cast<char>(0);
  s += static_cast<char>(trk.size() >> 8);
  s += static_cast<char>(trk.size() & 0xff);
  return s + trk;
}

inline bool HaveSox() { return std::system("command -v sox > /dev/null 2>&1") == 0; }

// Converts with sox (the output format from the extension); false on failure.
inline bool SoxConvert(const std::string& from, const std::string& to) {
  const std::string cmd = "sox -q '" + from + "' '" + to + "' > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace tvl::test
