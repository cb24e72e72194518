/*
 * Converts JPEG, PNG and GIF data in memory to 24-bit blue-green-red surfaces and back, through
 * TurboJPEG, libpng's simplified API and giflib. The functions share no state: each opens its own
 * library handle and releases it before returning. Outputs are emptied first and filled only on
 * success, so a failed call leaves no partial picture behind. The decoders check the size a header
 * claims before they allocate pixels for it. The last two functions measure and release malloc
 * blocks.
 */
#include "platform/image_codecs.h"

#include <gif_lib.h>
#include <malloc.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tvl {
namespace {

// Zero sides are refused, and both sides are bounded before they are multiplied, so absurd header
// values never reach the product. A negative int cast to uint64_t becomes huge and fails here too.
bool SizeAllowed(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= uint64_t(kCodecMaxSide) && h <= uint64_t(kCodecMaxSide) &&
         w * h <= kCodecMaxPixels;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Surface* out) {
  *out = Surface();
  // The upper bound keeps the casts below lossless even where unsigned long has 32 bits.
  if (data == nullptr || size == 0 || size > 0xffffffffu) return false;
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  bool ok = tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsamp,
                                &colorspace) == 0 &&
            SizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (ok) {
    Surface s;
    s.Create(w, h);
    const int rc = tjDecompress2(tj, data, static_cast<unsigned long>(size), s.pixels.data(), w,
                                 s.stride, h, TJPF_BGR, 0);
    // A warning means the decoder met damaged data but carried on, so the picture is kept; any
    // other error discards it.
    ok = rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
    if (ok) *out = std::move(s);
  }
  tjDestroy(tj);
  return ok;
}

// An opaque PNG leaves alpha empty, which is also how EncodePng is told to write no alpha channel.
// Otherwise alpha holds one byte per pixel, row by row without padding.
bool DecodePng(const uint8_t* data, size_t size, Surface* colour, std::vector<uint8_t>* alpha) {
  *colour = Surface();
  alpha->clear();
  if (data == nullptr || size == 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // The format must be read before it is overwritten: until then it describes the file, afterwards
  // it tells libpng what to convert to. Palette and grey pictures thus arrive as plain 8-bit
  // colour as well.
  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = has_alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  const size_t channels = has_alpha ? 4 : 3;
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * channels);
  // A row stride of 0 means tightly packed rows, which is why the source offset below is y * w *
  // channels while the surface is addressed through Row.
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  Surface s;
  s.Create(w, h);
  if (has_alpha) alpha->resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = buf.data() + static_cast<size_t>(y) * w * channels;
    uint8_t* dst = s.Row(y);
    for (int x = 0; x < w; ++x) {
      dst[x * 3 + 0] = src[x * channels + 0];
      dst[x * 3 + 1] = src[x * channels + 1];
      dst[x * 3 + 2] = src[x * channels + 2];
      if (has_alpha) (*alpha)[static_cast<size_t>(y) * w + x] = src[x * channels + 3];
    }
  }
  *colour = std::move(s);
  return true;
}

bool EncodeJpeg(const Surface& picture, int quality, std::vector<uint8_t>* out) {
  out->clear();
  if (!picture.Valid() || picture.bits != 24) return false;
  tjhandle tj = tjInitCompress();
  if (!tj) return false;
  // With a null buffer and zero length TurboJPEG allocates the output itself, so it has to go back
  // through tjFree, which also accepts the null left by an early failure.
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  const bool ok = tjCompress2(tj, picture.pixels.data(), picture.width, picture.stride,
                              picture.height, TJPF_BGR, &buf, &len, TJSAMP_444, quality,
                              TJFLAG_ACCURATEDCT) == 0;
  if (ok) out->assign(buf, buf + len);
  tjFree(buf);
  tjDestroy(tj);
  return ok;
}

bool EncodePng(const Surface& picture, const std::vector<uint8_t>& alpha, std::vector<uint8_t>* out) {
  out->clear();
  if (!picture.Valid() || picture.bits != 24) return false;
  const int w = picture.width, h = picture.height;
  const bool has_alpha = !alpha.empty();
  // A non-empty alpha must cover the picture exactly, or the lookup by y * w + x would run past
  // its end.
  if (has_alpha && alpha.size() != static_cast<size_t>(w) * h) return false;
  const size_t channels = has_alpha ? 4 : 3;
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With w = 4 and alpha present, pixel x = 2 of row 1 starts at byte (1 * 4 + 2) * 4 = 24.
      uint8_t* d = buf.data() + (static_cast<size_t>(y) * w + x) * channels;
      std::memcpy(d, picture.Row(y) + x * 3, 3);
      if (has_alpha) d[3] = alpha[static_cast<size_t>(y) * w + x];
    }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = has_alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  png_alloc_size_t len = 0;
  // This first call has no destination and only reports the length needed; the second one writes
  // into a buffer of that size.
  if (!png_image_write_to_memory(&image, nullptr, &len, 0, buf.data(), 0, nullptr)) return false;
  out->resize(len);
  if (!png_image_write_to_memory(&image, out->data(), &len, 0, buf.data(), 0, nullptr)) {
    out->clear();
    return false;
  }
  // The second call stores the count really written in len, so the vector is cut to it.
  out->resize(len);
  return true;
}

