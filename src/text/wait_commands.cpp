// The commands of the waits, timers and input modes: click, clickpos,
// clickclear, lrclick, wait, delay, resettimer, waittimer, gettimer,
// autoclick, automode, automode_time, automode_time2, skipoff, isskip,
// isdown, kidokuskip, kidokumode, setcursor, abssetcursor, getcursorpos,
// getmousepos, movemousecursor, mousecursor, getjoypad, rmode, roff,
// escoutcursor and the key reports of the button wait (getenter, gettab,
// getfunction, getinsert, getzxc, getcursor, getskipoff).
#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/bmp.h"
#include "graphics/image.h"
#include "persist/read_flags.h"
#include "platform/files.h"
#include "platform/image_codecs.h"
#include "platform/os.h"
#include "script/readers.h"
#include "script/variables.h"
#include "text/click_wait.h"
#include "text/text_window.h"

namespace tvl {

// ----------------------------------------------------- pointer pictures

namespace {

// Assembles the value byte by byte, so it works at unaligned offsets and on either byte order.
// Each byte is widened before its shift, since 0x80 or more shifted by 24 would overflow an int.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Bounds each side of an embedded picture before a surface is made for it. 256 is also the largest
// side an icon directory entry can state.
constexpr int kPointerMaxSide = 256;

// One image of an icon directory: a PNG, or a DIB whose height counts the
// colour rows and the AND-mask rows together.
bool DecodeIconImage(const uint8_t* data, size_t size, Surface* out) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
    Surface colour;
    std::vector<uint8_t> alpha;
    // PixelBgr below fills the three colour bytes only, so the alpha byte is set separately. A PNG
    // that yields no alpha plane becomes fully opaque.
    if (!DecodePng(data, size, &colour, &alpha)) return false;
    if (colour.width > kPointerMaxSide || colour.height > kPointerMaxSide) return false;
    out->CreateBits(colour.width, colour.height, 32);
    for (int y = 0; y < colour.height; ++y)
      for (int x = 0; x < colour.width; ++x) {
        uint8_t* p = out->Row(y) + x * 4;
        PixelBgr(colour, x, y, p);
        p[3] = alpha.empty() ? 255 : alpha[static_cast<size_t>(y) * colour.width + x];
      }
    return true;
  }
  // Every fixed field read below, up to the palette count at offset 32, lies within the 40-byte
  // DIB header, so this check has to come before those reads.
  if (size < 40) return false;
  const uint32_t header = U32(data);
  if (header < 40 || header > size) return false;
  const int32_t width = static_cast<int32_t>(U32(data + 4));
  // The stored height covers both the colour and the mask rows, so a 32-pixel icon states 64 and
  // gives a height of 32. A negative or top-down height is refused by the test on the range.
  const int32_t both = static_cast<int32_t>(U32(data + 8));
  const int bits = U16(data + 14);
  const uint32_t used = U32(data + 32);
  if (width <= 0 || width > kPointerMaxSide || both < 2 || both > 2 * kPointerMaxSide) return false;
  const int32_t height = both / 2;
  // The DIB as a BMP file of the colour rows only, for the BMP reader.
  std::vector<uint8_t> bmp(14 + size);
  // Only the signature is filled in. The other 12 bytes of the file header, pixel offset included,
  // stay zero from the vector's construction.
  bmp[0] = 'B';
  bmp[1] = 'M';
  std::memcpy(bmp.data() + 14, data, size);
  // Halves the height in the copy, so that the BMP reader does not take the mask rows for picture
  // rows. At most 256 remains, which fits in the two low bytes: 256 is written as 0, 1, 0, 0.
  bmp[14 + 8] = static_cast<uint8_t>(height);
  bmp[14 + 9] = static_cast<uint8_t>(height >> 8);
  bmp[14 + 10] = bmp[14 + 11] = 0;
  Surface colour;
  if (!DecodeBmp(bmp.data(), bmp.size(), &colour, nullptr)) return false;
  // A palette count of 0 means the full palette for depths up to 8 bits: 8 bits give 256 entries,
  // or 1024 bytes. Deeper pictures then have none.
  const uint64_t entries = used != 0 ? used : (bits <= 8 ? (uint64_t{1} << bits) : 0);
  // The mask follows header, palette and colour rows. The sum is kept in 64 bits because the
  // palette count comes straight from the file and could wrap a 32-bit value.
  const uint64_t mask_at = header + entries * 4 + uint64_t(colour.stride) * height;
  // Mask rows hold one bit per pixel, padded to 4 bytes: a width of 32 takes 4 bytes, a width of
  // 33 takes 8.
  const size_t mask_stride = static_cast<size_t>((width + 31) / 32) * 4;
  // A mask cut short by the end of the data is ignored as a whole, and the picture is then opaque
  // unless it has its own alpha.
  const bool has_mask = mask_at + mask_stride * height <= size;
  bool any_alpha = false;
  // Some 32-bit icons leave the fourth byte at zero throughout. Taking that as alpha would make
  // them invisible, so one non-zero value is required before the alpha is used instead of the
  // mask.
  if (bits == 32)
    for (int y = 0; y < height && !any_alpha; ++y)
      for (int x = 0; x < width && !any_alpha; ++x) any_alpha = colour.Row(y)[x * 4 + 3] != 0;
  out->CreateBits(width, height, 32);
  for (int y = 0; y < height; ++y) {
    // Mask rows are stored bottom-up, so the top row of the picture, y = 0, uses the last one.
    const uint8_t* mask_row = has_mask ? data + mask_at + mask_stride * (height - 1 - y) : nullptr;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = out->Row(y) + x * 4;
      PixelBgr(colour, x, y, p);
      if (any_alpha) {
        p[3] = colour.Row(y)[x * 4 + 3];
      } else {
        // The leftmost pixel is the highest bit of its byte: x = 10 reads bit 5 of byte 1. A set
        // bit means transparent.
        const bool clear = mask_row && ((mask_row[x / 8] >> (7 - x % 8)) & 1);
        p[3] = clear ? 0 : 255;
      }
    }
  }
  return true;
}

