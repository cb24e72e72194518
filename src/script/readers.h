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
void ExpectComma(Engine& e);
// Reads a lower-case word (letters, '_', digits after the first byte) into
// out (at least 256 bytes); returns the byte after the word and its blanks.
uint8_t ReadWord(Engine& e, char* out);
uint8_t ReadWord(Engine& e, std::string* out);
// ReadWord that also yields the word's length and HashWord value.
uint8_t ReadWordHashed(Engine& e, char* out, size_t* len, uint64_t* hash);
// Reads a label argument ("*name" or a string expression starting with '*').
void ReadLabelArg(Engine& e, std::string* name);
int32_t ReadNumberTerm(Engine& e);
void ReadStringTerm(Engine& e, std::string* out);
void ReadStringArg(Engine& e, std::string* out);
// Numeric expression (the evaluator).
int32_t ReadNumberArg(Engine& e);
// Six hexadecimal digits after a '#': 0xRRGGBB.
int32_t ParseColor(Engine& e, const char* digits);

// Convenience for commands: "%" variable reference; reports the given error
// (title, text) when the introducing byte is not '%'.
int32_t ReadNumVarRef(Engine& e, const char* title, const char* text);
int32_t ReadStrVarRef(Engine& e, const char* title, const char* text);

// True when the byte at the read position, after blanks, is a comma.
bool PeekComma(Engine& e);

}  // namespace tvl
