// Movie playback: avi, mpegplay, mpegplay2, movie (click, loop, async,
// position, stop) and swf. Pictures come from the platform's movie decoder
// and are shown in the window (or the movie's rectangle) when their time
// comes on the movie's clock; the sound goes to the audio device's movie
// stream at the music volume, and that stream's played samples are the
// clock. Late pictures are dropped, so the pictures never drift from the
// sound. Blocking movies serve the window while they play; an asynchronous
// movie is advanced by the 30 ms maintenance tick.
#pragma once
#include <string>

#include "platform/surface.h"

namespace tvl {

struct Engine;

struct MovieRequest {
  bool media_player = true;  // false: the avi player
  bool click = false;        // a click ends it
  bool loop = false;
  bool async = false;
  bool positioned = false;   // rect holds the place; else the whole screen
  Rect rect{};               // (a rectangle without area shows no pictures)
};

// Plays a movie file (a game file name, loose or archived). A missing file
// is the script error "无法打开文件%s。" unless load errors are suppressed;
// a file that is no movie the decoder reads is the avi player's "AVI Error
// 1", while the media player then returns without playing. Blocking unless
// async. True when the movie was played (or started).
bool PlayMovie(Engine& e, const std::string& name, const MovieRequest& request);

// Hooks: the maintenance tick, paints, the reset and shutdown steps.
void InitMovieSubsystem(Engine& e);
// A movie plays (either player).
bool MoviePlaying(const Engine& e);
// Stops and releases the movie, deletes its temporary copy and shows the
// screen again; nothing when none plays.
void StopMovie(Engine& e);
// The music volume changed: the movie's sound follows it.
void MovieMusicLevelChanged(Engine& e);

}  // namespace tvl
