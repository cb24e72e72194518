#include "platform/sdl/sdl_host.h"

#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_ui.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/signals.h"

namespace tvl {

namespace {

constexpr int kWheelNotch = 120;  // wheel delta of one notch, as window systems report it
constexpr int kFullScreenToggle = 40029;  // the menu command of Alt+Enter and F11
constexpr int kTitleBarAllowance = 40;    // window points a title bar may take

// The display's density as a whole factor: 2 on a 4K desktop monitor (about
// 192 dots per inch, or 2000 pixels high and more), 1 on ordinary ones.
int DisplayDensity(int display) {
  int density = 1;
  float ddpi = 0, hdpi = 0, vdpi = 0;
  if (SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0) {
    density = std::max(1, static_cast<int>(std::lround(hdpi / 96.0f - 0.25f)));
  }
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.h >= 2000) density = std::max(density, 2);
  return std::min(density, 4);
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The window offset nearest to the centre of screen pixel s when `screen`
// pixels span `span` window points, kept inside the pixel where it has a
// window point of its own.
int PixelCentre(int64_t s, int64_t span, int64_t screen) {
  const int64_t centre = FloorDiv((2 * s + 1) * span, 2 * screen);
  const int64_t first = CeilDiv(s * span, screen);
  const int64_t last = CeilDiv((s + 1) * span, screen) - 1;
  if (last < first) return static_cast<int>(centre);
  return static_cast<int>(std::clamp(centre, first, last));
}

Key KeyFromSdl(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) {
    return static_cast<Key>(static_cast<int>(Key::A) + (sym - SDLK_a));
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) {
    return static_cast<Key>(static_cast<int>(Key::D0) + (sym - SDLK_0));
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) {
    return static_cast<Key>(static_cast<int>(Key::F1) + (sym - SDLK_F1));
  }
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return Key::Ctrl;
    case SDLK_LALT:
    case SDLK_RALT: return Key::Alt;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return Key::Shift;
    default: return Key::Unknown;
  }
}

// Keys that text input does not report but the engine reads as characters.
uint32_t CharOfKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_TAB: return 9;
    case SDLK_BACKSPACE: return 8;
    default: return 0;
  }
}

