/*
 * Finds files in numbered resource archives and hands them on as loose copies, byte buffers or
 * pictures. FindArchiveEntry answers from the index once BuildArchiveIndex has run, or else by
 * reading the archive headers again, and fills an ArchiveHit that the opening and decoding
 * functions take. ExtractToTemp tries that route first, then the configured extractors in order.
 * Settings, index, LZSS window and library cache live in Engine::archive; directories and
 * lead-byte flags must be set before the index is built.
 */
#include "archive/archive.h"

#include <algorithm>

#include "archive/spb.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "plugin/plugins.h"
#include "plugin/torvellan_plugin.h"

namespace tvl {
namespace {

// Borrows an InputFile and moves its read position, so the file must outlive the adapter, and its
// position is unspecified after an ArchiveReader has read ahead.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(InputFile& f) : f_(f) {}
  size_t Read(uint8_t* out, size_t n) override { return f_.Read(out, n); }

 private:
  InputFile& f_;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(OutputFile& f) : f_(f) {}
  bool Write(const uint8_t* data, size_t n) override { return f_.Write(data, n); }

 private:
  OutputFile& f_;
};

// "arc.tva" / "arcN.tva", in dir when it is set.
std::string ArchiveName(const std::string& dir, int number) {
  std::string file = number == 0 ? std::string("arc.tva") : "arc" + std::to_string(number) + ".tva";
  return dir.empty() ? file : dir + "\\" + file;
}

// Number 10 maps to number 0 of the additional directory: with add_dir "patch" it gives
// "patch\arc.tva", while 2 with dir "data" gives "data\arc2.tva".
std::string IndexedArchiveName(const ArchiveState& a, int number) {
  return number == kAdditionalArchive ? ArchiveName(a.add_dir, 0) : ArchiveName(a.dir, number);
}

bool OpenArchive(Engine& e, const std::string& name, InputFile* f, std::string* path) {
  *path = e.files.Resolve(name);
  return !path->empty() && f->Open(*path);
}

// Corrupt is kept apart from NotFound because a lookup without the index goes on to the additional
// directory only after NotFound; a damaged archive ends it.
enum class ScanResult { Found, NotFound, Corrupt };

// Reads the archives of one directory in order, comparing stored names with
// the query as they are (so a stored capital letter never matches).
ScanResult ScanDirectory(Engine& e, const std::string& dir, const std::string& query,
                         ArchiveHit* hit) {
  const int lead = e.archive.LeadBytes();
  for (int n = 0; n <= 9; ++n) {
    const std::string name = ArchiveName(dir, n);
    InputFile f;
    std::string path;
    // The first archive that cannot be opened ends the scan, so with arc1.tva absent an existing
    // arc2.tva is not reached.
    if (!OpenArchive(e, name, &f, &path)) return ScanResult::NotFound;
    FileSource src(f);
    ArchiveReader reader(src, ArchiveFormat::Resource, lead);
    if (!reader.ReadHeader()) return ScanResult::Corrupt;
    ArchiveRecord r;
    for (uint32_t i = 0; i < reader.count(); ++i) {
      if (!reader.Next(&r)) return ScanResult::Corrupt;
      if (r.name == query) {
        hit->kind = r.kind;
        hit->archive = name;
        hit->path = path;
        // With data start 40, record offset 100 and two lead bytes this is 140, and the entry's
        // bytes begin at file position 142.
        hit->offset = reader.data_start() + r.offset;
        hit->stored = r.stored;
        hit->unpacked = r.unpacked;
        return ScanResult::Found;
      }
    }
  }
  return ScanResult::NotFound;
}

std::string TempDirWithSlash(const Engine& e) {
  std::string d = e.temp_dir;
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

// Host path of a copy in the temporary folder; "" when the base name cannot
// name a file there.
std::string TempPathFor(const Engine& e, std::string_view base) {
  if (e.temp_dir.empty() || base.empty() || base == "." || base == "..") return "";
  return TempDirWithSlash(e) + std::string(base);
}

// Callers carry on without a return after this call, so it has to leave by way of ScriptError.
[[noreturn]] void CannotOpen(Engine& e, const std::string& name) {
  ScriptError(e, "错误", Format("%sが開けませんでした。", CpText(e, name).c_str()));
}

// Copies up to count bytes from in to out; stops early at the end of in.
bool CopyBytes(InputFile& in, OutputFile& out, uint64_t count) {
  std::vector<uint8_t> buf(65536);
  while (count > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(count, buf.size()));
    size_t got = in.Read(buf.data(), want);
    if (got == 0) break;
    if (!out.Write(buf.data(), got)) return false;
    count -= got;
  }
  return true;
}

// The built-in reader of plain archives (extractor library "tvlunarc.dll").
bool ExtractFromPlainArchive(Engine& e, const std::string& archive, const std::string& query,
                             std::string* name) {
  InputFile f;
  std::string path;
  if (!OpenArchive(e, archive, &f, &path)) return false;
  ArchiveRecord r;
  uint32_t data_start = 0;
  bool found = false;
  {
    FileSource src(f);
    ArchiveReader reader(src, ArchiveFormat::Plain, 0);
    if (!reader.ReadHeader()) return false;
    data_start = reader.data_start();
    // Stopping on the match keeps r holding the matched record for the seek and copy below.
    for (uint32_t i = 0; i < reader.count() && !found; ++i) {
      if (!reader.Next(&r)) return false;
      found = r.name == query;
    }
  }
  // Up to here a failure returns false and the next extractor gets its turn; once the name has
  // matched, a failure is a script error.
  if (!found) return false;
  const std::string out_path = TempPathFor(e, BaseName(query));
  OutputFile out;
  // ArchiveReader reads in blocks, so f may already stand past the records; the absolute seek puts
  // it on the entry's first byte.
  if (out_path.empty() || !f.Seek(uint64_t(data_start) + r.offset) || !out.Create(out_path))
    CannotOpen(e, query);
  if (!CopyBytes(f, out, r.stored) || !out.Close()) CannotOpen(e, query);
  *name = out_path;
  return true;
}

bool ExtractWithSpi(Engine& e, const std::string& archive, const std::string& library,
                     const std::string& query, std::string* name) {
  auto info_fn =
      reinterpret_cast<TvlSpiGetFileInfoFn>(GetLibraryProc(e, library, "GetFileInfo"));
  if (!info_fn) return false;
  const std::string archive_path = e.files.Resolve(archive);
  if (archive_path.empty()) return false;
  // Zeroed so that a position the library leaves unset reads as 0, which counts as not found
  // below.
  TvlSpiFileInfo info{};
  int32_t found = -1;
  CallPlugin(e, library, "GetFileInfo", [&] {
    found = info_fn(archive_path.c_str(), 0, query.c_str(), TVL_SPI_FLAG_IGNORE_CASE, &info);
  });
  if (found != 0 || info.position == 0) return false;
  auto get_fn = reinterpret_cast<TvlSpiGetFileFn>(GetLibraryProc(e, library, "GetFile"));
  if (!get_fn) return false;
  const std::string dest = TempDirWithSlash(e);
  if (dest.empty()) return false;
  int32_t got = -1;
  CallPlugin(e, library, "GetFile", [&] {
    got = get_fn(archive_path.c_str(), static_cast<int32_t>(info.position), dest.c_str(), 0, nullptr, 0);
  });
  if (got != 0) return false;
  // The library gets the query in its own letter case, but the copy is looked for in lower case:
  // "SE\Step.WAV" is expected as "step.wav".
  const std::string out_path = TempPathFor(e, LowerAscii(BaseName(query)));
  // A library that reports success without writing the file has not found it.
  if (out_path.empty() || !HostFileExists(out_path)) return false;
  *name = out_path;
  return true;
}

}  // namespace

