/*
 * Manages the picture records that graphics commands work on, and parses the text specs that name
 * those pictures. Record functions clear, create and measure a picture, and test whether a point
 * in it is transparent. A picture with transparency mode 1 can move between one surface holding
 * colour and mask halves and a split pair of surfaces, so the readers here check split_mask before
 * working out offsets. The pixel helpers turn other depths into 24-bit blue, green, red. The
 * parser works apart from the records: one reader walks the spec from left to right, and its
 * results go into a ParsedSpec.
 */
#include "graphics/image.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tvl {

// ------------------------------------------------------------------ records

void InitImage(ImageRecord& r) { r = ImageRecord(); }

// Drops the pixels and what belongs to them, but keeps the display settings (alpha, cells, timing,
// transparency mode). A record without a surface is left untouched, spec included.
void ReleaseImage(ImageRecord& r) {
  if (!r.has_surface) return;
  r.surface = Surface();
  r.mask = Surface();
  r.split_mask = false;
  r.bmp = BmpHeaderInfo();
  r.has_surface = false;
  r.is_string_image = false;
  r.spec.clear();
}

// Also puts the display settings back to their defaults; the colour key fields keep their values.
// The spec and the string-image flag are cleared again here because ReleaseImage returns early
// when there is no surface.
void ResetImage(ImageRecord& r) {
  ReleaseImage(r);
  r.cell_step = 1;
  r.cell_count = 1;
  r.is_string_image = false;
  r.anim_start = 0;
  r.alpha = -1;
  r.trans_mode = kTransCopy;
  r.cell = 0;
  r.cell_interval = 0;
  r.anim_mode = kAnimLoop;
  r.spec.clear();
  r.cell_intervals.clear();
  r.cell_intervals.shrink_to_fit();
}

// Negative sizes become 0, and has_surface is set even then, so code that needs pixels must also
// test the surface itself, as IsDrawable does. The old mask has to go with the old surface, or
// split_mask would describe a picture that is no longer there.
void CreateSurface(ImageRecord& r, int width, int height, int bits_per_pixel) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (bits_per_pixel == 24)
    r.surface.Create(width, height);
  else
    r.surface.CreateBits(width, height, bits_per_pixel);
  r.mask = Surface();
  r.split_mask = false;
  r.bmp = BmpHeaderInfo();
  r.has_surface = true;
}

// Both layouts give the same answer. Three cells in a 240-wide mode 1 picture are 240 / 3 / 2 = 40
// wide; split, the surface is 120 wide and 120 / 3 = 40, so halving again would be wrong.
int CellWidth(const ImageRecord& r) {
  if (!r.has_surface) return 0;
  const int count = std::max(r.cell_count, 1);
  if (r.split_mask) return r.surface.width / count;
  const int w = r.surface.width / count;
  return r.trans_mode == kTransAlpha ? w / 2 : w;
}

// The palette must hold 1024 bytes, four for each of 256 entries, so that every possible 8-bit
// pixel value has an entry.
bool IsDrawable(const ImageRecord& r) {
  if (!r.has_surface || !r.surface.Valid()) return false;
  return r.surface.bits == 24 || (r.surface.bits == 8 && r.surface.palette.size() >= 256 * 4);
}

int32_t CellDisplayTime(const ImageRecord& r) {
  if (r.cell_interval != -1) return r.cell_interval;
  if (r.cell_intervals.empty()) return 0;
  // The current cell may lie outside the list, so it is clamped: with three times, cell 5 uses the
  // third.
  const int32_t i = std::clamp<int32_t>(r.cell, 0, static_cast<int32_t>(r.cell_intervals.size()) - 1);
  return r.cell_intervals[static_cast<size_t>(i)];
}

