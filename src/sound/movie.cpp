// The movie player: the decoder, the movie's clock, showing pictures when
// their time comes, the sound on the movie stream, looping, and the hooks
// that stop or advance a movie from elsewhere in the engine.
#include "sound/movie.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/archive.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "platform/audio.h"
#include "platform/movie_decoder.h"
#include "platform/os.h"
#include "sound/sound_internal.h"

namespace tvl {

namespace {

// Sound kept queued ahead of the clock.
constexpr uint64_t kAudioAheadFrames = kMovieAudioRate * 300 / 1000;
// The longest pause of a blocking movie's loop between two looks.
constexpr uint32_t kPollMs = 10;

// Draws the picture shown last when the host wants its pixels.
class MovieFrameSource final : public Host::FrameSource {
 public:
  void DrawFrame(Surface* out) override {
    if (out->width != width || out->height != height || out->bits != 24 || !out->Valid()) out->Create(width, height);
    if (frame) frame->DrawInto(out, rect);
  }
  std::shared_ptr<MovieFrame> frame;
  Rect rect{};
  int width = 0, height = 0;
};

}  // namespace

struct MoviePlayback {
  MovieDecoder decoder;
  Audio* audio = nullptr;  // the movie stream; nullptr: silent, the engine's clock leads
  Rect rect{};
  // The clock of the current pass (a loop starts a new one).
  uint32_t pass_start = 0;       // engine clock at the start
  uint64_t played_base = 0;      // stream frames played before it
  bool audio_started = false;    // the pass's first sound was queued
  uint64_t anchor_played = UINT64_MAX;
  int64_t anchor_t = 0;
  uint32_t anchor_now = 0;
  int64_t last_t = 0;
  // Pictures: the one shown and the next one decoded.
  std::shared_ptr<MovieFrame> shown, next;
  bool video_done = false;
  int64_t video_end_ms = 0;
  std::vector<int16_t> samples;
  Surface canvas;  // hosts that take frames at once
  MovieFrameSource source;
};

namespace {

using sound_detail::RemoveTemp;

int MovieLevel(const Engine& e) {
  const int a = e.sound_state.music_attenuation;
  return a >= 100 ? -9999 : VolumeLevel(a);
}

void StartPass(Engine& e, MoviePlayback& p) {
  p.pass_start = e.clock().NowMs();
  p.played_base = p.audio ? p.audio->StreamPlayed() : 0;
  p.audio_started = false;
  p.anchor_played = UINT64_MAX;
  p.anchor_t = p.last_t = 0;
  p.next.reset();
  p.video_done = !p.decoder.HasVideo();
  p.video_end_ms = 0;
}

// Milliseconds into the current pass: the sound played so far, carried on
// by the engine's clock between the device's updates and where the sound
// has ended or runs dry. Never goes back.
int64_t MovieTime(Engine& e, MoviePlayback& p) {
  const uint32_t now = e.clock().NowMs();
  int64_t t;
  if (p.audio) {
    const uint64_t played = p.audio->StreamPlayed();
    if (played != p.anchor_played) {
      p.anchor_played = played;
      p.anchor_t = static_cast<int64_t>((played - p.played_base) * 1000 / kMovieAudioRate);
      p.anchor_now = now;
    }
    t = p.anchor_t + static_cast<int64_t>(now - p.anchor_now);
  } else {
    t = static_cast<int64_t>(now - p.pass_start);
  }
  t = std::max(t, p.last_t);
  p.last_t = t;
  return t;
}

void FeedAudio(MoviePlayback& p) {
  if (!p.audio) return;
  uint64_t queued = p.audio->StreamQueued();
  while (queued < kAudioAheadFrames && !p.decoder.AudioEnded()) {
    p.samples.clear();
    int64_t first_ms = 0;
    const size_t n = p.decoder.ReadAudio(&p.samples, 4096, &first_ms);
    if (n == 0) break;
    if (!p.audio_started) {
      p.audio_started = true;
      // Sound that starts after the pictures: silence before it keeps the
      // clock on the pictures' times.
      if (first_ms > 0 && first_ms < 10000) {
        std::vector<int16_t> silence(static_cast<size_t>(first_ms * kMovieAudioRate / 1000) * 2, 0);
        p.audio->QueueStream(silence.data(), silence.size() / 2);
        queued += silence.size() / 2;
      }
    }
    p.audio->QueueStream(p.samples.data(), n);
    queued += n;
  }
}

void PresentShown(Engine& e, MoviePlayback& p) {
  if (!p.shown || !e.host || p.rect.Empty()) return;
  Host& h = *e.host;
  if (h.DefersFrames()) {
    p.source.frame = p.shown;
    p.source.rect = p.rect;
    p.source.width = e.screen_width;
    p.source.height = e.screen_height;
    h.PresentDeferred(&p.source, p.rect);
    return;
  }
  if (p.canvas.width != e.screen_width || p.canvas.height != e.screen_height) p.canvas.Create(e.screen_width, e.screen_height);
  p.shown->DrawInto(&p.canvas, p.rect);
  h.Present(p.canvas, p.rect);
}

// Shows the picture whose time has come (the latest of them: the ones it
// passes are dropped) and keeps the sound queued. False when this pass of
// the movie is over. *wait_ms: how long until there is something to do.
bool MovieStep(Engine& e, MoviePlayback& p, uint32_t* wait_ms) {
  MovieState& m = e.movie;
  FeedAudio(p);
  const int64_t t = MovieTime(e, p);
  std::shared_ptr<MovieFrame> due;
  while (!p.video_done) {
    if (!p.next) {
      p.next = p.decoder.NextFrame();
      if (!p.next) {
        p.video_done = true;
        const int64_t last = due ? due->pts_ms : p.shown ? p.shown->pts_ms : 0;
        p.video_end_ms = last + p.decoder.FrameDurationMs();
        break;
      }
    }
    if (p.next->pts_ms > t) break;
    if (due) ++m.frames_dropped;
    due = std::move(p.next);
  }
  if (due) {
    ++m.frames_shown;
    p.shown = std::move(due);
    PresentShown(e, p);
  }
  FeedAudio(p);
  const bool sound_left = p.audio && (!p.decoder.AudioEnded() || p.audio->StreamQueued() > 0);
  const bool pictures_left = !p.video_done || t < p.video_end_ms;
  if (!sound_left && !pictures_left) return false;
  int64_t wait = kPollMs;
  if (p.next) wait = std::clamp<int64_t>(p.next->pts_ms - t, 0, kPollMs);
  else if (!p.video_done) wait = 0;
  else if (!sound_left) wait = std::clamp<int64_t>(p.video_end_ms - t, 0, kPollMs);
  *wait_ms = static_cast<uint32_t>(wait);
  return true;
}

bool Rewind(Engine& e, MoviePlayback& p) {
  if (!p.decoder.Rewind()) return false;
  if (p.audio) p.audio->FlushStream();
  StartPass(e, p);
  return true;
}

// Releases the movie without showing anything (also on the way out of a
// failing or closing engine): never throws.
void ReleaseMovie(Engine& e) noexcept {
  MovieState& m = e.movie;
  try {
    // The host may still hold the last picture to draw later.
    if (e.host && m.playback) e.host->ResolveDeferred();
    if (m.playback && m.playback->audio) m.playback->audio->CloseStream();
  } catch (...) {
  }
  m.playback.reset();
  try {
    RemoveTemp(&m.temp);
  } catch (...) {
  }
  m.temp.clear();
  m.playing = m.media_player = m.async = m.loop = m.click = false;
}

// Finds the movie file: the loose file, else a temporary copy of the
// archived one. A missing file is the load error unless suppressed.
bool FindMovieFile(Engine& e, const std::string& name, std::string* path, std::string* temp) {
  temp->clear();
  const std::string host = e.files.Resolve(name);
  if (!host.empty() && !e.files.IsDirectory(name)) {
    *path = host;
    return true;
  }
  std::string copy = name;
  if (ExtractToTemp(e, &copy)) {
    *path = *temp = copy;
    return true;
  }
  if (!e.settings.no_load_error)
    ScriptError(e, "读取错误", Format("无法打开文件%s。", CpText(e, name).c_str()));
  return false;
}

void PlayBlocking(Engine& e) {
  MovieState& m = e.movie;
  e.input.left_click_seen = false;
  for (;;) {
    if (!m.playback) return;  // stopped by a handler
    uint32_t wait = kPollMs;
    if (!MovieStep(e, *m.playback, &wait)) {
      if (m.loop && Rewind(e, *m.playback)) continue;
      break;
    }
    // One window message per pass: the pictures and the sound are served
    // between any two, however many come (or however long they take).
    const bool handled = PumpNoSleep(e);
    if (m.click && e.input.left_click_seen) break;
    if (!m.playback) return;
    if (!handled && wait > 0) e.clock().SleepMs(std::min(wait, kPollMs));
  }
  // A click that came during the movie does not reach the next wait.
  e.input.left_click_seen = false;
  StopMovie(e);
}

}  // namespace

bool MoviePlaying(const Engine& e) { return e.movie.playing; }

void StopMovie(Engine& e) {
  if (!e.movie.playing && !e.movie.playback) {
    RemoveTemp(&e.movie.temp);
    return;
  }
  ReleaseMovie(e);
  // The window shows the screen again.
  if (e.host && e.display.Valid()) e.host->Present(e.display, Rect{0, 0, e.display.width, e.display.height});
}

void MovieMusicLevelChanged(Engine& e) {
  MovieState& m = e.movie;
  if (m.playback && m.playback->audio) m.playback->audio->SetStreamLevel(MovieLevel(e));
}

bool PlayMovie(Engine& e, const std::string& name, const MovieRequest& request) {
  StopMovie(e);
  std::string path, temp;
  if (!FindMovieFile(e, name, &path, &temp)) return false;
  auto p = std::make_shared<MoviePlayback>();
  std::string error;
  if (!p->decoder.Open(path, &error)) {
    RemoveTemp(&temp);
    if (!request.media_player) ScriptError(e, "AVI Error 1", error);
    return false;
  }
  MovieState& m = e.movie;
  m.frames_shown = m.frames_dropped = 0;
  m.temp = temp;
  m.playing = true;
  m.media_player = request.media_player;
  m.async = request.async;
  m.loop = request.loop;
  m.click = request.click;
  m.rect = request.positioned ? request.rect : Rect{0, 0, e.screen_width, e.screen_height};
  p->rect = m.rect;
  Audio* a = p->decoder.HasAudio() ? sound_detail::Device(e) : nullptr;
  if (a) a->SetStreamLevel(MovieLevel(e));  // the stream opens at its volume
  if (a && a->OpenStream()) {
    p->audio = a;
  } else {
    p->decoder.DropAudio();
  }
  m.playback = p;
  StartPass(e, *p);
  if (request.async) {
    uint32_t wait = 0;
    MovieStep(e, *p, &wait);  // the first picture at once
    return true;
  }
  // An engine that closes or fails during the movie releases it on the way out.
  struct Guard {
    Engine& e;
    ~Guard() {
      if (e.movie.playback && !e.movie.async) ReleaseMovie(e);
    }
  } guard{e};
  PlayBlocking(e);
  return true;
}

void InitMovieSubsystem(Engine& e) {
  auto previous_timer = std::move(e.timer_hook);
  e.timer_hook = [previous_timer](Engine& en) {
    if (previous_timer) previous_timer(en);
    MovieState& m = en.movie;
    // An asynchronous movie moves on with the maintenance tick; a looping
    // one starts again at its end.
    if (!m.async || !m.playback) return;
    uint32_t wait = 0;
    if (MovieStep(en, *m.playback, &wait)) return;
    if (m.loop && Rewind(en, *m.playback)) {
      MovieStep(en, *m.playback, &wait);
      return;
    }
    StopMovie(en);
  };
  auto previous_paint = std::move(e.paint_hook);
  e.paint_hook = [previous_paint](Engine& en) {
    if (previous_paint && previous_paint(en)) return true;
    MovieState& m = en.movie;
    if (!m.playback) return false;
    // The screen around the movie's rectangle, the movie's picture in it.
    en.host->Present(en.display, Rect{0, 0, en.display.width, en.display.height});
    PresentShown(en, *m.playback);
    return true;
  };
  RegisterResetStep(e, 4, "stop movie", [](Engine& en) { StopMovie(en); });
  RegisterShutdownStep(e, kShutdownFinaliseLibraries + 10, "release the movie", [](Engine& en) { ReleaseMovie(en); });
}

}  // namespace tvl
