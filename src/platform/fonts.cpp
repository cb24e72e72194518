#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/os.h"

namespace tvl {

namespace {

constexpr char kConfigName[] = "torvellan-fonts.conf";
// The family the engine asks for when a script gives no face name; the
// config file maps it to the default face of the game's language.
constexpr char kDefaultFamily[] = "torvellan-default";
// Raster memory kept before the cache starts over.
constexpr size_t kCacheBudgetBytes = 64u << 20;

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string EncodeUtf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

// Whether a character stands upright in vertical text: East Asian
// characters do, as does anything the game's code page writes with two
// bytes (full-width Latin, Greek, symbols); single-byte and half-width
// characters lie on their side, turned clockwise.
bool UprightInVertical(uint32_t c, CodePage cp) {
  if (c >= 0xFF61 && c <= 0xFFDC) return false;  // half-width katakana and hangul
  if (c >= 0xFFE8 && c <= 0xFFEE) return false;  // half-width symbols
  if (c >= 0xFB00 && c <= 0xFE0F) return false;  // Latin, Hebrew and Arabic presentation forms
  if (c >= 0xFE70 && c <= 0xFEFF) return false;
  if ((c >= 0x1100 && c <= 0x11FF) || c >= 0x2E80) return true;
  if (c < 0x80) return false;
  return FromUtf8(EncodeUtf8(c), cp).size() == 2;
}

// Bounds-checked big-endian reads of an OpenType table.
class TableReader {
 public:
  explicit TableReader(const std::vector<uint8_t>& data) : d_(data) {}
  bool Has(size_t off, size_t n) const { return off <= d_.size() && n <= d_.size() - off; }
  uint16_t U16(size_t off) const { return Has(off, 2) ? static_cast<uint16_t>(d_[off] << 8 | d_[off + 1]) : 0; }
  uint32_t U32(size_t off) const { return (static_cast<uint32_t>(U16(off)) << 16) | U16(off + 2); }

