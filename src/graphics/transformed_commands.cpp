// The transformed-sprite commands: lsp2, lsph2, lsp2add, lsph2add, csp2,
// vsp2, msp2, amsp2, allsp2hide, allsp2resume; the dirty area of such a
// sprite, its place in composition and its reset.
#include <algorithm>
#include <cmath>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "graphics/transformed.h"
#include "script/readers.h"

namespace tvl {

namespace {

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The half diagonal reaches the corners at any angle, so rotation is not needed. A 300 x 400
// picture at 100% has diagonal 500, and floor(501) / 2 gives 250 pixels each way. Squaring drops
// the sign of a negative scale. Products are taken in double and capped at 1.0e12 so the
// conversion to int64_t stays in range; Sat then limits the corners.
void MarkTransformedDirty(Engine& e, int n) {
  const TransformedSprite& s = e.graphics.transformed.sprites[static_cast<size_t>(n)];
  const int64_t w = int64_t(CellWidth(s.image)) * s.scale_x / 100;
  const int64_t h = int64_t(s.image.height()) * s.scale_y / 100;
  const double diagonal = std::sqrt(static_cast<double>(h) * h + static_cast<double>(w) * w);
  const int64_t r = static_cast<int64_t>(std::floor(std::min(diagonal, 1.0e12) + 1)) / 2;
  MarkDirty(e, Sat(s.x - r), Sat(s.y - r), Sat(s.x + r), Sat(s.y + r));
}

namespace {

void HideTextWindow(Engine& e) {
  if (e.graphics.text_window_hide) e.graphics.text_window_hide(e);
}

// Also raises touched_end, the bound ResetTransformed walks to: asking for entry 7 makes it at
// least 8. Code that fills an entry must come through here, or the reset would pass over it.
TransformedSprite& EntryAt(Engine& e, int32_t n) {
  if (n < 0 || n >= kTransformedCount)
    ScriptError(e, "错误", Format("スプライト２番号%dは範囲外です（0～255）。", n));
  TransformedState& t = e.graphics.transformed;
  t.touched_end = std::max(t.touched_end, n + 1);
  return t.sprites[static_cast<size_t>(n)];
}

bool Shown(const TransformedSprite& s) { return !s.spec.empty() && s.visible != 0; }

// Brings a rotation into 0-359 with at most one step of 360.
int32_t NormalRotation(int64_t r) {
  // 350 + 20 becomes 10 and -30 becomes 330. A value more than one turn out stays outside the
  // range: 800 becomes 440.
  if (r >= 360)
    r -= 360;
  else if (r < 0)
    r += 360;
  return Sat(r);
}

// Shared body of the four load commands. Unlike lsp, position, both scales and rotation are
// required here, for every kind of spec. The rotation is stored as given, without NormalRotation.
void LoadEntry(Engine& e, bool show, bool additive) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  TransformedSprite& s = EntryAt(e, n);
  ExpectComma(e);
  std::string spec;
  ReadStringArg(e, &spec);
  int32_t v[5];
  for (int32_t& x : v) {
    ExpectComma(e);
    x = ReadNumberArg(e);
  }
  bool has_alpha = false;
  int32_t alpha = 0;
  if (PeekComma(e)) {
    ExpectComma(e);
    alpha = ReadNumberArg(e);
    has_alpha = true;
  }
  s.additive = additive ? 1 : 0;
  // Uses the old position, scale and image, so it must precede the assignments below; the new area
  // is marked at the end, once the new image size is known.
  if (Shown(s)) MarkTransformedDirty(e, n);
  s.x = v[0];
  s.y = v[1];
  s.scale_x = v[2];
  s.scale_y = v[3];
  s.rotation = v[4];
  s.spec = spec;
  LoadImage(e, s.image, spec);
  // Starts from opaque, so an alpha left by an earlier msp2 or amsp2 is not inherited. An alpha
  // given in the command is stored unclamped, while MoveEntry limits it to 0-255.
  s.image.alpha = 255;
  if (has_alpha) s.image.alpha = alpha;
  s.visible = show ? 1 : 0;
  if (show) MarkTransformedDirty(e, n);
}

void CmdLsp2(Engine& e) { LoadEntry(e, true, false); }
void CmdLsph2(Engine& e) { LoadEntry(e, false, false); }
void CmdLsp2add(Engine& e) { LoadEntry(e, true, true); }
void CmdLsph2add(Engine& e) { LoadEntry(e, false, true); }

// An empty entry returns at once, which keeps csp2 -1 cheap over the whole table. Scale, rotation
// and the visible flag survive; the empty spec alone is what makes Shown false.
void ClearEntry(Engine& e, int n, bool park) {
  TransformedSprite& s = e.graphics.transformed.sprites[static_cast<size_t>(n)];
  if (s.spec.empty()) return;
  if (Shown(s)) MarkTransformedDirty(e, n);
  s.spec.clear();
  if (park) s.x = s.y = -1000;
  ReleaseImage(s.image);
}

void CmdCsp2(Engine& e) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  if (n == -1) {
    for (int i = 0; i < kTransformedCount; ++i) ClearEntry(e, i, true);
    return;
  }
  // The result is dropped: the call is for the range check ahead of the unchecked access in
  // ClearEntry.
  EntryAt(e, n);
  ClearEntry(e, n, false);
}

void CmdVsp2(Engine& e) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  TransformedSprite& s = EntryAt(e, n);
  ExpectComma(e);
  const int32_t v = ReadNumberArg(e);
  // Repeating the current value, or naming an empty entry, marks nothing and so causes no redraw.
  if (s.spec.empty() || v == s.visible) return;
  s.visible = v;
  MarkTransformedDirty(e, n);
}

