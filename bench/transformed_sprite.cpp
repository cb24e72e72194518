// One 800 x 600 alpha sprite (the alpha layout) rotated by 30 degrees and
// scaled by 150 % over a full 800 x 600 screen, against a memcpy of the
// frame, interleaved in one run: A (memcpy), B (sprite), A, B, ... Prints
// minimum and median of each and their ratio (goal: at most 8), after
// checking the drawn frame byte for byte against a plain per-pixel model of
// the same arithmetic (exit code 1 when a byte differs). The engine's own
// scalar loop is timed beside it for comparison.
//
//   transformed_sprite [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/blend.h"
#include "graphics/image.h"
#include "graphics/transformed.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 800, H = 600;
constexpr int kScale = 150, kRotation = 30;

struct Stats {
  double min = 0, median = 0;
};
Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

uint32_t Next(uint32_t* seed) { return *seed = *seed * 1664525u + 1013904223u; }

// The sprite in the one-surface layout: colour half, mask half, a figure
// opaque inside, with a blended rim and clear outside.
tvl::ImageRecord MakeSprite(uint32_t seed) {
  tvl::ImageRecord r;
  tvl::CreateSurface(r, 2 * W, H, 24);
  r.trans_mode = tvl::kTransAlpha;
  r.alpha = 255;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = r.surface.Row(y);
    for (int x = 0; x < W; ++x) {
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<uint8_t>(Next(&seed) >> 24);
      const int dx = x - W / 2, dy = y - H / 2;
      const int d2 = dx * dx + dy * dy;
      const uint8_t m = d2 < 250 * 250 ? 0 : d2 < 290 * 290 ? static_cast<uint8_t>((d2 - 62500) / 81) : 255;
      uint8_t* mp = row + (W + x) * 3;
      mp[0] = mp[1] = mp[2] = m;
    }
  }
  return r;
}

// The arithmetic written out per pixel: the walk from the centre in
// floating point, 16.16 steps, bounds, the memory of the last sampled
// source pixel, d = T(d, m) + T(s, 255 - m).
void Model(const tvl::ImageRecord& one, tvl::Surface& t, int cx, int cy) {
  const int w = W, h = H;
  const double th = -(kRotation % 360) * 3.14159265358979323846 / 180.0;
  const double kx = 100.0 / kScale, ky = 100.0 / kScale;
  const double a = std::cos(th) * kx, b = std::sin(th) * kx, c = -std::sin(th) * ky, d = std::cos(th) * ky;
  const int64_t A = static_cast<int64_t>(a * 65536), B = static_cast<int64_t>(b * 65536);
  const int64_t C = static_cast<int64_t>(c * 65536), D = static_cast<int64_t>(d * 65536);
  const double ew = w * kScale * 0.01, eh = h * kScale * 0.01;
  const int64_t R = static_cast<int64_t>(0.5 * std::sqrt(ew * ew + eh * eh));
  const int64_t x0 = std::max<int64_t>(0, cx - R), x1 = std::min<int64_t>(cx + R, t.width);
  const int64_t y0 = std::max<int64_t>(0, cy - R), y1 = std::min<int64_t>(cy + R, t.height);
  const int64_t u0 = static_cast<int64_t>((w / 2 + a * (x0 - cx) + b * (y0 - cy)) * 65536);
  const int64_t v0 = static_cast<int64_t>((h / 2 + c * (x0 - cx) + d * (y0 - cy)) * 65536);
  bool have = false;
  int64_t lu = 0, lv = 0;
  uint8_t last[3] = {0, 0, 0};
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t u = u0 + (x - x0) * A + (y - y0) * B, v = v0 + (x - x0) * C + (y - y0) * D;
      if (u < 0 || u >= int64_t(w) * 65536 || v < 0 || v >= int64_t(h) * 65536) continue;
      uint8_t* p = t.Row(static_cast<int>(y)) + x * 3;
      if (!have || u / 65536 != lu || v / 65536 != lv) {
        lu = u / 65536, lv = v / 65536, have = true;
        const uint8_t* s = one.surface.Row(static_cast<int>(lv)) + lu * 3;
        const uint8_t m = one.surface.Row(static_cast<int>(lv))[(W + lu) * 3];
        for (int k = 0; k < 3; ++k) last[k] = static_cast<uint8_t>(tvl::T(p[k], m) + tvl::T(s[k], 255 - m));
      }
      std::memcpy(p, last, 3);
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
  tvl::Surface frame, copy, background;
  background.Create(W, H);
  uint32_t seed = 4321;
  for (size_t i = 0; i < background.pixels.size(); ++i) background.pixels[i] = static_cast<uint8_t>(Next(&seed) >> 24);
  copy.Create(W, H);
  const size_t bytes = background.pixels.size();
  const tvl::ImageRecord one = MakeSprite(777);
  tvl::ImageRecord sprite = one;
  tvl::SplitAlphaLayout(sprite);
  if (!sprite.split_mask) {
    std::fprintf(stderr, "transformed_sprite: the sprite did not split\n");
    return 1;
  }
  // Byte-exact check of one frame of each path.
  tvl::Surface want = background;
  want.pixels.data();
  Model(one, want, W / 2, H / 2);
  for (tvl::TransformKernel k : {tvl::TransformKernel::Best, tvl::TransformKernel::Scalar}) {
    frame = background;
    frame.pixels.data();
    tvl::DrawImageTransformed(sprite, frame, W / 2, H / 2, kScale, kScale, kRotation, false, nullptr, k);
    if (std::memcmp(frame.pixels.data(), want.pixels.data(), bytes) != 0) {
      for (size_t i = 0; i < bytes; ++i)
        if (frame.pixels[i] != want.pixels[i]) {
          std::fprintf(stderr, "transformed_sprite: byte %zu (pixel %zu,%zu) is %d, the model gives %d (%s)\n", i,
                       (i % frame.stride) / 3, i / frame.stride, frame.pixels[i], want.pixels[i],
                       k == tvl::TransformKernel::Best ? "best" : "scalar");
          break;
        }
      return 1;
    }
  }
  if (std::memcmp(want.pixels.data(), background.pixels.data(), bytes) == 0) {
    std::fprintf(stderr, "transformed_sprite: nothing was drawn\n");
    return 1;
  }

  std::vector<double> base, draw, scalar;
  for (int r = 0; r < rounds; ++r) {
    std::memcpy(frame.pixels.data(), background.pixels.data(), bytes);
    auto t0 = Clock::now();
    std::memcpy(copy.pixels.data(), background.pixels.data(), bytes);
    asm volatile("" ::: "memory");
    auto t1 = Clock::now();
    tvl::DrawImageTransformed(sprite, frame, W / 2, H / 2, kScale, kScale, kRotation, false);
    asm volatile("" ::: "memory");
    auto t2 = Clock::now();
    std::memcpy(frame.pixels.data(), background.pixels.data(), bytes);
    auto t3 = Clock::now();
    tvl::DrawImageTransformed(sprite, frame, W / 2, H / 2, kScale, kScale, kRotation, false, nullptr,
                              tvl::TransformKernel::Scalar);
    asm volatile("" ::: "memory");
    auto t4 = Clock::now();
    base.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    draw.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    scalar.push_back(std::chrono::duration<double, std::micro>(t4 - t3).count());
  }
  const Stats a = Summarise(base), b = Summarise(draw), c = Summarise(scalar);
  std::printf("transformed sprite 800x600 alpha, 30 deg, 150 %%: memcpy min %.1f us median %.1f us; sprite min %.1f us "
              "median %.1f us; ratio min %.2f median %.2f (goal <= 8)\n",
              a.min, a.median, b.min, b.median, b.min / a.min, b.median / a.median);
  std::printf("  (the plain per-pixel loop: min %.1f us median %.1f us, ratio min %.2f median %.2f)\n", c.min, c.median,
              c.min / a.min, c.median / a.median);
  return 0;
}