// The scancodes whose state makes up the key; up to two (left and right).
int ScancodesOf(Key key, SDL_Scancode out[2]) {
  int k = static_cast<int>(key);
  if (k >= static_cast<int>(Key::A) && k <= static_cast<int>(Key::Z)) {
    // Letters follow the keyboard layout, as key codes do.
    out[0] = SDL_GetScancodeFromKey(SDLK_a + (k - static_cast<int>(Key::A)));
    return out[0] == SDL_SCANCODE_UNKNOWN ? 0 : 1;
  }
  if (k >= static_cast<int>(Key::D0) && k <= static_cast<int>(Key::D9)) {
    out[0] = SDL_GetScancodeFromKey(SDLK_0 + (k - static_cast<int>(Key::D0)));
    return out[0] == SDL_SCANCODE_UNKNOWN ? 0 : 1;
  }
  if (k >= static_cast<int>(Key::F1) && k <= static_cast<int>(Key::F12)) {
    out[0] = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (k - static_cast<int>(Key::F1)));
    return 1;
  }
  auto one = [&](SDL_Scancode a) { out[0] = a; return 1; };
  auto two = [&](SDL_Scancode a, SDL_Scancode b) { out[0] = a; out[1] = b; return 2; };
  switch (key) {
    case Key::Enter: return two(SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER);
    case Key::Space: return one(SDL_SCANCODE_SPACE);
    case Key::Escape: return one(SDL_SCANCODE_ESCAPE);
    case Key::Tab: return one(SDL_SCANCODE_TAB);
    case Key::Up: return one(SDL_SCANCODE_UP);
    case Key::Down: return one(SDL_SCANCODE_DOWN);
    case Key::Left: return one(SDL_SCANCODE_LEFT);
    case Key::Right: return one(SDL_SCANCODE_RIGHT);
    case Key::PageUp: return one(SDL_SCANCODE_PAGEUP);
    case Key::PageDown: return one(SDL_SCANCODE_PAGEDOWN);
    case Key::Insert: return one(SDL_SCANCODE_INSERT);
    case Key::Ctrl: return two(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
    case Key::Alt: return two(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
    case Key::Shift: return two(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
    default: return 0;
  }
}

}  // namespace

Rect LetterboxRect(int area_w, int area_h, int screen_w, int screen_h) {
  Rect r;
  if (area_w <= 0 || area_h <= 0 || screen_w <= 0 || screen_h <= 0) return r;
  const int64_t aw = area_w, ah = area_h, sw = screen_w, sh = screen_h;
  if (aw * sh <= ah * sw) {  // the area is relatively taller: bars above and below
    r.w = area_w;
    r.h = static_cast<int>(std::clamp<int64_t>((aw * sh + sw / 2) / sw, 1, ah));
  } else {  // relatively wider: bars left and right
    r.h = area_h;
    r.w = static_cast<int>(std::clamp<int64_t>((ah * sw + sh / 2) / sh, 1, aw));
  }
  r.x = (area_w - r.w) / 2;
  r.y = (area_h - r.h) / 2;
  return r;
}

void AreaToScreen(const Rect& d, int screen_w, int screen_h, int px, int py, int* sx, int* sy) {
  if (d.Empty() || screen_w <= 0 || screen_h <= 0) {
    *sx = 0;
    *sy = 0;
    return;
  }
  const int64_t x = FloorDiv((static_cast<int64_t>(px) - d.x) * screen_w, d.w);
  const int64_t y = FloorDiv((static_cast<int64_t>(py) - d.y) * screen_h, d.h);
  *sx = static_cast<int>(std::clamp<int64_t>(x, 0, screen_w - 1));
  *sy = static_cast<int>(std::clamp<int64_t>(y, 0, screen_h - 1));
}

void ScreenToArea(const Rect& d, int screen_w, int screen_h, int sx, int sy, int* px, int* py) {
  if (d.Empty() || screen_w <= 0 || screen_h <= 0) {
    *px = 0;
    *py = 0;
    return;
  }
  *px = d.x + PixelCentre(std::clamp(sx, 0, screen_w - 1), d.w, screen_w);
  *py = d.y + PixelCentre(std::clamp(sy, 0, screen_h - 1), d.h, screen_h);
}

void WindowToScreen(int win_w, int win_h, int screen_w, int screen_h, int wx, int wy, int* sx,
                    int* sy) {
  AreaToScreen(LetterboxRect(win_w, win_h, screen_w, screen_h), screen_w, screen_h, wx, wy, sx, sy);
}

void ScreenToWindow(int win_w, int win_h, int screen_w, int screen_h, int sx, int sy, int* wx,
                    int* wy) {
  ScreenToArea(LetterboxRect(win_w, win_h, screen_w, screen_h), screen_w, screen_h, sx, sy, wx, wy);
}

Rect PictureRect(int area_w, int area_h, int screen_w, int screen_h, ScaleMode mode) {
  if (mode == ScaleMode::Sharp && screen_w > 0 && screen_h > 0) {
    const int n = std::min(area_w / screen_w, area_h / screen_h);
    if (n >= 1) {
      Rect r;
      r.w = n * screen_w;
      r.h = n * screen_h;
      r.x = (area_w - r.w) / 2;
      r.y = (area_h - r.h) / 2;
      return r;
    }
  }
  return LetterboxRect(area_w, area_h, screen_w, screen_h);
}

int ChooseWindowScale(int usable_w, int usable_h, int screen_w, int screen_h, int extra_h,
                      int density) {
  if (screen_w <= 0 || screen_h <= 0) return 1;
  int n = std::max(1, density);
  while (n > 1 && (n * screen_w > usable_w || n * screen_h + extra_h > usable_h)) --n;
  return n;
}

int CodePageBytes(const std::string& utf8) {
  int bytes = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      bytes += 1;
      i += 1;
      continue;
    }
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    uint32_t cp = 0;
    if (len == 3 && i + 2 < utf8.size()) {
      cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
    }
    bytes += (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2;
    i += len;
  }
  return bytes;
}

SdlHost::SdlHost() = default;

SdlHost::~SdlHost() {
  audio_.reset();
  Shutdown();
}

Audio* SdlHost::audio() {
  if (!audio_) audio_ = std::make_unique<SdlAudio>();
  return audio_.get();
}

