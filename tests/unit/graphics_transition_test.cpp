// Transitions on the virtual clock: snapshots of the window at chosen times
// catch the first, a middle and the last frame of each type family, and the
// expected pixels are computed here from the frame rules and floor(a*b/255).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "graphics/bmp.h"
#include "engine_harness.h"
#include "graphics/transition.h"
#include "graphics_testing.h"

namespace tvl {
namespace {

using gfxtest::At;
using gfxtest::FlatBmp;
using gfxtest::GraphicsFixture;
using gfxtest::Rgb;
using Picture = std::function<uint32_t(int, int)>;

int F(int a, int b) { return a * b / 255; }

void SetPx(Surface& s, int x, int y, uint32_t rgb) {
  uint8_t* p = s.Row(y) + x * 3;
  p[0] = rgb & 0xff;
  p[1] = (rgb >> 8) & 0xff;
  p[2] = (rgb >> 16) & 0xff;
}

// Every pixel of the screen has its own colour; the new picture is its
// complement, so old and new differ in every byte.
uint32_t OldPx(int x, int y) { return Rgb(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4)); }
uint32_t NewPx(int x, int y) { return OldPx(x, y) ^ 0xffffff; }

class TransitionTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    Paint(OldPx, NewPx);
  }

  // The old picture on the display surface and in the window, the new one
  // in the scene.
  void Paint(const Picture& old_pic, const Picture& new_pic) {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        SetPx(e_.display, x, y, old_pic(x, y));
        SetPx(e_.graphics.scene, x, y, new_pic(x, y));
      }
    host_.Present(e_.display, Rect{0, 0, 640, 480});
  }

  // Runs fn with a snapshot of the window at each time (ms after the start);
  // elapsed_ receives the virtual time fn took.
  std::vector<Surface> Run(const std::vector<uint32_t>& at, const std::function<void()>& fn) {
    const uint32_t t0 = host_.clock().NowMs();
    std::vector<ScriptedEvent> events;
    for (size_t i = 0; i < at.size(); ++i) {
      ScriptedEvent ev;
      ev.type = ScriptedEvent::Type::Snapshot;
      ev.time = t0 + at[i];
      ev.text = dir_ + "/snap" + std::to_string(i) + ".bmp";
      events.push_back(ev);
    }
    host_.SetEvents(events);
    fn();
    elapsed_ = host_.clock().NowMs() - t0;
    std::vector<Surface> shots;
    for (size_t i = 0; i < at.size(); ++i) {
      std::string data;
      Surface s;
      BmpHeaderInfo info;
      EXPECT_TRUE(ReadHostFile(dir_ + "/snap" + std::to_string(i) + ".bmp", &data)) << "no snapshot at " << at[i];
      DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info);
      shots.push_back(std::move(s));
    }
    return shots;
  }

  void Go(int32_t type, int32_t duration, const std::string& mask = "", const DirtyRect* rect = nullptr) {
    Transition(e_, type, duration, mask, rect);
  }

  std::string Error(int32_t type, int32_t duration, const std::string& mask = "") {
    try {
      Go(type, duration, mask);
    } catch (const ScriptErrorException& ex) {
      return ex.title + "|" + ex.text;
    }
    return "";
  }

  uint32_t elapsed_ = 0;
};

// The first pixel where the picture differs from want, or "" when none.
std::string Diff(const Surface& got, const Picture& want) {
  if (got.width != 640 || got.height != 480) return "wrong size";
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (At(got, x, y) != want(x, y)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%d,%d): %06x, want %06x", x, y, At(got, x, y), want(x, y));
        return buf;
      }
  return "";
}

Picture Where(std::function<bool(int, int)> is_new) {
  return [is_new](int x, int y) { return is_new(x, y) ? NewPx(x, y) : OldPx(x, y); };
}

