/*
 * Simulates playback on the virtual clock and logs it as a list of records. Nothing runs in the
 * background: calls that start, stop or ask about playing first run Update, which applies what has
 * come due since the last call. Channels and music share the Slot type, but only channels can be
 * chained. The movie stream has its own frame counters, which StreamUpdate advances in the same
 * lazy way.
 */
#include "platform/recording_audio.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/sound_info.h"

#include <algorithm>

namespace tvl {

namespace {
constexpr uint64_t kStreamRate = 44100;
}

std::string RecordingAudio::Name(const std::string& path) const {
  // The slash test keeps the match on a folder boundary: with root "/g", "/g/a.wav" becomes
  // "a.wav" but "/game/a.wav" stays whole.
  if (!root_.empty() && path.size() > root_.size() + 1 && path.compare(0, root_.size(), root_) == 0 &&
      path[root_.size()] == '/')
    return path.substr(root_.size() + 1);
  return path;
}

void RecordingAudio::Add(const char* op, int ch, const std::string& file, bool loop, int level,
                         uint64_t time) {
  record_.push_back(AudioRecord{time, op, ch, file, loop, level});
}

void RecordingAudio::Add(const char* op, int ch, const std::string& file, bool loop, int level) {
  Add(op, ch, file, loop, level, clock_.Now64());
}

// Idle and looping slots never end, and *end is left unset for them. A negative length counts as
// 0, so the sound ends at its start time.
bool RecordingAudio::Ended(const Slot& s, uint64_t now, uint64_t* end) const {
  if (!s.playing || s.loop) return false;
  *end = s.start + static_cast<uint64_t>(s.length_ms < 0 ? 0 : s.length_ms);
  return *end <= now;
}

void RecordingAudio::Update() {
  const uint64_t now = clock_.Now64();
  // Chains first: a chained channel starts at the end time of the other.
  for (int i = 0; i < kAudioChannels; ++i) {
    Slot& s = ch_[static_cast<size_t>(i)];
    if (s.chained_after < 0) continue;
    const Slot& a = ch_[static_cast<size_t>(s.chained_after)];
    uint64_t end = 0;
    // Still sounding, so the chain keeps waiting; behind a looping channel it waits until that one
    // is stopped or replaced.
    if (a.playing && !Ended(a, now, &end)) continue;
    if (!a.playing) end = now;
    s.chained_after = -1;
    if (!s.loaded) continue;
    s.playing = true;
    s.loop = s.chained_loop;
    // The start may lie in the past: an intro begun at 1000 that lasts 500 ms gives a "play" at
    // 1500 even when Update first runs at 1700.
    s.start = end;
    Add("play", i, s.file, s.loop, s.level, end);
  }
  // Playing flags drop only after the chains have read the end times; done earlier, the chain
  // above would see an idle channel and start at 1700.
  for (auto& s : ch_) {
    uint64_t end = 0;
    if (Ended(s, now, &end)) s.playing = false;
  }
  uint64_t end = 0;
  if (Ended(music_, now, &end)) music_.playing = false;
}

bool RecordingAudio::Open() {
  if (no_device_) return false;
  // Repeated calls succeed, but only the first is recorded.
  if (!open_) Add("open", -1);
  open_ = true;
  return true;
}

bool RecordingAudio::Load(int ch, const std::string& path, std::string* error) {
  if (!Valid(ch)) return false;
  // Settles the old sound first, so that a channel chained to it still starts at the right time.
  Update();
  Slot& s = ch_[static_cast<size_t>(ch)];
  s = Slot();
  SoundInfo info;
  if (!open_ || !ProbeSoundFile(path, &info)) {
    if (error) *error = open_ ? "not a sound file the mixer reads" : "no sound device";
    Add("load-failed", ch, Name(path));
    return false;
  }
  s.loaded = true;
  s.file = Name(path);
  s.length_ms = info.duration_ms;
  Add("load", ch, s.file);
  return true;
}

void RecordingAudio::Play(int ch, bool loop) {
  if (!Valid(ch)) return;
  Update();
  Slot& s = ch_[static_cast<size_t>(ch)];
  // A direct Play cancels a waiting chain, which would otherwise restart the channel later.
  s.chained_after = -1;
  if (!s.loaded) return;
  s.playing = true;
  s.loop = loop;
  s.start = clock_.Now64();
  Add("play", ch, s.file, loop, s.level);
}

void RecordingAudio::PlayAfter(int ch, int after, bool loop) {
  if (!Valid(ch) || !Valid(after)) return;
  Update();
  Slot& s = ch_[static_cast<size_t>(ch)];
  if (!s.loaded) return;
  s.chained_after = after;
  s.chained_loop = loop;
  // Starts the channel at once when the other one is already idle.
  Update();
}

void RecordingAudio::Stop(int ch) {
  if (!Valid(ch)) return;
  Update();
  Slot& s = ch_[static_cast<size_t>(ch)];
  if (s.loaded) Add("stop", ch, s.file);
  // The level outlives the sound; everything else in the slot is cleared, so the channel must be
  // loaded again.
  const int level = s.level;
  s = Slot();
  s.level = level;
}

void RecordingAudio::SetLevel(int ch, int level) {
  if (!Valid(ch)) return;
  Update();
  Slot& s = ch_[static_cast<size_t>(ch)];
  // A loaded channel logs every call, even with an unchanged level; an empty one just remembers
  // the value.
  if (s.level == level && !s.loaded) return;
  s.level = level;
  if (s.loaded) Add("level", ch, s.file, s.loop, level);
}

bool RecordingAudio::Playing(int ch) {
  if (!Valid(ch)) return false;
  Update();
  return ch_[static_cast<size_t>(ch)].playing;
}

bool RecordingAudio::Loaded(int ch) { return Valid(ch) && ch_[static_cast<size_t>(ch)].loaded; }

bool RecordingAudio::AnyLoaded() {
  for (const Slot& s : ch_)
    if (s.loaded) return true;
  return false;
}

bool RecordingAudio::LoadMusic(const std::string& path, std::string* error) {
  Update();
  const int level = music_.level;
  music_ = Slot();
  music_.level = level;
  SoundInfo info;
  if (!open_ || !ProbeSoundFile(path, &info)) {
    if (error) *error = open_ ? "not a sound file the mixer reads" : "no sound device";
    Add("music-load-failed", -1, Name(path));
    return false;
  }
  music_.loaded = true;
  music_.file = Name(path);
  music_.length_ms = info.duration_ms;
  Add("music-load", -1, music_.file);
  return true;
}

void RecordingAudio::PlayMusic(bool loop, double /*loop_start*/) {
  Update();
  if (!music_.loaded) return;
  music_.playing = true;
  music_.loop = loop;
  music_.start = clock_.Now64();
  Add("music-play", -1, music_.file, loop, music_.level);
}

void RecordingAudio::StopMusic() {
  Update();
  if (music_.loaded) Add("music-stop", -1, music_.file);
  const int level = music_.level;
  music_ = Slot();
  music_.level = level;
}

void RecordingAudio::SetMusicLevel(int level) {
  Update();
  music_.level = level;
  if (music_.loaded) Add("music-level", -1, music_.file, music_.loop, level);
}

bool RecordingAudio::MusicPlaying() {
  Update();
  return music_.playing;
}

void RecordingAudio::AddStream(const char* op) {
  AudioRecord r{clock_.Now64(), op, -1, "", false, stream_level_};
  // This is the total queued since opening, not the backlog, except that a flush takes it down to
  // the frames played.
  r.frames = static_cast<int64_t>(stream_queued_);
  r.peak = stream_peak_;
  record_.push_back(r);
}

void RecordingAudio::StreamUpdate() {
  const uint64_t now = clock_.Now64();
  if (now <= stream_last_ms_) return;
  // Frames due between the two times, counted from time 0 so that no
  // rounding adds up.
  const uint64_t due = now * kStreamRate / 1000 - stream_last_ms_ * kStreamRate / 1000;
  stream_last_ms_ = now;
  // Capped at the backlog, so played never passes queued and time spent with an empty queue is not
  // made up later.
  stream_played_ += std::min<uint64_t>(due, stream_queued_ - stream_played_);
}

bool RecordingAudio::OpenStream() {
  if (!open_) return false;
  if (stream_open_) CloseStream();
  stream_open_ = true;
  stream_queued_ = stream_played_ = 0;
  stream_peak_ = 0;
  stream_last_ms_ = clock_.Now64();
  AddStream("stream-open");
  return true;
}

void RecordingAudio::QueueStream(const int16_t* samples, size_t frames) {
  if (!stream_open_) return;
  // Elapsed time must drain the old backlog before frames are added, or the new ones would count
  // as played in time already past.
  StreamUpdate();
  for (size_t i = 0; i < frames * 2; ++i) {
    // Negated as int, because 32768 does not fit in int16_t.
    const int v = samples[i] < 0 ? -static_cast<int>(samples[i]) : samples[i];
    if (v > stream_peak_) stream_peak_ = v;
  }
  stream_queued_ += frames;
}

uint64_t RecordingAudio::StreamPlayed() {
  StreamUpdate();
  return stream_played_;
}

uint64_t RecordingAudio::StreamQueued() {
  StreamUpdate();
  return stream_queued_ - stream_played_;
}

void RecordingAudio::SetStreamLevel(int level) {
  if (stream_level_ == level) return;
  stream_level_ = level;
  if (stream_open_) AddStream("stream-level");
}

void RecordingAudio::FlushStream() {
  if (!stream_open_) return;
  StreamUpdate();
  // With 1000 queued and 400 played, queued becomes 400 and the backlog 0.
  stream_queued_ = stream_played_;
  AddStream("stream-flush");
}

void RecordingAudio::CloseStream() {
  if (!stream_open_) return;
  StreamUpdate();
  AddStream("stream-close");
  stream_open_ = false;
}

std::string RecordingAudio::RecordText() const {
  std::string out;
  for (const auto& r : record_) {
    out += std::to_string(r.time) + " " + r.op + " ch=" + std::to_string(r.channel) + " file=" + r.file +
           " loop=" + (r.loop ? "1" : "0") + " level=" + std::to_string(r.level);
    // rfind at position 0 is a starts-with test.
    if (r.op.rfind("stream-", 0) == 0) out += " frames=" + std::to_string(r.frames) + " peak=" + std::to_string(r.peak);
    out += "\n";
  }
  return out;
}

bool RecordingAudio::WriteRecord(const std::string& path) const { return WriteHostFile(path, RecordText()); }

}  // namespace tvl
