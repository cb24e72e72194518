// The lookback screen, the readers of the text log and the lookback and log
// commands.
#include "text/lookback.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "graphics/blend.h"
#include "graphics/composition.h"
#include "graphics/transition.h"
#include "script/readers.h"
#include "text/click_wait.h"
#include "text/selection.h"
#include "text/string_image.h"
#include "text/text_engine.h"
#include "text/text_window.h"

namespace tvl {

namespace {

// Limits paging by key to one turn per 125 ms. Key releases are not tracked in Run, so quick
// separate presses are held to the same pace as a key kept down.
constexpr uint32_t kKeyRepeatMs = 125;
constexpr uint32_t kIdleSleepMs = 5;
constexpr const char* kError = "错误";
constexpr const char* kSyntax = "语法错误";

// The page buttons' pictures, loaded once; a missing default file gives the
// loader's small blank picture instead of an error.
void EnsureButtonImages(Engine& e) {
  LookbackSettings& s = e.lookback;
  if (s.buttons_loaded) return;
  // The guard lasts until the function returns and so covers all four loads below.
  TolerantLoading tolerant(e.graphics);
  for (int i = 0; i < 4; ++i) LoadImage(e, s.buttons[i], s.button_specs[i]);
  // CmdLookbackbutton sets this flag too, which keeps pictures chosen by the script from being
  // loaded a second time here.
  s.buttons_loaded = true;
}

Sprite* SpriteAt(Engine& e, int32_t n) {
  // Sprite numbers come from the script and may lie outside the table; callers take nullptr as "no
  // such button" and skip it.
  if (n < 0 || n >= kSpriteCount) return nullptr;
  return &e.graphics.sprites[static_cast<size_t>(n)];
}

// Blends the first cell of a text block image (colour half, mask half) into
// the surface with its corner at (x, y), inside clip (inclusive).
void BlendTextBlock(Surface& s, const ImageRecord& block, int64_t x, int64_t y, const DirtyRect& clip) {
  if (!block.has_surface || !s.Valid() || s.bits != 24) return;
  // Each cell has a colour half and a mask half, so one half is the width over twice the cell
  // count: 1200 pixels with one cell give 600, colour in columns 0 to 599 and mask from 600 on.
  // The max keeps the divisor above zero when the cell count is 0.
  const int half = block.surface.width / std::max(2 * block.cell_count, 2);
  const int h = block.surface.height;
  // The corners are inclusive and worked out in 64 bits, so a far-off position cannot overflow.
  // When block, clip and surface share no pixel, a lower bound passes its upper one and the loops
  // write nothing.
  const int64_t l = std::max<int64_t>({x, clip.left, 0});
  const int64_t t = std::max<int64_t>({y, clip.top, 0});
  const int64_t r = std::min<int64_t>({x + half - 1, clip.right, s.width - 1});
  const int64_t b = std::min<int64_t>({y + h - 1, clip.bottom, s.height - 1});
  for (int64_t py = t; py <= b; ++py) {
    const uint8_t* src = block.surface.Row(static_cast<int>(py - y));
    uint8_t* d = s.Row(static_cast<int>(py)) + l * 3;
    for (int64_t px = l; px <= r; ++px, d += 3) {
      const uint8_t* c = src + (px - x) * 3;
      const uint8_t* m = src + (px - x + half) * 3;
      // The mask byte dims what is already there and the colour byte is added unscaled, so the
      // colour half must already be weighted by coverage. The sum is capped at 255 per channel.
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(std::min(255, T(d[k], m[k]) + c[k]));
    }
  }
}

DirtyRect Union(const DirtyRect& a, const DirtyRect& b) {
  // An empty rectangle must not take part in the min and max, or its corners would stretch the
  // result.
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return DirtyRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

// A page button: where it is and whether it is shown and lit.
struct PageButton {
  bool shown = false, lit = false;
  int64_t x = 0, y = 0, w = 0, h = 0;
  // The right and bottom edges are exclusive: x = 100 with w = 20 is hit from 100 to 119. A button
  // that is not shown cannot be hit, even if it still holds an old position.
  bool Hit(int px, int py) const { return shown && px >= x && px < x + w && py >= y && py < y + h; }
};

// One viewing session. Run saves the window state, loops over input and ends with Leave; Turn and
// PointerAt change the page or the lit buttons and then call Show, which redraws everything. It
// holds references into the engine, so it must not outlive it.
class Lookback {
 public:
  explicit Lookback(Engine& e) : e_(e), s_(e.lookback), log_(e.text_engine.log), w_(e.text.window) {}

  int Run();

 private:
  int Pages() const { return static_cast<int>(log_.pages.size()); }
  bool HasOlder() const { return n_ < Pages(); }
  void Place();
  void Show();
  void PointerAt(int x, int y);
  void Turn(int delta);
  void Leave();

  Engine& e_;
  LookbackSettings& s_;
  const TextLog& log_;
  TextWindowSettings& w_;
  // Counts back from the newest page: 1 is the newest, Pages() the oldest. Turn keeps it within
  // that range, which the index in Show relies on.
  int n_ = 1;
  // True until the first Show is done; only that one hides the text window and plays the window
  // effect, while page turns and lighting changes appear at once.
  bool first_ = true;
  PageButton up_, down_;
  // The window's state on entry, saved by Run before Show changes it and used by Leave to put it
  // back.
  bool was_shown_ = false, was_in_ = false;
};

// The buttons for page n: up while an older page exists, down while a newer
// one does; pictures at the window's right corners or the script's sprites.
void Lookback::Place() {
  // Works from n_ and the lit flags, so it has to run again after either changes and before any
  // Hit test that depends on them.
  up_.shown = HasOlder();
  down_.shown = n_ > 1;
  if (s_.sprite_mode) {
    const int32_t ids[2] = {s_.up_sprite, s_.down_sprite};
    PageButton* bs[2] = {&up_, &down_};
    for (int i = 0; i < 2; ++i) {
      Sprite* sp = SpriteAt(e_, ids[i]);
      if (!sp || !sp->image.has_surface) {
        // A sprite button without a picture has no area to click, so it counts as not shown even
        // if there is a page to turn to.
        bs[i]->shown = false;
        continue;
      }
      bs[i]->x = sp->x;
      bs[i]->y = sp->y;
      bs[i]->w = CellWidth(sp->image);
      bs[i]->h = sp->image.height();
    }
    return;
  }
  EnsureButtonImages(e_);
  const ImageRecord& u = s_.buttons[up_.lit ? kLookUpOn : kLookUpOff];
  const ImageRecord& d = s_.buttons[down_.lit ? kLookDownOn : kLookDownOff];
  up_.w = CellWidth(u);
  up_.h = u.height();
  // With x2 = 620 and a picture 24 wide the button starts at 596 and its last column is 619. The
  // size comes from the picture for the current lit state, so lit and unlit pictures of different
  // sizes also move the corner.
  up_.x = int64_t{w_.x2} - up_.w;
  up_.y = w_.y1;
  down_.w = CellWidth(d);
  down_.h = d.height();
  down_.x = int64_t{w_.x2} - down_.w;
  down_.y = int64_t{w_.y2} - down_.h;
}

// Draws page n in the window: the window without its text layer, the page
// text in the lookback colour, the page buttons.
void Lookback::Show() {
  if (first_) HideTextWindow(e_);
  DirtyRect area = TextWindowArea(e_);
  SetWindowChipsVisible(e_, 1, &area);
  w_.in_composition = true;
  Place();
  if (s_.sprite_mode) {
    const int32_t ids[2] = {s_.up_sprite, s_.down_sprite};
    const PageButton* bs[2] = {&up_, &down_};
    for (int i = 0; i < 2; ++i) {
      Sprite* sp = SpriteAt(e_, ids[i]);
      if (!sp || sp->spec.empty()) continue;
      // Marked both before and after the change, so that the area the sprite had and the one it
      // has now are both redrawn.
      MarkSpriteDirty(e_, ids[i]);
      sp->visible = bs[i]->shown ? 1 : 0;
      // The second cell is the lit look; a picture with a single cell stays on cell 0.
      sp->image.cell = bs[i]->lit && sp->image.cell_count > 1 ? 1 : 0;
      MarkSpriteDirty(e_, ids[i]);
    }
    // Sprite buttons can lie outside the text window, so their dirty areas are added to what is
    // composed and shown.
    area = Union(area, e_.graphics.dirty);
  }
  EnsureScreen(e_);
  // Composing comes before the page text and button pictures, since these are drawn straight onto
  // the scene and a later composition would wipe them.
  Compose(e_, &area);

  // Pages are stored oldest first: with 5 pages, n_ = 1 reads index 4 and n_ = 5 reads index 0.
  const std::string& page = log_.pages[static_cast<size_t>(Pages() - n_)];
  ImageRecord block;
  RenderTextBlockImage(e_, block, page, {s_.color});
  // Clipped to the window area, so a page longer than the window is cut off at its edge.
  BlendTextBlock(e_.graphics.scene, block, w_.origin_x, w_.origin_y, TextWindowArea(e_));
  if (!s_.sprite_mode) {
    const PageButton* bs[2] = {&up_, &down_};
    const int on[2] = {kLookUpOn, kLookDownOn}, off[2] = {kLookUpOff, kLookDownOff};
    for (int i = 0; i < 2; ++i) {
      if (!bs[i]->shown) continue;
      ImageRecord& img = s_.buttons[bs[i]->lit ? on[i] : off[i]];
      // Positions are kept in 64 bits but DrawImage takes int; a button outside that range is left
      // out, not wrapped to a wrong place.
      if (bs[i]->x < INT_MIN || bs[i]->x > INT_MAX || bs[i]->y < INT_MIN || bs[i]->y > INT_MAX) continue;
      DrawImage(e_, img, e_.graphics.scene, &area, static_cast<int>(bs[i]->x), static_cast<int>(bs[i]->y));
    }
  }
  if (first_)
    Transition(e_, w_.effect, w_.effect_ms, w_.effect_mask, &area);
  else
    TransitionInstant(e_, &area);
  first_ = false;
}

void Lookback::PointerAt(int x, int y) {
  const bool up = up_.Hit(x, y), down = down_.Hit(x, y);
  // Pointer moves that change no button's state cost no redraw.
  if (up == up_.lit && down == down_.lit) return;
  up_.lit = up;
  down_.lit = down;
  Show();
}

// delta +1: an older page; -1: a newer one.
void Lookback::Turn(int delta) {
  const int next = n_ + delta;
  // At either end the call does nothing, without sound or redraw: with 3 pages and n_ = 3, delta 1
  // gives 4 and returns.
  if (next < 1 || next > Pages()) return;
  n_ = next;
  PlaySystemSound(e_, e_.sound, s_.page_sound);
  // The buttons are placed unlit for the new page first and then tested against the pointer,
  // because the turn may have made one appear or vanish under it. Show places them once more with
  // the final lit state.
  up_.lit = down_.lit = false;
  Place();
  int x = 0, y = 0;
  e_.host->GetPointer(&x, &y);
  up_.lit = up_.Hit(x, y);
  down_.lit = down_.Hit(x, y);
  Show();
}

void Lookback::Leave() {
  e_.text.lookback_showing = false;
  if (s_.sprite_mode) {
    for (int32_t id : {s_.up_sprite, s_.down_sprite}) {
      Sprite* sp = SpriteAt(e_, id);
      if (!sp || sp->spec.empty()) continue;
      MarkSpriteDirty(e_, id);
      sp->visible = 0;
      sp->image.cell = 0;
    }
  }
  // Back to the screen as it was: the window (with its text) where it was.
  if (was_shown_ && w_.erase_mode != 0) HideTextWindow(e_);
  DirtyRect area = TextWindowArea(e_);
  SetWindowChipsVisible(e_, was_in_ ? 1 : 0, &area);
  // Restored before composing, and it also decides below whether the window returns with its
  // effect or the screen just switches.
  w_.in_composition = was_in_;
  // The whole screen is marked because sprite buttons hidden above may have been outside the
  // window area.
  MarkWholeScreen(e_);
  Compose(e_, nullptr);
  if (w_.in_composition)
    Transition(e_, w_.effect, w_.effect_ms, w_.effect_mask, nullptr);
  else
    TransitionInstant(e_, nullptr);
}

int Lookback::Run() {
  // With nothing logged only the refusal sound plays. No state has been changed yet, so Leave is
  // not needed.
  if (log_.pages.empty()) {
    PlaySystemSound(e_, e_.sound, e_.selection.menu.sounds[kMenuRefuse]);
    return 0;
  }
  Host& host = *e_.host;
  InputState& in = e_.input;
  // Must be read before the first Show, which hides the window and sets in_composition.
  was_shown_ = w_.shown;
  was_in_ = w_.in_composition;
  e_.text.lookback_showing = true;
  if (!e_.settings.mode_pellix) {
    // The button rectangles must exist before the pointer can be tested. In pellix mode this is
    // skipped, so the first page shows with the lit flags still false.
    Place();
    int x = 0, y = 0;
    host.GetPointer(&x, &y);
    up_.lit = up_.Hit(x, y);
    down_.lit = down_.Hit(x, y);
  }
  Show();

  // Input left from before the screen opened must not act on it: a stale click flag would turn a
  // page or close the screen on the first pass.
  host.DropAllQueued(EventKind::LeftUp);
  host.DropAllQueued(EventKind::Char);
  in.left_click_seen = in.right_click_seen = false;
  // False until the first key turn, so the first press acts at once whatever the clock reads.
  bool key_armed = false;
  uint32_t last_key = 0;
  // Sprite animation stands still while the lookback shows: a redraw of
  // the window area would wipe the page text drawn on the scene.
  for (;;) {
    const bool handled = PumpNoSleep(e_);
    if (!handled) e_.clock().SleepMs(kIdleSleepMs);
    // last_event is looked at only when an event was handled in this pass; otherwise an old move
    // or wheel step would be acted on again and again.
    if (handled && in.last_event == EventKind::MouseMove) PointerAt(in.mouse_x, in.mouse_y);
    if (handled && in.last_event == EventKind::Wheel && in.last_wheel != 0) Turn(in.last_wheel > 0 ? 1 : -1);
    const uint32_t now = e_.clock().NowMs();
    // The unsigned difference stays right when the millisecond counter wraps: last_key 0xFFFFFFF0
    // and now 0x70 give 128, which is enough for another turn.
    if (!key_armed || now - last_key >= kKeyRepeatMs) {
      int delta = 0;
      // The keys for newer pages are tested first and win when both directions are held.
      if (host.IsKeyDown(Key::PageDown) || host.IsKeyDown(Key::Down)) delta = -1;
      else if (host.IsKeyDown(Key::PageUp) || host.IsKeyDown(Key::Up)) delta = 1;
      if (delta != 0) {
        key_armed = true;
        last_key = now;
        Turn(delta);
      }
    }
    if (in.left_click_seen) {
      in.left_click_seen = false;
      // A negative click position means none was recorded, and the current pointer position is
      // used instead.
      const int x = in.click_x >= 0 ? in.click_x : in.mouse_x, y = in.click_y >= 0 ? in.click_y : in.mouse_y;
      if (up_.Hit(x, y)) {
        Turn(1);
      } else if (down_.Hit(x, y)) {
        Turn(-1);
      } else {
        // A left click on neither button closes the screen.
        break;
      }
    }
    // Escape is waited out until it is released, so the same press is not still down for whatever
    // runs next. The right-click flag is cleared after the wait, which also drops a click made
    // during it.
    if (in.right_click_seen || host.IsKeyDown(Key::Escape)) {
      while (host.IsKeyDown(Key::Escape)) PumpSleepIfIdle(e_);
      in.right_click_seen = false;
      break;
    }
  }
  Leave();
  return 1;
}

// ------------------------------------------------------------- commands

void CmdLookbackon(Engine& e) { e.text_engine.log.enabled = true; }
void CmdLookbackoff(Engine& e) { e.text_engine.log.enabled = false; }
void CmdLookbackflush(Engine& e) { ResetLog(e); }
void CmdMaxkaisoupage(Engine& e) { e.text_engine.log.page_limit = ReadNumberArg(e); }

void CmdLookbackcolor(Engine& e) {
  if (SkipBlanks(e) != '#') ScriptError(e, kError, "lookbackcolorのパラメータは#rrggbbの色指定です。");
  e.lookback.color = static_cast<uint32_t>(ParseColor(e, e.script.data() + e.script.pos + 1));
  // ParseColor works on a pointer and leaves the script position alone, so the "#" and its six
  // digits are stepped over here.
  e.script.pos += 7;
}

void CmdLookbackbutton(Engine& e) {
  // All four strings are read before any setting changes, so the old buttons stay in place while
  // the arguments are still being parsed.
  std::string specs[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0) ExpectComma(e);
    ReadStringArg(e, &specs[i]);
  }
  LookbackSettings& s = e.lookback;
  for (int i = 0; i < 4; ++i) {
    s.button_specs[i] = std::move(specs[i]);
    LoadImage(e, s.buttons[i], s.button_specs[i]);
  }
  s.buttons_loaded = true;
}

void CmdLookbacksp(Engine& e) {
  const int32_t up = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t down = ReadNumberArg(e);
  LookbackSettings& s = e.lookback;
  s.sprite_mode = true;
  s.up_sprite = up;
  s.down_sprite = down;
}

void CmdLookbackvoice(Engine& e) { ReadStringArg(e, &e.lookback.page_sound); }
void CmdRlookback(Engine& e) { e.walker.rmode = -1; }

// $v, n: the log reader's result into the string variable.
void LogReader(Engine& e, const char* text, bool tag, bool strip_newlines) {
  const int32_t v = ReadStrVarRef(e, kSyntax, text);
  ExpectComma(e);
  const int32_t k = ReadNumberArg(e);
  // The readers clear it before checking the number, so a page that does not exist stores an empty
  // string in the variable; their result is not needed here.
  std::string page;
  if (tag)
    ReadLogTag(e, k, &page);
  else
    ReadLogPage(e, k, &page);
  if (strip_newlines) {
    std::string out;
    out.reserve(page.size());
    for (size_t i = 0; i < page.size(); ++i) {
      const uint8_t c = static_cast<uint8_t>(page[i]);
      // A double-byte character is copied as a pair, so its second byte is not tested as a
      // newline. A lead byte at the very end has no partner and is treated like a single byte.
      if (IsLeadByte(c, e.code_page) && i + 1 < page.size()) {
        out.append(page, i, 2);
        ++i;
      } else if (c != '\n') {
        out.push_back(page[i]);
      }
    }
    page = std::move(out);
  }
  StrVar(e, v) = std::move(page);
}

void CmdGetlog(Engine& e) { LogReader(e, "getlogの引数は文字変数です。", false, false); }
void CmdGettaglog(Engine& e) { LogReader(e, "gettaglogの引数は文字変数です。", true, false); }
void CmdGetlogtext(Engine& e) { LogReader(e, "getlogtextの引数は文字変数です。", false, true); }
void CmdGettext(Engine& e) {
  const int32_t v = ReadStrVarRef(e, kSyntax, "gettextの引数は文字変数です。");
  // The same text as getlog with page 0.
  StrVar(e, v) = e.text_engine.log.current;
}

// Added in 64 bits and clamped, so script numbers cannot overflow: 2147483647 + 10 stays
// 2147483647.
int32_t Sum(int64_t a, int64_t b) { return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

int32_t NextNumber(Engine& e) {
  ExpectComma(e);
  return ReadNumberArg(e);
}

// logsp, logsph, logsp2, logsph2: sprite n := the text laid out on the text
// window's grid (with_font: that font size and pitch for this image only).
void LogSprite(Engine& e, bool show, bool with_font) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  // Checked before n is used as an index into the sprite table below.
  if (n < 0 || n >= kSpriteCount) ScriptError(e, kError, Format("スプライト番号%dは範囲外です（0～999）。", n));
  ExpectComma(e);
  std::string text;
  ReadStringArg(e, &text);
  const int32_t x = NextNumber(e);
  const int32_t y = NextNumber(e);
  int32_t font[4] = {0, 0, 0, 0};
  if (with_font)
    for (int32_t& f : font) f = NextNumber(e);
  // Colours are optional and may be repeated; with none given the list goes to the renderer empty.
  std::vector<uint32_t> colors;
  while (PeekComma(e)) {
    ExpectComma(e);
    if (SkipBlanks(e) != '#')
      ScriptError(e, kSyntax, "颜色指定有误。请用与HTML相同的格式（例：#75fe1b）指定。");
    colors.push_back(static_cast<uint32_t>(ParseColor(e, e.script.data() + e.script.pos + 1)));
    e.script.pos += 7;
  }

  Sprite& s = e.graphics.sprites[static_cast<size_t>(n)];
  // The old area has to be marked while position and picture are still the old ones, or the
  // sprite's former image would stay on the screen.
  if (!s.spec.empty() && s.visible != 0) MarkSpriteArea(e, n);
  s.x = x;
  s.y = y;
  s.spec = "bklg";
  TextWindowSettings& w = e.text.window;
  // The renderer lays text out from the window settings, so the image's own font is lent to the
  // window and taken back right after rendering. A return added in between would leave the window
  // with the wrong grid.
  const int32_t saved[4] = {w.font_w, w.font_h, w.cell_w, w.cell_h};
  if (with_font) {
    w.font_w = font[0];
    w.font_h = font[1];
    // The third and fourth numbers are gaps added to the font size: 20, 20, 2, 4 give cells of 22
    // x 24.
    w.cell_w = Sum(font[0], font[2]);
    w.cell_h = Sum(font[1], font[3]);
  }
  ResetImage(s.image);
  RenderTextBlockImage(e, s.image, text, colors);
  s.image.spec = "bklg";
  w.font_w = saved[0];
  w.font_h = saved[1];
  w.cell_w = saved[2];
  w.cell_h = saved[3];
  s.visible = show ? 1 : 0;
  if (show) MarkSpriteArea(e, n);
}

void CmdLogsp(Engine& e) { LogSprite(e, true, false); }
void CmdLogsph(Engine& e) { LogSprite(e, false, false); }
void CmdLogsp2(Engine& e) { LogSprite(e, true, true); }
void CmdLogsph2(Engine& e) { LogSprite(e, false, true); }

const CommandDef kLookbackCommands[] = {
    {"lookbackon", CmdLookbackon},       {"lookbackoff", CmdLookbackoff}, {"lookbackflush", CmdLookbackflush},
    {"maxkaisoupage", CmdMaxkaisoupage}, {"lookbackcolor", CmdLookbackcolor},
    {"lookbackbutton", CmdLookbackbutton}, {"lookbacksp", CmdLookbacksp}, {"lookbackvoice", CmdLookbackvoice},
    {"rlookback", CmdRlookback},         {"getlog", CmdGetlog},           {"gettaglog", CmdGettaglog},
    {"getlogtext", CmdGetlogtext},       {"gettext", CmdGettext},         {"logsp", CmdLogsp},
    {"logsph", CmdLogsph},               {"logsp2", CmdLogsp2},           {"logsph2", CmdLogsph2},
};

void SetLookbackDefaults(Engine& e) { e.lookback = LookbackSettings(); }

}  // namespace

int ShowLookback(Engine& e) {
  // Run uses the host for input without checking it, so there is no lookback without one.
  if (!e.host) return 0;
  Lookback view(e);
  return view.Run();
}

// Page 0 is the text still being collected, 1 the newest finished page: with 5 pages, k = 2 reads
// index 3. A negative or too large k gives false and an empty string.
bool ReadLogPage(const Engine& e, int32_t k, std::string* out) {
  const TextLog& log = e.text_engine.log;
  out->clear();
  if (k == 0) {
    *out = log.current;
    return true;
  }
  if (k < 0 || static_cast<size_t>(k) > log.pages.size()) return false;
  *out = log.pages[log.pages.size() - static_cast<size_t>(k)];
  return true;
}

// Numbered like ReadLogPage but checked against the tag list's own length; tag 0 comes from the
// engine, not from the log.
bool ReadLogTag(const Engine& e, int32_t k, std::string* out) {
  const TextLog& log = e.text_engine.log;
  out->clear();
  if (k == 0) {
    *out = e.current_tag;
    return true;
  }
  if (k < 0 || static_cast<size_t>(k) > log.tags.size()) return false;
  *out = log.tags[log.tags.size() - static_cast<size_t>(k)];
  return true;
}

void InitLookbackSubsystem(Engine& e) {
  SetLookbackDefaults(e);
  // The same reset is added to the script load steps, so settings made by one script do not carry
  // over to the next load.
  e.script_load_steps.push_back([](Engine& en) { SetLookbackDefaults(en); });
  e.waits.lookback_hook = [](Engine& en) { ShowLookback(en); };
}

void RegisterLookbackCommands(CommandTable& t) { t.Add(kLookbackCommands); }

}  // namespace tvl
