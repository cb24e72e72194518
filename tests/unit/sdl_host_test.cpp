// The SDL host on SDL's dummy video driver with the software renderer.
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine_harness.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tvl {
namespace {

// ---- pointer mapping -------------------------------------------------------

TEST(SdlLetterbox, FitsWithAspectKeptAndCentres) {
  struct Case {
    int aw, ah, sw, sh;
    Rect want;
  };
  const Case cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {1280, 960, 640, 480, {0, 0, 1280, 960}},
      {1280, 480, 640, 480, {320, 0, 640, 480}},    // bars left and right
      {640, 960, 640, 480, {0, 240, 640, 480}},     // bars above and below
      {800, 500, 640, 480, {66, 0, 667, 500}},      // 666.67 rounds to 667
      {1920, 1080, 800, 600, {240, 0, 1440, 1080}},
      {0, 480, 640, 480, {0, 0, 0, 0}},
      {640, 480, 0, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Rect r = LetterboxRect(c.aw, c.ah, c.sw, c.sh);
    EXPECT_EQ(r.x, c.want.x) << c.aw << "x" << c.ah;
    EXPECT_EQ(r.y, c.want.y) << c.aw << "x" << c.ah;
    EXPECT_EQ(r.w, c.want.w) << c.aw << "x" << c.ah;
    EXPECT_EQ(r.h, c.want.h) << c.aw << "x" << c.ah;
  }
}

TEST(SdlLetterbox, WindowPointsMapToClampedScreenPixels) {
  struct Case {
    int ww, wh, wx, wy, sx, sy;
  };
  // Screen 640x480 throughout.
  const Case cases[] = {
      {640, 480, 0, 0, 0, 0},
      {640, 480, 639, 479, 639, 479},
      {640, 480, -50, -7, 0, 0},        // outside the window
      {640, 480, 700, 500, 639, 479},
      {1280, 960, 1, 1, 0, 0},          // doubled
      {1280, 960, 640, 480, 320, 240},
      {1280, 960, 1279, 959, 639, 479},
      {1280, 480, 320, 0, 0, 0},        // left bar ends at 320
      {1280, 480, 100, 200, 0, 200},    // on the left bar
      {1280, 480, 959, 479, 639, 479},
      {1280, 480, 1100, 100, 639, 100}, // on the right bar
      {640, 960, 10, 100, 10, 0},       // on the top bar
      {640, 960, 10, 240, 10, 0},
      {640, 960, 639, 719, 639, 479},
      {640, 960, 5, 900, 5, 479},       // on the bottom bar
      {800, 500, 66 + 333, 250, 319, 240},  // picture 667x500 at x = 66
      {320, 240, 319, 239, 638, 478},   // halved
  };
  for (const Case& c : cases) {
    int sx = -1, sy = -1;
    WindowToScreen(c.ww, c.wh, 640, 480, c.wx, c.wy, &sx, &sy);
    EXPECT_EQ(sx, c.sx) << c.ww << "x" << c.wh << " at " << c.wx << "," << c.wy;
    EXPECT_EQ(sy, c.sy) << c.ww << "x" << c.wh << " at " << c.wx << "," << c.wy;
  }
}

TEST(SdlLetterbox, ScreenToWindowIsTheInverseWhenEnlarged) {
  const int sizes[][2] = {{640, 480}, {1280, 960}, {1280, 480}, {640, 960}, {1000, 777},
                         {641, 481}, {1919, 1079}};
  const int points[][2] = {{0, 0}, {639, 479}, {1, 478}, {320, 240}, {123, 45}, {555, 333}};
  for (const auto& s : sizes) {
    for (const auto& p : points) {
      int wx = 0, wy = 0, sx = 0, sy = 0;
      ScreenToWindow(s[0], s[1], 640, 480, p[0], p[1], &wx, &wy);
      WindowToScreen(s[0], s[1], 640, 480, wx, wy, &sx, &sy);
      EXPECT_EQ(sx, p[0]) << s[0] << "x" << s[1];
      EXPECT_EQ(sy, p[1]) << s[0] << "x" << s[1];
    }
  }
}

// ---- the host on the dummy driver ------------------------------------------

constexpr int kW = 64, kH = 48;

std::string Describe(const HostEvent& ev) {
  switch (ev.kind) {
    case EventKind::MouseMove: return "move " + std::to_string(ev.x) + "," + std::to_string(ev.y);
    case EventKind::LeftDown: return "ldown " + std::to_string(ev.x) + "," + std::to_string(ev.y);
    case EventKind::LeftUp: return "lup " + std::to_string(ev.x) + "," + std::to_string(ev.y);
    case EventKind::RightDown: return "rdown " + std::to_string(ev.x) + "," + std::to_string(ev.y);
    case EventKind::RightUp: return "rup " + std::to_string(ev.x) + "," + std::to_string(ev.y);
    case EventKind::Wheel: return "wheel " + std::to_string(ev.wheel);
    case EventKind::KeyDown: return "kdown " + std::to_string(static_cast<int>(ev.key));
    case EventKind::KeyUp: return "kup " + std::to_string(static_cast<int>(ev.key));
    case EventKind::Char: return "char " + std::to_string(ev.ch);
    case EventKind::Menu: return "menu " + std::to_string(ev.menu_id);
    case EventKind::Close: return "close";
    case EventKind::Timer: return "timer";
    case EventKind::Paint: return "paint";
    case EventKind::None: return "none";
  }
  return "?";
}
std::string KDown(Key k) { return "kdown " + std::to_string(static_cast<int>(k)); }
std::string KUp(Key k) { return "kup " + std::to_string(static_cast<int>(k)); }

void PushButton(bool down, Uint8 button, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushMotion(int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushKey(bool down, SDL_Keycode sym) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushText(const char* utf8) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushWheel(int x, int y, Uint32 direction) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.direction = direction;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushType(Uint32 type) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

class SdlHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string error;
    ASSERT_TRUE(host_.Open(kW, kH, &error)) << error;
    PollAll();
  }

  std::vector<std::string> PollAll() {
    std::vector<std::string> out;
    HostEvent ev;
    while (host_.PollEvent(&ev)) out.push_back(Describe(ev));
    return out;
  }

  // The rendered window picture, as blue, green, red bytes.
  std::vector<uint8_t> ReadWindow(int* w, int* h) {
    SDL_GetRendererOutputSize(host_.renderer(), w, h);
    std::vector<uint8_t> px(static_cast<size_t>(*w) * *h * 3);
    EXPECT_EQ(SDL_RenderReadPixels(host_.renderer(), nullptr, SDL_PIXELFORMAT_BGR24, px.data(),
                                   *w * 3),
              0)
        << SDL_GetError();
    return px;
  }

  SdlHost host_;
};

TEST_F(SdlHostTest, TranslatesSdlEvents) {
  struct Case {
    const char* name;
    std::function<void()> push;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"buttons",
       [] {
         PushButton(true, SDL_BUTTON_LEFT, 10, 20);
         PushButton(false, SDL_BUTTON_LEFT, 11, 21);
         PushButton(true, SDL_BUTTON_MIDDLE, 1, 1);
         PushButton(true, SDL_BUTTON_RIGHT, 5, 6);
         PushButton(false, SDL_BUTTON_RIGHT, 63, 47);
       },
       {"ldown 10,20", "lup 11,21", "rdown 5,6", "rup 63,47"}},
      {"moves that pile up merge",
       [this] {
         PushMotion(1, 1);
         PushMotion(2, 3);
         PushButton(false, SDL_BUTTON_LEFT, 2, 3);
         PushMotion(70, -4);  // outside the window: clamped
         host_.PeekQueued(EventKind::Char);  // takes in all SDL events
       },
       {"move 2,3", "lup 2,3", "move 63,0"}},
      {"keys",
       [] {
         PushKey(true, SDLK_LCTRL);
         PushKey(true, SDLK_RCTRL);
         PushKey(false, SDLK_RSHIFT);
         PushKey(true, SDLK_RALT);
         PushKey(true, SDLK_z);
         PushKey(true, SDLK_7);
         PushKey(true, SDLK_F10);
         PushKey(true, SDLK_PAGEDOWN);
         PushKey(true, SDLK_CAPSLOCK);  // not an engine key
       },
       {KDown(Key::Ctrl), KDown(Key::Ctrl), KUp(Key::Shift), KDown(Key::Alt), KDown(Key::Z),
        KDown(Key::D7), KDown(Key::F10), KDown(Key::PageDown)}},
      {"control keys give characters",
       [] {
         PushKey(true, SDLK_RETURN);
         PushKey(false, SDLK_RETURN);
         PushKey(true, SDLK_KP_ENTER);
         PushKey(true, SDLK_ESCAPE);
         PushKey(true, SDLK_TAB);
         PushKey(true, SDLK_BACKSPACE);
       },
       {KDown(Key::Enter), "char 13", KUp(Key::Enter), KDown(Key::Enter), "char 13",
        KDown(Key::Escape), "char 27", KDown(Key::Tab), "char 9", "char 8"}},
      {"text input",
       [] {
         PushText("ab");
         PushText("\xC3\xA9" "1");  // e-acute is skipped
       },
       {"char 97", "char 98", "char 49"}},
      {"wheel",
       [] {
         PushWheel(0, 1, SDL_MOUSEWHEEL_NORMAL);
         PushWheel(0, -2, SDL_MOUSEWHEEL_NORMAL);
         PushWheel(0, 1, SDL_MOUSEWHEEL_FLIPPED);
         PushWheel(3, 0, SDL_MOUSEWHEEL_NORMAL);  // horizontal only
       },
       {"wheel 120", "wheel -240", "wheel -120"}},
      {"quit", [] { PushType(SDL_QUIT); }, {"close"}},
  };
  for (const Case& c : cases) {
    c.push();
    EXPECT_EQ(PollAll(), c.want) << c.name;
  }
}

TEST_F(SdlHostTest, WindowCloseAndMenuCommands) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(host_.window());
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  host_.PostMenuCommand(40006);
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"close", "menu 40006"}));
}

