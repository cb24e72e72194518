// One full-screen alpha sprite (800 x 600, the alpha layout, DrawImage in
// the alpha mode) against a memcpy of the frame, interleaved in one run:
// A (memcpy), B (sprite), A, B, ... Prints minimum and median of each and
// their ratio (goal: at most 3), after checking the drawn frame byte for
// byte against the blend table (exit code 1 when a byte differs). The mask
// mixes opaque, transparent and blended pixels like a standing picture;
// "blended" repeats the run with every pixel blended (no shortcut applies).
//
//   alpha_layer [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "graphics/alpha_blend.h"
#include "graphics/blend.h"
#include "graphics/composition.h"
#include "graphics/image.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 800, H = 600;

struct Stats {
  double min = 0, median = 0;
};
Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

// The sprite in the one-surface layout: colour half, mask half.
tvl::ImageRecord MakeSprite(bool all_blended, uint32_t seed) {
  tvl::ImageRecord r;
  tvl::CreateSurface(r, 2 * W, H, 24);
  r.trans_mode = tvl::kTransAlpha;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = r.surface.Row(y);
    for (int x = 0; x < W; ++x) {
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
      // A figure in the middle: opaque inside, a blended rim, clear outside.
      const int dx = x - W / 2, dy = y - H / 2;
      const int d2 = dx * dx + dy * dy;
      uint8_t m = d2 < 200 * 200 ? 0 : d2 < 230 * 230 ? static_cast<uint8_t>((d2 - 40000) / 49) : 255;
      if (all_blended) m = static_cast<uint8_t>(1 + (seed >> 20) % 254);
      uint8_t* mp = row + (W + x) * 3;
      mp[0] = mp[1] = mp[2] = m;
    }
  }
  return r;
}

// The frame the blend table gives.
bool Check(const tvl::ImageRecord& one, const tvl::Surface& before, const tvl::Surface& after) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t m = one.surface.Row(y)[(W + x) * 3];
      for (int k = 0; k < 3; ++k) {
        const uint8_t s = one.surface.Row(y)[x * 3 + k], d = before.Row(y)[x * 3 + k];
        const int want = tvl::T(s, static_cast<uint8_t>(255 - m)) + tvl::T(d, m);
        if (after.Row(y)[x * 3 + k] != want) {
          std::fprintf(stderr, "alpha_layer: pixel %d,%d byte %d is %d, the table gives %d\n", x, y, k,
                       after.Row(y)[x * 3 + k], want);
          return false;
        }
      }
    }
  return true;
}

// The former code for comparison: the one-surface layout, two table
// lookups per byte.
void TableLoop(const tvl::ImageRecord& one, tvl::Surface& d) {
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = one.surface.Row(y);
    const uint8_t* m = s + W * 3;
    uint8_t* p = d.Row(y);
    for (int i = 0; i < W; ++i, s += 3, m += 3, p += 3) {
      const uint8_t* ts = tvl::BlendRow(static_cast<uint8_t>(255 - m[0]));
      const uint8_t* td = tvl::BlendRow(m[0]);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(ts[s[k]] + td[p[k]]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
  tvl::Engine e;
  e.screen_width = W;
  e.screen_height = H;
  tvl::Surface frame, copy, background;
  background.Create(W, H);
  uint32_t seed = 4321;
  for (size_t i = 0; i < background.pixels.size(); ++i)
    background.pixels[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  copy.Create(W, H);
  const size_t bytes = background.pixels.size();
  int status = 0;
  const char* kernel = tvl::BestBlendKernel() == tvl::BlendKernel::Avx2   ? "avx2"
                       : tvl::BestBlendKernel() == tvl::BlendKernel::Sse2 ? "sse2"
                                                                          : "scalar";
  for (bool all_blended : {false, true}) {
    const tvl::ImageRecord one = MakeSprite(all_blended, 777);
    tvl::ImageRecord sprite = one;
    tvl::SplitAlphaLayout(sprite);
    if (!sprite.split_mask) {
      std::fprintf(stderr, "alpha_layer: the sprite did not split\n");
      return 1;
    }
    // Byte-exact check of one frame.
    frame = background;
    frame.pixels.data();  // a block of its own
    tvl::DrawImage(e, sprite, frame, nullptr, 0, 0);
    if (!Check(one, background, frame)) return 1;

    std::vector<double> base, draw, table;
    for (int r = 0; r < rounds; ++r) {
      // The sprite is drawn over a fresh copy of the background each time,
      // as composition does; the copy is not timed.
      std::memcpy(frame.pixels.data(), background.pixels.data(), bytes);
      auto t0 = Clock::now();
      std::memcpy(copy.pixels.data(), background.pixels.data(), bytes);
      asm volatile("" ::: "memory");
      auto t1 = Clock::now();
      tvl::DrawImage(e, sprite, frame, nullptr, 0, 0);
      asm volatile("" ::: "memory");
      auto t2 = Clock::now();
      std::memcpy(frame.pixels.data(), background.pixels.data(), bytes);
      auto t3 = Clock::now();
      TableLoop(one, frame);
      asm volatile("" ::: "memory");
      auto t4 = Clock::now();
      base.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      draw.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      table.push_back(std::chrono::duration<double, std::micro>(t4 - t3).count());
    }
    const Stats a = Summarise(base), b = Summarise(draw), c = Summarise(table);
    const double ratio_min = b.min / a.min, ratio_median = b.median / a.median;
    std::printf("alpha sprite 800x600 (%s, %s mask): memcpy min %.1f us median %.1f us; sprite min %.1f us median "
                "%.1f us; ratio min %.2f median %.2f (goal <= 3)\n",
                kernel, all_blended ? "every pixel blended" : "figure", a.min, a.median, b.min, b.median, ratio_min,
                ratio_median);
    std::printf("  (the former table loop over the 24-bit mask: min %.1f us median %.1f us, ratio min %.2f median "
                "%.2f)\n",
                c.min, c.median, c.min / a.min, c.median / a.median);
  }
  return status;
}
