// One cross-fade frame over an 800 x 600 screen against a plain copy of the
// same frame, measured in one run. Prints both times and their ratio (goal:
// at most 2.5), after checking the frame byte for byte against the blend
// table (exit code 1 when a byte differs).
//
//   crossfade [iterations]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/blend.h"
#include "graphics/transition.h"
#include "platform/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best time of `reps` rounds of `n` calls, in ns per call.
template <typename Fn>
double Best(int reps, int n, Fn fn) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) fn(i);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
    best = std::min(best, ns);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  constexpr int W = 800, H = 600;
  tvl::Surface fresh, old, out, copy;
  fresh.Create(W, H);
  old.Create(W, H);
  out.Create(W, H);
  copy.Create(W, H);
  uint32_t seed = 12345;
  for (size_t i = 0; i < fresh.pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    fresh.pixels[i] = static_cast<uint8_t>(seed >> 24);
    old.pixels[i] = static_cast<uint8_t>(seed >> 16);
  }
  const tvl::Rect all{0, 0, W, H};

  // Byte-exact check of two frames (both phases) against the table.
  out.pixels = old.pixels;
  tvl::CrossFadeFrame(out, fresh, old, all, 77, 1);
  tvl::CrossFadeFrame(out, fresh, old, all, 78, 0);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const int level = i % 2 ? 77 : 78;  // rows are 2400 bytes: parity of i is the parity within the row
    const int want = tvl::T(static_cast<uint8_t>(level), fresh.pixels[i]) +
                     tvl::T(static_cast<uint8_t>(255 - level), old.pixels[i]);
    if (out.pixels[i] != want) {
      std::fprintf(stderr, "crossfade: byte %zu is %d, the table gives %d\n", i, out.pixels[i], want);
      return 1;
    }
  }

  const size_t bytes = fresh.pixels.size();
  const int reps = 7;
  // Warm both up once.
  std::memcpy(copy.pixels.data(), fresh.pixels.data(), bytes);
  tvl::CrossFadeFrame(out, fresh, old, all, 100, 0);
  auto fade_with = [&](tvl::CrossFadeKernel k) {
    return Best(reps, n, [&](int i) { tvl::CrossFadeFrame(out, fresh, old, all, 1 + i % 254, i & 1, k); });
  };
  const double fade = fade_with(tvl::CrossFadeKernel::Best);
  const double base = Best(reps, n, [&](int i) {
    std::memcpy(copy.pixels.data(), (i & 1 ? fresh : old).pixels.data(), bytes);
    asm volatile("" ::: "memory");
  });
  std::printf("memcpy of the frame (%zu bytes): %.1f us\n", bytes, base / 1000);
  std::printf("crossfade frame 800x600: %.1f us\n", fade / 1000);
  const double sse2 = fade_with(tvl::CrossFadeKernel::Sse2);
  const double scalar = fade_with(tvl::CrossFadeKernel::Scalar);
  std::printf("  (SSE2 only: %.1f us, ratio %.2f; table loop: %.1f us, ratio %.2f)\n", sse2 / 1000, sse2 / base,
              scalar / 1000, scalar / base);
  std::printf("ratio crossfade/memcpy: %.2f (goal <= 2.5)\n", fade / base);
  return 0;
}