// The first "icon" chunk of an animated pointer (RIFF "ACON"), searched in
// the top level and inside LIST chunks.
bool FirstAniFrame(const uint8_t* data, size_t size, const uint8_t** frame, size_t* frame_size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "ACON", 4) != 0) return false;
  struct Range {
    size_t at, end;
  };
  // Walks the chunks with two ranges, the file body and one LIST inside it. The end is the smaller
  // of the real size and the size stated by RIFF, so a false length cannot lead past the data.
  Range stack[2] = {{12, std::min<size_t>(size, size_t{8} + U32(data + 4))}, {0, 0}};
  int depth = 0;
  while (depth >= 0) {
    Range& r = stack[depth];
    // Fewer than 8 bytes cannot hold a chunk header, so this range is finished and the walk
    // returns to the outer one, or ends.
    if (r.at + 8 > r.end) {
      --depth;
      continue;
    }
    const uint8_t* c = data + r.at;
    const uint64_t len = U32(c + 4);
    const size_t body = r.at + 8;
    const size_t end = static_cast<size_t>(std::min<uint64_t>(body + len, r.end));
    // Moves past the chunk before it is examined, so that the walk goes on behind a LIST after its
    // contents. Chunks are padded to even length: a length of 5 advances the position by 6.
    r.at = static_cast<size_t>(std::min<uint64_t>(body + len + (len & 1), r.end));
    if (std::memcmp(c, "icon", 4) == 0) {
      *frame = data + body;
      *frame_size = end - body;
      return true;
    }
    // Skips the 4-byte list type to reach the inner chunks. Lists are entered from the top level
    // only, which keeps the depth within the two stack entries.
    if (std::memcmp(c, "LIST", 4) == 0 && depth == 0 && end >= body + 4) stack[++depth] = {body + 4, end};
  }
  return false;
}

}  // namespace