void InitArchiveSubsystem(Engine& e) {
  RegisterResetStep(e, 3, "archive index", [](Engine& en) {
    // The mode is read when the step runs, not when it is registered, so commands run in between
    // still decide whether an index is built.
    if (en.archive.mode) BuildArchiveIndex(en);
  });
}

void BuildArchiveIndex(Engine& e) {
  ArchiveState& a = e.archive;
  if (a.index_built) return;
  // Set before any archive is opened, so an early return below leaves a partial index that counts
  // as built and is not tried again.
  a.index_built = true;
  const int lead = a.LeadBytes();
  for (int n = 0; n <= kAdditionalArchive; ++n) {
    if (n == kAdditionalArchive && a.add_dir.empty()) break;
    InputFile f;
    std::string path;
    if (!OpenArchive(e, IndexedArchiveName(a, n), &f, &path)) {
      if (n == kAdditionalArchive) break;
      // If arc2.tva is missing, n becomes 9 and the loop's increment makes it 10, the additional
      // directory. The break above is needed, as a failure at 10 would otherwise come back to 10
      // forever.
      n = kAdditionalArchive - 1;  // the rest of the directory is not probed
      continue;
    }
    a.index_paths[n] = path;
    FileSource src(f);
    ArchiveReader reader(src, ArchiveFormat::Resource, lead);
    if (!reader.ReadHeader()) return;  // a damaged archive ends indexing
    ArchiveRecord r;
    for (uint32_t i = 0; i < reader.count(); ++i) {
      // Records read before the damage stay in the index. The return also skips the additional
      // directory, which FindArchiveEntry then scans on a miss.
      if (!reader.Next(&r)) return;
      ArchiveIndexEntry x;
      // Folding here lets stored capitals match, unlike in ScanDirectory, where the stored name is
      // compared untouched.
      x.name = LowerAscii(r.name);
      x.archive = static_cast<uint8_t>(n);
      x.kind = r.kind;
      x.offset = reader.data_start() + r.offset;
      x.stored = r.stored;
      x.unpacked = r.unpacked;
      // Appending keeps archive order within a bucket, so of two entries with the same name the
      // one from the lower-numbered archive is found first.
      a.buckets[ArchiveBucket(x.name)].push_back(std::move(x));
    }
  }
}