// Points outside the visible cell count as transparent, but a record that cannot be drawn gives 0
// for every point.
int IsTransparentAt(const ImageRecord& r, int x, int y) {
  if (!IsDrawable(r)) return 0;
  const Surface& s = r.surface;
  const int count = std::max(r.cell_count, 1);
  const int cell = std::clamp(r.cell, 0, count - 1);
  // Width of a cell as stored: in the one-surface alpha layout it includes the mask half, in the
  // split layout only the colour half.
  const int full = s.width / count;
  if (x < 0 || y < 0 || x >= CellWidth(r) || y >= s.height) return 1;
  const bool palette = s.bits == 8;
  const int bpp = palette ? 1 : 3;
  switch (r.trans_mode) {
    case kTransCopy:
      return 0;
    case kTransAlpha:
      // High mask values mean transparent: 241 and above count, 240 does not.
      if (r.split_mask) return r.mask.Row(y)[cell * full + x] > 240 ? 1 : 0;
      return s.Row(y)[(x + cell * full + full / 2) * bpp] > 240 ? 1 : 0;
    case kTransLeftUp:
    case kTransRightUp:
    case kTransKey: {
      const uint8_t* p = s.Row(y) + (cell * full + x) * bpp;
      if (r.trans_mode == kTransKey) {
        if (palette) return p[0] == static_cast<uint8_t>(r.key_index) ? 1 : 0;
        return p[0] == static_cast<uint8_t>(r.key_blue) && p[1] == static_cast<uint8_t>(r.key_green) &&
                       p[2] == static_cast<uint8_t>(r.key_red)
                   ? 1
                   : 0;
      }
      // The key pixel comes from the top row of the whole surface, not of the current cell, so all
      // cells share one key. On an 8-bit picture palette indices are compared, not colours.
      const uint8_t* k = s.Row(0) + (r.trans_mode == kTransLeftUp ? 0 : (s.width - 1) * bpp);
      return std::memcmp(p, k, static_cast<size_t>(bpp)) == 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

void SplitAlphaLayout(ImageRecord& r) {
  if (r.split_mask || !r.has_surface || r.trans_mode != kTransAlpha) return;
  const Surface& s = r.surface;
  const int count = std::max(r.cell_count, 1);
  // Widths that do not divide evenly into cells and halves are refused, since the leftover columns
  // would be lost.
  if (s.bits != 24 || !s.Valid() || s.width % count != 0 || (s.width / count) % 2 != 0) return;
  const int full = s.width / count, cw = full / 2;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = s.Row(y);
    for (int c = 0; c < count; ++c) {
      const uint8_t* m = row + (c * full + cw) * 3;
      // All mask pixels are checked before anything is built, so a refusal leaves the record
      // unchanged.
      for (int x = 0; x < cw; ++x, m += 3)
        if (m[0] != m[1] || m[0] != m[2]) return;  // the mask would not come back the same
    }
  }
  Surface colour, mask;
  colour.Create(cw * count, s.height);
  mask.width = cw * count;
  mask.height = s.height;
  mask.bits = 8;
  // Rows are padded to a multiple of four bytes: a width of 10 gives (10 + 3) & ~3 = 12.
  mask.stride = (mask.width + 3) & ~3;
  mask.pixels.assign(static_cast<size_t>(mask.stride) * mask.height, 0);
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = s.Row(y);
    uint8_t* cr = colour.Row(y);
    uint8_t* mr = mask.Row(y);
    // With two cells in an 80-wide picture, full is 40 and cw is 20. Cell 1 has its colour at x =
    // 40 and its mask at x = 60, and both go to x = 20 of their new surfaces.
    for (int c = 0; c < count; ++c) {
      std::memcpy(cr + c * cw * 3, row + c * full * 3, static_cast<size_t>(cw) * 3);
      const uint8_t* m = row + (c * full + cw) * 3;
      for (int x = 0; x < cw; ++x) mr[c * cw + x] = m[3 * x];
    }
  }
  // The loops above read through a reference to r.surface, so it may be replaced only after they
  // finish.
  r.surface = std::move(colour);
  r.mask = std::move(mask);
  r.split_mask = true;
}

Surface Picture24(const ImageRecord& r) {
  if (!r.split_mask) return r.surface;
  const Surface& s = r.surface;
  const int count = std::max(r.cell_count, 1);
  const int cw = s.width / count;
  Surface out;
  out.Create(2 * s.width, s.height);
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* cr = s.Row(y);
    const uint8_t* mr = r.mask.Row(y);
    uint8_t* o = out.Row(y);
    // The reverse of the split: with cw = 20, cell 1 takes its colour and mask from x = 20 and
    // puts them at x = 40 and x = 60. Each mask byte is written three times to make a grey pixel.
    for (int c = 0; c < count; ++c) {
      std::memcpy(o + 2 * c * cw * 3, cr + c * cw * 3, static_cast<size_t>(cw) * 3);
      uint8_t* m = o + (2 * c + 1) * cw * 3;
      for (int x = 0; x < cw; ++x) m[3 * x] = m[3 * x + 1] = m[3 * x + 2] = mr[c * cw + x];
    }
  }
  return out;
}

