// A picture in memory, top row first. Surfaces the engine draws on are 24-bit
// (rows of blue, green, red bytes); pictures loaded from files may keep their
// own depth of 1, 4, 8, 16 or 32 bits with a palette of 4-byte entries (blue,
// green, red, 0) for the depths up to 8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tvl {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};

// The bytes of a surface. Copies share one block until either side writes
// (copy on write): pictures loaded twice, or a frame handed to the window,
// cost no second copy. Any non-const access gives the surface a block of its
// own first, so a pointer obtained that way may be written freely until the
// surface is copied again.
// One block of pixel bytes; counted in PixelBuffer::LiveBytes.
struct PixelBlock {
  explicit PixelBlock(size_t n, bool zero);
  ~PixelBlock();
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;
  size_t size = 0;
  uint8_t* bytes = nullptr;
  bool sealed = false;  // unwritten since the picture cache took note of it
  bool zero = false;    // every byte is 0: made blank and never written since
};

// Keeps the bytes of freed large blocks for the next block of the same size
// instead of giving them back (off by default). For a process that runs many
// short games one after the other (the script fuzz target): every game makes
// the same screen-sized surfaces, and fresh memory for each costs a page
// fault per 4 KiB. Kept bytes are poisoned for the address sanitizer until
// reused, so a stale pointer into one is still caught. Turning it off frees
// what is kept. While it is on, new blank blocks of one large size also share
// their zeros until written, and an ended engine's sprite table and
// statement cache go to the next engine (platform/spare_pool.h).
void SetPixelBlockRecycling(bool on);
bool PixelBlockRecycling();

class PixelBuffer {
 public:
  using Block = PixelBlock;
  PixelBuffer() = default;
  size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return block_ ? block_->bytes : nullptr; }
  uint8_t* data() {
    Unshare();
    if (!block_) return nullptr;
    block_->sealed = false;
    block_->zero = false;
    return block_->bytes;
  }
  // Bytes of its own that the caller writes in full, every one of them: a
  // shared block stays with its other holders and a new one is taken
  // without copying what the old one held.
  uint8_t* Overwrite();
  // Every byte is known to be 0 (blank and unwritten since).
  bool KnownZero() const { return block_ && block_->zero; }
  const uint8_t& operator[](size_t i) const { return block_->bytes[i]; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size(); }
  // n bytes of value v in a block of their own (zeros come from fresh pages).
  void assign(size_t n, uint8_t v);
  // Another surface holds the same block.
  bool shared() const { return block_ && block_.use_count() > 1; }
  // The same block (both unchanged since one was copied from the other).
  bool SameBlock(const PixelBuffer& o) const { return block_ == o.block_; }
  bool operator==(const PixelBuffer& o) const {
    return size() == o.size() && (size() == 0 || std::memcmp(data(), o.data(), size()) == 0);
  }
  bool operator!=(const PixelBuffer& o) const { return !(*this == o); }

  // Bytes held by all pixel blocks of the process (each shared block once).
  static int64_t LiveBytes();

 private:
  friend struct PixelBufferAccess;
  void Unshare();
  std::shared_ptr<Block> block_;
};

// Access to the shared block itself, for the cache of decoded pictures.
struct PixelBufferAccess {
  static std::weak_ptr<PixelBuffer::Block> Weak(const PixelBuffer& p) { return p.block_; }
  static void Adopt(PixelBuffer& p, std::shared_ptr<PixelBuffer::Block> b) { p.block_ = std::move(b); }
  // Marks the block as unwritten from now on (every write access clears it).
  static void Seal(const PixelBuffer& p) {
    if (p.block_) p.block_->sealed = true;
  }
};

struct Surface {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row, a multiple of 4
  PixelBuffer pixels;
  int bits = 24;                 // bits per pixel
  std::vector<uint8_t> palette;  // 4 bytes per entry; empty above 8 bits

  void Create(int w, int h) {
    width = w;
    height = h;
    stride = (w * 3 + 3) & ~3;
    Blank(static_cast<size_t>(stride) * h);
    bits = 24;
    palette.clear();
  }
  // A blank picture of another depth: rows padded to 4 bytes, and for depths
  // up to 8 bits a black palette of 2, 16 or 256 entries.
  void CreateBits(int w, int h, int bpp) {
    width = w;
    height = h;
    bits = bpp;
    stride = static_cast<int>(((static_cast<int64_t>(w) * bpp + 31) / 32) * 4);
    Blank(static_cast<size_t>(stride) * h);
    palette.assign(bpp <= 8 ? (size_t{4} << bpp) : 0, 0);
  }
  // n zero bytes of pixels: a fresh block, so that nothing is written.
  void Blank(size_t n) { pixels.assign(n, 0); }
  bool Valid() const {
    return width > 0 && height > 0 && pixels.size() >= static_cast<size_t>(stride) * height;
  }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
  // The whole picture from src, which has rows of the same length and at
  // least as many: one copy into bytes of this surface's own, without first
  // detaching (copying) what they held. False, and nothing done, when the
  // shapes do not allow it; the caller then copies row by row.
  bool CopyWholeFrom(const Surface& src) {
    const size_t n = static_cast<size_t>(stride) * height;
    if (&src == this || bits != 24 || src.bits != 24 || src.stride != stride || src.width < width ||
        src.height < height || pixels.size() != n || src.pixels.size() < n)
      return false;
    std::memcpy(pixels.Overwrite(), src.pixels.data(), n);
    return true;
  }
  void Fill(uint32_t rgb) {
    if (height <= 0 || width <= 0) return;
    const uint8_t b = rgb & 0xff, g = (rgb >> 8) & 0xff, r = (rgb >> 16) & 0xff;
    if (b == g && g == r) {  // grey levels (black, white): one memset
      if (b == 0 && pixels.KnownZero()) return;  // black already
      std::memset(pixels.Overwrite(), b, pixels.size());
      return;
    }
    // Every byte is written below (the row padding as zeros) when the
    // bytes are exactly the rows.
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    const bool whole = stride >= static_cast<int>(row_bytes) && pixels.size() == static_cast<size_t>(stride) * height;
    if (whole) pixels.Overwrite();
    uint8_t* first = Row(0);
    for (int x = 0; x < width; ++x) {
      first[x * 3 + 0] = b;
      first[x * 3 + 1] = g;
      first[x * 3 + 2] = r;
    }
    if (whole) {
      std::memset(first + row_bytes, 0, static_cast<size_t>(stride) - row_bytes);
      for (int y = 1; y < height; ++y) std::memcpy(Row(y), first, static_cast<size_t>(stride));
    } else {
      for (int y = 1; y < height; ++y) std::memcpy(Row(y), first, row_bytes);
    }
  }
};

}  // namespace tvl
