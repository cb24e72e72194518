// Encoders for the archive packer (tools/tvapack) and the tests: LZSS, SPB
// and the BMP conversion of pictures. The engine itself never encodes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/surface.h"

namespace tvl {

// Greedy LZSS: at every position the longest match (2..17 bytes) anywhere in
// the 256-byte window, else a literal. Never reads window bytes that the
// decode has not written (positions 239..255 before their first write), so
// the result decodes the same whatever a previous decode left there.
std::vector<uint8_t> EncodeLzss(const uint8_t* data, size_t size);

// SPB stream of a picture of 1..65535 × 1..65535 pixels; each group of four
// values uses the narrowest bit width that holds its deltas.
std::vector<uint8_t> EncodeSpb(const Surface& picture);

struct BmpInfo {
  int bits_per_pixel = 0;
  uint32_t compression = 0;
};

// Reads an uncompressed BMP file image of 1, 4, 8, 24 or 32 bits per pixel
// into a 24-bit surface (top row first). False for anything else or a file
// too short for its pixels. *info (optional) receives the file's format.
bool ReadBmp(const uint8_t* data, size_t size, Surface* out, BmpInfo* info = nullptr);

// A 24-bit bottom-up BMP file image of the surface.
std::vector<uint8_t> WriteBmp24(const Surface& picture);

}  // namespace tvl
