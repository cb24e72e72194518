#include "archive/lzss.h"

#include <cstring>

namespace tvl {
namespace {

// The decoder works on one linear history instead of the 256-byte ring:
// output byte k goes to ring slot (239 + k) mod 256, so the byte a match
// reads at slot p is the output byte 256 - ((p - r) mod 256) places back,
// r being the slot written next. A match is then an ordinary copy over a
// distance of 1 to 256 bytes. Before 256 bytes have been produced, the
// places before the first output byte hold the ring as the decode found it
// (`prefix`, in the same linear order: prefix[a] is ring slot (a + 239)
// mod 256).

constexpr int kTokenBits = 13;  // the longest token: flag, position, count
constexpr size_t kOvershoot = 24;  // most bytes a block copy writes for one match

// Bits most significant first from a source, read in blocks. The bit
// buffer holds `bits` valid bits at its top. Input ends at the end of the
// source or after `limit` bytes (the entry's stored size).
struct BitInput {
  BitInput(ByteSource& src, uint32_t limit) : src_(src), left_(limit) {}

  // Tops the buffer up to at least 49 bits where the input allows.
  inline void Refill() {
    if (end_ - p_ >= 8) {
      uint64_t v;
      std::memcpy(&v, p_, 8);
      v = __builtin_bswap64(v);
      buf_ |= v >> bits_;
      p_ += (63 - bits_) >> 3;
      bits_ |= 56;
      return;
    }
    SlowRefill();
  }
  // Eight input bytes are at hand for a branch-free refill.
  bool FastReady() const { return end_ - p_ >= 8; }
  unsigned bits() const { return bits_; }
  inline unsigned Peek(int n) const { return static_cast<unsigned>(buf_ >> (64 - n)); }
  inline void Drop(int n) {
    buf_ <<= n;
    bits_ -= n;
  }

  // Up to 49..56 bits (never 64: the fast refill shifts by the count).
  void SlowRefill() {
    while (bits_ <= 48) {
      if (p_ == end_ && !NextBlock()) return;
      buf_ |= static_cast<uint64_t>(*p_++) << (56 - bits_);
      bits_ += 8;
    }
  }
  bool NextBlock() {
    if (left_ == 0) return false;
    size_t want = left_ < sizeof block_ ? left_ : sizeof block_;
    size_t n = src_.Read(block_, want);
    if (n == 0) {
      left_ = 0;
      return false;
    }
    left_ -= static_cast<uint32_t>(n);
    p_ = block_;
    end_ = block_ + n;
    return true;
  }

