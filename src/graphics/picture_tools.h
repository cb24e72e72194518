// Image output and the authors' picture tools: screenshots, tiles, picture
// strips, alpha-layout builders, the font sample and the difference
// histogram, plus the platform-font text drawing that createdummy and
// font2bmp share.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/image.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

// Area-averaging (halftone) resampling of the whole of src onto the whole
// of dst: each destination pixel is the mean of the source area it covers,
// partly covered source pixels weighted by their share. Both 24-bit.
void HalftoneStretch(const Surface& src, Surface& dst);

// A platform font as the picture tools ask for one: character height, the
// width of a single-byte character (0: proportional to the height), weight
// (700 and above draws bold) and the face name (code-page bytes).
struct PlatformFont {
  std::string face;
  int height = 0;
  int width = 0;
  int weight = 400;
};

// Draws text (code-page bytes) in colour 0xRRGGBB with a transparent
// background, the first character cell's top-left corner at (x, y). With
// cell_advance > 0 every character takes that many pixels, else its own
// advance. False when no font is available (nothing is drawn).
bool DrawPlatformText(Engine& e, Surface& target, int x, int y, std::string_view text, const PlatformFont& font,
                      uint32_t rgb, int cell_advance = 0);

// The plain BMP reader of the tools: a file of the game folder, no tags, no
// archives. A file that cannot be read leaves the record empty.
void ReadPlainBmp(Engine& e, ImageRecord& r, std::string_view name);

// The alpha-layout mask of a pixel rendered on black (b) and on white (w):
// 0 where all three bytes agree, else the low 8 bits of the difference of
// the byte sums divided by 3 (toward zero).
uint8_t AlphaLayoutMask(const uint8_t b[3], const uint8_t w[3]);

}  // namespace tvl
