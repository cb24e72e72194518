#include "script/script_source.h"

#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <stdexcept>
#include <vector>

#include "core/engine.h"
#include "platform/file_stream.h"
#include "platform/spare_pool.h"
#include "script/readers.h"
#include "script/utf8_script.h"

namespace tvl {

namespace {
// Caches of engines that ended (the fuzz target runs thousands of short
// games): clearing one is a generation step, making one writes a third of a
// megabyte.
SparePool<PositionCache>& SpareCaches() {
  static auto* pool = new SparePool<PositionCache>;
  return *pool;
}
}  // namespace

std::unique_ptr<PositionCache, ScriptState::CacheDeleter> ScriptState::NewPositionCache() {
  if (PositionCache* c = SpareCaches().Take()) {
    c->Clear();
    return std::unique_ptr<PositionCache, CacheDeleter>(c);
  }
  return std::unique_ptr<PositionCache, CacheDeleter>(new PositionCache());
}

void ScriptState::CacheDeleter::operator()(PositionCache* c) const {
  if (!SpareCaches().Give(c)) delete c;
}

namespace {

// Scripts beyond this size are refused (positions are signed 32-bit).
constexpr uint64_t kMaxScriptBytes = uint64_t{1} << 30;

// One script file to read: opened (so its size is known) before anything
// is allocated.
struct ScriptFile {
  std::string name;
  InputFile file;
};

[[noreturn]] void RefuseScript(const std::string& name, ReadRefusal why) {
  throw std::runtime_error("cannot read the script file " + name + ": " + ReadRefusalText(why));
}

// Opens the script file of that name; false when there is none. A name that
// exists but is no regular file (a FIFO, a device) is refused.
bool OpenScriptFile(Engine& e, const std::string& name, ScriptFile* f) {
  const std::string path = e.files.Resolve(name);
  if (path.empty()) return false;
  ReadRefusal why = ReadRefusal::None;
  if (!f->file.Open(path, &why)) {
    if (why == ReadRefusal::Missing) return false;
    RefuseScript(name, why);
  }
  f->name = name;
  return true;
}

// The room the script needs: the files and a line feed after each of the
// hundred numbered places. A script above the cap is refused before
// anything is allocated.
size_t ScriptCapacity(uint64_t file_bytes) {
  const uint64_t total = file_bytes + 101;
  if (total > kMaxScriptBytes)
    throw std::runtime_error(Format("the script is too large: %.1f MB in its files, at most %llu MB",
                                    static_cast<double>(file_bytes) / (1 << 20),
                                    static_cast<unsigned long long>(kMaxScriptBytes >> 20)));
  return static_cast<size_t>(total);
}

// Reads the file in blocks that stay in the cache; each block is copied to
// out with `filter` (returns the new end of out, and false once the file
// ends early). Reads at most the size the file had when opened.
template <typename Filter>
char* ReadScriptFile(ScriptFile& f, char* out, Filter&& filter) {
  char block[128 << 10];
  uint64_t left = f.file.size();
  while (left > 0) {
    const size_t want = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
    const size_t got = f.file.Read(block, want);
    if (got == 0) break;
    left -= got;
    if (!filter(block, got, &out)) break;
  }
  return out;
}

void ReadScrambled(Engine& e, const char* name, uint8_t key) {
  ScriptBuffer& buf = e.script.buf;
  buf.clear();
  ScriptFile f;
  if (!OpenScriptFile(e, name, &f)) {
    buf.push_back('\n');
    return;
  }
  char* base = buf.Fresh(ScriptCapacity(f.file.size()));
  char* end = ReadScriptFile(f, base, [key](const char* p, size_t n, char** out) {
    char* o = *out;
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<char>(static_cast<uint8_t>(p[i]) ^ key);
    *out = o + n;
    return true;
  });
  *end++ = '\n';
  buf.Finish(static_cast<size_t>(end - base));
}

// Text-mode reading: CR LF becomes LF (a lone CR stays), 0x1A ends the file.
// A CR at the end of a block waits for the first byte of the next one. The
// output may be the input itself (it never runs ahead of it).
class TextModeCopy {
 public:
  bool operator()(const char* p, size_t n, char** out) {
    char* o = *out;
    if (pending_cr_ && n > 0) {
      if (*p != '\n') *o++ = '\r';
      pending_cr_ = false;
    }
    bool more = true;
    if (const void* eof = std::memchr(p, 0x1a, n)) {
      n = static_cast<size_t>(static_cast<const char*>(eof) - p);
      more = false;
    }
    const char* end = p + n;
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      if (!cr) {
        if (o != p) std::memmove(o, p, static_cast<size_t>(end - p));
        o += end - p;
        break;
      }
      if (o != p) std::memmove(o, p, static_cast<size_t>(cr - p));
      o += cr - p;
      if (cr + 1 == end) {
        pending_cr_ = true;
      } else if (cr[1] != '\n') {
        *o++ = '\r';
      }
      p = cr + 1;
    }
    *out = o;
    if (!more) *out = Finish(o);  // a CR right before 0x1A stays
    return more;
  }
  // The file's end: a CR held back stays.
  char* Finish(char* out) {
    if (pending_cr_) *out++ = '\r';
    pending_cr_ = false;
    return out;
  }