void JoinAlphaLayout(ImageRecord& r) {
  if (!r.split_mask) return;
  // The joined picture is built first because Picture24 still needs the split surface, the mask
  // and the flag.
  Surface whole = Picture24(r);
  r.surface = std::move(whole);
  r.mask = Surface();
  r.split_mask = false;
}

void PixelBgr(const Surface& s, int x, int y, uint8_t out[3]) {
  // Black is set first, so an outside point, an unknown depth or an index beyond the palette needs
  // no further handling.
  out[0] = out[1] = out[2] = 0;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height || !s.Valid()) return;
  const uint8_t* row = s.Row(y);
  auto from_palette = [&](unsigned index) {
    if (static_cast<size_t>(index) * 4 + 3 > s.palette.size()) return;
    const uint8_t* e = s.palette.data() + static_cast<size_t>(index) * 4;
    out[0] = e[0];
    out[1] = e[1];
    out[2] = e[2];
  };
  switch (s.bits) {
    case 24:
      std::memcpy(out, row + x * 3, 3);
      break;
    case 32:
      std::memcpy(out, row + x * 4, 3);
      break;
    case 16: {
      const unsigned v = row[x * 2] | row[x * 2 + 1] << 8;  // x1 r5 g5 b5
      const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
      // Five bits are widened to eight by repeating the top bits at the bottom, so 31 becomes 248
      // | 7 = 255 and full white stays full.
      out[0] = static_cast<uint8_t>(b << 3 | b >> 2);
      out[1] = static_cast<uint8_t>(g << 3 | g >> 2);
      out[2] = static_cast<uint8_t>(r << 3 | r >> 2);
      break;
    }
    case 8:
      from_palette(row[x]);
      break;
    case 4:
      // The even pixel is in the high half of the byte; in the 1-bit case below, the leftmost
      // pixel is likewise the highest bit.
      from_palette((x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4));
      break;
    case 1:
      from_palette((row[x / 8] >> (7 - (x & 7))) & 1);
      break;
    default:
      break;
  }
}

void CopyToRgb(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy) {
  if (dst.bits != 24 || !dst.Valid() || !src.Valid()) return;
  // Clip against both surfaces.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  // Each cut moves the other rectangle by the same amount, so pixels stay paired: sx = -3 with w =
  // 10 leaves w = 7 and dx three further right. These steps only raise sx and dx, so a later one
  // cannot undo an earlier one.
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  w = std::min({w, src.width - sx, dst.width - dx});
  h = std::min({h, src.height - sy, dst.height - dy});
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dst.Row(dy + y) + dx * 3;
    if (src.bits == 24) {
      std::memcpy(d, src.Row(sy + y) + sx * 3, static_cast<size_t>(w) * 3);
      continue;
    }
    for (int x = 0; x < w; ++x) PixelBgr(src, sx + x, sy + y, d + x * 3);
  }
}

// --------------------------------------------------------------- the parser

