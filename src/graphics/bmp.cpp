#include "graphics/bmp.h"

#include <algorithm>
#include <cstring>

namespace tvl {
namespace {

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One colour channel of a BITFIELDS picture: the bits of its mask, scaled
// to 0..255 (fewer than 8 bits are widened by repeating them, more are cut
// to their top 8). A mask of 0 gives 0.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (!((m >> shift) & 1)) ++shift;
    int top = 31;
    while (!((m >> top) & 1)) --top;
    width = top - shift + 1;
  }
  uint8_t Of(uint32_t pixel) const {
    if (width == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) return static_cast<uint8_t>(v >> (width - 8));
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += width) out |= filled + width <= 8 ? v << (8 - width - filled) : v >> (filled + width - 8);
    return static_cast<uint8_t>(out);
  }
};

// BITFIELDS rows (16 or 32 bits, bottom row first unless top_down): 16-bit
// pictures become 24-bit surfaces, 32-bit ones keep their depth with the
// alpha channel in the fourth byte (0 without an alpha mask).
bool DecodeBitfields(const uint8_t* src, uint64_t avail, int bits, bool top_down, const uint32_t masks[4],
                     Surface* s) {
  const int32_t width = s->width, height = s->height;
  const size_t in_stride = static_cast<size_t>(((int64_t(width) * bits + 31) / 32) * 4);
  const size_t row_bytes = static_cast<size_t>(width) * (bits / 8);
  if (avail < uint64_t(in_stride) * (height - 1) + row_bytes) return false;
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  for (int32_t row = 0; row < height; ++row) {
    const int32_t y = top_down ? row : height - 1 - row;
    const uint8_t* in = src + in_stride * static_cast<size_t>(row);
    uint8_t* out = s->Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = bits == 16 ? U16(in + x * 2) : U32(in + x * 4);
      if (bits == 16) {
        out[x * 3] = blue.Of(v);
        out[x * 3 + 1] = green.Of(v);
        out[x * 3 + 2] = red.Of(v);
      } else {
        out[x * 4] = blue.Of(v);
        out[x * 4 + 1] = green.Of(v);
        out[x * 4 + 2] = red.Of(v);
        out[x * 4 + 3] = alpha.Of(v);
      }
    }
  }
  return true;
}

// RLE8 (bits 8) and RLE4 (bits 4) pixel data, bottom row first, into the
// palette surface. Pixels the data leaves out (after an end of line, a
// delta or an early end) keep index 0; pixels beyond the right edge are
// dropped, and the data ends at the top row or the end of the bytes.
void DecodeRle(const uint8_t* src, uint64_t avail, int bits, Surface* s) {
  const int32_t width = s->width, height = s->height;
  int32_t x = 0, row = 0;  // row counts from the bottom
  auto put = [&](uint8_t index) {
    if (x < width && row < height) {
      uint8_t* line = s->Row(height - 1 - row);
      if (bits == 8) {
        line[x] = index;
      } else {
        uint8_t& b = line[x / 2];
        b = (x & 1) ? static_cast<uint8_t>((b & 0xf0) | (index & 15)) : static_cast<uint8_t>((b & 0x0f) | index << 4);
      }
    }
    ++x;
  };
  uint64_t i = 0;
  while (i + 1 < avail && row < height) {
    const uint8_t count = src[i], value = src[i + 1];
    i += 2;
    if (count > 0) {
      // A run: the value (RLE4: two alternating indices) count times.
      for (int k = 0; k < count && x < width; ++k) put(bits == 8 ? value : (k & 1) ? value & 15 : value >> 4);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of the picture
      break;
    } else if (value == 2) {  // delta: right and up
      if (i + 1 >= avail) break;
      x += src[i];
      row += src[i + 1];
      i += 2;
    } else {
      // Absolute: value pixels given one by one, padded to a 16-bit boundary.
      const uint64_t bytes = bits == 8 ? value : (uint64_t{value} + 1) / 2;
      if (i + bytes > avail) break;
      for (int k = 0; k < value; ++k) {
        const uint8_t b = src[i + (bits == 8 ? k : k / 2)];
        if (x >= width) break;
        put(bits == 8 ? b : (k & 1) ? b & 15 : b >> 4);
      }
      i += (bytes + 1) & ~uint64_t{1};
    }
  }
}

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

  // Compression 0 is plain rows; 3 (BITFIELDS, 16 and 32 bits) gives the
  // channel masks, and 6 adds an alpha mask; 1 (RLE8) and 2 (RLE4) are
  // run-length coded rows, stored bottom row first. Anything else has no
  // decoder and is refused.
  const bool bitfields = compression == 3 || compression == 6;
  if (bitfields ? (bits != 16 && bits != 32)
                : compression == 1 ? bits != 8 : compression == 2 ? bits != 4 : compression != 0)
    return false;
  if ((compression == 1 || compression == 2) && top_down) return false;
  // The masks are the header's own fields in the longer (V2 and later)
  // headers, else they follow the 40-byte header; the alpha mask exists in
  // headers of 56 bytes and more, or with compression 6.
  uint32_t masks[4] = {0, 0, 0, 0};
  uint64_t masks_after = 0;
  if (bitfields) {
    int count = header_size >= 56 ? 4 : 3;
    const uint8_t* at = h + 40;
    if (header_size < 52) {
      count = compression == 6 ? 4 : 3;
      at = h + header_size;
      masks_after = uint64_t(count) * 4;
      if (kFileHeader + header_size + masks_after > size) return false;
    }
    for (int i = 0; i < count; ++i) masks[i] = U32(at + 4 * i);
  }

  const uint64_t default_entries = bits <= 8 ? (uint64_t{1} << bits) : 0;
  const uint64_t entries = colors_used != 0 ? colors_used : default_entries;
  const uint64_t palette_at = kFileHeader + header_size + masks_after;
  const uint64_t pixels_at = palette_at + entries * 4;
  if (pixels_at > size) return false;

  Surface s;
  s.CreateBits(width, height, bitfields && bits == 16 ? 24 : bits);
  if (!s.palette.empty()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(entries * 4, s.palette.size()));
    std::memcpy(s.palette.data(), data + palette_at, n);
    for (size_t i = 3; i < n; i += 4) s.palette[i] = 0;
  }
  const uint64_t avail = size - pixels_at;
  const uint8_t* src = data + pixels_at;
  if (compression == 0) {
    const size_t stride = static_cast<size_t>(s.stride);
    const size_t row_bytes = static_cast<size_t>((uint64_t(width) * bits + 7) / 8);
    const uint64_t need = uint64_t(stride) * (height - 1) + row_bytes;
    if (avail < need) return false;
    for (int32_t row = 0; row < height; ++row) {
      const int32_t y = top_down ? row : height - 1 - row;
      const size_t n = std::min<uint64_t>(stride, avail - uint64_t(stride) * row);
      std::memcpy(s.Row(y), src + stride * row, n);
    }
  } else if (bitfields) {
    if (!DecodeBitfields(src, avail, bits, top_down, masks, &s)) return false;
  } else {
    DecodeRle(src, avail, bits, &s);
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
