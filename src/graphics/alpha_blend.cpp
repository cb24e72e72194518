/*
 * Blends rows of 3-byte pixels through a mask of one byte per pixel, in scalar, SSE2 and AVX2 code
 * that must give the same bytes. The two public functions reject empty rows, let Resolve pick a
 * kernel the processor can run and pass the row on. A vector kernel does whole blocks and leaves
 * the rest to the next narrower one, ending in the scalar loop: of 70 pixels AVX2 does 64, SSE2
 * finds no full block of 16 in the remaining 6, and the scalar code finishes them.
 */
#include "graphics/alpha_blend.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TVL_X86 1
#endif

#include "graphics/blend.h"
#include "graphics/blend_avx2.h"
#include "graphics/blend_sse2.h"

namespace tvl {

// The vector code divides exactly: for x = a * b with bytes a and b
// (x <= 65025), floor(x / 255) = ((x + 1) * 257) >> 16, the high half of a
// 16-bit multiply of x + 1 by 257 (checked for every a and b by the tests).

namespace {

void MaskRowScalar(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, s += 3, d += 3) {
    const uint8_t m = mask[i];
    // T(s, 0) is 0 and T(d, 255) is d, so the pixel would not change. Mask 0 is the mirror case
    // and gives s.
    if (m == 255) continue;
    if (m == 0) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      continue;
    }
    // Both products are floored apart. For m = 100, s = 200, d = 50: T(200, 155) = 121 and T(50,
    // 100) = 19, giving 140. With s = d = 200 the result is 121 + 78 = 199, one less than either;
    // the vector code has to keep that loss. The sum cannot pass 255, as the weights add up to
    // 255.
    const uint8_t* ts = BlendRow(static_cast<uint8_t>(255 - m));
    const uint8_t* td = BlendRow(m);
    d[0] = static_cast<uint8_t>(ts[s[0]] + td[d[0]]);
    d[1] = static_cast<uint8_t>(ts[s[1]] + td[d[1]]);
    d[2] = static_cast<uint8_t>(ts[s[2]] + td[d[2]]);
  }
}

void MaskAddRowScalar(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n, int a) {
  const uint8_t* ta = BlendRow(static_cast<uint8_t>(a));
  for (int i = 0; i < n; ++i, s += 3, d += 3) {
    // The weights m and a are independent, so the sum can pass 255 and needs the limit: d = 200, m
    // = 255, s = 100, a = 255 would give 300.
    const uint8_t* tm = BlendRow(mask[i]);
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(std::min(255, tm[d[k]] + ta[s[k]]));
  }
}

#if TVL_X86
using sse2::Mul255;

// 16 bytes: T(s, 255 - m) + T(d, m).
inline __m128i Blend16(__m128i s, __m128i m, __m128i d) {
  const __m128i z = _mm_setzero_si128();
  // Flipping all bits of a byte gives 255 - m.
  const __m128i inv = _mm_xor_si128(m, _mm_set1_epi8(-1));
  // Bytes are widened to 16-bit lanes because a product reaches 65025, which still fits unsigned,
  // even with the 1 that Mul255 adds.
  const __m128i lo = _mm_add_epi16(Mul255(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(inv, z)),
                                   Mul255(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(m, z)));
  const __m128i hi = _mm_add_epi16(Mul255(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(inv, z)),
                                   Mul255(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(m, z)));
  // The lanes hold at most 255, so the pack saturates nothing, and it puts the low and high halves
  // back in byte order.
  return _mm_packus_epi16(lo, hi);
}

// 16 bytes: min(255, T(d, m) + T(s, a)); a == 255 takes s itself.
inline __m128i BlendAdd16(__m128i s, __m128i m, __m128i d, __m128i a16, bool full) {
  const __m128i z = _mm_setzero_si128();
  const __m128i dm = _mm_packus_epi16(Mul255(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(m, z)),
                                      Mul255(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(m, z)));
  // T(s, 255) is s, so the shortcut saves two multiplies without changing the result.
  const __m128i sa =
      full ? s : _mm_packus_epi16(Mul255(_mm_unpacklo_epi8(s, z), a16), Mul255(_mm_unpackhi_epi8(s, z), a16));
  return _mm_adds_epu8(dm, sa);
}

// SSE2 has no byte shuffle: the mask of 16 pixels is spread to their 48
// bytes through a small buffer.
inline void Spread16(const uint8_t* mask, uint8_t* out) {
  for (int i = 0; i < 16; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = mask[i];
}

void MaskRowSse2(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n) {
  alignas(16) uint8_t spread[48];
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
    const int ones = _mm_movemask_epi8(_mm_cmpeq_epi8(mv, _mm_set1_epi8(-1)));
    if (ones == 0xffff) continue;  // all transparent
    uint8_t* dp = d + 3 * i;
    const uint8_t* sp = s + 3 * i;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(mv, _mm_setzero_si128())) == 0xffff) {  // all opaque
      std::memcpy(dp, sp, 48);
      continue;
    }
    Spread16(mask + i, spread);
    // A pixel may straddle two registers, as pixel 5 does with bytes 15, 16 and 17. This does no
    // harm, since the spread mask holds one byte for each colour byte.
    for (int k = 0; k < 3; ++k) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16 * k));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + 16 * k));
      // This load requires 16-byte alignment, which the alignas on `spread` provides.
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(spread + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 16 * k), Blend16(sv, m, dv));
    }
  }
  MaskRowScalar(s + 3 * i, mask + i, d + 3 * i, n - i);
}

