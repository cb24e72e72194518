// The text-window commands (setwindow and its kin, fonts, colours, shadow,
// window effect and chips, showing and hiding, cursor, orientation, ruby,
// kinsoku, line pages, puttext, br, humanorder, layermessage) and the
// sprite text commands strsp, strsph and spfont.
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "archive/archive.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "core/walker.h"
#include "graphics/composition.h"
#include "plugin/torvellan_plugin.h"
#include "script/readers.h"
#include "text/glyph_renderer.h"
#include "text/string_image.h"
#include "text/text_window.h"

namespace tvl {
namespace {

constexpr char kError[] = "错误";

// The library entry is cast to this type when a plug-in is loaded, where the compiler cannot
// compare signatures. Here a mismatch with the header stops the build.
static_assert(std::is_same_v<FontPluginFn, TvlFontFn>, "the font plug-in entry as the plug-in header gives it");

// Tells a command whether optional arguments follow. The NUL counts too, so a command at the very
// end of the script is handled.
bool AtStatementEnd(uint8_t c) { return c == '\n' || c == ':' || c == ';' || c == 0; }

// Leaves the "#" unread, so ReadColor can still find it.
bool PeekColor(Engine& e) { return SkipBlanks(e) == '#'; }

// "#rrggbb" read directly from the script.
int32_t ReadColor(Engine& e) {
  if (SkipBlanks(e) != '#') ScriptError(e, "语法错误", "颜色指定有误。请用与HTML相同的格式（例：#75fe1b）指定。");
  const int32_t c = ParseColor(e, e.script.data() + e.script.pos + 1);
  // Steps over the "#" and its six digits.
  e.script.pos += 7;
  return c;
}

// Sums of script numbers saturate instead of overflowing.
int32_t Sum(int64_t a, int64_t b) { return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// For the second and later arguments, where the comma is required.
int32_t NextNumber(Engine& e) {
  ExpectComma(e);
  return ReadNumberArg(e);
}

// The screen has to be composed before the transition shows it.
void RebuildWholeScreen(Engine& e) {
  MarkWholeScreen(e);
  Compose(e, nullptr);
  TransitionInstant(e, nullptr);
}

// ---------------------------------------------------------------- setwindow

void SetWindow(Engine& e, bool reset_log) {
  // All arguments are read into locals and the grid is checked before anything is hidden or
  // changed. The arguments must be taken in script order, because each read moves the script
  // position.
  const int32_t x = ReadNumberArg(e);
  const int32_t y = NextNumber(e);
  const int32_t cpl = NextNumber(e);
  const int32_t lines = NextNumber(e);
  const int32_t font_w = NextNumber(e);
  const int32_t font_h = NextNumber(e);
  const int32_t pitch_x = NextNumber(e);
  const int32_t pitch_y = NextNumber(e);
  const int32_t speed = NextNumber(e);
  const int32_t bold = NextNumber(e);
  const int32_t shadow = NextNumber(e);
  ExpectComma(e);
  int32_t color = -1, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string image;
  const bool with_color = PeekColor(e);
  // The two forms differ in length: a colour needs both corners of the window, while a picture
  // gives only the top left one and its size supplies the other.
  if (with_color) {
    color = ReadColor(e);
    x1 = NextNumber(e);
    y1 = NextNumber(e);
    x2 = NextNumber(e);
    y2 = NextNumber(e);
  } else {
    ReadStringArg(e, &image);
    x1 = NextNumber(e);
    y1 = NextNumber(e);
  }
  if (cpl < 0 || lines < 0) ScriptError(e, kError, "setwindowの縦横文字数指定が間違っています。");

  // The old window is hidden and its page closed while the old settings still stand, before the
  // grid, font and corners are overwritten.
  HideTextWindow(e, true);
  NewPage(e);
  // The log callback is optional, and setwindow3 leaves the log alone.
  if (reset_log && e.text.reset_log) e.text.reset_log(e);

  TextState& t = e.text;
  TextWindowSettings& w = t.window;
  w.origin_x = x;
  w.origin_y = y;
  e.text_cursor.chars_per_line = cpl;
  e.text_cursor.lines = lines;
  w.font_w = font_w;
  w.font_h = font_h;
  // A cell is font plus pitch: font 24 with pitch 2 steps by 26. A negative pitch makes the cells
  // overlap.
  w.cell_w = Sum(pitch_x, font_w);
  w.cell_h = Sum(pitch_y, font_h);
  w.speed = speed;
  w.bold = bold;
  w.shadow = shadow;
  w.x1 = x1;
  w.y1 = y1;
  if (with_color) {
    // Colour and picture exclude each other. Setting a colour clears the picture and its name, and
    // setting a picture puts -1 in the colour.
    w.window_color = color;
    w.window_image_spec.clear();
    ResetImage(t.window_image);
    w.x2 = x2;
    w.y2 = y2;
  } else {
    w.window_color = -1;
    w.window_image_spec = image;
    // The picture must be loaded before the far corner is worked out, since that comes from its
    // size.
    LoadImage(e, t.window_image, image);
    // The visible width of the picture (one cell, the colour half of an
    // alpha-layout picture).
    w.x2 = Sum(x1, CellWidth(t.window_image) - 1);
    // The corner is inclusive: a top of 100 and a height of 200 give 299.
    w.y2 = Sum(y1, t.window_image.height() - 1);
  }
  if (e.host) e.host->Present(e.display, Rect{0, 0, e.display.width, e.display.height});
}

void CmdSetwindow(Engine& e) { SetWindow(e, true); }
void CmdSetwindow3(Engine& e) { SetWindow(e, false); }

// Changes only the colour or picture of the window. Its corners, grid and font stay, even if the
// new picture has another size.
void CmdSetwindow2(Engine& e) {
  TextState& t = e.text;
  TextWindowSettings& w = t.window;
  int32_t color = -1;
  std::string image;
  const bool with_color = PeekColor(e);
  if (with_color)
    color = ReadColor(e);
  else
    ReadStringArg(e, &image);
  // Keeps the window out of the composition while its background is exchanged. The flag is set
  // again below, before composing, so that the new screen includes it.
  w.in_composition = false;
  if (with_color) {
    w.window_color = color;
    w.window_image_spec.clear();
    ResetImage(t.window_image);
  } else {
    w.window_color = -1;
    w.window_image_spec = image;
    LoadImage(e, t.window_image, image);
  }
  // The whole screen anew with the window and its text on it.
  w.in_composition = true;
  Compose(e, nullptr);
  w.shown = true;
  TransitionInstant(e, nullptr);
}

// ------------------------------------------------------------ fonts, colours

void CmdFont(Engine& e) { ReadStringArg(e, &e.text.window.default_face); }
void CmdDefaultfont(Engine& e) { ReadStringArg(e, &e.text.window.startup_face); }

void CmdDllfont(Engine& e) {
  std::string file;
  ReadStringArg(e, &file);
  TextState& t = e.text;
  t.window.font_plugin_file = file;
  // An empty name switches the plug-in off. The cast relies on the type check at the top.
  t.font_plugin = file.empty() ? nullptr : reinterpret_cast<FontPluginFn>(GetLibraryProc(e, file, "Font"));
}

// The number is stored unchecked. String images use it when they give no type of their own and a
// sprite font or their own size applies; a type they do not know draws nothing.
void CmdMojitype(Engine& e) { e.text.window.glyph_type = ReadNumberArg(e); }

void CmdTextcolor(Engine& e) {
  const int32_t c = ReadColor(e);
  TextWindowSettings& w = e.text.window;
  // Split into bytes: 0x75fe1b gives 117, 254 and 27.
  w.text_r = (c >> 16) & 0xff;
  w.text_g = (c >> 8) & 0xff;
  w.text_b = c & 0xff;
}

void CmdSetcolor(Engine& e) {
  const int32_t index = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t c = ReadColor(e);
  // Must come before the cast to an unsigned index, where a negative number would become a huge
  // one.
  if (index < 0 || index >= kColorTableSize) ScriptError(e, kError, "setcolorの番号は0-255です");
  e.text.window.color_table[static_cast<size_t>(index)] = c;
}

void CmdLinkcolor(Engine& e) {
  // Tested ahead of ReadColor so that the error names this command's argument. Both colours are
  // stored only after both have been read.
  if (!PeekColor(e)) ScriptError(e, kError, "linkcolor命令の第一引数はリンク部分の#カラー指定です。");
  const int32_t normal = ReadColor(e);
  ExpectComma(e);
  if (!PeekColor(e)) ScriptError(e, kError, "linkcolor命令の第ニ引数はアクティブ時の#カラー指定です。");
  const int32_t active = ReadColor(e);
  e.text.window.link_color = normal;
  e.text.window.link_active_color = active;
}

void CmdShadedistance(Engine& e) {
  const int32_t dx = ReadNumberArg(e);
  const int32_t dy = NextNumber(e);
  TextWindowSettings& w = e.text.window;
  // The flag, not the offsets, says that a distance was given. Once it is set, picture sizes use
  // the offsets in place of the single extra pixel, even when both are 0.
  w.shadow_distance = true;
  w.shadow_dx = dx;
  w.shadow_dy = dy;
}

void CmdUnderline(Engine& e) { e.graphics.standing_base_y = ReadNumberArg(e); }
void CmdWindowback(Engine& e) { e.graphics.window_back = true; }
// Chips add up over repeated calls, and the same number given twice is held twice.
void CmdWindowchip(Engine& e) { e.text.window.chips.push_back(ReadNumberArg(e)); }

void CmdWindoweffect(Engine& e) {
  TextWindowSettings& w = e.text.window;
  const int32_t effect = ReadNumberArg(e);
  w.effect = effect;
  // Effect 1 takes no duration, so reading on would ask for a comma that is not there. The earlier
  // duration and mask stay stored.
  if (effect == 1) return;
  w.effect_ms = NextNumber(e);
  // Only these two effects take a mask name as a third argument.
  if (effect == 15 || effect == 18) {
    ExpectComma(e);
    ReadStringArg(e, &w.effect_mask);
  }
}

void CmdErasetextwindow(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  e.text.window.erase_mode = n;
  // The flag follows the mode on each call, so any number other than 2 clears it again.
  e.text.window.keep_on_picture_commands = n == 2;
}

// ------------------------------------------------------- showing and hiding

void CmdTextclear(Engine& e) { ClearTextPage(e); }
void CmdTexton(Engine& e) { ShowTextWindow(e); }

void CmdTextoff(Engine& e) {
  if (e.text.window.shown) {
    HideTextWindow(e, true);
    return;
  }
  // The window is not on screen: only the chips go, with the next change
  // shown.
  DirtyRect area = TextWindowArea(e);
  SetWindowChipsVisible(e, 0, &area);
}

void CmdTextshow(Engine& e) {
  // The flag must change before the window effect runs, as the effect shows the new state.
  e.text.window.text_hidden = false;
  ShowWithWindowEffect(e, TextWindowArea(e));
}

void CmdTexthide(Engine& e) {
  e.text.window.text_hidden = true;
  ShowWithWindowEffect(e, TextWindowArea(e));
}

void CmdTextmode(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  // The window is hidden while the old mode is still in force.
  if (e.text.window.shown) HideTextWindow(e);
  e.text.window.textmode = n;
}

// ------------------------------------------------------ cursor and layout

void CmdLocate(Engine& e) {
  // The save point is closed before the cursor leaves its position.
  CloseSavePoint(e);
  const int32_t column = ReadNumberArg(e);
  const int32_t line = NextNumber(e);
  e.text_cursor.column = column;
  e.text_cursor.line = line;
}

void CmdIndent(Engine& e) { e.text.window.indent = ReadNumberArg(e); }

void CmdTateyoko(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  TextWindowSettings& w = e.text.window;
  w.pending_orientation = n;
  // The direction changes at once only on a page with the cursor still at its first cell;
  // elsewhere it is just noted as pending, so that text already placed keeps its layout.
  if (e.text_cursor.column == 0 && e.text_cursor.line == 0) w.orientation = n;
}

void CmdLinepage(Engine& e) { e.walker.linepage_mode = true; }

void CmdLinepage2(Engine& e) {
  e.walker.linepage2_margin = ReadNumberArg(e);
  e.walker.linepage2_mode = true;
}

void RubyOn(Engine& e, bool mode2) {
  TextWindowSettings& w = e.text.window;
  // These values stand for a size and face that were not given. Once a width is present the height
  // is required, while the face stays optional.
  int32_t width = -1, height = -1;
  std::string face;
  if (!AtStatementEnd(SkipBlanks(e))) {
    width = ReadNumberArg(e);
    height = NextNumber(e);
    if (PeekComma(e)) {
      ExpectComma(e);
      ReadStringArg(e, &face);
    }
  }
  w.ruby_w = width;
  w.ruby_h = height;
  w.ruby_face = face;
  // Each command sets its own flag and leaves the other, so both modes can be on together.
  // CmdRubyoff clears the two.
  if (mode2)
    w.ruby2 = true;
  else
    w.ruby1 = true;
}

void CmdRubyon(Engine& e) { RubyOn(e, false); }
void CmdRubyon2(Engine& e) { RubyOn(e, true); }
void CmdRubyoff(Engine& e) { e.text.window.ruby1 = e.text.window.ruby2 = false; }

void CmdKinsoku(Engine& e) {
  std::string word;
  ReadWord(e, &word);
  if (word == "on")
    e.text.window.kinsoku = true;
  else if (word == "off")
    e.text.window.kinsoku = false;
  else
    ScriptError(e, kError, "kinsoku命令にはonかoffを指定してください。");
}

// The first string lists characters that may not start a line, the second those that may not end
// one. They are searched in two-byte steps, so an odd number of bytes would shift all characters
// appended later. The first character of the end list also stands in for ruby bases during line
// breaking.
void KinsokuLists(Engine& e, bool append) {
  std::string start, end;
  ReadStringArg(e, &start);
  ExpectComma(e);
  ReadStringArg(e, &end);
  TextWindowSettings& w = e.text.window;
  if (append) {
    w.kinsoku_start += start;
    w.kinsoku_end += end;
  } else {
    w.kinsoku_start = start;
    w.kinsoku_end = end;
  }
}

void CmdSetkinsoku(Engine& e) { KinsokuLists(e, false); }
void CmdAddkinsoku(Engine& e) { KinsokuLists(e, true); }

// ------------------------------------------------------------ text output

void CmdPuttext(Engine& e) {
  std::string text;
  ReadStringArg(e, &text);
  TextOutput(e, text);
  // A reset asked for during the output is carried out only here, after TextOutput has returned.
  if (e.walker.reset_pending) GameReset(e);
}

void CmdBr(Engine& e) { ExplicitLineFeed(e); }

void CmdHumanorder(Engine& e) {
  ReadStringArg(e, &e.graphics.human_order);
  // The order affects the whole picture, so marking single sprites would not be enough.
  RebuildWholeScreen(e);
}

void CmdLayermessage(Engine& e) {
  const int32_t layer = ReadNumberArg(e);
  ExpectComma(e);
  std::string message;
  ReadStringArg(e, &message);
  int32_t answer = 0;
  // An absent callback and a callback that refuses the layer give the same error. A non-zero
  // answer then asks for a redraw.
  if (!e.text.layer_message || !e.text.layer_message(e, layer, message, &answer))
    ScriptError(e, kError, "そのレイヤにはメッセージ関数がありません。");
  if (answer != 0) RebuildWholeScreen(e);
}

// ------------------------------------------------------------ sprite text

Sprite& SpriteArg(Engine& e, int32_t n) {
  // Checked before the cast, so the reference always points into the sprite table.
  if (n < 0 || n >= kSpriteCount) ScriptError(e, kError, Format("スプライト番号%dは範囲外です（0～999）。", n));
  return e.graphics.sprites[static_cast<size_t>(n)];
}

// strsp and strsph: a text block image with the given grid and font.
void StringSprite(Engine& e, bool show) {
  HideTextWindow(e);
  const int32_t n = ReadNumberArg(e);
  Sprite& s = SpriteArg(e, n);
  ExpectComma(e);
  std::string text;
  ReadStringArg(e, &text);
  const int32_t x = NextNumber(e);
  const int32_t y = NextNumber(e);
  const int32_t columns = NextNumber(e);
  const int32_t rows = NextNumber(e);
  const int32_t font_w = NextNumber(e);
  const int32_t font_h = NextNumber(e);
  const int32_t pitch_x = NextNumber(e);
  const int32_t pitch_y = NextNumber(e);
  const int32_t bold = NextNumber(e);
  const int32_t shadow = NextNumber(e);
  // Colours may follow as with logsp; white without.
  std::vector<uint32_t> colors;
  // Each colour becomes a cell of the sprite, in the order given. The renderer keeps the first
  // eleven and uses white if there are none.
  while (PeekComma(e)) {
    ExpectComma(e);
    colors.push_back(static_cast<uint32_t>(ReadColor(e)));
  }

  // The old place is marked while position and picture still describe it; afterwards it could no
  // longer be found and the old image would stay on screen.
  if (!s.spec.empty() && s.visible != 0) MarkSpriteArea(e, n);
  s.x = x;
  s.y = y;
  // A non-empty name also marks the sprite as in use, which the test above relies on at the next
  // call.
  s.spec = "bklg";

  // The window's grid and font for the moment.
  TextState& t = e.text;
  TextWindowSettings& w = t.window;
  // The renderer takes its grid and font from the window settings, so they are lent to it and put
  // back afterwards. Any further field changed below must be saved here as well. Direction,
  // indent, ruby, kinsoku and shadow distance are not replaced and act on the sprite as on the
  // window.
  struct Saved {
    int32_t font_w, font_h, cell_w, cell_h, bold, shadow, cpl, lines;
    std::string face;
  } saved{
      w.font_w,      w.font_h, w.cell_w, w.cell_h, w.bold, w.shadow, e.text_cursor.chars_per_line, e.text_cursor.lines,
      w.current_face};
  w.font_w = font_w;
  w.font_h = font_h;
  w.cell_w = Sum(font_w, pitch_x);
  w.cell_h = Sum(font_h, pitch_y);
  w.bold = bold;
  w.shadow = shadow;
  e.text_cursor.chars_per_line = columns;
  e.text_cursor.lines = rows;
  // Only the face comes from the sprite font; size, pitch, weight and shadow are the command's
  // own.
  if (t.sprite_font.on() && !t.sprite_font.face.empty()) w.current_face = t.sprite_font.face;
  ResetImage(s.image);
  RenderTextBlockImage(e, s.image, text, colors);
  s.image.spec = "bklg";
  w.font_w = saved.font_w;
  w.font_h = saved.font_h;
  w.cell_w = saved.cell_w;
  w.cell_h = saved.cell_h;
  w.bold = saved.bold;
  w.shadow = saved.shadow;
  e.text_cursor.chars_per_line = saved.cpl;
  e.text_cursor.lines = saved.lines;
  w.current_face = saved.face;

  s.visible = show ? 1 : 0;
  // A hidden sprite covers nothing new, so strsph needs only the marking of the old place.
  if (show) MarkSpriteArea(e, n);
}

void CmdStrsp(Engine& e) { StringSprite(e, true); }
void CmdStrsph(Engine& e) { StringSprite(e, false); }

void CmdSpfont(Engine& e) {
  SpriteTextFont& f = e.text.sprite_font;
  const uint8_t c = SkipBlanks(e);
  // A bare word and a string argument are told apart by the first character, since reading it as
  // the wrong kind would fail.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    std::string word;
    ReadWord(e, &word);
    if (word != "clear") ScriptError(e, kError, "spfontの引数は、文字列もしくはclearです。");
    // Clearing changes only this field; face, pitch and the rest keep their old values.
    f.font_w = -1;
    return;
  }
  std::string face;
  ReadStringArg(e, &face);
  const TextWindowSettings& w = e.text.window;
  // Filled completely before it replaces the current font, so the old one stays in force while the
  // arguments are read.
  SpriteTextFont next;
  next.face = face;
  if (PeekComma(e)) {
    const int32_t width = NextNumber(e);
    const int32_t height = NextNumber(e);
    const int32_t pitch_x = NextNumber(e);
    const int32_t pitch_y = NextNumber(e);
    next.bold = NextNumber(e);
    next.shadow = NextNumber(e);
    next.font_w = width;
    next.font_h = height;
    next.cell_w = Sum(width, pitch_x);
    next.cell_h = Sum(height, pitch_y);
  } else {
    // With a face alone, the window's values are copied as they are now, and a later setwindow
    // does not change them.
    next.font_w = w.font_w;
    next.font_h = w.font_h;
    next.cell_w = w.cell_w;
    next.cell_h = w.cell_h;
    next.bold = w.bold;
    next.shadow = w.shadow;
  }
  f = next;
}

// Script names and their handlers, kept in alphabetical order. The handlers are local to this
// source, so one that is not listed cannot be reached from a script. The names setfont and font
// share one handler.
constexpr CommandDef kTextCommands[] = {
    {"addkinsoku", CmdAddkinsoku},
    {"br", CmdBr},
    {"defaultfont", CmdDefaultfont},
    {"dllfont", CmdDllfont},
    {"erasetextwindow", CmdErasetextwindow},
    {"font", CmdFont},
    {"humanorder", CmdHumanorder},
    {"indent", CmdIndent},
    {"kinsoku", CmdKinsoku},
    {"layermessage", CmdLayermessage},
    {"linepage", CmdLinepage},
    {"linepage2", CmdLinepage2},
    {"linkcolor", CmdLinkcolor},
    {"locate", CmdLocate},
    {"mojitype", CmdMojitype},
    {"puttext", CmdPuttext},
    {"rubyoff", CmdRubyoff},
    {"rubyon", CmdRubyon},
    {"rubyon2", CmdRubyon2},
    {"setcolor", CmdSetcolor},
    {"setfont", CmdFont},
    {"setkinsoku", CmdSetkinsoku},
    {"setwindow", CmdSetwindow},
    {"setwindow2", CmdSetwindow2},
    {"setwindow3", CmdSetwindow3},
    {"shadedistance", CmdShadedistance},
    {"spfont", CmdSpfont},
    {"strsp", CmdStrsp},
    {"strsph", CmdStrsph},
    {"tateyoko", CmdTateyoko},
    {"textclear", CmdTextclear},
    {"textcolor", CmdTextcolor},
    {"texthide", CmdTexthide},
    {"textmode", CmdTextmode},
    {"textoff", CmdTextoff},
    {"texton", CmdTexton},
    {"textshow", CmdTextshow},
    {"underline", CmdUnderline},
    {"windowback", CmdWindowback},
    {"windowchip", CmdWindowchip},
    {"windoweffect", CmdWindoweffect},
};

}  // namespace

// The only way in from outside; the commands become known once this has been called.
void RegisterTextCommands(CommandTable& t) { t.Add(kTextCommands); }

}  // namespace tvl