void SdlHost::Shutdown() {
  StopTimer();
  if (pointer_) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(pointer_);
    pointer_ = nullptr;
  }
  if (pad_) {
    SDL_GameControllerClose(pad_);
    pad_ = nullptr;
  }
  UiShutdown();
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (sdl_subsystems_ != 0) {
    // Unless another module holds the timer subsystem, this joins the timer
    // thread, so no callback still running can touch this object afterwards.
    SDL_QuitSubSystem(sdl_subsystems_);
    sdl_subsystems_ = 0;
    // Audio may still be running on its own subsystem; the last user quits SDL.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  queue_.clear();
  open_ = false;
  ui_failed_ = false;
  shown_ = false;
  fullscreen_ = false;
  swallow_enter_ = swallow_f11_ = false;
  ui_mouse_capture_ = false;
  linear_scaling_ = -1;
}

bool SdlHost::Open(int width, int height, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
    Shutdown();
    return false;
  };
  if (width <= 0 || height <= 0) {
    if (error) *error = "invalid screen size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  if (open_) {
    SetScreenSize(width, height);
    return true;
  }
  screen_w_ = width;
  screen_h_ = height;

  // Closing the window must give one Close event, not a window close and a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // SIGINT and SIGTERM end the game in order without the quit question
  // (platform/signals.h), not as a window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // The input method shows its own candidate list; the composition is drawn
  // at the caret by the interface.
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");

  const uint32_t needed = SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS;
  if (SDL_InitSubSystem(needed) != 0) return fail("cannot initialise SDL");
  sdl_subsystems_ = needed;
  // Without a display SDL falls back to a driver that shows nothing; a game
  // that cannot be seen must not start unless that driver was asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      (!wanted || !*wanted)) {
    if (error) *error = "no display to open the window on";
    Shutdown();
    return false;
  }
  // A missing controller subsystem only means no joypad.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) sdl_subsystems_ |= SDL_INIT_GAMECONTROLLER;

  const Uint32 base = SDL_RegisterEvents(2);
  if (base == static_cast<Uint32>(-1)) return fail("cannot register SDL events");
  timer_event_ = base;
  menu_event_ = base + 1;

  window_scale_ = WindowScaleFor(width, height);
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             width * window_scale_, height * window_scale_,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) return fail("cannot create the window");
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) return fail("cannot create a renderer");
  std::string texture_error;
  if (!CreateTexture(width, height, &texture_error)) {
    if (error) *error = texture_error;
    Shutdown();
    return false;
  }
  SDL_StartTextInput();
  if (sdl_subsystems_ & SDL_INIT_GAMECONTROLLER) OpenFirstController();
  open_ = true;
  return true;
}

int SdlHost::WindowScaleFor(int width, int height) const {
  int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (display < 0) display = 0;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return 1;
  const int density = DisplayDensity(display);
  // Room for the title bar and the menu bar at the display's density.
  const int extra = density * (kTitleBarAllowance + 28);
  return ChooseWindowScale(usable.w, usable.h, width, height, extra, density);
}

void SdlHost::OutputScale(float* sx, float* sy) const {
  *sx = 1;
  *sy = 1;
  if (!window_ || !renderer_) return;
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0 || ww <= 0 || wh <= 0) return;
  *sx = static_cast<float>(ow) / ww;
  *sy = static_cast<float>(oh) / wh;
}

int SdlHost::MenuBarHeight() const {
  if (!ui_ || !ui_->ready || !ui_->has_menu || fullscreen_) return 0;
  float ox = 1, oy = 1;
  OutputScale(&ox, &oy);
  return static_cast<int>(std::ceil(ui_->bar_px / oy));
}

Rect SdlHost::PictureArea() const {
  int ow = screen_w_, oh = screen_h_;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  float ox = 1, oy = 1;
  OutputScale(&ox, &oy);
  const int top = std::min(oh, static_cast<int>(std::lround(MenuBarHeight() * oy)));
  Rect r = PictureRect(ow, oh - top, screen_w_, screen_h_, scale_mode_);
  r.y += top;
  return r;
}

void SdlHost::ResizeForLayout() {
  if (!window_ || fullscreen_) return;
  SDL_SetWindowSize(window_, screen_w_ * window_scale_, screen_h_ * window_scale_ + MenuBarHeight());
  int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

bool SdlHost::CreateTexture(int width, int height, std::string* error) {
  if (texture_) SDL_DestroyTexture(texture_);
  linear_scaling_ = -1;
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (!texture_) {
    if (error) *error = std::string("cannot create the screen texture: ") + SDL_GetError();
    return false;
  }
  // Start black: a streaming texture's first contents are undefined.
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < height; ++y) {
      std::memset(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, 0,
                  static_cast<size_t>(width) * 3);
    }
    SDL_UnlockTexture(texture_);
  }
  return true;
}

void SdlHost::Show() {
  if (!window_) return;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  shown_ = true;
  Redraw();
}

void SdlHost::SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  screen_w_ = width;
  screen_h_ = height;
  if (!open_) return;
  std::string error;
  if (!CreateTexture(width, height, &error)) std::fprintf(stderr, "torvellan: %s\n", error.c_str());
  window_scale_ = WindowScaleFor(width, height);
  ResizeForLayout();
  Redraw();
}

void SdlHost::SetTitle(const std::string& utf8) {
  title_ = utf8;
  if (window_) SDL_SetWindowTitle(window_, title_.c_str());
}

void SdlHost::MapPointer(int wx, int wy, int* sx, int* sy) const {
  float ox = 1, oy = 1;
  OutputScale(&ox, &oy);
  AreaToScreen(PictureArea(), screen_w_, screen_h_, static_cast<int>(std::floor(wx * ox)),
               static_cast<int>(std::floor(wy * oy)), sx, sy);
}

void SdlHost::Queue(const HostEvent& ev) {
  // Like the window systems do, moves and repaints that pile up merge.
  if (ev.kind == EventKind::MouseMove && !queue_.empty() &&
      queue_.back().kind == EventKind::MouseMove) {
    queue_.back() = ev;
    return;
  }
  if (ev.kind == EventKind::Paint || ev.kind == EventKind::Timer) {
    for (const HostEvent& q : queue_) {
      if (q.kind == ev.kind) return;
    }
  }
  queue_.push_back(ev);
}

