#include "core/script_error.h"

#include <cstdio>

#include "core/engine.h"
#include "core/error_hint.h"

namespace tvl {

std::string Format(const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string CpText(const Engine& e, std::string_view bytes) { return ToUtf8(bytes, e.code_page); }

// Longest excerpt shown; a longer one keeps its end (the error point).
constexpr size_t kExcerptMax = 1500;

std::string ComposeErrorMessage(Engine& e, std::string_view text) { return ComposeErrorMessage(e, text, {}); }

// A position behind the last numbered file that exists (the line feeds that
// stand for missing files, the end of the script) is reported at the last
// line of that file: "99.txt" would name a file the author never wrote.
static int32_t ReportedPosition(Engine& e, int32_t p) {
  if (!e.script.numbered) return p;
  ScriptPosition where = LocateScriptPosition(e, p);
  auto exists = [&](int f) {
    return e.files.Exists(Format("%d.txt", f)) || (f < 10 && e.files.Exists(Format("0%d.txt", f)));
  };
  if (exists(where.file)) return p;
  for (int f = where.file - 1; f >= 0; --f) {
    if (!exists(f)) continue;
    int32_t end = e.script.file_end[static_cast<size_t>(f)];
    int32_t begin = f == 0 ? 0 : e.script.file_end[static_cast<size_t>(f - 1)] + 1;
    // The last byte of the file (its final line feed belongs to its last line).
    return end > begin ? end - 1 : end;
  }
  return p;
}

std::string ComposeErrorMessage(Engine& e, std::string_view text, std::string_view hint) {
  int32_t p = e.script.pos;
  if (p < 0) p = 0;
  if (p > e.script.length()) p = e.script.length();
  p = ReportedPosition(e, p);
  ScriptPosition where = LocateScriptPosition(e, p);
  std::string msg(text);
  if (!hint.empty()) {
    msg += "\n";
    msg += hint;
  }
  msg += "\n\n";
  msg += Format("%s line:%d\n", ScriptFileName(e, where.file).c_str(), where.line);
  int32_t start = where.lf_count >= 3 ? where.lf[0] : 0;
  std::string excerpt;
  const ScriptBuffer& b = e.script.buf;
  for (int32_t k = start; k < p; ++k) {
    char c = b[static_cast<size_t>(k)];
    excerpt.push_back(c);
    if (c == '\n') excerpt.push_back(where.lf_count > 0 && k == where.lf[2] ? '>' : '|');
  }
  if (excerpt.size() > kExcerptMax) excerpt = "..." + excerpt.substr(excerpt.size() - kExcerptMax);
  msg += CpText(e, excerpt);
  return msg;
}

void ScriptError(Engine& e, std::string_view title, std::string_view text) {
  ScriptErrorException ex;
  ex.title.assign(title);
  ex.text.assign(text);
  ex.hint = ErrorHint(e, title, text);
  ex.message = ComposeErrorMessage(e, text, ex.hint);
  throw ex;
}

}  // namespace tvl
