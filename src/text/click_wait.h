// The waits of the engine where it stops for the player: the click wait of
// text (the '@' click wait and the '\' page wait, and the `click` command),
// timed delays, and the player-facing input modes they honour (skip mode,
// the skip key, auto mode, auto click). Every wait pumps the window messages
// itself, runs the animation tick, serves the click and timer traps, and
// returns at once when the window closes (EngineExit propagates).
//
// How the text output engine uses this module
// -------------------------------------------
// At an '@' or '\' marker (after its own textgosub handling):
//
//     e.waits.line_chars = <characters of the current text line>;  // auto mode, negative time
//     if (TextClickWait(e, '@', pen_x, pen_y)) return;   // interrupted: leave the line at once
//
// TextClickWait selects the click cursor (for '@', cursor 0, selector 1) or
// the page cursor (for '\', cursor 1, selector 2), places it at the pen plus
// the `setcursor` offset (or at the `abssetcursor` position), runs
// ClickWait, and returns true when the wait was abandoned (a trap jumped, a
// right-click subroutine started, a reset or load was requested, or the
// wait-cancel flag is set). The caller then clears the wait-cancel flag
// (ClearWaitCancel) and returns from the text engine; the read position is
// already where the script continues.
//
// Inline delays: "!w" is TimedDelay(e, n, false) and "!d" is
// TimedDelay(e, n, true); DelayEnd::Abandoned means the same as a true
// result of TextClickWait.
//
// Character pacing: the skip key is SkipKeyHeld(e); SkipActive(e) is "skip
// mode or the skip key" (the debug caption "---", the pacing test).
//
// Click sounds: `clickvoice` stores its two files in e.waits.click_voice[0]
// (click wait) and [1] (page wait); the click wait plays them through
// e.waits.play_sound_hook.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "graphics/image.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

constexpr char kDefaultClickCursor[] = ":l/3,160,2;cursor0.bmp";
constexpr char kDefaultPageCursor[] = ":l/3,160,2;cursor1.bmp";
constexpr int32_t kDefaultAutoModeTime = 1000;  // ms

// One of the two wait cursors of setcursor / abssetcursor.
struct WaitCursor {
  std::string spec;
  ImageRecord image;
  bool relative = true;  // setcursor: offset from the text end; abssetcursor: screen position
  int32_t x = 0, y = 0;
};

// The key reports the button wait gives until the next btndef (getenter and
// getfunction live in InputState, because the window procedure reads them).
struct KeyReports {
  bool page = false;     // getpage: Page Up and Page Down
  bool page_up = false;  // getpageup: Page Up only
  bool tab = false;
  bool insert = false;
  bool zxc = false;
  bool cursor = false;    // arrow keys
  bool skip_off = false;  // a change of skip or auto mode
  bool esc_out = false;   // escoutcursor: Escape moves the pointer there
  int32_t esc_x = 0, esc_y = 0;
};

struct WaitState {
  // The cursor of the running click wait: 0 none, 1 click cursor (cursor 0),
  // 2 page cursor (cursor 1), and its screen position; set by the caller.
  int cursor_selector = 0;
  int32_t cursor_x = 0, cursor_y = 0;
  WaitCursor cursors[2];
  std::string click_voice[2];  // clickvoice: click wait, page wait

  uint32_t timer_base = 0;                       // resettimer
  int32_t auto_time = kDefaultAutoModeTime;      // auto mode: ms, or -ms per character
  int32_t auto_time_min = 0, auto_time_max = 0;  // automode_time2: the auto-speed dialog's range
  uint32_t auto_click_ms = 0;                    // autoclick interval
  int32_t line_chars = 0;      // characters of the current text line (set by the text engine)
  int32_t rclick_enabled = 1;  // rmode: right clicks act only while this is not 0

  KeyReports reports;

  // Why the last wait ended early; see TextClickWait. Every wait clears
  // abandoned and load_happened when it begins.
  bool abandoned = false;      // a trap jumped or a subroutine was started from the wait
  bool wait_cancel = false;    // set by menu actions that cancel the running wait
  bool load_happened = false;  // a load from a wait's menu (set by the slot menu)

