/*
 * Runs the waits of the script: for a click, for a time span, for a timer, and for either mouse
 * button. Each wait clears its own flags, then loops over pumping messages, testing for
 * interruption and input, and ticking animations. Control passes through shared flags in e.waits,
 * e.input and e.walker: a served trap or a right-click subroutine moves the script position and
 * sets abandoned, which tells the wait and its caller to leave. ClickWait also keeps an animated
 * cursor on the display surface and puts the pixels back when it ends. Voices, menus and the
 * lookback are reached through optional hooks.
 */
#include "text/click_wait.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "core/engine_run.h"
#include "core/walker.h"
#include "graphics/composition.h"
#include "persist/read_flags.h"

namespace tvl {

// ------------------------------------------------------------------ modes

bool SkipKeyHeld(Engine& e) {
  if (!e.host || !e.host->IsKeyDown(Key::Ctrl)) return false;
  // With ctrl_alt_skip set, Ctrl alone is not enough and Alt must be down too.
  return !e.settings.ctrl_alt_skip || e.host->IsKeyDown(Key::Alt);
}

bool SkipActive(Engine& e) { return e.input.skip_mode || SkipKeyHeld(e); }

void StartSkipMode(Engine& e) {
  const WalkerState& w = e.walker;
  // In read-flag mode skipping does not start at a position not yet read. With no read flags at
  // all the check is passed over.
  if (w.read_flag_mode && !w.read_flags.empty() && !IsRead(e, e.script.pos)) return;
  e.input.skip_mode = true;
}

bool AutoModeDue(Engine& e, uint32_t start) {
  if (!e.input.auto_mode) return false;
  const WaitState& ws = e.waits;
  // A voice still playing holds auto mode back, but the time keeps counting from start; a line
  // whose time ran out meanwhile ends as soon as the voice does.
  if (ws.voice_playing_hook && ws.voice_playing_hook(e)) return false;
  const int64_t t = ws.auto_time;
  // A time of zero or more is a fixed number of milliseconds; a negative one is a time per
  // character. With -50 and a line of 20 characters the wait is 1000 ms.
  const int64_t need = t >= 0 ? t : int64_t{std::max(ws.line_chars, 0)} * -t;
  // The subtraction is done in unsigned 32 bits before widening, so the elapsed time stays right
  // when the clock wraps past zero.
  return int64_t{e.clock().NowMs() - start} >= need;
}

bool AutoClickDue(Engine& e, uint32_t start) {
  return e.input.auto_click && e.clock().NowMs() - start >= e.waits.auto_click_ms;
}

// BeginWait clears only abandoned and load_happened. A wait_cancel or a pending reset outlives the
// wait it ended and interrupts the next one too, until it is cleared elsewhere.
bool WaitInterrupted(const Engine& e) {
  const WaitState& ws = e.waits;
  return ws.abandoned || ws.wait_cancel || ws.load_happened || e.walker.reset_pending ||
         e.walker.reset_immediate;
}

void ClearWaitCancel(Engine& e) { e.waits.wait_cancel = false; }

void ClearKeyReports(Engine& e) {
  e.waits.reports = KeyReports();
  e.input.getenter = false;
  e.input.getfunction = false;
}

void WritePersistentData(Engine& e) {
  WriteReadFlags(e);
  if (e.waits.write_persistent_hook) e.waits.write_persistent_hook(e);
}

// ------------------------------------------------------- traps and clicks

bool ServeWaitTraps(Engine& e) {
  const WalkerState& w = e.walker;
  // An active timer trap decides alone: with an empty label nothing is served, and the click trap
  // is not looked at.
  if (w.timer_trap_active) {
    if (w.timer_trap_label.empty()) return false;
  } else if (w.click_trap_label.empty() || w.trap_state != TrapState::Armed) {
    // A stopped click trap lets the click act on the wait (see NoteStoppedTrap).
    return false;
  }
  if (!ServeTraps(e)) return false;
  // Makes WaitInterrupted true, so that code further out also sees that the script has moved.
  e.waits.abandoned = true;
  return true;
}

namespace {

// A wait consumed a click that a stopped click trap would have caught:
// remember that a trap occurred, for `trap resume`.
void NoteStoppedTrap(Engine& e, bool left) {
  WalkerState& w = e.walker;
  if (w.timer_trap_active || w.click_trap_label.empty() || w.trap_state != TrapState::Stopped) return;
  // A left click counts unless the trap is for the right button only; a right click counts when
  // the trap takes both buttons or only the right.
  const bool hit = left ? !w.trap_right_only : (w.trap_lr || w.trap_right_only);
  if (hit) w.trap_state = TrapState::StoppedFired;
}

// Every wait reports only on itself.
void BeginWait(Engine& e) {
  e.waits.abandoned = false;
  e.waits.load_happened = false;
}

// One idle pass of a wait: sleep up to max_ms, but never past `until` ms
// after start (a deadline of the wait), so that waits end on time.
void IdleSleep(Engine& e, uint32_t max_ms, uint32_t start, int64_t until) {
  int64_t ms = max_ms;
  // With a limit of 5 ms, a deadline of 1001 and 999 ms gone, it sleeps 2 ms. A deadline already
  // passed gives zero or less and no sleep; a negative until means no deadline.
  if (until >= 0) ms = std::min<int64_t>(ms, until - int64_t{e.clock().NowMs() - start});
  if (ms > 0) e.clock().SleepMs(static_cast<uint32_t>(ms));
}

}  // namespace

// True only when the script was sent to the right-click subroutine. After the menu or the lookback
// it returns false, and the wait may go on unless WaitInterrupted says otherwise.
bool HandleRightClick(Engine& e) {
  WalkerState& w = e.walker;
  WaitState& ws = e.waits;
  if (w.rmode == -2 || ws.rclick_enabled == 0) return false;
  switch (w.rmode) {
    case 2:
      // Checked before the push, since ScriptError does not return and the entry below would lie
      // past the end of the stack.
      if (e.stack.depth >= kCallStackSize)
        ScriptError(e, "堆栈错误", "rgosub処理のせいでスタックが溢れました。");
      // The current position is pushed before the jump changes it, so that the subroutine can
      // return here.
      e.stack.entries[e.stack.depth++] = e.script.pos;
      JumpToLabel(e, w.rgosub_label);
      ws.abandoned = true;
      return true;
    case -1:
      if (ws.lookback_hook) ws.lookback_hook(e);
      return false;
    default:
      if (ws.system_menu_hook) ws.system_menu_hook(e);
      return false;
  }
}

// ------------------------------------------------------------ wait cursor

namespace {

// The wait cursor on the display surface: the pixels under it, and what it
// looked like when drawn (so that a redraw of the screen under it is seen).
class CursorOverlay {
 public:
  CursorOverlay(Engine& e, ImageRecord& image, int32_t x, int32_t y) : e_(e), image_(image), x_(x), y_(y) {
    const Surface& d = e.display;
    // The row copies below count three bytes per pixel, so any other depth leaves the overlay
    // inactive, and its public methods then do nothing.
    if (!image.has_surface || !d.Valid() || d.bits != 24) return;
    // The area is clipped to the display in 64 bits, so extreme positions cannot overflow. On a
    // display 640 wide, a 24-pixel cell at x 630 gives l 630 and r 640, an area 10 wide. A cursor
    // wholly outside stays inactive.
    const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
    const int64_t r = std::min<int64_t>(int64_t{x} + CellWidth(image) + 1, d.width);
    const int64_t b = std::min<int64_t>(int64_t{y} + image.height() + 1, d.height);
    if (l >= r || t >= b) return;
    area_ = Rect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)};
    active_ = true;
    // Must come before Draw, which starts by copying saved_ back to the display.
    Save(saved_);
    image.cell = 0;
    image.cell_step = 1;
    image.anim_start = e.clock().NowMs();
    Draw();
  }

