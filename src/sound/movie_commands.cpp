// Movie commands: avi, mpegplay, mpegplay2, movie (click, loop, async,
// pos/position, stop) and swf.
#include <cstring>

#include "commands/command_table.h"
#include "core/engine.h"
#include "script/readers.h"
#include "script/variables.h"
#include "sound/movie.h"

namespace tvl {

namespace {

std::string ReadString(Engine& e) {
  std::string s;
  ReadStringArg(e, &s);
  return s;
}

// The avi player's picture: 640 x 480 on a 640-wide screen, else the screen.
Rect AviRect(const Engine& e) {
  if (e.screen_width == 640) return Rect{0, 0, 640, 480};
  return Rect{0, 0, e.screen_width, e.screen_height};
}

// The rectangle is passed explicitly because an unpositioned request would fill the whole screen,
// while a 640-wide screen must keep the picture 480 high whatever its own height.
void CmdAvi(Engine& e) {
  const std::string name = ReadString(e);
  ExpectComma(e);
  MovieRequest r;
  r.media_player = false;
  r.click = ReadNumberArg(e) != 0;
  r.rect = AviRect(e);
  r.positioned = true;
  PlayMovie(e, name, r);
}

void CmdMpegplay(Engine& e) {
  const std::string name = ReadString(e);
  ExpectComma(e);
  MovieRequest r;
  r.click = ReadNumberArg(e) != 0;
  PlayMovie(e, name, r);
}

// The variable reference is taken before the file name because it comes first in the script. The
// result is stored only after PlayMovie returns, and as this request is never async, that is when
// the movie has ended or failed to play.
void CmdMpegplay2(Engine& e) {
  const int32_t var = ReadNumVarRef(e, "语法错误", "mpegplay2の第一引数は数字変数です。");
  ExpectComma(e);
  const std::string name = ReadString(e);
  ExpectComma(e);
  MovieRequest r;
  r.click = ReadNumberArg(e) != 0;
  const bool played = PlayMovie(e, name, r);
  StoreNum(e, var, played ? 1 : 0);
}

bool IsWordStart(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

void CmdMovie(Engine& e) {
  // "stop", or a file name (a string alias is a file name too).
  if (IsWordStart(SkipBlanks(e))) {
    // The position is kept because ReadWord consumes the word. Unless it is "stop", which wins
    // even over an alias of that name, the script is rewound so that ReadString can read the alias
    // as the file name.
    const int32_t start = e.script.pos;
    std::string word;
    ReadWord(e, &word);
    if (word == "stop") {
      StopMovie(e);
      return;
    }
    if (!FindStrAlias(e, word)) ScriptError(e, "错误", "movie命令への指定が間違っています。");
    e.script.pos = start;
  }
  const std::string name = ReadString(e);
  MovieRequest r;
  while (PeekComma(e)) {
    ExpectComma(e);
    std::string word;
    // Options may come in any order. Without a letter or underscore here the word stays empty,
    // matches no option and ends in the script error.
    if (IsWordStart(SkipBlanks(e))) ReadWord(e, &word);
    if (word == "click") {
      r.click = true;
    } else if (word == "loop") {
      r.loop = true;
    } else if (word == "async") {
      r.async = true;
    } else if (word == "pos" || word == "position") {
      // Four numbers follow, each after its own comma: "pos,10,20,320,240" gives a 320 x 240
      // picture at 10, 20.
      int32_t v[4];
      for (int32_t& x : v) {
        ExpectComma(e);
        x = ReadNumberArg(e);
      }
      r.rect = Rect{v[0], v[1], v[2], v[3]};
      r.positioned = true;
    } else {
      ScriptError(e, "错误", "movie命令に与えるパラメータが間違っています。");
    }
  }
  PlayMovie(e, name, r);
}

// Flash movies are not played.
void CmdSwf(Engine& e) { ReadString(e); }

const CommandDef kMovieCommands[] = {
    {"avi", CmdAvi},
    {"mpegplay", CmdMpegplay},
    {"mpegplay2", CmdMpegplay2},
    {"movie", CmdMovie},
    {"swf", CmdSwf},
};

}  // namespace

void RegisterMovieCommands(CommandTable& t) { t.Add(kMovieCommands); }

}  // namespace tvl
