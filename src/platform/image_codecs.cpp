#include "platform/image_codecs.h"

#include <malloc.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>

namespace tvl {
namespace {

bool SizeAllowed(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= uint64_t(kCodecMaxSide) && h <= uint64_t(kCodecMaxSide) &&
         w * h <= kCodecMaxPixels;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Surface* out) {
  *out = Surface();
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
    ok = rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
    if (ok) *out = std::move(s);
  }
  tjDestroy(tj);
  return ok;
}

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
  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = has_alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  const size_t channels = has_alpha ? 4 : 3;
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * channels);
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
  if (has_alpha && alpha.size() != static_cast<size_t>(w) * h) return false;
  const size_t channels = has_alpha ? 4 : 3;
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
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
  if (!png_image_write_to_memory(&image, nullptr, &len, 0, buf.data(), 0, nullptr)) return false;
  out->resize(len);
  if (!png_image_write_to_memory(&image, out->data(), &len, 0, buf.data(), 0, nullptr)) {
    out->clear();
    return false;
  }
  out->resize(len);
  return true;
}

size_t PluginBlockSize(const void* block) {
  return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

void FreePluginBlock(void* block) { std::free(block); }

}  // namespace tvl
