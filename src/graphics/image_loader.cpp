// LoadImage: the image spec is parsed, the file is found (loose file, resource
// archives, extraction to the temporary folder) and decoded by its
// extension, a mask file is joined, and the filters are applied.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "archive/archive.h"
#include "archive/spb.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/bmp.h"
#include "graphics/image.h"
#include "graphics/picture_budget.h"
#include "platform/files.h"
#include "platform/image_codecs.h"
#include "platform/os.h"
#include "plugin/torvellan_plugin.h"

namespace tvl {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The text after the last '.', lower-cased.
std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot + 1));
}

bool LoadErrorsQuiet(const Engine& e) { return e.graphics.jpeg_mode || e.settings.no_load_error; }

[[noreturn]] void CannotOpen(Engine& e, std::string_view name) {
  ScriptError(e, "读取错误", Format("无法打开文件%s。", CpText(e, name).c_str()));
}

[[noreturn]] void JpegError(Engine& e) { ScriptError(e, "错误", "JPEGがロード出来ません。OLEが使えません"); }

// The file a picture is read from, for the cache of decoded pictures.
void NoteSource(Engine& e, const std::string& path) {
  if (e.graphics.picture_sources) e.graphics.picture_sources->push_back(StampHostFile(path));
}
// A picture that must not be shared: a stand-in, a temporary extraction,
// a plug-in's decoding.
void NoteUncacheable(Engine& e) { e.graphics.picture_uncacheable = true; }

void Blank2x2(Engine& e, ImageRecord& r) {
  NoteUncacheable(e);
  CreateSurface(r, 2, 2, 24);
}

void Adopt(ImageRecord& r, Surface&& s, const BmpHeaderInfo& info = BmpHeaderInfo()) {
  r.surface = std::move(s);
  r.mask = Surface();
  r.split_mask = false;
  r.bmp = info;
  r.has_surface = true;
}

bool AdoptBmp(ImageRecord& r, const uint8_t* data, size_t size) {
  Surface s;
  BmpHeaderInfo info;
  if (!DecodeBmp(data, size, &s, &info)) return false;
  Adopt(r, std::move(s), info);
  return true;
}

// PNG: with transparency mode 1 and an alpha channel the picture becomes
// the alpha layout, each cell a colour half and a mask half (255 - alpha).
bool AdoptPng(ImageRecord& r, const uint8_t* data, size_t size) {
  Surface colour;
  std::vector<uint8_t> alpha;
  if (!DecodePng(data, size, &colour, &alpha)) return false;
  const int count = std::max(r.cell_count, 1);
  const int cw = colour.width / count;
  if (r.trans_mode != kTransAlpha || alpha.empty() || cw == 0) {
    Adopt(r, std::move(colour));
    return true;
  }
  // Kept split at once (SplitAlphaLayout): the colour cells as decoded, the
  // mask one byte per pixel.
  Surface mask;
  mask.width = cw * count;
  mask.height = colour.height;
  mask.bits = 8;
  mask.stride = (mask.width + 3) & ~3;
  mask.pixels.assign(static_cast<size_t>(mask.stride) * mask.height, 0);
  for (int y = 0; y < colour.height; ++y) {
    const uint8_t* a = alpha.data() + static_cast<size_t>(y) * colour.width;
    uint8_t* m = mask.Row(y);
    for (int x = 0; x < mask.width; ++x) m[x] = static_cast<uint8_t>(255 - a[x]);
  }
  if (colour.width != cw * count) {  // columns beyond the last whole cell are dropped
    Surface cut;
    cut.Create(cw * count, colour.height);
    CopyToRgb(colour, 0, 0, cut.width, cut.height, cut, 0, 0);
    colour = std::move(cut);
  }
  Adopt(r, std::move(colour));
  r.mask = std::move(mask);
  r.split_mask = true;
  return true;
}

