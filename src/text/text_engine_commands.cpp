// The commands of the text output engine: textspeed, textspeeddefault,
// defaultspeed, settextspeed, clickstr, clickskippage, clickvoice,
// textcommit, pagetag, gettag, ispage, checkpage, texec, getpage and
// getpageup.
#include <algorithm>
#include <string>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "platform/encoding.h"
#include "script/readers.h"
#include "script/variables.h"
#include "text/text_engine.h"

namespace tvl {
namespace {

// Handlers for script commands that set up or query the text output engine. Most read their
// arguments in script order and then store them in the engine's text, walker or wait state, where
// other code picks them up; a few hand straight over to an engine function. The tag reader is the
// exception: it parses script text at the caller's return position and moves that position.
// RegisterTextEngineCommands makes the handlers reachable by adding their name table to the
// command table.
int32_t NextNumber(Engine& e) {
  ExpectComma(e);
  return ReadNumberArg(e);
}

void CmdTextspeed(Engine& e) { e.text.window.speed = ReadNumberArg(e); }
void CmdTextspeeddefault(Engine& e) { ResetTextSpeed(e); }

void CmdDefaultspeed(Engine& e) {
  // All three values are read before the first is stored, so a read that does not return leaves
  // the speed table as it was.
  const int32_t slow = ReadNumberArg(e);
  const int32_t normal = NextNumber(e);
  const int32_t fast = NextNumber(e);
  TextEngineState& st = e.text_engine;
  st.speed_table[0] = slow;
  st.speed_table[1] = normal;
  st.speed_table[2] = fast;
}

void CmdSettextspeed(Engine& e) {
  const int32_t min = ReadNumberArg(e);
  const int32_t max = NextNumber(e);
  e.text_engine.speed_min = min;
  e.text_engine.speed_max = max;
}

void CmdClickstr(Engine& e) {
  std::string list;
  ReadStringArg(e, &list);
  const int32_t margin = NextNumber(e);
  e.text_engine.clickstr = std::move(list);
  e.walker.linepage2_margin = margin;
}

// Takes no argument and only raises the flag; no command here lowers it again.
void CmdClickskippage(Engine& e) { e.text_engine.clickskippage = true; }

void CmdClickvoice(Engine& e) {
  std::string click, page;
  ReadStringArg(e, &click);
  ExpectComma(e);
  ReadStringArg(e, &page);
  e.waits.click_voice[0] = std::move(click);
  e.waits.click_voice[1] = std::move(page);
}

void CmdTextcommit(Engine& e) { CommitLogPage(e); }
void CmdPagetag(Engine& e) { e.walker.pagetag_mode = true; }

// gettag: the tag "[a/b/...]" of the text line at the return position of
// the pre-text subroutine, element by element into the listed variables.
void CmdGettag(Engine& e) {
  const ScriptState& s = e.script;
  // Points into the stack entry itself, because the end of the command writes the new return
  // position through it. An empty stack or a negative entry gives null, which is treated as no
  // tag.
  int32_t* ret = e.stack.depth > 0 && e.stack.entries[e.stack.depth - 1] >= 0 ? &e.stack.entries[e.stack.depth - 1]
                                                                             : nullptr;
  const bool tag = ret && s.At(*ret) == '[';
  int64_t q = tag ? *ret + 1 : 0;
  bool closed = !tag;  // the "]" was passed: the rest gets empty values
  const CodePage cp = e.code_page;
  auto skip_blanks = [&] {
    while (s.At(q) == ' ' || s.At(q) == '\t') ++q;
  };
  for (;;) {
    const uint8_t c = SkipBlanks(e);
    if (c != '$' && c != '%') ScriptError(e, "错误", "gettag指定が間違っています。");
    if (c == '$') {
      const int32_t v = ReadStrVarRef(e, "错误", "gettag指定が間違っています。");
      std::string value;
      if (!closed) {
        // Steps over a double-byte character whole, so a trail byte equal to "]" does not end the
        // element. A lead byte right before the terminating 0 counts as one byte, which keeps the
        // scan inside the text. Blanks stay part of a string element.
        while (s.At(q) != 0 && s.At(q) != '/' && s.At(q) != ']') {
          const int64_t n = IsLeadByte(s.At(q), cp) && s.At(q + 1) != 0 ? 2 : 1;
          value.append(s.data() + q, static_cast<size_t>(n));
          q += n;
        }
      }
      StrVar(e, v) = std::move(value);
    } else {
      const int32_t v = ReadNumVarRef(e, "错误", "gettag指定が間違っています。");
      int64_t value = 0;
      if (!closed) {
        skip_blanks();
        const bool negative = s.At(q) == '-';
        if (negative) ++q;
        while (s.At(q) >= '0' && s.At(q) <= '9') {
          // Clamping at each digit keeps the 64-bit product from overflowing: 99999999999 ends as
          // 2147483647. No digits give 0.
          value = std::min<int64_t>(value * 10 + (s.At(q) - '0'), INT32_MAX);
          ++q;
        }
        if (negative) value = -value;
      }
      StoreNum(e, v, static_cast<int32_t>(value));
    }
    // With "[a/12]" and the variables $, %, % the results are "a", 12 and 0, since "]" closes the
    // tag after the second.
    if (!closed) {
      skip_blanks();
      if (s.At(q) == '/') {
        ++q;
      } else if (s.At(q) == ']' || s.At(q) == 0) {
        if (s.At(q) == ']') ++q;
        closed = true;
      }
    }
    if (!PeekComma(e)) break;
    ExpectComma(e);
  }
  // Also guards the null pointer. The scan below starts again from the "[", so the whole tag is
  // skipped even when fewer variables than elements were listed.
  if (!tag) return;
  // Past the closing "]" (and any further "]"): the tag is not shown.
  int64_t p = *ret + 1;
  while (s.At(p) != 0 && s.At(p) != ']') p += IsLeadByte(s.At(p), cp) && s.At(p + 1) != 0 ? 2 : 1;
  while (s.At(p) == ']') ++p;
  *ret = static_cast<int32_t>(p);
}

void CmdIspage(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "ispageの引数は数字変数です。");
  StoreNum(e, v, e.text_engine.textgosub_kind);
}

void CmdCheckpage(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "checkpageの第一引数は数字変数です。");
  const int32_t n = NextNumber(e);
  // With three pages in the log, 3 gives 1 and 4 gives 0; zero or a negative number always gives
  // 1.
  StoreNum(e, v, static_cast<int64_t>(e.text_engine.log.pages.size()) >= n ? 1 : 0);
}

void CmdTexec(Engine& e) { FinishTextSubroutineWait(e); }
void CmdGetpage(Engine& e) { e.waits.reports.page = true; }
void CmdGetpageup(Engine& e) { e.waits.reports.page_up = true; }

// The handlers are local to this file, so a script can reach one only through its entry here.
constexpr CommandDef kTextEngineCommands[] = {
    {"checkpage", CmdCheckpage},
    {"clickskippage", CmdClickskippage},
    {"clickstr", CmdClickstr},
    {"clickvoice", CmdClickvoice},
    {"defaultspeed", CmdDefaultspeed},
    {"getpage", CmdGetpage},
    {"getpageup", CmdGetpageup},
    {"gettag", CmdGettag},
    {"ispage", CmdIspage},
    {"pagetag", CmdPagetag},
    {"settextspeed", CmdSettextspeed},
    {"texec", CmdTexec},
    {"textcommit", CmdTextcommit},
    {"textspeed", CmdTextspeed},
    {"textspeeddefault", CmdTextspeeddefault},
};

}  // namespace

void RegisterTextEngineCommands(CommandTable& t) { t.Add(kTextEngineCommands); }

}  // namespace tvl
