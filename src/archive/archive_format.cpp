/*
 * Parses and writes both archive formats and holds the name rules that lookups share.
 * ArchiveReader only moves forward: ReadHeader has to come first, as it skips the lead bytes and
 * sets the count, and then Next is called once per record. ParseArchive runs that sequence over
 * memory, and BuildArchive writes the same big-endian layout. After a failed read the reader is no
 * longer at a record boundary, so callers stop there.
 */
#include "archive/archive_format.h"

namespace tvl {

ArchiveReader::ArchiveReader(ByteSource& src, ArchiveFormat format, int lead)
    : in_(src), format_(format), lead_(format == ArchiveFormat::Plain ? 0 : lead) {}

bool ArchiveReader::ReadU16(uint16_t* v) {
  int a = in_.Get();
  int b = in_.Get();
  if (b < 0) return false;  // a < 0 implies b < 0
  *v = static_cast<uint16_t>((a << 8) | b);
  return true;
}

// High byte first: 00 00 01 2C gives 300. On failure *v is left untouched.
bool ArchiveReader::ReadU32(uint32_t* v) {
  uint32_t x = 0;
  for (int i = 0; i < 4; ++i) {
    int c = in_.Get();
    if (c < 0) return false;
    x = (x << 8) | static_cast<uint32_t>(c);
  }
  *v = x;
  return true;
}

bool ArchiveReader::ReadHeader() {
  for (int i = 0; i < lead_; ++i)
    if (in_.Get() < 0) return false;
  return ReadU16(&count_) && ReadU32(&data_start_);
}

bool ArchiveReader::Next(ArchiveRecord* r) {
  r->name.clear();
  for (;;) {
    int c = in_.Get();
    if (c < 0) return false;
    if (c == 0) break;
    // Tested after the zero and before the push: 251 bytes and a zero pass, a 252nd name byte
    // fails.
    if (r->name.size() == kArchiveNameMax) return false;
    r->name.push_back(static_cast<char>(c));
  }
  if (format_ == ArchiveFormat::Resource) {
    int kind = in_.Get();
    if (kind < 0) return false;
    r->kind = static_cast<uint8_t>(kind);
    return ReadU32(&r->offset) && ReadU32(&r->stored) && ReadU32(&r->unpacked);
  }
  r->kind = kEntryStored;
  if (!ReadU32(&r->offset) || !ReadU32(&r->stored)) return false;
  r->unpacked = r->stored;
  return true;
}

ParsedArchive ParseArchive(const uint8_t* data, size_t size, ArchiveFormat format, int lead) {
  ParsedArchive p;
  MemorySource src(data, size);
  ArchiveReader reader(src, format, lead);
  if (!reader.ReadHeader()) return p;
  p.header_ok = true;
  p.count = reader.count();
  p.data_start = reader.data_start();
  ArchiveRecord r;
  for (uint32_t i = 0; i < p.count; ++i) {
    // If an archive with a count of 5 is cut inside the third record, two records remain,
    // header_ok is true and complete is false.
    if (!reader.Next(&r)) return p;
    p.records.push_back(r);
  }
  p.complete = true;
  return p;
}

std::string Backslashed(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string LowerAscii(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The result points into the caller's string, which must outlive it. "data\" gives an empty name.
std::string_view BaseName(std::string_view name) {
  size_t p = name.find_last_of("\\/");
  return p == std::string_view::npos ? name : name.substr(p + 1);
}

// "abc" gives 98*1 + 99*2 = 296, and 296 & 255 = 40. The first byte has weight 0, so "xbc" lands
// in 40 too, and lookups must compare whole names.
uint8_t ArchiveBucket(std::string_view name) {
  uint32_t s = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    s += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))) *
         static_cast<uint32_t>(i);
  }
  return static_cast<uint8_t>(s & 0xff);
}

namespace {
void PutU16(std::vector<uint8_t>* o, uint32_t v) {
  o->push_back(static_cast<uint8_t>(v >> 8));
  o->push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>* o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o->push_back(static_cast<uint8_t>(v >> s));
}
}  // namespace

bool BuildArchive(const std::vector<ArchiveInput>& entries, ArchiveFormat format, int lead,
                  std::vector<uint8_t>* out, std::string* error) {
  const bool plain = format == ArchiveFormat::Plain;
  if (plain) lead = 0;
  if (lead < 0 || lead > 3) {
    *error = "lead bytes must be 0 to 3";
    return false;
  }
  if (entries.size() > 0xffff) {
    *error = "more than 65535 entries";
    return false;
  }
  uint64_t header = 6;
  uint64_t data = 0;
  for (const ArchiveInput& e : entries) {
    if (e.name.empty() || e.name.size() > kArchiveNameMax ||
        e.name.find('\0') != std::string::npos) {
      *error = "bad entry name (empty or longer than 251 bytes): " + e.name;
      return false;
    }
    // After the name and its zero come 8 bytes, or 13 with kind and unpacked size. A single
    // resource entry "a.bmp" gives 6 + 5 + 1 + 13 = 25 as data start.
    header += e.name.size() + 1 + (plain ? 8 : 13);
    data += e.data.size();
  }
  // This bound keeps the 32-bit casts and the offset sum below lossless. The output is not touched
  // until it has passed.
  if (lead + header + data > 0xffffffffull) {
    *error = "archive larger than 4 GiB";
    return false;
  }
  out->clear();
  out->reserve(lead + header + data);
  out->insert(out->end(), lead, 0);
  PutU16(out, static_cast<uint32_t>(entries.size()));
  PutU32(out, static_cast<uint32_t>(header));  // D, counted from position L
  uint32_t offset = 0;
  for (const ArchiveInput& e : entries) {
    out->insert(out->end(), e.name.begin(), e.name.end());
    out->push_back(0);
    if (!plain) out->push_back(e.kind);
    PutU32(out, offset);
    PutU32(out, static_cast<uint32_t>(e.data.size()));
    if (!plain) PutU32(out, e.unpacked);
    offset += static_cast<uint32_t>(e.data.size());
  }
  // The data must follow in record order without gaps, since the offsets are running sums: sizes
  // 10 and 7 were given offsets 0 and 10.
  for (const ArchiveInput& e : entries) out->insert(out->end(), e.data.begin(), e.data.end());
  return true;
}

}  // namespace tvl