TEST_F(TransitionTest, BlindsCopyOneLineInSixteenPerFrame) {
  // Duration 160: 16 frames of 10 ms; frame k is on screen from 10k.
  struct Case {
    int32_t type;
    std::function<bool(int, int, int)> done;  // (x, y, frame k)
  };
  const Case cases[] = {
      {2, [](int x, int, int k) { return x % 16 <= k; }},
      {3, [](int x, int, int k) { return x % 16 >= 15 - k; }},
      {4, [](int, int y, int k) { return y % 16 <= k; }},
      {5, [](int, int y, int k) { return y % 16 >= 15 - k; }},
  };
  for (const Case& c : cases) {
    Paint(OldPx, NewPx);
    auto shots = Run({5, 75, 155}, [&] { Go(c.type, 160); });
    const int frames[] = {0, 7, 15};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Diff(shots[i], Where([&](int x, int y) { return c.done(x, y, frames[i]); })), "")
          << "type " << c.type << " frame " << frames[i];
    EXPECT_EQ(elapsed_, 160u) << "type " << c.type;
    EXPECT_EQ(Diff(e_.display, NewPx), "");
    EXPECT_EQ(Diff(host_.window_picture(), NewPx), "");
  }
}

TEST_F(TransitionTest, SweepsMoveABandOfLines) {
  // Type 6, duration 480: f = 10; frame j copies columns 24j - 23k. Column x
  // comes with k = x mod 24, in frame (x + 23 (x mod 24)) / 24.
  auto col_frame = [](int x) { return (x + 23 * (x % 24)) / 24; };
  auto shots = Run({5, 205, 485}, [&] { Go(6, 480); });
  const int frames[] = {0, 20, 48};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Diff(shots[i], Where([&](int x, int) { return col_frame(x) <= frames[i]; })), "") << frames[i];
  EXPECT_EQ(elapsed_, 49u * 10);  // s = 0, 24, ..., 1152 <= 1169

  // Type 9 (rows, from the far end): L = 1009, f = 420 / 42 = 10; frames
  // s = 1009 - 24j copy rows s - 23k. Row y = 1009 - D comes in frame j with
  // D = 24j + 23k, that is k = -D mod 24 (never when j would be negative).
  Paint(OldPx, NewPx);
  auto row_frame = [](int y) {
    const int d = 1009 - y, k = (24 - d % 24) % 24, n = d - 23 * k;
    return n >= 0 ? n / 24 : 1000;
  };
  shots = Run({205}, [&] { Go(9, 420); });
  EXPECT_EQ(Diff(shots[0], Where([&](int, int y) { return row_frame(y) <= 20; })), "");
  EXPECT_EQ(elapsed_, 43u * 10);
  EXPECT_EQ(Diff(e_.display, NewPx), "");
}

// The cross-fade byte of frame n (level n + 1, phase 1 - n % 2): the bytes
// of the frame's phase carry its level, the others the level before.
uint8_t FadeByte(int n, int x, int y, int c) {
  auto byte = [](uint32_t rgb, int c) { return int((rgb >> (8 * c)) & 255); };
  const int nb = byte(NewPx(x, y), c), ob = byte(OldPx(x, y), c);
  const int phase = (n % 2 == 0) ? 1 : 0;
  const int level = ((x * 3 + c) % 2 == phase) ? n + 1 : n;
  if (level == 0) return static_cast<uint8_t>(ob);
  return static_cast<uint8_t>(F(level, nb) + F(255 - level, ob));
}

TEST_F(TransitionTest, CrossFadeAlternatesBytesAndStepsTheLevel) {
  // Duration 1000: each frame takes its message (1 ms) and sleeps the rest
  // of 1000 / 256 = 3 ms, so frame n (level n + 1) is shown at 3n.
  auto shots = Run({1, 3 * 127 + 1, 3 * 253 + 1}, [&] { Go(10, 1000); });
  const int frames[] = {0, 127, 253};
  for (int i = 0; i < 3; ++i) {
    const int n = frames[i];
    EXPECT_EQ(Diff(shots[i],
                   [n](int x, int y) {
                     return uint32_t(FadeByte(n, x, y, 2)) << 16 | uint32_t(FadeByte(n, x, y, 1)) << 8 |
                            FadeByte(n, x, y, 0);
                   }),
              "")
        << "frame " << n;
  }
  EXPECT_EQ(elapsed_, 3u * 254);
  EXPECT_EQ(Diff(host_.window_picture(), NewPx), "");
  EXPECT_EQ(Diff(e_.display, NewPx), "");
}