  // Puts the screen back (the cursor is gone for good).
  void Remove() {
    // May be called twice: ClickWait removes the cursor before a subroutine and again after its
    // loop. The class has no destructor to do it, so each way out of the loop must reach a Remove.
    if (!active_) return;
    Load(saved_);
    Show();
    active_ = false;
  }

  // Draws the current cell over the saved background.
  void Draw() {
    if (!active_) return;
    // The clean background goes back first, so that the previous cell does not show through the
    // transparent parts of the new one.
    Load(saved_);
    // The clip's right and bottom edges are inclusive: x 630 with width 10 ends at 639.
    const DirtyRect clip{area_.x, area_.y, area_.x + area_.w - 1, area_.y + area_.h - 1};
    DrawImage(e_, image_, e_.display, &clip, x_, y_);
    Save(drawn_);
    Show();
  }

  // Once per pass: the animation step, and the cursor drawn again over a
  // picture that something else has shown where it stands.
  void Tick() {
    if (!active_) return;
    if (Changed()) {
      // The new picture becomes the background; restoring the old one would wipe out what was just
      // shown.
      Save(saved_);
      Draw();
      return;
    }
    if (AdvanceCell(e_.clock().NowMs())) Draw();
  }

  bool active() const { return active_; }
  // Milliseconds from now until the next cell change; -1 none.
  int64_t NextChangeIn() const {
    if (!active_ || image_.cell_count <= 1 || image_.anim_mode > kAnimPingPong) return -1;
    const int64_t shown = CellDisplayTime(image_);
    const int64_t elapsed = e_.clock().NowMs() - image_.anim_start;
    // One more than the display time, because AdvanceCell changes only when the time has been
    // exceeded. With 100 ms per cell and 40 gone, the answer is 61.
    return std::max<int64_t>(shown + 1 - elapsed, 0);
  }