 private:
  const std::vector<uint8_t>& d_;
};

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// Reads the single substitutions of one GSUB subtable (lookup type 1) into `map`.
void ReadSingleSubst(const TableReader& r, size_t sub, std::unordered_map<uint16_t, uint16_t>* map) {
  uint16_t format = r.U16(sub);
  size_t cov = sub + r.U16(sub + 2);
  // Glyphs of the coverage table in coverage order.
  std::vector<uint16_t> glyphs;
  uint16_t cov_format = r.U16(cov);
  if (cov_format == 1) {
    uint16_t n = r.U16(cov + 2);
    if (!r.Has(cov + 4, 2u * n)) return;
    for (uint16_t i = 0; i < n; ++i) glyphs.push_back(r.U16(cov + 4 + 2u * i));
  } else if (cov_format == 2) {
    uint16_t n = r.U16(cov + 2);
    if (!r.Has(cov + 4, 6u * n)) return;
    for (uint16_t i = 0; i < n; ++i) {
      size_t rec = cov + 4 + 6u * i;
      uint16_t first = r.U16(rec), last = r.U16(rec + 2), start_index = r.U16(rec + 4);
      if (last < first) continue;
      if (glyphs.size() < static_cast<size_t>(start_index) + (last - first) + 1)
        glyphs.resize(static_cast<size_t>(start_index) + (last - first) + 1, 0);
      for (uint32_t g = first; g <= last; ++g) glyphs[start_index + (g - first)] = static_cast<uint16_t>(g);
    }
  } else {
    return;
  }
  if (format == 1) {
    uint16_t delta = r.U16(sub + 4);
    for (uint16_t g : glyphs)
      if (g) map->emplace(g, static_cast<uint16_t>(g + delta));
  } else if (format == 2) {
    uint16_t n = r.U16(sub + 4);
    if (!r.Has(sub + 6, 2u * n)) return;
    for (size_t i = 0; i < glyphs.size() && i < n; ++i)
      if (glyphs[i]) map->emplace(glyphs[i], r.U16(sub + 6 + 2 * i));
  }
}

// The vertical alternates of a font: its GSUB 'vert' feature, for the
// script and language of the game where the font distinguishes them.
std::unordered_map<uint16_t, uint16_t> ReadVerticalForms(FT_Face face, CodePage cp) {
  std::unordered_map<uint16_t, uint16_t> result;
  FT_ULong len = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &len) != 0 || len < 10) return result;
  std::vector<uint8_t> data(len);
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, data.data(), &len) != 0) return result;
  TableReader r(data);
  const size_t scripts = r.U16(4), features = r.U16(6), lookups = r.U16(8);
  const uint32_t kVert = Tag('v', 'e', 'r', 't');

  // Feature indices of the language system that fits the game best.
  std::vector<uint16_t> feature_indices;
  const uint32_t lang_tag = cp == CodePage::Sjis ? Tag('J', 'A', 'N', ' ') : Tag('Z', 'H', 'S', ' ');
  const uint32_t preferred[] = {cp == CodePage::Sjis ? Tag('k', 'a', 'n', 'a') : Tag('h', 'a', 'n', 'i'),
                                Tag('h', 'a', 'n', 'i'), Tag('D', 'F', 'L', 'T')};
  for (uint32_t want : preferred) {
    uint16_t n = r.U16(scripts);
    size_t script = 0;
    for (uint16_t i = 0; i < n && !script; ++i)
      if (r.U32(scripts + 2 + 6u * i) == want) script = scripts + r.U16(scripts + 2 + 6u * i + 4);
    if (!script) continue;
    size_t langsys = r.U16(script) ? script + r.U16(script) : 0;
    uint16_t nl = r.U16(script + 2);
    for (uint16_t i = 0; i < nl; ++i)
      if (r.U32(script + 4 + 6u * i) == lang_tag) langsys = script + r.U16(script + 4 + 6u * i + 4);
    if (!langsys) continue;
    uint16_t nf = r.U16(langsys + 4);
    for (uint16_t i = 0; i < nf; ++i) {
      uint16_t fi = r.U16(langsys + 6 + 2u * i);
      if (fi < r.U16(features) && r.U32(features + 2 + 6u * fi) == kVert) feature_indices.push_back(fi);
    }
    if (!feature_indices.empty()) break;
  }
  if (feature_indices.empty()) {  // no usable script table: every 'vert' feature
    uint16_t n = r.U16(features);
    for (uint16_t i = 0; i < n; ++i)
      if (r.U32(features + 2 + 6u * i) == kVert) feature_indices.push_back(i);
  }

  std::vector<uint16_t> lookup_indices;
  for (uint16_t fi : feature_indices) {
    size_t feature = features + r.U16(features + 2 + 6u * fi + 4);
    uint16_t n = r.U16(feature + 2);
    for (uint16_t i = 0; i < n; ++i) lookup_indices.push_back(r.U16(feature + 4 + 2u * i));
  }
  std::sort(lookup_indices.begin(), lookup_indices.end());
  lookup_indices.erase(std::unique(lookup_indices.begin(), lookup_indices.end()), lookup_indices.end());

  // Lookups apply in list order; a glyph substituted by one is offered to the next.
  for (uint16_t li : lookup_indices) {
    if (li >= r.U16(lookups)) continue;
    size_t lookup = lookups + r.U16(lookups + 2 + 2u * li);
    uint16_t type = r.U16(lookup);
    uint16_t n = r.U16(lookup + 4);
    std::unordered_map<uint16_t, uint16_t> step;
    for (uint16_t i = 0; i < n; ++i) {
      size_t sub = lookup + r.U16(lookup + 6 + 2u * i);
      uint16_t sub_type = type;
      if (type == 7 && r.U16(sub) == 1) {  // extension: the real subtable lies further on
        sub_type = r.U16(sub + 2);
        sub = sub + r.U32(sub + 4);
      }
      if (sub_type == 1) ReadSingleSubst(r, sub, &step);
    }
    if (step.empty()) continue;
    for (auto& [from, to] : result) {
      auto it = step.find(to);
      if (it != step.end()) to = it->second;
    }
    for (auto& [from, to] : step) result.emplace(from, to);
  }
  return result;
}