void SdlHost::Translate(const SDL_Event& e) {
  HostEvent ev;
  ev.x = pointer_x_;
  ev.y = pointer_y_;
  SdlUi* ui = (ui_ && ui_->ready) ? ui_.get() : nullptr;
  UiModal* top = (ui && !ui->modals.empty()) ? ui->modals.back() : nullptr;
  auto close_request = [&]() {
    // Under a message box the close box answers it; under a dialog it
    // escapes the dialog, and the engine asks about quitting afterwards.
    if (top && top->is_message) {
      top->answer = top->msg_kind == MsgKind::YesNo ? MsgAnswer::No
                    : top->msg_kind == MsgKind::OkCancel ? MsgAnswer::Cancel
                                                         : MsgAnswer::Ok;
      top->done = true;
      return;
    }
    if (top) top->pressed.push_back(kDialogEscape);
    ev.kind = EventKind::Close;
    Queue(ev);
  };
  switch (e.type) {
    case SDL_QUIT:
      close_request();
      return;
    case SDL_WINDOWEVENT:
      if (window_ && e.window.windowID != SDL_GetWindowID(window_)) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_request();
          return;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          Redraw();
          ev.kind = EventKind::Paint;
          Queue(ev);
          return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys held when the focus went stay held for nobody.
          swallow_enter_ = swallow_f11_ = false;
          if (ui) {
            ui->alt_alone = false;
            ui->ui_keys.clear();
          }
          UiFeed(e);
          return;
        case SDL_WINDOWEVENT_LEAVE:
          UiFeed(e);
          return;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          FitToDisplay();
          return;
        default:
          return;
      }
    case SDL_DISPLAYEVENT:
      FitToDisplay();
      return;
    case SDL_MOUSEMOTION: {
      if (ui) {
        ui->last_wx = e.motion.x;
        ui->last_wy = e.motion.y;
        UiFeed(e);
        if (fullscreen_ && ui->has_menu) {
          // The menu bar of the full screen appears at the top edge.
          const bool show = e.motion.y < 20 || ui->popup_open;
          if (show != ui->fs_bar_shown) {
            ui->fs_bar_shown = show;
            ui->settle = 2;
          }
        }
        if (ui_mouse_capture_ || UiTakesMouse(e.motion.x, e.motion.y)) return;
      }
      MapPointer(e.motion.x, e.motion.y, &ev.x, &ev.y);
      ev.kind = EventKind::MouseMove;
      Queue(ev);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (ui) {
        ui->last_wx = e.button.x;
        ui->last_wy = e.button.y;
        UiFeed(e);
        if (down && UiTakesMouse(e.button.x, e.button.y)) {
          ui_mouse_capture_ = true;
          return;
        }
        if (!down && ui_mouse_capture_) {
          // The release of a press the interface took stays there.
          ui_mouse_capture_ = false;
          return;
        }
        if (down && e.button.button == SDL_BUTTON_LEFT && ui->field_active &&
            ui->field_end == TextFieldEnd::None) {
          ui->field_end = TextFieldEnd::Click;  // a click on the picture ends the field's input
        }
      }
      if (e.button.button == SDL_BUTTON_LEFT) {
        ev.kind = down ? EventKind::LeftDown : EventKind::LeftUp;
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        ev.kind = down ? EventKind::RightDown : EventKind::RightUp;
      } else {
        return;
      }
      MapPointer(e.button.x, e.button.y, &ev.x, &ev.y);
      Queue(ev);
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (ui && UiTakesMouse(ui->last_wx, ui->last_wy)) {
        UiFeed(e);
        return;
      }
      int y = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      if (y == 0) return;  // horizontal scrolling
      ev.kind = EventKind::Wheel;
      ev.wheel = y * kWheelNotch;
      Queue(ev);
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      const SDL_Keycode sym = e.key.keysym.sym;
      const bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
      const bool alt_key = sym == SDLK_LALT || sym == SDLK_RALT;
      // Alt+Enter and F11 switch the full screen; neither key reaches the
      // game, not even its release or its held state.
      if (down && ((enter && (e.key.keysym.mod & KMOD_ALT) != 0) || sym == SDLK_F11)) {
        if (enter) swallow_enter_ = true;
        else swallow_f11_ = true;
        if (ui) ui->alt_alone = false;
        if (!e.key.repeat) {
          ev.kind = EventKind::Menu;
          ev.menu_id = kFullScreenToggle;
          Queue(ev);
        }
        return;
      }
      if (!down && enter && swallow_enter_) {
        swallow_enter_ = false;
        return;
      }
      if (!down && sym == SDLK_F11 && swallow_f11_) {
        swallow_f11_ = false;
        return;
      }
      if (ui) {
        if (down) ui->alt_alone = alt_key && !e.key.repeat ? true : (alt_key && ui->alt_alone);
        if (!down && alt_key && ui->alt_alone && fullscreen_ && ui->has_menu) {
          // Alt pressed and released alone shows the full screen's menu bar.
          ui->fs_bar_shown = true;
          ui->settle = 2;
        }
        if (!down && alt_key) ui->alt_alone = false;
      }
      if (ui && !down && ui->ui_keys.erase(sym) != 0) {
        UiFeed(e);
        return;
      }
      if (ui && UiTakesKeyboard()) {
        if (down) ui->ui_keys.insert(sym);
        if (down && UiKey(e)) return;
        UiFeed(e);
        return;
      }
      if (ui && !down) UiFeed(e);  // releases keep the interface's key state right
      ev.key = KeyFromSdl(sym);
      if (ev.key != Key::Unknown) {
        ev.kind = down ? EventKind::KeyDown : EventKind::KeyUp;
        Queue(ev);
      }
      const uint32_t ch = down ? CharOfKey(sym) : 0;
      if (ch != 0) {
        HostEvent c;
        c.kind = EventKind::Char;
        c.x = pointer_x_;
        c.y = pointer_y_;
        c.ch = ch;
        Queue(c);
      }
      return;
    }
    case SDL_TEXTEDITING:
      if (ui && UiTakesKeyboard()) UiFeed(e);
      return;
    case SDL_TEXTINPUT: {
      if (ui && UiTakesKeyboard()) {
        UiFeed(e);
        return;
      }
      // ASCII only for now; other characters would need the game's code page.
      for (const char* p = e.text.text; p < e.text.text + sizeof(e.text.text) && *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x80) continue;
        ev.kind = EventKind::Char;
        ev.ch = b;
        Queue(ev);
      }
      return;
    }
    case SDL_CONTROLLERDEVICEADDED:
      if (!pad_) OpenFirstController();
      return;
    case SDL_CONTROLLERDEVICEREMOVED:
      if (pad_ && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_)) == e.cdevice.which) {
        SDL_GameControllerClose(pad_);
        pad_ = nullptr;
        OpenFirstController();
      }
      return;
    case SDL_RENDER_DEVICE_RESET:
      // The texture is gone with the device; the engine presents the screen again.
      if (renderer_) {
        std::string error;
        if (!CreateTexture(screen_w_, screen_h_, &error)) {
          std::fprintf(stderr, "torvellan: %s\n", error.c_str());
        }
      }
      ev.kind = EventKind::Paint;
      Queue(ev);
      return;
    case SDL_RENDER_TARGETS_RESET:
      ev.kind = EventKind::Paint;
      Queue(ev);
      return;
    default:
      break;
  }
  if (e.type == timer_event_ && timer_event_ != 0) {
    timer_pending_.store(false);
    // A tick pushed just before StopTimer or a restart is stale.
    if (timer_id_ != 0 && e.user.code == timer_generation_.load()) {
      ev.kind = EventKind::Timer;
      Queue(ev);
    }
  } else if (e.type == menu_event_ && menu_event_ != 0) {
    ev.kind = EventKind::Menu;
    ev.menu_id = e.user.code;
    Queue(ev);
  }
}