// The first image-loader plug-in registered for the extension: its library
// name, or empty.
std::string PluginFor(const Engine& e, std::string_view ext) {
  for (const std::string& entry : e.settings.spi_list) {
    const size_t bar = entry.find('|');
    if (bar == std::string::npos) continue;
    if (std::string_view(entry).substr(bar + 1) == ext) return entry.substr(0, bar);
  }
  return std::string();
}

// Calls GetPicture of the library; the blocks it returns are checked
// against their allocation size and decoded as a BMP image.
bool DecodeWithPlugin(Engine& e, ImageRecord& r, const std::string& library, const char* source,
                      int32_t length, uint32_t flag) {
  auto fn = reinterpret_cast<TvlGetPictureFn>(GetLibraryProc(e, library, "GetPicture"));
  if (!fn) return false;
  void* info = nullptr;
  void* pixels = nullptr;
  const int32_t rc = fn(source, length, flag, &info, &pixels, nullptr, 0);
  bool ok = false;
  if (rc == 0 && info && pixels) {
    const size_t info_size = PluginBlockSize(info);
    const size_t pixel_size = PluginBlockSize(pixels);
    if (info_size >= 40) {
      const uint8_t* h = static_cast<const uint8_t*>(info);
      auto u32 = [&](size_t at) {
        return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
      };
      const int64_t width = static_cast<int32_t>(u32(4));
      const int64_t height = static_cast<int32_t>(u32(8));
      const int bits = h[14] | h[15] << 8;
      const uint64_t entries = u32(32) != 0 ? u32(32) : (bits <= 8 ? uint64_t{1} << (bits & 31) : 0);
      if (width > 0 && height > 0 && width <= kBmpMaxSide && height <= kBmpMaxSide && bits > 0 && bits <= 32 &&
          40 + entries * 4 <= info_size) {
        const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
        const uint64_t image = stride * uint64_t(height);
        if (image <= pixel_size && uint64_t(width) * uint64_t(height) <= kBmpMaxPixels) {
          // Reassembled as a BMP file image for the one BMP reader.
          std::vector<uint8_t> file(14 + 40 + entries * 4 + image, 0);
          std::memcpy(file.data() + 14, h, 40);
          file[14] = 40;
          file[15] = file[16] = file[17] = 0;
          std::memcpy(file.data() + 54, h + 40, entries * 4);
          std::memcpy(file.data() + 54 + entries * 4, pixels, image);
          ok = AdoptBmp(r, file.data(), file.size());
        }
      }
    }
  }
  FreePluginBlock(info);
  FreePluginBlock(pixels);
  return ok;
}

bool DecodeJpegBytes(ImageRecord& r, const std::vector<uint8_t>& bytes) {
  Surface s;
  if (!DecodeJpeg(bytes.data(), bytes.size(), &s)) return false;
  Adopt(r, std::move(s));
  return true;
}

// Step 5: a file on disk (host path), decoded by the extension of its name.
void DecodeHostFile(Engine& e, ImageRecord& r, const std::string& path, std::string_view name) {
  const std::string ext = ExtensionOf(path);
  auto read = [&](std::vector<uint8_t>* bytes) {
    std::string data;
    if (!ReadHostFile(path, &data)) return false;
    bytes->assign(data.begin(), data.end());
    return true;
  };
  std::vector<uint8_t> bytes;
  if (ext == "jpg" || ext == "jpeg" || ext == "spb" || ext == "bmp" || ext == "png") {
    // Refused before decoding (the load error follows): a size the file
    // cannot hold, or more than the picture memory left.
    if (read(&bytes) && !PictureMayBeDecoded(ext, bytes.data(), bytes.size())) return;
  }
  if (ext == "jpg" || ext == "jpeg") {
    if (bytes.empty() || !DecodeJpegBytes(r, bytes)) JpegError(e);
  } else if (ext == "spb") {
    Surface s;
    if (DecodeSpb(bytes.data(), bytes.size(), &s)) Adopt(r, std::move(s));
  } else if (ext == "bmp") {
    AdoptBmp(r, bytes.data(), bytes.size());
  } else if (ext == "png") {
    AdoptPng(r, bytes.data(), bytes.size());
  } else {
    const std::string library = PluginFor(e, ext);
    if (library.empty()) {
      if (!LoadErrorsQuiet(e)) CannotOpen(e, name);
      return;
    }
    NoteUncacheable(e);
    DecodeWithPlugin(e, r, library, path.c_str(), 0, TVL_PICTURE_FILE);
  }
}