TEST_F(TransitionTest, CrossFadeOfAnAreaLeavesTheRestAlone) {
  const DirtyRect area{101, 50, 200, 60};  // odd left edge: the byte phase counts from the area
  auto shots = Run({1}, [&] { Go(10, 1000, "", &area); });
  EXPECT_EQ(Diff(shots[0],
                 [&](int x, int y) {
                   if (x < 101 || x > 200 || y < 50 || y > 60) return OldPx(x, y);
                   uint32_t out = 0;
                   for (int c = 0; c < 3; ++c) {
                     const int k = (x - 101) * 3 + c;
                     const uint32_t nb = (NewPx(x, y) >> (8 * c)) & 255, ob = (OldPx(x, y) >> (8 * c)) & 255;
                     const uint32_t v = k % 2 == 1 ? uint32_t(F(1, int(nb)) + F(254, int(ob))) : ob;
                     out |= v << (8 * c);
                   }
                   return out;
                 }),
            "");
  EXPECT_EQ(Diff(e_.display, [](int x, int y) {
              return x >= 101 && x <= 200 && y >= 50 && y <= 60 ? NewPx(x, y) : OldPx(x, y);
            }),
            "");
}

// The headless host blends a cross-fade frame only when something looks at
// it. Snapshots all through the fade, a window-picture request and a
// picture written by a window message in the middle must see the same bytes
// as when every frame is drawn as it is shown.
TEST_F(TransitionTest, CrossFadeFramesDrawnOnDemandEqualEveryFrameDrawn) {
  struct Case {
    int32_t duration;
    bool area;          // an area with an odd left edge instead of the screen
    bool write_scene;   // the window message changes the scene mid-fade
    bool write_display; // ... or the old picture
  };
  const Case cases[] = {{1000, false, false, false}, {100, false, false, false}, {77, true, false, false},
                        {1000, true, true, false},   {300, false, false, true}, {100, false, true, true}};
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> seen[2];
    uint32_t took[2] = {0, 0};
    for (int deferred = 0; deferred < 2; ++deferred) {
      Paint(OldPx, NewPx);
      host_.SetDeferFrames(deferred == 1);
      const uint32_t t0 = host_.clock().NowMs();
      std::vector<ScriptedEvent> events;
      std::vector<std::string> files;
      for (uint32_t t = 0; t <= uint32_t(c.duration) * 3 / 4; t += 7) {  // all within the fade
        ScriptedEvent ev;
        ev.type = ScriptedEvent::Type::Snapshot;
        ev.time = t0 + t;
        ev.text = dir_ + "/od" + std::to_string(files.size()) + ".bmp";
        files.push_back(ev.text);
        events.push_back(ev);
      }
      ScriptedEvent menu;
      menu.type = ScriptedEvent::Type::Menu;
      menu.time = t0 + uint32_t(c.duration) / 3;
      menu.value = 777;
      events.push_back(menu);
      host_.SetEvents(events);
      std::vector<uint8_t> at_menu;
      e_.menu_hook = [&](Engine& en, int id) {
        if (id != 777) return false;
        Surface shown;
        EXPECT_TRUE(en.host->WindowPicture(&shown));
        at_menu.assign(shown.pixels.begin(), shown.pixels.end());
        for (int y = 0; y < 480; y += 3) {
          if (c.write_scene) en.graphics.scene.Row(y)[y % 640 * 3] ^= 0x5a;
          if (c.write_display) en.display.Row(y)[(y * 7) % 640 * 3 + 1] ^= 0xa5;
        }
        return true;
      };
      const DirtyRect area{101, 50, 400, 300};
      Go(10, c.duration, "", c.area ? &area : nullptr);
      e_.menu_hook = nullptr;
      took[deferred] = host_.clock().NowMs() - t0;
      EXPECT_FALSE(at_menu.empty()) << "the window message came during the fade";
      seen[deferred].push_back(at_menu);
      for (const std::string& f : files) {
        std::string data;
        ASSERT_TRUE(ReadHostFile(f, &data)) << f;
        seen[deferred].emplace_back(data.begin(), data.end());
        std::remove(f.c_str());
      }
      const Surface& last = host_.window_picture();
      seen[deferred].emplace_back(last.pixels.begin(), last.pixels.end());
    }
    host_.SetDeferFrames(true);
    EXPECT_EQ(took[0], took[1]) << "duration " << c.duration;
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (size_t i = 0; i < seen[0].size(); ++i)
      EXPECT_TRUE(seen[0][i] == seen[1][i]) << "duration " << c.duration << " area " << c.area << " picture " << i;
    // The snapshots do show a fade in progress, not only the two pictures.
    EXPECT_FALSE(seen[1][2] == seen[1][1]) << "duration " << c.duration;
  }
}

