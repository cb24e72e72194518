/*
 * Runs the script. RunWalker looks at the byte at the read position, then skips a blank or
 * comment, logs a label, assembles a text line or executes a command, and loops. Statements move
 * the shared position e.script.pos themselves, so a jump is simply a new position that the next
 * pass picks up. Text goes through TextLine or EnglishLine into one reused string and on to
 * TextOutput. With pretextgosub on, a script routine is called before the text, and
 * pretextgosub_done and tag_call_pos tell the second visit to a position from the first.
 */
#include "core/walker.h"

#include <cstring>

#include "commands/command_table.h"
#include "commands/fullwidth.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "platform/encoding.h"
#include "platform/signals.h"
#include "script/readers.h"

namespace tvl {

namespace {

// Pushes a call frame (the position to return to).
void PushCall(Engine& e, int32_t pos) {
  // depth is the index of the next free entry, so the check has to come before the write: a depth
  // of kCallStackSize means the stack is full.
  if (e.stack.depth > kCallStackSize - 1) ScriptError(e, "堆栈错误", "gosub语句导致堆栈溢出。");
  e.stack.entries[e.stack.depth++] = pos;
}

// The text line under assembly, bounded by the text line buffer.
class LineBuffer {
 public:
  // The string belongs to the caller and is emptied here, which lets RunWalker reuse one reserved
  // string for line after line.
  LineBuffer(std::string& s, CodePage cp) : s_(s), cp_(cp) { s_.clear(); }
  void Put(const char* p, size_t n) {
    // Takes the whole piece or nothing. At most 755 bytes fit: with 754 stored, a two-byte
    // character is dropped, but a single '@' after it still goes in.
    if (s_.size() + n <= kTextLineMax - 1) s_.append(p, n);
    else full_ = true;
  }
  void Put(char c) { Put(&c, 1); }
  void Put(const std::string& t) {
    // Whole two-byte cells only: a string that does not fit is cut.
    size_t room = kTextLineMax - 1 - std::min(s_.size(), kTextLineMax - 1);
    if (t.size() <= room) {
      s_ += t;
      return;
    }
    // Never split a double-byte character: a lone lead byte before the NUL
    // would take the terminator as its second byte.
    size_t n = 0;
    while (n < room) {
      // A lead byte at the very end of the string has no partner and counts as one byte.
      size_t len = IsLeadByte(static_cast<uint8_t>(t[n]), cp_) && n + 1 < t.size() ? 2 : 1;
      if (n + len > room) break;
      n += len;
    }
    s_.append(t, 0, n);
    full_ = true;
  }
  size_t size() const { return s_.size(); }

