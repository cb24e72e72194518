// The button wait, the button-state strings and the button settings.
//
// The wait lights the button under the pointer (image buttons are copied
// straight into the display surface, sprite buttons change cell and are
// recomposed, choice buttons and links are redrawn in their colours),
// watches the keys and timers the script asked for, and returns one number:
// a button or link id, or one of the kBtn* codes of buttons.h.
#include "graphics/buttons.h"

#include <algorithm>
#include <climits>

#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "sound/sound_port.h"
#include "text/click_wait.h"
#include "text/glyph_renderer.h"
#include "text/text_engine.h"
#include "text/text_links.h"
#include "text/text_window.h"

namespace tvl {

namespace {

constexpr uint32_t kKeyDebounceMs = 125;  // a reported key is waited for this long at most
constexpr uint32_t kArrowRepeatMs = 125;  // arrow keys move the pointer at most this often
// A wait that lasts longer than this writes the persistent data once.
constexpr uint32_t kPersistAfterMs = 1000;
// Longest sleep of an idle pass; Run shortens it when the time-out is nearer.
constexpr uint32_t kIdleSleepMs = 5;

// Gives the table slot whether or not a sprite is defined there, since spbtn2 makes buttons
// without that check; nullptr only for an index outside the table.
Sprite* ButtonSprite(Engine& e, const Button& b) {
  if (b.sprite < 0 || b.sprite >= kSpriteCount) return nullptr;
  return &e.graphics.sprites[static_cast<size_t>(b.sprite)];
}

bool IsSpriteKind(ButtonKind k) { return k == ButtonKind::Sprite || k == ButtonKind::ExtSprite; }

void ShowDirtyArea(Engine& e) {
  if (!e.graphics.dirty.Empty()) ShowDirtyInstant(e);
}

// Copies the w x h area at (sx, sy) of src into the display surface at
// (dx, dy), clipped to both, and shows it in the window.
void CopyToDisplay(Engine& e, const Surface& src, int64_t sx, int64_t sy, int64_t w, int64_t h, int64_t dx,
                   int64_t dy) {
  Surface& d = e.display;
  if (!src.Valid() || !d.Valid() || d.bits != 24) return;
  // Each negative start is cut off the size and added to the other side's start, so the two areas
  // stay aligned: sx -3, w 10, dx 5 become sx 0, w 7, dx 8. The far edges are cut only after this,
  // once both starts are 0 or more.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  w = std::min({w, int64_t{src.width} - sx, int64_t{d.width} - dx});
  h = std::min({h, int64_t{src.height} - sy, int64_t{d.height} - dy});
  if (w <= 0 || h <= 0) return;
  const int x = static_cast<int>(dx), y = static_cast<int>(dy);
  CopyToRgb(src, static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(w), static_cast<int>(h), d, x, y);
  if (e.host) e.host->Present(d, Rect{x, y, static_cast<int>(w), static_cast<int>(h)});
}

bool QuitRequested(const Engine& e) {
  const WalkerState& w = e.walker;
  return w.leave_flag || w.reset_immediate || w.reset_pending;
}

// One run of the button wait.
class ButtonWaitRun {
 public:
  // Binds a reference to *e.host, so the engine must have a host before a wait starts.
  ButtonWaitRun(Engine& e, bool text_link_wait, bool selection_wait)
      : e_(e),
        bs_(e.buttons),
        in_(e.input),
        host_(*e.host),
        link_wait_(text_link_wait),
        selection_(selection_wait),
        plain_link_wait_(text_link_wait && !selection_wait),
        // A text-button wait always serves the links; other waits only
        // while the text-link mode is on.
        links_on_(e.buttons.text_link_mode || text_link_wait) {}

  int32_t Run();

 private:
  // Buttons and links share one index range: the buttons come first, then the links. With 3
  // buttons, index 4 is link 1, and -1 is neither. The split moves if the table changes size, so
  // an index is good only while the table stays as it is.
  size_t ButtonCount() const { return bs_.table.size(); }
  size_t LinkCount() const { return links_on_ ? e_.text_engine.links.size() : 0; }
  bool IsLink(int index) const { return index >= 0 && static_cast<size_t>(index) >= ButtonCount(); }
  int LinkOf(int index) const { return index - static_cast<int>(ButtonCount()); }
  // The index must be 0 or more; callers test highlighted_ before asking.
  int32_t IdOf(int index) const {
    if (IsLink(index)) return e_.text_engine.links[static_cast<size_t>(LinkOf(index))].id;
    return bs_.table[static_cast<size_t>(index)].id;
  }

