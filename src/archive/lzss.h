// LZSS decoder of archive entries (kind 2): a bit stream of tokens over a
// 256-byte sliding window. A token is a flag bit; 1 is followed by an 8-bit
// literal, 0 by an 8-bit window position p and a 4-bit count c that copies
// c + 2 bytes from window[p...]. Bits are read most significant first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/byte_stream.h"

namespace tvl {

// The decoder's window. Every decode resets positions 0..238 to spaces and
// starts writing at 239; positions 239..255 keep what the previous decode
// left (zero in a new window). Valid data never reads them before writing
// them, so the carried-over bytes matter only for malformed entries. The
// engine keeps one window for the run.
struct LzssWindow {
  uint8_t bytes[256] = {};
};

constexpr int kLzssStart = 239;  // first write position of every decode

// Decodes at most stored_size bytes of input (or up to the end of the input)
// into out, and stops when capacity bytes have been produced. Returns the
// number of bytes produced. Matches are copied in blocks, so up to 24 bytes
// of out behind the result (never past capacity) are overwritten; they are
// left zero.
size_t DecodeLzssToMemory(LzssWindow& w, uint8_t* out, size_t capacity,
                          uint32_t stored_size, ByteSource& in);

// Decodes at most stored_size bytes of input (or up to the end of the input)
// into out. Returns false when writing failed; *written (optional) receives
// the number of bytes produced.
bool DecodeLzssToFile(LzssWindow& w, uint32_t stored_size, ByteSource& in,
                      ByteSink& out, uint64_t* written = nullptr);

// The most bytes that stored_size bytes of LZSS input can decode to (every
// 13-bit match token yields 17 bytes). Bounds buffers sized from headers.
uint64_t LzssMaxOutput(uint64_t stored_size);

}  // namespace tvl
