#include "script/utf8_script.h"

#include "core/engine.h"

namespace tvl {

namespace {
constexpr char kBom[] = "\xEF\xBB\xBF";
bool StartsWithBom(std::string_view s) { return s.size() >= 3 && s.compare(0, 3, kBom) == 0; }
}  // namespace

void ConvertUtf8Script(Engine& e) {
  ScriptState& s = e.script;
  s.from_utf8 = false;
  // Where each file of the buffer starts and ends (one part in the
  // single-file form).
  std::vector<std::pair<size_t, size_t>> parts;
  const size_t size = s.buf.size();
  if (s.numbered) {
    size_t start = 0;
    for (int i = 0; i < 100; ++i) {
      const size_t end = static_cast<size_t>(s.file_end[static_cast<size_t>(i)]);
      parts.emplace_back(start, end);
      start = end + 1;
    }
  } else {
    parts.emplace_back(0, size > 0 ? size - 1 : 0);  // the buffer ends in the added line feed
  }
  // A byte-order mark at the start of any file, or UTF-8 in the first
  // non-ASCII stretch of the script, makes it a UTF-8 script.
  bool utf8 = false;
  for (const auto& [b, en] : parts)
    if (en > b && StartsWithBom(std::string_view(s.buf).substr(b, en - b))) utf8 = true;
  if (!utf8 && !LooksLikeUtf8(s.buf)) return;

  if (e.options.detect_code_page && !e.script_started) {
    e.code_page = Utf8HasKana(s.buf) ? CodePage::Sjis : CodePage::Gbk;
    e.files.SetCodePage(e.code_page);
  }
  std::string out, part;
  out.reserve(size);
  size_t bad = 0;
  std::string bad_char;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto [b, en] = parts[i];
    const std::string_view text = std::string_view(s.buf).substr(b, en - b);
    if (!ConvertUtf8ToCodePage(text, e.code_page, &part, &bad, &bad_char)) {
      int line = 1;
      for (size_t k = 0; k < bad; ++k) line += text[k] == '\n';
      const std::string file = s.numbered ? ScriptFileName(e, static_cast<int>(i)) : s.single_file_name;
      const char* page = e.code_page == CodePage::Gbk ? "GBK" : "CP932";
      if (bad_char.empty())
        throw StartupFailure{Format("%s line %d: the script is UTF-8, but byte 0x%02X here is not UTF-8", file.c_str(),
                                    line, bad < text.size() ? static_cast<unsigned char>(text[bad]) : 0u)};
      const std::string code = Format("U+%04X", Utf8CodePoint(bad_char));
      throw StartupFailure{Format("%s line %d: the character \"%s\" (%s) has no place in the %s code page of the game",
                                  file.c_str(), line, bad_char.c_str(), code.c_str(), page)};
    }
    out += part;
    if (s.numbered) s.file_end[i] = static_cast<int32_t>(out.size());
    out.push_back('\n');
  }
  s.buf = std::move(out);
  s.from_utf8 = true;
}

}  // namespace tvl
