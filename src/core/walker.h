// The statement walker: the engine's main loop.
#pragma once
#include <string>

namespace tvl {

struct Engine;

constexpr size_t kTextLineMax = 756;  // text line buffer, NUL included

void RunWalker(Engine& e, int define_phase);
// Hands an assembled text line to the text output engine.
void TextOutput(Engine& e, const std::string& line);
// The transcript of text lines: e.text_lines and the --trace-text file.
// The text output engine records every line it is handed.
void RecordTextLine(Engine& e, const std::string& line);
// The click and timer traps; also called from waits. True when one fired.
bool ServeTraps(Engine& e);
// Searches forward, statement by statement, for a `next` statement and
// stops behind it (used by for and break).
void SkipToNext(Engine& e);

}  // namespace tvl