struct Font {
  std::string path;
  int index = 0;
  FT_Face face = nullptr;
  double ascent_ratio = 0.88;  // baseline position within the em, from the top
  bool vert_loaded = false;
  std::unordered_map<uint16_t, uint16_t> vert;
};

struct Face {
  int regular = -1;  // indices into Impl::fonts
  int bold = -1;
  bool bold_is_real = false;
};

struct GlyphKey {
  FaceId face;
  int em_width, em_height;
  bool bold, vertical;
  uint32_t code_point;
  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = static_cast<uint64_t>(k.code_point);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k.face);
    h = h * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(k.em_width) << 16 | static_cast<uint64_t>(k.em_height));
    h = h * 0x9E3779B97F4A7C15ull ^ (k.bold ? 1u : 0u) ^ (k.vertical ? 2u : 0u);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace

std::string FindFontConfigFile() {
  std::vector<std::string> dirs;
  std::string prog = ProgramDirectory();
  if (!prog.empty()) {
    dirs.push_back(prog + "/resources/fonts");
    dirs.push_back(prog + "/../resources/fonts");
  }
#ifdef TVL_RESOURCE_DIR
  dirs.push_back(std::string(TVL_RESOURCE_DIR) + "/fonts");
#endif
  for (const std::string& d : dirs) {
    std::string path = d + "/" + kConfigName;
    if (IsRegularFile(path)) return path;
  }
  return "";
}

struct FontRasterizer::Impl {
  FT_Library lib = nullptr;
  FcConfig* config = nullptr;
  CodePage cp = CodePage::Gbk;
  bool ready = false;
  std::vector<std::unique_ptr<Font>> fonts;
  std::map<std::pair<std::string, int>, int> font_by_file;
  std::vector<Face> faces;
  std::unordered_map<std::string, FaceId> face_by_name;
  std::unordered_map<GlyphKey, std::unique_ptr<GlyphRaster>, GlyphKeyHash> cache;
  size_t cache_bytes = 0;
  size_t rasterized = 0;

  ~Impl() { Reset(); }

  void Reset() {
    cache.clear();
    cache_bytes = 0;
    faces.clear();
    face_by_name.clear();
    font_by_file.clear();
    for (auto& f : fonts)
      if (f->face) FT_Done_Face(f->face);
    fonts.clear();
    if (config) FcConfigDestroy(config);
    config = nullptr;
    if (lib) FT_Done_FreeType(lib);
    lib = nullptr;
    ready = false;
  }

  const char* Lang() const { return cp == CodePage::Sjis ? "ja" : "zh-cn"; }