  // A text-link wait ends at once while skipping.
  bool LinkWaitSkips() { return (in_.skip_mode && !in_.auto_click) || SkipKeyHeld(e_); }
  // The unsigned difference stays right when the millisecond clock wraps. It means nothing until
  // Run has set start_.
  uint32_t Elapsed() { return e_.clock().NowMs() - start_; }
  void RecordTimer() { bs_.timer_value = static_cast<int32_t>(Elapsed()); }

  int HitTest(int x, int y);
  void Hover(int x, int y);
  void PutBack(int index, bool another_lit);
  void Light(int index);
  void ChoiceFinish();
  int32_t ClickResult();

  // Key and click steps: true when the wait ends with *result.
  bool KeySteps(int32_t* result);
  bool ClickSteps(int32_t* result);
  bool MoveByArrowKey();
  void ArrowTarget(int target);
  // Waits up to kKeyDebounceMs for the key's release, then drops the
  // character messages it typed.
  void Debounce(Key key);
  // Waits for the key's release without a time limit; the characters it
  // types never reach the window procedure.
  void WaitRelease(Key key);

  Engine& e_;
  ButtonState& bs_;
  InputState& in_;
  Host& host_;
  // plain_link_wait_ marks a text-link wait that is not a selection. Only that kind keeps skip
  // mode on at the start and can be ended by skipping, auto mode or auto click.
  const bool link_wait_, selection_, plain_link_wait_;
  const bool links_on_;
  bool any_ext_ = false;     // an extended sprite button or a link with a string slot
  bool has_choice_ = false;  // the wait drew choice buttons
  int highlighted_ = -1;     // button index, count + j for link j, -1 none
  // False until the first arrow step, so that the initial 0 in arrow_repeat_at_ is not taken for a
  // real time.
  bool arrow_repeat_set_ = false;
  uint32_t arrow_repeat_at_ = 0;
  bool enter_armed_ = false;
  uint32_t start_ = 0;
};

// Returns the index of the topmost target at (x, y), or -1. The scan does not stop at the first
// match, so a later button wins over an earlier one it overlaps, and a link wins over every
// button. Ids at or below mask_threshold cannot be hit.
int ButtonWaitRun::HitTest(int x, int y) {
  int candidate = -1;
  const std::vector<Button>& t = bs_.table;
  for (size_t i = 0; i < t.size(); ++i) {
    const Button& b = t[i];
    if (b.id <= bs_.mask_threshold || x < b.left || x > b.right || y < b.top || y > b.bottom) continue;
    if (bs_.transparent_hit && IsSpriteKind(b.kind)) {
      const Sprite* s = ButtonSprite(e_, b);
      // A transparent pixel lets the pointer through to whatever earlier button lies below. The
      // sprite is probed relative to the button's stored edges.
      if (s && IsTransparentAt(s->image, x - b.left, y - b.top) != 0) continue;
    }
    candidate = static_cast<int>(i);
  }
  if (links_on_) {
    const int j = LinkAt(e_, x, y, bs_.mask_threshold);
    if (j >= 0) candidate = static_cast<int>(ButtonCount()) + j;
  }
  return candidate;
}

// Returns an item to its unlit look. For an extended sprite button, another_lit leaves out the
// default string, because Light applies it itself before the string of the next extended button or
// link slot.
void ButtonWaitRun::PutBack(int index, bool another_lit) {
  if (IsLink(index)) {
    RedrawLink(e_, LinkOf(index), false);
    if (any_ext_) {
      ApplyButtonString(e_, bs_.default_state);
      ShowDirtyArea(e_);
    }
    return;
  }
  const Button& b = bs_.table[static_cast<size_t>(index)];
  switch (b.kind) {
    case ButtonKind::Image:
      EnsureScreen(e_);
      // Light draws image buttons into the display surface and not into the scene, so copying the
      // same rectangle back from the scene removes the lit picture.
      CopyToDisplay(e_, e_.graphics.scene, b.left, b.top, b.width, b.height, b.left, b.top);
      break;
    case ButtonKind::Sprite:
    case ButtonKind::ExtSprite:
      if (Sprite* s = ButtonSprite(e_, b)) {
        s->image.cell = 0;
        // A button string may have hidden this sprite while the button was lit, so it is shown
        // again here.
        s->visible = 1;
        MarkSpriteDirty(e_, b.sprite);
      }
      if (b.kind == ButtonKind::ExtSprite && !another_lit) ApplyButtonString(e_, bs_.default_state);
      ShowDirtyArea(e_);
      break;
    case ButtonKind::Choice:
      DrawChoiceButton(e_, b, false);
      break;
  }
}

// Gives an item its lit look. Where a state string belongs to it, the default string runs first,
// so the item's own string starts from the default arrangement and not from what the last lit item
// left behind.
void ButtonWaitRun::Light(int index) {
  if (IsLink(index)) {
    const int j = LinkOf(index);
    RedrawLink(e_, j, true);
    // ApplyButtonString works on a view of the text; the local copy keeps that text alive whatever
    // the calls do to the link list.
    const std::string slot = e_.text_engine.links[static_cast<size_t>(j)].slot;
    if (!slot.empty()) {
      ApplyButtonString(e_, bs_.default_state);
      ApplyButtonString(e_, slot);
      ShowDirtyArea(e_);
    }
    return;
  }
  const Button& b = bs_.table[static_cast<size_t>(index)];
  switch (b.kind) {
    case ButtonKind::Image:
      if (bs_.picture.has_surface)
        CopyToDisplay(e_, bs_.picture.surface, b.src_x, b.src_y, b.width, b.height, b.left, b.top);
      break;
    case ButtonKind::Sprite:
      if (Sprite* s = ButtonSprite(e_, b)) {
        // Drawing clamps the cell of a one-cell picture.
        s->image.cell = 1;
        s->visible = 1;
        MarkSpriteDirty(e_, b.sprite);
      }
      ShowDirtyArea(e_);
      break;
    case ButtonKind::ExtSprite: {
      if (Sprite* s = ButtonSprite(e_, b)) {
        // A one-cell picture stays on cell 0 here, so an extended button can show its state
        // through its string alone.
        if (s->image.cell_count > 1) s->image.cell = 1;
        s->visible = 1;
        MarkSpriteDirty(e_, b.sprite);
      }
      const std::string state = b.state;
      ApplyButtonString(e_, bs_.default_state);
      ApplyButtonString(e_, state);
      ShowDirtyArea(e_);
      break;
    }
    case ButtonKind::Choice:
      DrawChoiceButton(e_, b, true);
      break;
  }
}

// Does nothing while the pointer stays on the same item, so state strings and their sounds run
// once per entry. The old item is put back before the new one is lit; in the other order,
// restoring an overlapping button would paint over the lit one.
void ButtonWaitRun::Hover(int x, int y) {
  const int candidate = HitTest(x, y);
  if (candidate == highlighted_) return;
  if (highlighted_ >= 0) PutBack(highlighted_, candidate >= 0);
  if (candidate >= 0) Light(candidate);
  highlighted_ = candidate;
}

// Ends the page that holds the drawn choices. Clicks, reported wheel turns and the pointer band
// come through here; time-outs, key reports and hover results leave the page as it is. In a
// selection wait it does nothing.
void ButtonWaitRun::ChoiceFinish() {
  if (!has_choice_ || selection_) return;
  NewPage(e_);
  CommitLogPage(e_);
}

// A click with nothing lit gives kBtnOutside. For a link, last_link keeps its position in the link
// list as well, because the returned id alone does not say whether a button or a link was chosen.
int32_t ButtonWaitRun::ClickResult() {
  ChoiceFinish();
  RecordTimer();
  if (highlighted_ < 0) return kBtnOutside;
  if (IsLink(highlighted_)) bs_.last_link = LinkOf(highlighted_);
  return IdOf(highlighted_);
}

void ButtonWaitRun::Debounce(Key key) {
  // A key still held after the limit can be reported again by the next wait. Enter is the
  // exception, since each wait first has to see it up.
  const uint32_t t0 = e_.clock().NowMs();
  while (host_.IsKeyDown(key) && e_.clock().NowMs() - t0 < kKeyDebounceMs) e_.clock().SleepMs(1);
  host_.DropAllQueued(EventKind::Char);
}

void ButtonWaitRun::WaitRelease(Key key) {
  // The key state may follow the events the host delivers, so this loop
  // takes events (but never the characters the key types).
  for (;;) {
    host_.DropAllQueued(EventKind::Char);
    if (!host_.IsKeyDown(key)) break;
    PumpSleepIfIdle(e_);
  }
  // Takes out characters queued between the drop at the top of the loop and the test that found
  // the key up.
  host_.DropAllQueued(EventKind::Char);
}

// Only moves the pointer. The button is lit later, when the resulting MouseMove event reaches
// Hover in Run.
void ButtonWaitRun::ArrowTarget(int target) {
  const Button& b = bs_.table[static_cast<size_t>(target)];
  int64_t dx = 0, dy = 0;
  // With transparent_hit on, HitTest would refuse a transparent top-left corner, so the first
  // opaque pixel is searched row by row. For a button at (100, 50) whose first opaque pixel is (4,
  // 2), the pointer goes to (104, 52). With no opaque pixel the corner is used.
  if (bs_.transparent_hit && IsSpriteKind(b.kind)) {
    if (const Sprite* s = ButtonSprite(e_, b)) {
      const ImageRecord& r = s->image;
      const int w = CellWidth(r), h = r.height();
      bool found = false;
      for (int y = 0; y < h && !found; ++y)
        for (int x = 0; x < w && !found; ++x)
          if (IsTransparentAt(r, x, y) == 0) {
            dx = x;
            dy = y;
            found = true;
          }
    }
  }
  const auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
  host_.SetPointer(clamp(b.left + dx), clamp(b.top + dy));
}

// Returns true when an arrow press used up this pass, even if the pointer did not move, and false
// when no arrow is down or the repeat time has not passed.
bool ButtonWaitRun::MoveByArrowKey() {
  const bool up = host_.IsKeyDown(Key::Up);
  if (!up && !host_.IsKeyDown(Key::Down)) return false;
  const uint32_t now = e_.clock().NowMs();
  // The signed view of the difference keeps the comparison right when the clock wraps between two
  // steps.
  if (arrow_repeat_set_ && static_cast<int32_t>(now - arrow_repeat_at_) <= 0) return false;
  arrow_repeat_set_ = true;
  arrow_repeat_at_ = now + kArrowRepeatMs;
  const int count = static_cast<int>(ButtonCount());
  // With no buttons, or a link lit, the arrow keys do nothing.
  if (count == 0 || IsLink(highlighted_)) return true;
  // The wrap-around searches pass over buttons whose left or top edge is 0 or less; a plain step
  // to the neighbour does not make this test.
  const auto placed = [&](int i) {
    const Button& b = bs_.table[static_cast<size_t>(i)];
    return b.left > 0 && b.top > 0;
  };
  // With nothing lit (-1), Down gives 0, the first button, and Up gives -2, which wraps to the
  // last placed button. With 3 buttons and index 2 lit, Down gives 3 and wraps to the first placed
  // one. If Up finds none, it falls back to button 0; Down then leaves the pointer alone.
  int target = highlighted_ + (up ? -1 : 1);
  if (target < 0) {
    target = 0;
    for (int i = count - 1; i >= 1; --i)
      if (placed(i)) {
        target = i;
        break;
      }
  } else if (target >= count) {
    target = -1;
    for (int i = 0; i < count; ++i)
      if (placed(i)) {
        target = i;
        break;
      }
    if (target < 0) return true;
  }
  ArrowTarget(target);
  return true;
}

// Reads key states, not key events, in a fixed order, so of several keys held together the one
// tested first is reported. None of these results updates timer_value.
bool ButtonWaitRun::KeySteps(int32_t* result) {
  const KeyReports& r = e_.waits.reports;
  const auto report = [&](Key key, int32_t code) {
    if (!host_.IsKeyDown(key)) return false;
    Debounce(key);
    *result = code;
    return true;
  };
  // The arrows either move the pointer or, with r.cursor on, report codes further down, but not
  // both. A handled arrow step skips the other keys for this pass while the wait goes on.
  if (!r.cursor && MoveByArrowKey()) return false;
  if ((r.page || r.page_up) && report(Key::PageUp, kBtnPageUp)) return true;
  if (r.page && report(Key::PageDown, kBtnPageDown)) return true;
  if (r.insert && report(Key::Insert, kBtnInsert)) return true;
  if (r.zxc && (report(Key::Z, kBtnZ) || report(Key::X, kBtnX) || report(Key::C, kBtnC))) return true;
  // Enter has to be seen up once during this wait before it counts, so the press that ended the
  // previous wait is not reported a second time.
  if (!host_.IsKeyDown(Key::Enter)) enter_armed_ = true;
  else if (in_.getenter && enter_armed_ && report(Key::Enter, kBtnEnter)) return true;
  if (r.tab && report(Key::Tab, kBtnTab)) return true;
  if (in_.getfunction) {
    // The codes run downwards from kBtnF1: F3 is index 2 and gives kBtnF1 - 2.
    static constexpr Key kF[12] = {Key::F1, Key::F2, Key::F3, Key::F4,  Key::F5,  Key::F6,
                                   Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
    for (int i = 0; i < 12; ++i)
      if (report(kF[i], kBtnF1 - i)) return true;
  }
  if (r.cursor && (report(Key::Up, kBtnUp) || report(Key::Right, kBtnRight) || report(Key::Down, kBtnDown) ||
                   report(Key::Left, kBtnLeft)))
    return true;
  if (bs_.esc_space_reports) {
    // With space_click on, the space bar is not reported as a key here.
    if (!bs_.space_click && host_.IsKeyDown(Key::Space)) {
      WaitRelease(Key::Space);
      *result = kBtnSpace;
      return true;
    }
    if (host_.IsKeyDown(Key::Escape)) {
      WaitRelease(Key::Escape);
      // With esc_out on and an item lit, Escape only sends the pointer to (esc_x, esc_y) and the
      // wait goes on. Escape with nothing lit ends it.
      if (!r.esc_out || highlighted_ < 0) {
        *result = kBtnEscape;
        return true;
      }
      host_.SetPointer(r.esc_x, r.esc_y);
    }
  }
  return false;
}

// The tests form one chain, so a left press or click wins over a wheel turn, and a reported wheel
// turn over a right click.
bool ButtonWaitRun::ClickSteps(int32_t* result) {
  bool click = false;
  // These press modes act while the left button is down, without waiting for its release.
  // kPressModeButton0 does so only when nothing is lit, so lit items still need a full click.
  if (bs_.press_mode != 0 && bs_.press_mode != kPressModeButton0 && host_.IsLeftButtonDown()) {
    click = true;
  } else if (bs_.press_mode == kPressModeButton0 && highlighted_ < 0 && host_.IsLeftButtonDown()) {
    click = true;
  } else if (in_.left_click_seen) {
    // Cleared when used, so that one click ends one wait.
    in_.left_click_seen = false;
    click = true;
  } else if (bs_.wheel_reports && in_.last_event == EventKind::Wheel) {
    ChoiceFinish();
    RecordTimer();
    *result = in_.last_wheel > 0 ? kBtnTimeout : kBtnWheelToward;
    return true;
  } else if (in_.right_click_seen) {
    in_.right_click_seen = false;
    ChoiceFinish();
    RecordTimer();
    *result = kBtnRightClick;
    return true;
  }
  if (!click) return false;
  *result = ClickResult();
  return true;
}

int32_t ButtonWaitRun::Run() {
  // What skip and auto mode were when the wait began (getskipoff).
  const bool skip_before = in_.skip_mode, auto_before = in_.auto_mode;
  // Runs one wait in order: settle the modes, drop old input, draw everything unlit, then loop
  // until something gives a result. Each pass checks the ending conditions first, then handles
  // input or sleeps, then tests the hover range and advances the animations.
  if (!bs_.keep_window && !link_wait_) HideTextWindow(e_);
  if (!plain_link_wait_) in_.skip_mode = false;
  bs_.last_link = -1;

  if (selection_) {
    host_.DropQueued(EventKind::Menu);
  } else if (link_wait_) {
    // A click already on its way only stops skipping.
    if (host_.DropQueued(EventKind::LeftUp)) in_.auto_mode = in_.skip_mode = false;
    if (host_.DropQueued(EventKind::RightUp)) in_.auto_mode = in_.skip_mode = false;
  }
  host_.DropAllQueued(EventKind::LeftUp);
  host_.DropAllQueued(EventKind::RightUp);
  host_.DropAllQueued(EventKind::Char);
  // Delivers what is still queued first; the flags are cleared afterwards because this pump may
  // set them, and a click from before the wait must not end it.
  PumpNoSleep(e_);
  in_.left_click_seen = in_.right_click_seen = false;

  // Every sprite button starts unlit and shown.
  for (const Button& b : bs_.table) {
    if (!IsSpriteKind(b.kind)) continue;
    if (b.kind == ButtonKind::ExtSprite) any_ext_ = true;
    Sprite* s = ButtonSprite(e_, b);
    // A sprite already on cell 0 and visible is left alone, which saves a repaint.
    if (!s || (s->image.cell == 0 && s->visible != 0)) continue;
    s->image.cell = 0;
    s->visible = 1;
    MarkSpriteDirty(e_, b.sprite);
  }
  for (size_t j = 0; j < LinkCount(); ++j) {
    RedrawLink(e_, static_cast<int>(j), false);
    if (!e_.text_engine.links[j].slot.empty()) any_ext_ = true;
  }
  // The default string sets the starting arrangement once, before the first item can be lit.
  if (any_ext_) ApplyButtonString(e_, std::string(bs_.default_state));
  ShowDirtyArea(e_);
  // Comes after the drawing above, so the links and sprites are in their unlit state even when the
  // wait is skipped.
  if (plain_link_wait_ && LinkWaitSkips()) return kBtnOutside;

  for (const Button& b : bs_.table) {
    if (b.kind != ButtonKind::Choice) continue;
    DrawChoiceButton(e_, b, false);
    has_choice_ = true;
  }

  // A pointer move at the pointer's place lights the button under it at once.
  bool post_move = !e_.settings.mode_pellix;
  HostEvent move;
  move.kind = EventKind::MouseMove;
  host_.GetPointer(&move.x, &move.y);

  // Taken after the drawing, so the time spent on it does not count towards the time-out.
  start_ = e_.clock().NowMs();
  bool persist_armed = true;
  for (;;) {
    if (e_.waits.reports.skip_off) {
      if (in_.skip_mode != skip_before) return kBtnSkipChanged;
      if (in_.auto_mode != auto_before) return kBtnAutoChanged;
    }
    if (plain_link_wait_ && LinkWaitSkips()) return kBtnOutside;
    if (QuitRequested(e_)) return kBtnOutside;
    // Held in 64 bits so that the comparisons with the signed time-out are made on signed values.
    const int64_t elapsed = Elapsed();
    if (persist_armed && elapsed > kPersistAfterMs) {
      WritePersistentData(e_);
      persist_armed = false;
    }
    const int64_t timeout = bs_.timeout;
    // A negative time-out never fires. The test is strict: a time-out of 100 ends the wait at 101
    // ms or later. With wait_voice set, a playing voice channel holds it off until the sound ends.
    if (timeout >= 0 && elapsed > timeout &&
        !(bs_.wait_voice && ChannelPlaying(e_, e_.sound, kVoiceChannel))) {
      WritePersistentData(e_);
      // Stores the time-out itself, not the slightly larger time that really passed.
      bs_.timer_value = bs_.timeout;
      // With wheel reports on, kBtnTimeout already stands for one wheel direction, so the time-out
      // needs a code of its own.
      return bs_.wheel_reports ? kBtnTimeoutWheel : kBtnTimeout;
    }
    if (plain_link_wait_ && (AutoModeDue(e_, start_) || AutoClickDue(e_, start_))) return kBtnOutside;

    bool handled;
    if (post_move) {
      post_move = false;
      HandleHostEvent(e_, move);
      handled = true;
    } else {
      handled = PumpNoSleep(e_);
    }
    if (handled) {
      if (in_.last_event == EventKind::MouseMove) {
        const int64_t band = bs_.pointer_band;
        // A positive band is a strip at the top and a negative one starts below a line: 40 ends
        // the wait at y 39, and -560 ends it at y 561.
        if ((band > 0 && in_.mouse_y < band) || (band < 0 && in_.mouse_y > -band)) {
          if (!bs_.keep_window) TransitionInstant(e_, nullptr);
          ChoiceFinish();
          RecordTimer();
          return kBtnPointerBand;
        }
        // Runs before the key and click steps, so a click is judged by the item under the
        // pointer's new place.
        Hover(in_.mouse_x, in_.mouse_y);
      }
      int32_t result = 0;
      if (KeySteps(&result) || ClickSteps(&result)) return result;
    } else {
      // Idle: sleep, but not past the time-out.
      int64_t ms = kIdleSleepMs;
      if (timeout >= 0) {
        // The + 1 matches the strict test above. With a time-out of 100 and 98 ms gone, 3 ms are
        // left, so the pass sleeps 3 ms and not 5.
        const int64_t left = timeout + 1 - int64_t{Elapsed()};
        if (left > 0) ms = std::min(ms, left);
        else if (!bs_.wait_voice) ms = 0;
      }
      if (ms > 0) e_.clock().SleepMs(static_cast<uint32_t>(ms));
    }

    // Hover range: a lit button in it ends the wait without a click.
    if (highlighted_ >= 0 && bs_.hover_min > 0) {
      // Returns the id a click would give, but without ChoiceFinish or RecordTimer.
      const int32_t id = IdOf(highlighted_);
      if (bs_.hover_min <= id && id <= bs_.hover_max) {
        if (IsLink(highlighted_)) bs_.last_link = LinkOf(highlighted_);
        return id;
      }
    }
    AnimationTick(e_);
  }
}

// ------------------------------------------------------ button-state strings

class StateStringRunner {
 public:
  // Keeps only a view of the text, which must outlive the run, and cuts it at the first zero byte.
  StateStringRunner(Engine& e, std::string_view text) : e_(e), s_(text.substr(0, text.find('\0'))) {}

  // Reads one command letter at a time, and each command takes its own arguments. "C5P3,1M4,10,20"
  // hides sprite 5, shows cell 1 of sprite 3 and moves sprite 4 to (10, 20). Commands take effect
  // as they are read, so those before a faulty one have already been applied.
  void Run() {
    while (p_ < s_.size()) {
      const char c = s_[p_++];
      switch (c) {
        case ' ':
        case '\t':
          break;
        case 'c':
        case 'C':
          Hide();
          break;
        case 'm':
        case 'M':
          Move();
          break;
        case 'p':
        case 'P':
          Cell();
          break;
        case 's':
        case 'S':
          Sound();
          break;
        default:
          Fail();
      }
    }
  }

 private:
  // The constructor cut the text at any zero byte, so '\0' here can only mean the end.
  char Peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }

  // A run of digits (none is 0); 19 digits are the number error. Values
  // beyond the 32-bit range saturate.
  int32_t Number() {
    std::string digits;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
      digits.push_back(s_[p_++]);
      if (digits.size() >= 19) ScriptError(e_, "语法错误", Format("数字が長すぎます。:%s", digits.c_str()));
    }
    // At most 18 digits get this far, so the 64-bit sum cannot overflow. No sign is read, so the
    // result is 0 or more.
    int64_t v = 0;
    for (char d : digits) v = v * 10 + (d - '0');
    return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
  }