 private:
  std::string& s_;
  CodePage cp_;
  bool full_ = false;
};

bool AtLineStart(const Engine& e) {
  int32_t p = e.script.pos;
  // The first byte of the script counts as a line start; there is no earlier byte to look at.
  if (p == 0) return true;
  uint8_t b = e.script.At(p - 1);
  return b == '\n' || b == '\r';
}

// Converts the text on first use only; an empty cache means it has not been converted yet.
void TextOrFullWidth(Engine& e, const char* utf8, std::string* cache) {
  if (cache->empty()) *cache = FromUtf8(utf8, e.code_page);
}

void EnglishLine(Engine& e, std::string& line) {
  LineBuffer out(line, e.code_page);
  ScriptState& s = e.script;
  // Steps over the '[' or '>' that brought RunWalker here, so the marker is not shown.
  ++s.pos;
  size_t count = 0;
  for (;;) {
    uint8_t c = s.Cur();
    if (c == '\n' || c == '\r' || c == 0 || c == '@' || c == '\\') break;
    out.Put(static_cast<char>(c));
    ++count;
    ++s.pos;
  }
  // Pads to an even number of bytes, so that the text fills whole two-byte cells: "abc" becomes
  // "abc " before its '@' or '\\' is added.
  if (count % 2 == 1) out.Put(' ');
  uint8_t c = s.Cur();
  // The wait mark is handed on and consumed. A line end is left for RunWalker, which skips it as a
  // blank.
  if (c == '@' || c == '\\') {
    out.Put(static_cast<char>(c));
    ++s.pos;
  }
  TextOutput(e, line);
}

// The pretextgosub call for a tag at the read position (which stands on '[').
void CallTagRoutine(Engine& e) {
  CloseSavePoint(e);
  ScriptState& s = e.script;
  // The frame points at the tag itself, not behind it, so the routine's return brings the walker
  // back here. tag_call_pos keeps the same position for TaggedLine to recognise that second visit.
  PushCall(e, s.pos);
  e.tag_call_pos = s.pos;
  const char* d = s.data();
  const char* start = d + s.pos + 1;
  // The tag text runs to the first ']', or to the terminating NUL when there is none.
  const char* end = std::strchr(start, ']');
  e.current_tag.assign(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
  JumpToLabel(e, e.walker.pretextgosub_label);
  e.walker.save_point_armed = false;
  e.walker.pretextgosub_done = true;
}

void TextLine(Engine& e, std::string& line);

// Tagged line: false when the tag was already served for this position (the
// routine returned without reading it), in which case the tag is skipped and
// the text after it is shown, instead of calling the routine for ever.
bool TaggedLine(Engine& e, bool bracketed) {
  ScriptState& s = e.script;
  if (bracketed) {
    std::string open = FromUtf8("【", e.code_page), close = FromUtf8("】", e.code_page);
    // Rewrites the two bytes of the opening bracket in the script itself. The length stays the
    // same, so positions remain valid, and on the routine's return RunWalker meets a plain '['.
    s.buf.Set(static_cast<size_t>(s.pos), '[');
    s.buf.Set(static_cast<size_t>(s.pos) + 1, '[');
    size_t found = s.buf.find(close, static_cast<size_t>(s.pos) + 1);
    // Absolute position of the next NUL; a closing bracket behind it does not belong to this text.
    size_t nul = std::strlen(s.data() + s.pos + 1) + static_cast<size_t>(s.pos) + 1;
    if (found != std::string::npos && found < nul) {
      s.buf.Set(found, ']');
      s.buf.Set(found + 1, ']');
    }
    ++s.pos;
  } else if (s.At(s.pos + 1) == '[') {
    ++s.pos;
  }
  // Second visit. With "[[a]]" at position 10, the call was made from 11; the first ']' is at 13,
  // so reading moves to 14 and, past the second ']', to 15.
  if (e.walker.pretextgosub_done && e.tag_call_pos == s.pos) {
    const char* d = s.data();
    const char* end = std::strchr(d + s.pos, ']');
    if (end) {
      s.pos = static_cast<int32_t>(end - d) + 1;
      if (s.Cur() == ']') ++s.pos;
    } else {
      s.pos = s.length();
    }
    // pretextgosub_done stays set here, which keeps TextLine from calling the routine once more
    // for the same text.
    return false;
  }
  CallTagRoutine(e);
  return true;
}

void TextLine(Engine& e, std::string& line) {
  CloseSavePoint(e);
  WalkerState& w = e.walker;
  ScriptState& s = e.script;
  if (w.define_phase == 1)
    ScriptError(e, "定義ブロックエラー", "*defineブロックには、表示文はおけません。");
  // A line without a tag calls the routine too, with an empty tag; -1 matches no tag position.
  // Nothing has been read yet, so the whole line is still there when the routine returns.
  if (w.pretextgosub_mode && !w.pretextgosub_done && AtLineStart(e)) {
    PushCall(e, s.pos);
    e.current_tag.clear();
    e.tag_call_pos = -1;
    JumpToLabel(e, w.pretextgosub_label);
    w.save_point_armed = false;
    w.pretextgosub_done = true;
    return;
  }
  // Cleared once the text is really being read, so that the next line calls the routine again.
  w.pretextgosub_done = false;
  bool brace = false;
  LineBuffer out(line, e.code_page);
  std::string term;
  std::string space;  // full-width space of the code page
  const CodePage cp = e.code_page;
  bool cut = false;
  for (;;) {
    uint8_t c = s.Cur();
    if (c == 0) break;
    // Two-byte characters are copied before the tests below, because a second byte can have the
    // value of '\\', '@' or a brace.
    if (IsLeadByte(c, cp) && s.At(s.pos + 1) != 0) {
      out.Put(s.data() + s.pos, 2);
      s.pos += 2;
      continue;
    }
    // Between braces '$', '%', '?', '@' and '\\' are plain text. The braces themselves are copied
    // to the line as well.
    if (c == '{') {
      brace = true;
    } else if (c == '}') {
      brace = false;
    } else if (c == '\n') {
      // In pagetag mode the text goes on over the line end, and the row is filled with full-width
      // spaces. With 25 columns and 60 bytes, 30 cells are used, 5 of them in the last row, so 20
      // spaces follow. A row that is exactly full gets none.
      if (!w.pagetag_mode) break;
      int k = static_cast<int>(out.size() / 2);
      int cols = e.text_cursor.chars_per_line > 0 ? e.text_cursor.chars_per_line : 1;
      if (k % cols != 0) {
        TextOrFullWidth(e, "　", &space);
        for (int i = 0; i < cols - k % cols; ++i) out.Put(space);
      }
      ++s.pos;
      continue;
    } else if (!brace) {
      // Ends the line at its own wait mark; cut then keeps the automatic marks below from being
      // added. In the other modes the mark is copied and reading goes on.
      if ((c == '@' || c == '\\') && (w.textgosub_mode || w.pagetag_mode)) {
        out.Put(static_cast<char>(c));
        ++s.pos;
        cut = true;
        break;
      }
      if (c == '$') {
        // The reader moves the position past the variable, hence no step forward here.
        ReadStringArg(e, &term);
        out.Put(term);
        continue;
      }
      if ((c == '%' || c == '?') && s.At(s.pos - 2) != '!') {
        out.Put(FullWidthNumber(e, ReadNumberTerm(e)));
        continue;
      }
    }
    out.Put(static_cast<char>(c));
    ++s.pos;
  }
  if (!cut) {
    if (w.linepage_mode) out.Put('\\');
    if (w.linepage2_mode)
      out.Put(e.text_cursor.line >= e.text_cursor.lines - w.linepage2_margin ? '\\' : '@');
  }
  TextOutput(e, line);
}

}  // namespace

void RecordTextLine(Engine& e, const std::string& line) {
  constexpr size_t kKeepLines = 4096;
  // Drops the oldest line, so the transcript stays at 4096 lines at most.
  if (e.text_lines.size() >= kKeepLines) e.text_lines.pop_front();
  e.text_lines.push_back(line);
  if (!e.options.trace_text_path.empty()) {
    std::string error;
    const bool ok = AppendHostFile(e.options.trace_text_path, CpText(e, line) + "\n", &error);
    // Reports only the first of several failures in a row; a successful write arms the report
    // again.
    if (!ok && !e.options.trace_text_failing) ReportWriteFailure(e.options.trace_text_path, error);
    e.options.trace_text_failing = !ok;
  }
}

void TextOutput(Engine& e, const std::string& line) {
  if (e.text_output) {
    e.text_output(e, line);
    return;
  }
  // Without a text engine, text lines are only recorded.
  RecordTextLine(e, line);
}

bool ServeTraps(Engine& e) {
  WalkerState& w = e.walker;
  // While the timer trap is active, the click traps below are not looked at.
  if (w.timer_trap_active) {
    if (!w.timer_trap_label.empty() && w.timer_trap_state != TrapState::StoppedFired &&
        static_cast<int32_t>(e.clock().NowMs() - w.timer_trap_deadline) >= 0) {
      if (w.timer_trap_state == TrapState::Stopped) {
        w.timer_trap_state = TrapState::StoppedFired;
      } else {
        // The label is taken out before the jump, so a trap fires once. A stopped trap that falls
        // due keeps its label and only notes the fact.
        std::string label = std::move(w.timer_trap_label);
        w.timer_trap_label.clear();
        JumpToLabel(e, label);
        return true;
      }
    }
    return false;
  }
  if (w.click_trap_label.empty()) return false;
  InputState& in = e.input;
  // True only when the script position has moved. A stopped trap swallows the click and remembers
  // it as StoppedFired.
  auto fire = [&](bool clear_seen) {
    if (w.trap_state == TrapState::StoppedFired) return false;
    if (w.trap_state == TrapState::Stopped) {
      w.trap_state = TrapState::StoppedFired;
      in.left_click_seen = in.right_click_seen = false;
      return false;
    }
    std::string label = std::move(w.click_trap_label);
    w.click_trap_label.clear();
    if (clear_seen) in.left_click_seen = in.right_click_seen = false;
    JumpToLabel(e, label);
    return true;
  };
  // A left click still waiting in the host's queue counts too, and is taken out of the queue.
  if (!w.trap_right_only && e.host && e.host->DropQueued(EventKind::LeftUp)) return fire(false);
  bool hit = (!w.trap_right_only && w.trap_while_skip && in.skip_mode) ||
             (!w.trap_right_only && in.left_click_seen) ||
             (in.right_click_seen && (w.trap_lr || w.trap_right_only));
  return hit && fire(true);
}

void SkipToNext(Engine& e) {
  ScriptState& s = e.script;
  char word[kWordMax + 2];
  for (;;) {
    SkipBlanks(e);
    if (s.Cur() == 0) return;
    uint8_t c = s.Cur();
    char lc = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    // Only a statement that starts with a letter or '_' can be `next`; others are passed over
    // unread. At the end of the script the search stops on the NUL.
    if ((lc >= 'a' && lc <= 'z') || lc == '_') {
      ReadWord(e, word);
      if (std::strcmp(word, "next") == 0) return;
    }
    // Advance to the next line feed or colon and past it.
    for (;;) {
      uint8_t b = s.Cur();
      if (b == 0) return;
      ++s.pos;
      if (b == '\n' || b == ':') break;
    }
  }
}

void RunWalker(Engine& e, int define_phase) {
  WalkerState& w = e.walker;
  ScriptState& s = e.script;
  w.define_phase = define_phase;
  // The define phase starts at the define label and lasts until a command sets game_flag.
  if (define_phase == 1) {
    JumpToLabel(e, "define");
    w.click_trap_label.clear();
    w.game_flag = false;
  }
  SkipBlanks(e);
  if (w.definereset_flag) return;
  char word[kWordMax + 2];
  std::string line;
  line.reserve(kTextLineMax);
  const std::string bracket = FromUtf8("【", e.code_page);
  while (!w.definereset_flag) {
    if (w.reset_immediate) {
      GameReset(e);
      w.reset_immediate = false;
    }
    // Each pass counts, blanks and labels included. Every 1000th looks for a shutdown signal and
    // ticks the clock.
    if (++w.statement_count >= 1000) {
      w.statement_count = 0;
      CheckShutdownSignal();
      e.clock().StatementTick();
    }
    // A script that never waits still answers the window (close, repaint).
    if ((w.statement_count & 63) == 0) ServeWindow(e);
    // The result is not needed: a trap that fires has already moved the position, and this pass
    // goes on from there.
    if (w.timer_trap_active ? !w.timer_trap_label.empty() : !w.click_trap_label.empty()) ServeTraps(e);
    if (define_phase == 0 && w.save_point_armed && e.text_cursor.column == 0 && e.text_cursor.line == 0 &&
        e.save_point_hook)
      e.save_point_hook(e);
    // One bit for each script position: position 19 is bit 3 of byte 2. The bit must be tested
    // before it is set, or skipping would never stop at unread text.
    if (!w.read_flags.empty()) {
      uint32_t p = static_cast<uint32_t>(s.pos);
      size_t byte = p / 8;
      uint8_t bit = static_cast<uint8_t>(1u << (p % 8));
      bool inside = byte < w.read_flags.size();
      if (w.read_flag_mode && !(inside && (w.read_flags[byte] & bit))) e.input.skip_mode = false;
      if (inside) w.read_flags[byte] |= bit;
    }
    uint8_t c = s.Cur();
    switch (c) {
      case 0:
        ScriptError(e, "脚本错误", "已到达文件末尾。");
      case ' ':
      case '\t':
      case '\n':
      case ':':
      case '~':
        ++s.pos;
        continue;
      case '*': {
        int32_t start = s.pos;
        // A filled slot means the label has been logged already, so a hit only moves behind it.
        PositionCache::Label& lc = s.cache->label_line[static_cast<size_t>(start) % PositionCache::kSize];
        if (s.cache->Holds(lc, start)) {
          s.pos = lc.end;
          continue;
        }
        ReadLabelArg(e, &line);
        for (char& ch : line)
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        const int32_t* index = s.label_index.Find(line);
        if (index && static_cast<size_t>(*index) < e.label_logged.size()) {
          if (!e.label_logged[static_cast<size_t>(*index)]) {
            e.label_logged[static_cast<size_t>(*index)] = 1;
            e.label_log.Add(line);
          }
        } else {
          e.label_log.Add(line);
        }
        if (index) lc = PositionCache::Label{start, s.pos, *index, s.cache->generation};
        continue;
      }
      case ';': {
        const char* d = s.data();
        const char* lf = static_cast<const char*>(std::memchr(d + s.pos, '\n', s.buf.size() - s.pos));
        // Stops on the line feed, not behind it; a colon inside a comment starts no statement.
        s.pos = lf ? static_cast<int32_t>(lf - d) : s.length();
        continue;
      }
      default:
        break;
    }
    bool text = false;
    if (c >= 'a' && c <= 'z') {
      // A command word: the common case, none of the text forms below.
    } else if (c == '[' && w.pretextgosub_mode) {
      if (TaggedLine(e, false)) {
        if (w.reset_pending) GameReset(e);
        continue;
      }
      text = true;
    } else if (c == '[' || c == '>') {
      if (w.english_mode) EnglishLine(e, line);
      else TextLine(e, line);
      if (w.reset_pending) GameReset(e);
      // The size test guards bracket[1] and rules out code pages where the bracket is not two
      // bytes long.
      continue;
    } else if (w.pretextgosub_mode && w.zenkakko_mode && bracket.size() == 2 &&
               c == static_cast<uint8_t>(bracket[0]) && s.At(s.pos + 1) == static_cast<uint8_t>(bracket[1])) {
      if (TaggedLine(e, true)) {
        if (w.reset_pending) GameReset(e);
        continue;
      }
      text = true;
    } else {
      char lc = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
      // What is left is a command if it starts with a capital or '_'; digits, symbols and lead
      // bytes are text.
      text = !((lc >= 'a' && lc <= 'z') || lc == '_');
    }
    if (text) {
      TextLine(e, line);
      if (w.reset_pending) GameReset(e);
      continue;
    }
    {
      // Tracing bypasses the cache, so that each command goes through ExecuteCommand.
      const bool tracing = e.debug.log_flag || e.debug.window_open;
      int32_t start = s.pos;
      PositionCache::Command& cc = s.cache->command[static_cast<size_t>(start) % PositionCache::kSize];
      if (s.cache->Holds(cc, start) && !tracing) {
        // Same statement as before: the word and its dispatch are known.
        if (w.reset_pending) {
          GameReset(e);
        } else {
          // Commands read their arguments from the position, so it must stand behind the word
          // before the call.
          s.pos = cc.end;
          cc.fn(e);
        }
      } else {
        size_t word_len;
        uint64_t word_hash;
        ReadWordHashed(e, word, &word_len, &word_hash);
        // Stored before execution, while the position still marks the end of the word; the command
        // may jump elsewhere. Words that do not resolve to a built-in are looked up again each
        // time.
        if (CommandFn fn = ResolveBuiltin(e, word, word_len, word_hash))
          cc = PositionCache::Command{start, s.pos, fn, s.cache->generation};
        ExecuteCommand(e, word, word_len, word_hash);
      }
    }
    if (e.debug.window_open && e.host && (e.debug.single_step || e.host->DebugStepChecked()))
      e.host->MessageBox("单步执行", "单步执行中", MsgKind::Ok, MsgIcon::Info);
    // Both exits are tested after commands only, since text, labels and blanks go back to the top
    // with continue.
    if (define_phase == 1 && w.game_flag) return;
    if (w.leave_flag) return;
  }
}

}  // namespace tvl
