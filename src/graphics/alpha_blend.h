// Row kernels of the alpha layout: a colour row blended over a destination
// row through a mask of one byte per pixel, with the arithmetic of the blend
// table exactly (every product is floor(a * b / 255)). The code is chosen
// at run time from what the processor has.
#pragma once
#include <cstdint>

namespace tvl {

// The code that runs the kernels: the best the processor has, or one in
// particular (tests and benchmarks compare them; one the processor lacks
// falls back to the next simpler).
enum class BlendKernel { Best, Avx2, Sse2, Scalar };

// The kernel that Best stands for on this processor.
BlendKernel BestBlendKernel();

// For n pixels of 3 bytes: d = T(s, 255 - m) + T(d, m), m = mask[i] for the
// three bytes of pixel i (0 opaque, 255 transparent).
void BlendMaskRow(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n,
                  BlendKernel kernel = BlendKernel::Best);

// For n pixels of 3 bytes: d = min(255, T(d, m) + T(s, a)), the blend of
// text rendered in the alpha layout (colour already weighted by coverage).
void BlendMaskAddRow(const uint8_t* s, const uint8_t* mask, uint8_t* d, int n, int a,
                     BlendKernel kernel = BlendKernel::Best);

}  // namespace tvl
