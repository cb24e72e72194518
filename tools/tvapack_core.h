// The archive packer behind tools/tvapack: creates resource archives
// ("arc.tva") and plain archives from a folder, lists them and extracts
// entries. Header-only so that the unit tests can drive it directly.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/encoders.h"
#include "archive/lzss.h"
#include "archive/spb.h"
#include "platform/codepage_detect.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace tvapack {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum class KindRule { Auto, Stored, Spb, Lzss };

// The code page of entry names: the second byte of a double-byte character
// may be 0x5C (a backslash), so splitting steps over those characters. Auto
// guesses it from the names.
enum class NameEncoding { Auto, Gbk, Sjis };

struct CreateOptions {
  std::string out;     // archive file to write
  std::string folder;  // folder to pack
  int lead = 0;        // 0..3 lead bytes (resource archives)
  KindRule kind = KindRule::Auto;
  bool plain = false;  // plain archive: stored entries, no lead bytes, no kinds
};

// Where the archive format came from: given, or detected.
struct FormatChoice {
  bool detect = true;
  bool plain = false;
  int lead = 0;
};

inline bool ReadFile(const fs::path& p, Bytes* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Replaces the file atomically (tvl::WriteHostFile); *why says what failed.
inline bool WriteFile(const fs::path& p, const Bytes& data, std::string* why) {
  return tvl::WriteHostFile(p.string(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                            why);
}

inline std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t sep = name.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return tvl::LowerAscii(name.substr(dot + 1));
}

// Formats that their players read straight out of the archive (the music and
// voice libraries, the JPEG decoder): they must stay stored.
inline bool IsStreamedMedia(const std::string& ext) {
  static const char* const kMedia[] = {"jpg", "jpeg", "png", "gif", "ogg", "mp3", "wav", "wma", "mid",
                                       "midi", "mpg", "mpeg", "avi", "wmv", "mp4", "mov"};
  for (const char* m : kMedia)
    if (ext == m) return true;
  return false;
}

// Chooses the kind of one file and encodes it. False with *error when the
// rule cannot be applied (a picture that cannot be read as SPB).
inline bool EncodeEntry(const std::string& name, const Bytes& data, KindRule rule,
                        tvl::ArchiveInput* e, std::string* error) {
  const std::string ext = Extension(name);
  e->name = name;
  e->unpacked = static_cast<uint32_t>(data.size());
  auto stored = [&] {
    e->kind = tvl::kEntryStored;
    e->data = data;
  };
  auto lzss = [&] {
    e->kind = tvl::kEntryLzss;
    e->data = tvl::EncodeLzss(data.data(), data.size());
  };
  if (rule == KindRule::Stored) {
    stored();
    return true;
  }
  if (rule == KindRule::Lzss) {
    lzss();
    return true;
  }
  if (ext == "bmp") {
    tvl::Surface pic;
    tvl::BmpInfo info;
    const bool readable = tvl::ReadBmp(data.data(), data.size(), &pic, &info);
    // Auto: SPB only for 24-bit pictures, which it holds exactly; other
    // depths keep their palette as LZSS. Never stored: the engine refuses
    // stored BMP entries.
    if (readable && (rule == KindRule::Spb || info.bits_per_pixel == 24)) {
      e->kind = tvl::kEntrySpb;
      e->data = tvl::EncodeSpb(pic);
      return true;
    }
    if (rule == KindRule::Spb) {
      *error = name + ": not an uncompressed BMP picture, cannot be stored as SPB";
      return false;
    }
    lzss();
    return true;
  }
  if (IsStreamedMedia(ext)) {
    stored();
    return true;
  }
  lzss();
  if (e->data.size() >= data.size()) stored();
  return true;
}

// The code page names are read in: given, or the likelier one for all the
// names together.
inline tvl::CodePage NamesCodePage(NameEncoding enc, const std::vector<std::string>& names) {
  if (enc == NameEncoding::Gbk) return tvl::CodePage::Gbk;
  if (enc == NameEncoding::Sjis) return tvl::CodePage::Sjis;
  std::string all;
  for (const std::string& n : names) all += n + "\n";
  return tvl::DetectCodePage(all);
}

// The path components of an entry name, split at slashes and backslashes
// outside double-byte characters.
inline std::vector<std::string> NameParts(const std::string& name, tvl::CodePage cp) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (tvl::IsLeadByte(static_cast<uint8_t>(c), cp) && i + 1 < name.size()) {
      parts.back().push_back(c);
      parts.back().push_back(name[++i]);
    } else if (c == '/' || c == '\\') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

// Entry name of a file: its path below the folder with backslashes, lower-cased
// byte by byte as the engine lower-cases the names it looks up (lookups
// without the index only find lower-case names).
inline std::string EntryName(const fs::path& rel) {
  std::string s = rel.generic_string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return tvl::LowerAscii(s);
}

inline bool Create(const CreateOptions& o, std::ostream& log, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(o.folder, ec)) {
    *error = o.folder + ": not a folder";
    return false;
  }
  if (!o.plain && (o.lead < 0 || o.lead > 3)) {
    *error = "--lead must be 0, 1, 2 or 3";
    return false;
  }
  std::vector<std::pair<std::string, fs::path>> files;
  const fs::path out_abs = fs::weakly_canonical(o.out, ec);
  for (auto it = fs::recursive_directory_iterator(o.folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    if (fs::weakly_canonical(it->path(), ec) == out_abs) continue;  // never pack the output itself
    files.emplace_back(EntryName(fs::relative(it->path(), o.folder)), it->path());
  }
  if (ec) {
    *error = o.folder + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  for (size_t i = 1; i < files.size(); ++i)
    if (files[i].first == files[i - 1].first) {
      *error = "two files have the entry name " + files[i].first + " (names are lower-cased)";
      return false;
    }
  std::vector<tvl::ArchiveInput> entries;
  static const char* const kKindName[] = {"stored", "spb", "lzss"};
  for (const auto& [name, path] : files) {
    Bytes data;
    if (!ReadFile(path, &data)) {
      *error = path.string() + ": cannot read";
      return false;
    }
    if (data.size() > 0xffffffffull) {
      *error = path.string() + ": larger than 4 GiB";
      return false;
    }
    const size_t original = data.size();
    tvl::ArchiveInput e;
    if (o.plain) {
      e.name = name;
      e.data = std::move(data);
      e.unpacked = static_cast<uint32_t>(e.data.size());
    } else if (!EncodeEntry(name, data, o.kind, &e, error)) {
      return false;
    }
    if (!o.plain && e.kind == tvl::kEntryStored && Extension(name) == "bmp")
      log << "warning: " << name << " is stored; the engine loads BMP entries only as SPB or LZSS\n";
    log << (o.plain ? "stored" : kKindName[e.kind]) << "\t" << original << " -> " << e.data.size()
        << "\t" << name << "\n";
    entries.push_back(std::move(e));
  }
  Bytes arc;
  if (!tvl::BuildArchive(entries, o.plain ? tvl::ArchiveFormat::Plain : tvl::ArchiveFormat::Resource,
                         o.plain ? 0 : o.lead, &arc, error))
    return false;
  std::string why;
  if (!WriteFile(o.out, arc, &why)) {
    *error = o.out + ": cannot write: " + why;
    return false;
  }
  log << entries.size() << " entries written to " << o.out << "\n";
  return true;
}

struct OpenedArchive {
  Bytes bytes;
  bool plain = false;
  int lead = 0;
  tvl::ParsedArchive parsed;

  // File position of an entry's bytes.
  uint64_t DataAt(const tvl::ArchiveRecord& r) const {
    return uint64_t(lead) + parsed.data_start + r.offset;
  }
};

// Complete, known kinds, the data area behind the records and every entry
// inside the file. Strict: the data area starts right behind the records, as
// archive makers write it.
inline bool Plausible(const OpenedArchive& a, bool strict) {
  if (!a.parsed.complete) return false;
  uint64_t header = 6;
  for (const tvl::ArchiveRecord& r : a.parsed.records) {
    header += r.name.size() + 1 + (a.plain ? 8 : 13);
    if (r.kind > tvl::kEntryLzss || a.DataAt(r) + r.stored > a.bytes.size()) return false;
  }
  if (strict) return a.parsed.data_start == header;
  return a.parsed.data_start >= header && uint64_t(a.lead) + a.parsed.data_start <= a.bytes.size();
}

inline bool Open(const std::string& path, const FormatChoice& f, OpenedArchive* a, std::string* error) {
  if (!ReadFile(path, &a->bytes)) {
    *error = path + ": cannot read";
    return false;
  }
  auto parse = [&](bool plain, int lead, bool strict) {
    a->plain = plain;
    a->lead = plain ? 0 : lead;
    a->parsed = tvl::ParseArchive(a->bytes.data(), a->bytes.size(),
                                  plain ? tvl::ArchiveFormat::Plain : tvl::ArchiveFormat::Resource, a->lead);
    return Plausible(*a, strict);
  };
  if (!f.detect) {
    if (parse(f.plain, f.lead, false)) return true;
    *error = path + ": damaged or not an archive of the given format";
    return false;
  }
  for (bool strict : {true, false}) {
    for (int lead = 0; lead <= 3; ++lead)
      if (parse(false, lead, strict)) return true;
    if (parse(true, 0, strict)) return true;
  }
  *error = path + ": not a recognised archive (try --lead N or --plain)";
  return false;
}

inline void List(const OpenedArchive& a, std::ostream& out) {
  static const char* const kKindName[] = {"stored", "spb", "lzss"};
  if (a.plain)
    out << "plain archive, " << a.parsed.records.size() << " entries\n";
  else
    out << "resource archive, " << a.lead << " lead byte(s), " << a.parsed.records.size() << " entries\n";
  for (const tvl::ArchiveRecord& r : a.parsed.records) {
    char line[96];
    std::snprintf(line, sizeof line, "%-6s %10u %10u %10llu  ", kKindName[r.kind], r.stored, r.unpacked,
                  static_cast<unsigned long long>(a.DataAt(r)));
    out << line << r.name << "\n";
  }
}

// Decodes an entry as the engine does; SPB pictures become 24-bit BMP files.
inline bool Decode(const OpenedArchive& a, const tvl::ArchiveRecord& r, Bytes* out, std::string* error) {
  const uint64_t at = a.DataAt(r);
  const uint8_t* p = a.bytes.data() + at;
  const size_t stored = static_cast<size_t>(r.stored);
  switch (r.kind) {
    case tvl::kEntryStored: out->assign(p, p + stored); return true;
    case tvl::kEntryLzss: {
      tvl::LzssWindow w;
      tvl::MemorySource src(p, stored);
      tvl::VectorSink sink(out);
      out->clear();
      tvl::DecodeLzssToFile(w, r.stored, src, sink);
      return true;
    }
    default: {
      tvl::Surface pic;
      const size_t available = a.bytes.size() - static_cast<size_t>(at);
      if (!tvl::DecodeSpb(p, available, &pic)) {
        *error = r.name + ": damaged SPB picture";
        return false;
      }
      *out = tvl::WriteBmp24(pic);
      return true;
    }
  }
}

// Output path of an entry below dir; empty when the name would leave it.
inline fs::path OutputPath(const fs::path& dir, const std::string& name, tvl::CodePage cp) {
  fs::path p = dir;
  for (const std::string& part : NameParts(name, cp)) {
    if (part.empty() || part == "." || part == "..") return {};
    p /= part;
  }
  return p;
}

// Extracts the entry called name (any case, slashes or backslashes), or every
// entry when name is empty. Returns the number of files written; -1 on error.
inline int Extract(const OpenedArchive& a, const std::string& name, const std::string& dir, std::ostream& log,
                   std::string* error, NameEncoding encoding = NameEncoding::Auto) {
  std::vector<std::string> names;
  for (const tvl::ArchiveRecord& r : a.parsed.records) names.push_back(r.name);
  const tvl::CodePage cp = NamesCodePage(encoding, names);
  const std::string want = tvl::LowerAscii(tvl::Backslashed(name));
  int written = 0;
  for (const tvl::ArchiveRecord& r : a.parsed.records) {
    if (!name.empty() && tvl::LowerAscii(r.name) != want) continue;
    fs::path out = OutputPath(dir, r.name, cp);
    if (out.empty()) {
      *error = r.name + ": entry name leaves the output folder";
      return -1;
    }
    Bytes data;
    if (!Decode(a, r, &data, error)) return -1;
    if (r.kind == tvl::kEntryLzss && data.size() != r.unpacked)
      log << "warning: " << r.name << " decodes to " << data.size() << " bytes, header says " << r.unpacked << "\n";
    // Entries are written beneath the output folder only, never through a
    // symbolic link found there.
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string why;
    const std::string rel = out.lexically_relative(dir).generic_string();
    if (!tvl::WriteFileBeneath(dir, rel,
                               std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                               true, &why)) {
      *error = out.string() + ": cannot write: " + why;
      return -1;
    }
    log << out.string() << "\n";
    ++written;
    if (!name.empty()) break;  // the first entry of that name, as the engine finds it
  }
  if (!name.empty() && written == 0) {
    *error = name + ": no such entry";
    return -1;
  }
  return written;
}

}  // namespace tvapack
