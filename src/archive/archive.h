// Archives on the engine side: the archive settings, the resource archive
// index, lookup (FindArchiveEntry), extraction into the temporary folder
// (ExtractToTemp), the extractor list, and the library cache.
//
// Resource archives are "arc.tva", "arc1.tva" ... "arc9.tva" in the archive
// directory (numbers 0..9; a number is used only if all lower ones exist)
// and "arc.tva" of the additional directory (number 10). A loose file always
// wins: callers test for it first and ask here only when it is missing.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_format.h"
#include "archive/lzss.h"
#include "platform/library.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;
class InputFile;

constexpr size_t kExtractorMax = 50;
constexpr int kAdditionalArchive = 10;  // archive number of the additional directory

struct ArchiveIndexEntry {
  std::string name;  // lower-cased, backslashed
  uint8_t archive = 0;
  uint8_t kind = 0;
  uint32_t offset = 0;  // data start + entry offset (lead bytes not included)
  uint32_t stored = 0;
  uint32_t unpacked = 0;
};

struct ArchiveState {
  // Settings of the define block (tva, tv2, tv3, tvadir, addtvadir, arc).
  bool mode = false;
  bool one_lead_byte = false;
  bool two_lead_bytes = false;
  std::string dir;      // archive directory; empty: the game folder
  std::string add_dir;  // additional archive directory; empty: none
  std::vector<std::string> extractors;  // "archive|library", lower-cased

  // The index, built once by the game-state reset.
  bool index_built = false;
  std::array<std::vector<ArchiveIndexEntry>, kArchiveBuckets> buckets;
  std::array<std::string, 11> index_paths;  // host path of each indexed archive

  LzssWindow lzss;         // shared by all LZSS decodes of the run
  LibraryCache libraries;  // every plug-in library of the engine

  // Lead bytes of every resource archive: 1 (tv2), 2 (tv3), 3 (both) or 0.
  int LeadBytes() const { return (one_lead_byte ? 1 : 0) + (two_lead_bytes ? 2 : 0); }
};

// Where an archived file lies.
struct ArchiveHit {
  uint8_t kind = 0;       // 0 stored, 1 SPB, 2 LZSS
  std::string archive;    // archive name as composed ("arc2.tva", "data\arc.tva")
  std::string path;       // host path of that archive
  uint32_t offset = 0;    // data start + entry offset; the bytes lie at lead + offset
  uint32_t stored = 0;
  uint32_t unpacked = 0;
};

// Registers the archive index as step 3 of the game-state reset.
void InitArchiveSubsystem(Engine& e);

// Finds a file (relative path, slashes or backslashes) in the resource
// archives: through the index once it is built (misses fall back to scanning
// the additional directory), else by scanning the archives in order.
bool FindArchiveEntry(Engine& e, std::string_view name, ArchiveHit* hit);

// Makes a loose copy of an archived file in the temporary folder and
// replaces *name with the copy's host path; false (name unchanged) when the
// file is in no archive and no extractor has it. The caller deletes the
// copy. Script error "%sが開けませんでした。" when an archive or the copy cannot
// be opened, when the entry is a picture (kind 1) or of an unknown kind, or
// when the copy cannot be written.
bool ExtractToTemp(Engine& e, std::string* name);

// Reads the headers of the resource archives into the index (once a run).
void BuildArchiveIndex(Engine& e);

// FindArchiveEntry for plug-ins: host path of the archive, offset without
// lead bytes, unpacked size. 1 found, 0 not.
int TVAGetFile(Engine& e, std::string_view name, std::string* archive_path, uint32_t* offset,
               uint32_t* size);

// The library cache of the engine (see platform/library.h).
void* GetLibraryProc(Engine& e, std::string_view library, const char* entry);

// Readers of a found entry for the loaders.
// Opens the entry's archive positioned at the entry's bytes.
bool OpenArchiveEntry(Engine& e, const ArchiveHit& hit, InputFile* file);
// The entry's stored bytes (fewer when the archive ends early).
bool ReadArchiveEntry(Engine& e, const ArchiveHit& hit, std::vector<uint8_t>* bytes);
// Decodes a kind-1 entry; false when the archive cannot be opened or the
// picture is refused (see DecodeSpb).
bool DecodeArchiveSpb(Engine& e, const ArchiveHit& hit, Surface* out);
// Decodes a kind-2 entry into a buffer of unpacked size + 20 bytes (bounded
// by what the stored bytes can decode to); returns the number of decoded
// bytes, the buffer keeps its full size with zeros after them.
size_t DecodeArchiveLzss(Engine& e, const ArchiveHit& hit, std::vector<uint8_t>* out);

}  // namespace tvl
