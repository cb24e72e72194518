// The video decoder of the platform boundary: opens a movie file, hands out
// its pictures one by one with their presentation times and its sound as
// 44100 Hz 16-bit stereo samples (the mixer's format). Pictures are
// converted to the engine's 24-bit surfaces (blue, green, red rows) only
// when somebody asks for them, scaled to the rectangle they are drawn into.
//
// The decoding itself (FFmpeg) lives in the movie module torvellan-movie.so
// (src/platform/ffmpeg/), loaded on the first movie, so that a run without
// movies never loads the codec libraries. Programs that link the module's
// code in (tests, benchmarks) use it directly.
//
// One decoder is used by one thread at a time (the engine's main thread);
// the codec may run threads of its own inside a call.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/surface.h"

namespace tvl {

constexpr int kMovieAudioRate = 44100;
// Raised whenever what crosses the module boundary changes.
constexpr int kMovieModuleAbi = 1;
constexpr const char* kMovieModuleName = "torvellan-movie.so";

// One decoded picture. It stays valid (and unchanged) while somebody holds
// it, whatever the decoder does afterwards.
class MovieFrame {
 public:
  virtual ~MovieFrame() = default;
  // Draws the picture scaled to area into out (a 24-bit surface; the parts
  // of area outside it are cut off, the rest of out is left alone).
  void DrawInto(Surface* out, const Rect& area) const {
    if (!out || area.Empty() || out->bits != 24 || !out->Valid()) return;
    Draw(out->Row(0), out->stride, out->width, out->height, area);
  }
  int64_t pts_ms = 0;

 protected:
  // pixels: rows of stride bytes, width x height 24-bit pixels.
  virtual void Draw(uint8_t* pixels, int stride, int width, int height, const Rect& area) const = 0;
};

// What the movie module implements.
class MovieBackend {
 public:
  virtual ~MovieBackend() = default;
  virtual bool Open(const std::string& path, std::string* error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool HasVideo() const = 0;
  virtual bool HasAudio() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int64_t FrameDurationMs() const = 0;
  virtual int64_t DurationMs() const = 0;
  virtual std::shared_ptr<MovieFrame> NextFrame() = 0;
  virtual size_t ReadAudio(std::vector<int16_t>* samples, size_t max_frames, int64_t* first_ms) = 0;
  virtual bool AudioEnded() const = 0;
  virtual bool Rewind() = 0;
  virtual void DropAudio() = 0;
};

// Gives a backend back to the module that made it.
struct MovieBackendDeleter {
  void (*destroy)(MovieBackend*) = nullptr;
  void operator()(MovieBackend* b) const {
    if (b && destroy) destroy(b);
  }
};

class MovieDecoder {
 public:
  MovieDecoder();
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // Opens a file (a host path). False with the reason when the file is no
  // movie the decoder reads (not a container it knows, no picture and no
  // sound stream it can decode) or the movie module cannot be loaded.
  bool Open(const std::string& path, std::string* error);
  void Close();
  bool IsOpen() const { return b_ && b_->IsOpen(); }

  bool HasVideo() const { return b_ && b_->HasVideo(); }
  bool HasAudio() const { return b_ && b_->HasAudio(); }
  int Width() const { return b_ ? b_->Width() : 0; }
  int Height() const { return b_ ? b_->Height() : 0; }
  // How long one picture is shown, from the frame rate (40 when unknown).
  int64_t FrameDurationMs() const { return b_ ? b_->FrameDurationMs() : 40; }
  // Length in milliseconds as the container gives it (0: unknown).
  int64_t DurationMs() const { return b_ ? b_->DurationMs() : 0; }

  // Decodes the next picture. nullptr at the end of the pictures (also when
  // the rest of a damaged file cannot be decoded).
  std::shared_ptr<MovieFrame> NextFrame() { return b_ ? b_->NextFrame() : nullptr; }
  // Decodes sound until max_frames stereo frames are appended to *samples
  // or the sound ends; returns the frames appended. *first_ms: the time of
  // the first frame appended (when any).
  size_t ReadAudio(std::vector<int16_t>* samples, size_t max_frames, int64_t* first_ms) {
    return b_ ? b_->ReadAudio(samples, max_frames, first_ms) : 0;
  }
  bool AudioEnded() const { return !b_ || b_->AudioEnded(); }
  // The sound is not wanted (no device): its packets are dropped unread.
  void DropAudio() {
    if (b_) b_->DropAudio();
  }
  // Back to the start of the movie, for looping. False when the file can
  // neither seek nor be opened again.
  bool Rewind() { return b_ && b_->Rewind(); }

 private:
  std::unique_ptr<MovieBackend, MovieBackendDeleter> b_;
};

}  // namespace tvl
