// Game code pages. Script bytes are never converted; only text that leaves
// the engine (standard error, message boxes, dumps, transcripts) is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tvl {

enum class CodePage { Gbk, Sjis };

inline bool IsLeadByte(uint8_t c, CodePage cp) {
  if (cp == CodePage::Gbk) return c >= 0x81 && c <= 0xfe;
  return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}

// Converts bytes of the code page to UTF-8; undecodable bytes become U+FFFD.
std::string ToUtf8(std::string_view bytes, CodePage cp);
// Converts UTF-8 to the code page; unmappable characters become '?'.
std::string FromUtf8(std::string_view utf8, CodePage cp);
// Unicode code point of one character of the code page: `len` is 1 for a
// single-byte character and 2 for a double-byte one. Returns 0 when the bytes
// are not exactly one character the code page has.
uint32_t CellToCodePoint(const char* cell, size_t len, CodePage cp);

}  // namespace tvl
