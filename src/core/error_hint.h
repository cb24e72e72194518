// The line of plain advice that follows the text of a script error.
#pragma once
#include <string>
#include <string_view>

namespace tvl {

struct Engine;

// What the author can do about the error at the read position: what the
// command being run expects (from the command reference), or what the
// script lacks. Empty when there is nothing useful to add.
std::string ErrorHint(Engine& e, std::string_view title, std::string_view text);

// The command word of the statement that holds the read position, or "".
std::string StatementCommandAt(const Engine& e, int32_t pos);

}  // namespace tvl
