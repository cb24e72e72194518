// Image output and the picture tools: getscreenshot, savescreenshot,
// savescreenshot2, deletescreenshot, bmpcut, chainbmp, bw2a, bw2a2, bw2a3,
// font2bmp, grptest. Every picture is written with SaveBmp.
#include "graphics/picture_tools.h"

#include <algorithm>
#include <array>
#include <vector>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/blend.h"
#include "graphics/bmp.h"
#include "graphics/save_bmp.h"
#include "platform/encoding.h"
#include "platform/fonts.h"
#include "script/readers.h"

namespace tvl {

// ------------------------------------------------------------- resampling

namespace {

// The source spans of each destination pixel along one axis, in units of
// 1 / dst of a source pixel: destination pixel i covers [i * src, (i + 1) * src).
struct Span {
  int first = 0;                 // first source pixel touched
  std::vector<uint32_t> weight;  // overlap with each touched source pixel
};

// Each destination pixel's span is cut at the source pixel borders, so its weights add up to src.
// With src 3 and dst 2, pixel 0 covers [0, 3) in half units and takes source pixels 0 and 1 with
// weights 2 and 1; pixel 1 covers [3, 6), starts at source pixel 3 / 2 = 1 and takes weights 1 and
// 2.
std::vector<Span> Spans(int src, int dst) {
  std::vector<Span> out(static_cast<size_t>(dst));
  for (int i = 0; i < dst; ++i) {
    const int64_t lo = int64_t{i} * src, hi = int64_t{i + 1} * src;  // in 1/dst units
    Span& s = out[static_cast<size_t>(i)];
    s.first = static_cast<int>(lo / dst);
    for (int64_t p = s.first; p * dst < hi && p < src; ++p) {
      const int64_t a = std::max(lo, p * dst), b = std::min(hi, (p + 1) * dst);
      if (b > a) s.weight.push_back(static_cast<uint32_t>(b - a));
    }
  }
  return out;
}

}  // namespace

// Averages by area in two passes: columns are summed first, then the rows of those sums. Nothing
// is divided before the last step, so rounding happens once. Unless both surfaces are valid and
// 24-bit, dst is left as it was.
void HalftoneStretch(const Surface& src, Surface& dst) {
  if (!src.Valid() || !dst.Valid() || src.bits != 24 || dst.bits != 24) return;
  const std::vector<Span> xs = Spans(src.width, dst.width);
  const std::vector<Span> ys = Spans(src.height, dst.height);
  // Horizontal pass into sums weighted in 1/dst.width units.
  std::vector<uint32_t> rows(static_cast<size_t>(src.height) * dst.width * 3);
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* s = src.Row(y);
    uint32_t* r = rows.data() + static_cast<size_t>(y) * dst.width * 3;
    for (int x = 0; x < dst.width; ++x) {
      const Span& sp = xs[static_cast<size_t>(x)];
      uint64_t acc[3] = {0, 0, 0};
      for (size_t k = 0; k < sp.weight.size(); ++k) {
        const uint8_t* p = s + (sp.first + static_cast<int>(k)) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += uint64_t{p[c]} * sp.weight[k];
      }
      // The weights of one axis add up to src.width, so a sum is at most 255 * src.width and fits
      // 32 bits for widths up to about 16.8 million.
      for (int c = 0; c < 3; ++c) r[x * 3 + c] = static_cast<uint32_t>(acc[c]);
    }
  }
  const uint64_t total = uint64_t(src.width) * uint64_t(src.height);  // sum of all weights of one pixel
  for (int y = 0; y < dst.height; ++y) {
    const Span& sp = ys[static_cast<size_t>(y)];
    uint8_t* d = dst.Row(y);
    for (int x = 0; x < dst.width; ++x) {
      uint64_t acc[3] = {0, 0, 0};
      for (size_t k = 0; k < sp.weight.size(); ++k) {
        const uint32_t* r = rows.data() + (static_cast<size_t>(sp.first) + k) * dst.width * 3 + x * 3;
        for (int c = 0; c < 3; ++c) acc[c] += uint64_t{r[c]} * sp.weight[k];
      }
      // Adding half of total rounds to nearest instead of down. Shrinking 2x2 to 1x1 gives every
      // source pixel weight 1 and total 4; the values 0, 0, 255, 255 become (510 + 2) / 4 = 128.
      for (int c = 0; c < 3; ++c) d[x * 3 + c] = static_cast<uint8_t>((acc[c] + total / 2) / total);
    }
  }
}

