/*
 * Packs bytes into LZSS streams and pictures into SPB streams, and converts BMP file images to and
 * from 24-bit surfaces. Both encoders send their fields through a BitWriter and return what Finish
 * hands over. EncodeLzss keeps a copy of the ring that the decoder will hold at the same point,
 * and EncodeSpb takes its pixel order from the walk the decoder also uses, so a change to either
 * has to be matched on the decoding side.
 */
#include "archive/encoders.h"

#include <algorithm>
#include <cstring>

#include "archive/lzss.h"
#include "archive/spb.h"

namespace tvl {
namespace {

class BitWriter {
 public:
  // Appends the low n bits of v, most significant first.
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      cur_ = static_cast<uint8_t>((cur_ << 1) | ((v >> i) & 1));
      if (++used_ == 8) {
        out_.push_back(cur_);
        cur_ = 0;
        used_ = 0;
      }
    }
  }
  // Pads the last byte with zero bits.
  std::vector<uint8_t> Finish() {
    // With the 3 bits 101 pending, the shift by 5 gives 10100000; with none pending no byte is
    // added.
    if (used_) out_.push_back(static_cast<uint8_t>(cur_ << (8 - used_)));
    used_ = 0;
    cur_ = 0;
    // A member is not moved implicitly on return, so without std::move the whole buffer would be
    // copied.
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint8_t cur_ = 0;
  int used_ = 0;
};

int BitLength(uint32_t u) {
  int n = 0;
  while (u) {
    ++n;
    u >>= 1;
  }
  return n;
}

}  // namespace

std::vector<uint8_t> EncodeLzss(const uint8_t* data, size_t size) {
  BitWriter bw;
  uint8_t win[256];
  bool known[256];
  std::memset(win, 0x20, sizeof win);
  for (int i = 0; i < 256; ++i) known[i] = i < kLzssStart;
  unsigned r = kLzssStart;
  size_t pos = 0;
  while (pos < size) {
    const size_t max_len = std::min<size_t>(17, size - pos);
    size_t best_len = 0;
    unsigned best_p = 0;
    if (max_len >= 2) {
      for (unsigned p = 0; p < 256; ++p) {
        // The decoder reads window[p + i] while writing at r + i: from
        // i = dist on it reads bytes this match has just produced.
        unsigned dist = (r - p) & 0xff;
        // p == r names the slot about to be overwritten, which still holds the byte from 256
        // places back.
        if (dist == 0) dist = 256;
        size_t len = 0;
        while (len < max_len) {
          uint8_t c;
          if (len < dist) {
            unsigned q = (p + len) & 0xff;
            if (!known[q]) break;
            c = win[q];
          } else {
            // For input AAAAAA at pos 1, p = 239 gives dist 1: the first byte comes from the ring,
            // the others from data, and the match covers all 5 remaining bytes.
            c = data[pos + len - dist];
          }
          if (c != data[pos + len]) break;
          ++len;
        }
        if (len > best_len) {
          best_len = len;
          best_p = p;
          if (len == max_len) break;
        }
      }
    }
    size_t n;
    // A match costs 13 bits and a literal 9, so even two bytes are cheaper as a match (13 against
    // 18).
    if (best_len >= 2) {
      bw.Put(0, 1);
      bw.Put(best_p, 8);
      bw.Put(static_cast<uint32_t>(best_len - 2), 4);
      n = best_len;
    } else {
      bw.Put(1, 1);
      bw.Put(data[pos], 8);
      n = 1;
    }
    // Matched bytes enter the ring just like literals; otherwise later positions would no longer
    // agree with the decoder's.
    for (size_t i = 0; i < n; ++i) {
      win[r] = data[pos + i];
      known[r] = true;
      r = (r + 1) & 0xff;
    }
    pos += n;
  }
  return bw.Finish();
}

std::vector<uint8_t> EncodeSpb(const Surface& s) {
  BitWriter bw;
  bw.Put(static_cast<uint32_t>(s.width), 16);
  bw.Put(static_cast<uint32_t>(s.height), 16);
  std::vector<int> targets;
  for (int k = 0; k < 3; ++k) {
    unsigned v = s.Row(0)[k];
    bw.Put(v, 8);
    targets.clear();
    ForEachSpbPosition(s.width, s.height, [&](int row, int col) {
      targets.push_back(row >= 0 ? s.Row(row)[col * 3 + k] : -1);  // -1: dropped
    });
    // The walk reports positions in fours, so targets[g + 3] is in range for the last group too.
    for (size_t g = 0; g < targets.size(); g += 4) {
      uint32_t codes[4];
      int width = 0;
      unsigned cur = v;
      for (int j = 0; j < 4; ++j) {
        // A dropped position repeats the current value, which makes its delta zero.
        unsigned target = targets[g + j] < 0 ? cur : static_cast<unsigned>(targets[g + j]);
        int d = static_cast<int>((target - cur) & 0xff);
        if (d > 128) d -= 256;  // -127..128
        // Positive deltas get odd codes, zero and negative ones even codes: from 250 to 4 the
        // wrapped delta is 10 and the code 19 (5 bits); a delta of -3 becomes 6. The largest code
        // is 255, for 128.
        codes[j] = d > 0 ? static_cast<uint32_t>(2 * d - 1) : static_cast<uint32_t>(-2 * d);
        width = std::max(width, BitLength(codes[j]));
        cur = target;
      }
      if (width > 7) width = 8;
      // The 3-bit selector is 0 for width 0, 1..6 for widths 3..8, and 7 plus one more bit for
      // widths 1 and 2.
      if (width == 0) {
        bw.Put(0, 3);
      } else if (width <= 2) {
        bw.Put(7, 3);
        bw.Put(static_cast<uint32_t>(width - 1), 1);
      } else {
        bw.Put(static_cast<uint32_t>(width - 2), 3);
      }
      // The width had to be known before the first value could be written, so the group is walked
      // again from its starting value.
      cur = v;
      for (int j = 0; j < 4; ++j) {
        unsigned target = targets[g + j] < 0 ? cur : static_cast<unsigned>(targets[g + j]);
        if (width == 8)
          bw.Put(target, 8);
        else if (width > 0)
          bw.Put(codes[j], width);
        cur = target;
      }
      v = cur;
    }
  }
  return bw.Finish();
}

