#include "core/author_aids.h"

#include <cstdio>
#include <vector>

#include "core/engine.h"
#include "graphics/image.h"
#include "persist/persistent_files.h"
#include "platform/image_codecs.h"
#include "platform/os.h"
#include "text/glyph_renderer.h"

namespace tvl {

void ReportOnce(Engine& e, const std::string& key, const std::string& line) {
  // The key, not the text, decides what counts as a repeat; callers prefix it ("picture:",
  // "command:") so that a picture and a command of the same name don't silence each other.
  if (!e.author.reported.insert(key).second) return;
  std::fprintf(stderr, "torvellan: %s\n", line.c_str());
  std::fflush(stderr);
}

namespace {

constexpr uint32_t kMagenta = 0xff00ff;
constexpr uint32_t kDarkMagenta = 0xb000b0;
constexpr uint32_t kLabelColour = 0xffffff;
constexpr uint32_t kBorderColour = 0x000000;

// Writes the name on the picture in cells of the engine's font, line after
// line from the top-left corner, as far as it fits.
void DrawName(Engine& e, Surface& s, int x0, int y0, int w, int h, std::string_view name) {
  if (w < 8 || h < 8) return;
  // A quarter of the height, held between 8 and 16: h = 40 gives 10, h = 240 gives 16.
  const int size = std::max(8, std::min(16, h / 4));
  GlyphFont font = MakeGlyphFont(e, "", size, size, false, false);
  if (font.face == kNoFace || !GlyphSizeOk(font, true)) return;
  std::vector<uint8_t> cov(static_cast<size_t>(font.width) * font.height);
  ClipBox clip{x0, y0, x0 + w - 1, y0 + h - 1};
  const int half = font.width / 2;
  int x = x0 + 2, y = y0 + 2;
  for (size_t i = 0; i < name.size();) {
    char cell[3] = {name[i], 0, 0};
    size_t len = 1;
    // A double-byte character stays in one cell and is never split by a line wrap; a lead byte
    // that ends the name is drawn as a single byte.
    if (IsLeadByte(static_cast<uint8_t>(name[i]), e.code_page) && i + 1 < name.size()) {
      cell[1] = name[i + 1];
      len = 2;
    }
    const int advance = len == 2 ? font.width : half;
    if (x + advance > x0 + w - 2) {
      x = x0 + 2;
      y += font.height;
    }
    if (y + font.height > y0 + h - 2) return;
    // One buffer serves every cell, so the previous glyph's coverage is cleared first.
    std::fill(cov.begin(), cov.end(), 0);
    CellCoverage(e, font, cell, true, cov.data());
    BlendGlyph(s, clip, x, y, cov.data(), font.width, font.height, kLabelColour, ShadowRule{});
    x += advance;
    i += len;
  }
}

}  // namespace

void MakePlaceholderPicture(Engine& e, ImageRecord& r, std::string_view file) {
  ReportOnce(e, "picture:" + std::string(file),
             "picture " + CpText(e, file) + " not found: a placeholder stands in (--placeholders)");
  int cw, ch;
  if (e.author.loading_background) {
    cw = e.screen_width;
    ch = e.screen_height;
  } else {
    cw = std::max(32, e.screen_width / 4);
    ch = std::max(32, e.screen_height / 2);
  }
  const int cells = std::max(1, r.cell_count);
  const bool alpha = r.trans_mode == kTransAlpha;
  // In alpha mode each cell is a colour half followed by a mask half of equal width. On a 640x480
  // screen, a two-cell alpha sprite has cw = 160, ch = 240 and full = 320, so the surface is 640
  // wide.
  const int full = alpha ? 2 * cw : cw;
  CreateSurface(r, full * cells, ch, 24);
  Surface& s = r.surface;
  // A black border (the colour-key modes take the corner pixel, so it is
  // what turns transparent), a white frame inside it, then the body: full
  // magenta for a background, a darker one for the pictures over it.
  s.Fill(kBorderColour);
  const uint32_t body = e.author.loading_background ? kMagenta : kDarkMagenta;
  auto put = [&](int x, int y, uint32_t rgb) {
    // Pixels are stored blue, green, red.
    uint8_t* p = s.Row(y) + 3 * x;
    p[0] = rgb & 0xff;
    p[1] = (rgb >> 8) & 0xff;
    p[2] = (rgb >> 16) & 0xff;
  };
  for (int c = 0; c < cells; ++c) {
    const int x0 = c * full;
    for (int y = 1; y + 1 < ch; ++y)
      for (int x = x0 + 1; x < x0 + cw - 1; ++x) {
        const bool frame = y == 1 || y == ch - 2 || x == x0 + 1 || x == x0 + cw - 2;
        put(x, y, frame ? kLabelColour : body);
      }
    // The mask half stays black: opaque.
    std::string label(file);
    if (cells > 1) label += " #" + std::to_string(c);
    DrawName(e, s, x0 + 2, 2, cw - 4, ch - 4, label);
  }
}

// Moves the read position to the end of the statement but leaves the terminator (':', newline or
// the final 0) unread. The key holds only the command name, so later uses of it are skipped
// silently.
void SkipUnknownCommand(Engine& e, const char* name) {
  ScriptState& s = e.script;
  ScriptPosition where = LocateScriptPosition(e, s.pos);
  ReportOnce(e, std::string("command:") + name,
             Format("%s line %d: unknown command \"%s\" skipped (--lenient)", ScriptFileName(e, where.file).c_str(),
                    where.line, CpText(e, name).c_str()));
  bool quoted = false;
  for (;;) {
    const uint8_t c = s.Cur();
    // Tested before the quote state, so an unclosed quote cannot swallow the following lines.
    if (c == 0 || c == '\n') return;
    if (!quoted && c == ':') return;
    if (!quoted && c == ';') {
      // A comment runs to the line's end.
      while (s.Cur() != 0 && s.Cur() != '\n') ++s.pos;
      return;
    }
    if (c == '"') quoted = !quoted;
    ++s.pos;
  }
}

std::string LabelAt(const Engine& e, int32_t pos) {
  // Labels are indexed in script order.
  const auto& labels = e.script.labels;
  size_t lo = 0, hi = labels.size();
  // Finds the first label beyond pos; the one before it contains pos. With labels at 10, 50 and 90
  // and pos = 50, lo ends at 2 and labels[1] is returned; a pos below 10 gives "".
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (labels[mid].pos <= pos) lo = mid + 1;
    else hi = mid;
  }
  return lo == 0 ? std::string() : labels[lo - 1].name;
}