  // The font file of a face opened once, shared by every face that maps to it.
  int OpenFont(const std::string& path, int index) {
    auto key = std::make_pair(path, index);
    auto it = font_by_file.find(key);
    if (it != font_by_file.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), index, &face) != 0 || !face) {
      font_by_file.emplace(key, -1);
      return -1;
    }
    if (!FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      font_by_file.emplace(key, -1);
      return -1;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto font = std::make_unique<Font>();
    font->path = path;
    font->index = index;
    font->face = face;
    // The em box sits in the cell as on the font's own terms: the typographic
    // ascender when ascender and descender span exactly one em (as in CJK
    // fonts, whose ideographic em box is the design space), else the ascender
    // share of ascender + descender.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double upem = face->units_per_EM ? face->units_per_EM : 1000;
    if (os2 && os2->version != 0xFFFF && os2->sTypoAscender > 0 &&
        std::abs((os2->sTypoAscender - os2->sTypoDescender) - upem) <= upem / 50) {
      font->ascent_ratio = os2->sTypoAscender / upem;
    } else if (face->ascender > 0 && face->ascender - face->descender > 0) {
      font->ascent_ratio = static_cast<double>(face->ascender) / (face->ascender - face->descender);
    }
    fonts.push_back(std::move(font));
    int id = static_cast<int>(fonts.size()) - 1;
    font_by_file.emplace(key, id);
    return id;
  }

  // fontconfig's choice for a family at a weight; *real_weight receives the
  // weight of the chosen font.
  int Match(const std::string& family, bool bold, int* real_weight) {
    FcPattern* pat = FcPatternCreate();
    if (!pat) return -1;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(Lang()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &res);
    FcPatternDestroy(pat);
    if (!match) return -1;
    FcChar8* file = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR;
    int id = -1;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
      id = OpenFont(reinterpret_cast<const char*>(file), index);
    }
    FcPatternDestroy(match);
    if (real_weight) *real_weight = weight;
    return id;
  }

  FaceId AddFace(const std::string& name_utf8) {
    const std::string family = name_utf8.empty() ? std::string(kDefaultFamily) : name_utf8;
    Face f;
    f.regular = Match(family, false, nullptr);
    int weight = 0;
    f.bold = Match(family, true, &weight);
    f.bold_is_real = f.bold >= 0 && f.bold != f.regular && weight >= FC_WEIGHT_DEMIBOLD;
    if (!f.bold_is_real) f.bold = f.regular;
    if (f.regular < 0) {
      if (faces.empty()) return kNoFace;
      f.regular = faces[0].regular;
      f.bold = faces[0].bold;
      f.bold_is_real = faces[0].bold_is_real;
    }
    faces.push_back(std::move(f));
    return static_cast<FaceId>(faces.size()) - 1;
  }

  const Font* FontOf(FaceId face, bool bold) const {
    if (face < 0 || static_cast<size_t>(face) >= faces.size()) return nullptr;
    int id = bold ? faces[static_cast<size_t>(face)].bold : faces[static_cast<size_t>(face)].regular;
    return id >= 0 ? fonts[static_cast<size_t>(id)].get() : nullptr;
  }

  static int AscentPx(const Font& f, int em_height) {
    return static_cast<int>(f.ascent_ratio * em_height + 0.5);
  }

  // Draws glyph `gid` of a font at an em size into `out` (horizontal
  // layout, cell coordinates). False when FreeType refuses the glyph.
  bool Render(Font& font, FT_UInt gid, int em_width, int em_height, bool embolden, GlyphRaster* out) {
    FT_Face face = font.face;
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(em_width), static_cast<FT_UInt>(em_height)) != 0) return false;
    if (FT_Load_Glyph(face, gid, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The strength FreeType's own synthetic bold uses: 1/24 em.
      FT_Pos sx = static_cast<FT_Pos>(em_width) * 64 / 24, sy = static_cast<FT_Pos>(em_height) * 64 / 24;
      FT_Outline_EmboldenXY(&slot->outline, sx, sy);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.width > 0) return false;
    out->width = static_cast<int>(bm.width);
    out->height = static_cast<int>(bm.rows);
    out->coverage.assign(static_cast<size_t>(out->width) * out->height, 0);
    const int grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
    for (int y = 0; y < out->height; ++y) {
      const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      uint8_t* dst = &out->coverage[static_cast<size_t>(y) * out->width];
      for (int x = 0; x < out->width; ++x) dst[x] = static_cast<uint8_t>(grays == 255 ? row[x] : row[x] * 255 / grays);
    }
    out->left = slot->bitmap_left;
    out->top = AscentPx(font, em_height) - slot->bitmap_top;
    out->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    return true;
  }

  std::unique_ptr<GlyphRaster> Make(const GlyphKey& k) {
    auto g = std::make_unique<GlyphRaster>();
    g->advance = k.vertical ? k.em_height : k.em_width;
    if (k.code_point == 0) return g;
    const Face& face = faces[static_cast<size_t>(k.face)];
    // The face's own font, else the default face (the config maps every name
    // to a font that may lack some characters), else the missing-glyph box.
    Font* font = fonts[static_cast<size_t>(k.bold ? face.bold : face.regular)].get();
    bool real_bold = face.bold_is_real;
    FT_UInt gid = FT_Get_Char_Index(font->face, k.code_point);
    if (gid == 0 && k.face != 0) {
      const Face& def = faces[0];
      Font* fallback = fonts[static_cast<size_t>(k.bold ? def.bold : def.regular)].get();
      FT_UInt fgid = FT_Get_Char_Index(fallback->face, k.code_point);
      if (fgid) {
        font = fallback;
        gid = fgid;
        real_bold = def.bold_is_real;
      }
    }
    g->found = gid != 0;
    const bool embolden = k.bold && !real_bold;

    // In vertical text a character takes its vertical form where the font has
    // one, stands upright if it is East Asian, and else lies on its side.
    bool upright = true;
    if (k.vertical && gid) {
      if (!font->vert_loaded) {
        font->vert = ReadVerticalForms(font->face, cp);
        font->vert_loaded = true;
      }
      auto it = font->vert.find(static_cast<uint16_t>(gid));
      if (it != font->vert.end()) gid = it->second;
      else upright = UprightInVertical(k.code_point, cp);
    }
    ++rasterized;
    GlyphRaster h;
    if (!Render(*font, gid, k.em_width, k.em_height, embolden, &h)) return g;
    if (!k.vertical) {
      h.found = g->found;
      *g = std::move(h);
      return g;
    }
    if (upright) {
      // Upright in the column: the glyph keeps its place in the em box,
      // centred across the column when it is narrower than the em.
      g->width = h.width;
      g->height = h.height;
      g->coverage = std::move(h.coverage);
      g->left = h.left + (k.em_width - h.advance) / 2;
      g->top = h.top;
      g->advance = k.em_height;
      return g;
    }
    // On its side: the horizontal glyph turned 90 degrees clockwise, its top
    // towards the right edge of a column as thick as the em height.
    g->width = h.height;
    g->height = h.width;
    g->coverage.assign(static_cast<size_t>(g->width) * g->height, 0);
    for (int y = 0; y < g->height; ++y)
      for (int x = 0; x < g->width; ++x)
        g->coverage[static_cast<size_t>(y) * g->width + x] = h.coverage[static_cast<size_t>(h.height - 1 - x) * h.width + y];
    g->left = k.em_height - (h.top + h.height);
    g->top = h.left;
    g->advance = h.advance;
    return g;
  }
};