// The bytes of an archived entry as they are (kind 0) or decompressed
// (kind 2).
bool EntryBytes(Engine& e, const ArchiveHit& hit, std::vector<uint8_t>* bytes) {
  if (hit.kind == kEntryLzss) {
    const size_t n = DecodeArchiveLzss(e, hit, bytes);
    bytes->resize(n);
    return true;
  }
  return ReadArchiveEntry(e, hit, bytes);
}

void DecodeArchiveJpeg(Engine& e, ImageRecord& r, const ArchiveHit& hit) {
  std::vector<uint8_t> bytes;
  EntryBytes(e, hit, &bytes);
  if (!PictureMayBeDecoded("jpg", bytes.data(), bytes.size())) return;
  if (e.graphics.archive_jpeg_memory) {
    if (DecodeJpegBytes(r, bytes)) return;
    e.graphics.archive_jpeg_memory = false;  // for the rest of the run
  }
  // The second way: a copy in the temporary folder, decoded as a file.
  std::string path = e.temp_dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "dm.jpg";
  std::vector<uint8_t> back;
  bool ok = WriteHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (ok) {
    std::string data;
    ok = ReadHostFile(path, &data);
    back.assign(data.begin(), data.end());
    RemoveTree(path);
  }
  if (!ok || !DecodeJpegBytes(r, back)) JpegError(e);
}

void DecodeArchiveBmp(Engine& e, ImageRecord& r, const ArchiveHit& hit) {
  if (hit.kind == kEntrySpb) {
    Surface s;
    if (DecodeArchiveSpb(e, hit, &s)) Adopt(r, std::move(s));
  } else if (hit.kind != kEntryStored) {
    std::vector<uint8_t> buf;
    DecodeArchiveLzss(e, hit, &buf);
    if (PictureMayBeDecoded("bmp", buf.data(), buf.size())) AdoptBmp(r, buf.data(), buf.size());
  } else {
    ScriptError(e, "错误", "BMP未压缩");
  }
}

enum class Search { Done, EndNow };

