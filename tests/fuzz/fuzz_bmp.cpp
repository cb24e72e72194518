// BMP reader: arbitrary bytes either are refused or give a picture within
// the reader's bounds; an accepted picture (plain, BITFIELDS or run-length
// coded) survives SaveBmp's encoding unchanged, and drawing it in every transparency mode stays inside
// the pictures.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/engine.h"
#include "graphics/bmp.h"
#include "graphics/composition.h"
#include "graphics/save_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvl;
  Surface s;
  BmpHeaderInfo info;
  if (!DecodeBmp(data, size, &s, &info)) {
    if (!s.pixels.empty()) abort();
    return 0;
  }
  if (s.width <= 0 || s.height <= 0 || s.width > kBmpMaxSide || s.height > kBmpMaxSide) abort();
  if (uint64_t(s.width) * uint64_t(s.height) > kBmpMaxPixels) abort();
  if (s.pixels.size() != size_t(s.stride) * size_t(s.height)) abort();
  if (s.stride != static_cast<int>(((int64_t(s.width) * s.bits + 31) / 32) * 4)) abort();
  if (s.bits <= 8 && s.palette.size() != (size_t{4} << s.bits)) abort();
  // Plain rows come from the input; run-length rows may expand beyond it.
  if (info.compression == 0 && s.pixels.size() > size) abort();
  if ((info.compression == 1 && s.bits != 8) || (info.compression == 2 && s.bits != 4)) abort();
  if ((info.compression == 3 || info.compression == 6) && s.bits != 24 && s.bits != 32) abort();

  ImageRecord r;
  r.surface = s;
  r.bmp = info;
  r.has_surface = true;
  const std::string file = EncodeBmp(r);
  Surface back;
  BmpHeaderInfo back_info;
  if (!DecodeBmp(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &back, &back_info)) abort();
  if (back.width != s.width || back.height != s.height || back.bits != s.bits) abort();
  if (back.pixels != s.pixels) abort();
  if (back.palette != s.palette) abort();

  // Draw the picture into a small screen in each mode, with cells and alpha
  // taken from the input.
  static std::unique_ptr<Engine> engine = [] {
    auto e = std::make_unique<Engine>();
    e->screen_width = 64;
    e->screen_height = 48;
    return e;
  }();
  Surface target;
  target.Create(64, 48);
  const uint8_t k = data[size - 1];
  for (int mode = 0; mode <= 4; ++mode) {
    r.trans_mode = mode;
    r.cell_count = 1 + (k & 3);
    r.cell = (k >> 2) & 7;
    r.alpha = (k & 0x20) ? (k & 0x40 ? 128 : 300) : -1;
    r.is_string_image = (k & 0x80) != 0;
    r.key_index = k;
    const int x = -static_cast<int>(k % 17), y = -static_cast<int>(k % 5);
    DrawImage(*engine, r, target, nullptr, x, y);
    for (int yy = 0; yy < 4 && yy < s.height; ++yy)
      for (int xx = 0; xx < 4; ++xx) (void)IsTransparentAt(r, xx, yy);
  }
  return 0;
}
