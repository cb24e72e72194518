// Text rendered into pictures: the ":s" string images and the text block
// images of strsp and logsp. Both are in the alpha layout with one cell per
// colour: the left half of a cell holds the text on black in that colour
// (colour x coverage / 255), the right half the mask (255 - coverage, the
// text drawn in black on white).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/image.h"

namespace tvl {

struct Engine;

// What a string image is drawn with and how big one cell half is.
struct StringImageGeometry {
  int font_w = 0, font_h = 0;  // glyph cell
  int advance = 0;             // pen step per character
  int type = 0;                // 0 anti-aliased, 1 direct, 2 outlined, 3 font plug-in
  bool bold = false, shadow = false;
  std::string face;           // code-page bytes
  int width = 0, height = 0;  // one half of a cell
};
StringImageGeometry ComputeStringImageGeometry(const Engine& e, const StringImageSpec& ss, size_t text_bytes);

// Renders a ":s" image into the record (its mode, cells and timing are set
// by the loader).
void RenderStringImage(Engine& e, ImageRecord& r, const StringImageSpec& ss);

// The size of one half of a text block image: the text window's grid
// (characters per line x cell width by lines x cell height, widened to the
// font size), the shadow allowance and 2 pixels.
void TextBlockSize(const Engine& e, int* width, int* height);

// Renders text laid out as in the text window (line ends at newline and
// "\\", ruby groups, kinsoku breaking) into the record as a string image
// with one cell per colour (white when none is given).
void RenderTextBlockImage(Engine& e, ImageRecord& r, std::string_view text, const std::vector<uint32_t>& colors);

}  // namespace tvl
