// The alpha-layout row kernels against the blend table: every kernel the
// processor has, on every (source, destination, mask) byte triple, every
// constant alpha, and rows of every length and alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/alpha_blend.h"
#include "graphics/blend.h"

namespace tvl {
namespace {

// Runs the two row kernels, BlendMaskRow and BlendMaskAddRow, and compares each output byte with a
// value worked out one byte at a time from the table T. Kernels lists what can run here, and
// WantMask and WantAdd are the reference formulas. The first test ties T itself to plain
// arithmetic. Random data comes from fixed seeds, so a failure repeats on the next run with the
// same kernels.
std::vector<BlendKernel> Kernels() {
  std::vector<BlendKernel> k{BlendKernel::Scalar};
#if defined(__x86_64__) || defined(__i386__)
  k.push_back(BlendKernel::Sse2);
  // Asked at run time, because AVX2 instructions fault on a processor that lacks them.
  if (__builtin_cpu_supports("avx2")) k.push_back(BlendKernel::Avx2);
#endif
  return k;
}

std::string Name(BlendKernel k) {
  switch (k) {
    case BlendKernel::Avx2: return "avx2";
    case BlendKernel::Sse2: return "sse2";
    case BlendKernel::Scalar: return "scalar";
    default: return "best";
  }
}

// Mask 0 gives the source and 255 keeps the destination. Each product is rounded down on its own:
// s = d = 200 with m = 64 gives 149 + 50 = 199, not 200. The sum cannot pass 255, so no clamp is
// needed.
uint8_t WantMask(uint8_t s, uint8_t d, uint8_t m) {
  return static_cast<uint8_t>(T(s, static_cast<uint8_t>(255 - m)) + T(d, m));
}
// The source is weighted by the constant a and not by the mask, so the sum can overflow and is
// clamped: d 200, m 255, s 100, a 255 gives 300, stored as 255.
uint8_t WantAdd(uint8_t s, uint8_t d, uint8_t m, int a) {
  return static_cast<uint8_t>(std::min(255, T(d, m) + T(s, static_cast<uint8_t>(a))));
}

TEST(AlphaBlend, DivisionTrickIsTheTable) {
  // The expression is a * b / 255 rounded down. The + 1 matters at exact multiples: product 255
  // gives 256 * 257 >> 16 = 1, while 254 gives 65535 >> 16 = 0.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(((a * b + 1) * 257) >> 16, T(static_cast<uint8_t>(a), static_cast<uint8_t>(b))) << a << "*" << b;
}

// Row r, byte j: source j & 255, destination j >> 8, mask (j / 3 + r) & 255.
// Over the 256 rows every triple of bytes occurs (the bitset checks it).
TEST(AlphaBlend, EveryByteTripleMatchesTheTable) {
  // One pixel fewer would give 65535 bytes and miss the pair (255, 255).
  constexpr int kPixels = 21846;  // 65538 bytes: every (source, destination) pair
  std::vector<uint8_t> s(kPixels * 3), d0(kPixels * 3), mask(kPixels);
  for (int j = 0; j < kPixels * 3; ++j) {
    s[j] = static_cast<uint8_t>(j & 255);
    d0[j] = static_cast<uint8_t>((j >> 8) & 255);
  }
  std::vector<bool> seen(1u << 24);
  for (BlendKernel k : Kernels()) {
    for (int r = 0; r < 256; ++r) {
      // The mask moves on by one per row, so a given pixel meets all 256 mask values over the
      // rows.
      for (int i = 0; i < kPixels; ++i) mask[i] = static_cast<uint8_t>((i + r) & 255);
      std::vector<uint8_t> d = d0;
      // The kernels blend in place, so each call starts from a fresh copy of d0, which also stays
      // intact for the expected values.
      BlendMaskRow(s.data(), mask.data(), d.data(), kPixels, k);
      std::vector<uint8_t> e = d0;
      BlendMaskAddRow(s.data(), mask.data(), e.data(), kPixels, 255, k);
      for (int j = 0; j < kPixels * 3; ++j) {
        const uint8_t m = mask[j / 3];
        if (d[j] != WantMask(s[j], d0[j], m))
          FAIL() << Name(k) << ": s " << int(s[j]) << " d " << int(d0[j]) << " m " << int(m) << " gave " << int(d[j]);
        if (e[j] != WantAdd(s[j], d0[j], m, 255))
          FAIL() << Name(k) << " add: s " << int(s[j]) << " d " << int(d0[j]) << " m " << int(m);
        seen[(size_t{s[j]} << 16) | (size_t{d0[j]} << 8) | m] = true;
      }
    }
  }
  // The set is shared by the kernels, but each one runs the same rows, so the scalar kernel alone
  // already fills it.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1 << 24);
}

TEST(AlphaBlend, EveryConstantAlphaOfTheTextBlend) {
  std::mt19937 rng(7);
  constexpr int kPixels = 1000;
  std::vector<uint8_t> s(kPixels * 3), d0(kPixels * 3), mask(kPixels);
  for (BlendKernel k : Kernels())
    for (int a = 0; a < 256; ++a) {
      for (auto& v : s) v = static_cast<uint8_t>(rng());
      for (auto& v : d0) v = static_cast<uint8_t>(rng());
      // The first 256 pixels take each mask value once, so no alpha depends on chance for its mask
      // coverage; the others are random.
      for (int i = 0; i < kPixels; ++i) mask[i] = static_cast<uint8_t>(i < 256 ? i : rng());
      std::vector<uint8_t> d = d0;
      BlendMaskAddRow(s.data(), mask.data(), d.data(), kPixels, a, k);
      for (int j = 0; j < kPixels * 3; ++j)
        ASSERT_EQ(d[j], WantAdd(s[j], d0[j], mask[j / 3], a)) << Name(k) << " a " << a << " byte " << j;
    }
}

// Lengths 0-100 at every alignment of the three rows, with masks mixing
// blocks of 0, of 255 and of anything (the kernels' shortcuts), and the
// bytes behind the row left alone.
TEST(AlphaBlend, RowLengthsAndAlignments) {
  std::mt19937 rng(11);
  for (BlendKernel k : Kernels())
    for (int n = 0; n <= 100; ++n)
      for (int off = 0; off < 4; ++off) {
        // The destination offset differs from the source offset for odd values: off 1 gives 1, 3,
        // 1 and off 3 gives 3, 1, 3 for source, destination and mask.
        const int so = off, d_o = (off * 3) % 4, mo = (off * 5) % 4;
        std::vector<uint8_t> s(so + n * 3 + 8), d0(d_o + n * 3 + 8), mask(mo + n + 8);
        for (auto& v : s) v = static_cast<uint8_t>(rng());
        for (auto& v : d0) v = static_cast<uint8_t>(rng());
        const int style = static_cast<int>(rng() % 3);
        for (int i = 0; i < n + 8; ++i) {
          // Blocks are 16 mask bytes long: 0-15 are 0, 16-31 are 255, 32-47 are random, then the
          // pattern repeats. Rows of up to 16 pixels therefore see only zeros in this style.
          const int block = (i / 16) % 3;
          mask[mo + i] = style == 0 ? static_cast<uint8_t>(rng())
                         : block == 0 ? 0 : block == 1 ? 255 : static_cast<uint8_t>(rng());
        }
        for (int a : {255, 128}) {
          std::vector<uint8_t> d = d0, e = d0;
          BlendMaskRow(s.data() + so, mask.data() + mo, d.data() + d_o, n, k);
          BlendMaskAddRow(s.data() + so, mask.data() + mo, e.data() + d_o, n, a, k);
          for (size_t j = 0; j < d.size(); ++j) {
            // p counts from the start of the row and is negative in the bytes before it. With n =
            // 2 and d_o = 3, bytes 3 to 8 are blended, and the 3 before and 8 behind must still
            // equal d0.
            const int p = static_cast<int>(j) - d_o;
            const bool inside = p >= 0 && p < n * 3;
            const uint8_t want = inside ? WantMask(s[so + p], d0[j], mask[mo + p / 3]) : d0[j];
            const uint8_t want_add = inside ? WantAdd(s[so + p], d0[j], mask[mo + p / 3], a) : d0[j];
            ASSERT_EQ(d[j], want) << Name(k) << " n " << n << " off " << off << " byte " << j;
            ASSERT_EQ(e[j], want_add) << Name(k) << " add n " << n << " off " << off << " byte " << j;
          }
        }
      }
}

}  // namespace
}  // namespace tvl