 private:
  bool pending_cr_ = false;
};

// The first byte text mode would change: a CR or 0x1A (n when none).
size_t FirstTextModeByte(const char* p, size_t n) {
  const void* eof = std::memchr(p, 0x1a, n);
  if (eof) n = static_cast<size_t>(static_cast<const char*>(eof) - p);
  const void* cr = std::memchr(p, '\r', n);
  return cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : n;
}

// The first NUL, CR or 0x1A (n when none), in one pass over the bytes.
size_t FirstSpecialByte(const char* p, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r'), eof = _mm_set1_epi8(0x1a), zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, eof)),
                                     _mm_cmpeq_epi8(v, zero));
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i)
    if (p[i] == 0 || p[i] == '\r' || p[i] == 0x1a) return i;
  return n;
}

// A first file this large is mapped rather than read.
constexpr uint64_t kMapScriptBytes = 1u << 20;

// Maps the first script file privately and applies text mode in place:
// bytes that stay as they are are never copied. Returns the end of its text
// (*base the start of the buffer, *nul_free how far it holds no NUL), or
// null when the file cannot be mapped.
char* MapFirstFile(ScriptBuffer& buf, ScriptFile& f, size_t capacity, char** base_out, size_t* nul_free) {
  PageBlock block = f.file.MapPrivate(capacity + 1);
  if (block.empty()) return nullptr;
  char* base = buf.Adopt(std::move(block), capacity);
  *base_out = base;
  const size_t n = static_cast<size_t>(f.file.size());
  size_t first = FirstSpecialByte(base, n);
  *nul_free = first;
  if (first < n && base[first] == 0) first += FirstTextModeByte(base + first, n - first);
  char* out = base + first;
  if (first < n) {
    TextModeCopy copy;
    copy(base + first, n - first, &out);
    out = copy.Finish(out);
  }
  return out;
}

void ReadNumbered(Engine& e) {
  ScriptBuffer& buf = e.script.buf;
  e.script.numbered = true;
  // The numbered files are concatenated in order, each followed by a line
  // feed (a missing file contributes only its line feed). All are opened
  // first, so that the buffer is sized once.
  std::vector<ScriptFile> files(100);
  uint64_t bytes = 0;
  for (int i = 0; i < 100; ++i) {
    ScriptFile& f = files[static_cast<size_t>(i)];
    if (OpenScriptFile(e, Format("%d.txt", i), &f) || (i < 10 && OpenScriptFile(e, Format("0%d.txt", i), &f)))
      bytes += f.file.size();
  }
  const size_t capacity = ScriptCapacity(bytes);
  char* base = nullptr;
  char* out = nullptr;
  size_t nul_free = 0;
  if (files[0].file.is_open() && files[0].file.size() >= kMapScriptBytes)
    out = MapFirstFile(buf, files[0], capacity, &base, &nul_free);
  const bool mapped = out != nullptr;
  if (!mapped) out = base = buf.Fresh(capacity);
  for (int i = 0; i < 100; ++i) {
    ScriptFile& f = files[static_cast<size_t>(i)];
    if (f.file.is_open()) {
      if (i > 0 || !mapped) {
        TextModeCopy copy;
        out = copy.Finish(ReadScriptFile(f, out, copy));
      }
      f.file.Close();
    }
    e.script.file_end[static_cast<size_t>(i)] = static_cast<int32_t>(out - base);
    *out++ = '\n';
  }
  buf.Finish(static_cast<size_t>(out - base));
  buf.NoteNoNulBefore(nul_free);
  // From here on the script must not follow changes made to its file.
  if (mapped) buf.MakeOwnInBackground();
}

}  // namespace

