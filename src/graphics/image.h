// Image records and the image specification strings: the picture every
// graphics command works on, the tagged text that names it, and LoadImage,
// which finds, decodes and filters the file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

// Transparency modes.
enum TransMode : int32_t {
  kTransLeftUp = 0,    // colour key: the top-left pixel
  kTransAlpha = 1,     // each cell is a colour half and a mask half
  kTransKey = 2,       // colour key given by the image spec (#rrggbb or !index)
  kTransCopy = 3,      // opaque
  kTransRightUp = 4,   // colour key: the top-right pixel
};

// Animation modes of the cells.
enum AnimMode : int32_t { kAnimLoop = 0, kAnimOnce = 1, kAnimPingPong = 2, kAnimManual = 3 };

constexpr int32_t kCellNever = 16777215;  // cellInterval that never advances

// The header values of the BMP format that a record keeps with its surface
// (read from the file, written back by SaveBmp).
struct BmpHeaderInfo {
  uint32_t header_size = 40;
  int32_t x_resolution = 0;
  int32_t y_resolution = 0;
  uint32_t colors_used = 0;
  uint32_t colors_important = 0;
  uint32_t compression = 0;
};

struct ImageRecord {
  std::string spec;          // the image spec of the current content; empty: no image
  uint32_t anim_start = 0;   // ms of the last cell change
  int32_t cell_step = 1;     // +1 or -1
  int32_t key_red = 0, key_green = 0, key_blue = 0;
  int32_t key_index = 0;
  bool has_surface = false;  // the record holds a picture
  // The picture. An alpha-layout picture (transparency mode 1) is normally
  // kept split (split_mask): `surface` then holds only the colour halves of
  // the cells, side by side (cell c from x = c * CellWidth), and `mask` the
  // mask halves with one byte per pixel, the mask value every byte of a mask
  // pixel had. Picture24 gives the picture in the one-surface layout.
  Surface surface;
  Surface mask;
  bool split_mask = false;
  BmpHeaderInfo bmp;
  bool is_string_image = false;
  int32_t trans_mode = kTransCopy;
  int32_t alpha = -1;        // 0..255, or -1: none
  int32_t cell = 0;
  int32_t cell_count = 1;
  int32_t cell_interval = 0;  // ms; -1: cell_intervals; kCellNever: never
  std::vector<int32_t> cell_intervals;
  int32_t anim_mode = kAnimLoop;

  // The width of the picture in the one-surface layout.
  int width() const { return has_surface ? (split_mask ? 2 * surface.width : surface.width) : 0; }
  int height() const { return has_surface ? surface.height : 0; }
};

// A decoded picture that records loading the same image spec share: the
// surfaces' shapes and weak references to their pixel blocks (the cache
// keeps nothing alive), and the stamps of every file that went into it.
struct CachedPicture {
  Surface surface_shape, mask_shape;  // without pixels
  std::weak_ptr<PixelBlock> surface_block, mask_block;
  bool split_mask = false;
  BmpHeaderInfo bmp;
  int32_t trans_mode = 0;
  std::vector<FileStamp> sources;
  uint64_t writes = 0;  // HostWriteCount when it was decoded
};

void InitImage(ImageRecord& r);
void ReleaseImage(ImageRecord& r);
void ResetImage(ImageRecord& r);
// Replaces the record's surface by a blank one (all bytes 0).
void CreateSurface(ImageRecord& r, int width, int height, int bits_per_pixel = 24);
// Visible width of one cell: width / cellCount, halved in transparency mode 1.
int CellWidth(const ImageRecord& r);
// 1 when the pixel (x, y) of the current cell's visible part is transparent.
int IsTransparentAt(const ImageRecord& r, int x, int y);
// Only 24-bit pictures and 8-bit pictures with a 256-entry palette are drawn,
// filtered and hit-tested.
bool IsDrawable(const ImageRecord& r);
// Display time of the current cell (cellInterval, or cellIntervals[cell]).
int32_t CellDisplayTime(const ImageRecord& r);

// ---------------------------------------------------------------- the image spec

enum class SpecError {
  None,
  Tag,          // 标签指定有误。
  StringColor,  // 画像タグ:sの次は色指定#rrggbbです。
};

// Parameters of a ":s" string image.
struct StringImageSpec {
  int32_t font_width = -1;  // -1: the text window's font
  int32_t font_height = 0;
  int32_t pitch = 0;
  bool font_type_given = false;
  int32_t font_type = 0;
  std::vector<uint32_t> colors;  // 0xRRGGBB, one cell each
  std::string text;              // the rest of the image spec
  int32_t text_var = -1;         // >= 0: the text is string variable N ("$N")
};

// A spec taken apart; fields that the image spec does not set keep the values
// given here.
struct ParsedSpec {
  bool placeholder = false;  // "*...": a layer placeholder
  bool has_brightness = false;
  int32_t brightness = 0;
  bool has_color_filter = false;
  int32_t filter_r = 0, filter_g = 0, filter_b = 0;
  bool has_tag = false;       // a ":" tag part
  bool sets_mode = false;     // the tag selected a transparency mode
  int32_t trans_mode = 0;
  bool sets_rgb_key = false;  // "#rrggbb"
  int32_t key_red = 0, key_green = 0, key_blue = 0;
  bool sets_index_key = false;  // "!n"
  int32_t key_index = 0;
  bool has_mask = false;
  std::string mask_name;
  bool string_image = false;
  StringImageSpec string_spec;
  bool has_cells = false;
  int32_t cell_count = 1;
  int32_t cell_interval = 0;
  std::vector<int32_t> cell_intervals;
  int32_t anim_mode = 0;
  std::string file;
};

// Parses a spec; on a malformed one returns false with the error kind.
bool ParseImageSpec(std::string_view spec, ParsedSpec* out, SpecError* error);

// ----------------------------------------------------------------- loading

// Loads a spec into the record (see the loader settings in GraphicsState).
// Afterwards the record either holds a surface or, after a reported error
// (or with load errors silenced), none.
void LoadImage(Engine& e, ImageRecord& r, std::string_view spec);

// Keeps an alpha-layout picture split when that loses nothing: a 24-bit
// surface whose cells have an even width, every mask pixel with three equal
// bytes. Anything else stays as it is.
void SplitAlphaLayout(ImageRecord& r);
// The record's picture in the one-surface layout (the colour and mask
// halves side by side, as in the file): a shared copy of the surface, or a
// picture assembled from a split one.
Surface Picture24(const ImageRecord& r);
// Gives a split record its one-surface layout again, for the code that
// changes the picture's pixels in that layout.
void JoinAlphaLayout(ImageRecord& r);

// Copies a w x h rectangle of any depth into a 24-bit surface, converting
// through the palette (both rectangles are clipped to their surfaces).
void CopyToRgb(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy);

// The blue, green, red bytes of a pixel of any depth (black outside).
void PixelBgr(const Surface& s, int x, int y, uint8_t out[3]);

}  // namespace tvl