namespace {

// A cursor over the spec, cut at its first NUL, so a '\0' from Peek can only mean the end. It
// holds a view, so the caller's text must outlive it.
class SpecReader {
 public:
  explicit SpecReader(std::string_view s) : s_(s.substr(0, s.find('\0'))) {}
  char Peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  bool AtEnd() const { return p_ >= s_.size(); }
  void Next() {
    if (p_ < s_.size()) ++p_;
  }
  std::string_view Rest() const { return s_.substr(std::min(p_, s_.size())); }
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t') ++p_;
  }
  // A decimal number with optional blanks and sign in front; no digits
  // read as 0. Saturates at the 32-bit range.
  int32_t Decimal() {
    SkipBlanks();
    bool neg = false;
    if (Peek() == '-' || Peek() == '+') {
      neg = Peek() == '-';
      ++p_;
    }
    int64_t v = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      // Growth stops once v reaches 2^32, far from overflowing 64 bits, while the remaining digits
      // are still consumed. 99999999999 stops at 9999999999 and is clamped to 2147483647.
      if (v < int64_t{1} << 32) v = v * 10 + (Peek() - '0');
      ++p_;
    }
    if (neg) v = -v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  }
  // Skips to the next ',' and consumes it; false at a ';' or the end.
  bool SkipPastComma() {
    while (!AtEnd() && Peek() != ',' && Peek() != ';') ++p_;
    if (Peek() != ',') return false;
    ++p_;
    return true;
  }
  // Six hexadecimal digits as 0xRRGGBB; false (nothing consumed) otherwise.
  bool Hex6(uint32_t* out) {
    uint32_t v = 0;
    for (size_t i = 0; i < 6; ++i) {
      const char c = p_ + i < s_.size() ? s_[p_ + i] : '\0';
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    p_ += 6;
    *out = v;
    return true;
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
};

// Reads items until '>'. "<b50,rgb10,20,30>" sets brightness 50 and the colour filter 10, 20, 30.
// A repeated item replaces the earlier one.
bool ParseFilterBlock(SpecReader& rd, ParsedSpec* out) {
  rd.Next();  // '<'
  for (;;) {
    const char c = rd.Peek();
    if (c == ' ' || c == '\t' || c == ',') {
      rd.Next();
    } else if (c == '>') {
      rd.Next();
      return true;
    } else if (c == 'b' || c == 'B') {
      rd.Next();
      out->has_brightness = true;
      out->brightness = rd.Decimal();
    } else if (c == 'r' || c == 'R') {
      rd.Next();
      if (rd.Peek() != 'g' && rd.Peek() != 'G') return false;
      rd.Next();
      if (rd.Peek() != 'b' && rd.Peek() != 'B') return false;
      rd.Next();
      int32_t v[3];
      for (int i = 0; i < 3; ++i) {
        if (i > 0) {
          rd.SkipBlanks();
          if (rd.Peek() != ',') return false;
          rd.Next();
        }
        v[i] = rd.Decimal();
      }
      out->has_color_filter = true;
      out->filter_r = v[0];
      out->filter_g = v[1];
      out->filter_b = v[2];
    } else {
      return false;  // anything else, the end of the text included
    }
  }
}

// "/" count "," interval-or-time-list "," mode
bool ParseCellBlock(SpecReader& rd, ParsedSpec* out) {
  rd.Next();  // '/'
  const int32_t count = std::max<int32_t>(rd.Decimal(), 1);
  if (!rd.SkipPastComma()) return false;
  out->has_cells = true;
  out->cell_count = count;
  out->cell_intervals.clear();
  rd.SkipBlanks();
  if (rd.Peek() == '<') {
    rd.Next();
    for (int32_t i = 0; i < count; ++i) {
      out->cell_intervals.push_back(rd.Decimal());
      const char sep = rd.Peek();
      // A count larger than the list ends here at the end of the text, so the loop cannot run on
      // for a huge count.
      if (sep == '\0') return false;
      if (i + 1 == count) {
        if (sep != '>') return false;
      } else if (sep == '>') {
        return false;  // fewer times than cells
      }
      rd.Next();
    }
    out->cell_interval = -1;
  } else {
    out->cell_interval = rd.Decimal();
  }
  if (!rd.SkipPastComma()) return false;
  out->anim_mode = rd.Decimal();
  // Manual mode overrides the interval just read, including the -1 that selects the list of times.
  if (out->anim_mode == kAnimManual) out->cell_interval = kCellNever;
  return true;
}

// Returning false without setting *error makes the caller report a Tag error; only a missing
// colour has its own kind.
bool ParseStringImage(SpecReader& rd, ParsedSpec* out, SpecError* error) {
  StringImageSpec& ss = out->string_spec;
  if (rd.Peek() == '/') {
    rd.Next();
    ss.font_width = rd.Decimal();
    if (!rd.SkipPastComma()) return false;
    ss.font_height = rd.Decimal();
    if (!rd.SkipPastComma()) return false;
    ss.pitch = rd.Decimal();
    // Skips to the ';' that closes the font part. The first comma on the way introduces the
    // optional font type, and later ones are ignored.
    for (;;) {
      const char c = rd.Peek();
      if (c == '\0') return false;
      rd.Next();
      if (c == ';') break;
      if (c == ',' && !ss.font_type_given) {
        ss.font_type_given = true;
        ss.font_type = rd.Decimal();
      }
    }
  }
  // At most 11 colours are taken; a '#' after those belongs to the text.
  while (ss.colors.size() < 11 && rd.Peek() == '#') {
    rd.Next();
    uint32_t rgb = 0;
    if (!rd.Hex6(&rgb)) break;
    ss.colors.push_back(rgb);
  }
  if (ss.colors.empty()) {
    *error = SpecError::StringColor;
    return false;
  }
  if (rd.Peek() == '$') {
    rd.Next();
    ss.text_var = rd.Decimal();
  } else {
    ss.text = std::string(rd.Rest());
  }
  return true;
}

}  // namespace

