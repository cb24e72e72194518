// The records of the scaled and rotated sprites and of the overlays: the
// 256 transformed sprites, the 100 bars and the 100 three-digit numbers.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "graphics/image.h"

namespace tvl {

constexpr int kTransformedCount = 256;
constexpr int kOverlayBars = 100;
constexpr int kOverlayNumbers = 100;

// A sprite drawn scaled and rotated about its centre (x, y).
struct TransformedSprite {
  int32_t x = 0, y = 0;
  int32_t scale_x = 100, scale_y = 100;  // percent
  int32_t rotation = 0;                  // degrees, counter-clockwise on screen
  std::string spec;                      // empty: not defined
  int32_t visible = 0;
  int32_t additive = 0;  // 1: additive blending
  ImageRecord image;     // its alpha is the sprite's alpha
};

// A gauge: `width` x `height` at (x, y), filled to width * value / maximum.
struct OverlayBar {
  int32_t x = -1;  // -1: inactive
  int32_t y = 0, width = 0, height = 0, value = 0, maximum = 0;
  int32_t color = 0;  // 0xRRGGBB
};

// A three-digit counter of 3 * width x height pixels at (x, y).
struct OverlayNumber {
  int32_t x = -1;  // -1: inactive
  int32_t y = 0, width = 0, height = 0, value = 0;
  int32_t color = 0;  // 0xRRGGBB
};

struct TransformedState {
  std::array<TransformedSprite, kTransformedCount> sprites;
  // Entries from this number on were never handed out for writing since the
  // last reset: they are still as made, and the reset passes them over.
  int32_t touched_end = 0;
  std::array<OverlayBar, kOverlayBars> bars;
  std::array<OverlayNumber, kOverlayNumbers> numbers;
};

}  // namespace tvl
