// The button commands: btndef, btn, spbtn, existspbtn, cellcheckspbtn,
// spbtn2, exbtn, cellcheckexbtn, exbtn_d, spstr, delbtn, btncancel,
// maskbtn, getmouseover, btnarea, btndown, btn0down, transbtn, spclclk,
// btnnowindowerase, btntime, btntimer, btntime2, btnwait, btnwait2,
// getbtntimer, blt, and the report switches usewheel and useescspc.
// None of them runs the text-window hide step.
#include <algorithm>
#include <climits>
#include <cstring>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/buttons.h"
#include "graphics/image.h"
#include "script/readers.h"
#include "script/variables.h"

namespace tvl {
namespace {

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void CmdBtndef(Engine& e) {
  ButtonState& bs = e.buttons;
  const int32_t at = e.script.pos;
  const uint8_t c = SkipBlanks(e);
  bool clear = false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    std::string word;
    ReadWord(e, &word);
    clear = word == "clear";
    if (!clear) e.script.pos = at;  // a string alias: read as a string
  }
  std::string name;
  if (!clear) ReadStringArg(e, &name);
  ResetButtonSettings(e);
  if (clear) return;
  if (name.empty()) {
    ReleaseImage(bs.picture);
    bs.picture_name.clear();
    return;
  }
  bs.picture_name = name;
  LoadImage(e, bs.picture, name);
  JoinAlphaLayout(bs.picture);  // buttons copy rectangles of the whole picture
}

void CmdBtn(Engine& e) {
  int32_t v[7];
  for (int i = 0; i < 7; ++i) {
    if (i > 0) ExpectComma(e);
    v[i] = ReadNumberArg(e);
  }
  Button b;
  b.id = v[0];
  b.kind = ButtonKind::Image;
  b.left = v[1];
  b.top = v[2];
  b.width = v[3];
  b.height = v[4];
  b.src_x = v[5];
  b.src_y = v[6];
  AddButton(e, std::move(b));
}

// A button over sprite n's current place and size.
Button SpriteButton(const Sprite& s, int32_t n, int32_t id, ButtonKind kind) {
  Button b;
  b.id = id;
  b.kind = kind;
  b.left = s.x;
  b.top = s.y;
  b.width = CellWidth(s.image);
  b.height = s.image.height();
  b.sprite = n;
  return b;
}

// The defined sprite n, or nullptr (also outside the sprite table).
const Sprite* DefinedSprite(Engine& e, int32_t n) {
  if (n < 0 || n >= kSpriteCount) return nullptr;
  const Sprite& s = e.graphics.sprites[static_cast<size_t>(n)];
  return s.spec.empty() ? nullptr : &s;
}

// spbtn, existspbtn, cellcheckspbtn, exbtn, cellcheckexbtn: a sprite that
// does not exist (or has fewer than min_cells cells) gives no button.
void AddSpriteButton(Engine& e, ButtonKind kind, int32_t min_cells) {
  const int32_t n = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t id = ReadNumberArg(e);
  std::string state;
  if (kind == ButtonKind::ExtSprite) {
    ExpectComma(e);
    ReadStringArg(e, &state);
  }
  const Sprite* s = DefinedSprite(e, n);
  if (!s || s->image.cell_count < min_cells) return;
  Button b = SpriteButton(*s, n, id, kind);
  b.state = std::move(state);
  AddButton(e, std::move(b));
}

void CmdSpbtn(Engine& e) { AddSpriteButton(e, ButtonKind::Sprite, 0); }
void CmdCellcheckspbtn(Engine& e) { AddSpriteButton(e, ButtonKind::Sprite, 2); }
void CmdExbtn(Engine& e) { AddSpriteButton(e, ButtonKind::ExtSprite, 0); }
void CmdCellcheckexbtn(Engine& e) { AddSpriteButton(e, ButtonKind::ExtSprite, 2); }

// spbtn2: no existence check; replaces the first button with the same id.
void CmdSpbtn2(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t id = ReadNumberArg(e);
  if (n < 0 || n >= kSpriteCount) return;
  Button b = SpriteButton(e.graphics.sprites[static_cast<size_t>(n)], n, id, ButtonKind::Sprite);
  for (Button& old : e.buttons.table) {
    if (old.id != id) continue;
    b.right = Sat(int64_t{b.left} + b.width - 1);
    b.bottom = Sat(int64_t{b.top} + b.height - 1);
    old = std::move(b);
    return;
  }
  AddButton(e, std::move(b));
}

void CmdExbtnD(Engine& e) { ReadStringArg(e, &e.buttons.default_state); }

void CmdSpstr(Engine& e) {
  std::string s;
  ReadStringArg(e, &s);
  ApplyButtonString(e, s);
}

// Moves the buttons' left edge to 999 (the right edge stays).
void CmdDelbtn(Engine& e) {
  const int32_t id = ReadNumberArg(e);
  for (Button& b : e.buttons.table)
    if (b.id == id) b.left = 999;
}

void CmdBtncancel(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  std::vector<Button>& t = e.buttons.table;
  const int64_t keep = std::clamp<int64_t>(static_cast<int64_t>(t.size()) - n, 0, static_cast<int64_t>(t.size()));
  t.resize(static_cast<size_t>(keep));
}

void CmdMaskbtn(Engine& e) { e.buttons.mask_threshold = ReadNumberArg(e); }

void CmdGetmouseover(Engine& e) {
  const int32_t lo = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t hi = ReadNumberArg(e);
  e.buttons.hover_min = lo;
  e.buttons.hover_max = hi;
}

void CmdBtnarea(Engine& e) { e.buttons.pointer_band = ReadNumberArg(e); }
void CmdBtndown(Engine& e) { e.buttons.press_mode = ReadNumberArg(e); }
void CmdBtn0down(Engine& e) { e.buttons.press_mode = kPressModeButton0; }
void CmdTransbtn(Engine& e) { e.buttons.transparent_hit = true; }
void CmdSpclclk(Engine& e) { e.buttons.space_click = true; }
void CmdBtnnowindowerase(Engine& e) { e.buttons.keep_window = true; }
void CmdUsewheel(Engine& e) { e.buttons.wheel_reports = true; }
void CmdUseescspc(Engine& e) { e.buttons.esc_space_reports = true; }

void SetTimeout(Engine& e, bool wait_voice) {
  e.buttons.timeout = ReadNumberArg(e);
  e.buttons.wait_voice = wait_voice;
}
void CmdBtntime(Engine& e) { SetTimeout(e, false); }
void CmdBtntime2(Engine& e) { SetTimeout(e, true); }

void CmdBtnwait(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "btnwaitの第一引数は数字変数です。");
  const int32_t result = ButtonWait(e, false, false);
  StoreNum(e, v, result);
  if (result > 0) {
    ReleaseImage(e.buttons.picture);
    e.buttons.table.clear();
  }
}