// ------------------------------------------------------------ platform text

bool DrawPlatformText(Engine& e, Surface& target, int x, int y, std::string_view text, const PlatformFont& font,
                      uint32_t rgb, int cell_advance) {
  // False means that nothing was drawn, here or because the rasterizer did not start. A character
  // without a glyph is no failure: the pen moves on and the result is still true.
  if (target.bits != 24 || !target.Valid() || font.height <= 0) return false;
  FontRasterizer fonts;
  std::string error;
  if (!fonts.Init(e.code_page, &error)) return false;
  const FaceId face = fonts.FindFace(font.face);
  // The width a font is asked for is that of a single-byte character, half
  // the em of a double-byte one.
  const int em_width = font.width > 0 ? 2 * font.width : 0;
  // Pixels lie in memory as blue, green, red, so the low byte of rgb comes first: 0xff0000 puts
  // its 255 into the third byte.
  const uint8_t colour[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb >> 16)};
  int pen = x;
  for (size_t i = 0; i < text.size();) {
    // A lead byte at the very end of the text counts as a single byte, so the conversion is not
    // given a second byte beyond the view.
    const size_t len = IsLeadByte(static_cast<uint8_t>(text[i]), e.code_page) && i + 1 < text.size() ? 2 : 1;
    const uint32_t cp = CellToCodePoint(text.data() + i, len, e.code_page);
    i += len;
    const GlyphRaster* g = cp ? fonts.Glyph(face, em_width, font.height, font.weight, false, cp) : nullptr;
    if (g) {
      for (int gy = 0; gy < g->height; ++gy) {
        // Glyphs may stick out of the target on any side. Rows are clipped here and columns below,
        // before a pixel address is used.
        const int py = y + g->top + gy;
        if (py < 0 || py >= target.height) continue;
        uint8_t* row = target.Row(py);
        for (int gx = 0; gx < g->width; ++gx) {
          const int px = pen + g->left + gx;
          const uint8_t c = g->At(gx, gy);
          if (px < 0 || px >= target.width || c == 0) continue;
          uint8_t* p = row + px * 3;
          // The glyph's coverage c goes with the text colour and 255 - c with what the target
          // already holds, so text is drawn over the existing picture and soft edges mix with it.
          for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(T(c, colour[k]) + T(static_cast<uint8_t>(255 - c), p[k]));
        }
      }
    }
    // A positive cell_advance forces a fixed grid whatever the glyph's own width. Otherwise the
    // glyph decides, and a missing one moves the pen by font.width.
    pen += cell_advance > 0 ? cell_advance : (g ? g->advance : font.width);
  }
  return true;
}

// ------------------------------------------------------------ shared pieces

void ReadPlainBmp(Engine& e, ImageRecord& r, std::string_view name) {
  // The name is used as a plain file name, without the tags, filters or picture cache of
  // LoadImage. The reset comes first, so after a failed read or decode the record does not keep
  // its previous picture; callers look at has_surface.
  ResetImage(r);
  std::string data;
  if (!e.files.ReadAll(name, &data)) return;
  Surface s;
  BmpHeaderInfo info;
  if (!DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info)) return;
  r.surface = std::move(s);
  r.bmp = info;
  r.has_surface = true;
}

// A pixel of opacity a drawn on white is brighter by 255 - a than the same pixel on black, so the
// mean difference of the channels is the mask: 0 is opaque, 255 fully transparent. Black (0, 0, 0)
// against white (255, 255, 255) gives 765 / 3 = 255; (100, 50, 0) against (227, 177, 127) gives
// 381 / 3 = 127.
uint8_t AlphaLayoutMask(const uint8_t b[3], const uint8_t w[3]) {
  if (b[0] == w[0] && b[1] == w[1] && b[2] == w[2]) return 0;
  const int diff = (w[0] + w[1] + w[2]) - (b[0] + b[1] + b[2]);
  return static_cast<uint8_t>(diff / 3);
}