// Resets the outputs first, then unwraps an animated pointer to its first frame, which is itself
// an icon or cursor file and goes through the same directory search. On failure the caller gets
// false and a hot spot of 0, 0.
bool DecodePointerFile(const uint8_t* data, size_t size, Surface* out, int* hot_x, int* hot_y) {
  *out = Surface();
  *hot_x = *hot_y = 0;
  const uint8_t* frame = nullptr;
  size_t frame_size = 0;
  if (FirstAniFrame(data, size, &frame, &frame_size)) {
    data = frame;
    size = frame_size;
  }
  // An icon file starts with a zero word and then type 1 for icons or 2 for cursors.
  if (size < 6 || U16(data) != 0 || (U16(data + 2) != 1 && U16(data + 2) != 2)) return false;
  const bool cursor = U16(data + 2) == 2;
  const size_t count = U16(data + 4);
  if (count == 0 || 6 + count * 16 > size) return false;
  // The largest image of the directory.
  size_t best = count;
  // Starting below zero lets any usable entry win. Only a strictly larger area replaces it, so the
  // first of several equal sizes is kept.
  int best_area = -1;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = data + 6 + i * 16;
    // A side is stored in one byte, and 0 stands for 256.
    const int w = d[0] ? d[0] : 256, h = d[1] ? d[1] : 256;
    const uint64_t len = U32(d + 8), at = U32(d + 12);
    // Entries that are empty or reach beyond the file are passed over, so a damaged one does not
    // spoil the others. The sum is made in 64 bits and cannot wrap.
    if (at + len > size || len == 0) continue;
    if (w * h > best_area) {
      best_area = w * h;
      best = i;
    }
  }
  // The index is still the entry count, meaning that no entry was usable.
  if (best == count) return false;
  const uint8_t* d = data + 6 + best * 16;
  if (!DecodeIconImage(data + U32(d + 12), U32(d + 8), out)) return false;
  // Only cursor entries carry a hot spot in these two words. It is held inside the decoded
  // picture, so 40 in a 32-pixel picture becomes 31.
  if (cursor) {
    *hot_x = std::min<int>(U16(d + 4), out->width - 1);
    *hot_y = std::min<int>(U16(d + 6), out->height - 1);
  }
  return true;
}