// What a script that never waits still gets served: the close request and
// repaints, taken out of the queue; everything else stays in order.
TEST_F(SdlHostTest, TakeUrgentLeavesOtherInputQueued) {
  HostEvent ev;
  EXPECT_FALSE(host_.TakeUrgent(&ev));
  PushButton(false, SDL_BUTTON_LEFT, 1, 1);
  PushKey(true, SDLK_a);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = SDL_GetWindowID(host_.window());
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  PushButton(false, SDL_BUTTON_RIGHT, 2, 2);
  PushType(SDL_QUIT);
  PushText("z");
  ASSERT_TRUE(host_.TakeUrgent(&ev));
  EXPECT_EQ(Describe(ev), "paint");
  ASSERT_TRUE(host_.TakeUrgent(&ev));
  EXPECT_EQ(Describe(ev), "close");
  EXPECT_FALSE(host_.TakeUrgent(&ev));
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"lup 1,1", KDown(Key::A), "rup 2,2", "char 122"}));
}

TEST_F(SdlHostTest, PointerIsMappedThroughTheLetterbox) {
  SDL_SetWindowSize(host_.window(), 2 * kW, kH);  // picture at x 32..95
  int ww = 0, wh = 0;
  SDL_GetWindowSize(host_.window(), &ww, &wh);
  ASSERT_EQ(ww, 2 * kW);
  PollAll();
  PushButton(false, SDL_BUTTON_LEFT, 32 + 10, 20);
  PushButton(false, SDL_BUTTON_RIGHT, 5, 5);
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"lup 10,20", "rup 0,5"}));
  int x = -1, y = -1;
  host_.GetPointer(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 5);
}

