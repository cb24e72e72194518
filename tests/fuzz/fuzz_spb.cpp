// SPB: decoding arbitrary bytes either refuses or yields a picture within the
// bounds of its input; the packer's encoder round-trips small pictures made
// from the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/encoders.h"
#include "archive/spb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvl::Surface s;
  if (tvl::DecodeSpb(data, size, &s)) {
    if (s.width <= 0 || s.height <= 0) abort();
    const uint64_t pixels = uint64_t(s.width) * uint64_t(s.height);
    if (pixels > tvl::kSpbMaxPixels || tvl::SpbMinStreamBytes(s.width, s.height) > size) abort();
    if (s.pixels.size() != size_t(s.stride) * s.height) abort();
  } else if (!s.pixels.empty()) {
    abort();
  }

  if (size < 2) return 0;
  const int w = data[0] % 24 + 1;
  const int h = data[1] % 24 + 1;
  tvl::Surface pic;
  pic.Create(w, h);
  size_t k = 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) pic.Row(y)[x] = size > 2 ? data[2 + (k++ % (size - 2))] : 0;
  std::vector<uint8_t> enc = tvl::EncodeSpb(pic);
  tvl::Surface back;
  if (!tvl::DecodeSpb(enc.data(), enc.size(), &back)) abort();
  if (back.width != w || back.height != h) abort();
  for (int y = 0; y < h; ++y)
    if (std::memcmp(back.Row(y), pic.Row(y), w * 3) != 0) abort();
  return 0;
}
