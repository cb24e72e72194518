#include "archive/lzss.h"

#include <cstring>

namespace tvl {
namespace {

// Reads bits most significant first; fails at the end of the input or when
// the next byte would pass the byte limit (the entry's stored size).
class LzssBitReader {
 public:
  LzssBitReader(ByteSource& src, uint32_t limit) : in_(src), limit_(limit) {}

  bool Read(int n, int* value) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (mask_ == 0) {
        if (count_ >= limit_) return false;
        int c = in_.Get();
        if (c < 0) return false;
        ++count_;
        cur_ = static_cast<uint8_t>(c);
        mask_ = 0x80;
      }
      v = (v << 1) | ((cur_ & mask_) ? 1 : 0);
      mask_ >>= 1;
    }
    *value = v;
    return true;
  }

 private:
  ByteReader in_;
  uint32_t limit_;
  uint32_t count_ = 0;
  uint8_t cur_ = 0;
  uint8_t mask_ = 0;
};

// Runs the decoder; emit(byte) returns false to stop early.
template <typename Emit>
void Decode(LzssWindow& w, uint32_t stored_size, ByteSource& in, Emit&& emit) {
  std::memset(w.bytes, 0x20, kLzssStart);
  unsigned r = kLzssStart;
  LzssBitReader bits(in, stored_size);
  for (;;) {
    int flag;
    if (!bits.Read(1, &flag)) return;
    if (flag) {
      int c;
      if (!bits.Read(8, &c)) return;
      w.bytes[r] = static_cast<uint8_t>(c);
      r = (r + 1) & 0xff;
      if (!emit(static_cast<uint8_t>(c))) return;
    } else {
      int p, count;
      if (!bits.Read(8, &p) || !bits.Read(4, &count)) return;
      for (int i = 0; i < count + 2; ++i) {
        uint8_t c = w.bytes[(p + i) & 0xff];
        w.bytes[r] = c;
        r = (r + 1) & 0xff;
        if (!emit(c)) return;
      }
    }
  }
}

}  // namespace

size_t DecodeLzssToMemory(LzssWindow& w, uint8_t* out, size_t capacity,
                          uint32_t stored_size, ByteSource& in) {
  size_t n = 0;
  if (capacity == 0) return 0;
  Decode(w, stored_size, in, [&](uint8_t c) {
    out[n++] = c;
    return n < capacity;
  });
  return n;
}

bool DecodeLzssToFile(LzssWindow& w, uint32_t stored_size, ByteSource& in,
                      ByteSink& out, uint64_t* written) {
  uint8_t buf[16384];
  size_t fill = 0;
  uint64_t total = 0;
  bool ok = true;
  Decode(w, stored_size, in, [&](uint8_t c) {
    buf[fill++] = c;
    if (fill == sizeof buf) {
      ok = out.Write(buf, fill);
      total += fill;
      fill = 0;
    }
    return ok;
  });
  if (ok && fill) {
    ok = out.Write(buf, fill);
    total += fill;
  }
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