bool FindArchiveEntry(Engine& e, std::string_view name, ArchiveHit* hit) {
  ArchiveState& a = e.archive;
  const std::string query = LowerAscii(Backslashed(name));
  if (a.index_built) {
    for (const ArchiveIndexEntry& x : a.buckets[ArchiveBucket(query)]) {
      if (x.name != query) continue;
      hit->kind = x.kind;
      hit->archive = IndexedArchiveName(a, x.archive);
      hit->path = a.index_paths[x.archive];
      hit->offset = x.offset;
      hit->stored = x.stored;
      hit->unpacked = x.unpacked;
      return true;
    }
    if (a.add_dir.empty()) return false;
    return ScanDirectory(e, a.add_dir, query, hit) == ScanResult::Found;
  }
  ScanResult r = ScanDirectory(e, a.dir, query, hit);
  if (r == ScanResult::NotFound && !a.add_dir.empty())
    r = ScanDirectory(e, a.add_dir, query, hit);
  return r == ScanResult::Found;
}

bool ExtractToTemp(Engine& e, std::string* name) {
  ArchiveState& a = e.archive;
  const std::string query = Backslashed(*name);
  ArchiveHit hit;
  if (a.mode && FindArchiveEntry(e, query, &hit)) {
    const std::string out_path = TempPathFor(e, BaseName(query));
    if (out_path.empty() || (hit.kind != kEntryStored && hit.kind != kEntryLzss))
      CannotOpen(e, query);
    InputFile in;
    OutputFile out;
    // Create comes last so that an archive that fails to open or seek leaves no empty copy.
    if (!in.Open(hit.path) || !in.Seek(uint64_t(a.LeadBytes()) + hit.offset) ||
        !out.Create(out_path))
      CannotOpen(e, query);
    bool ok;
    if (hit.kind == kEntryLzss) {
      FileSource src(in);
      FileSink sink(out);
      ok = DecodeLzssToFile(a.lzss, hit.stored, src, sink);
    } else {
      ok = CopyBytes(in, out, hit.unpacked);
    }
    if (!ok || !out.Close()) CannotOpen(e, query);
    *name = out_path;
    return true;
  }

  // Plain archives compare stored names byte for byte and so get the lowered query; other
  // libraries get the original case along with the ignore-case flag.
  const std::string lowered = LowerAscii(query);
  for (const std::string& s : a.extractors) {
    const size_t bar = s.find('|');
    if (bar == std::string::npos) continue;
    const std::string archive = s.substr(0, bar);
    const std::string library = s.substr(bar + 1);
    // BaseName lets the built-in reader be named with a folder: "voice.dat|plugin\tvlunarc.dll"
    // gives archive "voice.dat" and base name "tvlunarc.dll". CmdArc stores the list in lower
    // case, so a plain comparison is enough.
    if (BaseName(library) == "tvlunarc.dll") {
      if (ExtractFromPlainArchive(e, archive, lowered, name)) return true;
    } else if (ExtractWithSpi(e, archive, library, query, name)) {
      return true;
    }
  }
  return false;
}