  [[noreturn]] void Fail() {
    ScriptError(e_, "错误", Format("扩展按钮指定有误：%s", CpText(e_, s_).c_str()));
  }

  Sprite* Existing(int32_t n) {
    if (n < 0 || n >= kSpriteCount) return nullptr;
    Sprite& s = e_.graphics.sprites[static_cast<size_t>(n)];
    return s.spec.empty() ? nullptr : &s;
  }

  // "C3-5" hides sprites 3, 4 and 5. A range marks each of its slots, defined or not; a single
  // number acts only on a defined sprite that is visible.
  void Hide() {
    const int32_t n = Number();
    if (Peek() == '-') {
      ++p_;
      const int32_t m = Number();
      // Sprites outside the table are left out of the range.
      for (int32_t i = std::max(n, 0); i <= std::min(m, kSpriteCount - 1); ++i) {
        e_.graphics.sprites[static_cast<size_t>(i)].visible = 0;
        MarkSpriteDirty(e_, i);
      }
      return;
    }
    Sprite* s = Existing(n);
    if (!s || s->visible == 0) return;
    s->visible = 0;
    MarkSpriteDirty(e_, n);
  }

  // The characters between the numbers are skipped without a check, and a missing number reads as
  // 0, so "M4" moves sprite 4 to (0, 0).
  void Move() {
    const int32_t n = Number();
    if (p_ < s_.size()) ++p_;
    const int32_t x = Number();
    if (p_ < s_.size()) ++p_;
    const int32_t y = Number();
    Sprite* s = Existing(n);
    if (!s) return;
    s->visible = 1;
    // Marked before and after the move, so that both the old and the new place are repainted.
    MarkSpriteDirty(e_, n);
    s->x = x;
    s->y = y;
    MarkSpriteDirty(e_, n);
  }