// Finds the file of the image spec and decodes it; *temp receives the path of a
// temporary copy that the caller deletes.
Search FindAndDecode(Engine& e, ImageRecord& r, const std::string& file, std::string* temp) {
  GraphicsState& g = e.graphics;
  const std::string loose = e.files.Resolve(file);
  if (!loose.empty()) NoteSource(e, loose);  // also when missing: a loose file would come first
  if (!loose.empty() && HostFileExists(loose)) {
    DecodeHostFile(e, r, loose, file);
    return Search::Done;
  }
  if (e.archive.mode) {
    const std::string last3 = Lower(file.size() >= 3 ? std::string_view(file).substr(file.size() - 3) : file);
    const bool jpeg = last3 == "jpg" || (file.size() >= 4 && Lower(file.substr(file.size() - 4)) == "jpeg");
    ArchiveHit hit;
    const bool found = FindArchiveEntry(e, file, &hit);
    if (found) NoteSource(e, hit.path);
    if (jpeg || last3 == "bmp") {
      if (found) {
        if (jpeg)
          DecodeArchiveJpeg(e, r, hit);
        else
          DecodeArchiveBmp(e, r, hit);
      } else if (g.tolerant_loading) {
        Blank2x2(e, r);
      } else if (e.options.placeholders) {
        NoteUncacheable(e);
        MakePlaceholderPicture(e, r, file);
      } else if (!LoadErrorsQuiet(e)) {
        ScriptError(e, "错误", Format("TVA归档中找不到文件%s", CpText(e, file).c_str()));
      }
      return Search::Done;
    }
    if (found) {
      if (last3 == "png") {
        std::vector<uint8_t> bytes;
        if (EntryBytes(e, hit, &bytes) && !PictureMayBeDecoded("png", bytes.data(), bytes.size())) return Search::Done;
        if (AdoptPng(r, bytes.data(), bytes.size())) return Search::Done;
      } else {
        const std::string library = PluginFor(e, last3);
        if (library.empty()) {
          if (!LoadErrorsQuiet(e)) CannotOpen(e, file);
          return Search::Done;
        }
        std::vector<uint8_t> bytes;
        NoteUncacheable(e);
        if (ReadArchiveEntry(e, hit, &bytes) && bytes.size() <= size_t{INT32_MAX} &&
            DecodeWithPlugin(e, r, library, reinterpret_cast<const char*>(bytes.data()),
                             static_cast<int32_t>(bytes.size()), TVL_PICTURE_MEMORY))
          return Search::Done;
      }
    }
  }
  std::string name = file;
  NoteUncacheable(e);
  if (ExtractToTemp(e, &name)) {
    *temp = name;
    DecodeHostFile(e, r, name, file);
    return Search::Done;
  }
  if (g.tolerant_loading) {
    Blank2x2(e, r);
    return Search::Done;
  }
  if (e.options.placeholders) {
    MakePlaceholderPicture(e, r, file);
    return Search::Done;
  }
  if (LoadErrorsQuiet(e)) return Search::EndNow;
  CannotOpen(e, file);
}

void JoinMask(Engine& e, ImageRecord& r, const std::string& mask_name) {
  if (r.cell_count > 1) ScriptError(e, "错误", "图像指定标签:m文件名时不支持多格图像。");
  if (!r.has_surface) return;
  const int w = CellWidth(r);
  const int h = r.surface.height;
  Surface joined;
  joined.Create(2 * w, h);
  ImageRecord mask;
  LoadImage(e, mask, mask_name);
  CopyToRgb(r.surface, 0, 0, w, h, joined, 0, 0);
  if (mask.has_surface) CopyToRgb(mask.surface, 0, 0, std::min(w, mask.surface.width), h, joined, w, 0);
  Adopt(r, std::move(joined));
  r.trans_mode = kTransAlpha;
}

void ApplyFilters(Engine& e, ImageRecord& r, const ParsedSpec& ps) {
  if (!ps.has_brightness && !ps.has_color_filter) return;
  Surface& s = r.surface;
  if (s.bits <= 8) ScriptError(e, "错误", "非全彩图像无法使用滤镜");
  if (s.bits != 24) return;
  const int w = std::min(CellWidth(r), s.width);
  auto scale = [](int c, int32_t n) {
    const int64_t v = int64_t(c) * n / 255;
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  };
  for (int y = 0; y < s.height; ++y) {
    uint8_t* p = s.Row(y);
    for (int x = 0; x < w; ++x, p += 3) {
      if (ps.has_brightness)
        for (int k = 0; k < 3; ++k) p[k] = scale(p[k], ps.brightness);
      if (ps.has_color_filter) {
        p[0] = scale(p[0], ps.filter_b);
        p[1] = scale(p[1], ps.filter_g);
        p[2] = scale(p[2], ps.filter_r);
      }
    }
  }
}

// The image spec of the jpeg fallback: behind the last '.', "b" → "j", then "m" →
// "p", then "p" → "g", each step moving on only when it changed a letter.
std::string JpegFallbackSpec(std::string_view spec) {
  std::string s(spec);
  size_t i = s.rfind('.');
  if (i == std::string::npos) return s;
  ++i;
  if (i < s.size() && s[i] == 'b') s[i++] = 'j';
  if (i < s.size() && s[i] == 'm') s[i++] = 'p';
  if (i < s.size() && s[i] == 'p') s[i] = 'g';
  return s;
}

