#include "script/script_source.h"

#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "script/readers.h"

namespace tvl {

namespace {

// Scripts beyond this size are refused (positions are signed 32-bit).
constexpr size_t kMaxScriptBytes = 1u << 30;

void ReadScrambled(Engine& e, const char* name, uint8_t key) {
  std::string& buf = e.script.buf;
  buf.clear();
  if (!e.files.AppendAllTo(name, &buf)) buf.clear();
  if (buf.size() > kMaxScriptBytes) buf.resize(kMaxScriptBytes);
  for (char& c : buf) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
  buf.push_back('\n');
}

// Applies text-mode reading to the bytes of buf from start on: CR LF
// becomes LF, 0x1A ends the file.
void TextModeInPlace(std::string& buf, size_t start) {
  char* base = buf.data();
  if (const void* eof = std::memchr(base + start, 0x1a, buf.size() - start))
    buf.resize(static_cast<size_t>(static_cast<const char*>(eof) - base));
  char* p = buf.data() + start;
  char* end = buf.data() + buf.size();
  char* cr = static_cast<char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
  if (!cr) return;
  char* out = cr;
  for (char* q = cr; q < end; ++q) {
    if (*q == '\r' && q + 1 < end && q[1] == '\n') continue;  // a lone CR stays
    *out++ = *q;
  }
  buf.resize(static_cast<size_t>(out - buf.data()));
}

void ReadNumbered(Engine& e) {
  std::string& buf = e.script.buf;
  e.script.numbered = true;
  // One pass: the numbered files are concatenated in order, each followed by
  // a line feed (a missing file contributes only its line feed).
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%d.txt", i);
    size_t start = buf.size();
    bool ok = e.files.AppendAllTo(name, &buf);
    if (!ok && i < 10) {
      std::snprintf(name, sizeof name, "0%d.txt", i);
      ok = e.files.AppendAllTo(name, &buf);
    }
    if (ok) TextModeInPlace(buf, start);
    if (buf.size() > kMaxScriptBytes) buf.resize(kMaxScriptBytes);
    e.script.file_end[static_cast<size_t>(i)] = static_cast<int32_t>(buf.size());
    buf.push_back('\n');
  }
}

}  // namespace

void LoadScript(Engine& e) {
  ScriptState& s = e.script;
  s.cache->Clear();
  s.buf.clear();
  s.pos = 0;
  s.file_end.fill(0);
  s.file_end[99] = 16777215;
  s.numbered = false;
  s.single_file_name.clear();
  s.labels.clear();
  s.label_index.clear();
  e.label_logged.clear();
  bool numbered0 = e.files.Exists("0.txt") || e.files.Exists("00.txt");
  if (!numbered0 && e.files.Exists("tvlnsrc.zat")) {
    s.single_file_name = "tvlnsrc.zat";
    ReadScrambled(e, "tvlnsrc.zat", kZatKey);
  } else if (!numbered0 && e.files.Exists("tvlnsrc.dat")) {
    s.single_file_name = "tvlnsrc.dat";
    ReadScrambled(e, "tvlnsrc.dat", kDatKey);
  } else {
    ReadNumbered(e);
  }
  ApplyFirstLineDirectives(e);
}

void LoadScriptFromMemory(Engine& e, std::string_view text) {
  ScriptState& s = e.script;
  s.cache->Clear();
  s.buf.assign(text.substr(0, kMaxScriptBytes));
  s.buf.push_back('\n');
  s.pos = 0;
  s.file_end.fill(0);
  s.file_end[99] = 16777215;
  s.numbered = false;
  s.single_file_name = "script";
  s.labels.clear();
  s.label_index.clear();
  e.label_logged.clear();
  ApplyFirstLineDirectives(e);
}

void ApplyFirstLineDirectives(Engine& e) {
  const std::string& b = e.script.buf;
  auto starts = [&](size_t at, const char* lit) {
    size_t n = std::strlen(lit);
    return b.size() >= at + n && b.compare(at, n, lit) == 0;
  };
  bool mode = false;
  if (starts(0, ";mode800")) {
    e.screen_width = 800, e.screen_height = 600, mode = true;
  } else if (starts(0, ";mode400")) {
    e.screen_width = 400, e.screen_height = 300, mode = true;
  } else if (starts(0, ";mode320")) {
    e.screen_width = 320, e.screen_height = 240, mode = true;
  } else {
    e.screen_width = 640, e.screen_height = 480;
  }
  e.screen_mode_set = mode;
  int border = 200;
  if (starts(0, ";value")) {
    border = std::atoi(b.c_str() + 6);
  } else if (mode && starts(8, ",value")) {
    border = std::atoi(b.c_str() + 14);
  }
  // A border outside the variable range would make every variable local or
  // index past the tables; keep it inside 0..4096.
  if (border < 0) border = 0;
  if (border > kVarCount) border = kVarCount;
  e.vars.global_border = border;
}

void BuildLabelIndex(Engine& e) {
  ScriptState& s = e.script;
  s.cache->Clear();
  s.pos = 0;
  std::string name;
  for (;;) {
    uint8_t c = s.Cur();
    if (c == 0) break;
    if (c == ' ' || c == '\t' || c == '\n') {
      ++s.pos;
      continue;
    }
    if (c == '*') {
      ReadLabelArg(e, &name);
      for (char& ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (s.label_index.Find(name))
        ScriptError(e, "错误", Format("标签*%s重复定义。", CpText(e, name).c_str()));
      if (s.labels.size() >= kMaxLabels) ScriptError(e, "错误", "ラベルが5000を超えました。");
      SkipBlanks(e);
      if (s.Cur() == '\n') ++s.pos;
      s.label_index.Insert(name, static_cast<int32_t>(s.labels.size()));
      s.labels.push_back(LabelEntry{s.pos, name});
      continue;
    }
    const char* p = s.data() + s.pos;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', s.buf.size() - s.pos));
    s.pos = lf ? static_cast<int32_t>(lf - s.data()) : s.length();
  }
  s.pos = 0;
}

static void RecordLabel(Engine& e, std::string_view lower) { e.label_log.Add(lower); }

void JumpToLabel(Engine& e, std::string_view name) {
  char lower[512];
  size_t n = name.size() < sizeof lower ? name.size() : sizeof lower;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(lower, n);
  const int32_t* index = n == name.size() ? e.script.label_index.Find(key) : nullptr;
  if (!index) ScriptError(e, "标号错误", Format("标签*%s不存在", CpText(e, name).c_str()));
  size_t i = static_cast<size_t>(*index);
  e.script.pos = e.script.labels[i].pos;
  if (e.label_logged.size() != e.script.labels.size()) e.label_logged.assign(e.script.labels.size(), 0);
  if (!e.label_logged[i]) {
    e.label_logged[i] = 1;
    RecordLabel(e, key);
  }
}

// JumpToLabelArg without a cache entry: reads the argument, jumps, and
// fills the entry for a literal "*name". (Out of line: it needs a string,
// the cached path does not.)
[[gnu::noinline]] static void JumpToLabelArgUncached(Engine& e, int32_t* after, PositionCache::Label* c) {
  ScriptState& s = e.script;
  const int32_t start = s.pos;
  bool literal = s.Cur() == '*';
  std::string name;
  ReadLabelArg(e, &name);
  int32_t end = s.pos;
  if (after) *after = end;
  JumpToLabel(e, name);
  if (literal) {
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (const int32_t* index = s.label_index.Find(name)) *c = PositionCache::Label{start, end, *index};
  }
}

void JumpToLabelArg(Engine& e, int32_t* after) {
  ScriptState& s = e.script;
  SkipBlanks(e);
  int32_t start = s.pos;
  PositionCache::Label& c = s.cache->label_arg[static_cast<size_t>(start) % PositionCache::kSize];
  if (c.pos == start) {
    if (after) *after = c.end;
    size_t i = static_cast<size_t>(c.index);
    s.pos = s.labels[i].pos;
    if (!e.label_logged[i]) {
      e.label_logged[i] = 1;
      RecordLabel(e, s.labels[i].name);
    }
    return;
  }
  JumpToLabelArgUncached(e, after, &c);
}

bool LabelExists(const Engine& e, std::string_view lower_name) {
  return e.script.label_index.Find(lower_name) != nullptr;
}

ScriptPosition LocateScriptPosition(const Engine& e, int32_t pos) {
  ScriptPosition r;
  const std::string& b = e.script.buf;
  int f = 0;
  int64_t base = 0, lines = 0;
  if (pos > static_cast<int32_t>(b.size())) pos = static_cast<int32_t>(b.size());
  // The single-file form has no file boundaries: lines are counted over the
  // whole buffer.
  const bool numbered = e.script.numbered;
  for (int32_t k = 0; k < pos; ++k) {
    if (numbered && f < 99 && k > e.script.file_end[static_cast<size_t>(f)]) {
      ++f;
      base = lines;
    }
    if (b[static_cast<size_t>(k)] == '\n') {
      r.lf[0] = r.lf[1];
      r.lf[1] = r.lf[2];
      r.lf[2] = k;
      ++r.lf_count;
      ++lines;
    }
  }
  r.file = numbered ? f : 99;
  r.line = static_cast<int>(lines - base + 1);
  return r;
}

std::string ScriptFileName(Engine& e, int file) {
  if (!e.script.numbered) return e.script.single_file_name;
  std::string plain = Format("%d.txt", file);
  // Only files 0 to 9 have a padded name.
  if (file >= 10 || e.files.Exists(plain)) return plain;
  return Format("0%d.txt", file);
}

}  // namespace tvl