  ByteSource& src_;
  uint32_t left_;  // bytes the limit still allows to be read from the source
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t buf_ = 0;
  unsigned bits_ = 0;
  uint8_t block_[16384];
};

struct DecodeState {
  unsigned r = kLzssStart;  // ring slot of the next output byte
  bool ended = false;       // the input holds no further complete token
};

// Copies len bytes from dist places back, byte after byte, so that a copy
// may read what it has just written. Places before out[0] come from prefix.
inline void CopySlow(uint8_t* out, size_t n, unsigned dist, unsigned len, const uint8_t* prefix) {
  for (unsigned i = 0; i < len; ++i, ++n) {
    out[n] = n >= dist ? out[n - dist] : prefix[256 + n - dist];
  }
}

// Decodes tokens into out[n...] while a whole token fits below `room`;
// returns the new n. Sets st.ended when the input runs out.
size_t DecodeTokens(BitInput& in, DecodeState& st, uint8_t* out, size_t n, size_t room,
                    const uint8_t* prefix) {
  unsigned r = st.r;
  for (;;) {
    if (in.FastReady() && n >= 256 && n + 4 * kOvershoot <= room) {
      // Fast path, with the bit buffer in locals (stores to out may alias
      // anything): the history lies inside out, and there is room for the
      // block copies (a match writes up to 24 bytes).
      uint64_t buf = in.buf_;
      unsigned bits = in.bits_;
      const uint8_t* p = in.p_;
      const uint8_t* const end = in.end_ - 8;
      const size_t fast_room = room - 4 * kOvershoot;
      while (p <= end && n <= fast_room) {
        uint64_t v8;
        std::memcpy(&v8, p, 8);
        buf |= __builtin_bswap64(v8) >> bits;
        p += (63 - bits) >> 3;
        bits |= 56;
        // Four tokens of at most 13 bits each from the 56 or more bits.
        for (int t = 0; t < 4; ++t) {
          const unsigned v = static_cast<unsigned>(buf >> (64 - kTokenBits));
          if (v & 0x1000) {
            out[n++] = static_cast<uint8_t>(v >> 4);
            buf <<= 9;
            bits -= 9;
            r = (r + 1) & 0xff;
            continue;
          }
          buf <<= kTokenBits;
          bits -= kTokenBits;
          const unsigned pos = (v >> 4) & 0xff, len = (v & 15) + 2;
          const unsigned dist = 256 - ((pos - r) & 0xff);
          uint8_t* d = out + n;
          const uint8_t* s = d - dist;
          if (dist >= 16) {
            std::memcpy(d, s, 16);
            d[16] = s[16];
          } else if (dist >= 8) {
            // Eight bytes at a time: each block reads only bytes written before it.
            std::memcpy(d, s, 8);
            std::memcpy(d + 8, s + 8, 8);
            std::memcpy(d + 16, s + 16, 8);
          } else {
            for (unsigned i = 0; i < len; ++i) d[i] = s[i];
          }
          n += len;
          r = (r + len) & 0xff;
        }
      }
      in.buf_ = buf;
      in.bits_ = bits;
      in.p_ = p;
      continue;
    }
    // One token with every check.
    in.Refill();
    if (in.bits() < 1) break;
    if (in.Peek(1)) {
      if (in.bits() < 9) break;
      if (n + 1 > room) {
        st.r = r;
        return n;
      }
      out[n++] = static_cast<uint8_t>(in.Peek(9));
      in.Drop(9);
      r = (r + 1) & 0xff;
    } else {
      if (in.bits() < kTokenBits) break;
      const unsigned v = in.Peek(kTokenBits);
      const unsigned p = (v >> 4) & 0xff, len = (v & 15) + 2;
      if (n + len > room) {
        st.r = r;
        return n;
      }
      in.Drop(kTokenBits);
      CopySlow(out, n, 256 - ((p - r) & 0xff), len, prefix);
      n += len;
      r = (r + len) & 0xff;
    }
  }
  st.r = r;
  st.ended = true;
  return n;
}

// The ring as the decode leaves it: slot j holds the byte last written there.
void StoreWindow(LzssWindow& w, const DecodeState& st, const uint8_t* out, size_t n,
                 const uint8_t* prefix) {
  for (unsigned j = 0; j < 256; ++j) {
    const size_t back = 256 - ((j - st.r) & 0xff);  // 1..256 places back
    w.bytes[j] = n >= back ? out[n - back] : prefix[256 + n - back];
  }
}

// The linear history before the first output byte.
void InitialPrefix(LzssWindow& w, uint8_t* prefix) {
  std::memset(w.bytes, 0x20, kLzssStart);
  for (unsigned a = 0; a < 256; ++a) prefix[a] = w.bytes[(a + kLzssStart) & 0xff];
}

}  // namespace

size_t DecodeLzssToMemory(LzssWindow& w, uint8_t* out, size_t capacity,
                          uint32_t stored_size, ByteSource& in) {
  if (capacity == 0) return 0;
  uint8_t prefix[256];
  InitialPrefix(w, prefix);
  BitInput bits(in, stored_size);
  DecodeState st;
  size_t n = DecodeTokens(bits, st, out, 0, capacity, prefix);
  if (!st.ended && n < capacity) {
    // The next token does not fit whole: produce its bytes up to the end.
    bits.Refill();
    if (bits.bits() >= 9 && bits.Peek(1)) {
      out[n++] = static_cast<uint8_t>(bits.Peek(9));
      st.r = (st.r + 1) & 0xff;
    } else if (bits.bits() >= kTokenBits && !bits.Peek(1)) {
      const unsigned v = bits.Peek(kTokenBits);
      const unsigned p = (v >> 4) & 0xff;
      const unsigned len = static_cast<unsigned>(capacity - n);  // below the match's length
      CopySlow(out, n, 256 - ((p - st.r) & 0xff), len, prefix);
      n += len;
      st.r = (st.r + len) & 0xff;
    }
  }
  StoreWindow(w, st, out, n, prefix);
  // The block copies may have run up to 24 bytes past the result.
  const size_t dirty = capacity - n < kOvershoot ? capacity - n : kOvershoot;
  std::memset(out + n, 0, dirty);
  return n;
}

bool DecodeLzssToFile(LzssWindow& w, uint32_t stored_size, ByteSource& in,
                      ByteSink& out, uint64_t* written) {
  // A block of output behind the 256 bytes of history it may copy from.
  constexpr size_t kBlock = 1 << 16;
  std::vector<uint8_t> buf(256 + kBlock);
  uint8_t* b = buf.data();
  InitialPrefix(w, b);
  BitInput bits(in, stored_size);
  DecodeState st;
  uint64_t total = 0;
  bool ok = true;
  size_t n = 256;
  for (;;) {
    n = DecodeTokens(bits, st, b, n, buf.size(), nullptr);
    if (n > 256) {
      if (!out.Write(b + 256, n - 256)) {
        ok = false;
        break;
      }
      total += n - 256;
    }
    if (st.ended) break;
    std::memmove(b, b + n - 256, 256);
    n = 256;
  }
  if (ok) StoreWindow(w, st, b, n, nullptr);
  if (written) *written = total;
  return ok;
}

uint64_t LzssMaxOutput(uint64_t stored_size) {
  // A token needs at least 9 bits (a literal, 1 byte) or 13 bits (a match,
  // at most 17 bytes); matches give the most bytes per bit.
  uint64_t bits = stored_size * 8;
  uint64_t matches = bits / 13;
  uint64_t rest = bits - matches * 13;
  return matches * 17 + (rest >= 9 ? 1 : 0);
}

}  // namespace tvl
