// Variable, arithmetic and string commands: assignment, integer arithmetic,
// random numbers, fixed-point trigonometry, substrings and conversions,
// splitting, array and alias declarations, value limits, date and time.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/fullwidth.h"
#include "commands/random.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "platform/encoding.h"
#include "platform/os.h"
#include "script/readers.h"
#include "script/variables.h"

namespace tvl {
namespace {

constexpr const char* kSyntaxError = "语法错误";
constexpr const char* kError = "错误";
constexpr const char* kZeroDivTitle = "０除算エラー";

// "%" followed by a numeric term: the number of a numeric variable.
// The error text is built only when the error happens: these readers run
// for every arithmetic statement.
template <typename MakeText>
int32_t ReadNumTargetLazy(Engine& e, MakeText make_text) {
  if (SkipBlanks(e) != '%') ScriptError(e, kSyntaxError, make_text());
  ++e.script.pos;
  return ReadNumberTerm(e);
}

int32_t ReadNumTarget(Engine& e, const char* error_text) {
  if (SkipBlanks(e) != '%') ScriptError(e, kSyntaxError, error_text);
  ++e.script.pos;
  return ReadNumberTerm(e);
}

// "$" followed by a numeric term: the number of a string variable.
int32_t ReadStrTarget(Engine& e, const char* error_text) {
  if (SkipBlanks(e) != '$') ScriptError(e, kSyntaxError, error_text);
  ++e.script.pos;
  return ReadNumberTerm(e);
}

std::string FirstArgNumText(const char* command) {
  return Format("%sの第一引数は数字変数です。", command);
}

// Two's-complement wrap-around without signed overflow.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Decimal value at the start of s: optional white space and sign, then
// digits up to the first non-digit; 0 without digits. Wraps at 32 bits.
int32_t DecimalPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' ||
                          s[i] == '\v' || s[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10u + static_cast<uint32_t>(s[i] - '0');
    ++i;
  }
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- assignment

void CmdMov(Engine& e) {
  const uint8_t c = SkipBlanks(e);
  if (c == '%') {
    ++e.script.pos;
    const int32_t n = ReadNumberTerm(e);
    ExpectComma(e);
    StoreNum(e, n, ReadNumberArg(e));
  } else if (c == '$') {
    ++e.script.pos;
    const int32_t n = ReadNumberTerm(e);
    ExpectComma(e);
    std::string s;
    ReadStringArg(e, &s);
    StrVar(e, n) = std::move(s);
  } else if (c == '?') {
    ++e.script.pos;
    // The store itself reports an undeclared array or wrong subscripts.
    const ArrayRef ref = ReadArrayRef(e, 0);
    ExpectComma(e);
    WriteArrayElement(e, ref, ReadNumberArg(e));
  } else {
    ScriptError(e, kSyntaxError, "movの第一引数は数字／文字変数／配列です。");
  }
}

// movK: K values into consecutive variables; each value is stored before
// the next is read, so later expressions see the earlier stores.
template <int K>
void CmdMovN(Engine& e) {
  const int32_t n = ReadNumTargetLazy(e, [] { return Format("mov%dの第一引数は数字変数です。", K); });
  for (int k = 0; k < K; ++k) {
    ExpectComma(e);
    const int32_t v = ReadNumberArg(e);
    // n is range-checked by the first store, so n + k cannot overflow.
    NumVar(e, k == 0 ? n : n + k) = v;
  }
  ApplyIntLimits(e);
}

// movl ?a[s1]...[sk], v0, ..., vm: fills the row [s1]...[sk][0..m].
void CmdMovl(Engine& e) {
  if (SkipBlanks(e) != '?') ScriptError(e, kError, "movlの第一引数は?数字です。");
  ++e.script.pos;
  ArrayRef ref = ReadArrayRef(e, 2);
  const ArrayEntry* arr = FindArray(e, ref.number);
  if (arr == nullptr || arr->highest.empty() || ref.count >= kMaxArrayDims)
    ScriptError(e, kError, "配列の添字指定が間違っています。");
  const int32_t last = arr->highest.back();
  ref.count += 1;
  for (int32_t j = 0; j <= last; ++j) {
    ExpectComma(e);
    const int32_t v = ReadNumberArg(e);
    ref.subs[ref.count - 1] = j;
    WriteArrayElement(e, ref, v);
  }
}

// ---------------------------------------------------------------- arithmetic

void CmdAdd(Engine& e) {
  const uint8_t c = SkipBlanks(e);
  if (c == '%') {
    ++e.script.pos;
    const int32_t n = ReadNumberTerm(e);
    ExpectComma(e);
    const int32_t v = ReadNumberArg(e);
    StoreNum(e, n, Wrap(int64_t{NumVar(e, n)} + v));
  } else if (c == '$') {
    ++e.script.pos;
    const int32_t n = ReadNumberTerm(e);
    ExpectComma(e);
    std::string s;
    ReadStringArg(e, &s);
    StrVar(e, n) += s;
  } else {
    ScriptError(e, kSyntaxError, "addの第一引数は数字／文字変数です。");
  }
}

enum class Op { Sub, Mul, Div, Mod };

template <Op op>
void CmdArith(Engine& e) {
  static const char* const kNames[] = {"sub", "mul", "div", "mod"};
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText(kNames[static_cast<int>(op)]); });
  ExpectComma(e);
  const int32_t v = ReadNumberArg(e);
  const int32_t old = NumVar(e, n);
  int32_t result = 0;
  switch (op) {
    case Op::Sub:
      result = Wrap(int64_t{old} - v);
      break;
    case Op::Mul:
      result = Wrap(int64_t{old} * v);
      break;
    case Op::Div:
      if (v == 0) ScriptError(e, kZeroDivTitle, "０で除算しました。");
      // The one quotient that does not fit in 32 bits.
      if (old == std::numeric_limits<int32_t>::min() && v == -1)
        ScriptError(e, kError, "除算が溢れました（-2147483648 / -1）。");
      result = old / v;
      break;
    case Op::Mod:
      if (v == 0) ScriptError(e, kZeroDivTitle, "０で剰余演算しました。");
      result = v == -1 ? 0 : old % v;  // INT_MIN % -1 is 0, but traps in hardware
      break;
  }
  StoreNum(e, n, result);
}

