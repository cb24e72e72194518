// The one table of built-in commands. Each command family registers its
// commands in its own Register function, called from BuildCommandTable.
#pragma once
#include <string>
#include <string_view>
#include <vector>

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
    const CommandFn* fn = table_.Find(name);
    return fn ? *fn : nullptr;
  }
  CommandFn Find(std::string_view name, uint64_t hash) const {
    const CommandFn* fn = table_.Find(name, hash);
    return fn ? *fn : nullptr;
  }
  size_t size() const { return table_.size(); }
  // Every name, in the order of registration.
  const std::vector<std::string>& names() const { return names_; }

 private:
  FlatWordMap<CommandFn> table_;
  std::vector<std::string> names_;
};

// The table of every built-in command (built once, immutable).
const CommandTable& BuiltinCommands();

// Runs one command word (lower case, without blanks) read by the walker.
void ExecuteCommand(Engine& e, const char* word);
// The same with the word's length and HashWord value, as the walker has them.
void ExecuteCommand(Engine& e, const char* word, size_t len, uint64_t hash);
// The built-in command that the word runs (after the underscore rule and the
// user commands), or nullptr.
CommandFn ResolveBuiltin(const Engine& e, const char* word, size_t len, uint64_t hash);

// Registration functions of the command families.
void RegisterControlFlowCommands(CommandTable& t);
void RegisterVariableCommands(CommandTable& t);
void RegisterDefinitionCommands(CommandTable& t);
void RegisterDebugCommands(CommandTable& t);
void RegisterArchiveCommands(CommandTable& t);  // src/archive/archive_commands.cpp
void RegisterSpriteCommands(CommandTable& t);   // src/graphics/sprite_commands.cpp
void RegisterWaitCommands(CommandTable& t);     // src/text/wait_commands.cpp
void RegisterGraphicsCommands(CommandTable& t);     // src/graphics/graphics_commands.cpp
void RegisterPictureToolCommands(CommandTable& t);  // src/graphics/picture_tools.cpp
void RegisterTextCommands(CommandTable& t);         // src/text/text_commands.cpp
void RegisterTextEngineCommands(CommandTable& t);   // src/text/text_engine_commands.cpp
void RegisterButtonCommands(CommandTable& t);       // src/graphics/button_commands.cpp
void RegisterTextLinkCommands(CommandTable& t);     // src/text/text_links.cpp
void RegisterSelectionCommands(CommandTable& t);    // src/text/selection_commands.cpp
void RegisterSoundCommands(CommandTable& t);        // src/sound/sound_commands.cpp
void RegisterMovieCommands(CommandTable& t);        // src/sound/movie_commands.cpp
void RegisterLookbackCommands(CommandTable& t);     // src/text/lookback.cpp
void RegisterSystemMenuCommands(CommandTable& t);   // src/persist/system_menu.cpp
void RegisterSaveCommands(CommandTable& t);         // src/persist/save_commands.cpp
void RegisterFileCommands(CommandTable& t);         // src/commands/file_commands.cpp
void RegisterTransformedCommands(CommandTable& t);  // src/graphics/transformed_commands.cpp
void RegisterDirectDrawCommands(CommandTable& t);   // src/graphics/direct_draw_commands.cpp
// Command families of the other subsystems (graphics, text, sound, ...),
// listed in one place: src/commands/subsystem_commands.cpp.
void RegisterSubsystemCommands(CommandTable& t);

}  // namespace tvl
