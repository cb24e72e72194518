#include "graphics/bmp.h"

#include <algorithm>
#include <cstring>

namespace tvl {
namespace {

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Surface* out, BmpHeaderInfo* info) {
  *out = Surface();
  constexpr size_t kFileHeader = 14, kInfoHeader = 40;
  if (data == nullptr || size < kFileHeader + kInfoHeader) return false;
  const uint8_t* h = data + kFileHeader;
  const uint32_t header_size = U32(h);
  // Longer (V4, V5) information headers are skipped as a whole.
  if (header_size < kInfoHeader || header_size > size - kFileHeader) return false;
  const int32_t width = static_cast<int32_t>(U32(h + 4));
  const int32_t raw_height = static_cast<int32_t>(U32(h + 8));
  const int bits = U16(h + 14);
  const uint32_t compression = U32(h + 16);
  const uint32_t colors_used = U32(h + 32);
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return false;
  // A negative height marks rows stored top row first.
  const bool top_down = raw_height < 0;
  const int32_t height = top_down ? -raw_height : raw_height;
  if (width > kBmpMaxSide || height > kBmpMaxSide) return false;
  if (uint64_t(width) * uint64_t(height) > kBmpMaxPixels) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

  const uint64_t default_entries = bits <= 8 ? (uint64_t{1} << bits) : 0;
  const uint64_t entries = colors_used != 0 ? colors_used : default_entries;
  const uint64_t palette_at = kFileHeader + header_size;
  const uint64_t pixels_at = palette_at + entries * 4;
  if (pixels_at > size) return false;

  Surface s;
  s.CreateBits(width, height, bits);
  if (!s.palette.empty()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(entries * 4, s.palette.size()));
    std::memcpy(s.palette.data(), data + palette_at, n);
    for (size_t i = 3; i < n; i += 4) s.palette[i] = 0;
  }
  if (compression == 0) {
    const size_t stride = static_cast<size_t>(s.stride);
    const size_t row_bytes = static_cast<size_t>((uint64_t(width) * bits + 7) / 8);
    const uint64_t need = uint64_t(stride) * (height - 1) + row_bytes;
    const uint64_t avail = size - pixels_at;
    if (avail < need) return false;
    const uint8_t* src = data + pixels_at;
    for (int32_t row = 0; row < height; ++row) {
      const int32_t y = top_down ? row : height - 1 - row;
      const size_t n = std::min<uint64_t>(stride, avail - uint64_t(stride) * row);
      std::memcpy(s.Row(y), src + stride * row, n);
    }
  }
  if (info) {
    info->header_size = kInfoHeader;
    info->x_resolution = static_cast<int32_t>(U32(h + 24));
    info->y_resolution = static_cast<int32_t>(U32(h + 28));
    info->colors_used = colors_used;
    info->colors_important = U32(h + 36);
    info->compression = compression;
  }
  *out = std::move(s);
  return true;
}

}  // namespace tvl
