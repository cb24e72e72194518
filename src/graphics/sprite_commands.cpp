// The sprite commands: lsp, lsph, csp, vsp, msp, amsp, cell, allsphide,
// allspresume, sphide, spresume, getspmode, getspsize, spreload, spwait.
// They change the sprite table and mark the dirty rectangle; the change is
// shown by the next transition (or by the animation tick).
#include <algorithm>
#include <functional>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "script/readers.h"
#include "script/variables.h"

namespace tvl {
namespace {

void HideTextWindow(Engine& e) {
  if (e.graphics.text_window_hide) e.graphics.text_window_hide(e);
}

// The range check must come before the array access. The reference it returns is writable, and csp
// -1 depends on that: its loop stops at touched_end(), which covers the entries handed out this
// way.
Sprite& SpriteAt(Engine& e, int32_t n) {
  if (n < 0 || n >= kSpriteCount)
    ScriptError(e, "错误", Format("スプライト番号%dは範囲外です（0～999）。", n));
  return e.graphics.sprites[static_cast<size_t>(n)];
}

// An empty spec means the slot holds no sprite, whatever its visible flag says; any non-zero flag
// counts as shown.
bool Shown(const Sprite& s) { return !s.spec.empty() && s.visible != 0; }

// Adds in 64 bits and clamps, so INT32_MAX + 1 stays INT32_MAX instead of overflowing.
int32_t AddSat(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

// Shared body of lsp and lsph. All arguments are read into locals before the sprite changes. A
// spec starting with '*' takes no position, so a number after it is the alpha: "*1",128 keeps x
// and y and sets alpha 128. For other specs the first number is x and must be followed by y;
// without them the sprite stays where it was.
void LoadSprite(Engine& e, bool show) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  Sprite& s = SpriteAt(e, n);
  ExpectComma(e);
  std::string spec;
  ReadStringArg(e, &spec);
  const bool layer = !spec.empty() && spec[0] == '*';
  int32_t x = s.x, y = s.y;
  if (!layer && PeekComma(e)) {
    ExpectComma(e);
    x = ReadNumberArg(e);
    ExpectComma(e);
    y = ReadNumberArg(e);
  }
  bool has_alpha = false;
  int32_t alpha = 0;
  if (PeekComma(e)) {
    ExpectComma(e);
    alpha = ReadNumberArg(e);
    has_alpha = true;
  }
  // The old area has to be marked while position and image are still the old ones; afterwards it
  // could not be worked out and the old picture would stay on screen.
  if (Shown(s)) MarkSpriteArea(e, n);
  s.x = x;
  s.y = y;
  s.spec = spec;
  LoadImage(e, s.image, spec);
  s.visible = show ? 1 : 0;
  // Set after the load, so that an alpha given in the command has the last word.
  if (has_alpha) s.image.alpha = alpha;
  if (show) MarkSpriteArea(e, n);
}

void CmdLsp(Engine& e) { LoadSprite(e, true); }
void CmdLsph(Engine& e) { LoadSprite(e, false); }

// Marks before clearing, since Shown needs the spec and the area needs the image. The visible flag
// is kept, so getspmode still reports it for a cleared sprite.
void ClearSprite(Engine& e, int n, bool park) {
  Sprite& s = e.graphics.sprites[static_cast<size_t>(n)];
  if (s.spec.empty()) return;
  if (Shown(s)) MarkSpriteArea(e, n);
  s.spec.clear();
  // Affects a later lsp without coordinates: after csp -1 it lands at (-1000, -1000), after csp of
  // a single number at the sprite's previous position.
  if (park) s.x = s.y = -1000;
  ReleaseImage(s.image);
}

void CmdCsp(Engine& e) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  if (n == -1) {
    // Entries never handed out for writing hold no sprite to clear.
    const int end = static_cast<int>(e.graphics.sprites.touched_end());
    for (int i = 0; i < end; ++i) ClearSprite(e, i, true);
    return;
  }
  // Called for its range check; ClearSprite indexes the table unchecked.
  SpriteAt(e, n);
  ClearSprite(e, n, false);
}

void CmdVsp(Engine& e) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  Sprite& s = SpriteAt(e, n);
  ExpectComma(e);
  const int32_t v = ReadNumberArg(e);
  // The value is stored as given, so going from 1 to 2 still marks the area although the sprite
  // was shown before. One mark is enough because the position does not change.
  if (s.spec.empty() || v == s.visible) return;
  s.visible = v;
  MarkSpriteArea(e, n);
}