TEST_F(SdlHostTest, PeekAndDropByKind) {
  PushButton(false, SDL_BUTTON_LEFT, 1, 1);
  PushButton(false, SDL_BUTTON_RIGHT, 2, 2);
  PushButton(false, SDL_BUTTON_LEFT, 3, 3);
  EXPECT_TRUE(host_.PeekQueued(EventKind::LeftUp));
  EXPECT_FALSE(host_.PeekQueued(EventKind::Char));
  EXPECT_TRUE(host_.DropQueued(EventKind::LeftUp));
  int x = -1, y = -1;
  host_.GetPointer(&x, &y);  // a dropped event does not move the pointer
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"rup 2,2", "lup 3,3"}));
  host_.GetPointer(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 3);
  EXPECT_FALSE(host_.DropQueued(EventKind::LeftUp));

  // Enter gives a key and a character; dropping characters keeps the key.
  PushKey(true, SDLK_RETURN);
  PushText("xy");
  PushButton(false, SDL_BUTTON_LEFT, 4, 4);
  host_.PostMenuCommand(7);
  EXPECT_TRUE(host_.PeekQueued(EventKind::Menu));
  host_.DropAllQueued(EventKind::Char);
  EXPECT_FALSE(host_.PeekQueued(EventKind::Char));
  EXPECT_TRUE(host_.DropQueued(EventKind::Menu));
  EXPECT_EQ(PollAll(), (std::vector<std::string>{KDown(Key::Enter), "lup 4,4"}));
}

int CountTimers(const std::vector<std::string>& evs) {
  int n = 0;
  for (const std::string& s : evs) n += s == "timer";
  return n;
}

TEST_F(SdlHostTest, TimerTicksWithoutFlooding) {
  host_.StartTimer(30);
  int ticks = 0;
  const Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 200) {
    ticks += CountTimers(PollAll());
    SDL_Delay(1);
  }
  EXPECT_GE(ticks, 2);
  EXPECT_LE(ticks, 8);

  // An engine busy for several periods finds one tick waiting, not a backlog.
  SDL_Delay(200);
  const int backlog = CountTimers(PollAll());
  EXPECT_GE(backlog, 1);
  EXPECT_LE(backlog, 2);

  // After stopping, no tick arrives, not even one pushed just before.
  SDL_Delay(40);
  host_.StopTimer();
  SDL_Delay(100);
  EXPECT_EQ(CountTimers(PollAll()), 0);
}

TEST_F(SdlHostTest, PresentUploadsOnlyTheRectangle) {
  Surface s;
  s.Create(kW, kH);
  s.Fill(0xFF0000);  // red
  host_.Present(s, Rect{0, 0, kW, kH});
  s.Fill(0x0000FF);  // blue, but only a part is presented
  uint8_t* p = s.Row(5) + 9 * 3;
  p[0] = 0x56;
  p[1] = 0x34;
  p[2] = 0x12;
  host_.Present(s, Rect{8, 4, 16, 8});

  int w = 0, h = 0;
  const std::vector<uint8_t> px = ReadWindow(&w, &h);
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  auto at = [&](int x, int y) {
    const uint8_t* q = &px[(static_cast<size_t>(y) * w + x) * 3];
    return (q[2] << 16) | (q[1] << 8) | q[0];
  };
  EXPECT_EQ(at(8, 4), 0x0000FF);
  EXPECT_EQ(at(23, 11), 0x0000FF);
  EXPECT_EQ(at(9, 5), 0x123456);
  EXPECT_EQ(at(7, 4), 0xFF0000);
  EXPECT_EQ(at(24, 11), 0xFF0000);
  EXPECT_EQ(at(8, 12), 0xFF0000);
  EXPECT_EQ(at(0, 0), 0xFF0000);
}

