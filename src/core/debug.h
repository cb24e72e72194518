// Debug window state, command tracing and the debug log.
#pragma once
#include <string>
#include <string_view>

namespace tvl {

struct Engine;

void OpenDebugWindow(Engine& e);
// Called before every command while the debug window exists or the debug
// log is on.
void TraceCommand(Engine& e, const char* word);
// One line of reader trace (UTF-8); only while the debug window exists.
void TraceLine(Engine& e, std::string_view line);

}  // namespace tvl