 private:
  // The cell rules of sprite animation: loop wraps to 0, mode 1 stays on the
  // last cell, mode 2 reverses the step.
  bool AdvanceCell(uint32_t now) {
    ImageRecord& r = image_;
    if (r.cell_count <= 1 || r.anim_mode > kAnimPingPong) return false;
    if (!(int64_t{CellDisplayTime(r)} < int64_t{now - r.anim_start})) return false;
    const int64_t next = int64_t{r.cell} + r.cell_step;
    if (next >= r.cell_count || next < 0) {
      if (r.anim_mode == kAnimOnce) {
        // anim_start is left alone and false returned, so the last cell stays without being
        // redrawn at each pass.
        r.cell = r.cell_count - 1;
        return false;
      }
      if (r.anim_mode == kAnimPingPong) {
        // At cell 3 of 4 with step 1, next would be 4: the step becomes -1 and the cell 2, so the
        // end cell is not shown twice. The clamp keeps the index in range.
        r.cell_step = -r.cell_step;
        r.cell =
            static_cast<int32_t>(std::clamp<int64_t>(int64_t{r.cell} + r.cell_step, 0, r.cell_count - 1));
      } else {
        r.cell = 0;
      }
    } else {
      r.cell = static_cast<int32_t>(next);
    }
    r.anim_start = now;
    return true;
  }

  void Save(Surface& to) const {
    const Surface& d = e_.display;
    to.Create(area_.w, area_.h);
    for (int y = 0; y < area_.h; ++y)
      std::memcpy(to.Row(y), d.Row(area_.y + y) + area_.x * 3, static_cast<size_t>(area_.w) * 3);
  }
  void Load(const Surface& from) {
    Surface& d = e_.display;
    if (!Fits()) return;
    for (int y = 0; y < area_.h; ++y)
      std::memcpy(d.Row(area_.y + y) + area_.x * 3, from.Row(y), static_cast<size_t>(area_.w) * 3);
  }
  bool Changed() const {
    const Surface& d = e_.display;
    if (!Fits()) return false;
    for (int y = 0; y < area_.h; ++y)
      if (std::memcmp(drawn_.Row(y), d.Row(area_.y + y) + area_.x * 3, static_cast<size_t>(area_.w) * 3) != 0)
        return true;
    return false;
  }
  // The display surface still has the size the area was cut from.
  bool Fits() const {
    // The display may change while the wait runs; when the area no longer fits, Load, Changed and
    // Show leave the surface alone.
    const Surface& d = e_.display;
    return d.Valid() && d.bits == 24 && area_.x + area_.w <= d.width && area_.y + area_.h <= d.height;
  }
  void Show() {
    if (e_.host && Fits()) e_.host->Present(e_.display, area_);
  }

  Engine& e_;
  ImageRecord& image_;
  int32_t x_, y_;
  bool active_ = false;
  Rect area_;
  Surface saved_, drawn_;
};

}  // namespace

// ---------------------------------------------------------------- the waits