TEST_F(SdlHostTest, PictureIsLetterboxedInAWiderWindow) {
  SDL_SetWindowSize(host_.window(), 2 * kW, kH);
  PollAll();
  Surface s;
  s.Create(kW, kH);
  s.Fill(0x00FF00);
  host_.Present(s, Rect{0, 0, kW, kH});
  int w = 0, h = 0;
  const std::vector<uint8_t> px = ReadWindow(&w, &h);
  ASSERT_EQ(w, 2 * kW);
  auto green = [&](int x, int y) { return px[(static_cast<size_t>(y) * w + x) * 3 + 1]; };
  EXPECT_EQ(green(31, 10), 0);      // bar
  EXPECT_EQ(green(32, 10), 0xFF);   // picture
  EXPECT_EQ(green(95, 47), 0xFF);
  EXPECT_EQ(green(96, 47), 0);      // bar
}

TEST_F(SdlHostTest, SetScreenSizeResizesWindowAndTexture) {
  host_.SetScreenSize(40, 30);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(host_.window(), &ww, &wh);
  EXPECT_EQ(ww, 40);
  EXPECT_EQ(wh, 30);
  PollAll();
  Surface s;
  s.Create(40, 30);
  s.Fill(0x0000FF);
  host_.Present(s, Rect{0, 0, 40, 30});
  int w = 0, h = 0;
  const std::vector<uint8_t> px = ReadWindow(&w, &h);
  ASSERT_EQ(w, 40);
  ASSERT_EQ(h, 30);
  EXPECT_EQ(px[(29 * 40 + 39) * 3], 0xFF);  // blue byte of the last pixel
}

}  // namespace
}  // namespace tvl

// ---- the window's user interface (menu bar, dialogs, text field, full screen)

