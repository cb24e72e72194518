// Jumps, calls, conditions, loops, skips, traps and the commands that reset
// or end the game.
#include <cstring>
#include <vector>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/walker.h"
#include "script/readers.h"

namespace tvl {

namespace {

// Implements the script's flow control by moving the read position script.pos and by pushing and
// popping entries on the shared call stack. A gosub holds one entry, its return position, while a
// running for loop holds four, the top one a negated position, so the sign of the top entry tells
// them apart. Conditions are read from the script text as they are evaluated, and a failed one
// moves the position to the next line. Trap and text-subroutine commands record labels and states
// in the walker's state. Errors leave through ScriptError, which does not return.
constexpr const char* kStack = "堆栈错误";

// A negative top entry means the innermost open construct is a for loop and not a gosub. An empty
// stack counts as no loop.
bool TopIsLoop(const Engine& e) { return e.stack.depth > 0 && e.stack.entries[e.stack.depth - 1] < 0; }

// True when the byte ends a statement (no further argument follows).
bool AtStatementEnd(uint8_t c) { return c == '\n' || c == ':' || c == ';' || c == 0; }

// Moves to the byte after the next line feed, so further statements on the same line, after a
// colon, are passed over too. If no line feed follows, the position becomes the end of the script.
void SkipRestOfLine(Engine& e) {
  ScriptState& s = e.script;
  const char* d = s.data();
  const char* lf = static_cast<const char*>(std::memchr(d + s.pos, '\n', s.buf.size() - s.pos));
  s.pos = lf ? static_cast<int32_t>(lf - d) + 1 : s.length();
}

void CmdGoto(Engine& e) { JumpToLabelArg(e); }

void CmdGosub(Engine& e) {
  // One free slot is enough here: a depth of kCallStackSize - 1 still passes and fills the last
  // one.
  if (e.stack.depth > kCallStackSize - 1) ScriptError(e, kStack, "gosub语句导致堆栈溢出。");
  // The jump overwrites script.pos, so the position behind the label argument has to be handed
  // back through this variable to serve as the return position.
  int32_t after = 0;
  int depth = e.stack.depth;
  // The return position is pushed before the jump; a jump to a missing
  // label ends the run, so the push order is not observable otherwise.
  JumpToLabelArg(e, &after);
  e.stack.entries[depth] = after;
  e.stack.depth = depth + 1;
}

// Pops one entry and continues at the stored position, or at a label if one follows the command. A
// return that ends a text subroutine also hands its trigger character to the reissue hook.
void CmdReturn(Engine& e) {
  CallStack& st = e.stack;
  if (st.depth == 0) ScriptError(e, kStack, "returnとgosub文が正しく対応していません。");
  // With a label, the stored position is dropped unused: execution goes on at the label and not
  // behind the gosub.
  if (!AtStatementEnd(SkipBlanks(e))) {
    std::string label;
    ReadLabelArg(e, &label);
    --st.depth;
    JumpToLabel(e, label);
  } else {
    int32_t pos = st.entries[--st.depth];
    // A negative value is the top of a loop frame, not a place in the script, so it must not reach
    // script.pos.
    if (pos < 0)
      ScriptError(e, kStack,
                  "おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。");
    e.script.pos = pos;
  }
  WalkerState& w = e.walker;
  if (w.textgosub_active) {
    // The flag is cleared and the trigger copied before the hook runs, so the hook finds the text
    // subroutine already finished.
    w.textgosub_active = false;
    char marker = w.textgosub_trigger;
    if (e.text_reissue_hook) e.text_reissue_hook(e, marker);
  }
}

// Forgets the pending return and runs on from here, for a script that leaves a subroutine by a
// jump. Without it the entry would stay on the stack and use up depth.
void CmdNoReturn(Engine& e) {
  if (e.stack.depth == 0) ScriptError(e, kStack, "noreturnとgosub文が正しく対応していません。");
  --e.stack.depth;
}

void CmdDefsub(Engine& e) {
  char word[kWordMax + 2];
  ReadWord(e, word);
  if (word[0] == '_') ScriptError(e, "错误", "defsubサブルーチンの一文字目に_は使えません。");
  // The set filters duplicates: defining the same name again adds no second list entry and leaves
  // the cache alone.
  if (e.user_command_set.insert(word).second) {
    e.user_commands.emplace_back(word);
    e.script.cache->Clear();  // a user command may now shadow a cached built-in
  }
}

// Copies the arguments written behind the gosub into the subroutine's variables. Two positions
// advance in turn through the one cursor script.pos: "own" in the getparam list and "caller" in
// the gosub's argument list.
void CmdGetparam(Engine& e) {
  CallStack& st = e.stack;
  // The top entry must be a return position, because it also marks where the caller's arguments
  // start. Inside a for loop the top is negative and getparam is refused.
  if (st.depth == 0 || st.entries[st.depth - 1] < 0)
    ScriptError(e, kStack, "getparamとgosub文が正しく対応していません。");
  ScriptState& s = e.script;
  int32_t caller = st.entries[st.depth - 1];
  std::string str;
  for (;;) {
    uint8_t c = SkipBlanks(e);
    char kind = 0;  // '%', '$', 'i', 's'
    if (c == '%' || c == '$') {
      kind = static_cast<char>(c);
      ++s.pos;
    } else if ((c == 'i' || c == 'I' || c == 's' || c == 'S') && s.At(s.pos + 1) == '%') {
      // Setting bit 0x20 lower-cases the letter: 'I' (0x49) becomes 'i' (0x69), so the switch
      // below needs one case for each.
      kind = static_cast<char>(c | 0x20);
      s.pos += 2;
    } else {
      ScriptError(e, "错误", "getparam指定が間違っています。");
    }
    int32_t n = ReadNumberTerm(e);
    CheckVarNumber(e, n);
    // Read the caller's argument at its own position.
    int32_t own = s.pos;
    s.pos = caller;
    switch (kind) {
      case '%': {
        int32_t v = ReadNumberArg(e);
        StoreNum(e, n, v);
        break;
      }
      case '$': {
        if (SkipBlanks(e) == '*') {
          std::string label;
          ReadLabelArg(e, &label);
          // ReadLabelArg yields the name without its star. The star is put back so that the string
          // can serve as a label again.
          str = "*" + label;
        } else {
          ReadStringArg(e, &str);
        }
        StrVar(e, n) = str;
        break;
      }
      case 'i':
      case 's': {
        // The i and s forms pass a variable by reference: the caller must write a variable, and
        // its number is stored, not its content. For i%5 against a caller's %20, variable 5
        // receives 20.
        char want = kind == 'i' ? '%' : '$';
        if (SkipBlanks(e) != want)
          ScriptError(e, "错误",
                      kind == 'i' ? "数字変数があるべきところで数字変数がありません"
                                  : "文字変数があるべきところで数字変数がありません");
        ++s.pos;
        int32_t ref = ReadNumberTerm(e);
        CheckVarNumber(e, ref);
        StoreNum(e, n, ref);
        break;
      }
    }
    caller = s.pos;
    s.pos = own;
    // The getparam list decides how many arguments are taken. If it goes on, the caller's list
    // must have a comma as well, which is checked at the caller's position.
    if (SkipBlanks(e) != ',') break;
    own = s.pos + 1;
    s.pos = caller;
    ExpectComma(e);
    caller = s.pos;
    s.pos = own;
  }
  // The return position moves behind the arguments read, so return does not run into them and a
  // second getparam goes on with the next ones.
  st.entries[st.depth - 1] = caller;
}

// Stores the last returned number or string, chosen by the first character of the target: % and ?
// take the number, $ the string.
void CmdGetret(Engine& e) {
  uint8_t c = SkipBlanks(e);
  ScriptState& s = e.script;
  if (c == '%') {
    ++s.pos;
    int32_t n = ReadNumberTerm(e);
    StoreNum(e, n, e.ret.num);
  } else if (c == '?') {
    ++s.pos;
    ArrayRef ref = ReadArrayRef(e, 0);
    WriteArrayElement(e, ref, e.ret.num);
  } else if (c == '$') {
    ++s.pos;
    int32_t n = ReadNumberTerm(e);
    StrVar(e, n) = e.ret.str;
  } else {
    ScriptError(e, "语法错误", "getretの第一引数は数字／文字変数／配列です。");
  }
}

void CmdTextgosub(Engine& e) {
  ReadLabelArg(e, &e.walker.textgosub_label);
  e.walker.textgosub_mode = true;
}
void CmdPretextgosub(Engine& e) {
  ReadLabelArg(e, &e.walker.pretextgosub_label);
  e.walker.pretextgosub_mode = true;
}
void CmdLoadgosub(Engine& e) {
  ReadLabelArg(e, &e.walker.loadgosub_label);
  e.walker.loadgosub_on = true;
}
void CmdRgosub(Engine& e) {
  ReadLabelArg(e, &e.walker.rgosub_label);
  e.walker.rmode = 2;
}

enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

// Reads the operator and steps over it. Two-byte forms are tested before one-byte ones, or "<="
// would be taken as "<" and leave "=" in front of the right operand. "=" and "==" mean the same,
// as do "<>" and "!=".
CmpOp ReadCmpOp(Engine& e) {
  ScriptState& s = e.script;
  uint8_t c = SkipBlanks(e);
  // The buffer ends with a NUL: the byte after a non-NUL byte is inside it.
  uint8_t n = c ? static_cast<uint8_t>(s.data()[s.pos + 1]) : 0;
  auto take = [&](int len, CmpOp op) {
    s.pos += len;
    return op;
  };
  switch (c) {
    case '=': return take(n == '=' ? 2 : 1, CmpOp::Eq);
    case '!':
      if (n == '=') return take(2, CmpOp::Ne);
      break;
    case '<':
      if (n == '>') return take(2, CmpOp::Ne);
      if (n == '=') return take(2, CmpOp::Le);
      return take(1, CmpOp::Lt);
    case '>':
      if (n == '=') return take(2, CmpOp::Ge);
      return take(1, CmpOp::Gt);
    default: break;
  }
  ScriptError(e, "错误", "if条件式が間違っています。");
}

// Takes a three-way result, negative, zero or positive, so strings and numbers share one table of
// operators. Only the sign counts.
bool Compare(CmpOp op, int c) {
  switch (op) {
    case CmpOp::Eq: return c == 0;
    case CmpOp::Ne: return c != 0;
    case CmpOp::Lt: return c < 0;
    case CmpOp::Gt: return c > 0;
    case CmpOp::Le: return c <= 0;
    case CmpOp::Ge: return c >= 0;
  }
  return false;
}

// Evaluates one condition and leaves the position behind it; joining several with & is left to
// IfCommon. The first character picks the kind: f or l a log check, a quote or $ a string
// comparison, anything else a number comparison.
bool ReadCondition(Engine& e) {
  uint8_t c = SkipBlanks(e);
  char lc = static_cast<char>(c | 0x20);
  if (lc == 'f' || lc == 'l') {
    char word[kWordMax + 2];
    ReadWord(e, word);
    if (std::strcmp(word, "fchk") == 0) {
      if (e.walker.define_phase == 1) ScriptError(e, "错误", "fchk条件式は、定義ブロックでは使えません。");
      std::string name;
      ReadStringArg(e, &name);
      return e.file_log.Has(name);
    }
    if (std::strcmp(word, "lchk") == 0) {
      if (e.walker.define_phase == 1) ScriptError(e, "错误", "lchk条件式は、定義ブロックでは使えません。");
      std::string label;
      ReadLabelArg(e, &label);
      return e.label_log.Has(label);
    }
    // A word starting with f or l that is neither fchk nor lchk ends here, so a number comparison
    // cannot start with such a name.
    ScriptError(e, "错误", "if条件式が間違っています。");
  }
  if (c == '"' || c == '$') {
    std::string l, r;
    ReadStringArg(e, &l);
    CmpOp op = ReadCmpOp(e);
    ReadStringArg(e, &r);
    int cmp = std::strcmp(l.c_str(), r.c_str());  // unsigned byte order
    return Compare(op, cmp);
  }
  int32_t l = ReadNumberArg(e);
  CmpOp op = ReadCmpOp(e);
  int32_t r = ReadNumberArg(e);
  // The operands are compared, not subtracted: 2000000000 minus -2000000000 would not fit in 32
  // bits.
  return Compare(op, l < r ? -1 : (l > r ? 1 : 0));
}

// Goes through conditions joined by & or && and stops at the first that fails, leaving the later
// ones unread. On success the position stays behind the last condition, where the statements to
// run begin.
void IfCommon(Engine& e, bool negate) {
  ScriptState& s = e.script;
  for (;;) {
    bool r = ReadCondition(e);
    // With negate set, each single condition must be false. "notif A & B" therefore runs its
    // statements when both A and B are false, which is not the opposite of "if A & B".
    if (r == negate) {
      SkipRestOfLine(e);
      return;
    }
    if (SkipBlanks(e) != '&') return;
    ++s.pos;
    if (s.Cur() == '&') ++s.pos;
  }
}

void CmdIf(Engine& e) { IfCommon(e, false); }
void CmdNotif(Engine& e) { IfCommon(e, true); }

[[noreturn]] void ForSyntax(Engine& e) {
  ScriptError(e, "语法错误", "for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。");
}

// The end value itself still belongs to the loop. "for %1=0 to 10 step 3" runs with 0, 3, 6 and 9
// and is done at 12. A step of 0 meets neither test.
bool LoopDone(int32_t v, int32_t end, int32_t step) { return (v > end && step > 0) || (v < end && step < 0); }

// Parses the header, stores the start value and pushes a four-entry frame that next and break
// later take off again.
void CmdFor(Engine& e) {
  CallStack& st = e.stack;
  ScriptState& s = e.script;
  // The frame needs four slots, so the depth may be at most kCallStackSize - 4 before it is
  // pushed.
  if (st.depth > kCallStackSize - 4) ScriptError(e, kStack, "for文のせいでスタックが溢れました。");
  if (SkipBlanks(e) != '%') ForSyntax(e);
  ++s.pos;
  int32_t n = ReadNumberTerm(e);
  CheckVarNumber(e, n);
  if (SkipBlanks(e) != '=') ForSyntax(e);
  ++s.pos;
  StoreNum(e, n, ReadNumberArg(e));
  char word[kWordMax + 2];
  ReadWord(e, word);
  if (std::strcmp(word, "to") != 0) ForSyntax(e);
  int32_t end = ReadNumberArg(e);
  int32_t step = 1;
  uint8_t c = SkipBlanks(e);
  if (c == 's' || c == 'S') {
    ReadWord(e, word);
    if (std::strcmp(word, "step") != 0) ForSyntax(e);
    step = ReadNumberArg(e);
  }
  // A step of 0 repeats the body until a break or a jump leaves the loop.
  st.entries[st.depth++] = n;
  st.entries[st.depth++] = end;
  st.entries[st.depth++] = step;
  // The start of the body, negated to mark the frame as a loop. The header has been read by now,
  // so the position is above 0 and its negation is below 0.
  st.entries[st.depth++] = -s.pos;
  // The end is tested before the first pass: "for %1=5 to 1" pops the frame and skips the body.
  // The value is read back from the variable.
  if (LoopDone(e.vars.num[static_cast<size_t>(n)], end, step)) {
    st.depth -= 4;
    SkipToNext(e);
  }
}

void CmdNext(Engine& e) {
  CallStack& st = e.stack;
  if (!TopIsLoop(e) || st.depth < 4) ScriptError(e, kStack, "next文とfor文が正しく対応していません。");
  // The frame in the order CmdFor pushed it: variable number, end value, step, negated body
  // position.
  int32_t* f = st.entries + st.depth - 4;
  int32_t n = f[0];
  int32_t& var = NumVar(e, n);
  // A next value outside the 32-bit range has passed every bound the loop
  // can have: the loop ends there, the variable keeping its last value,
  // instead of wrapping round to the far end and running for ever.
  const int64_t next = int64_t{var} + f[2];
  if (next > INT32_MAX || next < INT32_MIN) {
    st.depth -= 4;
    return;
  }
  var = static_cast<int32_t>(next);
  ApplyIntLimits(e);
  // The test uses the variable as it stands after ApplyIntLimits. A finished loop only drops its
  // frame, and the script runs on behind next.
  if (LoopDone(e.vars.num[static_cast<size_t>(n)], f[1], f[2])) st.depth -= 4;
  else e.script.pos = -f[3];
}

// Ends the innermost loop, either behind its next or at a given label. The four entries go in both
// cases, or a later return would meet the loop's negative entry.
void CmdBreak(Engine& e) {
  CallStack& st = e.stack;
  if (!TopIsLoop(e) || st.depth < 4) ScriptError(e, kStack, "break文とfor文が正しく対応していません。");
  if (!AtStatementEnd(SkipBlanks(e))) {
    std::string label;
    ReadLabelArg(e, &label);
    st.depth -= 4;
    JumpToLabel(e, label);
  } else {
    SkipToNext(e);
    st.depth -= 4;
  }
}

[[noreturn]] void SkipOut(Engine& e) { ScriptError(e, "语法错误", "SKIPがスクリプトの範囲を飛び出しました。"); }

// Moves by whole lines: "skip 1" goes to the start of the next line, a negative count goes back,
// and 0 leaves the position as it is.
void CmdSkip(Engine& e) {
  int32_t n = ReadNumberArg(e);
  ScriptState& s = e.script;
  const char* d = s.data();
  if (n > 0) {
    for (int32_t i = 0; i < n; ++i) {
      const char* lf = static_cast<const char*>(std::memchr(d + s.pos, '\n', s.buf.size() - s.pos));
      if (!lf) {
        s.pos = s.length();
        SkipOut(e);
      }
      s.pos = static_cast<int32_t>(lf - d) + 1;
    }
  } else if (n < 0) {
    int32_t p = s.pos;
    // A cursor on the line feed that ends the current line steps back first, otherwise that line
    // feed would count as the one before the line.
    if (s.At(p) == '\n') --p;
    // One step more than the count, because the first only finds the start of the current line.
    // "skip -1" takes two steps; the 64-bit type holds the result even for the lowest 32-bit
    // count.
    int64_t times = 1 - static_cast<int64_t>(n);
    for (int64_t i = 0; i < times; ++i) {
      while (p > 0 && d[p] != '\n') --p;
      if (p <= 0) {
        // The first line of the script has no line feed before it: it is a
        // valid target for the last step only.
        if (i == times - 1) {
          s.pos = 0;
          return;
        }
        SkipOut(e);
      }
      // Steps off the line feed just found, so that the next round looks for the one before it.
      --p;
    }
    // Undoes the last decrement: the position is the line feed directly before the target line.
    s.pos = p + 1;
  }
}

// Looks for the next tilde from the current position on, across lines, and continues behind it.
// CmdJumpb does the same backwards.
void CmdJumpf(Engine& e) {
  ScriptState& s = e.script;
  const char* d = s.data();
  const char* t = std::strchr(d + s.pos, '~');
  if (!t) ScriptError(e, "错误", "jumpf命令が~を見つけられませんでした。");
  s.pos = static_cast<int32_t>(t - d) + 1;
}

void CmdJumpb(Engine& e) {
  ScriptState& s = e.script;
  const char* d = s.data();
  int32_t p = s.pos;
  while (p >= 0 && d[p] != '~') --p;
  if (p < 0) ScriptError(e, "错误", "jumpb命令が~を見つけられませんでした。");
  s.pos = p + 1;
}

// Counts labels from 0: "tablegoto 1,*a,*b" goes to b. The whole list is read before the number is
// checked, so the error can name the label count.
void CmdTablegoto(Engine& e) {
  int32_t n = ReadNumberArg(e);
  std::vector<std::string> labels;
  while (PeekComma(e)) {
    ExpectComma(e);
    labels.emplace_back();
    ReadLabelArg(e, &labels.back());
  }
  if (n < 0 || static_cast<size_t>(n) >= labels.size())
    ScriptError(e, "错误", Format("tablegotoの番号%dが範囲外です（ラベル数%zu）。", n, labels.size()));
  JumpToLabel(e, labels[static_cast<size_t>(n)]);
}

void CmdLabelexist(Engine& e) {
  int32_t v = ReadNumVarRef(e, "错误", "labelexistの第一引数は数字変数です。");
  ExpectComma(e);
  std::string label;
  ReadLabelArg(e, &label);
  // The name is lower-cased before the lookup, ASCII capitals only.
  for (char& c : label)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  StoreNum(e, v, LabelExists(e, label) ? 1 : 0);
}

// Shared by the click traps, whose handlers set their flags before calling it. It takes a label to
// arm, or off, stop or resume.
void TrapCommon(Engine& e) {
  WalkerState& w = e.walker;
  ScriptState& s = e.script;
  if (SkipBlanks(e) == '*') {
    // Arming a click trap switches an active timer trap off.
    w.timer_trap_active = false;
    ReadLabelArg(e, &w.click_trap_label);
    w.trap_state = TrapState::Armed;
    if (e.host) {
      // Releases and characters still queued from before this command are dropped, or an old click
      // could fire the new trap.
      e.host->DropAllQueued(EventKind::LeftUp);
      e.host->DropAllQueued(EventKind::Char);
    }
    return;
  }
  (void)s;
  char word[kWordMax + 2];
  ReadWord(e, word);
  if (std::strcmp(word, "off") == 0) {
    w.click_trap_label.clear();
  } else if (std::strcmp(word, "stop") == 0) {
    w.trap_state = TrapState::Stopped;
  } else if (std::strcmp(word, "resume") == 0) {
    bool fired = w.trap_state == TrapState::StoppedFired;
    w.trap_state = TrapState::Armed;
    if (fired) {
      // A trap that fired while stopped is caught up now. The label is moved out and cleared
      // before the jump, so the trap fires once and its routine can set a new one.
      std::string label = std::move(w.click_trap_label);
      w.click_trap_label.clear();
      JumpToLabel(e, label);
    }
  } else {
    ScriptError(e, "错误", "trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。");
  }
}

void CmdTrap(Engine& e) {
  e.walker.trap_lr = e.walker.trap_right_only = e.walker.trap_while_skip = false;
  TrapCommon(e);
}
void CmdTrap2(Engine& e) {
  e.walker.trap_while_skip = true;
  TrapCommon(e);
}
void CmdLrTrap(Engine& e) {
  e.walker.trap_lr = true;
  e.walker.trap_right_only = false;
  TrapCommon(e);
}
void CmdLrTrap2(Engine& e) {
  e.walker.trap_lr = e.walker.trap_while_skip = true;
  e.walker.trap_right_only = false;
  TrapCommon(e);
}
void CmdRTrap(Engine& e) {
  e.walker.trap_right_only = true;
  e.walker.trap_lr = false;
  TrapCommon(e);
}

// Same states as TrapCommon, with a delay in milliseconds behind the label. The deadline counts
// from the moment the arguments have been read.
void CmdTimertrap(Engine& e) {
  WalkerState& w = e.walker;
  if (SkipBlanks(e) == '*') {
    w.timer_trap_active = true;
    ReadLabelArg(e, &w.timer_trap_label);
    w.timer_trap_state = TrapState::Armed;
    ExpectComma(e);
    int32_t delay = ReadNumberArg(e);
    w.timer_trap_deadline = e.clock().NowMs() + static_cast<uint32_t>(delay);
    return;
  }
  char word[kWordMax + 2];
  ReadWord(e, word);
  if (std::strcmp(word, "off") == 0) {
    w.timer_trap_label.clear();
  } else if (std::strcmp(word, "stop") == 0) {
    w.timer_trap_state = TrapState::Stopped;
  } else if (std::strcmp(word, "resume") == 0) {
    bool fired = w.timer_trap_state == TrapState::StoppedFired;
    w.timer_trap_state = TrapState::Armed;
    if (fired) {
      std::string label = std::move(w.timer_trap_label);
      w.timer_trap_label.clear();
      JumpToLabel(e, label);
    }
  } else {
    ScriptError(e, "错误",
                "timertrap命令の第一パラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。");
  }
}

void CmdLrTrapValue(Engine& e) {
  WalkerState& w = e.walker;
  ScriptState& s = e.script;
  if (SkipBlanks(e) == '%') {
    ++s.pos;
    int32_t n = ReadNumberTerm(e);
    // The variable is zeroed when it is armed, so a value left from an earlier use is not taken
    // for a new result.
    StoreNum(e, n, 0);
    w.lr_value_armed = true;
    w.lr_value_var = n;
    return;
  }
  char word[kWordMax + 2];
  ReadWord(e, word);
  if (std::strcmp(word, "off") != 0) ScriptError(e, "错误", "getclick命令の引数は数字変数です");
  w.lr_value_armed = false;
}

void CmdReset(Engine& e) { GameReset(e); }

// Stops the music and sets a flag; the return to the define block does not happen inside this
// call.
void CmdDefinereset(Engine& e) {
  if (e.stop_music_hook) e.stop_music_hook(e);
  e.walker.definereset_flag = true;
}

// Leaves by exception, which unwinds the handlers in progress; no statement after end is run.
void CmdEnd(Engine& e) { throw EngineExit{0}; }

// Reports the call stack depth and the number of labels through the error path, so the script does
// not continue after it.
void CmdTestfunc(Engine& e) {
  std::string t = Format("%d %d", e.stack.depth, static_cast<int>(e.script.labels.size()));
  ScriptError(e, t, t);
}

const CommandDef kControlFlowCommands[] = {
    {"goto", CmdGoto},
    {"gosub", CmdGosub},
    {"return", CmdReturn},
    {"noreturn", CmdNoReturn},
    {"defsub", CmdDefsub},
    {"getparam", CmdGetparam},
    {"getret", CmdGetret},
    {"textgosub", CmdTextgosub},
    {"pretextgosub", CmdPretextgosub},
    {"loadgosub", CmdLoadgosub},
    {"rgosub", CmdRgosub},
    {"if", CmdIf},
    {"notif", CmdNotif},
    {"for", CmdFor},
    {"next", CmdNext},
    {"break", CmdBreak},
    {"skip", CmdSkip},
    {"jumpf", CmdJumpf},
    {"jumpb", CmdJumpb},
    {"tablegoto", CmdTablegoto},
    {"labelexist", CmdLabelexist},
    {"trap", CmdTrap},
    {"trap2", CmdTrap2},
    {"lr_trap", CmdLrTrap},
    {"lr_trap2", CmdLrTrap2},
    {"r_trap", CmdRTrap},
    {"timertrap", CmdTimertrap},
    {"lr_trap_value", CmdLrTrapValue},
    {"reset", CmdReset},
    {"definereset", CmdDefinereset},
    {"end", CmdEnd},
    {"testfunc", CmdTestfunc},
};

}  // namespace

void RegisterControlFlowCommands(CommandTable& t) { t.Add(kControlFlowCommands); }

}  // namespace tvl