bool ScriptFilesPresent(Engine& e) {
  if (e.files.Exists("tvlnsrc.zat") || e.files.Exists("tvlnsrc.dat")) return true;
  for (int i = 0; i < 100; ++i)
    if (e.files.Exists(Format("%d.txt", i)) || (i < 10 && e.files.Exists(Format("0%d.txt", i)))) return true;
  return false;
}

std::string MissingScriptMessage(const std::string& folder) {
  return "no script found in " + folder +
         " (looked for 0.txt … 99.txt, 00.txt … 09.txt, tvlnsrc.zat, tvlnsrc.dat)";
}

void LoadScript(Engine& e) {
  ScriptState& s = e.script;
  if (!ScriptFilesPresent(e)) throw StartupFailure{MissingScriptMessage(e.files.root())};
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
  ConvertUtf8Script(e);
  ApplyFirstLineDirectives(e);
}

void LoadScriptFromMemory(Engine& e, std::string_view text) {
  ScriptState& s = e.script;
  s.cache->Clear();
  s.buf.assign(text.substr(0, static_cast<size_t>(kMaxScriptBytes)));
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
  const ScriptBuffer& b = e.script.buf;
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

namespace {

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// The scan looks at the first byte of every line that is not a blank, and
// at the byte right after a label. From a position where it looks, the byte
// at q is looked at too when only blanks and line feeds lie between, or when
// a line feed comes after the last byte that is none of them.
bool LookedAt(const char* d, int32_t from, int32_t q) {
  int32_t k = q - 1;
  while (k >= from && IsBlank(static_cast<uint8_t>(d[k]))) --k;
  return k < from || d[k] == '\n';
}

// Where the scan ends: the first NUL byte it would look at (the buffer's own
// end mark when the script holds no NUL of its own).
int32_t ScanEnd(const ScriptState& s) {
  const char* d = s.data();
  const int32_t n = s.length();
  int32_t from = 0;
  for (;;) {
    const int32_t q = static_cast<int32_t>(s.buf.FindNul(static_cast<size_t>(from)));
    if (q >= n) return n;
    if (LookedAt(d, 0, q)) return q;
    from = q + 1;
  }
}

}  // namespace

// Instead of stepping over every line, the scan jumps from one '*' to the
// next and keeps those it would have looked at: the same labels, found
// without touching each line.
void BuildLabelIndex(Engine& e) {
  ScriptState& s = e.script;
  s.cache->Clear();
  const char* d = s.data();
  const int32_t end = ScanEnd(s);
  int32_t from = 0;  // a position the scan looks at
  std::string name;
  for (;;) {
    const void* star = std::memchr(d + from, '*', static_cast<size_t>(end - from));
    if (!star) break;
    const int32_t q = static_cast<int32_t>(static_cast<const char*>(star) - d);
    if (!LookedAt(d, from, q)) {
      from = q + 1;
      // Past a '*' inside a line: the scan looks again after the next line feed.
      const void* lf = std::memchr(d + from, '\n', static_cast<size_t>(end - from));
      if (!lf) break;
      from = static_cast<int32_t>(static_cast<const char*>(lf) - d) + 1;
      continue;
    }
    // A label line; labels may follow each other on one line.
    s.pos = q;
    while (s.pos < end && s.Cur() == '*') {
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
    }
    if (s.pos < end && s.Cur() == 0) break;  // a NUL looked at ends the scan
    from = s.pos;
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
    if (const int32_t* index = s.label_index.Find(name)) *c = PositionCache::Label{start, end, *index, s.cache->generation};
  }
}

void JumpToLabelArg(Engine& e, int32_t* after) {
  ScriptState& s = e.script;
  SkipBlanks(e);
  int32_t start = s.pos;
  PositionCache::Label& c = s.cache->label_arg[static_cast<size_t>(start) % PositionCache::kSize];
  if (s.cache->Holds(c, start)) {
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
  const ScriptBuffer& b = e.script.buf;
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