namespace tvl {
namespace {

TEST(SdlWindowScale, OpensAtTheDensityWholeMultipleThatFits) {
  struct Case {
    int uw, uh, sw, sh, extra, density, want;
  };
  const Case cases[] = {
      {1366, 728, 640, 480, 68, 1, 1},     // small laptop screen
      {1920, 1040, 640, 480, 68, 1, 1},    // ordinary full HD monitor
      {3840, 2100, 640, 480, 136, 2, 2},   // 4K monitor
      {3840, 2100, 800, 600, 136, 2, 2},
      {3840, 2100, 320, 240, 136, 2, 2},
      {2560, 1400, 640, 480, 136, 2, 2},
      {1280, 900, 800, 600, 136, 2, 1},    // 2x would not fit the width
      {3840, 2100, 1920, 1080, 136, 2, 1},
      {3840, 2100, 640, 480, 0, 4, 4},     // 4 x 480 = 1920 fits 2100
      {3840, 1900, 640, 480, 0, 4, 3},     // lowered until it fits
      {800, 500, 640, 480, 68, 1, 1},      // not even 1x fits: still 1x
      {0, 0, 640, 480, 68, 2, 1},
      {1920, 1080, 0, 480, 68, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseWindowScale(c.uw, c.uh, c.sw, c.sh, c.extra, c.density), c.want)
        << c.uw << "x" << c.uh << " for " << c.sw << "x" << c.sh << " density " << c.density;
  }
}

TEST(SdlPictureRect, SharpTakesWholeMultiplesSmoothTheLargestFit) {
  struct Case {
    int aw, ah;
    ScaleMode mode;
    Rect want;
  };
  const Case cases[] = {
      {1024, 768, ScaleMode::Sharp, {192, 144, 640, 480}},   // 1x, the rest bars
      {1024, 768, ScaleMode::Smooth, {0, 0, 1024, 768}},
      {1920, 1080, ScaleMode::Sharp, {320, 60, 1280, 960}},  // 2x
      {1920, 1080, ScaleMode::Smooth, {240, 0, 1440, 1080}},
      {1280, 960, ScaleMode::Sharp, {0, 0, 1280, 960}},
      {3840, 2160, ScaleMode::Sharp, {640, 120, 2560, 1920}},  // 4x
      {600, 450, ScaleMode::Sharp, {0, 0, 600, 450}},        // smaller than 1x: fitted
  };
  for (const Case& c : cases) {
    const Rect r = PictureRect(c.aw, c.ah, 640, 480, c.mode);
    EXPECT_EQ(r.x, c.want.x) << c.aw << "x" << c.ah;
    EXPECT_EQ(r.y, c.want.y) << c.aw << "x" << c.ah;
    EXPECT_EQ(r.w, c.want.w) << c.aw << "x" << c.ah;
    EXPECT_EQ(r.h, c.want.h) << c.aw << "x" << c.ah;
  }
}

TEST(SdlPictureRect, PointerMapsBackExactlyInBothModes) {
  // Every output pixel of the picture maps to the screen pixel drawn there
  // (nearest sampling: floor of the scaled offset), and each screen pixel's
  // centre maps back to that pixel.
  for (ScaleMode mode : {ScaleMode::Sharp, ScaleMode::Smooth}) {
    for (const auto& area : {std::pair{1024, 768}, std::pair{1920, 1080}, std::pair{1366, 768}}) {
      const Rect pic = PictureRect(area.first, area.second, 640, 480, mode);
      for (int px = pic.x; px < pic.x + pic.w; px += 7) {
        int sx = -1, sy = -1;
        AreaToScreen(pic, 640, 480, px, pic.y + pic.h / 2, &sx, &sy);
        EXPECT_EQ(sx, static_cast<int>((static_cast<int64_t>(px - pic.x) * 640) / pic.w));
      }
      for (int s = 0; s < 640; s += 13) {
        int px = 0, py = 0, sx = -1, sy = -1;
        ScreenToArea(pic, 640, 480, s, s * 3 / 4, &px, &py);
        AreaToScreen(pic, 640, 480, px, py, &sx, &sy);
        EXPECT_EQ(sx, s);
        EXPECT_EQ(sy, s * 3 / 4);
      }
      int sx = -1, sy = -1;
      AreaToScreen(pic, 640, 480, 0, 0, &sx, &sy);  // on the bars: the nearest edge pixel
      EXPECT_EQ(sx, 0);
      EXPECT_EQ(sy, 0);
      AreaToScreen(pic, 640, 480, area.first - 1, area.second - 1, &sx, &sy);
      EXPECT_EQ(sx, 639);
      EXPECT_EQ(sy, 479);
    }
  }
}

TEST(SdlCodePageBytes, CountsDoubleByteCells) {
  EXPECT_EQ(CodePageBytes(""), 0);
  EXPECT_EQ(CodePageBytes("abc"), 3);
  EXPECT_EQ(CodePageBytes("日本語"), 6);
  EXPECT_EQ(CodePageBytes("ｱｲ"), 2);  // half-width katakana: one byte each
  EXPECT_EQ(CodePageBytes("a漢b"), 4);
}

MenuItem Cmd(const char* label, int id, bool checked = false, bool enabled = true) {
  MenuItem m;
  m.label = label;
  m.id = id;
  m.checked = checked;
  m.enabled = enabled;
  return m;
}
MenuItem Pop(const char* label, std::vector<MenuItem> children) {
  MenuItem m;
  m.type = MenuItem::Type::Popup;
  m.label = label;
  m.children = std::move(children);
  return m;
}

// A menu shaped like the default one: a command first, then popups.
MenuBar TestMenu() {
  MenuBar b;
  b.items = {Cmd("選択肢まで進む", 40006),
             Pop("画面", {Cmd("フルスクリーン", 40002), Cmd("ウィンドウ", 40003, true),
                          Cmd("無効", 40099, false, false), Cmd("終了", 40001)}),
             Cmd("オートモード", 40019)};
  return b;
}

void PushKeyMod(bool down, SDL_Keycode sym, Uint16 mod) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void Click(int x, int y) {
  PushMotion(x, y);
  PushButton(true, SDL_BUTTON_LEFT, x, y);
  PushButton(false, SDL_BUTTON_LEFT, x, y);
}

class SdlUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TVL_TEST_VIDEO=x11 runs these on a real X server (tests/scripts/sdl_x11.sh).
    const char* video = std::getenv("TVL_TEST_VIDEO");
    setenv("SDL_VIDEODRIVER", video && *video ? video : "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string error;
    ASSERT_TRUE(host_.Open(640, 480, &error)) << error;
    host_.Show();
    PollAll();
  }
  std::vector<std::string> PollAll() {
    std::vector<std::string> out;
    HostEvent ev;
    while (host_.PollEvent(&ev)) {
      if (ev.kind != EventKind::Paint) out.push_back(Describe(ev));
    }
    return out;
  }
  std::vector<uint8_t> ReadWindow(int* w, int* h) {
    SDL_GetRendererOutputSize(host_.renderer(), w, h);
    std::vector<uint8_t> px(static_cast<size_t>(*w) * *h * 3);
    EXPECT_EQ(SDL_RenderReadPixels(host_.renderer(), nullptr, SDL_PIXELFORMAT_BGR24, px.data(), *w * 3), 0);
    return px;
  }
  int WindowHeight() {
    int w = 0, h = 0;
    SDL_GetWindowSize(host_.window(), &w, &h);
    return h;
  }
  SdlHost host_;
};

TEST_F(SdlUiTest, MenuBarGrowsTheWindowAndKeepsThePictureSize) {
  EXPECT_EQ(WindowHeight(), 480);
  const MenuBar menu = TestMenu();
  host_.SetMenuBar(&menu);
  const int bar = host_.MenuBarHeight();
  EXPECT_GE(bar, 16);
  EXPECT_LE(bar, 60);
  EXPECT_EQ(WindowHeight(), 480 + bar);
  const Rect pic = host_.PictureArea();
  EXPECT_EQ(pic.x, 0);
  EXPECT_EQ(pic.y, bar);
  EXPECT_EQ(pic.w, 640);
  EXPECT_EQ(pic.h, 480);
  host_.SetMenuBar(&menu);  // again (a check mark changed): no second growth
  EXPECT_EQ(WindowHeight(), 480 + bar);
  host_.SetMenuBar(nullptr);
  EXPECT_EQ(host_.MenuBarHeight(), 0);
  EXPECT_EQ(WindowHeight(), 480);
}

TEST_F(SdlUiTest, PresentedFrameReadsBackEqualToTheHeadlessWindowPicture) {
  test::ScriptRun run = test::RunScript("bg #3366cc,1\nこんにちは、世界。\nend\n");
  ASSERT_EQ(run.exit_code, 0) << run.error_title << " " << run.error_text;
  Surface headless;
  ASSERT_TRUE(run.host->WindowPicture(&headless));
  ASSERT_EQ(headless.width, 640);
  const MenuBar menu = TestMenu();
  host_.SetMenuBar(&menu);
  host_.Present(headless, Rect{0, 0, 640, 480});
  int w = 0, h = 0;
  const std::vector<uint8_t> px = ReadWindow(&w, &h);
  const int bar = host_.MenuBarHeight();
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480 + bar);
  size_t differing = 0;
  for (int y = 0; y < 480; ++y) {
    if (std::memcmp(&px[static_cast<size_t>(y + bar) * w * 3], headless.Row(y), 640 * 3) != 0) ++differing;
  }
  EXPECT_EQ(differing, 0u) << "rows of the picture differ from the headless frame";
  // The bar itself is drawn over nothing of the picture: it is not the game's blue.
  EXPECT_NE(px[static_cast<size_t>(bar / 2) * w * 3 + 300 * 3], headless.Row(0)[300 * 3]);
  Surface copy;
  ASSERT_TRUE(host_.WindowPicture(&copy));
  EXPECT_EQ(copy.pixels, headless.pixels);
}

