/*
 * Decodes an SPB bit stream into a surface, one colour plane after another. The header is checked
 * against the available bytes before the surface is created, because the bit reader reports no
 * errors and supplies one bits past the end. ForEachSpbPosition drives the decoding: its callback
 * reads a new width before each group of four and then takes one value per call.
 */
#include "archive/spb.h"

namespace tvl {
namespace {

class SpbBitReader {
 public:
  explicit SpbBitReader(ByteSource& src) : in_(src) {}

  int Read(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (index_ == 0) {
        int c = in_.Get();
        cur_ = c < 0 ? 0xff : static_cast<uint8_t>(c);  // past the end: ones
      }
      v = (v << 1) | ((cur_ & (0x80 >> index_)) ? 1 : 0);
      index_ = (index_ + 1) & 7;
    }
    return v;
  }

 private:
  ByteReader in_;
  int index_ = 0;
  uint8_t cur_ = 0;
};

// A 3 × 2 picture has 5 values after the first, so it needs 2 groups.
uint64_t GroupsPerPlane(uint64_t width, uint64_t height) {
  // Values after the first one until the position passes the last row: the
  // rest of the picture, plus the dropped second value of a 1-wide picture.
  uint64_t values = width == 1 ? height : width * height - 1;
  return (values + 3) / 4;
}

}  // namespace

uint64_t SpbMinStreamBytes(uint32_t width, uint32_t height) {
  uint64_t bits = 32 + 3 * (8 + 3 * GroupsPerPlane(width, height));
  return (bits + 7) / 8;
}

bool DecodeSpb(ByteSource& src, uint64_t available, Surface* out) {
  *out = Surface();
  SpbBitReader bits(src);
  const int width = bits.Read(16);
  const int height = bits.Read(16);
  if (width == 0 || height == 0) return false;
  if (uint64_t(width) * uint64_t(height) > kSpbMaxPixels) return false;
  if (SpbMinStreamBytes(width, height) > available) return false;

  Surface s;
  s.Create(width, height);
  for (int k = 0; k < 3; ++k) {
    unsigned v = bits.Read(8);
    s.Row(0)[k] = static_cast<uint8_t>(v);
    int w = 0, left = 0;
    ForEachSpbPosition(width, height, [&](int row, int col) {
      if (left == 0) {
        int t = bits.Read(3);
        w = t == 0 ? 0 : t == 7 ? bits.Read(1) + 1 : t + 2;
        left = 4;
      }
      --left;
      if (w == 8) {
        v = bits.Read(8);
      } else if (w > 0) {
        unsigned u = bits.Read(w);
        // Undoes the encoder's mapping: code 19 adds 10, so 250 becomes 260 and, after the mask,
        // 4; code 6 subtracts 3.
        v = (u & 1) ? v + (u + 1) / 2 : v - u / 2;
        v &= 0xff;
      }
      // A dropped value has still updated v, and the next delta builds on it.
      if (row >= 0) s.Row(row)[col * 3 + k] = static_cast<uint8_t>(v);
    });
  }
  *out = std::move(s);
  return true;
}

bool DecodeSpb(const uint8_t* data, size_t size, Surface* out) {
  MemorySource src(data, size);
  return DecodeSpb(src, size, out);
}

}  // namespace tvl
