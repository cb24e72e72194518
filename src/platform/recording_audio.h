// The headless host's audio: no device, every call recorded with the
// virtual time it happened at. Sounds end on the virtual clock after the
// length their headers give (platform/sound_info.h); a sound whose length the
// headers do not tell ends at once. Files that are not sound are refused as
// the mixer would refuse them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace tvl {

class VirtualClock;

struct AudioRecord {
  uint64_t time = 0;
  // load, load-failed, play, stop, level; music-load, music-load-failed,
  // music-play, music-stop, music-level.
  std::string op;
  int channel = -1;  // -1 for the music stream
  std::string file;  // load: the file (relative to the root when below it)
  bool loop = false;
  int level = 0;
  // The movie stream (stream-open, stream-level, stream-flush,
  // stream-close): frames queued since it opened, and the largest sample.
  int64_t frames = 0;
  int peak = 0;
};

class RecordingAudio final : public Audio {
 public:
  explicit RecordingAudio(VirtualClock& clock) : clock_(clock) {}

  // Files below root are recorded by their path relative to it.
  void SetRoot(const std::string& root) { root_ = root; }
  const std::vector<AudioRecord>& record() const { return record_; }
  // One line per call: "TIME OP ch=N file=F loop=L level=V", and for the
  // movie stream " frames=N peak=P" after it.
  std::string RecordText() const;
  bool WriteRecord(const std::string& path) const;
  // A host without a device (Open fails).
  void SetNoDevice(bool v) { no_device_ = v; }

  bool Open() override;
  bool IsOpen() const override { return open_; }
  bool Load(int ch, const std::string& path, std::string* error) override;
  void Play(int ch, bool loop) override;
  void PlayAfter(int ch, int after, bool loop) override;
  void Stop(int ch) override;
  void SetLevel(int ch, int level) override;
  bool Playing(int ch) override;
  bool Loaded(int ch) override;
  bool AnyLoaded() override;
  bool LoadMusic(const std::string& path, std::string* error) override;
  void PlayMusic(bool loop, double loop_start) override;
  void StopMusic() override;
  void SetMusicLevel(int level) override;
  bool MusicPlaying() override;
  bool OpenStream() override;
  void QueueStream(const int16_t* samples, size_t frames) override;
  uint64_t StreamPlayed() override;
  uint64_t StreamQueued() override;
  void SetStreamLevel(int level) override;
  void FlushStream() override;
  void CloseStream() override;

 private:
  struct Slot {
    bool loaded = false;
    bool playing = false;
    bool loop = false;
    int64_t length_ms = 0;
    uint64_t start = 0;
    std::string file;
    int level = 0;
    int chained_after = -1;  // PlayAfter: starts when that channel ends
    bool chained_loop = false;
  };
  void Add(const char* op, int ch, const std::string& file, bool loop, int level, uint64_t time);
  void Add(const char* op, int ch, const std::string& file = {}, bool loop = false, int level = 0);
  std::string Name(const std::string& path) const;
  // Ends sounds whose time is over and starts chained channels.
  void Update();
  bool Ended(const Slot& s, uint64_t now, uint64_t* end) const;
  bool Valid(int ch) const { return ch >= 0 && ch < kAudioChannels; }

  VirtualClock& clock_;
  std::string root_;
  bool open_ = false;
  bool no_device_ = false;
  std::array<Slot, kAudioChannels> ch_{};
  Slot music_;
  std::vector<AudioRecord> record_;
  // The movie stream, played at the device's rate on the virtual clock
  // while frames are queued (an empty queue plays nothing).
  void StreamUpdate();
  void AddStream(const char* op);
  bool stream_open_ = false;
  uint64_t stream_queued_ = 0, stream_played_ = 0, stream_last_ms_ = 0;
  int stream_level_ = 0, stream_peak_ = 0;
};

}  // namespace tvl
