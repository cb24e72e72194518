// A 24-bit picture in memory: rows of blue, green, red bytes, top row first.
#pragma once
#include <cstdint>
#include <vector>

namespace tvl {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};

struct Surface {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row, a multiple of 4
  std::vector<uint8_t> pixels;

  void Create(int w, int h) {
    width = w;
    height = h;
    stride = (w * 3 + 3) & ~3;
    pixels.assign(static_cast<size_t>(stride) * h, 0);
  }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
  void Fill(uint32_t rgb) {
    for (int y = 0; y < height; ++y) {
      uint8_t* p = Row(y);
      for (int x = 0; x < width; ++x) {
        p[x * 3 + 0] = rgb & 0xff;
        p[x * 3 + 1] = (rgb >> 8) & 0xff;
        p[x * 3 + 2] = (rgb >> 16) & 0xff;
      }
    }
  }
};

}  // namespace tvl
