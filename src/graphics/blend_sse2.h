// The exact blend multiply in SSE2 registers, shared by the blend loops and
// the text-window tint. SSE2 is part of every x86-64 processor.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>

namespace tvl::sse2 {

// T(a, b) for the 16-bit lanes a and b (bytes each): floor(a * b / 255) as
// ((a * b + 1) * 257) >> 16.
inline __m128i Mul255(__m128i a, __m128i b) {
  return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(1)), _mm_set1_epi16(257));
}

}  // namespace tvl::sse2
#endif
