// The SDL host on SDL's dummy video driver with the software renderer.
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
