// Archive headers and records from arbitrary bytes: the first byte picks the
// format and the lead bytes. Every record handed out must be complete and
// within the input; the index bucket must be computable for every name.
#include <cstdint>
#include <cstdlib>

#include "archive/archive_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const tvl::ArchiveFormat format = (data[0] & 4) ? tvl::ArchiveFormat::Plain : tvl::ArchiveFormat::Resource;
  const int lead = data[0] & 3;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;

  tvl::ParsedArchive p = tvl::ParseArchive(body, n, format, lead);
  if (p.complete && p.records.size() != p.count) abort();
  if (!p.header_ok && !p.records.empty()) abort();
  size_t used = p.header_ok ? (format == tvl::ArchiveFormat::Plain ? 0 : lead) + 6 : 0;
  for (const tvl::ArchiveRecord& r : p.records) {
    if (r.name.size() > tvl::kArchiveNameMax) abort();
    used += r.name.size() + 1 + (format == tvl::ArchiveFormat::Plain ? 8 : 13);
    volatile uint8_t b = tvl::ArchiveBucket(tvl::LowerAscii(tvl::Backslashed(r.name)));
    (void)b;
  }
  if (used > n) abort();

  // The streaming reader over a source that hands out a few bytes at a time
  // must agree with the whole-buffer parse.
  struct Trickle : tvl::ByteSource {
    const uint8_t* d;
    size_t left;
    size_t Read(uint8_t* out, size_t k) override {
      size_t m = left < 3 ? left : 3;
      if (m > k) m = k;
      for (size_t i = 0; i < m; ++i) out[i] = d[i];
      d += m;
      left -= m;
      return m;
    }
  } src;
  src.d = body;
  src.left = n;
  tvl::ArchiveReader reader(src, format, lead);
  if (reader.ReadHeader() != p.header_ok) abort();
  if (p.header_ok) {
    tvl::ArchiveRecord r;
    size_t k = 0;
    while (k < reader.count() && reader.Next(&r)) {
      if (k >= p.records.size() || r.name != p.records[k].name || r.offset != p.records[k].offset) abort();
      ++k;
    }
    if (k != p.records.size()) abort();
  }
  return 0;
}
