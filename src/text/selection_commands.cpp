// The selection commands: select, selgosub and selnum, the custom selection
// (csel and the commands its *customsel routine uses), the choice colours
// and sounds, and the look of the system menu.
#include <algorithm>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/script_error.h"
#include "core/engine.h"
#include "graphics/buttons.h"
#include "script/readers.h"
#include "text/click_wait.h"
#include "text/selection.h"
#include "text/text_engine.h"
#include "text/text_window.h"

namespace tvl {

namespace {

constexpr const char* kError = "错误";
constexpr const char* kSyntax = "语法错误";

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// "#rrggbb" read directly from the script; without the "#" the command's
// own error.
uint32_t ReadHashColor(Engine& e, const char* text) {
  if (SkipBlanks(e) != '#') ScriptError(e, kError, text);
  const int32_t c = ParseColor(e, e.script.data() + e.script.pos + 1);
  e.script.pos += 7;
  return static_cast<uint32_t>(c);
}

// The next argument of a list that may go on in the next line.
void NextListArg(Engine& e) {
  ExpectComma(e);
  SkipBlanksAndNewlines(e);
}

// "s text, label, s text, label, ...": a choice whose text is empty is
// left out (its label is read all the same).
void ReadChoices(Engine& e, std::vector<std::string>* texts, std::vector<std::string>* labels) {
  texts->clear();
  labels->clear();
  SkipBlanksAndNewlines(e);
  for (;;) {
    std::string text, label;
    ReadStringArg(e, &text);
    NextListArg(e);
    ReadLabelArg(e, &label);
    if (!text.empty()) {
      texts->push_back(std::move(text));
      labels->push_back(std::move(label));
    }
    if (!PeekComma(e)) break;
    NextListArg(e);
  }
}

// What follows a built-in selection: an abandoned one ends the command (a
// requested reset is performed); otherwise the page is cleared and logged.
bool FinishSelection(Engine& e, int32_t index) {
  if (index < 0) {
    if (!e.waits.abandoned && e.walker.reset_pending) GameReset(e);
    ClearWaitCancel(e);
    return false;
  }
  ClearWaitCancel(e);
  NewPage(e);
  CommitLogPage(e);
  return true;
}

// Runs the choices of select / selgosub; the chosen label, or false.
bool SelectLabel(Engine& e, std::string* label) {
  SelectionState& s = e.selection;
  ReadChoices(e, &s.texts, &s.labels);
  // The tables may be overwritten while the selection runs (the menu).
  const std::vector<std::string> texts = s.texts, labels = s.labels;
  const int32_t k = RunSelection(e, texts, e.text_cursor.column, e.text_cursor.line, false);
  if (!FinishSelection(e, k) || static_cast<size_t>(k) >= labels.size()) return false;
  *label = labels[static_cast<size_t>(k)];
  return true;
}

void CmdSelect(Engine& e) {
  std::string label;
  if (SelectLabel(e, &label)) JumpToLabel(e, label);
}

void CmdSelgosub(Engine& e) {
  std::string label;
  if (!SelectLabel(e, &label)) return;
  if (e.stack.depth >= kCallStackSize) ScriptError(e, "堆栈错误", "gosub语句导致堆栈溢出。");
  e.stack.entries[e.stack.depth++] = e.script.pos;
  JumpToLabel(e, label);
}

void CmdSelnum(Engine& e) {
  const int32_t v = ReadNumVarRef(e, kSyntax, "selnumの第一引数は数値変数です。");
  SelectionState& s = e.selection;
  s.texts.clear();
  do {
    NextListArg(e);
    std::string text;
    ReadStringArg(e, &text);
    s.texts.push_back(std::move(text));
  } while (PeekComma(e));
  const std::vector<std::string> texts = s.texts;
  const int32_t k = RunSelection(e, texts, e.text_cursor.column, e.text_cursor.line, false);
  if (k < 0) {
    FinishSelection(e, k);
    return;
  }
  ClearWaitCancel(e);
  StoreNum(e, v, k);
}

void CmdSelectcolor(Engine& e) {
  constexpr const char* kText = "selectcolorのパラメータが違います。";
  const uint32_t highlight = ReadHashColor(e, kText);
  ExpectComma(e);
  const uint32_t normal = ReadHashColor(e, kText);
  e.selection.highlight = highlight;
  e.selection.normal = normal;
}

void CmdSelectvoice(Engine& e) {
  std::string open, move, click;
  ReadStringArg(e, &open);
  ExpectComma(e);
  ReadStringArg(e, &move);
  ExpectComma(e);
  ReadStringArg(e, &click);
  SelectionState& s = e.selection;
  s.open_sound = std::move(open);
  s.move_sound = std::move(move);
  s.click_sound = std::move(click);
}

// ------------------------------------------------------ custom selection

void CmdCsel(Engine& e) {
  CloseSavePoint(e);
  SelectionState& s = e.selection;
  ReadChoices(e, &s.custom_texts, &s.labels);
  e.walker.save_point_armed = false;
  TextWindowSettings& w = e.text.window;
  DirtyRect whole{0, 0, e.screen_width - 1, e.screen_height - 1};
  if (!w.in_composition) SetWindowChipsVisible(e, 1, &whole);
  w.in_composition = true;
  ShowAtOnce(e, whole);
  JumpToLabel(e, "customsel");
}

void CmdGetcselnum(Engine& e) {
  const int32_t v = ReadNumVarRef(e, kSyntax, "getcselnumの第一引数は数字変数です。");
  StoreNum(e, v, static_cast<int32_t>(e.selection.custom_texts.size()));
}

void CmdGetcselstr(Engine& e) {
  const int32_t v = ReadStrVarRef(e, kSyntax, "getcselstrの第一引数は文字変数です。");
  ExpectComma(e);
  const int32_t k = ReadNumberArg(e);
  const std::vector<std::string>& t = e.selection.custom_texts;
  // A choice that does not exist reads as the empty string.
  StrVar(e, v) = k >= 0 && static_cast<size_t>(k) < t.size() ? t[static_cast<size_t>(k)] : std::string();
}

// The custom choice k; a number outside the list is the command's error.
const std::string& CustomChoice(Engine& e, const char* command, int32_t k) {
  const std::vector<std::string>& t = e.selection.custom_texts;
  if (k < 0 || static_cast<size_t>(k) >= t.size())
    ScriptError(e, kError, Format("%sの選択肢番号%dは範囲外です。", command, k));
  return t[static_cast<size_t>(k)];
}

void CmdCselbtn(Engine& e) {
  const int32_t k = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t id = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t x = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t y = ReadNumberArg(e);
  const int64_t bytes = static_cast<int64_t>(std::min<size_t>(CustomChoice(e, "cselbtn", k).size(), INT32_MAX));
  const TextWindowSettings& w = e.text.window;
  Button b;
  b.kind = ButtonKind::Choice;
  b.id = id;
  b.left = x;
  b.top = y;
  b.choice = k;
  if (w.orientation == 1) {
    b.width = w.cell_w;
    b.height = Clamp32(bytes * w.cell_h / 2);
  } else {
    b.width = Clamp32(bytes * w.cell_w / 2);
    b.height = w.cell_h;
  }
  AddButton(e, std::move(b));
}

void CmdCselgoto(Engine& e) {
  const int32_t k = ReadNumberArg(e);
  CustomChoice(e, "cselgoto", k);
  const std::vector<std::string>& labels = e.selection.labels;
  if (static_cast<size_t>(k) >= labels.size())
    ScriptError(e, kError, Format("cselgotoの選択肢番号%dは範囲外です。", k));
  const std::string label = labels[static_cast<size_t>(k)];
  NewPage(e);
  CommitLogPage(e);
  JumpToLabel(e, label);
}

// The statement at p, after blanks, separators and comment lines, is the
// word csel.
bool CselAt(const Engine& e, int64_t p) {
  const ScriptState& s = e.script;
  const int64_t end = s.length();
  for (;;) {
    while (p < end && (s.At(p) == ' ' || s.At(p) == '\t' || s.At(p) == '\r' || s.At(p) == '\n' || s.At(p) == ':'))
      ++p;
    if (p < end && s.At(p) == ';') {
      while (p < end && s.At(p) != '\n') ++p;
      continue;
    }
    break;
  }
  static constexpr char kWord[] = "csel";
  for (int i = 0; i < 4; ++i, ++p) {
    if (p >= end) return false;
    char c = static_cast<char>(s.At(p));
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  if (p >= end) return true;
  const uint8_t c = s.At(p);
  const bool word_goes_on = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return !word_goes_on;
}

void CmdNextcsel(Engine& e) {
  const int32_t v = ReadNumVarRef(e, kError, "nextcsel命令の第一パラメータは数字変数です。");
  // The return position of the innermost call: for loops above it (four
  // entries each, the last one negative) are passed over.
  const CallStack& st = e.stack;
  int i = st.depth - 1;
  while (i >= 0 && st.entries[i] < 0) i -= 4;
  const bool csel = i >= 0 && CselAt(e, st.entries[i]);
  StoreNum(e, v, csel ? 1 : 0);
}

// ------------------------------------------------------------ system menu

void CmdMenusetwindow(Engine& e) {
  int32_t n[6];
  for (int i = 0; i < 6; ++i) {
    if (i > 0) ExpectComma(e);
    n[i] = ReadNumberArg(e);
  }
  // The comma after the sixth number is required, the colour is not.
  ExpectComma(e);
  MenuSettings& m = e.selection.menu;
  if (SkipBlanks(e) == '#') m.darken = ReadHashColor(e, "");
  m.font_w = n[0];
  m.font_h = n[1];
  m.cell_w = Clamp32(int64_t{n[2]} + n[0]);
  m.cell_h = Clamp32(int64_t{n[3]} + n[1]);
  m.bold = n[4];
  m.shadow = n[5];
}

void CmdMenuselectcolor(Engine& e) {
  constexpr const char* kText = "menuselectcolorのパラメータが違います。";
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ExpectComma(e);
    c[i] = ReadHashColor(e, kText);
  }
  MenuSettings& m = e.selection.menu;
  m.highlight = c[0];
  m.normal = c[1];
  m.empty = c[2];
}

void CmdMenuselectvoice(Engine& e) {
  std::string s[7];
  for (int i = 0; i < 7; ++i) {
    if (i > 0) ExpectComma(e);
    ReadStringArg(e, &s[i]);
  }
  for (int i = 0; i < 7; ++i) e.selection.menu.sounds[i] = std::move(s[i]);
}

const CommandDef kSelectionCommands[] = {
    {"select", CmdSelect},
    {"selgosub", CmdSelgosub},
    {"selnum", CmdSelnum},
    {"selectcolor", CmdSelectcolor},
    {"selectvoice", CmdSelectvoice},
    {"csel", CmdCsel},
    {"getcselnum", CmdGetcselnum},
    {"getcselstr", CmdGetcselstr},
    {"cselbtn", CmdCselbtn},
    {"cselgoto", CmdCselgoto},
    {"nextcsel", CmdNextcsel},
    {"menusetwindow", CmdMenusetwindow},
    {"menuselectcolor", CmdMenuselectcolor},
    {"menuselectvoice", CmdMenuselectvoice},
};

}  // namespace

void RegisterSelectionCommands(CommandTable& t) { t.Add(kSelectionCommands); }

}  // namespace tvl
