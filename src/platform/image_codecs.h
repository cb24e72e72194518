// Picture decoders of third-party libraries: JPEG through libjpeg-turbo,
// PNG through libpng and GIF through giflib. All decode to a 24-bit surface
// (top row first) and refuse pictures above kCodecMaxPixels or with a side above kCodecMaxSide,
// so a corrupt header never leads to a huge allocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/surface.h"

namespace tvl {

constexpr uint64_t kCodecMaxPixels = uint64_t{1} << 26;
constexpr int kCodecMaxSide = 65535;

// False when the bytes are no JPEG picture the library can decode. A picture
// that decodes with warnings (a stream cut short) still counts as decoded.
bool DecodeJpeg(const uint8_t* data, size_t size, Surface* out);

// PNG of any colour type and depth: *colour gets the picture; *alpha gets one
// byte per pixel (row-major, top row first, 255 = opaque) when the file has
// an alpha channel or a transparency chunk, and is left empty otherwise.
bool DecodePng(const uint8_t* data, size_t size, Surface* colour, std::vector<uint8_t>* alpha);

// GIF: the first picture of the file, drawn at its place on the logical
// screen (a black surface of the screen size); pixels of the transparent
// index stay black. Interlaced pictures are put in row order.
bool DecodeGif(const uint8_t* data, size_t size, Surface* out);

// Writers, for tests and tools that need such files.
bool EncodeJpeg(const Surface& picture, int quality, std::vector<uint8_t>* out);
// alpha: empty, or width * height bytes (255 = opaque).
bool EncodePng(const Surface& picture, const std::vector<uint8_t>& alpha, std::vector<uint8_t>* out);
// A one-picture GIF of palette indexes (width * height, rows from the top)
// with a palette of 0xRRGGBB colours (at most 256); transparent: an index,
// or -1 for none.
bool EncodeGif(int width, int height, const std::vector<uint8_t>& indexes,
               const std::vector<uint32_t>& palette, int transparent, bool interlaced,
               std::vector<uint8_t>* out);

// Memory blocks handed over by image-loader plug-ins: allocated with
// malloc; the engine checks their usable size and frees them.
size_t PluginBlockSize(const void* block);
void FreePluginBlock(void* block);

}  // namespace tvl