void MaskAddRowSse2(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n, int a) {
  alignas(16) uint8_t spread[48];
  const __m128i a16 = _mm_set1_epi16(static_cast<int16_t>(a));
  const bool full = a == 255;
  int i = 0;
  // No block is skipped by its mask here: even at mask 255 the source is still added.
  for (; i + 16 <= n; i += 16) {
    Spread16(mask + i, spread);
    for (int k = 0; k < 3; ++k) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i + 16 * k));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 3 * i + 16 * k));
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(spread + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i + 16 * k), BlendAdd16(sv, m, dv, a16, full));
    }
  }
  MaskAddRowScalar(s + 3 * i, mask + i, d + 3 * i, n - i, a);
}

using avx2::Blend32;
using avx2::Mul255;

TVL_AVX2 inline __m256i BlendAdd32(__m256i s, __m256i m, __m256i d, __m256i a16, bool full) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i dm = _mm256_packus_epi16(Mul255(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(m, z)),
                                         Mul255(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(m, z)));
  const __m256i sa = full ? s
                          : _mm256_packus_epi16(Mul255(_mm256_unpacklo_epi8(s, z), a16),
                                                Mul255(_mm256_unpackhi_epi8(s, z), a16));
  return _mm256_adds_epu8(dm, sa);
}

// The masks of 32 pixels spread to their 96 bytes: byte j of the three
// vectors takes mask byte j / 3. A byte shuffle stays within its 16-byte
// lane, so each vector shuffles a 16-byte window of the mask repeated in
// both lanes: mask bytes 0-15 for bytes 0-31, 8-23 for 32-63 and 16-31 for
// 64-95.
struct Spread32 {
  __m256i v[3];
};

TVL_AVX2 inline Spread32 SpreadMask(const uint8_t* mask) {
  static const struct Tables {
    alignas(32) uint8_t t[3][32];
    Tables() {
      static constexpr int kBase[3] = {0, 8, 16};
      // The indices are relative to the window start. For k = 1 they run from 32 / 3 - 8 = 2 to 63
      // / 3 - 8 = 13, for k = 2 from 5 to 15. They must stay within 0..15, as the shuffle sees
      // just 16 bytes per lane and writes zero for an index with its top bit set.
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 32; ++j) t[k][j] = static_cast<uint8_t>((32 * k + j) / 3 - kBase[k]);
    }
  } tables;
  Spread32 out;
  static constexpr int kBase[3] = {0, 8, 16};
  for (int k = 0; k < 3; ++k) {
    // The last window starts at mask byte 16 and ends at byte 31, so nothing past the 32 pixels is
    // read.
    const __m256i window =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + kBase[k])));
    out.v[k] = _mm256_shuffle_epi8(window, _mm256_load_si256(reinterpret_cast<const __m256i*>(tables.t[k])));
  }
  return out;
}

TVL_AVX2 void MaskRowAvx2(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n) {
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i mv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
    uint8_t* dp = d + 3 * i;
    const uint8_t* sp = s + 3 * i;
    // All 32 comparison bits set read as the int -1.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(mv, _mm256_set1_epi8(-1))) == -1) continue;  // transparent
    if (_mm256_testz_si256(mv, mv)) {  // opaque
      std::memcpy(dp, sp, 96);
      continue;
    }
    const Spread32 m = SpreadMask(mask + i);
    for (int k = 0; k < 3; ++k) {
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 32 * k));
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp + 32 * k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + 32 * k), Blend32(sv, m.v[k], dv));
    }
  }
  // Clears the upper register halves before the SSE2 code runs, which avoids a slowdown on
  // processors that penalise mixing the two.
  _mm256_zeroupper();
  MaskRowSse2(s + 3 * i, mask + i, d + 3 * i, n - i);
}

TVL_AVX2 void MaskAddRowAvx2(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n, int a) {
  const __m256i a16 = _mm256_set1_epi16(static_cast<int16_t>(a));
  const bool full = a == 255;
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const Spread32 m = SpreadMask(mask + i);
    for (int k = 0; k < 3; ++k) {
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 3 * i + 32 * k));
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 3 * i + 32 * k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * i + 32 * k), BlendAdd32(sv, m.v[k], dv, a16, full));
    }
  }
  _mm256_zeroupper();
  MaskAddRowSse2(s + 3 * i, mask + i, d + 3 * i, n - i, a);
}
#endif

BlendKernel Resolve(BlendKernel k) {
#if TVL_X86
  // The processor is asked once and the answer kept, since this runs for every row.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (k == BlendKernel::Best) k = avx2 ? BlendKernel::Avx2 : BlendKernel::Sse2;
  if (k == BlendKernel::Avx2 && !avx2) k = BlendKernel::Sse2;
  return k;
#else
  (void)k;
  return BlendKernel::Scalar;
#endif
}

}  // namespace

BlendKernel BestBlendKernel() { return Resolve(BlendKernel::Best); }

void BlendMaskRow(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n, BlendKernel kernel) {
  if (n <= 0) return;
  switch (Resolve(kernel)) {
#if TVL_X86
    case BlendKernel::Avx2: return MaskRowAvx2(s, mask, d, n);
    case BlendKernel::Sse2: return MaskRowSse2(s, mask, d, n);
#endif
    default: return MaskRowScalar(s, mask, d, n);
  }
}

void BlendMaskAddRow(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n, int a, BlendKernel kernel) {
  if (n <= 0) return;
  // Must precede the kernels, which narrow `a` to a byte or a 16-bit lane: 300 becomes 255 here,
  // while a bare cast to a byte would give 44.
  a = std::clamp(a, 0, 255);
  switch (Resolve(kernel)) {
#if TVL_X86
    case BlendKernel::Avx2: return MaskAddRowAvx2(s, mask, d, n, a);
    case BlendKernel::Sse2: return MaskAddRowSse2(s, mask, d, n, a);
#endif
    default: return MaskAddRowScalar(s, mask, d, n, a);
  }
}

}  // namespace tvl
