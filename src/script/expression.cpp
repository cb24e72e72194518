// Numeric expressions: integer arithmetic over terms with + - * / mod and
// parentheses. Tokenising follows the script rules of where an expression
// ends; evaluation runs the two-level postfix conversion directly on a
// value stack.
#include <climits>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "script/readers.h"

namespace tvl {

namespace {

enum TokKind : uint8_t { kNum, kOp, kOpen, kClose };

struct Token {
  TokKind kind;
  char op;     // '+', '-', '*', '/', '%' (mod)
  bool neg;    // operand or group negated
  int32_t value;
};

// Small inline buffers with heap fallback: no allocation for ordinary
// expressions.
template <typename T, size_t N>
class SmallVec {
 public:
  void push_back(const T& v) {
    if (!on_heap_ && size_ == N) {
      heap_.assign(inline_, inline_ + N);
      on_heap_ = true;
    }
    if (on_heap_) heap_.push_back(v);
    else inline_[size_] = v;
    ++size_;
  }
  T& operator[](size_t i) { return on_heap_ ? heap_[i] : inline_[i]; }
  size_t size() const { return size_; }
  void pop_back() {
    --size_;
    if (on_heap_) heap_.pop_back();
  }
  T& back() { return (*this)[size_ - 1]; }

 private:
  T inline_[N];
  std::vector<T> heap_;
  size_t size_ = 0;
  bool on_heap_ = false;
};

[[noreturn]] void BadExpression(Engine& e) { ScriptError(e, "错误", "式が間違っています"); }

int32_t Apply(Engine& e, char op, int32_t l, int32_t r) {
  uint32_t ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
  switch (op) {
    case '+': return static_cast<int32_t>(ul + ur);
    case '-': return static_cast<int32_t>(ul - ur);
    case '*': return static_cast<int32_t>(ul * ur);
    case '/':
      if (r == 0) ScriptError(e, "０除算エラー", "０で除算しました。");
      if (l == INT32_MIN && r == -1) ScriptError(e, "错误", "除算が溢れました（-2147483648 / -1）。");
      return l / r;
    default:
      if (r == 0) ScriptError(e, "０除算エラー", "０で剰余演算しました。");
      if (r == -1) return 0;
      return l % r;
  }
}

struct Evaluator {
  Engine& e;
  SmallVec<Token, 24>& toks;
  SmallVec<int32_t, 24> stack;

  void Output(char op) {
    if (stack.size() < 2) BadExpression(e);
    int32_t r = stack.back();
    stack.pop_back();
    int32_t l = stack.back();
    stack.back() = Apply(e, op, l, r);
  }

  // Converts tokens [i, end) of one group; returns the index after it.
  size_t Group(size_t i, size_t end, int depth) {
    if (depth > 200) BadExpression(e);
    char m = 0, a = 0;
    while (i < end) {
      Token& t = toks[i];
      switch (t.kind) {
        case kNum:
          stack.push_back(t.neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(t.value)) : t.value);
          if (m) Output(m);
          ++i;
          break;
        case kOp:
          if (t.op == '+' || t.op == '-') {
            if (a) Output(a);
            m = 0;
            a = t.op;
          } else {
            m = t.op;
          }
          ++i;
          break;
        case kOpen: {
          int level = 0;
          size_t j = i;
          for (; j < end; ++j) {
            if (toks[j].kind == kOpen) ++level;
            else if (toks[j].kind == kClose && --level == 0) break;
          }
          size_t before = stack.size();
          Group(i + 1, j, depth + 1);
          if (t.neg) {
            if (stack.size() <= before) BadExpression(e);
            stack.back() = static_cast<int32_t>(0u - static_cast<uint32_t>(stack.back()));
          }
          if (m) Output(m);
          i = j < end ? j + 1 : end;
          break;
        }
        case kClose:
          BadExpression(e);
      }
    }
    if (a) Output(a);
    return i;
  }
};

}  // namespace

