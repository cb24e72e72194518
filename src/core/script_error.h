// The one failure path of the engine.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

namespace tvl {

struct Engine;

// Thrown by ScriptError and caught only at the top of the engine (and by
// tests). Title and text are UTF-8; message is the composed report with the
// file, line and excerpt.
struct ScriptErrorException {
  std::string title;
  std::string text;
  std::string message;
  // A line of advice in plain words (what the command expects), shown in the
  // message right after the text; may be empty.
  std::string hint;
};

// Ends the run of the engine: `end`, the window closed, the headless time
// limit. Caught at the top, which runs the normal shutdown.
struct EngineExit {
  int code = 0;
};

// The engine cannot start (the window cannot be opened): exit code 1.
struct StartupFailure {
  std::string reason;
};

// Title and text are UTF-8 (script bytes inside them must already have been
// converted with CpText). Never returns.
[[noreturn]] void ScriptError(Engine& e, std::string_view title, std::string_view text);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Script bytes of the game's code page as UTF-8, for messages.
std::string CpText(const Engine& e, std::string_view bytes);

// Composes the message of an error at the current read position.
std::string ComposeErrorMessage(Engine& e, std::string_view text);
// The same with a line of advice after the text (none when empty).
std::string ComposeErrorMessage(Engine& e, std::string_view text, std::string_view hint);

}  // namespace tvl