bool ClickWait(Engine& e) {
  WaitState& ws = e.waits;
  InputState& in = e.input;
  Host& host = *e.host;
  // Copied before the guard below resets it on every return, so one placed cursor serves one wait
  // only.
  const int selector = ws.cursor_selector;
  struct ClearSelector {
    WaitState& ws;
    ~ClearSelector() { ws.cursor_selector = 0; }
  } clear_selector{ws};

  // Times of the wait count from its call.
  const uint32_t start = e.clock().NowMs();
  BeginWait(e);
  PumpNoSleep(e);
  // A click that a trap waits for was seen before the wait: the trap goes first.
  if (ServeWaitTraps(e)) return true;
  // Clicks and keys left in the queue from before must not end this wait.
  host.DropAllQueued(EventKind::LeftUp);
  host.DropAllQueued(EventKind::Char);
  in.left_click_seen = in.right_click_seen = false;

  bool interrupted = false;
  // While skipping, the loop and the cursor are left out altogether, unless auto click is on,
  // which has its own delay to keep.
  if (in.auto_click || !(SkipKeyHeld(e) || in.skip_mode)) {
    ImageRecord* image = selector == 1 || selector == 2 ? &ws.cursors[selector - 1].image : nullptr;
    ImageRecord none;
    CursorOverlay cursor(e, image ? *image : none, ws.cursor_x, ws.cursor_y);
    bool persisted = false;
    for (;;) {
      const uint32_t elapsed = e.clock().NowMs() - start;
      // Written once per wait, and only after a second, so a reader clicking on quickly does not
      // cause a write at each line.
      if (!persisted && elapsed > 1000) {
        WritePersistentData(e);
        persisted = true;
      }
      if (AutoModeDue(e, start) || AutoClickDue(e, start)) break;
      const bool handled = PumpNoSleep(e);
      if (!handled && !AutoModeDue(e, start) && !AutoClickDue(e, start)) {
        // Idle: sleep up to 5 ms, never past a time the wait acts on.
        const int64_t now_at = e.clock().NowMs() - start;
        int64_t until = -1;
        // Keeps the earliest time still ahead; times already passed are ignored, or they would
        // stop the sleep at every pass. At 400 ms with events at 403 and 1001, until becomes 403
        // and the sleep is 3 ms.
        auto soonest = [&](int64_t t) {
          if (t > now_at && (until < 0 || t < until)) until = t;
        };
        if (in.auto_mode) {
          const int64_t t = ws.auto_time;
          soonest(t >= 0 ? t : int64_t{std::max(ws.line_chars, 0)} * -t);
        }
        if (in.auto_click) soonest(ws.auto_click_ms);
        if (!persisted) soonest(1001);
        if (int64_t next = cursor.NextChangeIn(); next >= 0) soonest(now_at + std::max<int64_t>(next, 1));
        IdleSleep(e, 5, start, until);
      }
      // Tested before the click below, so an armed trap gets a click before the wait can use it
      // up.
      if (ServeWaitTraps(e) || WaitInterrupted(e)) {
        interrupted = true;
        break;
      }
      // Under auto click neither a left click nor the skip key ends the wait; the delay, skip mode
      // or an interruption does.
      if (!in.auto_click) {
        if (in.left_click_seen) {
          in.left_click_seen = false;
          NoteStoppedTrap(e, true);
          break;
        }
        if (SkipKeyHeld(e)) break;
      }
      if (in.skip_mode) break;
      if (cursor.active() && !in.auto_click) {
        // Escape acts like a right click. Its release is awaited first, so that one long press
        // does not open the menu again and again.
        if (host.IsKeyDown(Key::Escape) || in.right_click_seen) {
          while (host.IsKeyDown(Key::Escape)) PumpSleepIfIdle(e);
          if (in.right_click_seen) NoteStoppedTrap(e, false);
          in.right_click_seen = false;
          // Worked out before HandleRightClick, because the cursor must be off the screen by the
          // time the subroutine takes over.
          const bool subroutine = e.walker.rmode == 2 && ws.rclick_enabled != 0;
          if (subroutine) cursor.Remove();
          HandleRightClick(e);
          if (subroutine || WaitInterrupted(e)) {
            interrupted = true;
            break;
          }
          cursor.Draw();  // the menu may have drawn over it
        }
        // Only a wheel event taken in this very pass counts, and only an upward turn; last_event
        // may be old when nothing was handled.
        if (handled && in.last_event == EventKind::Wheel && in.last_wheel > 0) {
          if (ws.lookback_hook) {
            ws.lookback_hook(e);
            if (WaitInterrupted(e)) {
              interrupted = true;
              break;
            }
            cursor.Draw();
          }
        }
      }
      AnimationTick(e);
      cursor.Tick();
    }
    cursor.Remove();
  }
  if (interrupted) return true;
  // The second sound belongs to selector 2; selector 1 and a wait without a cursor use the first.
  // An interrupted wait has returned above without a sound.
  const std::string& sound = ws.click_voice[selector == 2 ? 1 : 0];
  if (!sound.empty() && !in.skip_mode && ws.play_sound_hook) ws.play_sound_hook(e, sound);
  return false;
}

