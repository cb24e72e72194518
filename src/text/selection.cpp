// Selections: the choice loop in the text-window style and in the centred
// system-menu style, and the yes/no box of the system menu.
#include "text/selection.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string_view>

#include "core/engine.h"
#include "core/engine_run.h"
#include "graphics/blend.h"
#include "graphics/composition.h"
#include "platform/encoding.h"
#include "text/click_wait.h"
#include "text/glyph_renderer.h"
#include "text/text_window.h"

namespace tvl {

namespace {

constexpr uint32_t kKeyRepeatMs = 125;
constexpr uint32_t kIdleSleepMs = 5;

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

DirtyRect WholeScreen(const Engine& e) { return DirtyRect{0, 0, e.screen_width - 1, e.screen_height - 1}; }

uint32_t CurrentTextColour(const Engine& e) {
  const TextWindowSettings& w = e.text.window;
  return (static_cast<uint32_t>(w.text_r & 0xff) << 16) | (static_cast<uint32_t>(w.text_g & 0xff) << 8) |
         static_cast<uint32_t>(w.text_b & 0xff);
}

// Every channel of the picture multiplied by the colour's channel / 255.
void Darken(Surface& s, uint32_t rgb) {
  if (!s.Valid() || s.bits != 24) return;
  const uint8_t* tb = BlendRow(static_cast<uint8_t>(rgb & 0xff));
  const uint8_t* tg = BlendRow(static_cast<uint8_t>((rgb >> 8) & 0xff));
  const uint8_t* tr = BlendRow(static_cast<uint8_t>((rgb >> 16) & 0xff));
  for (int y = 0; y < s.height; ++y) {
    uint8_t* p = s.Row(y);
    for (int x = 0; x < s.width; ++x, p += 3) {
      p[0] = tb[p[0]];
      p[1] = tg[p[1]];
      p[2] = tr[p[2]];
    }
  }
}

// One entry of a shown list: where its text is drawn (a grid position, or
// pixels on the menu grid) and the band the pointer hits it in:
// left < x <= right, top <= y < bottom.
struct Choice {
  std::string text;
  int column = 0, line = 0;  // as DrawPositionedString takes them
  bool drawable = true;
  int64_t left = 0, right = 0, top = 0, bottom = 0;
};

// A position on the menu grid (origin 0): pixel x, y as column and line.
// Negative pixels cannot be expressed (they would read as absolute
// positions); such text lies off the screen and is not drawn.
void PlaceAtPixels(Choice* c, int64_t x, int64_t y) {
  c->drawable = x >= 0 && y >= 0 && x <= INT32_MAX && y <= INT32_MAX;
  c->column = c->drawable ? -static_cast<int>(x) : 0;
  c->line = c->drawable ? -static_cast<int>(y) : 0;
}

int TextCells(const std::string& text) { return static_cast<int>(std::min<size_t>(text.size(), INT_MAX) / 2); }

// The move sound of a list (empty: none): a menu sound (system) or the
// choice sound on the selection channel.
struct Sounds {
  bool system = false;
  std::string move;
};

void PlaySelectionSound(Engine& e, bool system, const std::string& file) {
  if (file.empty()) return;
  if (system)
    PlaySystemSound(e, e.sound, file);
  else
    PlayOnChannel(e, e.sound, kSelectionSoundChannel, file, false);
}

// The highlight over a shown list: hit tests, redraws, the move sound and
// the arrow keys (which move the pointer onto a choice and take the new
// position as the pointer's at once, whether or not the host reports the
// warp as a pointer move).
class ChoiceList {
 public:
  ChoiceList(Engine& e, TextGrid grid, std::vector<Choice> choices, uint32_t highlight, uint32_t normal,
             Sounds sounds)
      : e_(e),
        grid_(std::move(grid)),
        choices_(std::move(choices)),
        highlight_(highlight),
        normal_(normal),
        sounds_(std::move(sounds)) {}

  int highlighted() const { return hl_; }
  int count() const { return static_cast<int>(choices_.size()); }
  TextGrid& grid() { return grid_; }