void CmdInc(Engine& e) {
  const int32_t n = ReadNumTarget(e, "incの引数は数字変数です。");
  StoreNum(e, n, Wrap(int64_t{NumVar(e, n)} + 1));
}

void CmdDec(Engine& e) {
  const int32_t n = ReadNumTarget(e, "decの引数は数字変数です。");
  StoreNum(e, n, Wrap(int64_t{NumVar(e, n)} - 1));
}

void CmdRnd(Engine& e) {
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText("rnd"); });
  ExpectComma(e);
  const int32_t range = ReadNumberArg(e);
  if (range <= 0) ScriptError(e, kError, Format("rndの第二引数は1以上でなければなりません（指定値%d）。", range));
  StoreNum(e, n, NextRandom(e) % range);
}

// rnd2 %n, a, b: a value from a to b inclusive; bounds given in the wrong
// order are taken the other way round.
void CmdRnd2(Engine& e) {
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText("rnd2"); });
  ExpectComma(e);
  int32_t lo = ReadNumberArg(e);
  ExpectComma(e);
  int32_t hi = ReadNumberArg(e);
  if (hi < lo) std::swap(lo, hi);
  const int64_t span = int64_t{hi} - lo + 1;  // 1 .. 2^32
  StoreNum(e, n, static_cast<int32_t>(lo + NextRandom(e) % span));
}

enum class Trig { Sin, Cos, Tan };

template <Trig fn>
void CmdTrig(Engine& e) {
  static const char* const kNames[] = {"sin", "cos", "tan"};
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText(kNames[static_cast<int>(fn)]); });
  ExpectComma(e);
  const int32_t degrees = ReadNumberArg(e);
  const double x = degrees * 0.01745329277777778;  // 3.1415927 / 180
  double v = 0;
  switch (fn) {
    case Trig::Sin:
      v = std::sin(x);
      break;
    case Trig::Cos:
      v = std::cos(x);
      break;
    case Trig::Tan:
      v = std::tan(x);
      break;
  }
  v *= 1000.0;
  v = v >= 0 ? v + 0.5 : v - 0.5;
  // tan near its poles exceeds 32 bits: saturate instead of an undefined cast.
  int32_t result;
  if (!(v == v))
    result = 0;
  else if (v >= 2147483647.0)
    result = std::numeric_limits<int32_t>::max();
  else if (v <= -2147483648.0)
    result = std::numeric_limits<int32_t>::min();
  else
    result = static_cast<int32_t>(v);
  StoreNum(e, n, result);
}

// ---------------------------------------------------------------- strings

void CmdLen(Engine& e) {
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText("len"); });
  ExpectComma(e);
  std::string s;
  ReadStringArg(e, &s);
  NumVar(e, n) = static_cast<int32_t>(s.size());
}

