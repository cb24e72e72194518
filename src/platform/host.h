// The window and input side of the platform boundary. The engine sees only
// this interface; the SDL host and the headless host implement it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/surface.h"
#include "platform/ui.h"

namespace tvl {

class Audio;

enum class Key : int {
  Unknown = 0,
  Enter, Space, Escape, Tab, Up, Down, Left, Right, PageUp, PageDown, Insert,
  Ctrl, Alt, Shift,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  D0, D1, D2, D3, D4, D5, D6, D7, D8, D9,
  Count
};

// Parses the key names of the event script and returns their canonical name.
Key KeyFromName(const std::string& name);
const char* KeyName(Key k);

enum class EventKind : int {
  None = 0,
  MouseMove,
  LeftDown,
  LeftUp,
  RightDown,
  RightUp,
  Wheel,     // wheel: > 0 away from the player
  KeyDown,   // key
  KeyUp,     // key
  Char,      // ch: character code (ASCII, or the game's code page bytes)
  Menu,      // menu_id
  Close,     // the player closes the window
  Timer,     // the 30 ms maintenance timer
  Paint,     // the window needs its picture again
};

struct HostEvent {
  EventKind kind = EventKind::None;
  int x = 0, y = 0;  // pointer position in screen pixels (mouse events)
  Key key = Key::Unknown;
  uint32_t ch = 0;
  int menu_id = 0;
  int wheel = 0;
};

// Thrown by the headless host when virtual time reaches the --max-ms limit;
// the top of the engine ends the run with exit code 3.
struct HostTimeLimit {};

enum class MsgKind { Ok, YesNo, OkCancel };
enum class MsgIcon { None, Info, Warning, Error, Question };
enum class MsgAnswer { Ok, Cancel, Yes, No };

class Host {
 public:
  virtual ~Host() = default;

  virtual Clock& clock() = 0;
  virtual bool IsHeadless() const = 0;

  // Creates the (not yet shown) window with a client area of the screen size.
  virtual bool Open(int width, int height, std::string* error) = 0;
  virtual void Show() = 0;
  // The screen size changed (first-line directive): resize and re-centre.
  virtual void SetScreenSize(int width, int height) = 0;
  virtual void SetTitle(const std::string& utf8) = 0;

  // Takes at most one event; false when the queue is empty. Never blocks.
  virtual bool PollEvent(HostEvent* ev) = 0;
  // Is an event of this kind waiting in the queue? / remove the first one.
  virtual bool PeekQueued(EventKind kind) = 0;
  virtual bool DropQueued(EventKind kind) = 0;
  // Removes every queued event of the kind.
  virtual void DropAllQueued(EventKind kind) = 0;
  // Takes the first queued event that cannot wait for the script's next
  // wait (a close request or a repaint), reading what the window system has
  // first; every other event stays queued in its order. False when none.
  virtual bool TakeUrgent(HostEvent* /*ev*/) { return false; }

  virtual bool IsKeyDown(Key key) = 0;
  virtual void GetPointer(int* x, int* y) = 0;
  virtual void SetPointer(int x, int y) = 0;
  // The left mouse button is held (read live, like the keys).
  virtual bool IsLeftButtonDown() { return false; }
  // The window's pointer: a 32-bit picture (blue, green, red, alpha bytes;
  // alpha 255 opaque) or a 24-bit opaque one, with its hot spot; nullptr
  // gives the standard arrow back.
  virtual void SetPointerImage(const Surface* /*image*/, int /*hot_x*/, int /*hot_y*/) {}

  // Starts/stops the periodic maintenance timer (EventKind::Timer).
  virtual void StartTimer(uint32_t period_ms) = 0;
  virtual void StopTimer() = 0;

  // Copies a rectangle of the display surface to the window.
  virtual void Present(const Surface& display, const Rect& area) = 0;
  // A frame that is drawn only when something looks at it.
  class FrameSource {
   public:
    virtual ~FrameSource() = default;
    // Draws the frame into *out (the presented area at least).
    virtual void DrawFrame(Surface* out) = 0;
  };
  // True when the host can take frames through PresentDeferred (a host whose
  // frames are seen at once, a real window, says no).
  virtual bool DefersFrames() const { return false; }
  // Shows the frame src draws over area; the host draws it when it needs the
  // pixels. src must stay valid and draw the same bytes until the next
  // Present, PresentDeferred or ResolveDeferred.
  virtual void PresentDeferred(FrameSource* /*src*/, const Rect& /*area*/) {}
  // Draws a deferred frame now, so that its source may go.
  virtual void ResolveDeferred() {}
  // What the window shows now (the pictures Present put there), for the
  // commands that copy the window itself; false when the host keeps none.
  virtual bool WindowPicture(Surface* /*out*/) { return false; }

  // Modal message box; texts are UTF-8. The headless host answers from the
  // event script's queued answers or with the default (Ok / Yes).
  virtual MsgAnswer MessageBox(const std::string& title, const std::string& text,
                               MsgKind kind, MsgIcon icon) = 0;

  // The first game controller: is one attached, axis i (0 = x, 1 = y) in
  // -100 ... 100, button i (0 ... 7) as 0 or 128. Hosts without one keep these.
  virtual bool JoyAvailable() { return false; }
  virtual int JoyAxis(int /*i*/) { return 0; }
  virtual int JoyButton(int /*i*/) { return 0; }

  // --- The host's own user interface (platform/ui.h) ---
  // Puts this menu bar on the window (the host keeps a copy; call again after
  // every change, e.g. a check mark); nullptr takes the menu bar away.
  virtual void SetMenuBar(const MenuBar* /*bar*/) {}
  // Runs a modal dialog until handlers.on_button returns true; `spec` then
  // holds the final values. Hosts without dialogs press Escape at once.
  virtual void RunDialog(DialogSpec& spec, const DialogHandlers& handlers) {
    if (handlers.on_button) handlers.on_button(spec, kDialogEscape);
  }
  // The edit field over the game picture: shown with the focus by Begin,
  // read by Poll (the text now, and how the input ended since the last
  // call; None while the player is still typing), taken away by End. Escape
  // in a non-empty field empties it without ending the input (the host
  // does that); Escape in an empty field ends it.
  virtual bool BeginTextField(const TextFieldSpec& /*spec*/) { return false; }
  virtual TextFieldEnd PollTextField(std::string* /*text*/) { return TextFieldEnd::Escape; }
  virtual void SetTextFieldText(const std::string& /*text*/) {}
  virtual void EndTextField() {}
  // The modeless debug window: its trace text and its single-step check box.
  virtual void ShowDebugWindow(bool /*shown*/) {}
  virtual void SetDebugText(const std::string& /*text*/) {}
  virtual bool DebugStepChecked() { return false; }
  // Full screen: the picture scaled to the display, aspect kept, letterboxed.
  // SetFullScreen is false when the mode could not be entered.
  virtual bool SetFullScreen(bool /*on*/) { return false; }
  virtual bool IsFullScreen() { return false; }
  virtual void Minimize() {}
  virtual void SetScaleMode(ScaleMode /*mode*/) {}

  // The sound device and the music stream (platform/audio.h); nullptr when
  // the host has none, and then every sound stays silent.
  virtual Audio* audio() { return nullptr; }
};

}  // namespace tvl
