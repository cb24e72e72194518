// The command reference (docs/commands.md, compiled into the engine): one
// entry per form of a built-in command, with its arguments and meaning.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tvl {

struct CommandForm {
  std::string name;     // the command word
  std::string args;     // the argument notation, e.g. "%v,n" (empty: none)
  std::string meaning;  // one line in plain words
  std::string group;    // the heading it stands under
};

// Every entry of the reference, in the order of the file.
const std::vector<CommandForm>& CommandReference();
// The entries of one command (empty when the reference has none).
std::vector<const CommandForm*> CommandForms(std::string_view name);
// One line for an author: "`mov` takes %v,n (stores …) or $v,s (…)".
// Empty when the reference has no entry.
std::string CommandUsageLine(std::string_view name);
// Parses reference text of the form of docs/commands.md (tests).
std::vector<CommandForm> ParseCommandReference(std::string_view text);

}  // namespace tvl