// mid $n, s, start, count: bytes, not characters. A negative count gives
// the empty string, a negative start counts as 0.
void CmdMid(Engine& e) {
  const int32_t n = ReadStrTarget(e, "midの第一引数は文字変数です。");
  ExpectComma(e);
  std::string s;
  ReadStringArg(e, &s);
  ExpectComma(e);
  const int32_t start = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t count = ReadNumberArg(e);
  const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
  std::string piece;
  if (count > 0 && from < s.size()) piece = s.substr(from, static_cast<size_t>(count));
  StrVar(e, n) = std::move(piece);
}

void CmdCmp(Engine& e) {
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText("cmp"); });
  ExpectComma(e);
  std::string a, b;
  ReadStringArg(e, &a);
  ExpectComma(e);
  ReadStringArg(e, &b);
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  int r = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
  if (r == 0) r = a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  NumVar(e, n) = r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void CmdItoa(Engine& e) {
  const int32_t n = ReadStrTarget(e, "itoaの第一引数は文字変数です。");
  ExpectComma(e);
  const int32_t v = ReadNumberArg(e);
  StrVar(e, n) = std::to_string(v);
}

void CmdItoa2(Engine& e) {
  const int32_t n = ReadStrTarget(e, "itoa2の第一引数は文字変数です。");
  ExpectComma(e);
  const int32_t v = ReadNumberArg(e);
  StrVar(e, n) = FullWidthNumber(e, v);
}

void CmdAtoi(Engine& e) {
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText("atoi"); });
  ExpectComma(e);
  std::string s;
  ReadStringArg(e, &s);
  NumVar(e, n) = DecimalPrefix(s);
}

// Cuts s at every delimiter byte that begins a character: the second byte
// of a double-byte character never cuts.
std::vector<std::string> SplitPieces(const Engine& e, const std::string& s, char delim) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == delim) {
      pieces.emplace_back();
      continue;
    }
    pieces.back() += c;
    if (IsLeadByte(static_cast<uint8_t>(c), e.code_page) && i + 1 < s.size()) pieces.back() += s[++i];
  }
  return pieces;
}

void SplitCommon(Engine& e, bool with_count) {
  std::string s, delim;
  ReadStringArg(e, &s);
  ExpectComma(e);
  ReadStringArg(e, &delim);
  if (delim.size() != 1) ScriptError(e, kError, "splitの分割文字は一文字です");
  if (with_count) {
    ExpectComma(e);
    (void)ReadNumberArg(e);  // accepted for compatibility, unused
  }
  const std::vector<std::string> pieces = SplitPieces(e, s, delim[0]);
  size_t next = 0;
  do {
    ExpectComma(e);
    const uint8_t c = SkipBlanks(e);
    if (c != '%' && c != '$')
      ScriptError(e, kError, "splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）");
    ++e.script.pos;
    const int32_t n = ReadNumberTerm(e);
    const std::string* piece = next < pieces.size() ? &pieces[next] : nullptr;
    ++next;
    if (c == '%')
      NumVar(e, n) = piece ? DecimalPrefix(*piece) : 0;
    else
      StrVar(e, n) = piece ? *piece : std::string();
  } while (PeekComma(e));
}

void CmdSplit(Engine& e) { SplitCommon(e, false); }
void CmdSplitnum(Engine& e) { SplitCommon(e, true); }

// ---------------------------------------------------------------- declarations

// dim ?a[h1][h2]...: DeclareArray rejects a second declaration, too many
// arrays or dimensions, negative highest indices and oversized arrays.
void CmdDim(Engine& e) {
  if (SkipBlanks(e) != '?') ScriptError(e, kError, "Dim文の第一引数は~数字です。");
  ++e.script.pos;
  const ArrayRef ref = ReadArrayRef(e, 0);
  DeclareArray(e, ref.number, std::vector<int32_t>(ref.subs, ref.subs + ref.count));
}

void CmdIntlimit(Engine& e) {
  const int32_t n = ReadNumberTerm(e);
  ExpectComma(e);
  const int32_t lower = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t upper = ReadNumberArg(e);
  SetIntLimit(e, n, lower, upper);  // range-checks n
}

// Reads an alias name; an empty name (no word at all) could never be used
// and would silently capture malformed terms.
std::string ReadAliasName(Engine& e, const char* command) {
  std::string name;
  ReadWord(e, &name);
  if (name.empty()) ScriptError(e, kSyntaxError, Format("%sの第一引数はエイリアス名です。", command));
  return name;
}