// msp2 (relative) and amsp2 (absolute).
void MoveEntry(Engine& e, bool relative) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  TransformedSprite& s = EntryAt(e, n);
  int32_t v[5];
  for (int32_t& x : v) {
    ExpectComma(e);
    x = ReadNumberArg(e);
  }
  bool has_alpha = false;
  int32_t alpha = 0;
  if (PeekComma(e)) {
    ExpectComma(e);
    alpha = ReadNumberArg(e);
    has_alpha = true;
  }
  // Tested after the whole argument list is read and before anything in the entry changes.
  if (s.spec.empty()) ScriptError(e, "错误", Format("定義されていないスプライト２%dを使おうとしました。", n));
  const bool shown = Shown(s);
  if (shown) MarkTransformedDirty(e, n);
  // Works in 64 bits so that a sum of two extreme values reaches Sat intact. Scales add as
  // percentage points: 100 with msp2 50 gives 150, not 50% of the old size.
  auto apply = [relative](int32_t old, int32_t value) -> int64_t { return relative ? int64_t(old) + value : value; };
  s.x = Sat(apply(s.x, v[0]));
  s.y = Sat(apply(s.y, v[1]));
  s.scale_x = Sat(apply(s.scale_x, v[2]));
  s.scale_y = Sat(apply(s.scale_y, v[3]));
  // Absolute angles pass through here too, so amsp2 with -90 stores 270.
  s.rotation = NormalRotation(apply(s.rotation, v[4]));
  if (has_alpha) {
    int64_t a = alpha;
    // As in msp, -1 means no alpha and counts as 255 before the relative change is added.
    if (relative) a += s.image.alpha == -1 ? 255 : s.image.alpha;
    s.image.alpha = static_cast<int32_t>(std::clamp<int64_t>(a, 0, 255));
  }
  if (shown) MarkTransformedDirty(e, n);
}

void CmdMsp2(Engine& e) { MoveEntry(e, true); }
void CmdAmsp2(Engine& e) { MoveEntry(e, false); }

// A flag apart from all_hidden, so these sprites and the ordinary ones are hidden and resumed
// independently. The entries keep their own visible values.
void CmdAllsp2hide(Engine& e) {
  e.graphics.transformed_hidden = true;
  MarkWholeScreen(e);
}

void CmdAllsp2resume(Engine& e) {
  e.graphics.transformed_hidden = false;
  MarkWholeScreen(e);
}

// Composition: entries 255 down to 0, lower numbers on top. Each is clipped
// to the composed area, so that what lies outside it is not blended twice.
void DrawTransformedSprites(Engine& e, Surface& scene, const Rect& area) {
  // DirtyRect has inclusive corners while Rect has a size, hence the - 1: x 10 with width 20 ends
  // at 29. Without it, a column and a row outside the area would be blended again.
  const DirtyRect clip{area.x, area.y, area.x + area.w - 1, area.y + area.h - 1};
  for (int i = kTransformedCount - 1; i >= 0; --i) {
    const TransformedSprite& s = e.graphics.transformed.sprites[static_cast<size_t>(i)];
    if (!Shown(s)) continue;
    DrawImageTransformed(s.image, scene, s.x, s.y, s.scale_x, s.scale_y, s.rotation, s.additive != 0, &clip);
  }
}

// Entries at or above touched_end were not handed out by EntryAt since the last reset, so they are
// skipped. Each image is released before its record is overwritten with defaults. Bars and numbers
// are not covered by touched_end and are refilled in full.
void ResetTransformed(Engine& e) {
  TransformedState& t = e.graphics.transformed;
  for (int32_t n = 0; n < t.touched_end; ++n) {
    TransformedSprite& s = t.sprites[static_cast<size_t>(n)];
    ReleaseImage(s.image);
    s = TransformedSprite();
  }
  t.touched_end = 0;
  t.bars.fill(OverlayBar());
  t.numbers.fill(OverlayNumber());
}

constexpr CommandDef kTransformedCommands[] = {
    {"lsp2", CmdLsp2},
    {"lsph2", CmdLsph2},
    {"lsp2add", CmdLsp2add},
    {"lsph2add", CmdLsph2add},
    {"csp2", CmdCsp2},
    {"vsp2", CmdVsp2},
    {"msp2", CmdMsp2},
    {"amsp2", CmdAmsp2},
    {"allsp2hide", CmdAllsp2hide},
    {"allsp2resume", CmdAllsp2resume},
};

}  // namespace

void RegisterTransformedCommands(CommandTable& t) { t.Add(kTransformedCommands); }

// Connects this module to composition through function hooks. Numbers are drawn after bars, so a
// number lies on top where the two overlap.
void InitTransformedSubsystem(Engine& e) {
  GraphicsState& g = e.graphics;
  g.draw_transformed = [](Engine& en, Surface& scene, const Rect& area) { DrawTransformedSprites(en, scene, area); };
  g.draw_overlays = [](Engine& en, Surface& scene, const Rect& area) {
    DrawBars(en, scene, area);
    DrawNumbers(en, scene, area);
  };
  RegisterResetStep(e, 11, "transformed sprites and overlays", [](Engine& en) { ResetTransformed(en); });
}

}  // namespace tvl
