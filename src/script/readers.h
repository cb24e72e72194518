// Argument readers: every command reads its own arguments from the one read
// position with these, and leaves the position behind what it consumed.
#pragma once
#include <cstdint>
#include <string>

#include "core/engine.h"

namespace tvl {

struct Engine;

constexpr size_t kWordMax = 254;        // longest word
constexpr size_t kStringTermMax = 2046; // longest string literal / term
constexpr size_t kStringExprMax = 2047; // longest string expression
// Deepest nesting of terms ('%', '?', '[') the readers accept.
constexpr int kMaxReaderNesting = 200;

// Skips spaces and tabs; returns the byte now at the read position.
// (Inline: the readers call it between every token.)
inline uint8_t SkipBlanksAt(const char* d, int32_t* pos) {
  int32_t p = *pos;
  while (d[p] == ' ' || d[p] == '\t') ++p;
  *pos = p;
  return static_cast<uint8_t>(d[p]);
}
inline uint8_t SkipBlanks(Engine& e) { return SkipBlanksAt(e.script.data(), &e.script.pos); }
void SkipBlanksAndNewlines(Engine& e);
[[noreturn]] void MissingComma(Engine& e);
inline void ExpectComma(Engine& e) {
  if (SkipBlanks(e) != ',') MissingComma(e);
  ++e.script.pos;
  SkipBlanks(e);
}
// Reads a lower-case word (letters, '_', digits after the first byte) into
// out (at least 256 bytes); returns the byte after the word and its blanks.
uint8_t ReadWord(Engine& e, char* out);
uint8_t ReadWord(Engine& e, std::string* out);
// ReadWord that also yields the word's length and HashWord value.
uint8_t ReadWordHashed(Engine& e, char* out, size_t* len, uint64_t* hash);
// Reads a label argument ("*name" or a string expression starting with '*').
void ReadLabelArg(Engine& e, std::string* name);
// A numeric term: a number, `%N`, `?A[..]`, `[expr]` or an alias name.
// Plain numbers of up to nine digits are read inline; the rest goes to
// ReadNumberTermFull (readers.cpp).
int32_t ReadNumberTermFull(Engine& e);
inline int32_t ReadNumberTerm(Engine& e) {
  const char* d = e.script.data();
  int32_t p = e.script.pos;
  while (d[p] == ' ' || d[p] == '\t') ++p;
  if (d[p] >= '0' && d[p] <= '9') {
    uint32_t v = 0;
    int digits = 0;
    while (d[p] >= '0' && d[p] <= '9' && digits < 9) {
      v = v * 10u + static_cast<uint32_t>(d[p] - '0');
      ++p;
      ++digits;
    }
    if (!(d[p] >= '0' && d[p] <= '9')) {
      while (d[p] == ' ' || d[p] == '\t') ++p;
      e.script.pos = p;
      return static_cast<int32_t>(v);
    }
  }
  return ReadNumberTermFull(e);
}
void ReadStringTerm(Engine& e, std::string* out);
void ReadStringArg(Engine& e, std::string* out);
// Numeric expression (the evaluator). The common case, a literal or `%N`
// read before at the same position, is answered inline from the position
// cache; everything else goes to ReadNumberArgFull (expression.cpp).
int32_t ReadNumberArgFull(Engine& e);
inline int32_t ReadNumberArg(Engine& e) {
  ScriptState& s = e.script;
  const PositionCache& cache = *s.cache;
  const int32_t start = s.pos;
  const PositionCache::NumArg& a = cache.num_arg[static_cast<size_t>(start) % PositionCache::kSize];
  if (a.pos == start && a.generation == cache.generation &&
      (a.kind == PositionCache::NumArg::kLiteral || a.kind == PositionCache::NumArg::kVar) &&
      !e.debug.window_open && e.reader_depth < kMaxReaderNesting - 2) {
    s.pos = a.end;
    return a.kind == PositionCache::NumArg::kLiteral ? a.value[0] : e.vars.num[static_cast<size_t>(a.value[0])];
  }
  return ReadNumberArgFull(e);
}
// Six hexadecimal digits after a '#': 0xRRGGBB.
int32_t ParseColor(Engine& e, const char* digits);

// Convenience for commands: "%" variable reference; reports the given error
// (title, text) when the introducing byte is not '%'.
int32_t ReadNumVarRef(Engine& e, const char* title, const char* text);
int32_t ReadStrVarRef(Engine& e, const char* title, const char* text);

// True when the byte at the read position, after blanks, is a comma.
bool PeekComma(Engine& e);

}  // namespace tvl