// The buffer ends with a NUL, so reading up to three bytes past a byte that
// is not NUL stays inside it.
static inline bool AtModOperator(const ScriptState& s) {
  const char* p = s.data() + s.pos;
  if ((p[0] | 0x20) != 'm') return false;
  if ((p[1] | 0x20) != 'o') return false;
  if ((p[2] | 0x20) != 'd') return false;
  return p[3] == ' ' || p[3] == '\t' || p[3] == '\n';
}

static inline bool StartsOperator(const ScriptState& s) {
  uint8_t c = s.Cur();
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')' || AtModOperator(s);
}

namespace {

using NumArg = PositionCache::NumArg;

// Decodes the text [p, end) of an expression that the full reader has just
// read without error, when it is one of the forms a cache entry holds:
// blanks, operand, [blanks, operator, blanks, operand], blanks; or blanks,
// `?A`, blanks, `[`, blanks, operand, blanks, `]`, blanks. An operand is up
// to nine digits, '-' and digits, or '%' and digits naming a variable in
// range. Anything else (aliases, brackets, longer expressions) yields false
// and is read by the full reader every time.
bool DecodeSimple(const char* d, int32_t p, int32_t end, NumArg* out) {
  auto blanks = [&] {
    while (p < end && (d[p] == ' ' || d[p] == '\t')) ++p;
  };
  auto digits = [&](uint32_t* v) {
    int n = 0;
    *v = 0;
    while (p < end && d[p] >= '0' && d[p] <= '9') {
      if (++n > 9) return false;
      *v = *v * 10u + static_cast<uint32_t>(d[p] - '0');
      ++p;
    }
    return n > 0;
  };
  auto operand = [&](int k) {
    bool var = false, neg = false;
    if (p < end && d[p] == '%') {
      var = true;
      ++p;
    } else if (p < end && d[p] == '-') {
      neg = true;
      ++p;
    }
    uint32_t v = 0;
    if (!digits(&v) || (var && v >= static_cast<uint32_t>(kVarCount))) return false;
    out->var[k] = var;
    out->value[k] = static_cast<int32_t>(neg ? 0u - v : v);
    return true;
  };
  blanks();
  if (p < end && d[p] == '?') {
    ++p;
    uint32_t number = 0;
    if (!digits(&number)) return false;
    out->value[0] = static_cast<int32_t>(number);
    blanks();
    if (p == end || d[p] != '[') return false;
    ++p;
    blanks();
    if (!operand(1)) return false;
    blanks();
    if (p == end || d[p] != ']') return false;
    ++p;
    blanks();
    if (p != end) return false;
    out->kind = NumArg::kArray;
    return true;
  }
  if (!operand(0)) return false;
  blanks();
  if (p == end) {
    out->kind = out->var[0] ? NumArg::kVar : NumArg::kLiteral;
    return true;
  }
  const char c = d[p];
  if (c == '+' || c == '-' || c == '*' || c == '/') {
    out->op = c;
    ++p;
  } else if ((c | 0x20) == 'm' && end - p >= 4 && (d[p + 1] | 0x20) == 'o' && (d[p + 2] | 0x20) == 'd' &&
             (d[p + 3] == ' ' || d[p + 3] == '\t')) {
    out->op = '%';
    p += 4;
  } else {
    return false;
  }
  blanks();
  if (!operand(1)) return false;
  blanks();
  if (p != end) return false;
  out->kind = NumArg::kBinary;
  return true;
}

inline int32_t Operand(const Engine& e, const NumArg& a, int k) {
  return a.var[k] ? e.vars.num[static_cast<size_t>(a.value[k])] : a.value[k];
}

// The full reader: tokenises the expression and evaluates it. (Kept out of
// line so that the cached path of ReadNumberArg stays small.)
[[gnu::noinline]] int32_t ParseNumberArg(Engine& e) {
  SmallVec<Token, 24> toks;
  bool expect = true;
  // Fast path: a single term, by far the most common expression.
  {
    uint8_t c = SkipBlanks(e);
    if (c != 0 && !StartsOperator(e.script)) {
      int32_t v = ReadNumberTerm(e);
      SkipBlanks(e);
      if (!StartsOperator(e.script)) return v;
      toks.push_back(Token{kNum, 0, false, v});
      expect = false;
    }
  }
  bool neg = false;
  int open = 0;
  bool at_nul = false;
  for (;;) {
    uint8_t c = SkipBlanks(e);
    if (c == 0) {
      at_nul = true;
      break;
    }
    if (c == '(') {
      toks.push_back(Token{kOpen, 0, neg, 0});
      neg = false;
      ++open;
      ++e.script.pos;
      continue;
    }
    if (c == ')') {
      toks.push_back(Token{kClose, 0, false, 0});
      --open;
      ++e.script.pos;
      continue;
    }
    if (c == '*' || c == '+' || c == '/') {
      if (expect) BadExpression(e);
      toks.push_back(Token{kOp, static_cast<char>(c), false, 0});
      expect = true;
      ++e.script.pos;
      continue;
    }
    if (c == '-') {
      if (expect) neg = !neg;
      else {
        toks.push_back(Token{kOp, '-', false, 0});
        expect = true;
      }
      ++e.script.pos;
      continue;
    }
    if ((c == 'm' || c == 'M') && AtModOperator(e.script)) {
      if (expect) BadExpression(e);
      toks.push_back(Token{kOp, '%', false, 0});
      expect = true;
      e.script.pos += 4;
      continue;
    }
    if (!expect) break;
    int32_t v = ReadNumberTerm(e);
    toks.push_back(Token{kNum, 0, neg, v});
    neg = false;
    expect = false;
  }
  if (!at_nul && open != 0) ScriptError(e, "错误", "式のカッコの対応が間違っています");
  if (toks.size() == 0) BadExpression(e);
  Evaluator ev{e, toks, {}};
  ev.Group(0, toks.size(), 0);
  if (ev.stack.size() != 1) BadExpression(e);
  return ev.stack[0];
}

}  // namespace