void SdlHost::Taken(const HostEvent& ev) {
  switch (ev.kind) {
    case EventKind::MouseMove:
    case EventKind::LeftDown:
    case EventKind::LeftUp:
    case EventKind::RightDown:
    case EventKind::RightUp:
      pointer_x_ = ev.x;
      pointer_y_ = ev.y;
      break;
    default:
      break;
  }
}

bool SdlHost::PollEvent(HostEvent* ev) {
  CheckShutdownSignal();
  if (!open_) return false;
  SDL_Event e;
  // Events that mean nothing to the engine are consumed here, so false
  // always means the queue is empty.
  while (queue_.empty() && SDL_PollEvent(&e)) Translate(e);
  PumpUi();
  if (queue_.empty()) return false;
  *ev = queue_.front();
  queue_.pop_front();
  Taken(*ev);
  return true;
}

void SdlHost::Drain() {
  if (!open_) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) Translate(e);
  PumpUi();
}

bool SdlHost::PeekQueued(EventKind kind) {
  Drain();
  return std::any_of(queue_.begin(), queue_.end(),
                     [kind](const HostEvent& q) { return q.kind == kind; });
}

bool SdlHost::DropQueued(EventKind kind) {
  Drain();
  auto it = std::find_if(queue_.begin(), queue_.end(),
                         [kind](const HostEvent& q) { return q.kind == kind; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

void SdlHost::DropAllQueued(EventKind kind) {
  Drain();
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [kind](const HostEvent& q) { return q.kind == kind; }),
               queue_.end());
}

bool SdlHost::TakeUrgent(HostEvent* ev) {
  Drain();
  auto it = std::find_if(queue_.begin(), queue_.end(), [](const HostEvent& q) {
    return q.kind == EventKind::Close || q.kind == EventKind::Paint;
  });
  if (it == queue_.end()) return false;
  *ev = *it;
  queue_.erase(it);
  return true;
}

void SdlHost::PostMenuCommand(int id) {
  if (!open_) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = menu_event_;
  e.user.code = id;
  SDL_PushEvent(&e);
}

bool SdlHost::IsKeyDown(Key key) {
  // Keys count only while the window has the keyboard focus.
  if (!open_ || SDL_GetKeyboardFocus() != window_) return false;
  // The key state is read live, also by loops that do not take events.
  SDL_PumpEvents();
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  // The Enter of Alt+Enter and the F11 of the full-screen switch are not the game's.
  if (key == Key::Enter && (swallow_enter_ || (SDL_GetModState() & KMOD_ALT) != 0)) return false;
  if (key == Key::F11) return false;
  // Keys typed into the interface are not the game's either.
  if (UiTakesKeyboard()) return false;
  SDL_Scancode codes[2];
  const int n = ScancodesOf(key, codes);
  for (int i = 0; i < n; ++i) {
    if (codes[i] >= 0 && codes[i] < count && state[codes[i]]) return true;
  }
  return false;
}

void SdlHost::GetPointer(int* x, int* y) {
  *x = pointer_x_;
  *y = pointer_y_;
}

void SdlHost::SetPointer(int x, int y) {
  pointer_x_ = std::clamp(x, 0, screen_w_ - 1);
  pointer_y_ = std::clamp(y, 0, screen_h_ - 1);
  if (!window_) return;
  int px = 0, py = 0;
  ScreenToArea(PictureArea(), screen_w_, screen_h_, pointer_x_, pointer_y_, &px, &py);
  float ox = 1, oy = 1;
  OutputScale(&ox, &oy);
  SDL_WarpMouseInWindow(window_, static_cast<int>(px / ox), static_cast<int>(py / oy));
}

bool SdlHost::IsLeftButtonDown() {
  if (!open_ || SDL_GetKeyboardFocus() != window_) return false;
  SDL_PumpEvents();
  return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

void SdlHost::SetPointerImage(const Surface* image, int hot_x, int hot_y) {
  if (!open_) return;
  SDL_Cursor* made = nullptr;
  if (image && image->Valid() && (image->bits == 32 || image->bits == 24)) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(image->pixels.data()), image->width, image->height, image->bits,
        image->stride, image->bits == 32 ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_BGR24);
    if (s) {
      made = SDL_CreateColorCursor(s, std::clamp(hot_x, 0, image->width - 1),
                                   std::clamp(hot_y, 0, image->height - 1));
      SDL_FreeSurface(s);
    }
    if (!made) std::fprintf(stderr, "torvellan: cannot make the pointer: %s\n", SDL_GetError());
  }
  SDL_SetCursor(made ? made : SDL_GetDefaultCursor());
  if (pointer_) SDL_FreeCursor(pointer_);
  pointer_ = made;
}

