// Glyph rasteriser: turns one character of a script face into an 8-bit
// coverage raster. Faces are found with fontconfig through the engine's own
// configuration file (resources/fonts/torvellan-fonts.conf), which maps the
// Windows face names that scripts use to the Noto CJK faces of the game's
// language; glyphs are drawn with FreeType. Rasters are cached, so a page of
// text rasterises each glyph once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"

namespace tvl {

using FaceId = int;
constexpr FaceId kNoFace = -1;

// Weight at and above which a glyph is drawn bold (a bold font file when the
// family has one, else an emboldened outline).
constexpr int kBoldWeight = 700;

// One glyph, white on black: coverage 0 (background) to 255 (fully inked).
// Positions are relative to the top-left corner of the character cell, a box
// of em width x em height pixels; in horizontal text the baseline lies
// Ascent() pixels below the cell top. Vertical rasters are already in screen
// orientation: upright characters use their vertical forms where the font has
// them, and the others are turned 90 degrees clockwise.
struct GlyphRaster {
  int width = 0;   // columns
  int height = 0;  // rows
  std::vector<uint8_t> coverage;  // width * height, rows from the top
  int left = 0;     // cell x of column 0
  int top = 0;      // cell y of row 0
  int advance = 0;  // pen advance: along x in horizontal text, along y in vertical text
  bool found = false;  // false: no face has the character; the raster is the missing-glyph box

  uint8_t At(int x, int y) const {
    return (x >= 0 && y >= 0 && x < width && y < height) ? coverage[static_cast<size_t>(y) * width + x] : 0;
  }
};

// The config file in the usual places: <program dir>/resources/fonts/,
// <program dir>/../resources/fonts/ and the source tree of the build.
// Returns "" when none exists.
std::string FindFontConfigFile();

class FontRasterizer {
 public:
  FontRasterizer();
  ~FontRasterizer();
  FontRasterizer(const FontRasterizer&) = delete;
  FontRasterizer& operator=(const FontRasterizer&) = delete;

  // Loads the font configuration (the file found by FindFontConfigFile when
  // `config_file` is empty) for a game of code page `cp`, and the default
  // face. False with a message when no usable CJK face is found.
  bool Init(CodePage cp, std::string* error, const std::string& config_file = "");
  bool ready() const;
  CodePage code_page() const;

  // A leading "@" of a face name asks for vertical text.
  static std::string_view StripVerticalPrefix(std::string_view face_name, bool* vertical = nullptr);

  // The face for a face name as the script gives it (bytes of the game's code
  // page, with or without "@"); the empty name gives the default face. Never
  // fails once Init succeeded: unknown names fall back to the default face.
  FaceId FindFace(std::string_view face_name);
  FaceId default_face() const { return 0; }

  // The raster of code point `code_point` drawn with an em of em_width x
  // em_height pixels (em_width 0 = em_height). The pointer stays valid until
  // the next Glyph or ClearCache call. nullptr only before Init or for an
  // unknown FaceId or a size that is not positive.
  const GlyphRaster* Glyph(FaceId face, int em_width, int em_height, int weight, bool vertical,
                           uint32_t code_point);
  // Pixels from the cell top to the baseline, for an em height.
  int Ascent(FaceId face, int em_height, int weight = 0);

  // Family name (as the font file states it), file and face index of the
  // font that serves a face at a weight.
  std::string FamilyName(FaceId face, int weight = 0);
  std::string FontFile(FaceId face, int weight = 0);
  int FontIndex(FaceId face, int weight = 0);
  // True when bold comes from a bold font file rather than emboldening.
  bool HasBoldFont(FaceId face);

  // Glyphs actually rasterised since Init (cache misses), and rasters cached.
  size_t rasterized_count() const;
  size_t cached_count() const;
  void ClearCache();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvl
