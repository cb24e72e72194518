// The SDL host: one real window showing the screen picture scaled with its
// aspect ratio kept (black bars around it), pointer coordinates mapped back
// to screen pixels, the maintenance timer, message boxes and the first game
// controller. SDL types are only forward-declared here, so code outside the
// platform layer can hold an SdlHost without including SDL.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_GameController;
struct SDL_Cursor;
union SDL_Event;

namespace tvl {

class SdlAudio;

// Where a screen of screen_w x screen_h goes inside an area of area_w x area_h:
// as large as fits with the aspect ratio kept, centred. Empty when either size
// is not positive.
Rect LetterboxRect(int area_w, int area_h, int screen_w, int screen_h);

// A point of a window of win_w x win_h (window coordinates) as the screen
// pixel under it; points on the bars or outside the window are clamped to the
// nearest screen pixel.
void WindowToScreen(int win_w, int win_h, int screen_w, int screen_h, int wx, int wy, int* sx,
                    int* sy);

// The window point at the centre of screen pixel (sx, sy), which is clamped to
// the screen first.
void ScreenToWindow(int win_w, int win_h, int screen_w, int screen_h, int sx, int sy, int* wx,
                    int* wy);

// Where the picture goes inside an area of area_w x area_h: sharp is the
// largest whole multiple of the screen that fits (when at least 1x fits),
// smooth the largest fit with the aspect ratio kept; centred either way.
Rect PictureRect(int area_w, int area_h, int screen_w, int screen_h, ScaleMode mode);

// A point of the area as the screen pixel under it, for a picture drawn at
// `pic` (a PictureRect); points beside the picture clamp to its edge pixels.
void AreaToScreen(const Rect& pic, int screen_w, int screen_h, int px, int py, int* sx, int* sy);
// The area point at the centre of screen pixel (sx, sy) drawn at `pic`.
void ScreenToArea(const Rect& pic, int screen_w, int screen_h, int sx, int sy, int* px, int* py);

// The whole multiple of the screen size the window opens at: the display's
// density factor (1 on ordinary displays, 2 on a 4K monitor), lowered until
// n * screen_w fits the usable width and n * screen_h plus `extra_h` (menu
// bar and title bar) the usable height; at least 1.
int ChooseWindowScale(int usable_w, int usable_h, int screen_w, int screen_h, int extra_h,
                      int density);

// Bytes a UTF-8 text takes in the games' double-byte code pages: ASCII and
// half-width katakana one byte, every other character two.
int CodePageBytes(const std::string& utf8);

struct SdlUi;

class SdlHost final : public Host {
 public:
  SdlHost();
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Queues a menu command; PollEvent returns it as EventKind::Menu.
  void PostMenuCommand(int id);

  // The height in window points of the menu bar above the picture (0 when
  // there is none or in full screen), and where the picture is drawn in
  // renderer output pixels.
  int MenuBarHeight() const;
  Rect PictureArea() const;
  // Runs the user interface until the input waiting for it is handled (the
  // tests' synthetic clicks take effect without a game loop).
  void PumpUi();
  // The line height of the interface's font in output pixels (0 without it).
  float UiFontPixels() const;

  // For the menu bar and dialogs drawn over the picture.
  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }

  // Host
  Clock& clock() override { return clock_; }
  bool IsHeadless() const override { return false; }
  bool Open(int width, int height, std::string* error) override;
  void Show() override;
  void SetScreenSize(int width, int height) override;
  void SetTitle(const std::string& utf8) override;
  bool PollEvent(HostEvent* ev) override;
  bool PeekQueued(EventKind kind) override;
  bool DropQueued(EventKind kind) override;
  void DropAllQueued(EventKind kind) override;
  bool TakeUrgent(HostEvent* ev) override;
  bool IsKeyDown(Key key) override;
  void GetPointer(int* x, int* y) override;
  void SetPointer(int x, int y) override;
  bool IsLeftButtonDown() override;
  void SetPointerImage(const Surface* image, int hot_x, int hot_y) override;
  void StartTimer(uint32_t period_ms) override;
  void StopTimer() override;
  void Present(const Surface& display, const Rect& area) override;
  bool WindowPicture(Surface* out) override;
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgKind kind,
                       MsgIcon icon) override;
  bool JoyAvailable() override;
  int JoyAxis(int i) override;
  int JoyButton(int i) override;
  // SDL2_mixer (platform/sdl/sdl_audio.h), created on first use.
  Audio* audio() override;

  void SetMenuBar(const MenuBar* bar) override;
  void RunDialog(DialogSpec& spec, const DialogHandlers& handlers) override;
  bool BeginTextField(const TextFieldSpec& spec) override;
  TextFieldEnd PollTextField(std::string* text) override;
  void SetTextFieldText(const std::string& text) override;
  void EndTextField() override;
  void ShowDebugWindow(bool shown) override;
  void SetDebugText(const std::string& text) override;
  bool DebugStepChecked() override;
  bool SetFullScreen(bool on) override;
  bool IsFullScreen() override;
  void Minimize() override;
  void SetScaleMode(ScaleMode mode) override;

 private:
  static uint32_t TimerCallback(uint32_t interval, void* param);

  void Shutdown();
  bool CreateTexture(int width, int height, std::string* error);
  void Redraw();
  void Drain();
  void Translate(const SDL_Event& e);
  void Queue(const HostEvent& ev);
  void Taken(const HostEvent& ev);
  void MapPointer(int wx, int wy, int* sx, int* sy) const;
  void OpenFirstController();

  // The user interface (sdl_ui.cpp).
  bool UiInit();
  void UiShutdown();
  bool UiActive() const;  // anything of the interface to draw
  void UiFrame();         // one ImGui frame over the picture (inside Redraw)
  bool UiTakesMouse(int wx, int wy) const;
  bool UiTakesKeyboard() const;
  void UiFeed(const SDL_Event& e);
  void UiBuildFonts();
  void ModalPump();
  MsgAnswer UiMessageBox(const std::string& title, const std::string& text, MsgKind kind,
                         MsgIcon icon);
  void ResizeForLayout();
  void FitToDisplay();
  bool UiKey(const SDL_Event& e);  // Enter, Tab, Escape of dialogs and the field
  int WindowScaleFor(int width, int height) const;
  void OutputScale(float* sx, float* sy) const;

  RealClock clock_;
  std::unique_ptr<SdlAudio> audio_;
  uint32_t sdl_subsystems_ = 0;  // what Open initialised, released by Shutdown
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  _SDL_GameController* pad_ = nullptr;
  SDL_Cursor* pointer_ = nullptr;  // the custom pointer of SetPointerImage
  int linear_scaling_ = -1;  // texture scale mode last set (-1: not yet)
  bool open_ = false;
  bool shown_ = false;
  int screen_w_ = 640, screen_h_ = 480;
  Surface window_copy_;  // what the texture holds, for WindowPicture
  std::string title_;

  std::unique_ptr<SdlUi> ui_;
  ScaleMode scale_mode_ = ScaleMode::Sharp;
  bool fullscreen_ = false;
  int window_scale_ = 1;  // whole multiple of the screen the window opened at
  // The Enter (or F11) that made Alt+Enter / F11 is held: its key-up and
  // its key state never reach the game.
  bool swallow_enter_ = false;
  bool swallow_f11_ = false;
  // Where a mouse button went down: the interface keeps its release.
  bool ui_mouse_capture_ = false;
  bool in_redraw_ = false;
  bool ui_failed_ = false;  // the interface could not start: not tried again

  // Translated events not yet taken. SDL events are translated in arrival
  // order, so kind-based peeks and drops work on this one list.
  std::deque<HostEvent> queue_;
  int pointer_x_ = 0, pointer_y_ = 0;

  uint32_t timer_event_ = 0;  // SDL user event types
  uint32_t menu_event_ = 0;
  int timer_id_ = 0;
  // Set by the timer thread when it pushes a timer event, cleared when that
  // event leaves the SDL queue: a slow engine finds one tick, not a backlog.
  std::atomic<bool> timer_pending_{false};
  std::atomic<int> timer_generation_{0};
};

}  // namespace tvl