namespace {

// Sizes the tools accept for pictures they create from script numbers.
bool SizeOk(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= 16384 && h <= 16384 && w * h <= (1 << 26); }

// A 24-bit copy of a record's picture (palette pictures converted).
Surface Rgb(const ImageRecord& r) {
  Surface s;
  // Without a picture the surface is returned as constructed; callers test Valid() or rely on the
  // size check in BuildAlphaLayout.
  if (!r.has_surface || !r.surface.Valid()) return s;
  s.Create(r.surface.width, r.surface.height);
  CopyToRgb(r.surface, 0, 0, r.surface.width, r.surface.height, s, 0, 0);
  return s;
}

// ------------------------------------------------------------- screenshots

void CmdGetscreenshot(Engine& e) {
  const int32_t w = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t h = ReadNumberArg(e);
  ImageRecord& shot = e.graphics.screenshot;
  // A screenshot is a reduced copy of the screen; sizes far beyond any
  // screen are refused.
  if (w < 1 || h < 1 || w > 4096 || h > 4096) {
    // A refused size also drops the screenshot taken before, so a later save cannot write an old
    // picture by mistake.
    ReleaseImage(shot);
    return;
  }
  CreateSurface(shot, w, h, 24);
  if (e.display.Valid()) HalftoneStretch(e.display, shot.surface);
}

// Saving here uses the screenshot up; savescreenshot2 keeps it, so the same picture can be saved
// again under other names.
void CmdSavescreenshot(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  SaveBmpOrReport(e, e.graphics.screenshot, name);
  ReleaseImage(e.graphics.screenshot);
}

void CmdSavescreenshot2(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  SaveBmpOrReport(e, e.graphics.screenshot, name);
}

void CmdDeletescreenshot(Engine& e) { ReleaseImage(e.graphics.screenshot); }

// ------------------------------------------------------------------- tiles

void CmdBmpcut(Engine& e) {
  std::string spec;
  ReadStringArg(e, &spec);
  ExpectComma(e);
  const int32_t columns = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t rows = ReadNumberArg(e);
  ImageRecord pic;
  LoadImage(e, pic, spec);
  JoinAlphaLayout(pic);  // tiles are cut from the picture as the file has it
  if (!pic.has_surface || columns <= 0 || rows <= 0) return;
  // Only the first cell of a multi-cell picture is cut. The divisions round down, so leftover
  // pixels at the right and bottom belong to no tile: a width of 100 in 3 columns gives tiles of
  // 33 and leaves one pixel column out.
  const int tw = CellWidth(pic) / columns, th = pic.height() / rows;
  if (tw < 1 || th < 1) return;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      ImageRecord tile;
      CreateSurface(tile, tw, th, 24);
      CopyToRgb(pic.surface, c * tw, r * th, tw, th, tile.surface, 0, 0);
      // The column comes before the row, and the spec keeps its extension: "a.bmp" at column 2,
      // row 0 is saved as "_a.bmp20.bmp".
      SaveBmpOrReport(e, tile, Format("_%s%d%d.bmp", spec.c_str(), c, r));
    }
}

// ------------------------------------------------------------------- strip

void CmdChainbmp(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  ImageRecord pic;
  ReadPlainBmp(e, pic, name);
  // A picture that cannot be read would leave an empty strip: out.bmp stays.
  if (!pic.has_surface) return;
  // The first picture of a chain becomes out.bmp itself; each later call reads that file back and
  // appends on the right.
  if (!e.files.Exists("out.bmp")) {
    SaveBmpOrReport(e, pic, "out.bmp");
    return;
  }
  ImageRecord out;
  ReadPlainBmp(e, out, "out.bmp");
  const int ow = CellWidth(out), pw = CellWidth(pic);
  ImageRecord strip;
  // The strip takes its height from the new picture, not from the taller of the two. An out.bmp 60
  // wide and a picture 20 wide make a strip of 80, with the new part starting at x = 60.
  CreateSurface(strip, ow + pw, pic.height(), 24);
  if (out.has_surface) CopyToRgb(out.surface, 0, 0, ow, out.height(), strip.surface, 0, 0);
  CopyToRgb(pic.surface, 0, 0, pw, pic.height(), strip.surface, ow, 0);
  SaveBmpOrReport(e, strip, "out.bmp");
}