void CmdNumalias(Engine& e) {
  if (e.vars.num_aliases.size() >= kMaxAliases) ScriptError(e, kError, "数字エイリアスが多すぎます。");
  const std::string name = ReadAliasName(e, "numalias");
  int32_t existing = 0;
  if (FindNumAlias(e, name, &existing))
    ScriptError(e, kError, Format("数字エイリアス%sが二重定義されています。", CpText(e, name).c_str()));
  ExpectComma(e);
  DefineNumAlias(e, name, ReadNumberArg(e));
}

void CmdStralias(Engine& e) {
  if (e.vars.str_aliases.size() >= kMaxAliases) ScriptError(e, kError, "文字列エイリアスが多すぎます。");
  const std::string name = ReadAliasName(e, "stralias");
  if (FindStrAlias(e, name) != nullptr)
    ScriptError(e, kError, Format("文字列エイリアス%sが二重定義されています。", CpText(e, name).c_str()));
  ExpectComma(e);
  std::string value;
  ReadStringArg(e, &value);
  DefineStrAlias(e, name, value);
}

void CmdEnglish(Engine& e) { e.walker.english_mode = true; }
void CmdZenkakko(Engine& e) { e.walker.zenkakko_mode = true; }

// date and time: the variable number after each "%" is a full expression;
// no value limits are applied.
void ReadThreeTargets(Engine& e, const char* command, int32_t out[3]) {
  static const char* const kOrdinals[] = {"一", "ニ", "三"};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ExpectComma(e);
    if (SkipBlanks(e) != '%')
      ScriptError(e, kSyntaxError, Format("%sの第%s引数は数字変数です。", command, kOrdinals[i]));
    ++e.script.pos;
    out[i] = ReadNumberArg(e);
  }
}

void CmdDate(Engine& e) {
  int32_t vars[3];
  ReadThreeTargets(e, "date", vars);
  const LocalDateTime now = GetLocalDateTime();
  NumVar(e, vars[0]) = now.year % 100;
  NumVar(e, vars[1]) = now.month;
  NumVar(e, vars[2]) = now.day;
}

void CmdTime(Engine& e) {
  int32_t vars[3];
  ReadThreeTargets(e, "time", vars);
  const LocalDateTime now = GetLocalDateTime();
  NumVar(e, vars[0]) = now.hour;
  NumVar(e, vars[1]) = now.minute;
  NumVar(e, vars[2]) = now.second;
}

void CmdGetversion(Engine& e) {
  const int32_t n = ReadNumTargetLazy(e, [&] { return FirstArgNumText("getversion"); });
  StoreNum(e, n, 282);
}

const CommandDef kCommands[] = {
    {"add", CmdAdd},
    {"atoi", CmdAtoi},
    {"cmp", CmdCmp},
    {"cos", CmdTrig<Trig::Cos>},
    {"date", CmdDate},
    {"dec", CmdDec},
    {"dim", CmdDim},
    {"div", CmdArith<Op::Div>},
    {"english", CmdEnglish},
    {"getversion", CmdGetversion},
    {"inc", CmdInc},
    {"intlimit", CmdIntlimit},
    {"itoa", CmdItoa},
    {"itoa2", CmdItoa2},
    {"len", CmdLen},
    {"mid", CmdMid},
    {"mod", CmdArith<Op::Mod>},
    {"mov", CmdMov},
    {"mov3", CmdMovN<3>},
    {"mov4", CmdMovN<4>},
    {"mov5", CmdMovN<5>},
    {"mov6", CmdMovN<6>},
    {"mov7", CmdMovN<7>},
    {"mov8", CmdMovN<8>},
    {"mov9", CmdMovN<9>},
    {"mov10", CmdMovN<10>},
    {"movl", CmdMovl},
    {"mul", CmdArith<Op::Mul>},
    {"numalias", CmdNumalias},
    {"rnd", CmdRnd},
    {"rnd2", CmdRnd2},
    {"sin", CmdTrig<Trig::Sin>},
    {"split", CmdSplit},
    {"splitnum", CmdSplitnum},
    {"stralias", CmdStralias},
    {"sub", CmdArith<Op::Sub>},
    {"tan", CmdTrig<Trig::Tan>},
    {"time", CmdTime},
    {"zenkakko", CmdZenkakko},
};

}  // namespace

void RegisterVariableCommands(CommandTable& t) { t.Add(kCommands); }

}  // namespace tvl
