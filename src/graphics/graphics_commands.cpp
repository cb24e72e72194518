// The graphics commands: background and standing pictures (bg, ld, cl, tal),
// showing changes (print, repaint), bgcopy, composition settings (humanz,
// humanpos, transmode), the effect table and transition settings, the screen
// filters (monocro, nega), the screen shakes (quake, quakex, quakey), the
// zoom to white (yugami, flushout), panoramatest, convgif, createdummy and
// sp_rgb_gradation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "commands/command_table.h"
#include "commands/random.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "graphics/blend.h"
#include "graphics/composition.h"
#include "graphics/effects.h"
#include "graphics/picture_tools.h"
#include "graphics/save_bmp.h"
#include "graphics/transition.h"
#include "platform/image_codecs.h"
#include "script/readers.h"
#include "script/variables.h"

namespace tvl {
namespace {

// The text window is reached through an optional hook; while none is set there is nothing to hide.
void HideTextWindow(Engine& e) {
  if (e.graphics.text_window_hide) e.graphics.text_window_hide(e);
}

// The hide step of ld, cl and tal, which `erasetextwindow` 2 switches off.
void HideTextWindowForPictures(Engine& e) {
  // bg calls HideTextWindow directly and so ignores this setting.
  if (e.graphics.text_window_kept && e.graphics.text_window_kept(e)) return;
  HideTextWindow(e);
}

// "#rrggbb" written directly in the script: the position moves on by seven
// characters.
int32_t ReadDirectColor(Engine& e) {
  // ParseColor reports the first byte that is no hexadecimal digit, so it
  // never reads past the end of the script.
  const int32_t rgb = ParseColor(e, e.script.data() + e.script.pos + 1);
  // The caller has already seen the '#' at the read position; the seven bytes are that sign and
  // six digits.
  e.script.pos += 7;
  SkipBlanks(e);
  return rgb;
}

// A position character of ld, cl and tal (read as one byte); 0 when it
// names no standing picture.
int ReadPosition(Engine& e, bool allow_all) {
  const uint8_t c = SkipBlanks(e);
  // The end of the text or line is not consumed, so the comma check that follows meets it there.
  // Other characters are consumed even when they name no picture, and the command then goes on
  // with its remaining arguments.
  if (c == '\0' || c == '\n') return 0;
  ++e.script.pos;
  switch (c) {
    case 'l': case 'L': return 'l';
    case 'c': case 'C': return 'c';
    case 'r': case 'R': return 'r';
    case 'a': case 'A': return allow_all ? 'a' : 0;
    default: return 0;
  }
}

// Whatever is neither 'l' nor 'c' maps to the right slot, so callers must deal with 0 and 'a'
// beforehand.
int SlotOf(int position) { return position == 'l' ? kStandLeft : position == 'c' ? kStandCentre : kStandRight; }

// The horizontal centre of a standing picture, either set by humanpos or taken from the screen
// width: 160, 320 and 480 on a 640-pixel screen.
int32_t StandingX(const Engine& e, int slot) {
  const int32_t x = e.graphics.standing_x[static_cast<size_t>(slot)];
  if (x != kStandingDefault) return x;
  const int32_t W = e.screen_width;
  return slot == kStandLeft ? W / 4 : slot == kStandCentre ? W / 2 : 3 * (W / 4);
}

// The line on which the pictures' lower edges stand; by default the bottom of the screen.
int32_t StandingBaseY(const Engine& e) {
  return e.graphics.standing_base_y != kStandingDefault ? e.graphics.standing_base_y : e.screen_height;
}

void ClearStanding(Engine& e, int slot) {
  StandingPicture& p = e.graphics.standing[static_cast<size_t>(slot)];
  // An empty spec means an empty slot. The area is marked while the picture is still loaded,
  // before its image is released.
  if (!p.spec.empty()) MarkStandingDirty(e, slot);
  p.spec.clear();
  ReleaseImage(p.image);
}

// ---------------------------------------------------------- background

void FillBackground(Engine& e, uint32_t rgb) {
  ImageRecord& bg = e.graphics.background;
  ResetImage(bg);
  const Rect& area = e.settings.bg_area;
  // A configured background area gives the size, at least 1 x 1; an x of -1 counts as not
  // configured.
  if (e.settings.bg_area_set && area.x != -1)
    CreateSurface(bg, std::max(area.w, 1), std::max(area.h, 1), 24);
  else
    CreateSurface(bg, e.screen_width, e.screen_height, 24);
  bg.surface.Fill(rgb);
}

}  // namespace

// Loads the background and makes sure it ends up as one opaque picture of the screen's size. A
// picture that already fits is kept as loaded, another is copied onto a new surface.
void LoadBackground(Engine& e, const std::string& spec) {
  ImageRecord& bg = e.graphics.background;
  {
    // Puts the flag back to its earlier value when the block ends, even if loading throws. The
    // initialiser copies that value before the flag is raised.
    struct Background {
      bool& flag;
      bool was;
      ~Background() { flag = was; }
    } scope{e.author.loading_background, e.author.loading_background};
    e.author.loading_background = true;
    LoadImage(e, bg, spec);
  }
  JoinAlphaLayout(bg);  // shown as one opaque picture, mask half included
  bg.trans_mode = kTransCopy;
  const int W = e.screen_width, H = e.screen_height;
  const int w = CellWidth(bg), h = bg.height();
  if (w == W && h == H) return;
  // Another size: centred on a black screen-sized picture.
  Surface centred;
  centred.Create(W, H);
  // On a 640 x 480 screen a 400 x 300 picture goes to (120, 90). An 800-pixel-wide one starts at x
  // = -80, so equal parts fall off both sides. Just one cell's width is copied.
  if (bg.has_surface) CopyToRgb(bg.surface, 0, 0, w, h, centred, W / 2 - w / 2, H / 2 - h / 2);
  bg.surface = std::move(centred);
  // The header details, cell and cell count described the picture that has just been replaced.
  bg.bmp = BmpHeaderInfo();
  bg.has_surface = true;
  bg.cell = 0;
  bg.cell_count = 1;
}

namespace {

// Accepts a colour, the words white and black, or a picture name. The new background also removes
// the standing pictures, and the whole screen is marked before the effect argument shows the
// change.
void CmdBg(Engine& e) {
  HideTextWindow(e);
  GraphicsState& g = e.graphics;
  std::string spec;
  const uint8_t c = SkipBlanks(e);
  if (c == '#') {
    // The position is kept so that the seven characters of the colour can be stored as the
    // background's spec after they have been read.
    const int32_t pos = e.script.pos;
    const int32_t rgb = ReadDirectColor(e);
    spec.assign(e.script.data() + pos, 7);
    FillBackground(e, static_cast<uint32_t>(rgb));
  } else {
    const int32_t pos = e.script.pos;
    std::string word;
    // A quoted name is not tried as a word, so "white" in quotes is loaded as a picture.
    if (c != '"') ReadWord(e, &word);
    if (word == "white" || word == "black") {
      spec = word;
      FillBackground(e, word == "white" ? 0xffffffu : 0u);
    } else {
      // The word was read just as a trial, so reading starts again from its first character.
      e.script.pos = pos;
      ReadStringArg(e, &spec);
      LoadBackground(e, spec);
    }
  }
  g.background_spec = spec;
  // The slots are emptied without marking their areas, because the full screen is marked right
  // afterwards.
  for (int slot = kStandLeft; slot <= kStandRight; ++slot) {
    StandingPicture& p = g.standing[static_cast<size_t>(slot)];
    p.spec.clear();
    ReleaseImage(p.image);
  }
  g.dirty = DirtyRect{0, 0, e.screen_width, e.screen_height};
  ExpectComma(e);
  ApplyEffectArgument(e);
}

// ---------------------------------------------------- standing pictures

void CmdLd(Engine& e) {
  HideTextWindowForPictures(e);
  const int position = ReadPosition(e, false);
  ExpectComma(e);
  std::string spec;
  ReadStringArg(e, &spec);
  // With an unknown position letter no picture changes, but the arguments are still read and the
  // effect still runs.
  if (position) {
    const int slot = SlotOf(position);
    StandingPicture& p = e.graphics.standing[static_cast<size_t>(slot)];
    // The area of the old picture is marked before loading and that of the new one after placing,
    // so both are redrawn when their sizes differ.
    if (!p.spec.empty()) MarkStandingDirty(e, slot);
    p.spec = spec;
    LoadImage(e, p.image, spec);
    // x is the left edge computed from the centre, y the top computed from the base line. On a 640
    // x 480 screen a 200 x 400 picture on the left lands at (60, 80). The cell width is used since
    // one cell is shown at a time.
    p.x = StandingX(e, slot) - CellWidth(p.image) / 2;
    p.y = StandingBaseY(e) - p.image.height();
    MarkStandingDirty(e, slot);
  }
  ExpectComma(e);
  ApplyEffectArgument(e);
}

void CmdCl(Engine& e) {
  HideTextWindowForPictures(e);
  const int position = ReadPosition(e, true);
  // 'a' clears the three slots in turn; with an unknown letter nothing is cleared, yet the effect
  // argument is still carried out.
  if (position == 'a') {
    for (int slot = kStandLeft; slot <= kStandRight; ++slot) ClearStanding(e, slot);
  } else if (position) {
    ClearStanding(e, SlotOf(position));
  }
  ExpectComma(e);
  ApplyEffectArgument(e);
}

void CmdTal(Engine& e) {
  HideTextWindowForPictures(e);
  const int position = ReadPosition(e, false);
  ExpectComma(e);
  const int32_t alpha = ReadNumberArg(e);
  if (position) {
    const int slot = SlotOf(position);
    StandingPicture& p = e.graphics.standing[static_cast<size_t>(slot)];
    // The alpha is stored even for an empty slot, but an area is marked just when a picture is
    // there to be redrawn.
    p.image.alpha = std::clamp(alpha, 0, 255);
    if (!p.spec.empty()) MarkStandingDirty(e, slot);
  }
  ExpectComma(e);
  ApplyEffectArgument(e);
}

// ------------------------------------------------------- showing changes

void CmdPrint(Engine& e) { ApplyEffectArgument(e); }

// Passes no rectangle to either call, where RunEffect passes the dirty one, and shows the result
// at once without a duration.
void CmdRepaint(Engine& e) {
  Compose(e, nullptr);
  Transition(e, kTransitionInstant, 0, "", nullptr);
}

// What the window shows becomes the display surface and the background.
void CmdBgcopy(Engine& e) {
  GraphicsState& g = e.graphics;
  const int W = e.screen_width, H = e.screen_height;
  Surface shown;
  // Falls back to the display surface when there is no host, when the window picture cannot be had
  // or when its size differs from the screen.
  if (!e.host || !e.host->WindowPicture(&shown) || shown.width != W || shown.height != H) shown = e.display;
  if (shown.width != W || shown.height != H || shown.bits != 24) shown.Create(W, H);
  // The display takes a copy first, as the next steps move the same surface into the background
  // and leave it empty.
  e.display = shown;
  ResetImage(g.background);
  g.background.surface = std::move(shown);
  g.background.has_surface = true;
  // A fixed text stands where bg stores a colour or name, since this background was not loaded
  // from a spec.
  g.background_spec = "*bgcpy";
}

// ------------------------------------------------------------- settings

void CmdHumanz(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  if (n < 0 || n > 999) ScriptError(e, "错误", "humanz指定が範囲外です。");
  e.graphics.humanz = n;
}

void CmdHumanpos(Engine& e) {
  std::array<int32_t, 3> x{};
  for (int i = 0; i < 3; ++i) {
    if (i) ExpectComma(e);
    x[static_cast<size_t>(i)] = ReadNumberArg(e);
  }
  // The three centres are stored together after they have been read; StandingX looks them up by
  // slot.
  e.graphics.standing_x = x;
}

// Sets the default for the transparency mode; an unknown word leaves it as it is.
void CmdTransmode(Engine& e) {
  std::string word;
  ReadWord(e, &word);
  if (word == "leftup") e.graphics.default_trans_mode = kTransLeftUp;
  else if (word == "copy") e.graphics.default_trans_mode = kTransCopy;
  else if (word == "alpha") e.graphics.default_trans_mode = kTransAlpha;
}

void CmdEffect(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  // Slots 0 and 1 cannot be defined by scripts; ApplyEffectArgument treats a lone 0 as "show
  // nothing yet".
  if (n < 2 || n > 255) ScriptError(e, "パラメータエラー", "effect命令の第一パラメータは2～255です。");
  EffectSlot& slot = e.graphics.effects.slots[static_cast<size_t>(n)];
  ExpectComma(e);
  slot.type = ReadNumberArg(e);
  // An instant effect takes no further arguments, and the slot keeps whatever duration and mask it
  // had.
  if (slot.type == kTransitionInstant) return;
  ExpectComma(e);
  slot.duration = ReadNumberArg(e);
  // The two mask wipes require a mask name, the library type accepts one if a comma follows, and
  // other types leave the slot's mask untouched.
  if (slot.type == kTransitionMaskWipe || slot.type == kTransitionSoftMaskWipe) {
    ExpectComma(e);
    ReadStringArg(e, &slot.mask);
  } else if (slot.type == kTransitionLibrary && PeekComma(e)) {
    // An effect library needs its "library/parameters" text.
    ExpectComma(e);
    ReadStringArg(e, &slot.mask);
  }
}

void CmdEffectblank(Engine& e) { e.graphics.effect_blank = ReadNumberArg(e); }
void CmdEffectcut(Engine& e) { e.graphics.effect_cut = true; }
void CmdSeteffectspeed(Engine& e) { e.graphics.effect_speed = ReadNumberArg(e); }

void CmdGeteffectspeed(Engine& e) {
  const int32_t var = ReadNumVarRef(e, "语法错误", "geteffectspeedの第一引数は数字変数です。");
  StoreNum(e, var, e.graphics.effect_speed);
}

void CmdJpegmode(Engine& e) { e.graphics.jpeg_mode = true; }

// --------------------------------------------------------------- filters

void CmdMonocro(Engine& e) {
  GraphicsState& g = e.graphics;
  if (SkipBlanks(e) == '#') {
    const int32_t rgb = ReadDirectColor(e);
    g.monochrome = true;
    // The colour is 0xrrggbb: #ff8040 gives red 0xff, green 0x80 and blue 0x40.
    g.mono_red = static_cast<uint8_t>(rgb >> 16);
    g.mono_green = static_cast<uint8_t>(rgb >> 8);
    g.mono_blue = static_cast<uint8_t>(rgb);
  } else {
    std::string word;
    ReadWord(e, &word);
    // Without a colour, "off" is the one word accepted.
    if (word != "off")
      ScriptError(e, "语法错误", "monocro命令の次は#rrggbbで色指定、もしくは、offでモノクロ指定を解除、です。");
    g.monochrome = false;
  }
  // A filter changes the look of the full picture, so the whole screen is marked; the change is
  // shown by a later redraw and not by this command.
  MarkWholeScreen(e);
}

void CmdNega(Engine& e) {
  e.graphics.nega_mode = ReadNumberArg(e);
  MarkWholeScreen(e);
}

// ---------------------------------------------------------------- shakes

// The display surface shifted by (dx, dy) into the window; the uncovered
// strip is black.
void ShowShifted(Engine& e, int dx, int dy) {
  // The frame is built in the scratch surface, so the display surface keeps the unshifted picture
  // for the following frames and for the end of the shake.
  Surface& frame = e.graphics.scratch;
  const int W = e.screen_width, H = e.screen_height;
  if (frame.width != W || frame.height != H || frame.bits != 24) frame.Create(W, H);
  // The scratch surface still holds the last frame, whose pixels would otherwise show in the
  // uncovered strip.
  std::fill(frame.pixels.begin(), frame.pixels.end(), uint8_t{0});
  CopyToRgb(e.display, 0, 0, W, H, frame, dx, dy);
  if (e.host) e.host->Present(frame, Rect{0, 0, W, H});
}

// Ends a shake by presenting the untouched display surface again.
void ShowUnshifted(Engine& e) {
  if (e.host) e.host->Present(e.display, Rect{0, 0, e.screen_width, e.screen_height});
}

// Frame waits of the shakes: the window is served meanwhile, so a long
// shake can still be closed.
void WaitSince(Engine& e, uint32_t start, int64_t ms) {
  // The window is served once even when the wait is 0 ms, so frames without a hold time still
  // handle window events.
  ServeWindow(e);
  // The wait counts from start, which callers take before drawing: if a 100 ms frame took 30 ms to
  // draw, about 70 remain.
  while (int64_t{e.clock().NowMs() - start} < ms) {
    e.clock().SleepMs(1);
    ServeWindow(e);
  }
}

void ReadAmplitudeAndTime(Engine& e, int32_t* a, int32_t* t) {
  *a = ReadNumberArg(e);
  ExpectComma(e);
  *t = ReadNumberArg(e);
}

void CmdQuake(Engine& e) {
  int32_t a = 0, t = 0;
  ReadAmplitudeAndTime(e, &a, &t);
  // One random shift per full 100 ms: t = 450 gives four, and t below 100 gives none, leaving just
  // the final unshifted picture.
  for (int32_t step = 0; step < t / 100; ++step) {
    const uint32_t start = e.clock().NowMs();
    // A non-negative random number gives a factor from -3 to 3, so amplitude 5 shifts by -15, -10
    // and so on up to 15. The product is formed in 64 bits and limited to the screen size, beyond
    // which the picture would be out of view anyway.
    const int dx = static_cast<int>(std::clamp<int64_t>(int64_t{a} * (NextRandom(e) % 7 - 3), -e.screen_width, e.screen_width));
    const int dy = static_cast<int>(std::clamp<int64_t>(int64_t{a} * (NextRandom(e) % 7 - 3), -e.screen_height, e.screen_height));
    ShowShifted(e, dx, dy);
    WaitSince(e, start, 100);
  }
  ShowUnshifted(e);
}

// quakex and quakey: a swings of 16 frames with a falling amplitude, each
// frame shown t / (16a) ms. When that is under 1 ms (more frames than
// milliseconds: quakex 10000,500 would be 160000 frames of 0 ms, and an
// amplitude of 2^31 billions) the swing shows at most one frame per ms of
// its time, at least one, picked evenly through the whole sequence, each for
// 1 ms: it takes its time and stays within reach of the window and the
// time limit.
void Swing(Engine& e, bool horizontal) {
  int32_t a = 0, t = 0;
  ReadAmplitudeAndTime(e, &a, &t);
  // Both arguments have been read by now, so the script position is right. A zero amplitude must
  // not reach the division by frames below.
  if (a <= 0) return;
  const int64_t frames = 16 * int64_t{a};
  // Amplitude 2 gives 32 frames, and with t = 640 each is held for 20 ms.
  const int64_t f = t / frames;
  // unit_m is four times unit_s in both directions, which makes the peak m exactly four steps of s
  // and lets the quarters of a swing join without a jump.
  const int unit_m = horizontal ? 16 : 12, unit_s = horizontal ? 4 : 3;
  const int limit = horizontal ? e.screen_width : e.screen_height;
  // Frame j: swing k = j / 16 with amplitude m = unit_m (a - k), step s.
  auto offset = [&](int64_t j) {
    // With a = 3 the first horizontal swing has s = 12 and m = 48: 0, 12, 24, 36, 48, 36, 24, 12,
    // 0, then the same downwards to -48 and back to -12. The next swing uses s = 8 and m = 32.
    const int64_t k = j / 16, i = j % 16;
    const int64_t m = unit_m * (a - k), s = unit_s * (a - k);
    switch (i / 4) {
      case 0: return i * s;                 // 0, s, 2s, 3s
      case 1: return m - (i - 4) * s;       // m, m - s, ..., s
      case 2: return -(i - 8) * s;          // 0, -s, ..., -(m - s)
      default: return -m + (i - 12) * s;    // -m, -m + s, ..., -s
    }
  };
  // At least 1, so that a time of zero or less still yields one frame and the division by shown
  // below is valid.
  const int64_t budget = std::max<int64_t>(1, t);
  const bool every = frames <= budget;
  const int64_t shown = every ? frames : budget;
  // A thinned-out swing holds its frames for 1 ms, or for none when the time is zero or less.
  const int64_t hold = every ? f : (t >= 1 ? 1 : 0);
  for (int64_t n = 0; n < shown; ++n) {
    // Amplitude 100 with t = 500 has 1600 frames, of which 500 are shown: n = 0, 1, 2, 3 pick
    // frames 0, 3, 6, 9. The product needs 128 bits, since n can near 2^31 and frames 2^35.
    const int64_t j = every ? n : static_cast<int64_t>(static_cast<__int128>(n) * frames / shown);
    const uint32_t start = e.clock().NowMs();
    // Large amplitudes would not fit an int; one screen's length already moves the picture
    // completely out of the window.
    const int o = static_cast<int>(std::clamp<int64_t>(offset(j), -limit, limit));
    ShowShifted(e, horizontal ? o : 0, horizontal ? 0 : o);
    WaitSince(e, start, hold);
  }
  ShowUnshifted(e);
}

void CmdQuakex(Engine& e) { Swing(e, true); }
void CmdQuakey(Engine& e) { Swing(e, false); }

// ------------------------------------------------------------- yugami

void CmdYugami(Engine& e) {
  const int32_t t = ReadNumberArg(e);
  // Has to come before the loop, which writes straight into the rows of g.scene.
  EnsureScreen(e);
  GraphicsState& g = e.graphics;
  const int W = e.screen_width, H = e.screen_height;
  if (e.display.width != W || e.display.height != H) e.display.Create(W, H);
  Surface& zoom = g.scratch;
  if (zoom.width != W || zoom.height != H || zoom.bits != 24) zoom.Create(W, H);
  // The weights 64 and 191 add up to 255: a frame mixes about a quarter of the zoomed picture with
  // three quarters of what the scene already shows.
  const uint8_t* ts = BlendRow(64);
  const uint8_t* td = BlendRow(191);
  // 28 frames zoom in on the centre. On a 640-pixel-wide screen the source part shrinks from 480
  // columns at i = 4 to 61 at i = 31.
  for (int i = 4; i <= 31; ++i) {
    const uint32_t start = e.clock().NowMs();
    const int sw = 3 * W / i, sh = 3 * H / i;
    // Centres the source part: at i = 4 and W = 640 it starts at 320 - 960 / 4 = 80 and covers
    // columns 80 to 559.
    const int sx = W / 2 - (3 * W / 2) / i, sy = H / 2 - (3 * H / 2) / i;
    // The amount added to each channel grows from 32 to 248, which drives the picture towards
    // white.
    const int raise = 8 * i;
    for (int y = 0; y < H; ++y) {
      const int yy = std::clamp(sy + static_cast<int>(int64_t{y} * sh / H), 0, H - 1);
      const uint8_t* src = e.display.Row(yy);
      uint8_t* z = zoom.Row(y);
      uint8_t* scene = g.scene.Row(y);
      for (int x = 0; x < W; ++x) {
        const int xx = std::clamp(sx + static_cast<int>(int64_t{x} * sw / W), 0, W - 1);
        for (int c = 0; c < 3; ++c) {
          const uint8_t v = static_cast<uint8_t>(std::min(255, src[xx * 3 + c] + raise));
          z[x * 3 + c] = v;
          // The scene is both source and target, so earlier frames linger as a fading trail. The
          // zoom itself is sampled afresh from the unchanged display surface.
          scene[x * 3 + c] = static_cast<uint8_t>(ts[v] + td[scene[x * 3 + c]]);
        }
      }
    }
    if (e.host) e.host->Present(g.scene, Rect{0, 0, W, H});
    // t = 2700 holds a frame for 100 ms, measured from its start.
    WaitSince(e, start, t / 27);
  }
  // Display, scene and background are turned white together, so that a later composition does not
  // bring the old background back.
  e.display.Fill(0xffffff);
  g.scene.Fill(0xffffff);
  if (g.background.has_surface) g.background.surface.Fill(0xffffff);
  // The record no longer holds its file's picture.
  g.background.spec.clear();
  ShowUnshifted(e);
}

// ------------------------------------------------------- panoramatest

void CmdPanoramatest(Engine& e) {
  Compose(e, nullptr);
  const int W = e.screen_width, H = e.screen_height;
  const Surface& scene = e.graphics.scene;
  Surface& out = e.graphics.scratch;
  if (out.width != W || out.height != H || out.bits != 24) out.Create(W, H);
  for (int x = 0; x < W; ++x) {
    // The column's distance from the centre becomes an angle of about -90 to 90 degrees, so c is 1
    // in the middle and near 0 at the edges.
    const double c = std::cos((x - W / 2) * 3.14 / W);
    // The rows skipped at top and bottom: none in the middle, 26 at the left edge for W = 640.
    // With H = 480 that column stretches the 429 rows 26 to 454 over the full height.
    const int y0 = std::abs(static_cast<int>(std::trunc(W * (1.0 - c) / 24)));
    const int rows = std::max(1, H - 2 * y0 + 1);  // rows y0 .. H - y0
    for (int y = 0; y < H; ++y) {
      const int sy = std::clamp(y0 + static_cast<int>(int64_t{y} * rows / H), 0, H - 1);
      std::memcpy(out.Row(y) + x * 3, scene.Row(sy) + x * 3, 3);
    }
  }
  // The warped picture goes to the window from the scratch surface; the display surface is not
  // changed.
  if (e.host) e.host->Present(out, Rect{0, 0, W, H});
}

// -------------------------------------------------------------- convgif

void CmdConvgif(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  std::vector<uint8_t> bytes;
  std::string data;
  // A plain file comes first; the archive is searched just when that cannot be read.
  if (e.files.ReadAll(name, &data)) {
    bytes.assign(data.begin(), data.end());
  } else {
    ArchiveHit hit;
    if (!e.archive.mode || !FindArchiveEntry(e, name, &hit))
      ScriptError(e, "读取错误", Format("无法打开文件%s。", CpText(e, name).c_str()));
    if (hit.kind == kEntryLzss) {
      // The decoder fills the buffer before the resize, which then sets it to the length returned.
      bytes.resize(DecodeArchiveLzss(e, hit, &bytes));
    } else {
      ReadArchiveEntry(e, hit, &bytes);
    }
  }
  Surface picture;
  // GIF87a and GIF89a share these four bytes; other data is tried as JPEG. The length test keeps
  // the comparison inside the buffer.
  const bool gif = bytes.size() >= 4 && std::memcmp(bytes.data(), "GIF8", 4) == 0;
  const bool ok = gif ? DecodeGif(bytes.data(), bytes.size(), &picture) : DecodeJpeg(bytes.data(), bytes.size(), &picture);
  if (!ok) ScriptError(e, "错误", "JPEGがロード出来ません。OLEが使えません");
  ImageRecord& bg = e.graphics.background;
  if (!bg.has_surface) CreateSurface(bg, e.screen_width, e.screen_height, 24);
  // The background may have another depth, so it is converted to 24 bits at its own size before
  // the picture is copied onto it.
  if (bg.surface.bits != 24) {
    Surface rgb;
    rgb.Create(bg.surface.width, bg.surface.height);
    CopyToRgb(bg.surface, 0, 0, bg.surface.width, bg.surface.height, rgb, 0, 0);
    bg.surface = std::move(rgb);
  }
  // The picture goes to the top left corner, and background beyond its edges stays as it was.
  CopyToRgb(picture, 0, 0, picture.width, picture.height, bg.surface, 0, 0);
  // The record no longer holds its file's picture.
  bg.spec.clear();
}

// ---------------------------------------------------------- createdummy

void CmdCreatedummy(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  ImageRecord dummy;
  CreateSurface(dummy, 640, 480, 24);
  dummy.surface.Fill(0xffffff);
  PlatformFont font;
  font.face = "SimHei";
  font.height = 100;
  font.width = 50;
  font.weight = 1000;
  DrawPlatformText(e, dummy.surface, 0, 180, name, font, 0x000000);
  SaveBmpOrReport(e, dummy, name);
}

// ----------------------------------------------------- sp_rgb_gradation

// A vertical gradient over the key-coloured pixels of the first cell's
// colour part; in the alpha layout their mask pixels get (mask, mask, mask).
void Gradation(ImageRecord& r, const int32_t from[3], const int32_t to[3], const uint8_t key[3], uint8_t mask) {
  if (!r.has_surface || r.surface.bits != 24 || !r.surface.Valid()) return;
  JoinAlphaLayout(r);  // changes pixels of both halves in the one-surface layout
  Surface& s = r.surface;
  const int w = std::min(CellWidth(r), s.width);
  const bool alpha = r.trans_mode == kTransAlpha;
  // The key is given as red, green, blue while pixels are stored blue first, hence the reversed
  // indices.
  auto is_key = [&](const uint8_t* p) { return p[0] == key[2] && p[1] == key[1] && p[2] == key[0]; };
  // The gradient runs from the first to the last row that contains the key colour, not over the
  // picture's height. One match settles a row, so its scan stops there.
  int first = -1, last = -1;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = s.Row(y);
    for (int x = 0; x < w; ++x)
      if (is_key(row + x * 3)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  }
  if (first < 0) return;
  const int span = last - first;
  for (int k = 0; k <= span; ++k) {
    uint8_t* row = s.Row(first + k);
    int32_t rgb[3];
    // Blends by row: from 0 to 200 over a span of 4 gives 0, 50, 100, 150, 200. A single row takes
    // the first colour, which also avoids dividing by zero.
    for (int c = 0; c < 3; ++c)
      rgb[c] = span == 0 ? from[c] : static_cast<int32_t>((int64_t{from[c]} * (span - k) + int64_t{to[c]} * k) / span);
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + x * 3;
      if (!is_key(p)) continue;
      p[0] = static_cast<uint8_t>(rgb[2]);
      p[1] = static_cast<uint8_t>(rgb[1]);
      p[2] = static_cast<uint8_t>(rgb[0]);
      // In the alpha layout the mask pixel lies one cell width to the right; the test keeps the
      // write inside the row.
      if (alpha && x + w < s.width) {
        uint8_t* m = p + w * 3;
        m[0] = m[1] = m[2] = mask;
      }
    }
  }
}

void CmdSpRgbGradation(Engine& e) {
  // n, then r1, g1, b1, r2, g2, b2, the key's red, green, blue, and mask.
  const int32_t n = ReadNumberArg(e);
  int32_t v[10];
  for (int32_t& value : v) {
    ExpectComma(e);
    value = ReadNumberArg(e);
  }
  const int32_t from[3] = {v[0], v[1], v[2]};
  const int32_t to[3] = {v[3], v[4], v[5]};
  const uint8_t key[3] = {static_cast<uint8_t>(v[6]), static_cast<uint8_t>(v[7]), static_cast<uint8_t>(v[8])};
  const uint8_t mask = static_cast<uint8_t>(v[9]);
  GraphicsState& g = e.graphics;
  // -1 selects the text window's image, which a hook supplies together with the screen area to
  // redraw. Without a hook or an image nothing happens.
  if (n == -1) {
    DirtyRect area;
    ImageRecord* window = g.text_window_image ? g.text_window_image(e, &area) : nullptr;
    if (!window) return;
    Gradation(*window, from, to, key, mask);
    MarkDirty(e, area.left, area.top, area.right, area.bottom);
    return;
  }
  if (n < 0 || n >= kSpriteCount)
    ScriptError(e, "错误", Format("スプライト番号%dは範囲外です（0～999）。", n));
  Sprite& s = g.sprites[static_cast<size_t>(n)];
  // A sprite without a picture is passed over silently, unlike a number out of range.
  if (!s.image.has_surface) return;
  Gradation(s.image, from, to, key, mask);
  MarkSpriteArea(e, n);
}

// bgcpy and flushout are second names for the handlers of bgcopy and yugami.
constexpr CommandDef kGraphicsCommands[] = {
    {"bg", CmdBg},
    {"ld", CmdLd},
    {"cl", CmdCl},
    {"tal", CmdTal},
    {"print", CmdPrint},
    {"repaint", CmdRepaint},
    {"bgcopy", CmdBgcopy},
    {"bgcpy", CmdBgcopy},
    {"humanz", CmdHumanz},
    {"humanpos", CmdHumanpos},
    {"transmode", CmdTransmode},
    {"effect", CmdEffect},
    {"effectblank", CmdEffectblank},
    {"effectcut", CmdEffectcut},
    {"seteffectspeed", CmdSeteffectspeed},
    {"geteffectspeed", CmdGeteffectspeed},
    {"jpegmode", CmdJpegmode},
    {"monocro", CmdMonocro},
    {"nega", CmdNega},
    {"quake", CmdQuake},
    {"quakex", CmdQuakex},
    {"quakey", CmdQuakey},
    {"yugami", CmdYugami},
    {"flushout", CmdYugami},
    {"panoramatest", CmdPanoramatest},
    {"convgif", CmdConvgif},
    {"createdummy", CmdCreatedummy},
    {"sp_rgb_gradation", CmdSpRgbGradation},
};

}  // namespace

void RegisterGraphicsCommands(CommandTable& t) { t.Add(kGraphicsCommands); }

}  // namespace tvl
