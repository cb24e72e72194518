// LZSS: decoding arbitrary bytes into a bounded buffer never writes past it,
// and the packer's encoder round-trips arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/encoders.h"
#include "archive/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = data[0] * 8 + 1;
  const uint32_t stored = data[1] == 0xff ? 0xffffffffu : data[1] * 16u;
  const uint8_t* body = data + 2;
  const size_t n = size - 2;

  // Decode into a buffer with a guard zone behind its capacity.
  tvl::LzssWindow w;
  for (int i = 0; i < 256; ++i) w.bytes[i] = static_cast<uint8_t>(i * 37);
  const tvl::LzssWindow start = w;  // both decodes begin with the same carried-over bytes
  std::vector<uint8_t> buf(capacity + 64, 0xA5);
  tvl::MemorySource src(body, n);
  size_t got = tvl::DecodeLzssToMemory(w, buf.data(), capacity, stored, src);
  if (got > capacity) abort();
  for (size_t i = capacity; i < buf.size(); ++i)
    if (buf[i] != 0xA5) abort();
  const uint64_t input = stored < n ? stored : n;
  if (got > tvl::LzssMaxOutput(input)) abort();

  // The file decoder produces the same bytes, without a bound.
  std::vector<uint8_t> all;
  tvl::VectorSink sink(&all);
  tvl::MemorySource src2(body, n);
  w = start;
  if (!tvl::DecodeLzssToFile(w, stored, src2, sink)) abort();
  if (all.size() > tvl::LzssMaxOutput(input)) abort();
  const size_t common = got < all.size() ? got : all.size();
  if (common && std::memcmp(all.data(), buf.data(), common) != 0) abort();  // no null pointer when empty
  if (got != (all.size() < capacity ? all.size() : capacity)) abort();

  // Round trip of the encoder, with the window's carried-over bytes dirty.
  std::vector<uint8_t> enc = tvl::EncodeLzss(body, n);
  std::vector<uint8_t> dec;
  tvl::VectorSink sink2(&dec);
  tvl::MemorySource src3(enc.data(), enc.size());
  for (auto& b : w.bytes) b ^= 0x5A;
  if (!tvl::DecodeLzssToFile(w, static_cast<uint32_t>(enc.size()), src3, sink2)) abort();
  if (dec.size() != n || (n && std::memcmp(dec.data(), body, n) != 0)) abort();
  return 0;
}
