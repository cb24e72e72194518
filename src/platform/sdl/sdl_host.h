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

class SdlHost final : public Host {
 public:
  SdlHost();
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Queues a menu command; PollEvent returns it as EventKind::Menu.
  void PostMenuCommand(int id);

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