void CmdBtnwait2(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "btnwaitの第一引数は数字変数です。");
  StoreNum(e, v, ButtonWait(e, false, false));
}

void CmdGetbtntimer(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "getbtntimerの第一引数は数字変数です。");
  StoreNum(e, v, e.buttons.timer_value);
}

// Stretches (sx, sy, sw, sh) of the btndef picture onto (x, y, w, h) of the
// window only: the display surface keeps its picture, so the next repaint
// removes it.
void CmdBlt(Engine& e) {
  int32_t v[8];
  for (int i = 0; i < 6; ++i) {
    if (i > 0) ExpectComma(e);
    v[i] = ReadNumberArg(e);
  }
  v[6] = v[2];
  v[7] = v[3];
  if (PeekComma(e)) {
    ExpectComma(e);
    v[6] = ReadNumberArg(e);
    ExpectComma(e);
    v[7] = ReadNumberArg(e);
  }
  const int64_t x = v[0], y = v[1], w = v[2], h = v[3], sx = v[4], sy = v[5], sw = v[6], sh = v[7];
  const ImageRecord& pic = e.buttons.picture;
  Surface& d = e.display;
  if (!pic.has_surface || !pic.surface.Valid() || !d.Valid() || d.bits != 24 || !e.host) return;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
  const int64_t r = std::min<int64_t>(x + w, d.width), b = std::min<int64_t>(y + h, d.height);
  if (l >= r || t >= b) return;
  const Rect area{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)};
  // The display surface under the area, put back after the window got it.
  const size_t row_bytes = static_cast<size_t>(area.w) * 3;
  std::vector<uint8_t> saved(row_bytes * static_cast<size_t>(area.h));
  for (int row = 0; row < area.h; ++row)
    std::memcpy(saved.data() + row_bytes * row, d.Row(area.y + row) + area.x * 3, row_bytes);
  const Surface& src = pic.surface;
  for (int64_t py = t; py < b; ++py) {
    const int64_t qy = sy + (py - y) * sh / h;
    uint8_t* out = d.Row(static_cast<int>(py));
    for (int64_t px = l; px < r; ++px) {
      const int64_t qx = sx + (px - x) * sw / w;
      uint8_t bgr[3] = {0, 0, 0};
      if (qx >= 0 && qy >= 0 && qx < src.width && qy < src.height)
        PixelBgr(src, static_cast<int>(qx), static_cast<int>(qy), bgr);
      std::memcpy(out + px * 3, bgr, 3);
    }
  }
  e.host->Present(d, area);
  for (int row = 0; row < area.h; ++row)
    std::memcpy(d.Row(area.y + row) + area.x * 3, saved.data() + row_bytes * row, row_bytes);
}

constexpr CommandDef kButtonCommands[] = {
    {"btndef", CmdBtndef},
    {"btn", CmdBtn},
    {"spbtn", CmdSpbtn},
    {"existspbtn", CmdSpbtn},
    {"cellcheckspbtn", CmdCellcheckspbtn},
    {"spbtn2", CmdSpbtn2},
    {"exbtn", CmdExbtn},
    {"cellcheckexbtn", CmdCellcheckexbtn},
    {"exbtn_d", CmdExbtnD},
    {"spstr", CmdSpstr},
    {"delbtn", CmdDelbtn},
    {"btncancel", CmdBtncancel},
    {"maskbtn", CmdMaskbtn},
    {"getmouseover", CmdGetmouseover},
    {"btnarea", CmdBtnarea},
    {"btndown", CmdBtndown},
    {"btn0down", CmdBtn0down},
    {"transbtn", CmdTransbtn},
    {"spclclk", CmdSpclclk},
    {"btnnowindowerase", CmdBtnnowindowerase},
    {"btntime", CmdBtntime},
    {"btntimer", CmdBtntime},
    {"btntime2", CmdBtntime2},
    {"btnwait", CmdBtnwait},
    {"btnwait2", CmdBtnwait2},
    {"getbtntimer", CmdGetbtntimer},
    {"blt", CmdBlt},
    {"usewheel", CmdUsewheel},
    {"useescspc", CmdUseescspc},
};

}  // namespace

void RegisterButtonCommands(CommandTable& t) { t.Add(kButtonCommands); }

}  // namespace tvl