TEST_F(SdlUiTest, ClicksOnTheBarChooseItemsAndNeverReachTheGame) {
  const MenuBar menu = TestMenu();
  host_.SetMenuBar(&menu);
  const int bar = host_.MenuBarHeight();
  Click(12, bar / 2);  // the top-level command
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"menu 40006"}));
  Click(5, bar + 7);  // the picture: a click of the game at screen (5, 7)
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"move 5,7", "ldown 5,7", "lup 5,7"}));
}

TEST_F(SdlUiTest, PopupItemsAreChosenWithTheMouse) {
  MenuBar menu;
  menu.items = {Pop("画面", {Cmd("フルスクリーン", 40002), Cmd("ウィンドウ", 40003, true),
                             Cmd("無効", 40099, false, false), Cmd("終了", 40001)}),
                Cmd("オートモード", 40019)};
  host_.SetMenuBar(&menu);
  const int bar = host_.MenuBarHeight();
  const int line = static_cast<int>(host_.UiFontPixels());
  ASSERT_GT(line, 0);
  // Rows of the popup under the bar: 8 pixels of padding, then one line and
  // 4 pixels of spacing per item.
  auto row = [&](int i) { return bar + 8 + i * (line + 4) + line / 2; };
  Click(14, bar / 2);  // opens the popup; the press is the bar's
  EXPECT_EQ(PollAll(), std::vector<std::string>{});
  Click(30, row(2));  // 無効 (disabled): nothing
  EXPECT_EQ(PollAll(), std::vector<std::string>{});
  Click(30, row(1));  // ウィンドウ
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"menu 40003"}));
  Click(14, bar / 2);
  EXPECT_EQ(PollAll(), std::vector<std::string>{});
  Click(30, row(3));  // 終了
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"menu 40001"}));
  Click(14, bar / 2);
  PollAll();
  Click(600, 400);  // beside the open popup: closes it, and is not the game's
  EXPECT_EQ(PollAll(), std::vector<std::string>{});
  Click(600, 400);  // now the game's
  const std::string at = "600," + std::to_string(400 - bar);
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"move " + at, "ldown " + at, "lup " + at}));
}

TEST_F(SdlUiTest, AltEnterAndF11AreTheFullScreenCommandOnly) {
  PushKey(true, SDLK_LALT);
  PushKeyMod(true, SDLK_RETURN, KMOD_LALT);
  PushKeyMod(true, SDLK_RETURN, KMOD_LALT);  // held: no second toggle
  PushKey(false, SDLK_LALT);
  PushKeyMod(false, SDLK_RETURN, KMOD_NONE);  // its release is not the game's either
  PushKeyMod(true, SDLK_F11, KMOD_NONE);
  PushKeyMod(false, SDLK_F11, KMOD_NONE);
  PushKeyMod(true, SDLK_RETURN, KMOD_NONE);  // plain Enter still is
  std::vector<std::string> got = PollAll();
  // The repeat flag is not set on pushed events: a held key gives a second toggle.
  const std::vector<std::string> want = {KDown(Key::Alt), "menu 40029", "menu 40029", KUp(Key::Alt),
                                         "menu 40029", KDown(Key::Enter), "char 13"};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(host_.IsKeyDown(Key::F11));
}

TEST_F(SdlUiTest, MessageBoxAnswersWithKeysAndKeepsClicksFromTheGame) {
  PushButton(true, SDL_BUTTON_LEFT, 320, 240);
  PushButton(false, SDL_BUTTON_LEFT, 320, 240);
  PushKeyMod(true, SDLK_RETURN, KMOD_NONE);
  EXPECT_EQ(host_.MessageBox("退出确认", "要退出游戏吗？", MsgKind::YesNo, MsgIcon::Question), MsgAnswer::Yes);
  PushKeyMod(true, SDLK_ESCAPE, KMOD_NONE);
  EXPECT_EQ(host_.MessageBox("退出确认", "要退出游戏吗？", MsgKind::YesNo, MsgIcon::Question), MsgAnswer::No);
  PushKeyMod(true, SDLK_ESCAPE, KMOD_NONE);
  EXPECT_EQ(host_.MessageBox("t", "x", MsgKind::OkCancel, MsgIcon::None), MsgAnswer::Cancel);
  PushKeyMod(true, SDLK_ESCAPE, KMOD_NONE);
  EXPECT_EQ(host_.MessageBox("t", "x", MsgKind::Ok, MsgIcon::Error), MsgAnswer::Ok);
  PushType(SDL_QUIT);  // the close box answers the box, it asks nothing further
  EXPECT_EQ(host_.MessageBox("t", "x", MsgKind::YesNo, MsgIcon::None), MsgAnswer::No);
  PushKeyMod(false, SDLK_RETURN, KMOD_NONE);
  EXPECT_EQ(PollAll(), std::vector<std::string>{});
}

