// The file, registry and program commands (see file_commands.h).
#include "commands/file_commands.h"

#include <cstdio>

#include "archive/archive.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "persist/persistent_files.h"
#include "platform/os.h"
#include "platform/process.h"
#include "script/readers.h"
#include "script/script_source.h"
#include "script/variables.h"
#include "sound/movie.h"
#include "sound/sound_player.h"

namespace tvl {

// Runs the script commands that work with files, INI-style settings and other programs, with their
// state kept in e.file_cmds. One CSV file can be open at a time: csvopen loads it whole for
// reading or creates it empty for writing, csvread moves through the loaded bytes, and csvwrite
// appends one record per command. Names to be written are checked by RefusedWriteName and go to
// the save target, while script files are looked up in the save folder, the game folder and the
// archives. Started programs are recorded, and those not waited for are collected later.
// InitFileCommands must have run for a reset or shutdown to close the CSV file.
uint8_t CsvKey() { return kDatKey; }

namespace {

constexpr char kError[] = "错误";
constexpr char kSyntax[] = "语法错误";
constexpr char kNotOpen[] = "csvファイルを開いていません。";
// Bytes of a field that are kept. A longer field is still consumed up to its separator, so the
// next read starts at the right place.
constexpr size_t kCsvFieldMax = 511;

// The window messages of winexec's wait are carried by the child's exit:
// any exit resumes the script, exit status kWinexecQuitStatus ends the
// engine as closing its window does.
constexpr int kWinexecQuitStatus = 20;
constexpr int kWinexecPollMs = 10;

// Changes A to Z only and does not depend on the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length check comes first, so the loop can index both views by the length of one.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Carriage returns count as blanks, because IniLookup splits at line feeds and a CRLF file leaves
// one at each line's end. The result points into the argument's characters and must not outlive
// them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads a script file: loose in the game folder (the per-user save folder
// first when it is in use), else extracted from the archives. The extracted
// copy is deleted at once: the bytes are kept in memory.
bool ReadScriptFile(Engine& e, const std::string& name, std::string* out) {
  out->clear();
  // A file present in the save folder decides the outcome: if it cannot be read, the game folder
  // is not tried in its place.
  if (e.saves.fallback && e.saves.fallback->Exists(name)) return e.saves.fallback->ReadAll(name, out);
  if (e.files.Exists(name)) return e.files.ReadAll(name, out);
  // ExtractToTemp replaces the name with the path of the extracted file, so it is given a copy.
  std::string copy = name;
  if (!ExtractToTemp(e, &copy)) return false;
  const bool ok = ReadHostFile(copy, out);
  RemoveTree(copy);
  return ok;
}

// The files object that writes go through: the game folder, or the
// per-user folder when the game folder cannot be written.
GameFiles& WriteTarget(Engine& e) { return SaveTarget(e); }

// Refuses a name that may not be written, with a script error.
void CheckWriteName(Engine& e, const char* command, const std::string& name) {
  // An empty reason means the name may be written.
  const std::string why = RefusedWriteName(name);
  if (!why.empty())
    ScriptError(e, kError, Format("%s: \"%s\" は書き込めません（%s）。", command, CpText(e, name).c_str(), why.c_str()));
}

[[noreturn]] void WriteFailed(Engine& e, const char* command, const std::string& name, const std::string& why) {
  ScriptError(e, kError,
              Format("%s: \"%s\" は書き込めません（%s）。", command, CpText(e, name).c_str(), why.c_str()));
}

// ------------------------------------------------------------------ CSV

void CloseCsv(Engine& e) {
  // Puts every CSV field back to its closed state and may be called with no file open. csvopen,
  // csvclose, the reset step and shutdown all go through it.
  FileCommandState& s = e.file_cmds;
  s.csv_name.clear();
  s.csv_write_name.clear();
  s.csv_data.clear();
  // clear() alone may keep the buffer of a large file allocated.
  s.csv_data.shrink_to_fit();
  s.csv_pos = 0;
  s.csv_writing = s.csv_scrambled = s.csv_eof = false;
  s.csv_first_record = true;
}

// Modes are r and w, with a c added for scrambled content; any other mode is an error.
void CmdCsvopen(Engine& e) {
  std::string name, mode;
  ReadStringArg(e, &name);
  ExpectComma(e);
  ReadStringArg(e, &mode);
  FileCommandState& s = e.file_cmds;
  // Checked before CloseCsv, so a second csvopen reports an error and does not quietly close the
  // first file.
  if (!s.csv_name.empty()) ScriptError(e, kError, "CSVファイルを二つ同時に開こうとしました。");
  const bool writing = mode == "w" || mode == "wc";
  const bool reading = mode == "r" || mode == "rc";
  if (!writing && !reading) ScriptError(e, kError, "csvファイルが開けません。");
  CloseCsv(e);
  if (writing) {
    CheckWriteName(e, "csvopen", name);
    GameFiles& target = WriteTarget(e);
    // The file is created empty at once. An unwritable place shows here and not at the first
    // record, and csvwrite only has to append.
    if (!target.WriteAll(name, "")) WriteFailed(e, "csvopen", name, target.last_error());
    s.csv_write_name = name;
    s.csv_writing = true;
  } else {
    if (!ReadScriptFile(e, name, &s.csv_data)) ScriptError(e, kError, "csvファイルが開けません。");
    // Decoded once for the whole buffer, so ReadCsvField sees plain text in both read modes.
    if (mode == "rc")
      for (char& c : s.csv_data) c = static_cast<char>(static_cast<uint8_t>(c) ^ CsvKey());
  }
  s.csv_scrambled = mode == "rc" || mode == "wc";
  // Set last, because a non-empty csv_name is what marks a file as open. An empty name becomes a
  // blank to keep that true; only a read can get this far with one.
  s.csv_name = name.empty() ? std::string(" ") : name;
}

// One field up to a comma or a line feed (consumed) or the end; carriage
// returns are dropped, and with `numeric` blanks too. A double-byte
// character of the game's code page is taken whole.
std::string ReadCsvField(Engine& e, bool numeric) {
  FileCommandState& s = e.file_cmds;
  std::string field;
  const std::string& d = s.csv_data;
  for (;;) {
    if (s.csv_pos >= d.size()) {
      // The end is noted only when a read runs out of bytes. With "1,2" the second field sets it;
      // with "1,2\r\n" the second field stops at the line feed, and only a third read, which
      // returns an empty field, sets it.
      s.csv_eof = true;
      break;
    }
    const uint8_t c = static_cast<uint8_t>(d[s.csv_pos++]);
    if (c == ',' || c == '\n') break;
    if (c == '\r') continue;
    if (numeric && (c == ' ' || c == '\t')) continue;
    if (field.size() < kCsvFieldMax) field.push_back(static_cast<char>(c));
    // The second byte is taken together with the first and is not tested as a separator or a
    // blank.
    if (IsLeadByte(c, e.code_page) && s.csv_pos < d.size()) {
      const char t = d[s.csv_pos++];
      if (field.size() < kCsvFieldMax) field.push_back(t);
    }
  }
  return field;
}

// Reads an optional sign and the leading digits and stops at the first other character: "12ab"
// gives 12, and an empty field gives 0.
int32_t DecimalValue(std::string_view f) {
  size_t i = 0;
  bool neg = false;
  if (i < f.size() && (f[i] == '-' || f[i] == '+')) neg = f[i++] == '-';
  int64_t v = 0;
  for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
    v = v * 10 + (f[i] - '0');
    // The cap keeps the next multiplication inside 64 bits however many digits follow. The result
    // is then cut to 32 bits: 4294967295 becomes -1, and anything from 2^32 on becomes 0.
    if (v > int64_t{1} << 32) v = int64_t{1} << 32;
  }
  if (neg) v = -v;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Each variable takes the next field, and a line feed separates fields just as a comma does. Three
// variables read from "1,2" and a second line "3" get 1, 2 and 3.
void CmdCsvread(Engine& e) {
  FileCommandState& s = e.file_cmds;
  if (s.csv_name.empty() || s.csv_writing) ScriptError(e, kError, kNotOpen);
  for (;;) {
    const uint8_t c = SkipBlanks(e);
    if (c == '$') {
      const int32_t var = ReadStrVarRef(e, kError, "csvreadの指定が間違っています。");
      StrVar(e, var) = ReadCsvField(e, false);
    } else if (c == '%') {
      const int32_t var = ReadNumVarRef(e, kError, "csvreadの指定が間違っています。");
      StoreNum(e, var, DecimalValue(ReadCsvField(e, true)));
    } else {
      ScriptError(e, kError, "csvreadの指定が間違っています。");
    }
    if (!PeekComma(e)) break;
    ExpectComma(e);
  }
  ApplyIntLimits(e);
}

// Builds the complete record in memory and appends it in one call, so a bad argument in the middle
// of the list writes nothing.
void CmdCsvwrite(Engine& e) {
  FileCommandState& s = e.file_cmds;
  if (s.csv_name.empty() || !s.csv_writing) ScriptError(e, kError, kNotOpen);
  std::string record;
  // The line break goes before each record except the first, so the file does not end in one and
  // csveof turns true with the last field read.
  if (!s.csv_first_record) record = "\r\n";
  bool first_item = true;
  for (;;) {
    if (!first_item) record.push_back(',');
    first_item = false;
    const uint8_t c = SkipBlanks(e);
    std::string text;
    if (c == '%' || c == '+' || c == '-' || (c >= '0' && c <= '9')) {
      text = std::to_string(ReadNumberArg(e));
    } else if (c == '"' || c == '$') {
      ReadStringArg(e, &text);
    } else {
      // A bare word may be an alias of a string or a number. It is read only to find out which;
      // the position is then set back so that the proper reader parses the argument from its
      // start.
      const int32_t at = e.script.pos;
      std::string word;
      ReadWord(e, &word);
      int32_t v = 0;
      if (!word.empty() && FindStrAlias(e, word)) {
        e.script.pos = at;
        ReadStringArg(e, &text);
      } else if (!word.empty() && FindNumAlias(e, word, &v)) {
        e.script.pos = at;
        text = std::to_string(ReadNumberArg(e));
      } else {
        ScriptError(e, kError, "csvwriteの指定が間違っています。");
      }
    }
    record += text;
    if (!PeekComma(e)) break;
    ExpectComma(e);
  }
  // Separators and line break are changed along with the text. Each byte is treated on its own
  // with the same key, so appended records decode like a file written in one piece.
  if (s.csv_scrambled)
    for (char& ch : record) ch = static_cast<char>(static_cast<uint8_t>(ch) ^ CsvKey());
  GameFiles& target = WriteTarget(e);
  if (!target.Append(s.csv_write_name, record)) WriteFailed(e, "csvwrite", s.csv_write_name, target.last_error());
  // Cleared only after a successful append, so the next record starts with a line break only if
  // one stands before it.
  s.csv_first_record = false;
}

void CmdCsveof(Engine& e) {
  const int32_t var = ReadNumVarRef(e, kSyntax, "csveofの第一引数は数字変数です。");
  // With no file open there is nothing more to read.
  const FileCommandState& s = e.file_cmds;
  // A file open for writing reports its end as well, so a read loop does not start on it.
  StoreNum(e, var, (s.csv_name.empty() || s.csv_writing) ? 1 : (s.csv_eof ? 1 : 0));
  ApplyIntLimits(e);
}

void CmdCsvclose(Engine& e) { CloseCsv(e); }

// ------------------------------------------------------- small file ops

void CmdReadfile(Engine& e) {
  const int32_t var = ReadStrVarRef(e, kSyntax, "readfileの第一引数は文字変数です。");
  ExpectComma(e);
  std::string name;
  ReadStringArg(e, &name);
  std::string bytes;
  // If the file cannot be read, the command ends without an error and the variable keeps its old
  // content.
  if (!ReadScriptFile(e, name, &bytes)) return;
  // The string ends before the first NUL byte, as a C string would.
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  StrVar(e, var) = std::move(bytes);
}

void CmdFilecreate(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  CheckWriteName(e, "filecreate", name);
  GameFiles& target = WriteTarget(e);
  if (!target.WriteAll(name, "")) WriteFailed(e, "filecreate", name, target.last_error());
  // The write may have gone through another files object, so e.files is refreshed for later
  // lookups to take the change into account.
  e.files.Refresh();
}

// Works on the write target alone: a file found only in an archive, or only in the game folder
// while saves go elsewhere, is not touched.
void CmdFileremove(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  CheckWriteName(e, "fileremove", name);
  GameFiles& target = WriteTarget(e);
  target.Refresh();
  // Removing a file that is not there does nothing.
  if (!target.Exists(name)) return;
  if (!target.Remove(name)) WriteFailed(e, "fileremove", name, target.last_error());
  e.files.Refresh();
}

void CmdFileexist(Engine& e) {
  const int32_t var = ReadNumVarRef(e, kError, "fileexistの第一引数は数字変数です。");
  ExpectComma(e);
  std::string name;
  ReadStringArg(e, &name);
  bool found = e.files.Exists(name) || (e.saves.fallback && e.saves.fallback->Exists(name));
  ArchiveHit hit;
  // Archives are searched only when neither folder has the file and archive mode is on. Just the
  // yes or no is used, not the hit.
  if (!found && e.archive.mode) found = FindArchiveEntry(e, name, &hit);
  StoreNum(e, var, found ? 1 : 0);
}

// ------------------------------------------------------ registry and INI

// "$" followed by a numeric expression.
int32_t ReadStrVarExpr(Engine& e, const char* text) {
  if (SkipBlanks(e) != '$') ScriptError(e, kSyntax, text);
  ++e.script.pos;
  const int32_t n = ReadNumberArg(e);
  CheckVarNumber(e, n);
  return n;
}

// Strips blanks and then slashes from both ends, so "\Software\Game\" matches a section
// [Software\Game]. Slashes inside the path stay as written.
std::string_view RegistrySection(std::string_view path) {
  path = Trim(path);
  while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.remove_prefix(1);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  return path;
}

// Looks the value up in an INI-style text file in the save directory. If the file, section or name
// is not found, the variable is set to an empty string.
void CmdGetreg(Engine& e) {
  const int32_t var = ReadStrVarExpr(e, "getregの第一引数は文字変数です。");
  ExpectComma(e);
  std::string path, name;
  ReadStringArg(e, &path);
  ExpectComma(e);
  ReadStringArg(e, &name);
  std::string text, value;
  if (ReadSaveFile(e, InSaveDir(e, kRegistryFile), &text)) IniLookup(text, RegistrySection(path), name, &value);
  StrVar(e, var) = std::move(value);
}

void CmdGetini(Engine& e) {
  const int32_t var = ReadStrVarExpr(e, "getiniの第一引数は文字変数です。");
  ExpectComma(e);
  std::string file, section, key;
  ReadStringArg(e, &file);
  ExpectComma(e);
  ReadStringArg(e, &section);
  ExpectComma(e);
  ReadStringArg(e, &key);
  std::string text, value;
  // The cut applies only to a value found and longer than kIniValueMax; in all other cases the
  // value is stored as it is, or empty.
  if (e.files.ReadAll(file, &text) && IniLookup(text, section, key, &value) && value.size() > kIniValueMax) {
    size_t cut = 0;
    // Cut before a double-byte character that would not fit whole.
    while (cut < kIniValueMax) {
      // The text is walked from its start, since a byte taken alone does not show whether it
      // begins a character. If a two-byte character starts at kIniValueMax - 1, the cut falls
      // before it.
      const size_t w = IsLeadByte(static_cast<uint8_t>(value[cut]), e.code_page) ? 2 : 1;
      if (cut + w > kIniValueMax) break;
      cut += w;
    }
    value.resize(cut);
  }
  StrVar(e, var) = std::move(value);
}

// ------------------------------------------------------------- programs

std::string QuoteForLog(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += '\'';
    for (char c : a) {
      // A quote is closed, escaped and opened again, as a shell expects: it's becomes 'it'\''s'.
      // Control characters turn into question marks so that the message stays on one line.
      if (c == '\'') out += "'\\''";
      else if (static_cast<uint8_t>(c) < 0x20) out += '?';
      else out += c;
    }
    out += '\'';
  }
  return out;
}

// Asks for each background program with a wait of 0 and forgets those that have ended. After an
// erase the next entry has moved to index i, so i advances only when nothing was removed.
void ReapChildren(Engine& e) {
  auto& kids = e.file_cmds.children;
  for (size_t i = 0; i < kids.size();) {
    if (WaitProgram(kids[i], 0, nullptr)) kids.erase(kids.begin() + static_cast<long>(i));
    else ++i;
  }
}

// Starts the program in the game folder, or, headless without permission,
// only records it. One line on standard error either way.
long Launch(Engine& e, const char* command, std::vector<std::string> argv) {
  LaunchRecord rec;
  rec.argv = argv;
  // Programs start when the host is not headless, when there is no host, or when headless launches
  // are allowed.
  const bool real = !(e.host && e.host->IsHeadless()) || HeadlessLaunchesAllowed();
  long pid = -1;
  std::string error;
  if (real) pid = StartProgram(argv, e.files.root(), &error);
  rec.started = pid > 0;
  if (!real)
    std::fprintf(stderr, "torvellan: %s: %s (headless: recorded, not started)\n", command, QuoteForLog(argv).c_str());
  else if (pid > 0)
    std::fprintf(stderr, "torvellan: %s: %s (process %ld)\n", command, QuoteForLog(argv).c_str(), pid);
  else
    std::fprintf(stderr, "torvellan: %s: %s cannot be started: %s\n", command, QuoteForLog(argv).c_str(),
                 error.c_str());
  // A record is added in every case, including a failed start. CmdWinexec relies on this when it
  // writes the exit status to the last one.
  e.file_cmds.launches.push_back(std::move(rec));
  return pid;
}

// A script name of a file or folder of the game becomes its host path;
// anything else (an address, a program in PATH) stays as written. An
// argument that would read as an option gets "./" before it.
std::string HostArgument(Engine& e, const std::string& script_name) {
  std::string host = e.files.Resolve(script_name);
  // Programs start in the game folder: a path of it is made absolute.
  if (!host.empty()) host = AbsolutePath(host);
  else host = ToUtf8(script_name, e.code_page);
  // An absolute path starts with a slash, so this concerns names that were not found in the game:
  // "-x" is passed as "./-x".
  if (!host.empty() && host[0] == '-') host = "./" + host;
  return host;
}

// Opens the target with the desktop's default program and does not wait for it.
void CmdShell(Engine& e) {
  std::string target;
  ReadStringArg(e, &target);
  const long pid = Launch(e, "shell", {"xdg-open", HostArgument(e, target)});
  if (pid > 0) e.file_cmds.children.push_back(pid);
  ReapChildren(e);
}

void CmdWinexec(Engine& e) {
  std::string line;
  ReadStringArg(e, &line);
  ExpectComma(e);
  const int32_t wait = ReadNumberArg(e);
  // Movie, CD and wave playback stop before the command line is examined, so they stop for an
  // empty one too.
  StopMovie(e);
  StopCd(e, false);
  StopWave(e);
  std::vector<std::string> argv;
  for (const auto& a : SplitCommandLine(line)) argv.push_back(ToUtf8(a, e.code_page));
  if (argv.empty()) return;
  // The program itself may lie in the game folder ("setup.exe").
  const std::string in_game = e.files.Resolve(FromUtf8(argv[0], e.code_page));
  // Only a bare program name is replaced by its path in the game folder; one with a slash is used
  // as written.
  if (!in_game.empty() && argv[0].find('/') == std::string::npos) argv[0] = AbsolutePath(in_game);
  const long pid = Launch(e, "winexec", argv);
  ReapChildren(e);
  if (pid <= 0) return;
  // With a wait of 0 the script goes on at once, and the process id is kept for ReapChildren to
  // collect. The exit status of such a program is not looked at.
  if (wait == 0) {
    e.file_cmds.children.push_back(pid);
    return;
  }
  // Handle window events one at a time, 10 ms apart, until the program ends.
  int status = 0;
  while (!WaitProgram(pid, kWinexecPollMs, &status)) {
    // Window events are still handled while the script stands still, so the window goes on
    // responding.
    PumpNoSleep(e);
    e.clock().SleepMs(kWinexecPollMs);
  }
  e.file_cmds.launches.back().exit_status = status;
  if (status == kWinexecQuitStatus) {
    // The flag must be set before the throw, because nothing after the throw runs.
    e.walker.leave_flag = true;
    throw EngineExit{0};
  }
}

const CommandDef kFileCommands[] = {
    {"csvclose", CmdCsvclose}, {"csveof", CmdCsveof},         {"csvopen", CmdCsvopen},
    {"csvread", CmdCsvread},   {"csvwrite", CmdCsvwrite},     {"filecreate", CmdFilecreate},
    {"fileexist", CmdFileexist}, {"fileremove", CmdFileremove}, {"getini", CmdGetini},
    {"getreg", CmdGetreg},     {"readfile", CmdReadfile},     {"shell", CmdShell},
    {"winexec", CmdWinexec},
};

}  // namespace

