// SPB pictures (archive kind 1 and loose ".spb" files): a 16-bit width and
// height, then the blue, green and red planes, each a first 8-bit value and
// groups of four delta-coded values in serpentine pixel order (row 0 left to
// right, row 1 right to left, ...). Bits are read most significant first;
// bits past the end of the input read as 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/byte_stream.h"
#include "platform/surface.h"

namespace tvl {

// Largest picture the decoder accepts (a 192 MiB surface).
constexpr uint64_t kSpbMaxPixels = uint64_t{1} << 26;

// Bytes that a well-formed stream of a width × height picture needs at least
// (every group of four values takes at least 3 bits).
uint64_t SpbMinStreamBytes(uint32_t width, uint32_t height);

// Decodes one SPB stream into a new 24-bit surface. available is the number
// of bytes from the stream's start to the end of its file: a header that
// claims more pixels than those bytes can hold, a picture above
// kSpbMaxPixels, and a zero width or height are refused (false, *out left
// empty).
//
// Width 1: the value that follows the first one has no pixel (its position
// lies outside row 0); it is read and dropped, and decoding goes on at
// row 1, column 0.
bool DecodeSpb(ByteSource& in, uint64_t available, Surface* out);
bool DecodeSpb(const uint8_t* data, size_t size, Surface* out);

// Calls visit(row, column) for the position of every value of a plane after
// its first one, in stream order, until the group loop ends; a position
// outside the picture (the dropped values) is reported as (-1, -1). Shared by
// the decoder and the packer so that both follow the same order.
template <typename Visit>
void ForEachSpbPosition(int width, int height, Visit&& visit) {
  int x = 1, y = 0, d = 1;
  while (y < height) {
    for (int j = 0; j < 4; ++j) {
      if (y < height && x < width)
        visit(y, x);
      else
        visit(-1, -1);
      x += d;
      if (x < 0) {
        ++y;
        x = 0;
        d = 1;
      } else if (x >= width) {
        ++y;
        x = width - 1;
        d = -1;
      }
    }
  }
}

}  // namespace tvl