// Two fixed-size controls at known places: the dialog is 200 x 200 at the
// centre of the picture, its content 8 pixels in and under a title bar of
// the line height plus 6.
struct VolumeLike {
  DialogSpec spec;
  int slider_x = 0, slider_top = 0;
  VolumeLike(int bar, int line) {
    spec.title = "　　音量设置　　";
    spec.width = 200;
    spec.height = 200;
    DialogControl s;
    s.kind = DialogControl::Kind::Slider;
    s.id = 1006;
    s.vertical = true;
    s.width = 40;
    s.height = 100;
    s.value = 0;
    s.text = "语　音";
    s.row = 1;
    spec.controls.push_back(s);
    s.id = 1008;
    s.text = "BGM";
    s.enabled = false;
    spec.controls.push_back(s);
    const int x0 = 320 - 100, y0 = bar + 240 - 100;
    slider_x = x0 + 8 + 20;
    slider_top = y0 + line + 6 + 8;
  }
};

TEST_F(SdlUiTest, DialogSlidersActLiveAndEscapeCloses) {
  const MenuBar menu = TestMenu();
  host_.SetMenuBar(&menu);
  VolumeLike v(host_.MenuBarHeight(), static_cast<int>(host_.UiFontPixels()));
  std::vector<std::pair<int, int>> changes;
  std::vector<int> buttons;
  int ticks = 0;
  DialogHandlers h;
  h.on_change = [&](DialogSpec& s, int id) { changes.push_back({id, s.controls[0].value}); };
  h.on_button = [&](DialogSpec&, int id) {
    buttons.push_back(id);
    return true;
  };
  h.on_timer = [&] {
    ++ticks;
    if (ticks == 1) {
      PushMotion(v.slider_x, v.slider_top + 3);
      PushButton(true, SDL_BUTTON_LEFT, v.slider_x, v.slider_top + 3);
      PushMotion(v.slider_x, v.slider_top + 50);
    } else if (ticks == 3) {
      EXPECT_FALSE(changes.empty()) << "the slider acts while it moves";
      PushMotion(v.slider_x, v.slider_top + 400);  // past the bottom: the maximum
      PushButton(false, SDL_BUTTON_LEFT, v.slider_x, v.slider_top + 400);
    } else if (ticks == 5) {
      PushKeyMod(true, SDLK_ESCAPE, KMOD_NONE);
    }
  };
  host_.RunDialog(v.spec, h);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().first, 1006);
  EXPECT_GT(changes.front().second, 0);
  EXPECT_LT(changes.front().second, 100);  // halfway down: a middle value first
  EXPECT_EQ(v.spec.controls[0].value, 100);  // the bottom is the maximum
  EXPECT_EQ(buttons, std::vector<int>{kDialogEscape});
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(PollAll(), std::vector<std::string>{});  // nothing of it reached the game
}

TEST_F(SdlUiTest, DialogEditTakesCjkTextWithinItsByteLimit) {
  DialogSpec spec;
  spec.title = "文字列入力";
  DialogControl e;
  e.kind = DialogControl::Kind::Edit;
  e.id = 1001;
  e.text = "";
  e.max_bytes = 5;
  spec.controls.push_back(e);
  DialogControl b;
  b.kind = DialogControl::Kind::Button;
  b.id = 1000;
  b.text = "決定";
  spec.controls.push_back(b);
  spec.focus_id = 1001;
  std::vector<std::string> seen;
  int ticks = 0;
  DialogHandlers h;
  h.on_button = [&](DialogSpec& s, int id) {
    seen.push_back(std::to_string(id) + " " + s.controls[0].text);
    return id == 1000 && seen.size() > 1;  // the first press is refused: the dialog stays
  };
  // The field takes the focus over its first frames; the text comes after
  // at least ten timer ticks (a frame runs at least every 33 ms, or between
  // two ticks on a slow machine), each key press ten ticks later.
  h.on_timer = [&] {
    if (++ticks == 10) {
      PushText("日本");
      PushText("語a");  // 日本 is 4 bytes; 語 would make 6, a makes 5
    } else if (ticks == 20) {
      PushKeyMod(true, SDLK_RETURN, KMOD_NONE);
    } else if (ticks == 30) {
      PushKeyMod(true, SDLK_RETURN, KMOD_NONE);
    }
  };
  host_.RunDialog(spec, h);
  EXPECT_EQ(seen, (std::vector<std::string>{"1000 日本", "1000 日本"}));
}