FontRasterizer::FontRasterizer() : impl_(std::make_unique<Impl>()) {}
FontRasterizer::~FontRasterizer() = default;

bool FontRasterizer::Init(CodePage cp, std::string* error, const std::string& config_file) {
  Impl& m = *impl_;
  m.Reset();
  m.rasterized = 0;
  m.cp = cp;
  auto fail = [&](const std::string& msg) {
    if (error) *error = msg;
    m.Reset();
    return false;
  };
  std::string path = config_file.empty() ? FindFontConfigFile() : config_file;
  if (path.empty()) return fail(std::string("font configuration ") + kConfigName + " not found");
  if (FT_Init_FreeType(&m.lib) != 0) return fail("cannot start FreeType");
  // A configuration of our own, not the system one: the system maps the
  // Windows face names to fonts without CJK glyphs.
  m.config = FcConfigCreate();
  if (!m.config) return fail("cannot create a font configuration");
  if (!FcConfigParseAndLoad(m.config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue))
    return fail("cannot read the font configuration " + path);
  if (!FcConfigBuildFonts(m.config)) return fail("cannot build the font list");
  if (m.AddFace("") != 0) return fail("no font found for the default face");
  // The default face must be able to show the game's language.
  const Font* def = m.FontOf(0, false);
  const uint32_t probe = cp == CodePage::Sjis ? 0x3042 /* あ */ : 0x4F60 /* 你 */;
  if (!def || FT_Get_Char_Index(def->face, probe) == 0)
    return fail(std::string("the default font ") + (def ? def->path : std::string("?")) +
                " has no CJK glyphs (install fonts-noto-cjk)");
  m.face_by_name.emplace("", 0);
  m.ready = true;
  return true;
}

