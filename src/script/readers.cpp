/*
 * Parses script arguments by recursive descent: ReadStringArg joins terms from ReadStringTerm, and
 * terms call back into the label and number readers, so "$%3" is resolved from the inside out. The
 * readers share one position, e.script.pos, and mostly skip blanks on both sides so that the next
 * test can look at script.Cur() at once. The scans carry no end-of-buffer check; they stop because
 * the script ends in a NUL byte, which no token accepts. Errors leave through ScriptError and do
 * not return, so code after such a call may rely on the tested condition.
 */
#include "script/readers.h"

#include <cstring>

#include "core/debug.h"
#include "core/engine.h"

namespace tvl {

namespace {

// Guards the recursion of the term readers against pathological nesting
// (a long run of '%' or '(' in a broken script).
constexpr int kMaxNesting = kMaxReaderNesting;

// The count lives in the engine, so levels opened by different readers add up: 200 are accepted
// and the 201st raises the error.
struct NestGuard {
  explicit NestGuard(Engine& e) : e_(e) {
    if (++e_.reader_depth > kMaxNesting) {
      --e_.reader_depth;  // the destructor of a throwing constructor does not run
      ScriptError(e_, "错误", "式が複雑すぎます。");
    }
  }
  ~NestGuard() { --e_.reader_depth; }
  Engine& e_;
};

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace


void SkipBlanksAndNewlines(Engine& e) {
  const char* d = e.script.data();
  int32_t p = e.script.pos;
  while (d[p] == ' ' || d[p] == '\t' || d[p] == '\n') ++p;
  e.script.pos = p;
}

void MissingComma(Engine& e) { ScriptError(e, "语法错误", "该有逗号的地方没有逗号。"); }

bool PeekComma(Engine& e) { return SkipBlanks(e) == ','; }

// Byte classes of words: 1 letter or underscore, 2 digit (lower-cased form).
static const struct WordClasses {
  // Indexed by the unsigned byte. Bytes from 0x80 up get class 0, so multi-byte text ends a word.
  uint8_t cls[256];
  char lower[256];
  WordClasses() {
    for (int c = 0; c < 256; ++c) {
      lower[c] = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
      char l = lower[c];
      cls[c] = ((l >= 'a' && l <= 'z') || l == '_') ? 1 : (c >= '0' && c <= '9') ? 2 : 0;
    }
  }
} kWord;

// Folds case while reading, so "Goto" and "goto" give the same text and hash. The hash must stay
// equal to HashWord's. An empty word is no error here; callers test out[0].
uint8_t ReadWordHashed(Engine& e, char* out, size_t* len, uint64_t* hash) {
  const char* d = e.script.data();
  int32_t p = e.script.pos;
  while (d[p] == ' ' || d[p] == '\t') ++p;
  size_t n = 0;
  uint64_t h = 1469598103934665603ull;
  for (;;) {
    uint8_t b = static_cast<uint8_t>(d[p]);
    uint8_t k = kWord.cls[b];
    // A digit cannot open a word: "a1" is read whole, while "1a" gives an empty word and stays at
    // the '1'.
    if (k == 0 || (k == 2 && n == 0)) break;
    // Tested before storing, so 254 bytes and the NUL fit the caller's 256.
    if (n == kWordMax) {
      out[n] = 0;
      e.script.pos = p;
      ScriptError(e, "指令错误", Format("長すぎるトークンです:%s", out));
    }
    char c = kWord.lower[b];
    out[n++] = c;
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
    ++p;
  }
  out[n] = 0;
  while (d[p] == ' ' || d[p] == '\t') ++p;
  e.script.pos = p;
  *len = n;
  *hash = h;
  return static_cast<uint8_t>(d[p]);
}

uint8_t ReadWord(Engine& e, char* out) {
  size_t len;
  uint64_t hash;
  return ReadWordHashed(e, out, &len, &hash);
}

uint8_t ReadWord(Engine& e, std::string* out) {
  char buf[kWordMax + 2];
  uint8_t c = ReadWord(e, buf);
  out->assign(buf);
  return c;
}

// Yields the name without its '*'. The literal form comes back lower-cased from ReadWord, but the
// string form keeps its case, so callers that look the name up must fold it.
void ReadLabelArg(Engine& e, std::string* name) {
  uint8_t c = SkipBlanks(e);
  if (c == '"' || c == '$') {
    std::string s;
    ReadStringArg(e, &s);
    if (s.empty() || s[0] != '*')
      ScriptError(e, "运行时错误",
                  "ラベル名を指定すべきところで文字列が代わりに指定されましたが、文字列の先頭が*ではありません。");
    name->assign(s, 1, std::string::npos);
    return;
  }
  if (c == '*') {
    ++e.script.pos;
    char buf[kWordMax + 2];
    ReadWord(e, buf);
    name->assign(buf);
    return;
  }
  ScriptError(e, "语法错误", "ラベル名が来るべきところにラベル名が来ませんでした。");
}

int32_t ReadNumberTermFull(Engine& e) {
  uint8_t c = SkipBlanks(e);
  if (c >= '0' && c <= '9') {
    // Plain decimal number: the common case.
    const char* d = e.script.data();
    int32_t p = e.script.pos;
    // Unsigned, so long numbers wrap modulo 2^32 without undefined behaviour: 4294967297 becomes
    // 1.
    uint32_t v = 0;
    int digits = 0;
    while (d[p] >= '0' && d[p] <= '9' && digits < 18) {
      v = v * 10u + static_cast<uint32_t>(d[p] - '0');
      ++p;
      ++digits;
    }
    if (!(d[p] >= '0' && d[p] <= '9')) {
      while (d[p] == ' ' || d[p] == '\t') ++p;
      e.script.pos = p;
      return static_cast<int32_t>(v);
    }
    // 19 digits or more: the general path reports the error.
  }
  if (c == '%') {
    NestGuard guard(e);
    ++e.script.pos;
    // Takes a term, not an expression: "%1+2" leaves "+2" unread, and "%%5" with 7 in %5 reads
    // variable 7.
    int32_t n = ReadNumberTerm(e);
    SkipBlanks(e);
    int32_t v = NumVar(e, n);
    if (e.debug.window_open) TraceLine(e, Format("数字変数%%%dへアクセス：値%d", n, v));
    return v;
  }
  if (c == '?') {
    NestGuard guard(e);
    ++e.script.pos;
    ArrayRef ref = ReadArrayRef(e, 1);
    int32_t v = ReadArrayElement(e, ref);
    if (e.debug.window_open) TraceLine(e, Format("配列変数?%dへアクセス：値%d", ref.number, v));
    return v;
  }
  if (c == '[') {
    NestGuard guard(e);
    ++e.script.pos;
    int32_t v = ReadNumberArg(e);
    if (e.script.Cur() != ']') {
      ScriptError(e, "错误", "数值写法有误");
    }
    ++e.script.pos;
    if (e.debug.window_open) TraceLine(e, Format("[]内の式の値%d", v));
    return v;
  }
  // Plain digits get here only when there are more than 18, because the fast path above left the
  // position unmoved. A sign without digits gives 0.
  if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
    const char* d = e.script.data();
    int32_t p = e.script.pos;
    bool neg = false;
    if (d[p] == '-') {
      neg = true;
      ++p;
    } else if (d[p] == '+') {
      ++p;
    }
    uint32_t v = 0;
    int digits = 0;
    char seen[20];
    while (d[p] >= '0' && d[p] <= '9') {
      if (digits == 18) {
        seen[digits] = 0;
        e.script.pos = p;
        ScriptError(e, "语法错误", Format("数字过长:%s", seen));
      }
      seen[digits++] = d[p];
      v = v * 10u + static_cast<uint32_t>(d[p] - '0');
      ++p;
    }
    e.script.pos = p;
    SkipBlanks(e);
    // Negating while unsigned lets -2147483648 through without signed overflow.
    if (neg) v = 0u - v;
    return static_cast<int32_t>(v);
  }
  char word[kWordMax + 2];
  ReadWord(e, word);
  int32_t v = 0;
  if (word[0] == 0 || !FindNumAlias(e, word, &v)) ScriptError(e, "语法错误", "该是数字的地方没有数字。");
  if (e.debug.window_open) TraceLine(e, Format("エイリアス%sへアクセス：値%d", word, v));
  return v;
}

// An overlong literal is an error, but a variable or alias value is silently cut to kStringTermMax
// bytes.
void ReadStringTerm(Engine& e, std::string* out) {
  NestGuard guard(e);
  uint8_t c = SkipBlanks(e);
  if (c == '"') {
    const char* d = e.script.data();
    int32_t p = e.script.pos + 1;
    int32_t start = p;
    for (;;) {
      char ch = d[p];
      if (ch == '"') break;
      // The NUL test keeps an unclosed quote on the last line from running past the buffer.
      if (ch == '\n' || ch == 0) {
        e.script.pos = p;
        ScriptError(e, "语法错误", "字符串中含有换行。");
      }
      // Comes after the quote test, so a literal of exactly 2046 bytes still passes.
      if (p - start == static_cast<int32_t>(kStringTermMax)) {
        e.script.pos = p;
        ScriptError(e, "语法错误",
                    Format("字符串过长:%s", CpText(e, std::string_view(d + start, kStringTermMax)).c_str()));
      }
      ++p;
    }
    out->assign(d + start, static_cast<size_t>(p - start));
    e.script.pos = p + 1;
    SkipBlanks(e);
    return;
  }
  if (c == '$') {
    ++e.script.pos;
    int32_t n = ReadNumberTerm(e);
    SkipBlanks(e);
    const std::string& v = StrVar(e, n);
    out->assign(v, 0, kStringTermMax);
    if (e.debug.window_open) TraceLine(e, Format("字符串变量$%d访问：值\"%s\"", n, CpText(e, v).c_str()));
    return;
  }
  // A choice by log: ("a.bmp")"yes""no" gives "yes" if file_log has a.bmp, else "no"; [*name] asks
  // label_log instead. Both strings are read whichever wins, since the position must end up behind
  // the pair.
  if (c == '(' || c == '[') {
    ++e.script.pos;
    std::string key;
    bool file = c == '(';
    if (file) ReadStringTerm(e, &key);
    else ReadLabelArg(e, &key);
    if (e.script.Cur() != (file ? ')' : ']'))
      ScriptError(e, "错误", "ファイル文字列指定は(\"ファイル名\")という形式です。");
    ++e.script.pos;
    std::string a, b;
    ReadStringTerm(e, &a);
    ReadStringTerm(e, &b);
    bool has = file ? e.file_log.Has(key) : e.label_log.Has(key);
    *out = has ? std::move(a) : std::move(b);
    return;
  }
  char word[kWordMax + 2];
  ReadWord(e, word);
  const std::string* v = word[0] ? FindStrAlias(e, word) : nullptr;
  if (!v) ScriptError(e, "语法错误", "该是字符串的地方没有字符串。");
  out->assign(*v, 0, kStringTermMax);
  SkipBlanks(e);
}

void ReadStringArg(Engine& e, std::string* out) {
  ReadStringTerm(e, out);
  if (e.script.Cur() != '+') return;
  std::string term;
  // Terms beyond the limit are still read, so the position passes the whole expression. After 2046
  // bytes, adding "ab" keeps only the 'a'.
  while (e.script.Cur() == '+') {
    ++e.script.pos;
    ReadStringTerm(e, &term);
    // The joined string is cut at the size of the expression buffer.
    if (out->size() < kStringExprMax) out->append(term, 0, kStringExprMax - out->size());
  }
}

// Works on the given pointer and leaves the read position alone. "ff8000" gives 16744448; a NUL in
// a short string fails the digit test before anything beyond it is read.
int32_t ParseColor(Engine& e, const char* digits) {
  int32_t v = 0;
  for (int i = 0; i < 6; ++i) {
    char c = digits[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else ScriptError(e, "语法错误", "颜色指定有误。请用与HTML相同的格式（例：#75fe1b）指定。");
    v = v * 16 + d;
  }
  return v;
}

// Returns the variable's number, not its value, for commands that store into it. The number may
// itself be computed: "%%3" names the variable whose number is in %3.
int32_t ReadNumVarRef(Engine& e, const char* title, const char* text) {
  if (SkipBlanks(e) != '%') ScriptError(e, title, text);
  ++e.script.pos;
  int32_t n = ReadNumberTerm(e);
  CheckVarNumber(e, n);
  return n;
}

int32_t ReadStrVarRef(Engine& e, const char* title, const char* text) {
  if (SkipBlanks(e) != '$') ScriptError(e, title, text);
  ++e.script.pos;
  int32_t n = ReadNumberTerm(e);
  CheckVarNumber(e, n);
  return n;
}

}  // namespace tvl