TEST(CrossFadeFrame, EveryKernelEqualsTheBlendTable) {
  // Rows in which fresh runs through every byte value against fixed old
  // bytes and the other way round, at every level and both phases; the
  // widths leave 16-byte blocks and single-byte tails after the 32-byte ones.
  for (CrossFadeKernel kernel :
       {CrossFadeKernel::Best, CrossFadeKernel::Avx2, CrossFadeKernel::Sse2, CrossFadeKernel::Scalar})
    for (int width : {256, 257, 262}) {
      Surface fresh, old, out;
      fresh.Create(width, 2);
      old.Create(width, 2);
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          fresh.Row(0)[x * 3 + c] = static_cast<uint8_t>(x + c * 85);
          old.Row(0)[x * 3 + c] = static_cast<uint8_t>(255 - c);
          fresh.Row(1)[x * 3 + c] = static_cast<uint8_t>(7 * c);
          old.Row(1)[x * 3 + c] = static_cast<uint8_t>(x * 3 + c);
        }
      for (int level = 0; level <= 255; ++level)
        for (int phase = 0; phase < 2; ++phase) {
          out.Create(width, 2);
          std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{0xA5});
          CrossFadeFrame(out, fresh, old, Rect{0, 0, width, 2}, level, phase, kernel);
          for (int y = 0; y < 2; ++y)
            for (int k = 0; k < width * 3; ++k) {
              const int want = k % 2 == phase ? F(level, fresh.Row(y)[k]) + F(255 - level, old.Row(y)[k]) : 0xA5;
              ASSERT_EQ(out.Row(y)[k], want) << "kernel " << int(kernel) << " width " << width << " level "
                                             << level << " byte " << k;
            }
        }
    }
}

TEST_F(TransitionTest, PushesShiftTheWindowPicture) {
  // Type 11, duration 800: f = 10, frame j brings 8 (j + 1) scene columns
  // in from the left.
  auto shots = Run({5, 395, 795}, [&] { Go(11, 800); });
  const int frames[] = {0, 39, 79};
  for (int i = 0; i < 3; ++i) {
    const int n = 8 * (frames[i] + 1);
    EXPECT_EQ(Diff(shots[i], [n](int x, int y) { return x < n ? NewPx(x + 640 - n, y) : OldPx(x - n, y); }), "")
        << frames[i];
  }
  // Type 14, duration 800: f = 10, frame j brings 6 (j + 1) rows up from
  // the bottom.
  Paint(OldPx, NewPx);
  shots = Run({5, 405}, [&] { Go(14, 800); });
  const int vframes[] = {0, 40};
  for (int i = 0; i < 2; ++i) {
    const int n = 6 * (vframes[i] + 1);
    EXPECT_EQ(Diff(shots[i], [n](int x, int y) { return y >= 480 - n ? NewPx(x, y - (480 - n)) : OldPx(x, y + n); }),
              "")
        << vframes[i];
  }
  EXPECT_EQ(Diff(e_.display, NewPx), "");
}

// A 64 x 64 mask: its blue byte is 4 x (column) except column 63, which is 255.
std::string MaskTile() {
  return gfxtest::Bmp24(64, 64, [](int x, int) { return x == 63 ? 0xffffffu : Rgb(0, 0, 4 * x); });
}
int MaskAt(int x, int) { return x % 64 == 63 ? 255 : 4 * (x % 64); }

TEST_F(TransitionTest, MaskWipeTilesTheMaskAndTurnsDarkPixelsFirst) {
  File("mask.bmp", MaskTile());
  // Duration 2560: q = 10; frame n has level n + 1 and lasts 10 ms.
  auto shots = Run({5, 995, 2535}, [&] { Go(15, 2560, "mask.bmp"); });
  const int levels[] = {1, 100, 254};
  for (int i = 0; i < 3; ++i) {
    const int level = levels[i];
    EXPECT_EQ(Diff(shots[i], Where([level](int x, int y) { return MaskAt(x, y) <= level; })), "") << level;
  }
  // Mask value 255 turns only in the closing step.
  EXPECT_EQ(Diff(e_.display, NewPx), "");
}