// msp (relative) and amsp (absolute).
void MoveSprite(Engine& e, bool relative) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  Sprite& s = SpriteAt(e, n);
  ExpectComma(e);
  const int32_t x = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t y = ReadNumberArg(e);
  bool has_alpha = false;
  int32_t alpha = 0;
  if (PeekComma(e)) {
    ExpectComma(e);
    alpha = ReadNumberArg(e);
    has_alpha = true;
  }
  if (s.spec.empty()) ScriptError(e, "错误", Format("定義されていないスプライト%dを使おうとしました。", n));
  // Moving changes neither spec nor visible, so one test serves both marks: the area left behind
  // and the area moved to.
  const bool shown = Shown(s);
  if (shown) MarkSpriteArea(e, n);
  s.x = relative ? AddSat(s.x, x) : x;
  s.y = relative ? AddSat(s.y, y) : y;
  if (has_alpha) {
    int64_t a = alpha;
    // An alpha of -1 means none and counts as opaque. With msp, -55 on such a sprite gives 255 -
    // 55 = 200; with amsp, 300 is clamped to 255.
    if (relative) a += s.image.alpha == -1 ? 255 : s.image.alpha;
    s.image.alpha = static_cast<int32_t>(std::clamp<int64_t>(a, 0, 255));
  }
  if (shown) MarkSpriteArea(e, n);
}

void CmdMsp(Engine& e) { MoveSprite(e, true); }
void CmdAmsp(Engine& e) { MoveSprite(e, false); }

void CmdCell(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  Sprite& s = SpriteAt(e, n);
  ExpectComma(e);
  const int32_t c = ReadNumberArg(e);
  s.image.cell = c;
  // Timing restarts now, so the chosen cell is not judged by the start time of the one before it.
  s.image.anim_start = e.clock().NowMs();
  if (Shown(s)) MarkSpriteArea(e, n);
}

// Sets a flag beside the sprites' own visible values, which stay untouched, so allspresume brings
// back exactly the sprites that were shown.
void CmdAllsphide(Engine& e) {
  e.graphics.all_hidden = true;
  MarkWholeScreen(e);
}

void CmdAllspresume(Engine& e) {
  e.graphics.all_hidden = false;
  MarkWholeScreen(e);
}

void CmdSphide(Engine& e) {
  const int32_t from = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t to = ReadNumberArg(e);
  e.graphics.hide_from = from;
  e.graphics.hide_to = to;
  MarkWholeScreen(e);
}

// Puts the empty range back; it does not touch the flag set by allsphide.
void CmdSpresume(Engine& e) {
  e.graphics.hide_from = kHideNoneFrom;
  e.graphics.hide_to = kHideNoneTo;
  MarkWholeScreen(e);
}

void CmdGetspmode(Engine& e) {
  const int32_t var = ReadNumVarRef(e, "语法错误", "getspmodeの第一引数は数字変数です。");
  ExpectComma(e);
  const int32_t n = ReadNumberArg(e);
  StoreNum(e, var, SpriteAt(e, n).visible);
}

// The width stored is that of one cell, not of the whole picture. Variables are written after
// every argument has been read, so a syntax error leaves them unchanged. The initial -1 in cells
// stands for an omitted fourth argument.
void CmdGetspsize(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  Sprite& s = SpriteAt(e, n);
  ExpectComma(e);
  const int32_t w = ReadNumVarRef(e, "语法错误", "getspsizeの第ニ引数は数字変数です。");
  ExpectComma(e);
  const int32_t h = ReadNumVarRef(e, "语法错误", "getspsizeの第三引数は数字変数です。");
  int32_t cells = -1;
  if (PeekComma(e)) {
    ExpectComma(e);
    cells = ReadNumVarRef(e, "语法错误", "getspsizeの第四引数は数字変数です。");
  }
  StoreNum(e, w, CellWidth(s.image));
  StoreNum(e, h, s.image.height());
  if (cells >= 0) StoreNum(e, cells, s.image.cell_count);
}