// Finds the first matching key in any section of the given name, ignoring ASCII case, and copies
// its value out. Keys before the first section header do not match. If nothing is found, the value
// is cleared and false is returned.
bool IniLookup(std::string_view text, std::string_view section, std::string_view key, std::string* value) {
  // Without this step a UTF-8 byte order mark would hide the opening bracket of a header on the
  // first line.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  section = Trim(section);
  key = Trim(key);
  bool in_section = false;
  size_t p = 0;
  // A last line without a line feed is handled too: its end is the text size, and p then becomes
  // size + 1, which stops the loop.
  while (p <= text.size()) {
    size_t end = text.find('\n', p);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(p, end - p));
    p = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // A header without a closing bracket takes the rest of its line as the name. Blanks inside
      // the brackets do not count, so "[ Main ]" is found as main.
      const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      in_section = SameNoCase(name, section);
      continue;
    }
    if (!in_section) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!SameNoCase(Trim(line.substr(0, eq)), key)) continue;
    std::string_view v = Trim(line.substr(eq + 1));
    // One matching pair of quotes is removed after trimming, so blanks inside them survive. The
    // length test keeps a lone quote character from counting as a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    value->assign(v);
    return true;
  }
  value->clear();
  return false;
}

// Returns the reason a name is refused, or an empty string if it may be written. Both slash
// directions count as separators.
std::string RefusedWriteName(std::string_view name) {
  if (name.empty()) return "no file name";
  if (name[0] == '/' || name[0] == '\\') return "an absolute path";
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return "a drive letter";
  size_t start = 0;
  // Runs one step past the last character so that the final part is checked as well. Only a whole
  // part equal to ".." after trimming is refused: "a/../b" is, "a..b" is not.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (Trim(name.substr(start, i - start)) == "..") return "it climbs out of the game folder";
      start = i + 1;
    }
  }
  return {};
}

// Ties the file state to the engine's life: a game reset closes the CSV file, and shutdown also
// collects the programs that have ended, without waiting for those still running.
void InitFileCommands(Engine& e) {
  RegisterResetStep(e, 2, "close the CSV file", [](Engine& en) { CloseCsv(en); });
  e.shutdown_steps.push_back([](Engine& en) {
    CloseCsv(en);
    ReapChildren(en);
  });
}

void RegisterFileCommands(CommandTable& t) { t.Add(kFileCommands); }

}  // namespace tvl