uint32_t SdlHost::TimerCallback(uint32_t interval, void* param) {
  // Runs on SDL's timer thread: touch only the atomics and the event queue.
  auto* self = static_cast<SdlHost*>(param);
  if (!self->timer_pending_.exchange(true)) {
    SDL_Event e;
    SDL_zero(e);
    e.type = self->timer_event_;
    e.user.code = self->timer_generation_.load();
    if (SDL_PushEvent(&e) != 1) self->timer_pending_.store(false);
  }
  return interval;
}

void SdlHost::StartTimer(uint32_t period_ms) {
  StopTimer();
  if (!open_ || period_ms == 0) return;
  timer_generation_.fetch_add(1);
  timer_pending_.store(false);
  timer_id_ = SDL_AddTimer(period_ms, &SdlHost::TimerCallback, this);
  if (timer_id_ == 0) std::fprintf(stderr, "torvellan: cannot start the timer: %s\n", SDL_GetError());
}

void SdlHost::StopTimer() {
  if (timer_id_ == 0) return;
  SDL_RemoveTimer(timer_id_);
  timer_id_ = 0;
  timer_generation_.fetch_add(1);
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [](const HostEvent& q) { return q.kind == EventKind::Timer; }),
               queue_.end());
}

void SdlHost::Redraw() {
  if (!renderer_ || in_redraw_) return;
  in_redraw_ = true;
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) {
    in_redraw_ = false;
    return;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const Rect d = PictureArea();
  if (texture_ && !d.Empty()) {
    // Whole multiples in the sharp mode (and 1:1 always) take the nearest
    // pixel; every other size is filtered.
    const bool whole = d.w % screen_w_ == 0 && d.h % screen_h_ == 0 && d.w / screen_w_ == d.h / screen_h_;
    const int linear = (whole && (scale_mode_ == ScaleMode::Sharp || d.w == screen_w_)) ? 0 : 1;
    if (linear != linear_scaling_) {
      SDL_SetTextureScaleMode(texture_, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
      linear_scaling_ = linear;
    }
    const SDL_Rect dst{d.x, d.y, d.w, d.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  }
  if (UiActive()) UiFrame();
  SDL_RenderPresent(renderer_);
  in_redraw_ = false;
}

bool SdlHost::SetFullScreen(bool on) {
  if (!window_) return false;
  if (on == fullscreen_) return true;
  if (on) {
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    fullscreen_ = true;
    if (ui_) {
      ui_->fs_bar_shown = false;
      ui_->popup_open = false;
      ui_->settle = 2;
    }
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    fullscreen_ = false;
    if (ui_) ui_->settle = 2;
    ResizeForLayout();  // back at the size and centred place of the start
  }
  Redraw();
  HostEvent ev;
  ev.kind = EventKind::Paint;
  Queue(ev);
  // The pointer's place on the picture changed with the layout.
  ev.kind = EventKind::MouseMove;
  ev.x = pointer_x_;
  ev.y = pointer_y_;
  Queue(ev);
  return true;
}

bool SdlHost::IsFullScreen() { return fullscreen_; }

void SdlHost::Minimize() {
  if (window_) SDL_MinimizeWindow(window_);
}

void SdlHost::SetScaleMode(ScaleMode mode) {
  if (mode == scale_mode_) return;
  scale_mode_ = mode;
  Redraw();
}

void SdlHost::FitToDisplay() {
  // After a display change the window stays whole and centred on its display.
  if (!window_ || fullscreen_) return;
  int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (ww > usable.w || wh > usable.h) {
    window_scale_ = WindowScaleFor(screen_w_, screen_h_);
    SDL_SetWindowSize(window_, screen_w_ * window_scale_, screen_h_ * window_scale_ + MenuBarHeight());
  }
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  Redraw();
}

void SdlHost::Present(const Surface& display, const Rect& area) {
  if (!texture_) return;
  // Only the part of the rectangle that lies on both the surface and the
  // texture is uploaded.
  const int w = std::min(display.width, screen_w_);
  const int h = std::min(display.height, screen_h_);
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.w, w), y1 = std::min(area.y + area.h, h);
  if (x1 <= x0 || y1 <= y0 ||
      display.pixels.size() < static_cast<size_t>(display.stride) * display.height) {
    return;
  }
  const SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
  SDL_UpdateTexture(texture_, &r, display.Row(y0) + static_cast<size_t>(x0) * 3, display.stride);
  if (window_copy_.width != screen_w_ || window_copy_.height != screen_h_) window_copy_.Create(screen_w_, screen_h_);
  for (int y = y0; y < y1; ++y)
    std::memcpy(window_copy_.Row(y) + x0 * 3, display.Row(y) + x0 * 3, static_cast<size_t>(x1 - x0) * 3);
  Redraw();
}

bool SdlHost::WindowPicture(Surface* out) {
  if (window_copy_.width != screen_w_ || window_copy_.height != screen_h_) return false;
  *out = window_copy_;
  return true;
}

MsgAnswer SdlHost::MessageBox(const std::string& title, const std::string& text, MsgKind kind,
                              MsgIcon icon) {
  // Over a shown window the box is drawn like the dialogs, so it looks the
  // same in full screen; before the window is shown SDL's own box asks.
  if (open_ && shown_ && UiInit()) return UiMessageBox(title, text, kind, icon);
  Uint32 flags = 0;
  switch (icon) {
    case MsgIcon::Error: flags = SDL_MESSAGEBOX_ERROR; break;
    case MsgIcon::Warning: flags = SDL_MESSAGEBOX_WARNING; break;
    case MsgIcon::Info:
    case MsgIcon::Question: flags = SDL_MESSAGEBOX_INFORMATION; break;
    case MsgIcon::None: break;
  }
  // A hidden window is no owner: some window managers would hide the box too.
  SDL_Window* owner = shown_ ? window_ : nullptr;
  const MsgAnswer affirmative = kind == MsgKind::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
  const MsgAnswer negative = kind == MsgKind::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;

  int rc = 0;
  int pressed = -1;
  if (kind == MsgKind::Ok) {
    rc = SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), owner);
    pressed = 0;
  } else {
    const bool yes_no = kind == MsgKind::YesNo;
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, yes_no ? "Yes" : "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, yes_no ? "No" : "Cancel"},
    };
    SDL_MessageBoxData data;
    SDL_zero(data);
    data.flags = flags;
    data.window = owner;
    data.title = title.c_str();
    data.message = text.c_str();
    data.numbuttons = 2;
    data.buttons = buttons;
    rc = SDL_ShowMessageBox(&data, &pressed);
  }
  if (rc != 0) {
    // No way to ask the player: say it on standard error and go on as if
    // the box had been confirmed, so the game can still be left.
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    return affirmative;
  }
  return pressed == 0 ? affirmative : negative;  // -1: closed without a choice
}

void SdlHost::OpenFirstController() {
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n && !pad_; ++i) {
    if (SDL_IsGameController(i)) pad_ = SDL_GameControllerOpen(i);
  }
}

bool SdlHost::JoyAvailable() {
  if (!pad_) return false;
  SDL_GameControllerUpdate();
  return SDL_GameControllerGetAttached(pad_) == SDL_TRUE;
}

int SdlHost::JoyAxis(int i) {
  if (!pad_ || i < 0 || i > 1) return 0;
  const int v =
      SDL_GameControllerGetAxis(pad_, i == 0 ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_LEFTY);
  return std::clamp(v * 100 / 32767, -100, 100);
}

int SdlHost::JoyButton(int i) {
  static constexpr SDL_GameControllerButton kButtons[8] = {
      SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,
      SDL_CONTROLLER_BUTTON_X,         SDL_CONTROLLER_BUTTON_Y,
      SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
      SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,
  };
  if (!pad_ || i < 0 || i >= 8) return 0;
  return SDL_GameControllerGetButton(pad_, kButtons[i]) ? 128 : 0;
}

}  // namespace tvl