TEST_F(TransitionTest, SoftMaskWipeFadesEachPixelOverTheLevelRange) {
  File("mask.bmp", MaskTile());
  // Duration 5120: q = 10, level n + 1 in frame n.
  auto shots = Run({5, 2995}, [&] { Go(18, 5120, "mask.bmp"); });
  const int levels[] = {1, 300};
  for (int i = 0; i < 2; ++i) {
    const int level = levels[i];
    EXPECT_EQ(Diff(shots[i],
                   [level](int x, int y) {
                     const int d = level - MaskAt(x, y);
                     if (d >= 255) return NewPx(x, y);
                     if (d <= 0) return OldPx(x, y);
                     uint32_t out = 0;
                     for (int c = 0; c < 3; ++c)
                       out |= uint32_t(F(d, int((NewPx(x, y) >> (8 * c)) & 255)) +
                                       F(255 - d, int((OldPx(x, y) >> (8 * c)) & 255)))
                              << (8 * c);
                     return out;
                   }),
              "")
        << level;
  }
  EXPECT_EQ(Diff(e_.display, NewPx), "");
}

// The colour of the block of size b that holds (x, y), blocks laid from the
// bottom-left corner of a 640 x 480 screen.
uint32_t Block(const Picture& src, int b, int x, int y) {
  const int bottom = 479 - ((479 - y) / b) * b;
  return src(x - x % b, bottom);
}

TEST_F(TransitionTest, MosaicsRunTheirBlockSizes) {
  // Duration 100: f = 10. Type 16 breaks the old picture up, 5 ... 160.
  auto shots = Run({5, 25, 55}, [&] { Go(16, 100); });
  const int out_sizes[] = {5, 20, 160};
  for (int i = 0; i < 3; ++i) {
    const int b = out_sizes[i];
    EXPECT_EQ(Diff(shots[i], [b](int x, int y) { return Block(OldPx, b, x, y); }), "") << b;
  }
  EXPECT_EQ(elapsed_, 60u);
  // No closing step: the old picture stays pixelated and the whole screen
  // is marked for the next transition.
  EXPECT_EQ(Diff(e_.display, [](int x, int y) { return Block(OldPx, 160, x, y); }), "");
  EXPECT_EQ(e_.graphics.dirty.left, 0);
  EXPECT_EQ(e_.graphics.dirty.right, 639);
  EXPECT_EQ(e_.graphics.dirty.bottom, 479);

  // Type 17 forms the new picture, 160 ... 5, then shows it whole.
  Paint(OldPx, NewPx);
  shots = Run({5, 55}, [&] { Go(17, 100); });
  const int in_sizes[] = {160, 5};
  for (int i = 0; i < 2; ++i) {
    const int b = in_sizes[i];
    EXPECT_EQ(Diff(shots[i], [b](int x, int y) { return Block(NewPx, b, x, y); }), "") << b;
  }
  EXPECT_EQ(Diff(e_.display, NewPx), "");
}

TEST_F(TransitionTest, HoldKeepsTheOldPictureAndMarksTheScreen) {
  auto shots = Run({450}, [&] { Go(90, 500); });
  EXPECT_EQ(Diff(shots[0], OldPx), "");
  EXPECT_EQ(elapsed_, 500u);
  EXPECT_EQ(Diff(e_.display, OldPx), "");
  EXPECT_EQ(e_.graphics.dirty.right, 639);
}

TEST_F(TransitionTest, TypeZeroAndTypeOne) {
  MarkDirty(e_, 10, 10, 20, 20);
  Go(0, 500);
  EXPECT_EQ(Diff(host_.window_picture(), OldPx), "");
  EXPECT_EQ(e_.graphics.dirty.right, 20);  // kept for the next transition
  const DirtyRect area{10, 10, 20, 20};
  e_.graphics.effect_blank = 300;
  const uint32_t t0 = host_.clock().NowMs();
  Go(1, 500, "", &area);
  EXPECT_EQ(host_.clock().NowMs(), t0);  // no blank time after the instant type
  EXPECT_TRUE(e_.graphics.dirty.Empty());
  EXPECT_EQ(Diff(host_.window_picture(),
                 Where([](int x, int y) { return x >= 10 && x <= 20 && y >= 10 && y <= 20; })),
            "");
}