// What decides the decoded pixels of a spec: the file, the transparency
// mode, the cell count (the layout of the cells), the filters and the mask
// file; not the timing of the cells, so sprites animating the same strip at
// different speeds share it.
std::string CacheKey(const ImageRecord& r, const ParsedSpec& ps) {
  std::string key = ps.file;
  key += '\0';
  key += std::to_string(r.trans_mode) + ',' + std::to_string(r.cell_count);
  if (ps.has_brightness) key += ",b" + std::to_string(ps.brightness);
  if (ps.has_color_filter)
    key += ",rgb" + std::to_string(ps.filter_r) + ',' + std::to_string(ps.filter_g) + ',' + std::to_string(ps.filter_b);
  if (ps.has_mask) key += ",m" + ps.mask_name;
  return key;
}

// Gives the record the decoded picture of an earlier load of the same spec
// when one is still held by some record, unwritten, and every file it came
// from is unchanged.
bool TakeCached(Engine& e, ImageRecord& r, const std::string& key) {
  auto& cache = e.graphics.picture_cache;
  const auto it = cache.find(key);
  if (it == cache.end()) return false;
  const CachedPicture& c = it->second;
  std::shared_ptr<PixelBlock> colour = c.surface_block.lock(), mask;
  bool ok = colour && colour->sealed;
  if (ok && c.split_mask) {
    mask = c.mask_block.lock();
    ok = mask && mask->sealed;
  }
  ok = ok && c.writes == HostWriteCount();
  for (size_t i = 0; ok && i < c.sources.size(); ++i) ok = StampHostFile(c.sources[i].path) == c.sources[i];
  if (!ok) {
    cache.erase(it);
    return false;
  }
  r.surface = c.surface_shape;
  PixelBufferAccess::Adopt(r.surface.pixels, std::move(colour));
  r.mask = c.mask_shape;
  if (c.split_mask) PixelBufferAccess::Adopt(r.mask.pixels, std::move(mask));
  r.split_mask = c.split_mask;
  r.bmp = c.bmp;
  r.trans_mode = c.trans_mode;
  r.has_surface = true;
  if (e.graphics.picture_sources)
    e.graphics.picture_sources->insert(e.graphics.picture_sources->end(), c.sources.begin(), c.sources.end());
  return true;
}

void RememberPicture(Engine& e, const ImageRecord& r, const std::string& key, std::vector<FileStamp> sources,
                     uint64_t writes) {
  auto& cache = e.graphics.picture_cache;
  if (cache.size() >= 256)  // drop the entries whose pictures are gone
    for (auto it = cache.begin(); it != cache.end();)
      it = it->second.surface_block.expired() ? cache.erase(it) : std::next(it);
  CachedPicture c;
  c.surface_shape = r.surface;
  c.surface_shape.pixels = PixelBuffer();
  c.surface_block = PixelBufferAccess::Weak(r.surface.pixels);
  PixelBufferAccess::Seal(r.surface.pixels);
  if (r.split_mask) {
    c.mask_shape = r.mask;
    c.mask_shape.pixels = PixelBuffer();
    c.mask_block = PixelBufferAccess::Weak(r.mask.pixels);
    PixelBufferAccess::Seal(r.mask.pixels);
  }
  c.split_mask = r.split_mask;
  c.bmp = r.bmp;
  c.trans_mode = r.trans_mode;
  c.sources = std::move(sources);
  c.writes = writes;
  cache[key] = std::move(c);
}