  void Cell() {
    const int32_t n = Number();
    int32_t c = 0;
    if (Peek() == ',') {
      ++p_;
      c = Number();
    }
    Sprite* s = Existing(n);
    if (!s) return;
    // Worked out before the cell is stored; a visible sprite already on that cell needs no
    // repaint. "P3" without a comma means cell 0.
    const bool same = s->visible != 0 && s->image.cell == c;
    s->image.cell = c;
    if (same) return;
    s->visible = 1;
    MarkSpriteDirty(e_, n);
  }

  // "S1,(a.wav)" plays the file on channel 1 and "S1,()" stops that channel. The comma and the
  // opening bracket are required.
  void Sound() {
    const int32_t ch = Number();
    if (Peek() != ',') Fail();
    ++p_;
    if (Peek() != '(') Fail();
    ++p_;
    // The name runs to the next ")" (or the end), at most 255 bytes of it.
    const size_t close = s_.find(')', p_);
    const size_t end = close == std::string_view::npos ? s_.size() : close;
    const std::string name(s_.substr(p_, std::min<size_t>(end - p_, 255)));
    // Moves past the whole name even when only its first 255 bytes were used.
    p_ = close == std::string_view::npos ? s_.size() : close + 1;
    if (name.empty()) StopChannel(e_, e_.sound, ch);
    else PlayOnChannel(e_, e_.sound, ch, name, false);
  }

