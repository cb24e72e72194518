#include "graphics/picture_budget.h"

#include <cstdlib>

#include "platform/surface.h"

namespace tvl {

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

enum class Kind { Unknown, BmpPlain, BmpRle, Png, JpegHuffman, JpegArithmetic, Spb };

Kind Declared(std::string_view ext, const uint8_t* d, size_t n, int64_t* w, int64_t* h) {
  if (n >= 30 && d[0] == 'B' && d[1] == 'M') {
    *w = static_cast<int32_t>(Le32(d + 18));
    const int64_t hh = static_cast<int32_t>(Le32(d + 22));
    *h = hh < 0 ? -hh : hh;
    const uint32_t compression = n >= 34 ? Le32(d + 30) : 0;
    return compression == 1 || compression == 2 ? Kind::BmpRle : Kind::BmpPlain;
  }
  if (n >= 24 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') {
    *w = Be32(d + 16);
    *h = Be32(d + 20);
    return Kind::Png;
  }
  if (n >= 4 && d[0] == 0xff && d[1] == 0xd8) {
    // The first start-of-frame marker: C0-CF except C4 (tables), C8 and CC.
    size_t i = 2;
    while (i + 9 < n) {
      if (d[i] != 0xff) return Kind::Unknown;
      const uint8_t m = d[i + 1];
      if (m == 0xff) {
        ++i;
        continue;
      }
      if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
        *h = Be16(d + i + 5);
        *w = Be16(d + i + 7);
        return m >= 0xc9 ? Kind::JpegArithmetic : Kind::JpegHuffman;
      }
      if (m == 0xd8 || m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {
        i += 2;
        continue;
      }
      i += 2 + Be16(d + i + 2);
    }
    return Kind::Unknown;
  }
  if (ext == "spb" && n >= 4) {
    *w = Be16(d);
    *h = Be16(d + 2);
    return Kind::Spb;
  }
  return Kind::Unknown;
}

// The most pixels a file of each kind can describe per byte, with a margin
// of about two over the format's best case:
// - PNG: deflate packs at most about 1032 bytes into one, and a pixel takes
//   at least 1 bit (1-bit pictures): some 8300 pixels per byte;
// - JPEG with Huffman codes: every 8x8 block of the first scan takes at least
//   one bit, 512 pixels per byte; arithmetic coding can go far below a bit;
// - run-length BMPs end early and skip with escapes: only absurd ratios;
// - SPB checks its stream length itself.
int64_t PixelsPerByte(Kind k) {
  switch (k) {
    case Kind::Png: return 16384;
    case Kind::JpegHuffman: return 1024;
    case Kind::JpegArithmetic: return 65536;
    case Kind::BmpRle: return 65536;
    default: return 0;  // checked otherwise
  }
}

}  // namespace

int64_t PictureBudgetBytes() {
  const char* v = std::getenv("TVL_PICTURE_BUDGET_MB");
  if (v && *v) {
    char* end = nullptr;
    const long long mb = std::strtoll(v, &end, 10);
    if (end && *end == '\0' && mb > 0 && mb < (int64_t{1} << 40)) return static_cast<int64_t>(mb) << 20;
  }
  return kPictureBudgetBytes;
}

bool DeclaredPictureSize(std::string_view ext, const uint8_t* data, size_t size, int64_t* width, int64_t* height) {
  return Declared(ext, data, size, width, height) != Kind::Unknown;
}

bool PictureMayBeDecoded(std::string_view ext, const uint8_t* data, size_t size) {
  int64_t w = 0, h = 0;
  const Kind k = Declared(ext, data, size, &w, &h);
  if (k == Kind::Unknown) return true;
  if (w <= 0 || h <= 0) return true;  // the decoder refuses it itself
  const int64_t pixels = w * h;
  if (k == Kind::BmpPlain) {
    // Uncompressed rows (or bit fields): the file holds them all.
    const int bits = size >= 30 ? (data[28] | data[29] << 8) : 24;
    const int64_t stride = ((w * (bits > 0 ? bits : 24) + 31) / 32) * 4;
    if (stride * h > 2 * static_cast<int64_t>(size) + 4096) return false;
  } else if (const int64_t per = PixelsPerByte(k); per > 0 && pixels > per * static_cast<int64_t>(size)) {
    return false;
  }
  // Decoded as 24-bit colour (plus a mask byte for pictures with alpha).
  return PixelBuffer::LiveBytes() + pixels * 4 <= PictureBudgetBytes();
}

}  // namespace tvl