static std::string DecoratedTitle(const Engine& e, const std::string& utf8) {
  return e.options.author ? (utf8.empty() ? "[author]" : utf8 + " [author]") : utf8;
}

void SetGameTitle(Engine& e, const std::string& utf8) {
  AuthorState& a = e.author;
  a.title = utf8;
  a.title_set = true;
  if (!e.host || a.note_shown) return;  // the note goes first; the title follows it
  e.host->SetTitle(DecoratedTitle(e, utf8));
}

void ShowTitleNote(Engine& e, const std::string& utf8) {
  if (!e.host) return;
  constexpr uint32_t kNoteMs = 3000;
  e.author.note_shown = true;
  e.author.note_until = e.clock().NowMs() + kNoteMs;
  e.host->SetTitle(utf8);
}

void ExpireTitleNote(Engine& e) {
  AuthorState& a = e.author;
  if (!a.note_shown || !e.host) return;
  // The signed difference stays correct when the millisecond counter wraps between showing the
  // note and its deadline.
  if (static_cast<int32_t>(e.clock().NowMs() - a.note_until) < 0) return;
  a.note_shown = false;
  // title_set tells a title deliberately set to empty from one never set; only the latter falls
  // back to the caption.
  e.host->SetTitle(DecoratedTitle(e, a.title_set ? a.title : CpText(e, e.settings.caption)));
}

std::string SaveScreenshot(Engine& e) {
  Surface picture;
  // The window's own picture is preferred; without a host, or when it supplies none, the engine's
  // display surface is used.
  if (!e.host || !e.host->WindowPicture(&picture) || !picture.Valid()) picture = e.display;
  if (!picture.Valid() || picture.bits != 24) {
    std::fprintf(stderr, "torvellan: screenshot: there is no picture yet\n");
    return {};
  }
  std::vector<uint8_t> png;
  if (!EncodePng(picture, {}, &png)) {
    std::fprintf(stderr, "torvellan: screenshot: the picture cannot be encoded\n");
    return {};
  }
  const LocalDateTime t = GetLocalDateTime();
  const std::string stamp = Format("%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  // Never over an earlier screenshot: a second one in the same second is numbered.
  std::string name;
  for (int n = 0; n < 1000; ++n) {
    name = InSaveDir(e, std::string("screenshots\\") + stamp + (n ? "-" + std::to_string(n) : "") + ".png");
    // An empty host path is taken to mean that the name is free. The first try has no suffix, the
    // next ones end in "-1", "-2" and so on.
    if (SaveFileHostPath(e, name).empty()) break;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (!WriteSaveFile(e, name, bytes)) return {};
  std::string path = SaveFileHostPath(e, name);
  return path.empty() ? name : path;
}

// Never returns: the label is stored before the throw, with "start" used when the position lies
// before the first label.
void RequestReload(Engine& e) {
  e.author.start_label = LabelAt(e, e.script.pos);
  if (e.author.start_label.empty()) e.author.start_label = "start";
  throw ScriptReload{};
}

}  // namespace tvl
