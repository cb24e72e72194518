// The two archive formats the engine reads, and the name rules of lookups.
//
// Resource archive ("arc.tva", big-endian): L lead bytes (ignored), a 2-byte
// entry count N, a 4-byte data start D counted from position L, then N
// records: zero-terminated name, 1-byte kind (0 stored, 1 SPB, 2 LZSS),
// 4-byte offset from D, 4-byte stored size, 4-byte unpacked size. An entry's
// bytes lie at file position L + D + offset.
//
// Plain archive: no lead bytes; N, D, then records of name, offset and size;
// the bytes lie at D + offset, stored as they are.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/byte_stream.h"

namespace tvl {

enum class ArchiveFormat { Resource, Plain };

constexpr size_t kArchiveNameMax = 251;  // name bytes before the zero
constexpr int kArchiveBuckets = 256;

enum EntryKind : uint8_t { kEntryStored = 0, kEntrySpb = 1, kEntryLzss = 2 };

struct ArchiveRecord {
  std::string name;        // as stored
  uint8_t kind = 0;        // always 0 in a plain archive
  uint32_t offset = 0;     // from the data start
  uint32_t stored = 0;     // bytes in the archive
  uint32_t unpacked = 0;   // bytes after decoding (= stored for plain)
};

// Reads an archive's header and records in order from a source.
class ArchiveReader {
 public:
  // lead: lead bytes to skip (0..3; always 0 for plain archives).
  ArchiveReader(ByteSource& src, ArchiveFormat format, int lead);
  // False when the input ends inside the lead bytes or the header.
  bool ReadHeader();
  // Reads the next record. False when the input ends inside it, or when its
  // name is longer than kArchiveNameMax (no archive maker writes such names;
  // the archive is treated as corrupt from there on).
  bool Next(ArchiveRecord* r);
  uint16_t count() const { return count_; }
  uint32_t data_start() const { return data_start_; }

 private:
  bool ReadU16(uint16_t* v);
  bool ReadU32(uint32_t* v);

  ByteReader in_;
  ArchiveFormat format_;
  int lead_;
  uint16_t count_ = 0;
  uint32_t data_start_ = 0;
};

// A whole archive parsed from memory (tools, tests, fuzzing).
struct ParsedArchive {
  bool header_ok = false;  // the header was complete
  bool complete = false;   // every record was complete
  uint16_t count = 0;
  uint32_t data_start = 0;
  std::vector<ArchiveRecord> records;  // the complete records, in order
};
ParsedArchive ParseArchive(const uint8_t* data, size_t size, ArchiveFormat format, int lead);

// Name preparation of lookups: "/" becomes "\" ...
std::string Backslashed(std::string_view name);
// ... and 'A'..'Z' become lower case, byte by byte (trail bytes of
// double-byte characters included).
std::string LowerAscii(std::string_view name);
// The base name: the part after the last backslash or slash.
std::string_view BaseName(std::string_view name);

// Index bucket of a name: S = sum of b[i] * i over the lower-cased bytes,
// each byte read as a signed 8-bit number, reduced to its low 8 bits.
uint8_t ArchiveBucket(std::string_view name);

// Writers for the packer and the tests. Entries carry their encoded bytes;
// the offsets are assigned in order. False (with *error set) when a name is
// empty or too long, there are more than 65535 entries, or the archive would
// pass 4 GiB.
struct ArchiveInput {
  std::string name;           // stored as given
  uint8_t kind = 0;           // ignored for plain archives
  uint32_t unpacked = 0;      // ignored for plain archives
  std::vector<uint8_t> data;  // the stored bytes
};
bool BuildArchive(const std::vector<ArchiveInput>& entries, ArchiveFormat format, int lead,
                  std::vector<uint8_t>* out, std::string* error);

}  // namespace tvl