int TVAGetFile(Engine& e, std::string_view name, std::string* archive_path, uint32_t* offset,
               uint32_t* size) {
  ArchiveHit hit;
  if (!FindArchiveEntry(e, name, &hit)) return 0;
  *archive_path = hit.path;
  *offset = hit.offset;
  *size = hit.unpacked;
  return 1;
}

void* GetLibraryProc(Engine& e, std::string_view library, const char* entry) {
  NotePluginEngine(e);
  return e.archive.libraries.GetProc(e.files, library, entry);
}

bool OpenArchiveEntry(Engine& e, const ArchiveHit& hit, InputFile* file) {
  return file->Open(hit.path) && file->Seek(uint64_t(e.archive.LeadBytes()) + hit.offset);
}

bool ReadArchiveEntry(Engine& e, const ArchiveHit& hit, std::vector<uint8_t>* bytes) {
  bytes->clear();
  InputFile f;
  if (!OpenArchiveEntry(e, hit, &f)) return false;
  const uint64_t start = uint64_t(e.archive.LeadBytes()) + hit.offset;
  // Subtracting only when the file reaches past start avoids unsigned wraparound. With start 1000,
  // file size 1500 and 800 stored bytes, left is 500 and only 500 bytes are allocated.
  const uint64_t left = f.size() > start ? f.size() - start : 0;
  bytes->resize(static_cast<size_t>(std::min<uint64_t>(hit.stored, left)));
  // Trims to what was really read, so the length tells the caller how much is valid.
  bytes->resize(f.Read(bytes->data(), bytes->size()));
  return true;
}

bool DecodeArchiveSpb(Engine& e, const ArchiveHit& hit, Surface* out) {
  *out = Surface();
  InputFile f;
  if (!OpenArchiveEntry(e, hit, &f)) return false;
  const uint64_t start = uint64_t(e.archive.LeadBytes()) + hit.offset;
  // The stream is read on past the entry's stored size, as far as the file goes.
  const uint64_t available = f.size() > start ? f.size() - start : 0;
  FileSource src(f);
  return DecodeSpb(src, available, out);
}

size_t DecodeArchiveLzss(Engine& e, const ArchiveHit& hit, std::vector<uint8_t>* out) {
  out->clear();
  InputFile f;
  if (!OpenArchiveEntry(e, hit, &f)) return 0;
  const uint64_t start = uint64_t(e.archive.LeadBytes()) + hit.offset;
  const uint64_t left = f.size() > start ? f.size() - start : 0;
  // The unpacked size comes from the record, so it is capped by what the stored bytes can expand
  // to: for 1000 in the record and a limit of 600 the buffer gets 620 bytes.
  const uint64_t limit = LzssMaxOutput(std::min<uint64_t>(hit.stored, left));
  out->assign(static_cast<size_t>(std::min<uint64_t>(hit.unpacked, limit) + 20), 0);
  FileSource src(f);
  return DecodeLzssToMemory(e.archive.lzss, out->data(), out->size(), hit.stored, src);
}

}  // namespace tvl
