// A picture in memory, top row first. Surfaces the engine draws on are 24-bit
// (rows of blue, green, red bytes); pictures loaded from files may keep their
// own depth of 1, 4, 8, 16 or 32 bits with a palette of 4-byte entries (blue,
// green, red, 0) for the depths up to 8.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace tvl {

// Pixel memory that comes zeroed from calloc and is not written again when
// the vector is sized: a large block is fresh pages of the kernel, which
// cost nothing until first touched, so a screen-sized picture that stays
// black (or is drawn only in part) is not zero-filled page by page.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (void* p = std::calloc(n ? n : 1, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }
  // Sizing without a value keeps the zeros calloc gave.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};
using PixelBytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};

struct Surface {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row, a multiple of 4
  PixelBytes pixels;
  int bits = 24;                 // bits per pixel
  std::vector<uint8_t> palette;  // 4 bytes per entry; empty above 8 bits

  void Create(int w, int h) {
    width = w;
    height = h;
    stride = (w * 3 + 3) & ~3;
    Blank(static_cast<size_t>(stride) * h);
    bits = 24;
    palette.clear();
  }
  // A blank picture of another depth: rows padded to 4 bytes, and for depths
  // up to 8 bits a black palette of 2, 16 or 256 entries.
  void CreateBits(int w, int h, int bpp) {
    width = w;
    height = h;
    bits = bpp;
    stride = static_cast<int>(((static_cast<int64_t>(w) * bpp + 31) / 32) * 4);
    Blank(static_cast<size_t>(stride) * h);
    palette.assign(bpp <= 8 ? (size_t{4} << bpp) : 0, 0);
  }
  // n zero bytes of pixels: a fresh block, so that nothing is written.
  void Blank(size_t n) { PixelBytes(n).swap(pixels); }
  bool Valid() const {
    return width > 0 && height > 0 && pixels.size() >= static_cast<size_t>(stride) * height;
  }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
  void Fill(uint32_t rgb) {
    if (height <= 0 || width <= 0) return;
    const uint8_t b = rgb & 0xff, g = (rgb >> 8) & 0xff, r = (rgb >> 16) & 0xff;
    if (b == g && g == r) {  // grey levels (black, white): one memset
      std::memset(pixels.data(), b, pixels.size());
      return;
    }
    uint8_t* first = Row(0);
    for (int x = 0; x < width; ++x) {
      first[x * 3 + 0] = b;
      first[x * 3 + 1] = g;
      first[x * 3 + 2] = r;
    }
    for (int y = 1; y < height; ++y) std::memcpy(Row(y), first, static_cast<size_t>(width) * 3);
  }
};

}  // namespace tvl