// On failure *out keeps whatever was read up to that point. Traced example: ":a/2,100,0;pic.bmp"
// gives mode kTransAlpha, two cells of 100 ms, animation mode 0 and the file "pic.bmp".
bool ParseImageSpec(std::string_view spec, ParsedSpec* out, SpecError* error) {
  *out = ParsedSpec();
  *error = SpecError::None;
  SpecReader rd(spec);
  auto fail = [&]() {
    if (*error == SpecError::None) *error = SpecError::Tag;
    return false;
  };
  if (rd.Peek() == '*') {
    out->placeholder = true;
    return true;
  }
  if (rd.Peek() == '<' && !ParseFilterBlock(rd, out)) return fail();
  if (rd.Peek() != ':') {
    out->file = std::string(rd.Rest());
    return true;
  }
  rd.Next();
  out->has_tag = true;
  rd.SkipBlanks();
  switch (rd.Peek()) {
    case 'a': rd.Next(); out->sets_mode = true; out->trans_mode = kTransAlpha; break;
    case 'c': rd.Next(); out->sets_mode = true; out->trans_mode = kTransCopy; break;
    case 'l': rd.Next(); out->sets_mode = true; out->trans_mode = kTransLeftUp; break;
    case 'r': rd.Next(); out->sets_mode = true; out->trans_mode = kTransRightUp; break;
    case '#': {
      rd.Next();
      uint32_t rgb = 0;
      if (!rd.Hex6(&rgb)) return fail();
      out->sets_mode = true;
      out->trans_mode = kTransKey;
      out->sets_rgb_key = true;
      out->key_red = static_cast<int32_t>(rgb >> 16);
      out->key_green = static_cast<int32_t>((rgb >> 8) & 0xff);
      out->key_blue = static_cast<int32_t>(rgb & 0xff);
      break;
    }
    case '!':
      rd.Next();
      out->sets_mode = true;
      out->trans_mode = kTransKey;
      out->sets_index_key = true;
      out->key_index = rd.Decimal();
      break;
    case 'm':
      rd.Next();
      out->has_mask = true;
      out->sets_mode = true;
      out->trans_mode = kTransCopy;
      // The name ends at '/' or ';', so a '/' inside it would be taken as the start of the cell
      // block.
      while (!rd.AtEnd() && rd.Peek() != '/' && rd.Peek() != ';') {
        out->mask_name += rd.Peek();
        rd.Next();
      }
      break;
    case 's':
      rd.Next();
      out->string_image = true;
      out->sets_mode = true;
      out->trans_mode = kTransAlpha;
      if (!ParseStringImage(rd, out, error)) return fail();
      // Returns before the search for ';' because the rest of the spec is the text to draw, not a
      // file name.
      return true;
    default:
      // Nothing is consumed here, so a tag such as ":/2,100,0;" still reaches its cell block in
      // the loop below.
      break;  // no mode change
  }
  for (;;) {
    const char c = rd.Peek();
    if (c == '\0') return fail();  // no ';' before the file name
    if (c == ';') {
      rd.Next();
      break;
    }
    if (c == '/') {
      if (!ParseCellBlock(rd, out)) return fail();
    } else {
      // Other characters between the tag and the ';' are skipped without an error.
      rd.Next();
    }
  }
  out->file = std::string(rd.Rest());
  return true;
}

}  // namespace tvl
