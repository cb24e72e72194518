// The transformed draw with arbitrary parameters: pictures of any small
// size and transparency mode (split or one-surface alpha layout, palette),
// any centre, scale, rotation, alpha, matrix and clip, onto a small target.
// Every draw ends, stays inside the target's memory (the sanitizer sees any
// stray access), changes nothing outside the clip, and the vector and plain
// loops agree byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/image.h"
#include "graphics/transformed.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
  // Mostly ordinary values, sometimes anything at all.
  int32_t Value(int32_t ordinary_range) {
    const uint8_t kind = Byte();
    if (kind < 200) return static_cast<int32_t>(Int() % ordinary_range);
    return Int();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const int w = 1 + r.Byte() % 48, h = 1 + r.Byte() % 48;
  const int cells = 1 + r.Byte() % 3;
  const uint8_t mode_byte = r.Byte();
  tvl::ImageRecord src;
  const bool palette = mode_byte & 0x80;
  const int mode = mode_byte % 5;
  const bool alpha_layout = mode == tvl::kTransAlpha;
  const int width = w * cells * (alpha_layout ? 2 : 1);
  tvl::CreateSurface(src, width, h, palette && !alpha_layout ? 8 : 24);
  if (src.surface.bits == 8) src.surface.palette.assign(1024, 0);
  for (auto& b : src.surface.palette) b = r.Byte();
  uint8_t* px = src.surface.pixels.data();
  for (size_t i = 0; i < src.surface.pixels.size(); ++i) px[i] = r.Byte();
  src.trans_mode = mode;
  src.cell_count = cells;
  src.cell = static_cast<int32_t>(r.Byte()) - 10;
  src.alpha = static_cast<int32_t>(r.Byte() % 2 ? 255 : r.Byte()) - (r.Byte() == 7 ? 256 : 0);
  src.key_red = r.Byte(), src.key_green = r.Byte(), src.key_blue = r.Byte(), src.key_index = r.Byte();
  if (alpha_layout && (mode_byte & 0x40)) tvl::SplitAlphaLayout(src);

  const int tw = 1 + r.Byte() % 96, th = 1 + r.Byte() % 96;
  const int32_t cx = r.Value(200) - 50, cy = r.Value(200) - 50;
  const int32_t sx = r.Value(800) - 300, sy = r.Value(800) - 300, rot = r.Value(100000);
  const bool additive = r.Byte() & 1;
  const bool matrix = r.Byte() & 1;
  const int32_t a = r.Value(6000) - 3000, b = r.Value(6000) - 3000, c = r.Value(6000) - 3000, d = r.Value(6000) - 3000;
  tvl::DirtyRect clip{r.Value(120) - 10, r.Value(120) - 10, r.Value(120) - 10, r.Value(120) - 10};
  const bool clipped = r.Byte() & 1;

  tvl::Surface before;
  before.Create(tw, th);
  uint8_t* bp = before.pixels.data();
  for (size_t i = 0; i < before.pixels.size(); ++i) bp[i] = static_cast<uint8_t>(i * 31 + 7);
  tvl::Surface outs[2];
  for (int k = 0; k < 2; ++k) {
    tvl::Surface t = before;
    const tvl::TransformKernel kernel = k == 0 ? tvl::TransformKernel::Best : tvl::TransformKernel::Scalar;
    if (matrix)
      tvl::DrawImageMatrix(src, t, cx, cy, a, b, c, d, clipped ? &clip : nullptr, kernel);
    else
      tvl::DrawImageTransformed(src, t, cx, cy, sx, sy, rot, additive, clipped ? &clip : nullptr, kernel);
    outs[k] = t;
    if (clipped)
      for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
          if (!(x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom) &&
              std::memcmp(t.Row(y) + x * 3, before.Row(y) + x * 3, 3) != 0)
            abort();
  }
  for (int y = 0; y < th; ++y)
    if (std::memcmp(outs[0].Row(y), outs[1].Row(y), static_cast<size_t>(tw) * 3) != 0) abort();
  return 0;
}