  // The custom window pointer of mousecursor (empty: the standard arrow).
  std::string pointer_file;

  // Hooks of the later subsystems; each is optional.
  // True while the voice (channel 0, or the music player's voice) plays.
  std::function<bool(Engine&)> voice_playing_hook;
  // Plays a click sound once on the sound-effect channel.
  std::function<void(Engine&, const std::string& file)> play_sound_hook;
  // Right-click mode 1: the system menu; mode -1: the lookback.
  std::function<void(Engine&)> system_menu_hook;
  std::function<void(Engine&)> lookback_hook;  // also the wheel turned away from the player
  // Writes the persistent files other than the read-text flags (global
  // variables, environment data, logs); called once per long wait.
  std::function<void(Engine&)> write_persistent_hook;
};

// ------------------------------------------------------------------ waits

// The click wait. Uses e.waits.cursor_selector and cursor_x/y; clears the
// selector when it ends. Returns true when the wait was abandoned (see
// WaitInterrupted); false when it ended normally (click, key, skip, auto).
bool ClickWait(Engine& e);

// Selects and places the cursor for the text marker ('@' or '\\') with the
// pen at (pen_x, pen_y), then runs ClickWait.
bool TextClickWait(Engine& e, char marker, int32_t pen_x, int32_t pen_y);
// Sets the selector and the cursor position for the marker without waiting.
void PlaceWaitCursor(Engine& e, char marker, int32_t pen_x, int32_t pen_y);

enum class DelayEnd { Elapsed, Ended, Abandoned };
// The timed delay: not clickable, only Enter pressed and released ends it
// early; clickable, a left click, the skip key and skip mode end it too.
DelayEnd TimedDelay(Engine& e, uint32_t ms, bool clickable);

// Waits until the timer base + ms (resettimer / waittimer); nothing ends it.
void WaitTimer(Engine& e, int32_t ms);
// Waits for a left (true) or right (false) click.
bool WaitLeftOrRightClick(Engine& e);

// --------------------------------------------------------------- the modes

// Ctrl held (Ctrl and Alt with ctrlalt) while the window has the focus.
bool SkipKeyHeld(Engine& e);
// Skip mode on or the skip key held.
bool SkipActive(Engine& e);
// The menu's "skip to the next choice": skip mode on, unless read-flag mode
// is on and the read position has not been read.
void StartSkipMode(Engine& e);
// Auto mode may end a wait begun at start (voice silent, time passed).
bool AutoModeDue(Engine& e, uint32_t start);
// Auto click ends a wait begun at start.
bool AutoClickDue(Engine& e, uint32_t start);

// A reset or load was requested, the wait was abandoned or cancelled: the
// caller of a wait must return at once.
bool WaitInterrupted(const Engine& e);
void ClearWaitCancel(Engine& e);

// A right click (or Escape) in a wait: mode 2 calls the rgosub label as a
// subroutine (and abandons the wait), mode 1 opens the system menu, mode -1
// the lookback; nothing in mode -2 or while rmode is off. True when the
// subroutine was started.
bool HandleRightClick(Engine& e);

// The click and timer traps served from inside a wait; true when one jumped
// (the wait is then abandoned). A stopped click trap is left to the wait.
bool ServeWaitTraps(Engine& e);

// Writes the persistent data (read-text flags, then the hook's files).
void WritePersistentData(Engine& e);

// The button wait's key reports off (btndef).
void ClearKeyReports(Engine& e);

// Game-state reset steps (mouse pointer, wait cursors) of this module.
void InitWaitSubsystem(Engine& e);

// The pointer file of mousecursor: an icon or cursor file (the largest image
// of its directory; PNG or DIB images with their AND masks or alpha) or the
// first frame of an animated cursor, as a 32-bit picture with its hot spot.
// False for anything else or a damaged file.
bool DecodePointerFile(const uint8_t* data, size_t size, Surface* out, int* hot_x, int* hot_y);

}  // namespace tvl