TEST_F(SdlUiTest, TextFieldEndsWithEnterTabEscapeAndClicks) {
  TextFieldSpec f;
  f.x = 100;
  f.y = 200;
  f.width = 300;
  f.height = 30;
  f.font_height = 24;
  f.text = "";
  f.max_bytes = 20;
  std::string text;

  ASSERT_TRUE(host_.BeginTextField(f));
  host_.PumpUi();
  PushText("abc");
  PushKeyMod(true, SDLK_TAB, KMOD_NONE);
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::Tab);
  EXPECT_EQ(text, "abc");
  host_.EndTextField();
  EXPECT_EQ(PollAll(), std::vector<std::string>{});  // typing was the field's

  f.text = "名前";
  ASSERT_TRUE(host_.BeginTextField(f));
  host_.PumpUi();
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::None);
  EXPECT_EQ(text, "名前");
  PushKeyMod(true, SDLK_ESCAPE, KMOD_NONE);  // empties the field, input goes on
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::None);
  host_.PumpUi();
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::None);
  EXPECT_EQ(text, "");
  PushText("勇気");
  PushKeyMod(true, SDLK_RETURN, KMOD_NONE);
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::Enter);
  EXPECT_EQ(text, "勇気");
  PushKeyMod(true, SDLK_ESCAPE, KMOD_NONE);
  PushKeyMod(true, SDLK_ESCAPE, KMOD_NONE);  // emptied, then ends
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::Escape);
  EXPECT_EQ(text, "");

  host_.SetTextFieldText("x");
  host_.PumpUi();
  Click(150, 215);  // inside the field: the field's
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::None);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(PollAll(), std::vector<std::string>{});
  Click(20, 400);  // on the picture: ends the input and is the game's click
  EXPECT_EQ(host_.PollTextField(&text), TextFieldEnd::Click);
  host_.EndTextField();
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"move 20,400", "ldown 20,400", "lup 20,400"}));
}

TEST_F(SdlUiTest, DebugWindowStepBoxAndClicksInIt) {
  host_.ShowDebugWindow(true);
  host_.SetDebugText("0.txt line:3 命令:bg\r\n> bg #000000,1");
  host_.PumpUi();
  EXPECT_FALSE(host_.DebugStepChecked());
  // The window opens at the left of the picture, 55% down; the check box is
  // its first line.
  const int wx = 8, wy = 264;
  const int line = static_cast<int>(host_.UiFontPixels());
  const int title = line + 6;  // the title bar: a line and its padding
  Click(wx + 8 + line / 2, wy + title + 8 + line / 2);
  EXPECT_EQ(PollAll(), std::vector<std::string>{});  // the click was the window's
  EXPECT_TRUE(host_.DebugStepChecked());
  PushKeyMod(true, SDLK_SPACE, KMOD_NONE);  // keys still go to the game
  EXPECT_EQ(PollAll(), (std::vector<std::string>{KDown(Key::Space)}));
  host_.ShowDebugWindow(false);
  EXPECT_FALSE(host_.DebugStepChecked());
}

TEST_F(SdlUiTest, FullScreenLetterboxesMapsThePointerAndShowsTheBarAtTheTop) {
  const MenuBar menu = TestMenu();
  host_.SetMenuBar(&menu);
  const int bar = host_.MenuBarHeight();
  ASSERT_TRUE(host_.SetFullScreen(true));
  EXPECT_TRUE(host_.IsFullScreen());
  PollAll();
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(host_.renderer(), &ow, &oh);
  ASSERT_GT(ow, 640);  // the dummy display: 1024 x 768
  // Sharp: 1x in the middle; smooth: the whole display.
  host_.SetScaleMode(ScaleMode::Sharp);
  Rect pic = host_.PictureArea();
  EXPECT_EQ(pic.w, 640 * std::min(ow / 640, oh / 480));
  EXPECT_EQ(pic.x, (ow - pic.w) / 2);
  PushMotion(pic.x + 10, pic.y + 300);
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"move 10,300"}));
  host_.SetScaleMode(ScaleMode::Smooth);
  pic = host_.PictureArea();
  EXPECT_EQ(pic.w, std::min(ow, oh * 4 / 3));
  PushMotion(ow / 2, oh / 2);
  PushMotion(ow - 1, oh - 1);
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"move 320,240", "move 639,479"}));
  // The bar is hidden until the pointer reaches the top edge.
  Click(ow / 2, 5);
  EXPECT_EQ(PollAll(), std::vector<std::string>{});  // shown by the move, the click is its
  PushMotion(ow / 2, 300);
  PollAll();
  Click(12, 5);
  EXPECT_EQ(PollAll(), (std::vector<std::string>{"menu 40006"}));
  PushMotion(12, 300);  // away: hidden again, clicks are the game's
  PushButton(true, SDL_BUTTON_LEFT, 12, 300);
  std::vector<std::string> got = PollAll();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().rfind("ldown", 0), 0u);
  ASSERT_TRUE(host_.SetFullScreen(false));
  EXPECT_FALSE(host_.IsFullScreen());
  EXPECT_EQ(WindowHeight(), 480 + bar);
  EXPECT_EQ(host_.PictureArea().y, bar);
}

}  // namespace
}  // namespace tvl
