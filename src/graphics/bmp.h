// The BMP reader: a 14-byte file header, an information header, the palette
// and the pixel rows, from a file's bytes or from a decompressed archive
// entry (the same layout).
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/image.h"
#include "platform/surface.h"

namespace tvl {

// Largest picture the reader accepts (a 192 MiB 24-bit surface), and the
// longest side.
constexpr uint64_t kBmpMaxPixels = uint64_t{1} << 26;
constexpr int32_t kBmpMaxSide = 65535;

// Decodes a BMP image of 1, 4, 8, 16, 24 or 32 bits per pixel into a surface
// (top row first; palette depths get a palette of 2, 16 or 256 entries,
// filled from the file's colours-used entries or the default count). The
// palette follows the information header (and the channel masks that follow
// a 40-byte header) and the pixel rows follow the palette; the data-offset
// field is not consulted. Compressions: 0, plain rows of the file's depth;
// 3 and 6 (BITFIELDS, 16 and 32 bits, any masks: a 16-bit picture becomes a
// 24-bit surface, a 32-bit one keeps blue, green, red and alpha bytes); 1 and
// 2 (RLE8 and RLE4, bottom-up only) into the palette surface. Refused
// (false, *out empty): a header that does not fit, a size of 0, a picture
// above kBmpMaxPixels or kBmpMaxSide, an unknown depth or compression, a
// palette past the end, and plain or BITFIELDS rows cut short by the end of
// the data (only the padding of the last row may be missing).
bool DecodeBmp(const uint8_t* data, size_t size, Surface* out, BmpHeaderInfo* info);

}  // namespace tvl