namespace {

// ---------------------------------------------------------------- helpers

void StoreVar(Engine& e, int32_t var, int32_t value) { StoreNum(e, var, value); }

// Gives the reference to a numeric variable, not its value. Commands resolve their targets with it
// while reading arguments and fill them later through StoreVar.
int32_t NumVarArg(Engine& e, const char* text) { return ReadNumVarRef(e, "语法错误", text); }

// Negative times count as 0, because the conversion to unsigned would otherwise turn -1 into a
// wait of about 49 days.
uint32_t DelayArg(Engine& e) {
  const int32_t ms = ReadNumberArg(e);
  return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

// ---------------------------------------------------------- click waits

void RunClickCommand(Engine& e) {
  // The right-click mode is set to -2, the value roff uses, for the length of the wait. It is put
  // back before a pending GameReset runs, so that the restore cannot overwrite what the reset
  // sets.
  WalkerState& w = e.walker;
  const int saved = w.rmode;
  w.rmode = -2;
  e.waits.cursor_selector = 0;
  ClickWait(e);
  w.rmode = saved;
  if (w.reset_pending) GameReset(e);
  ClearWaitCancel(e);
}

void CmdClick(Engine& e) { RunClickCommand(e); }

// Both variables are read before the wait, so a wrong argument is reported at once and not after
// the click.
void CmdClickpos(Engine& e) {
  const int32_t x = NumVarArg(e, "clickposの第一引数は数字変数です。");
  ExpectComma(e);
  const int32_t y = NumVarArg(e, "clickposの第ニ引数は数字変数です。");
  RunClickCommand(e);
  StoreVar(e, x, e.input.click_x);
  StoreVar(e, y, e.input.click_y);
}

void CmdClickclear(Engine& e) { e.input.click_x = e.input.click_y = -1; }

void CmdLrclick(Engine& e) { e.ret.num = WaitLeftOrRightClick(e) ? 1 : 0; }

void CmdWait(Engine& e) { TimedDelay(e, DelayArg(e), false); }
void CmdDelay(Engine& e) { TimedDelay(e, DelayArg(e), true); }

// ---------------------------------------------------------------- timer

void CmdResettimer(Engine& e) { e.waits.timer_base = e.clock().NowMs(); }

void CmdWaittimer(Engine& e) { WaitTimer(e, ReadNumberArg(e)); }

void CmdGettimer(Engine& e) {
  const int32_t v = NumVarArg(e, "gettimerの引数は数字変数です。");
  // The difference is taken from the base that resettimer sets, then narrowed to the 32 bits of a
  // script variable.
  StoreVar(e, v, static_cast<int32_t>(e.clock().NowMs() - e.waits.timer_base));
}

// ----------------------------------------------------------------- modes

void CmdAutoclick(Engine& e) {
  const int32_t ms = ReadNumberArg(e);
  // Zero or less switches automatic clicking off and leaves the stored interval as it was.
  if (ms <= 0) {
    e.input.auto_click = false;
    return;
  }
  e.input.auto_click = true;
  e.waits.auto_click_ms = static_cast<uint32_t>(ms);
  // The display menu goes back to "デフォルト" (not one page at a time).
  if (e.menu_hook) e.menu_hook(e, 40008);
}

// A switch that nothing reads (the same as mode_ext).
void CmdAutomode(Engine& e) { e.settings.mode_ext = true; }

void CmdAutomodeTime(Engine& e) { e.waits.auto_time = ReadNumberArg(e); }

// The script gives minimum, time, maximum in that order. They are stored after the last one is
// read, so an error in the arguments changes none of them.
void CmdAutomodeTime2(Engine& e) {
  const int32_t min = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t time = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t max = ReadNumberArg(e);
  e.waits.auto_time_min = min;
  e.waits.auto_time = time;
  e.waits.auto_time_max = max;
}

void CmdSkipoff(Engine& e) { e.input.skip_mode = e.input.auto_mode = false; }

void CmdIsskip(Engine& e) {
  const int32_t v = NumVarArg(e, "isskipの引数は数字変数です。");
  // Auto mode takes precedence: 2 is stored even when skip mode is on as well.
  StoreVar(e, v, e.input.auto_mode ? 2 : e.input.skip_mode ? 1 : 0);
}

void CmdIsdown(Engine& e) {
  const int32_t v = NumVarArg(e, "isdownの引数は数字変数です。");
  StoreVar(e, v, e.host->IsLeftButtonDown() ? 1 : 0);
}

void CmdKidokuskip(Engine& e) { CreateReadFlags(e); }

void CmdKidokumode(Engine& e) { e.walker.read_flag_mode = ReadNumberArg(e) != 0; }

// --------------------------------------------------------------- cursors

void SetCursor(Engine& e, bool relative) {
  const int32_t which = ReadNumberArg(e);
  // ScriptError does not return, so this check also guards the index into the cursor array below.
  if (which < 0 || which > 1) ScriptError(e, "错误", "カーソルは０（通常）と１（クリック消去用）です。");
  ExpectComma(e);
  std::string spec;
  ReadStringArg(e, &spec);
  ExpectComma(e);
  const int32_t x = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t y = ReadNumberArg(e);
  // The record is changed only after every argument has been read, so a syntax error leaves the
  // previous cursor whole.
  WaitCursor& c = e.waits.cursors[which];
  c.spec = spec;
  c.relative = relative;
  c.x = x;
  c.y = y;
  LoadImage(e, c.image, spec);
}

void CmdSetcursor(Engine& e) { SetCursor(e, true); }
void CmdAbssetcursor(Engine& e) { SetCursor(e, false); }

void CmdGetcursorpos(Engine& e) {
  const char* text = "getcurposの第１，２引数は数字変数です。";
  const int32_t vx = NumVarArg(e, text);
  ExpectComma(e);
  const int32_t vy = NumVarArg(e, text);
  int x = 0, y = 0;
  // Asks for the pen without ruby offsets, whatever the current line uses.
  CursorPen(e, e.text_cursor.column, e.text_cursor.line, false, &x, &y);
  StoreVar(e, vx, x);
  StoreVar(e, vy, y);
}

// ----------------------------------------------------------------- mouse

void CmdGetmousepos(Engine& e) {
  const int32_t vx = NumVarArg(e, "getmouseposの第一引数は数字変数です。");
  ExpectComma(e);
  const int32_t vy = NumVarArg(e, "getmouseposの第ニ引数は数字変数です。");
  int x = 0, y = 0;
  e.host->GetPointer(&x, &y);
  StoreVar(e, vx, x);
  StoreVar(e, vy, y);
}

void CmdMovemousecursor(Engine& e) {
  const int32_t x = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t y = ReadNumberArg(e);
  e.host->SetPointer(x, y);
}

[[noreturn]] void PointerFileMissing(Engine& e) { ScriptError(e, "错误", "找不到光标文件。"); }

// The bytes of a pointer file: loose, from a resource archive, or through an
// extractor; false when it is nowhere.
bool PointerFileBytes(Engine& e, const std::string& name, std::string* bytes, bool* spb) {
  *spb = false;
  // A loose file wins over an archive entry of the same name, and the extractor is tried only when
  // neither has it.
  if (e.files.ReadAll(name, bytes)) return true;
  ArchiveHit hit;
  if (e.archive.mode && FindArchiveEntry(e, name, &hit)) {
    // An SPB entry returns true with no bytes filled in. The caller must look at the flag and let
    // the image loader open the picture.
    if (hit.kind == kEntrySpb) {
      *spb = true;
      return true;
    }
    std::vector<uint8_t> raw;
    if (hit.kind == kEntryLzss) {
      // The buffer is cut to the length the decoder reports, so no surplus bytes reach the pointer
      // file.
      raw.resize(DecodeArchiveLzss(e, hit, &raw));
    } else if (!ReadArchiveEntry(e, hit, &raw)) {
      return false;
    }
    bytes->assign(raw.begin(), raw.end());
    return true;
  }
  std::string copy = name;
  // The call replaces the name with the place of the extracted copy, which is read and then
  // removed whether or not the read succeeded.
  if (!ExtractToTemp(e, &copy)) return false;
  const bool ok = ReadHostFile(copy, bytes);
  RemoveTree(copy);
  return ok;
}

// A picture of the image loader as a pointer: its first cell, transparent
// where the picture's transparency mode says so.
void PictureToPointer(const ImageRecord& r, Surface* out) {
  const int w = CellWidth(r), h = r.height();
  // Leaves the output surface untouched when there is nothing to draw. The caller notices this by
  // the surface not being valid.
  if (w <= 0 || h <= 0 || !IsDrawable(r)) return;
  // The width of a whole cell. In alpha mode it holds picture and mask side by side: a 64-pixel
  // surface with 2 cells gives 32, so the mask of pixel x is at x + 16.
  const int full = r.surface.width / std::max(r.cell_count, 1);
  out->CreateBits(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = out->Row(y) + x * 4;
      PixelBgr(r.surface, x, y, p);
      if (r.trans_mode == kTransAlpha) {
        uint8_t m[3];
        PixelBgr(r.surface, x + full / 2, y, m);
        // The mask is inverted: black (0) becomes opaque 255 and white (255) becomes 0. One
        // channel is enough to read it.
        p[3] = static_cast<uint8_t>(255 - m[0]);
      } else {
        p[3] = IsTransparentAt(r, x, y) ? 0 : 255;
      }
    }
}

void CmdMousecursor(Engine& e) {
  std::string name;
  const uint8_t c = SkipBlanks(e);
  const char lc = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  // A bare word can be off or the name of a string alias. For an alias the script position is set
  // back, so that ReadStringArg reads the argument from its start.
  if ((lc >= 'a' && lc <= 'z') || lc == '_') {
    std::string word;
    const int32_t at = e.script.pos;
    ReadWord(e, &word);
    if (word != "off") {
      if (!FindStrAlias(e, word)) ScriptError(e, "错误", "mousecursorのパラメータは、offかファイル名です。");
      e.script.pos = at;
      ReadStringArg(e, &name);
    }
  } else {
    ReadStringArg(e, &name);
  }
  std::string lower = name;
  for (char& ch : lower) ch = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
  // The bare word off arrives here as an empty name, and a string holding "off" in any letter case
  // has the same effect.
  if (name.empty() || lower == "off") {
    e.waits.pointer_file.clear();
    e.host->SetPointerImage(nullptr, 0, 0);
    return;
  }
  ParsedSpec ps;
  SpecError error = SpecError::None;
  // A name that merely parses as a spec is still treated as a plain file. Only a tag, brightness
  // or colour filter makes it a spec, and then the file part alone is looked up.
  const bool is_spec =
      ParseImageSpec(name, &ps, &error) && (ps.has_tag || ps.has_brightness || ps.has_color_filter);
  const std::string file = is_spec ? ps.file : name;
  std::string bytes;
  bool spb = false;
  if (!PointerFileBytes(e, file, &bytes, &spb)) PointerFileMissing(e);
  Surface image;
  int hot_x = 0, hot_y = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The format is judged by content, not by extension. The length test comes first because the
  // comparisons read four bytes. Specs and SPB entries go to the image loader instead.
  const bool icon =
      !is_spec && !spb && bytes.size() >= 4 &&
      ((U16(data) == 0 && (U16(data + 2) == 1 || U16(data + 2) == 2)) || bytes.compare(0, 4, "RIFF") == 0);
  if (icon) {
    // Data that looks like a pointer file but does not decode ends in the same error as a missing
    // file. It is not retried as a picture.
    if (!DecodePointerFile(data, bytes.size(), &image, &hot_x, &hot_y)) PointerFileMissing(e);
  } else {
    ImageRecord r;
    LoadImage(e, r, name);
    JoinAlphaLayout(r);
    PictureToPointer(r, &image);
    if (!image.Valid()) PointerFileMissing(e);
  }
  // Remembered only once the picture is ready, with the whole spec as given. Pictures from the
  // image loader keep the hot spot 0, 0.
  e.waits.pointer_file = name;
  e.host->SetPointerImage(&image, hot_x, hot_y);
}

// --------------------------------------------------------------- joypad

void CmdGetjoypad(Engine& e) {
  // All ten targets are resolved before the device is read: two axes, then eight buttons. Without
  // a joypad every one of them is set to 0.
  int32_t vars[10];
  for (int i = 0; i < 10; ++i) {
    if (i > 0) ExpectComma(e);
    vars[i] = NumVarArg(e, "getjoypadの引数は数字変数です。");
  }
  int32_t values[10] = {};
  Host& host = *e.host;
  if (host.JoyAvailable()) {
    values[0] = std::clamp(host.JoyAxis(0), -100, 100);
    values[1] = std::clamp(host.JoyAxis(1), -100, 100);
    // A pressed button is reported as 128, not 1; button 0 goes to the third variable.
    for (int b = 0; b < 8; ++b) values[2 + b] = host.JoyButton(b) ? 128 : 0;
  }
  for (int i = 0; i < 10; ++i) StoreVar(e, vars[i], values[i]);
}

// ---------------------------------------------------------- right click

void CmdRmode(Engine& e) { e.waits.rclick_enabled = ReadNumberArg(e); }
// Changes the walker's mode only; the value set by the rmode command is kept in another field and
// stays as it is.
void CmdRoff(Engine& e) { e.walker.rmode = -2; }

// ------------------------------------------------------------ key reports

void CmdEscoutcursor(Engine& e) {
  const int32_t x = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t y = ReadNumberArg(e);
  KeyReports& r = e.waits.reports;
  r.esc_out = true;
  r.esc_x = x;
  r.esc_y = y;
}

// The key report commands only raise flags. This one and getfunction keep theirs in the input
// state, the others in the reports of the waits.
void CmdGetenter(Engine& e) { e.input.getenter = true; }
void CmdGetfunction(Engine& e) { e.input.getfunction = true; }
void CmdGettab(Engine& e) { e.waits.reports.tab = true; }
void CmdGetinsert(Engine& e) { e.waits.reports.insert = true; }
void CmdGetzxc(Engine& e) { e.waits.reports.zxc = true; }
void CmdGetcursor(Engine& e) { e.waits.reports.cursor = true; }
void CmdGetskipoff(Engine& e) { e.waits.reports.skip_off = true; }

// Ties each script word to its handler. A handler reads its own arguments from the script, so a
// new command needs only its function and an entry here.
constexpr CommandDef kWaitCommands[] = {
    {"click", CmdClick},
    {"clickpos", CmdClickpos},
    {"clickclear", CmdClickclear},
    {"lrclick", CmdLrclick},
    {"wait", CmdWait},
    {"delay", CmdDelay},
    {"resettimer", CmdResettimer},
    {"waittimer", CmdWaittimer},
    {"gettimer", CmdGettimer},
    {"autoclick", CmdAutoclick},
    {"automode", CmdAutomode},
    {"automode_time", CmdAutomodeTime},
    {"automode_time2", CmdAutomodeTime2},
    {"skipoff", CmdSkipoff},
    {"isskip", CmdIsskip},
    {"isdown", CmdIsdown},
    {"kidokuskip", CmdKidokuskip},
    {"kidokumode", CmdKidokumode},
    {"setcursor", CmdSetcursor},
    {"abssetcursor", CmdAbssetcursor},
    {"getcursorpos", CmdGetcursorpos},
    {"getmousepos", CmdGetmousepos},
    {"movemousecursor", CmdMovemousecursor},
    {"mousecursor", CmdMousecursor},
    {"getjoypad", CmdGetjoypad},
    {"rmode", CmdRmode},
    {"roff", CmdRoff},
    {"escoutcursor", CmdEscoutcursor},
    {"getenter", CmdGetenter},
    {"getfunction", CmdGetfunction},
    {"gettab", CmdGettab},
    {"getinsert", CmdGetinsert},
    {"getzxc", CmdGetzxc},
    {"getcursor", CmdGetcursor},
    {"getskipoff", CmdGetskipoff},
};

}  // namespace

void RegisterWaitCommands(CommandTable& t) { t.Add(kWaitCommands); }

}  // namespace tvl
