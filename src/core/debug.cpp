/*
 * Traces script commands and reader output to the debug window, to debuglog.txt or to both.
 * TraceCommand replaces the window text with a header and the source line of the command, and
 * TraceLine appends to that same text. The text lives in the engine's debug record, and
 * OpenDebugWindow hands its current content to the host.
 */
#include "core/debug.h"

#include <cstring>

#include "commands/command_table.h"
#include "core/engine.h"
#include "script/readers.h"

namespace tvl {

void OpenDebugWindow(Engine& e) {
  if (e.debug.window_open) return;
  e.debug.window_open = true;
  if (e.host) {
    e.host->ShowDebugWindow(true);
    e.host->SetDebugText(e.debug.window_text);
  }
}

namespace {

// Appends to the debug log. A failure is reported once, not for every
// command, until an append succeeds again.
void AppendDebugLog(Engine& e, std::string_view text) {
  const bool ok = e.files.Append("debuglog.txt", text);
  if (!ok && !e.debug.log_failing) ReportWriteFailure("debuglog.txt", e.files.last_error());
  // Failure, failure, success, failure gives two reports, because the success clears the flag.
  e.debug.log_failing = !ok;
}

}  // namespace

void TraceCommand(Engine& e, const char* word) {
  int32_t p = e.script.pos;
  ScriptPosition where = LocateScriptPosition(e, p);
  const ScriptBuffer& b = e.script.buf;
  // With no line feed counted before the position, the line starts at byte 0.
  size_t line_start = where.lf_count > 0 ? static_cast<size_t>(where.lf[2]) + 1 : 0;
  size_t line_end = b.find('\n', line_start);
  if (line_end == std::string::npos) line_end = b.size();
  std::string line = CpText(e, std::string_view(b).substr(line_start, line_end - line_start));
  std::string header = Format("%d.txt line:%d 命令:%s\r\n> ", where.file, where.line, word);
  if (e.debug.window_open) {
    e.debug.window_text = header + line;
    if (e.host) e.host->SetDebugText(e.debug.window_text);
  }
  if (e.debug.log_flag) AppendDebugLog(e, header + line + "\r\n");
}

void TraceLine(Engine& e, std::string_view line) {
  std::string& t = e.debug.window_text;
  // The trim comes before the append, so the text can exceed 1000 bytes by the added line. At 1200
  // bytes the cut starts at 200 and moves on past continuation bytes.
  if (t.size() > 1000) {
    // Cut at a character: the window shows UTF-8.
    size_t cut = t.size() - 1000;
    while (cut < t.size() && (static_cast<uint8_t>(t[cut]) & 0xC0) == 0x80) ++cut;
    t.erase(0, cut);
  }
  t += "\r\n";
  t += line;
  if (e.host) e.host->SetDebugText(t);
  if (e.debug.log_flag) {
    std::string s(line);
    s += "\n";
    AppendDebugLog(e, s);
  }
}

namespace {

void CmdCreateDebugWindow(Engine& e) { OpenDebugWindow(e); }
void CmdDebugLog(Engine& e) { e.debug.log_flag = ReadNumberArg(e); }

const CommandDef kDebugCommands[] = {
    {"createdebugwindow", CmdCreateDebugWindow},
    {"debuglog", CmdDebugLog},
};

}  // namespace

void RegisterDebugCommands(CommandTable& t) { t.Add(kDebugCommands); }

}  // namespace tvl