void LoadOnce(Engine& e, ImageRecord& r, std::string_view spec) {
  GraphicsState& g = e.graphics;
  ResetImage(r);
  r.spec = std::string(spec);
  r.trans_mode = g.default_trans_mode;

  ParsedSpec ps;
  SpecError err;
  if (!ParseImageSpec(spec, &ps, &err)) {
    if (err == SpecError::StringColor) ScriptError(e, "错误", "画像タグ:sの次は色指定#rrggbbです。");
    ScriptError(e, "标签错误", "标签指定有误。");
  }
  if (ps.placeholder) {
    CreateSurface(r, 1, 1, 24);
    r.trans_mode = kTransLeftUp;
    return;
  }
  if (ps.sets_mode) r.trans_mode = ps.trans_mode;
  if (ps.sets_rgb_key) {
    r.key_red = ps.key_red;
    r.key_green = ps.key_green;
    r.key_blue = ps.key_blue;
  }
  if (ps.sets_index_key) r.key_index = ps.key_index;
  if (ps.has_cells) {
    r.cell_count = ps.cell_count;
    r.cell_interval = ps.cell_interval;
    r.cell_intervals = ps.cell_intervals;
    r.anim_mode = ps.anim_mode;
  }
  if (ps.has_tag) r.anim_start = e.clock().NowMs();

  if (ps.string_image) {
    StringImageSpec ss = ps.string_spec;
    r.is_string_image = true;
    r.cell_count = static_cast<int32_t>(ss.colors.size());
    r.cell = 0;
    r.cell_interval = kCellNever;
    r.cell_intervals.clear();
    r.anim_mode = kAnimManual;
    r.anim_start = e.clock().NowMs();
    if (ss.text_var >= 0) ss.text = StrVar(e, ss.text_var);
    if (g.render_string_image) g.render_string_image(e, r, ss);
    SplitAlphaLayout(r);
    return;
  }

  if (e.file_log_on) e.file_log.Add(ps.file);

  // The files read for this picture are noted for the cache; a load inside
  // it (the mask of ":m") adds its own to them.
  const std::string key = CacheKey(r, ps);
  const uint64_t writes = HostWriteCount();  // before any file is read
  std::vector<FileStamp> sources;
  struct SourceScope {
    GraphicsState& g;
    std::vector<FileStamp>* outer;
    bool outer_uncacheable;
    std::vector<FileStamp>& mine;
    ~SourceScope() {
      if (outer) outer->insert(outer->end(), mine.begin(), mine.end());
      g.picture_sources = outer;
      g.picture_uncacheable = g.picture_uncacheable || outer_uncacheable;
      if (!outer) g.picture_uncacheable = false;
    }
  } scope{g, g.picture_sources, g.picture_uncacheable, sources};
  g.picture_sources = &sources;
  g.picture_uncacheable = false;
  if (TakeCached(e, r, key)) return;

  std::string temp;
  struct TempGuard {
    std::string* path;
    ~TempGuard() {
      if (!path->empty()) RemoveTree(*path);
    }
  } guard{&temp};

  if (FindAndDecode(e, r, ps.file, &temp) == Search::EndNow) return;
  // A picture decoded without a look at its size first (SPB entries,
  // plug-ins) that took the picture memory beyond the budget is dropped.
  if (r.has_surface && PixelBuffer::LiveBytes() > PictureBudgetBytes()) ReleaseImage(r);
  if (ps.has_mask) JoinMask(e, r, ps.mask_name);
  if (!r.has_surface && !g.jpeg_mode) ScriptError(e, "错误", "读取失败!");
  if (r.has_surface) ApplyFilters(e, r, ps);
  SplitAlphaLayout(r);
  if (r.has_surface && !g.picture_uncacheable && !sources.empty()) RememberPicture(e, r, key, sources, writes);
}

}  // namespace

void LoadImage(Engine& e, ImageRecord& r, std::string_view spec) {
  if (r.spec == spec) {
    r.cell = 0;
    return;
  }
  LoadOnce(e, r, spec);
  if (e.graphics.jpeg_mode && !r.has_surface) {
    const std::string changed = JpegFallbackSpec(spec);
    LoadImage(e, r, changed);
    if (!r.has_surface) ScriptError(e, "读取错误(JPEGMODE)", CpText(e, changed));
  }
}

}  // namespace tvl