void PlaceWaitCursor(Engine& e, char marker, int32_t pen_x, int32_t pen_y) {
  WaitState& ws = e.waits;
  // A backslash picks the second cursor and any other marker the first. The selector is one higher
  // than the index, since 0 means no cursor.
  const int which = marker == '\\' ? 1 : 0;
  const WaitCursor& c = ws.cursors[which];
  ws.cursor_selector = which + 1;
  ws.cursor_x = c.relative
                    ? static_cast<int32_t>(std::clamp<int64_t>(int64_t{pen_x} + c.x, INT32_MIN, INT32_MAX))
                    : c.x;
  ws.cursor_y = c.relative
                    ? static_cast<int32_t>(std::clamp<int64_t>(int64_t{pen_y} + c.y, INT32_MIN, INT32_MAX))
                    : c.y;
}

bool TextClickWait(Engine& e, char marker, int32_t pen_x, int32_t pen_y) {
  PlaceWaitCursor(e, marker, pen_x, pen_y);
  return ClickWait(e);
}

DelayEnd TimedDelay(Engine& e, uint32_t ms, bool clickable) {
  InputState& in = e.input;
  Host& host = *e.host;
  BeginWait(e);
  host.DropAllQueued(EventKind::LeftUp);
  host.DropAllQueued(EventKind::Char);
  const uint32_t start = e.clock().NowMs();
  bool enter_down = false;
  for (;;) {
    // Never sleeps past the deadline, and ends on it before taking a message.
    IdleSleep(e, 2, start, ms);
    // A delay of 0 does not end here: it still takes one pass of messages and traps, and ends at
    // the bottom of the loop.
    if (ms > 0 && e.clock().NowMs() - start >= ms) return DelayEnd::Elapsed;
    const bool handled = PumpNoSleep(e);
    if (clickable && ServeWaitTraps(e)) return DelayEnd::Abandoned;
    // Unlike traps and clicks, an interruption ends the delay even when it is not clickable.
    if (WaitInterrupted(e)) return DelayEnd::Abandoned;
    if (clickable && ((handled && in.last_event == EventKind::LeftUp) || SkipKeyHeld(e)))
      return DelayEnd::Ended;
    // Enter ends the delay when it is let go, clickable or not; holding it down does not.
    if (host.IsKeyDown(Key::Enter)) {
      enter_down = true;
    } else if (enter_down) {
      return DelayEnd::Ended;
    }
    if (clickable && in.skip_mode) return DelayEnd::Ended;
    AnimationTick(e);
    if (e.clock().NowMs() - start >= ms) return DelayEnd::Elapsed;
  }
}

void WaitTimer(Engine& e, int32_t ms) {
  // Counted from timer_base and not from now, so time the script spent since then is included:
  // base 1000 and ms 500 end at 1500, and a call at 1700 waits no longer.
  const uint32_t deadline = e.waits.timer_base + static_cast<uint32_t>(ms);
  BeginWait(e);
  PumpNoSleep(e);
  // The signed difference keeps the comparison right when the clock or the deadline wraps past
  // zero.
  while (static_cast<int32_t>(e.clock().NowMs() - deadline) < 0) {
    PumpNoSleep(e);
    if (WaitInterrupted(e)) return;
    AnimationTick(e);
  }
}

// False means either a right click or an interruption; a caller that must tell them apart can ask
// WaitInterrupted.
bool WaitLeftOrRightClick(Engine& e) {
  InputState& in = e.input;
  BeginWait(e);
  in.left_click_seen = in.right_click_seen = false;
  for (;;) {
    PumpNoSleep(e);
    if (ServeWaitTraps(e) || WaitInterrupted(e)) return false;
    if (in.left_click_seen) {
      in.left_click_seen = false;
      NoteStoppedTrap(e, true);
      return true;
    }
    if (in.right_click_seen) {
      in.right_click_seen = false;
      NoteStoppedTrap(e, false);
      return false;
    }
    AnimationTick(e);
  }
}

// ------------------------------------------------------------------- reset

void InitWaitSubsystem(Engine& e) {
  RegisterResetStep(e, 6, "mouse pointer", [](Engine& en) {
    // With no pointer file set, the host still has its own pointer and is not called.
    if (en.waits.pointer_file.empty()) return;
    en.waits.pointer_file.clear();
    if (en.host) en.host->SetPointerImage(nullptr, 0, 0);
  });
  RegisterResetStep(e, 9, "wait cursors", [](Engine& en) {
    // The default cursor files are optional: a missing one draws nothing.
    TolerantLoading tolerant(en.graphics);
    const char* specs[2] = {kDefaultClickCursor, kDefaultPageCursor};
    for (int i = 0; i < 2; ++i) {
      WaitCursor& c = en.waits.cursors[i];
      c.spec = specs[i];
      LoadImage(en, c.image, c.spec);
    }
  });
}

}  // namespace tvl