// Loops read the same arguments over and over: simple expressions are
// decoded once per position and evaluated from the cache entry afterwards.
// The entry gives the same value and read position as the full reader;
// whenever the full reader would report an error, it is run instead (from
// the same position) so that the error and its position are its own. The
// cache is not used while the debug window traces every variable access,
// nor so deep in nested terms that the full reader would report the nesting.
int32_t ReadNumberArgFull(Engine& e) {
  ScriptState& s = e.script;
  PositionCache& cache = *s.cache;
  const int32_t start = s.pos;
  NumArg& slot = cache.num_arg[static_cast<size_t>(start) % PositionCache::kSize];
  const bool usable = !e.debug.window_open && e.reader_depth < kMaxReaderNesting - 2;
  if (slot.pos == start && slot.generation == cache.generation && usable) {
    switch (slot.kind) {
      case NumArg::kLiteral:
        s.pos = slot.end;
        return slot.value[0];
      case NumArg::kVar:
        s.pos = slot.end;
        return e.vars.num[static_cast<size_t>(slot.value[0])];
      case NumArg::kBinary: {
        const int32_t l = Operand(e, slot, 0), r = Operand(e, slot, 1);
        if ((slot.op == '/' || slot.op == '%') && (r == 0 || (r == -1 && l == INT32_MIN))) break;
        s.pos = slot.end;
        return Apply(e, slot.op, l, r);
      }
      case NumArg::kArray: {
        auto it = e.vars.array_index.find(slot.value[0]);
        if (it == e.vars.array_index.end()) break;
        const ArrayEntry& a = e.vars.arrays[static_cast<size_t>(it->second)];
        const int32_t sub = Operand(e, slot, 1);
        if (a.highest.size() != 1 || sub < 0 || sub > a.highest[0]) break;
        s.pos = slot.end;
        return a.elements[static_cast<size_t>(sub)];
      }
      case NumArg::kNone:
        break;
    }
    return ParseNumberArg(e);
  }
  const int32_t v = ParseNumberArg(e);
  if (usable) {
    NumArg entry;
    entry.pos = start;
    entry.end = s.pos;
    entry.generation = cache.generation;
    if (!DecodeSimple(s.data(), start, s.pos, &entry)) entry.kind = NumArg::kNone;
    slot = entry;
  }
  return v;
}

}  // namespace tvl
