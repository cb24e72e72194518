// The movie state of the engine: what plays, how, and where. The decoder
// and the playback clock live behind `playback` (sound/movie.cpp).
#pragma once
#include <memory>
#include <string>

#include "platform/surface.h"

namespace tvl {

struct MoviePlayback;

struct MovieState {
  bool media_player = false;  // playing through mpegplay, mpegplay2 or movie
  bool playing = false;       // playing through either player (avi too)
  bool async = false;         // the script goes on while it plays
  bool loop = false;
  bool click = false;         // a click ends it
  Rect rect{};                // where the pictures are shown
  std::string temp;           // temporary copy of an archived movie
  // Pictures of the last movie shown and passed over because they came
  // too late (kept after it ends, for tests and measurements).
  uint32_t frames_shown = 0, frames_dropped = 0;
  std::shared_ptr<MoviePlayback> playback;
};

}  // namespace tvl
