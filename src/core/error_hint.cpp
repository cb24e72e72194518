#include "core/error_hint.h"

#include <cstdint>

#include "commands/command_reference.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "platform/encoding.h"

namespace tvl {

namespace {

bool IsWordStart(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordByte(uint8_t c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }

// A byte after which a word is an operand, not a new statement.
bool JoinsOperand(uint8_t c) {
  switch (c) {
    case ',': case '+': case '-': case '*': case '/': case '=': case '<': case '>': case '!':
    case '&': case '|': case '(': case '[': case '%': case '$': case '?': case '#':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string StatementCommandAt(const Engine& e, int32_t pos) {
  const ScriptState& s = e.script;
  if (pos > s.length()) pos = s.length();
  int32_t start = pos;
  while (start > 0 && s.At(start - 1) != '\n') --start;
  // Walk the line up to the position: the last word that starts a statement
  // (at the line start, after ':' or after an argument and blanks, as the
  // `goto` of `if %1==2 goto *x`) names the command.
  // A text line (it starts with neither a word nor a label) names no
  // command, whatever words its text holds.
  int32_t first = start;
  while (s.At(first) == ' ' || s.At(first) == '\t') ++first;
  if (first < pos && !IsWordStart(s.At(first)) && s.At(first) != '*' && s.At(first) != ':') return std::string();
  std::string found;
  uint8_t prev = 0;  // last byte that is not a blank
  bool quoted = false;
  for (int32_t k = start; k < pos;) {
    uint8_t c = s.At(k);
    if (quoted) {
      if (c == '"') quoted = false;
      ++k;
      prev = c;
      continue;
    }
    if (c == '"') {
      quoted = true;
      prev = c;
      ++k;
      continue;
    }
    if (c == ';') break;
    if (IsLeadByte(c, e.code_page) && k + 1 < pos) {
      k += 2;
      prev = 0x80;
      continue;
    }
    if (IsWordStart(c)) {
      int32_t w = k;
      while (k < s.length() && IsWordByte(s.At(k))) ++k;
      bool after_blank = w > start && (s.At(w - 1) == ' ' || s.At(w - 1) == '\t');
      bool statement = prev == 0 || prev == ':' || (after_blank && !JoinsOperand(prev));
      if (statement) {
        std::string word;
        for (int32_t i = w; i < k; ++i) {
          char ch = static_cast<char>(s.At(i));
          word.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
        }
        if (!word.empty() && word[0] == '_') word.erase(0, 1);
        if (BuiltinCommands().Find(word)) found = word;
      }
      prev = 'a';
      continue;
    }
    if (c != ' ' && c != '\t') prev = c;
    ++k;
  }
  return found;
}

std::string ErrorHint(Engine& e, std::string_view title, std::string_view text) {
  (void)title;
  if (text == "已到达文件末尾。") {
    if (e.walker.define_phase == 1)
      return "The define block never reached `game`: end it with a line `game` (the game then starts at *start).";
    return "The script ran past its last line: end the game with `end` or jump back with `goto`.";
  }
  if (text == "*defineブロックには、表示文はおけません。")
    return "A text line stands in the define block, which has not reached `game` yet: end the define block with "
           "`game` before any text (the game starts at *start).";
  if (text == "标签*define不存在")
    return "The script must start with the label *define: the define block, ended by `game`.";
  if (text.substr(0, std::string_view("不正な命令").size()) == "不正な命令")
    return "No built-in command has this name (docs/commands.md lists them); a command of the script's own needs "
           "`defsub` in the define block.";
  std::string word = StatementCommandAt(e, e.script.pos);
  if (word.empty()) return std::string();
  if (!e.user_command_set.empty() && e.user_command_set.count(word)) return std::string();
  return CommandUsageLine(word);
}

}  // namespace tvl