namespace {

// Read cursor over the caller's bytes, which it does not own. pos never exceeds size, so size -
// pos cannot wrap.
struct GifSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Near the end of the data this returns fewer bytes than asked, then 0, which giflib treats as a
// read error.
int GifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (n <= 0) return 0;
  const size_t take = std::min(static_cast<size_t>(n), src->size - src->pos);
  std::memcpy(buf, src->data + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

int GifWrite(GifFileType* gif, const GifByteType* buf, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  if (n > 0) out->insert(out->end(), buf, buf + n);
  return n;
}

// Reads the rows of the image whose descriptor was just read onto the
// surface at its place; false on a read error.
bool GifReadImage(GifFileType* gif, int transparent, Surface* s) {
  const GifImageDesc& d = gif->Image;
  // A picture's own colour table takes precedence over the global one; with neither, the indexes
  // have no colours and the read fails.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || d.Width <= 0 || d.Height <= 0 ||
      !SizeAllowed(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height)))
    return false;
  std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
  // Clips the row to the surface, since a picture may lie partly outside the logical screen.
  // Transparent pixels and indexes beyond the colour table leave the surface as it was.
  auto put_row = [&](int row) {
    const int y = d.Top + row;
    if (y < 0 || y >= s->height) return;
    uint8_t* p = s->Row(y);
    for (int i = 0; i < d.Width; ++i) {
      const int x = d.Left + i;
      const int index = line[static_cast<size_t>(i)];
      if (x < 0 || x >= s->width || index == transparent || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      p[x * 3 + 0] = c.Blue;
      p[x * 3 + 1] = c.Green;
      p[x * 3 + 2] = c.Red;
    }
  };
  if (d.Interlace) {
    // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int row = kStart[pass]; row < d.Height; row += kStep[pass]) {
        // Lines are decoded even when put_row will drop them, because the compressed stream can
        // only be read in sequence.
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
        put_row(row);
      }
  } else {
    for (int row = 0; row < d.Height; ++row) {
      if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
      put_row(row);
    }
  }
  return true;
}

}  // namespace

// Decodes the first picture only, placed on a surface of the logical screen's size. Data after
// that picture is not read, so damage there does not matter.
bool DecodeGif(const uint8_t* data, size_t size, Surface* out) {
  *out = Surface();
  if (data == nullptr || size == 0) return false;
  GifSource src{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &error);
  if (!gif) return false;
  bool ok = false;
  if (SizeAllowed(static_cast<uint64_t>(std::max(gif->SWidth, 0)), static_cast<uint64_t>(std::max(gif->SHeight, 0)))) {
    Surface s;
    s.Create(gif->SWidth, gif->SHeight);
    // No pixel index is negative, so -1 means nothing is transparent.
    int transparent = -1;
    for (bool done = false; !done;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif, &type) != GIF_OK) break;
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
        // The graphic control block before the picture names its transparent index.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
        bool bad = false;
        // The remaining sub-blocks must be consumed up to the null that ends them, or the next
        // record type would be read from the middle of the extension.
        while (ext) {
          if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
            bad = true;
            break;
          }
        }
        if (bad) break;
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        ok = DGifGetImageDesc(gif) == GIF_OK && GifReadImage(gif, transparent, &s);
        done = true;
      } else {
        done = true;  // the end of the file (or an unknown record) before any picture
      }
    }
    if (ok) *out = std::move(s);
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// Takes one palette index per pixel, row by row, and colours as 0xRRGGBB whose top byte is
// ignored. A negative transparent index writes no graphic control block.
bool EncodeGif(int width, int height, const std::vector<uint8_t>& indexes,
               const std::vector<uint32_t>& palette, int transparent, bool interlaced,
               std::vector<uint8_t>* out) {
  out->clear();
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || palette.empty() || palette.size() > 256 ||
      indexes.size() != static_cast<size_t>(width) * height)
    return false;
  // A GIF colour table has a power-of-two size of at least 2. Five colours give bits = 3, a table
  // of 8 whose last three entries are filled with black.
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (!map) return false;
  for (int i = 0; i < map->ColorCount; ++i) {
    const uint32_t c = static_cast<size_t>(i) < palette.size() ? palette[static_cast<size_t>(i)] : 0;
    map->Colors[i].Red = static_cast<GifByteType>(c >> 16);
    map->Colors[i].Green = static_cast<GifByteType>(c >> 8);
    map->Colors[i].Blue = static_cast<GifByteType>(c);
  }
  int error = 0;
  GifFileType* gif = EGifOpen(out, GifWrite, &error);
  if (!gif) {
    GifFreeMapObject(map);
    return false;
  }
  // Selects GIF89a, the version that defines the graphic control block written below.
  EGifSetGifVersion(gif, true);
  // giflib copies the colour map here, so map still belongs to this function and is freed at the
  // end.
  bool ok = EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK;
  if (ok && transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = 0;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  auto put = [&](int row) {
    // EGifPutLine takes a non-const pointer, so each row goes through a scratch copy and the
    // caller's indexes stay untouched.
    std::memcpy(line.data(), indexes.data() + static_cast<size_t>(row) * width, line.size());
    return EGifPutLine(gif, line.data(), width) == GIF_OK;
  };
  if (interlaced) {
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4 && ok; ++pass)
      for (int row = kStart[pass]; row < height && ok; row += kStep[pass]) ok = put(row);
  } else {
    for (int row = 0; row < height && ok; ++row) ok = put(row);
  }
  // Closing writes the trailer and frees gif, so it must run even after an error, and its own
  // failure makes the file incomplete.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) out->clear();
  return ok;
}

// The result is the usable size, which may exceed what was requested from malloc. The block must
// be the start of a live malloc allocation, or null, which gives 0.
size_t PluginBlockSize(const void* block) {
  return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

// Only for blocks from the malloc family; null is allowed and does nothing.
void FreePluginBlock(void* block) { std::free(block); }

}  // namespace tvl