// -------------------------------------------------- alpha-layout builders

// Builds the picture from B (on black) and W (on white) and writes it into
// the folder "out"; crop removes fully transparent borders at the left, the
// right and the top.
void BuildAlphaLayout(Engine& e, const Surface& black, const Surface& white, bool crop, const std::string& out_name) {
  // Pictures of different sizes are compared over their common top left area. An input that could
  // not be read ends here, and no file is written.
  const int width = std::min(black.width, white.width), height = std::min(black.height, white.height);
  if (width < 1 || height < 1) return;
  Surface mask;
  mask.Create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t m = AlphaLayoutMask(black.Row(y) + x * 3, white.Row(y) + x * 3);
      uint8_t* p = mask.Row(y) + x * 3;
      p[0] = p[1] = p[2] = m;
    }
  // Left and right lose the same number of columns, so the picture stays centred: with 3 clear
  // columns at the left and 2 at the right of a width of 10, left becomes 2 and 6 columns remain.
  // The bottom is kept, so the lower edge does not move.
  int left = 0, top = 0;
  if (crop) {
    auto column_clear = [&](int x) {
      for (int y = 0; y < height; ++y)
        if (mask.Row(y)[x * 3] != 255) return false;
      return true;
    };
    while (left < width / 2 && column_clear(left) && column_clear(width - 1 - left)) ++left;
    auto row_clear = [&](int y) {
      const uint8_t* p = mask.Row(y);
      for (int x = 0; x < width; ++x)
        if (p[x * 3] != 255) return false;
      return true;
    };
    while (top < height && row_clear(top)) ++top;
  }
  const int kw = width - 2 * left, kh = height - top;
  // A fully transparent picture ends here when cropped: an even width leaves no columns, and with
  // an odd width the one remaining column has no rows left.
  if (kw < 1 || kh < 1) return;
  ImageRecord out;
  CreateSurface(out, 2 * kw, kh, 24);
  // The colour half is taken from the picture on black, so its colours are already darkened by
  // their transparency; the mask half follows at x = kw.
  CopyToRgb(black, left, top, kw, kh, out.surface, 0, 0);
  CopyToRgb(mask, left, top, kw, kh, out.surface, kw, 0);
  e.files.MakeDirectory("out");
  SaveBmpOrReport(e, out, "out/" + out_name);
}

void CmdBw2a(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  ImageRecord b, w;
  ReadPlainBmp(e, b, name + "_b.bmp");
  ReadPlainBmp(e, w, name + "_w.bmp");
  BuildAlphaLayout(e, Rgb(b), Rgb(w), true, name + ".bmp");
}

// Needs only the picture on black and sets plain white against it, so the mask is 255 minus the
// mean brightness: (30, 60, 90) gives (765 - 180) / 3 = 195. Black becomes transparent and white
// opaque.
void CmdBw2a2(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  ImageRecord b;
  ReadPlainBmp(e, b, name + "_b.bmp");
  const Surface black = Rgb(b);
  Surface white;
  if (black.Valid()) {
    white.Create(black.width, black.height);
    white.Fill(0xffffff);
  }
  BuildAlphaLayout(e, black, white, true, name + ".bmp");
}

// The two pictures share one name in the folders b and w, extension included. Nothing is cropped,
// so the result keeps their common size, doubled in width for the mask.
void CmdBw2a3(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  ImageRecord b, w;
  ReadPlainBmp(e, b, "b\\" + name);
  ReadPlainBmp(e, w, "w\\" + name);
  BuildAlphaLayout(e, Rgb(b), Rgb(w), false, name);
}

