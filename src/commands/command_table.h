// The one table of built-in commands. Each command family registers its
// commands in its own Register function, called from BuildCommandTable.
#pragma once
#include <string_view>

#include "script/containers.h"

namespace tvl {

struct Engine;
using CommandFn = void (*)(Engine&);

struct CommandDef {
  const char* name;
  CommandFn fn;
};

class CommandTable {
 public:
  // Adds the commands; a name registered twice is a programming error.
  void Add(const CommandDef* defs, size_t count);
  template <size_t N>
  void Add(const CommandDef (&defs)[N]) { Add(defs, N); }
  CommandFn Find(std::string_view name) const {
    auto it = table_.find(name);
    return it == table_.end() ? nullptr : it->second;
  }
  size_t size() const { return table_.size(); }

 private:
  StringMap<CommandFn> table_;
};

// The table of every built-in command (built once, immutable).
const CommandTable& BuiltinCommands();

// Runs one command word (lower case, without blanks) read by the walker.
void ExecuteCommand(Engine& e, const char* word);

// Registration functions of the command families.
void RegisterControlFlowCommands(CommandTable& t);
void RegisterVariableCommands(CommandTable& t);
void RegisterDefinitionCommands(CommandTable& t);
void RegisterDebugCommands(CommandTable& t);
// Command families of the other subsystems (graphics, text, sound, ...),
// listed in one place: src/commands/subsystem_commands.cpp.
void RegisterSubsystemCommands(CommandTable& t);

}  // namespace tvl