void CmdSpreload(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  if (n == -1) {
    if (e.graphics.reload_window_image) e.graphics.reload_window_image(e);
    return;
  }
  Sprite& s = SpriteAt(e, n);
  if (s.spec.empty()) return;
  // Clears the image's own copy of the spec; the sprite's copy stays and names what to load.
  // Position and visible flag are kept.
  s.image.spec.clear();  // read the file anew
  LoadImage(e, s.image, s.spec);
}

// One step of the uninterruptible wait: 1 ms, one window message, the
// animation tick.
void WaitStep(Engine& e) {
  e.clock().SleepMs(1);
  PumpNoSleep(e);
  AnimationTick(e);
}

// Has no time limit: the condition must be one that WaitStep can make true, such as a cell changed
// by AnimationTick. A condition already true returns without a step.
void WaitUntil(Engine& e, const std::function<bool()>& done) {
  while (!done()) WaitStep(e);
}

void WaitFor(Engine& e, int32_t ms) {
  // Unsigned subtraction keeps the elapsed time right when the clock wraps: from 0xFFFFFFF0 to
  // 0x10 is 32 ms. The ms > 0 test comes first because a negative value would become a huge wait
  // after the cast.
  const uint32_t start = e.clock().NowMs();
  while (ms > 0 && e.clock().NowMs() - start < static_cast<uint32_t>(ms)) WaitStep(e);
}

// Waits one display time of the current cell while the cell is held, then
// lets the animation go on at once.
void HoldLastCell(Engine& e, ImageRecord& r) {
  // The display time is read before cell_interval is overwritten, because the long interval is
  // there to hold the cell and must not become the time waited. Resetting anim_start to 0 makes
  // the cell look overdue, so the next tick can move on.
  const int32_t shown = CellDisplayTime(r);
  const int32_t saved = r.cell_interval;
  r.cell_interval = 99999;
  WaitFor(e, shown);
  r.cell_interval = saved;
  r.anim_start = 0;
}

// Waits for the end of one pass of the animation, by its mode. The cell is advanced by the ticks
// inside the wait, and r refers to the live record, so the conditions see each change.
void CmdSpwait(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  Sprite& s = SpriteAt(e, n);
  ImageRecord& r = s.image;
  int layer = 0;
  // Without a running animation there is nothing to wait for.
  if (!Shown(s) || IsLayerSpec(s.spec, &layer) || r.cell_count <= 1) return;
  const int32_t last = r.cell_count - 1;
  switch (r.anim_mode) {
    case kAnimOnce:
      WaitUntil(e, [&] { return r.cell == last; });
      WaitFor(e, CellDisplayTime(r));
      break;
    case kAnimLoop:
      if (r.cell == 0) WaitUntil(e, [&] { return r.cell != 0; });
      WaitUntil(e, [&] { return r.cell == last; });
      HoldLastCell(e, r);
      break;
    case kAnimPingPong:
      // Ping-pong ends where it starts. Without first waiting to leave cell 0, the next wait would
      // be satisfied at once and the pass would be skipped.
      if (r.cell == 0) WaitUntil(e, [&] { return r.cell != 0; });
      WaitUntil(e, [&] { return r.cell == 0; });
      HoldLastCell(e, r);
      break;
    default:
      break;
  }
}

constexpr CommandDef kSpriteCommands[] = {
    {"lsp", CmdLsp},
    {"lsph", CmdLsph},
    {"csp", CmdCsp},
    {"vsp", CmdVsp},
    {"msp", CmdMsp},
    {"amsp", CmdAmsp},
    {"cell", CmdCell},
    {"allsphide", CmdAllsphide},
    {"allspresume", CmdAllspresume},
    {"sphide", CmdSphide},
    {"spresume", CmdSpresume},
    {"getspmode", CmdGetspmode},
    {"getspsize", CmdGetspsize},
    {"spreload", CmdSpreload},
    {"spwait", CmdSpwait},
};

}  // namespace

void RegisterSpriteCommands(CommandTable& t) { t.Add(kSpriteCommands); }

}  // namespace tvl