  Engine& e_;
  std::string_view s_;
  size_t p_ = 0;
};

}  // namespace

// Each wait gets a new run object, so the lit item and the key arming start afresh; the settings
// in e.buttons carry over.
int32_t ButtonWait(Engine& e, bool text_link_wait, bool selection_wait) {
  return ButtonWaitRun(e, text_link_wait, selection_wait).Run();
}

void ApplyButtonString(Engine& e, std::string_view text) { StateStringRunner(e, text).Run(); }

void DrawChoiceButton(Engine& e, const Button& b, bool highlighted) {
  const std::vector<std::string>& texts = e.selection.custom_texts;
  // A button whose choice has no text in the current selection draws nothing.
  if (b.choice < 0 || static_cast<size_t>(b.choice) >= texts.size()) return;
  // The text starts at (left, top) in pixels and stays on one line.
  TextGrid grid = WindowTextGrid(e);
  grid.origin_x = b.left;
  grid.origin_y = b.top;
  grid.chars_per_line = INT_MAX;
  int column = 0, line = 0;
  DrawPositionedString(e, grid, texts[static_cast<size_t>(b.choice)], &column, &line,
                       highlighted ? e.selection.highlight : e.selection.normal);
}

// Leaves the picture and its name alone; the btndef command deals with those after calling this.
void ResetButtonSettings(Engine& e) {
  ButtonState& bs = e.buttons;
  bs.table.clear();
  bs.text_link_mode = true;
  bs.default_state.clear();
  // The -1 values switch things off: ids from 0 up pass the threshold, the hover range needs a
  // minimum above 0, and a negative time-out never fires.
  bs.mask_threshold = -1;
  bs.hover_min = bs.hover_max = -1;
  bs.timeout = -1;
  bs.pointer_band = 0;
  bs.press_mode = 0;
  bs.transparent_hit = false;
  bs.space_click = false;
  ClearKeyReports(e);
}

void InitButtonSubsystem(Engine& e) {
  // The step captures nothing and works on the engine it is handed.
  RegisterResetStep(e, 4, "btndef picture name and button time-out", [](Engine& en) {
    en.buttons.picture_name.clear();
    en.buttons.timeout = -1;
  });
}

}  // namespace tvl