  void Draw(int k, bool lit) {
    if (k < 0 || k >= count()) return;
    Choice& c = choices_[static_cast<size_t>(k)];
    if (!c.drawable) return;
    int column = c.column, line = c.line;
    DrawPositionedString(e_, grid_, c.text, &column, &line, lit ? highlight_ : normal_);
  }
  void DrawAll() {
    for (int k = 0; k < count(); ++k) Draw(k, k == hl_);
  }

  int HitTest(int x, int y) const {
    for (int k = 0; k < count(); ++k) {
      const Choice& c = choices_[static_cast<size_t>(k)];
      if (c.left < x && x <= c.right && c.top <= y && y < c.bottom) return k;
    }
    return -1;
  }

  // The pointer is at (x, y): light the choice under it.
  void PointerAt(int x, int y) {
    const int k = HitTest(x, y);
    if (k == hl_) return;
    if (k >= 0) {
      PlaySelectionSound(e_, sounds_.system, sounds_.move);
      Draw(hl_, false);
      Draw(k, true);
    } else {
      Draw(hl_, false);
    }
    hl_ = k;
  }
  void PointerAtCurrent() {
    int x = 0, y = 0;
    e_.host->GetPointer(&x, &y);
    PointerAt(x, y);
  }
  // The highlight removed (the choice drawn in the normal colour).
  void Unlight() {
    Draw(hl_, false);
    hl_ = -1;
  }

  // Moves the pointer onto choice k and lights it.
  void MovePointerTo(int k) {
    if (k < 0 || k >= count()) return;
    const Choice& c = choices_[static_cast<size_t>(k)];
    const int x = Clamp32(c.left + 1), y = Clamp32(c.top);
    e_.host->SetPointer(x, y);
    e_.input.mouse_x = x;
    e_.input.mouse_y = y;
    PointerAt(x, y);
  }

  // Arrow keys held, at most once per kKeyRepeatMs: prev keys light the
  // previous choice and next keys the next one, wrapping around (nothing
  // lit: prev goes to the last, next to the first); `ends`: prev lights the
  // first choice and next the last.
  void ServeArrows(Key prev, Key prev2, Key next, Key next2, bool ends = false) {
    Host& host = *e_.host;
    const uint32_t now = e_.clock().NowMs();
    if (key_repeat_armed_ && now - last_key_ < kKeyRepeatMs) return;
    const int n = count();
    if (n == 0) return;
    int target = -1;
    if (host.IsKeyDown(prev) || (prev2 != Key::Unknown && host.IsKeyDown(prev2))) {
      target = ends ? 0 : hl_ <= 0 ? n - 1 : hl_ - 1;
    } else if (host.IsKeyDown(next) || (next2 != Key::Unknown && host.IsKeyDown(next2))) {
      target = ends ? n - 1 : hl_ < 0 || hl_ + 1 >= n ? 0 : hl_ + 1;
    } else {
      return;
    }
    key_repeat_armed_ = true;
    last_key_ = now;
    MovePointerTo(target);
  }