// ------------------------------------------------------------- font sample

constexpr char kFontSample[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'.?!+-=*/<>[]^\\%&$\":";
static_assert(sizeof(kFontSample) - 1 == 57, "the font sample has 57 characters");

void CmdFont2bmp(Engine& e) {
  PlatformFont font;
  ReadStringArg(e, &font.face);
  ExpectComma(e);
  font.width = ReadNumberArg(e);
  ExpectComma(e);
  font.height = ReadNumberArg(e);
  font.weight = 100;
  const int n = static_cast<int>(sizeof(kFontSample) - 1);
  // The product is formed in 64 bits because the width comes from the script; once it passes, the
  // int product below cannot overflow. With 57 characters the limit of 16384 allows font widths up
  // to 287.
  if (!SizeOk(int64_t{n} * font.width, font.height)) return;
  ImageRecord sample;
  CreateSurface(sample, n * font.width, font.height, 24);
  // One character per cell of the font's width.
  DrawPlatformText(e, sample.surface, 0, 0, std::string_view(kFontSample, n), font, 0xffffff, font.width);
  SaveBmpOrReport(e, sample, "testfont.bmp");
}

// ---------------------------------------------------- difference histogram

void CmdGrptest(Engine& e) {
  std::string spec;
  ReadStringArg(e, &spec);
  ImageRecord pic;
  LoadImage(e, pic, spec);
  JoinAlphaLayout(pic);
  const Surface s = Rgb(pic);
  if (s.Valid() && e.host) {
    Surface shown;
    shown.Create(640, 480);
    // The picture is shown unscaled from its top left corner, in a 640x480 area.
    CopyToRgb(s, 0, 0, 640, 480, shown, 0, 0);
    e.host->Present(shown, Rect{0, 0, std::min(640, e.screen_width), std::min(480, e.screen_height)});
  }
  // Differences of successive bytes of one channel in memory order: rows
  // from the bottom, pixels from the left.
  std::array<uint32_t, 511> counts{};
  for (int c = 0; c < 3 && s.Valid(); ++c) {
    // Reset per channel but not per row: the first byte is counted against 0, and the first pixel
    // of each further row against the last pixel of the row scanned before it.
    int previous = 0;
    for (int y = s.height - 1; y >= 0; --y) {
      const uint8_t* p = s.Row(y) + c;
      for (int x = 0; x < s.width; ++x, p += 3) {
        // Differences run from -255 to 255, so adding 255 gives an index from 0 to 510: a step
        // from 10 to 250 counts at 495, the step back at 15.
        ++counts[static_cast<size_t>(*p - previous + 255)];
        previous = *p;
      }
    }
  }
  // The heading is written even when no picture was loaded; the counts are then all zero and no
  // lines follow it.
  std::string text = "\"" + spec + "\" " + FromUtf8("解析結果", CodePage::Sjis) + "\r\n";
  for (int d = -255; d <= 255; ++d) {
    const uint32_t n = counts[static_cast<size_t>(d + 255)];
    if (n > 0) text += Format("%d = %u\r\n", d, n);
  }
  if (!e.files.WriteAll("out.txt", text)) ReportWriteFailure("out.txt", e.files.last_error());
}

constexpr CommandDef kPictureToolCommands[] = {
    {"getscreenshot", CmdGetscreenshot},
    {"savescreenshot", CmdSavescreenshot},
    {"savescreenshot2", CmdSavescreenshot2},
    {"deletescreenshot", CmdDeletescreenshot},
    {"bmpcut", CmdBmpcut},
    {"chainbmp", CmdChainbmp},
    {"bw2a", CmdBw2a},
    {"bw2a2", CmdBw2a2},
    {"bw2a3", CmdBw2a3},
    {"font2bmp", CmdFont2bmp},
    {"grptest", CmdGrptest},
};

}  // namespace

void RegisterPictureToolCommands(CommandTable& t) { t.Add(kPictureToolCommands); }

}  // namespace tvl
