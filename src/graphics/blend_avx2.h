// The exact blend arithmetic in AVX2 registers, shared by the blend loops.
// Only for x86 builds; the functions carry their own target attribute, so
// callers check the processor before calling them.
#pragma once
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define TVL_AVX2 __attribute__((target("avx2")))

namespace tvl::avx2 {

// T(a, b) for the 16-bit lanes a and b (bytes each): floor(a * b / 255) as
// ((a * b + 1) * 257) >> 16.
TVL_AVX2 inline __m256i Mul255(__m256i a, __m256i b) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(1)),
                            _mm256_set1_epi16(257));
}

// 32 bytes: T(s, 255 - m) + T(d, m).
TVL_AVX2 inline __m256i Blend32(__m256i s, __m256i m, __m256i d) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i inv = _mm256_xor_si256(m, _mm256_set1_epi8(-1));
  const __m256i lo = _mm256_add_epi16(Mul255(_mm256_unpacklo_epi8(s, z), _mm256_unpacklo_epi8(inv, z)),
                                      Mul255(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(m, z)));
  const __m256i hi = _mm256_add_epi16(Mul255(_mm256_unpackhi_epi8(s, z), _mm256_unpackhi_epi8(inv, z)),
                                      Mul255(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(m, z)));
  return _mm256_packus_epi16(lo, hi);  // lane by lane, as the unpacks: the order is kept
}

}  // namespace tvl::avx2
#endif