 private:
  Engine& e_;
  TextGrid grid_;
  std::vector<Choice> choices_;
  uint32_t highlight_, normal_;
  Sounds sounds_;
  int hl_ = -1;
  bool key_repeat_armed_ = false;
  uint32_t last_key_ = 0;
};

// One pass of a selection loop: at most one message, else a short sleep.
bool PumpOrIdle(Engine& e) {
  if (PumpNoSleep(e)) return true;
  e.clock().SleepMs(kIdleSleepMs);
  return false;
}

void WaitEscapeReleased(Engine& e) {
  while (e.host->IsKeyDown(Key::Escape)) PumpSleepIfIdle(e);
}

// The start of every selection and box: queued releases and characters
// dropped, the click flags cleared.
void DropQueuedClicks(Engine& e) {
  e.host->DropAllQueued(EventKind::LeftUp);
  e.host->DropAllQueued(EventKind::Char);
  e.input.left_click_seen = e.input.right_click_seen = false;
}

// Records the wait kind of a selection (read by ispage) before the lookback
// or the right-click action runs.
void NoteSelectionWait(Engine& e) { e.text_engine.textgosub_kind = 2; }

// ----------------------------------------------------------- text window

std::vector<Choice> LayOutInWindow(Engine& e, const TextGrid& grid, const std::vector<std::string>& texts,
                                   int column, int first_line, uint32_t normal) {
  std::vector<Choice> out(texts.size());
  std::vector<int> lines(texts.size() + 1);
  int widest = 0;
  int line = first_line;
  for (size_t k = 0; k < texts.size(); ++k) {
    lines[k] = line;
    int c = column;
    DrawPositionedString(e, grid, texts[k], &c, &line, normal);
    widest = std::max(widest, TextCells(texts[k]));
  }
  lines[texts.size()] = line;
  const int64_t left = grid.origin_x + int64_t{column} * grid.cell_w;
  const int64_t right = grid.origin_x + (int64_t{column} + widest) * grid.cell_w;
  for (size_t k = 0; k < texts.size(); ++k) {
    Choice& ch = out[k];
    ch.text = texts[k];
    ch.column = column;
    ch.line = lines[k];
    ch.left = left;
    ch.right = right;
    ch.top = grid.origin_y + int64_t{lines[k]} * grid.cell_h;
    ch.bottom = grid.origin_y + int64_t{lines[k + 1]} * grid.cell_h;
  }
  return out;
}

// What the two styles of the choice loop do differently.
struct LoopActions {
  std::function<void()> chosen;          // a choice was clicked (its sound)
  std::function<void()> after_lookback;  // redraw once the lookback closed
  // Escape or a right click; true when the selection ends with -1.
  std::function<bool()> cancel;
  // Sprite animation runs on; the system menu stands still over its
  // darkened copy of the screen, which a redraw would undo.
  bool animate = true;
};

// The loop of a shown list: one message per pass (else a short sleep), the
// arrow keys, the pointer, a click on the lit choice, the wheel opening the
// lookback, Escape and the right click.
int32_t RunChoiceLoop(Engine& e, ChoiceList& list, const LoopActions& act) {
  InputState& in = e.input;
  DropQueuedClicks(e);
  if (!e.settings.mode_pellix) list.PointerAtCurrent();
  for (;;) {
    const bool handled = PumpOrIdle(e);
    if (WaitInterrupted(e)) return -1;
    list.ServeArrows(Key::Up, Key::Unknown, Key::Down, Key::Unknown);
    if (handled && in.last_event == EventKind::MouseMove) list.PointerAt(in.mouse_x, in.mouse_y);
    if (in.left_click_seen) {
      in.left_click_seen = false;
      const int k = list.highlighted();
      if (k >= 0) {
        act.chosen();
        list.Unlight();
        return k;
      }
    }
    if (handled && in.last_event == EventKind::Wheel && in.last_wheel > 0 && e.waits.lookback_hook) {
      NoteSelectionWait(e);
      e.waits.lookback_hook(e);
      if (WaitInterrupted(e)) return -1;
      act.after_lookback();
    }
    if (e.host->IsKeyDown(Key::Escape) || in.right_click_seen) {
      WaitEscapeReleased(e);
      in.right_click_seen = false;
      if (act.cancel()) return -1;
    }
    if (act.animate) AnimationTick(e);
  }
}

int32_t RunWindowSelection(Engine& e, const std::vector<std::string>& texts, int column, int first_line) {
  SelectionState& s = e.selection;
  TextWindowSettings& w = e.text.window;
  PlaySelectionSound(e, false, s.open_sound);
  e.input.skip_mode = false;
  e.waits.abandoned = false;
  e.waits.load_happened = false;

  const bool was_shown = w.shown;
  DirtyRect whole = WholeScreen(e);
  if (!w.in_composition) SetWindowChipsVisible(e, 1, &whole);
  w.in_composition = true;
  if (was_shown)
    ShowAtOnce(e, whole);
  else
    ShowWithWindowEffect(e, whole);

  const TextGrid grid = WindowTextGrid(e);
  Sounds sounds{false, s.move_sound};
  ChoiceList list(e, grid, LayOutInWindow(e, grid, texts, column, first_line, s.normal), s.highlight, s.normal,
                  sounds);

  LoopActions act;
  act.chosen = [&] { PlaySelectionSound(e, false, s.click_sound); };
  // The lookback recomposed the screen: the choices again.
  act.after_lookback = [&] { list.DrawAll(); };
  act.cancel = [&] {
    list.Unlight();
    NoteSelectionWait(e);
    const bool subroutine = e.walker.rmode == 2 && e.waits.rclick_enabled != 0;
    HandleRightClick(e);
    if (subroutine || WaitInterrupted(e)) return true;
    // The menu may have drawn over the choices.
    list.DrawAll();
    if (!e.settings.mode_pellix) list.PointerAtCurrent();
    return false;
  };
  return RunChoiceLoop(e, list, act);
}

// ----------------------------------------------------------- system menu

std::vector<Choice> LayOutCentred(Engine& e, const TextGrid& grid, const std::vector<std::string>& texts) {
  const MenuSettings& m = e.selection.menu;
  int widest = 0;
  for (const std::string& t : texts) widest = std::max(widest, static_cast<int>(std::min<size_t>(t.size(), INT_MAX)));
  const int64_t x = std::max<int64_t>(e.screen_width / 2 - int64_t{widest} * m.font_w / 4, 0);
  const int64_t count = static_cast<int64_t>(texts.size());
  std::vector<Choice> out(texts.size());
  for (size_t k = 0; k < texts.size(); ++k) {
    Choice& c = out[k];
    c.text = texts[k];
    const int64_t y = e.screen_height / 2 - (count / 2 - static_cast<int64_t>(k)) * grid.cell_h;
    PlaceAtPixels(&c, x, y);
    c.left = x;
    c.right = x + int64_t{widest / 2} * grid.cell_w;
    c.top = y;
    c.bottom = y + grid.cell_h;
  }
  return out;
}

int32_t RunMenuSelection(Engine& e, const std::vector<std::string>& texts) {
  SelectionState& s = e.selection;
  const MenuSettings& m = s.menu;
  PlaySystemSound(e, e.sound, m.sounds[kMenuOpen]);
  e.input.skip_mode = false;
  e.waits.abandoned = false;
  e.waits.load_happened = false;

  Surface backdrop;
  ShowDarkenedMenuScreen(e, &backdrop);
  TextGrid grid = MenuTextGrid(e);
  grid.backdrop = &backdrop;
  Sounds sounds{true, m.sounds[kMenuMove]};
  ChoiceList list(e, grid, LayOutCentred(e, grid, texts), m.highlight, m.normal, sounds);
  list.DrawAll();

  LoopActions act;
  act.chosen = [&] { PlaySystemSound(e, e.sound, m.sounds[kMenuDecide]); };
  // Back from the lookback: the darkened screen and the choices again.
  act.after_lookback = [&] {
    ShowDarkenedMenuScreen(e, &backdrop);
    list.DrawAll();
  };
  act.cancel = [&] {
    PlaySystemSound(e, e.sound, m.sounds[kMenuCancel]);
    return true;
  };
  act.animate = false;
  return RunChoiceLoop(e, list, act);
}

}  // namespace

// ------------------------------------------------------------ interfaces

void ShowDarkenedMenuScreen(Engine& e, Surface* backdrop) {
  TextWindowSettings& w = e.text.window;
  const bool was_in = w.in_composition;
  w.in_composition = false;
  EnsureScreen(e);
  Compose(e, nullptr);
  Darken(e.graphics.scene, e.selection.menu.darken);
  if (backdrop) *backdrop = e.graphics.scene;
  TransitionInstant(e, nullptr);
  w.in_composition = was_in;
}

TextGrid MenuTextGrid(Engine& e) {
  const MenuSettings& m = e.selection.menu;
  TextGrid g = WindowTextGrid(e);
  g.origin_x = g.origin_y = 0;
  g.font_w = m.font_w;
  g.font_h = m.font_h;
  g.cell_w = m.cell_w;
  g.cell_h = m.cell_h;
  g.chars_per_line = INT_MAX;
  g.bold = m.bold != 0;
  g.shadow = m.shadow != 0;
  g.vertical = false;
  g.clip = ClipBox{0, 0, e.screen_width - 1, e.screen_height - 1};
  g.backdrop = nullptr;
  return g;
}

int32_t RunSelection(Engine& e, const std::vector<std::string>& texts, int column, int first_line,
                     bool system_style) {
  if (system_style || e.selection.menu_font_active) return RunMenuSelection(e, texts);
  return RunWindowSelection(e, texts, column, first_line);
}

int32_t YesNoBox(Engine& e, const std::string& question, const Surface* backdrop) {
  const MenuSettings& m = e.selection.menu;
  TextWindowSettings& w = e.text.window;
  ShowAtOnce(e, TextWindowArea(e));
  w.in_composition = true;
  PlaySystemSound(e, e.sound, m.sounds[kMenuOpen]);

  TextGrid grid = MenuTextGrid(e);
  grid.backdrop = backdrop;
  const int64_t W = e.screen_width, H = e.screen_height;
  {
    Choice q;
    const int64_t len = static_cast<int64_t>(std::min<size_t>(question.size(), INT_MAX));
    PlaceAtPixels(&q, std::max<int64_t>(W / 2 - len * m.font_w / 4, 1), H / 2 - grid.cell_h);
    if (q.drawable) DrawPositionedString(e, grid, question, &q.column, &q.line, CurrentTextColour(e));
  }
  std::vector<Choice> choices(2);
  choices[0].text = FromUtf8("是　", e.code_page);
  choices[1].text = FromUtf8("否", e.code_page);
  const int64_t xs[2] = {W / 2 - 4 * int64_t{m.font_w}, W / 2 + 2 * int64_t{m.font_w}};
  const int64_t y = H / 2 + grid.cell_h;
  for (int i = 0; i < 2; ++i) {
    Choice& c = choices[static_cast<size_t>(i)];
    PlaceAtPixels(&c, xs[i], y);
    c.left = xs[i];
    c.right = xs[i] + int64_t{TextCells(c.text)} * grid.cell_w;
    c.top = y;
    c.bottom = y + grid.cell_h;
  }
  Sounds sounds{true, m.sounds[kMenuMove]};
  ChoiceList list(e, grid, std::move(choices), m.highlight, m.normal, sounds);
  list.DrawAll();

  InputState& in = e.input;
  DropQueuedClicks(e);
  if (!e.settings.mode_pellix) list.PointerAtCurrent();
  for (;;) {
    const bool handled = PumpOrIdle(e);
    list.ServeArrows(Key::Left, Key::Up, Key::Right, Key::Down, true);
    if (handled && in.last_event == EventKind::MouseMove) list.PointerAt(in.mouse_x, in.mouse_y);
    const bool answer = handled && (in.last_event == EventKind::LeftUp ||
                                    (in.last_event == EventKind::Char && in.last_char == 13));
    in.left_click_seen = false;
    if (answer && list.highlighted() >= 0) {
      const bool yes = list.highlighted() == 0;
      PlaySystemSound(e, e.sound, m.sounds[yes ? kMenuYes : kMenuNo]);
      return yes ? 1 : 0;
    }
    if (e.host->IsKeyDown(Key::Escape) || in.right_click_seen) {
      WaitEscapeReleased(e);
      in.right_click_seen = false;
      PlaySystemSound(e, e.sound, m.sounds[kMenuCancel]);
      return -1;
    }
    // No animation tick: the box stands over the menu's still picture.
  }
}

void SetSelectionDefaults(Engine& e) {
  SelectionState& s = e.selection;
  s.highlight = 0xFFFFFF;
  s.normal = 0xAAAAAA;
  s.open_sound.clear();
  s.move_sound.clear();
  s.click_sound.clear();
  s.texts.clear();
  s.custom_texts.clear();
  s.labels.clear();
  s.menu = MenuSettings();
  s.menu_font_active = false;
}

void InitSelectionSubsystem(Engine& e) {
  SetSelectionDefaults(e);
  e.script_load_steps.push_back([](Engine& en) { SetSelectionDefaults(en); });
}

}  // namespace tvl
