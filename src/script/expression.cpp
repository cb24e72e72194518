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

int32_t ReadNumberArg(Engine& e) {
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

}  // namespace tvl