bool FontRasterizer::ready() const { return impl_->ready; }
CodePage FontRasterizer::code_page() const { return impl_->cp; }

std::string_view FontRasterizer::StripVerticalPrefix(std::string_view face_name, bool* vertical) {
  bool v = !face_name.empty() && face_name[0] == '@';
  if (vertical) *vertical = v;
  return v ? face_name.substr(1) : face_name;
}

FaceId FontRasterizer::FindFace(std::string_view face_name) {
  Impl& m = *impl_;
  if (!m.ready) return kNoFace;
  std::string utf8 = ToUtf8(StripVerticalPrefix(face_name), m.cp);
  // Windows face names are case-insensitive.
  std::string key = AsciiLower(utf8);
  auto it = m.face_by_name.find(key);
  if (it != m.face_by_name.end()) return it->second;
  FaceId id = m.AddFace(utf8);
  if (id == kNoFace) id = 0;
  m.face_by_name.emplace(key, id);
  return id;
}

const GlyphRaster* FontRasterizer::Glyph(FaceId face, int em_width, int em_height, int weight, bool vertical,
                                         uint32_t code_point) {
  Impl& m = *impl_;
  if (!m.ready || face < 0 || static_cast<size_t>(face) >= m.faces.size()) return nullptr;
  if (em_width == 0) em_width = em_height;
  if (em_width <= 0 || em_height <= 0 || em_width > 4096 || em_height > 4096) return nullptr;
  GlyphKey key{face, em_width, em_height, weight >= kBoldWeight, vertical, code_point};
  auto it = m.cache.find(key);
  if (it != m.cache.end()) return it->second.get();
  std::unique_ptr<GlyphRaster> g = m.Make(key);
  size_t bytes = g->coverage.size() + sizeof(GlyphRaster) + 64;
  if (m.cache_bytes + bytes > kCacheBudgetBytes) {
    m.cache.clear();
    m.cache_bytes = 0;
  }
  m.cache_bytes += bytes;
  return m.cache.emplace(key, std::move(g)).first->second.get();
}

int FontRasterizer::Ascent(FaceId face, int em_height, int weight) {
  const Font* f = impl_->FontOf(face, weight >= kBoldWeight);
  return f ? Impl::AscentPx(*f, em_height) : 0;
}

std::string FontRasterizer::FamilyName(FaceId face, int weight) {
  const Font* f = impl_->FontOf(face, weight >= kBoldWeight);
  return f && f->face->family_name ? std::string(f->face->family_name) : std::string();
}

std::string FontRasterizer::FontFile(FaceId face, int weight) {
  const Font* f = impl_->FontOf(face, weight >= kBoldWeight);
  return f ? f->path : std::string();
}

int FontRasterizer::FontIndex(FaceId face, int weight) {
  const Font* f = impl_->FontOf(face, weight >= kBoldWeight);
  return f ? f->index : -1;
}

bool FontRasterizer::HasBoldFont(FaceId face) {
  Impl& m = *impl_;
  return face >= 0 && static_cast<size_t>(face) < m.faces.size() && m.faces[static_cast<size_t>(face)].bold_is_real;
}

size_t FontRasterizer::rasterized_count() const { return impl_->rasterized; }
size_t FontRasterizer::cached_count() const { return impl_->cache.size(); }

void FontRasterizer::ClearCache() {
  impl_->cache.clear();
  impl_->cache_bytes = 0;
}

}  // namespace tvl