namespace {
uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>* o, uint32_t v) {
  o->push_back(static_cast<uint8_t>(v));
  o->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

bool ReadBmp(const uint8_t* data, size_t size, Surface* out, BmpInfo* info) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixel_offset = U32(data + 10);
  const uint32_t header_size = U32(data + 14);
  if (header_size < 40 || 14 + uint64_t(header_size) > size) return false;
  const int32_t width = static_cast<int32_t>(U32(data + 18));
  const int32_t raw_height = static_cast<int32_t>(U32(data + 22));
  const int bpp = static_cast<int>(U16(data + 28));
  const uint32_t compression = U32(data + 30);
  uint32_t colours = U32(data + 46);
  // Filled in before the format checks, so a caller can still see the depth and compression of a
  // file refused for them.
  if (info) {
    info->bits_per_pixel = bpp;
    info->compression = compression;
  }
  if (compression != 0) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  // The limits also keep the negation of raw_height below from overflowing.
  if (width <= 0 || width > 65535 || raw_height == 0 || raw_height < -65535 ||
      raw_height > 65535)
    return false;
  const bool top_down = raw_height < 0;
  const int height = top_down ? -raw_height : raw_height;
  if (bpp <= 8) {
    if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
  } else {
    colours = 0;
  }
  const uint64_t palette_at = 14 + uint64_t(header_size);
  if (palette_at + 4ull * colours > size) return false;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, which gives 12
  // bytes.
  const uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
  if (uint64_t(pixel_offset) + stride * height > size) return false;

  Surface s;
  s.Create(width, height);
  const uint8_t* pal = data + palette_at;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = data + pixel_offset + stride * (top_down ? y : height - 1 - y);
    uint8_t* dst = s.Row(y);
    for (int x = 0; x < width; ++x) {
      uint32_t index;
      switch (bpp) {
        case 24:
        case 32: {
          const uint8_t* p = src + x * (bpp / 8);
          dst[x * 3 + 0] = p[0];
          dst[x * 3 + 1] = p[1];
          dst[x * 3 + 2] = p[2];
          continue;
        }
        case 8: index = src[x]; break;
        case 4: index = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0f; break;
        default: index = (src[x / 8] >> (7 - (x & 7))) & 1; break;
      }
      // colours is at least 1 here, so entry 0 exists to stand in for an index beyond the palette.
      if (index >= colours) index = 0;
      dst[x * 3 + 0] = pal[index * 4 + 0];
      dst[x * 3 + 1] = pal[index * 4 + 1];
      dst[x * 3 + 2] = pal[index * 4 + 2];
    }
  }
  *out = std::move(s);
  return true;
}

std::vector<uint8_t> WriteBmp24(const Surface& s) {
  const uint32_t stride = static_cast<uint32_t>((s.width * 3 + 3) & ~3);
  const uint32_t image = stride * static_cast<uint32_t>(s.height);
  std::vector<uint8_t> o;
  o.reserve(54 + image);
  o.push_back('B');
  o.push_back('M');
  Put32(&o, 54 + image);
  Put32(&o, 0);
  Put32(&o, 54);
  Put32(&o, 40);
  Put32(&o, static_cast<uint32_t>(s.width));
  // A positive height marks the rows as stored bottom first, which is the order of the loop below.
  Put32(&o, static_cast<uint32_t>(s.height));
  Put16(&o, 1);
  Put16(&o, 24);
  Put32(&o, 0);
  Put32(&o, image);
  Put32(&o, 2835);
  Put32(&o, 2835);
  Put32(&o, 0);
  Put32(&o, 0);
  for (int y = s.height - 1; y >= 0; --y) {
    const uint8_t* row = s.Row(y);
    o.insert(o.end(), row, row + s.width * 3);
    o.insert(o.end(), stride - s.width * 3, 0);
  }
  return o;
}

}  // namespace tvl