TEST_F(TransitionTest, SpeedSkipCutAndBlankTime) {
  // Type 2 of 1000 ms runs 16 frames of duration / 16 ms.
  struct Case {
    int32_t speed;
    bool skipping, cut;
    int32_t blank;
    uint32_t ms;
  };
  const Case cases[] = {
      {0, false, false, 0, 16 * 62},
      {1, false, false, 0, 16 * 31},          // half the duration
      {2, false, false, 300, 0},              // instant, and no blank time
      {0, true, false, 0, 16 * 7},            // skipping: an eighth (125 ms)
      {1, true, false, 0, 16 * 3},            // 1000 / 2 / 8 = 62
      {0, true, true, 300, 0},                // effect cut while skipping: instant
      {0, false, true, 300, 16 * 62 + 300},   // effect cut without skipping; blank time after
  };
  for (const Case& c : cases) {
    Paint(OldPx, NewPx);
    e_.graphics.effect_speed = c.speed;
    e_.graphics.effect_cut = c.cut;
    e_.graphics.effect_blank = c.blank;
    e_.input.skip_mode = c.skipping;
    const uint32_t t0 = host_.clock().NowMs();
    Go(2, 1000);
    EXPECT_EQ(host_.clock().NowMs() - t0, c.ms) << "speed " << c.speed << " skip " << c.skipping << " cut " << c.cut;
    EXPECT_EQ(Diff(e_.display, NewPx), "");
  }
}

TEST_F(TransitionTest, ErrorTexts) {
  EXPECT_EQ(Error(-1, 100), "错误|使用了未定义的特效");
  EXPECT_EQ(Error(15, 100), "错误|エフェクトの三番目の画像指定がありません。");
  EXPECT_EQ(Error(18, 100), "错误|エフェクトの三番目の画像指定がありません。");
  EXPECT_EQ(Error(19, 100), "错误|特效编号无效。请检查EFFECT指令。");
  EXPECT_EQ(Error(89, 100), "错误|特效编号无效。请检查EFFECT指令。");
  // The C library has no Effect entry.
  EXPECT_EQ(Error(99, 100, "libc.so.6/x"), "错误|エフェクトに指定したDLLが不正です");
  // Speed mode 2 shows everything at once: no mask needed, no library looked up.
  e_.graphics.effect_speed = 2;
  EXPECT_EQ(Error(15, 100), "");
  EXPECT_EQ(Error(99, 100, "nosuchlib.dll/x"), "");
  EXPECT_EQ(Diff(e_.display, NewPx), "");
}

TEST_F(TransitionTest, EffectLibraryRunsItsEffectEntry) {
  // A small effect library: ten frames, each filling the area of the window
  // with (red 20 i, green duration, blue length of the parameters), one
  // window message per frame.
  const std::string src = dir_ + "/fx.c";
  ASSERT_TRUE(WriteHostFile(src, R"(#include <string.h>
#include "torvellan_plugin.h"
void Effect(TvlDrawTarget* window, TvlDrawTarget* display, TvlDrawTarget* scene, uint8_t* dp, uint8_t* sp,
            const TvlRect* r, const char* params, int32_t duration) {
  int ok = dp == display->pixels && sp == scene->pixels && window->width == 640 && scene->stride == 1920;
  for (int i = 0; i < 10; ++i) {
    for (int y = r->top; y <= r->bottom; ++y)
      for (int x = r->left; x <= r->right; ++x) {
        uint8_t* p = window->pixels + y * window->stride + x * 3;
        p[0] = (uint8_t)strlen(params);
        p[1] = (uint8_t)duration;
        p[2] = ok ? (uint8_t)(20 * i) : 255;
      }
    window->present(window->host, r->left, r->top, r->right - r->left + 1, r->bottom - r->top + 1);
    if (window->do_events(window->host)) return;
  }
}
)"));
  if (!tvl::test::BuildTestPlugin(src, dir_ + "/fx.so")) GTEST_SKIP() << "no C compiler to build the test library";
  e_.files.Refresh();
  e_.graphics.effect_speed = 1;  // the library gets the halved duration
  e_.graphics.effect_blank = 40;
  const DirtyRect area{10, 20, 29, 39};
  e_.graphics.dirty = area;
  auto shots = Run({5}, [&] { Go(99, 800, "fx.dll/abcd", &area); });
  EXPECT_EQ(Diff(shots[0],
                 [](int x, int y) { return x >= 10 && x < 30 && y >= 20 && y < 40 ? Rgb(80, 400 & 255, 4) : OldPx(x, y); }),
            "");
  EXPECT_EQ(elapsed_, 10u + 40u);  // ten messages, then the blank time
  EXPECT_EQ(Diff(e_.display, Where([](int x, int y) { return x >= 10 && x < 30 && y >= 20 && y < 40; })), "");
  EXPECT_TRUE(e_.graphics.dirty.Empty());
}

}  // namespace
}  // namespace tvl
