#include "core/script_error.h"

#include <cstdio>

#include "core/engine.h"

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

std::string ComposeErrorMessage(Engine& e, std::string_view text) {
  int32_t p = e.script.pos;
  if (p < 0) p = 0;
  if (p > e.script.length()) p = e.script.length();
  ScriptPosition where = LocateScriptPosition(e, p);
  std::string msg(text);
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
  ex.message = ComposeErrorMessage(e, text);
  throw ex;
}

}  // namespace tvl
