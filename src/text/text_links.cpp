#include "text/text_links.h"

#include <algorithm>
#include <string>

#include "commands/command_table.h"
#include "core/engine.h"
#include "graphics/buttons.h"
#include "script/readers.h"
#include "script/variables.h"
#include "text/glyph_renderer.h"

namespace tvl {

namespace {

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The right edge of the text lines: origin x + cell width x characters per line.
int64_t LineRight(const Engine& e) {
  return int64_t{e.text.window.origin_x} + int64_t{e.text.window.cell_w} * e.text_cursor.chars_per_line;
}

// A link whose end lies left of its start went on in the next line; an
// empty link ("<>") ends one pixel left of its start too, but covers no text.
bool Wrapped(const TextLink& l) { return l.end_x < l.start_x && !l.text.empty(); }

// Draws part of a link text at (x, y) as absolute pixels. A position of 0
// would mean the grid, so it is drawn one pixel further in.
void DrawAt(Engine& e, std::string_view text, int64_t x, int64_t y, uint32_t rgb) {
  if (text.empty()) return;
  int column = -std::max<int32_t>(Sat(x), 1);
  int line = -std::max<int32_t>(Sat(y), 1);
  DrawPositionedString(e, text, &column, &line, rgb);
}

}  // namespace

void RedrawLink(Engine& e, int j, bool active) {
  const std::vector<TextLink>& links = e.text_engine.links;
  if (j < 0 || static_cast<size_t>(j) >= links.size()) return;
  const TextLink& link = links[static_cast<size_t>(j)];
  const TextWindowSettings& w = e.text.window;
  const uint32_t rgb = static_cast<uint32_t>(active ? w.link_active_color : w.link_color) & 0xFFFFFF;
  if (!Wrapped(link)) {
    DrawAt(e, link.text, link.start_x, link.start_y, rgb);
    return;
  }
  // Wrapped: the cells that fit before the right edge, then the rest at the
  // start of the next line.
  const int64_t room = w.cell_w > 0 ? (LineRight(e) - link.start_x) / w.cell_w : 0;
  const size_t first = static_cast<size_t>(std::clamp<int64_t>(room, 0, static_cast<int64_t>(link.text.size()) / 2)) * 2;
  DrawAt(e, std::string_view(link.text).substr(0, first), link.start_x, link.start_y, rgb);
  DrawAt(e, std::string_view(link.text).substr(first), w.origin_x, int64_t{link.start_y} + w.cell_h, rgb);
}

bool LinkHit(const Engine& e, int j, int x, int y) {
  const std::vector<TextLink>& links = e.text_engine.links;
  if (j < 0 || static_cast<size_t>(j) >= links.size()) return false;
  const TextLink& l = links[static_cast<size_t>(j)];
  const TextWindowSettings& w = e.text.window;
  const int64_t sy = l.start_y, ch = w.cell_h;
  if (!Wrapped(l)) return l.start_x < x && x < l.end_x && sy < y && y < sy + ch;
  return (l.start_x < x && x < LineRight(e) && sy < y && y < sy + ch) ||
         (w.origin_x < x && x < l.end_x && sy + ch < y && y < sy + 2 * ch);
}

int LinkAt(Engine& e, int x, int y, int32_t min_id) {
  const std::vector<TextLink>& links = e.text_engine.links;
  int hit = -1;
  for (size_t j = 0; j < links.size(); ++j)
    if (links[j].id > min_id && LinkHit(e, static_cast<int>(j), x, y)) hit = static_cast<int>(j);
  return hit;
}

namespace {

// ------------------------------------------------------------- commands

int32_t NumVarArg(Engine& e, const char* text) { return ReadNumVarRef(e, "语法错误", text); }

void CmdTextbtnstart(Engine& e) { e.text_engine.link_base = ReadNumberArg(e); }

void CmdTextbtnwait(Engine& e) {
  const int32_t v = NumVarArg(e, "textbtnwaitの第一引数は数字変数です。");
  StoreNum(e, v, ButtonWait(e, true, false));
}

void CmdSelectbtnwait(Engine& e) {
  const int32_t v = NumVarArg(e, "textbtnwaitの第一引数は数字変数です。");
  StoreNum(e, v, ButtonWait(e, true, true));
}

void CmdTbtnwait(Engine& e) {
  const int32_t v = NumVarArg(e, "tbtnwaitの第一引数は数字変数です。");
  StoreNum(e, v, 0);
  e.text_engine.links.clear();
}

void CmdErasetextbtn(Engine& e) {
  for (size_t j = 0; j < e.text_engine.links.size(); ++j) RedrawLink(e, static_cast<int>(j), false);
}

void CmdTextbtnoff(Engine& e) { e.buttons.text_link_mode = false; }

void CmdGettextbtnstr(Engine& e) {
  const int32_t v = ReadStrVarRef(e, "语法错误", "gettextbtnstrの第１引数は文字変数です。");
  ExpectComma(e);
  const int32_t id = ReadNumberArg(e);
  std::string text;
  for (const TextLink& l : e.text_engine.links) {
    if (l.id == id) {
      text = l.text;
      break;
    }
  }
  StrVar(e, v) = std::move(text);
}

void CmdTextexbtn(Engine& e) {
  const int32_t id = ReadNumberArg(e);
  ExpectComma(e);
  std::string s;
  ReadStringArg(e, &s);
  for (TextLink& l : e.text_engine.links)
    if (l.id == id) l.slot = s;
}

void CmdGetnextline(Engine& e) {
  const char* text = "getnextlineの第１，２引数は数字変数です。";
  const int32_t vx = NumVarArg(e, text);
  ExpectComma(e);
  const int32_t vy = NumVarArg(e, text);
  const TextWindowSettings& w = e.text.window;
  StoreNum(e, vx, w.origin_x);
  StoreNum(e, vy, Sat(int64_t{w.origin_y} + (int64_t{e.text_cursor.line} + 1) * w.cell_h));
}

}  // namespace

void RegisterTextLinkCommands(CommandTable& t) {
  static const CommandDef kDefs[] = {
      {"textbtnstart", CmdTextbtnstart}, {"textbtnwait", CmdTextbtnwait},     {"selectbtnwait", CmdSelectbtnwait},
      {"tbtnwait", CmdTbtnwait},         {"erasetextbtn", CmdErasetextbtn},   {"textbtnoff", CmdTextbtnoff},
      {"gettextbtnstr", CmdGettextbtnstr}, {"textexbtn", CmdTextexbtn},      {"getnextline", CmdGetnextline},
  };
  t.Add(kDefs);
}

}  // namespace tvl
