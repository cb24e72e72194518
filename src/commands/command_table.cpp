/*
 * Builds the table of built-in commands and runs script words against it. A word is tried as a
 * user command first, then as a built-in, then by the voice shortcut hook; what remains is skipped
 * in lenient mode or reported as a script error. A leading underscore bypasses the user commands.
 * ResolveBuiltin repeats the first two steps without running anything, so the two must keep the
 * same order.
 */
#include "commands/command_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug.h"
#include "core/engine.h"
#include "script/script_source.h"

namespace tvl {

void CommandTable::Add(const CommandDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!table_.Insert(defs[i].name, defs[i].fn)) {
      std::fprintf(stderr, "internal error: command %s registered twice\n", defs[i].name);
      std::abort();
    }
    names_.emplace_back(defs[i].name);
  }
}

const CommandTable& BuiltinCommands() {
  static const CommandTable table = [] {
    CommandTable t;
    RegisterDebugCommands(t);
    RegisterControlFlowCommands(t);
    RegisterVariableCommands(t);
    RegisterDefinitionCommands(t);
    RegisterSubsystemCommands(t);
    return t;
  }();
  return table;
}

CommandFn ResolveBuiltin(const Engine& e, const char* word, size_t len, uint64_t hash) {
  // The given hash covers the underscore too, so this lookup must not use it.
  if (word[0] == '_') return e.commands->Find(std::string_view(word + 1, len - 1));
  if (!e.user_command_set.empty() && e.user_command_set.count(std::string_view(word, len))) return nullptr;
  return e.commands->Find(std::string_view(word, len), hash);
}

void ExecuteCommand(Engine& e, const char* word) {
  size_t len = std::strlen(word);
  ExecuteCommand(e, word, len, HashWord(std::string_view(word, len)));
}

void ExecuteCommand(Engine& e, const char* word, size_t len, uint64_t hash) {
  // A pending reset takes the place of the command: the word itself is not run.
  if (e.walker.reset_pending) {
    GameReset(e);
    return;
  }
  if (e.debug.log_flag || e.debug.window_open) TraceCommand(e, word);
  const char* name = word;
  if (name[0] == '_') {
    ++name;
    --len;
    hash = HashWord(std::string_view(name, len));
  } else if (!e.user_command_set.empty() && e.user_command_set.count(std::string_view(name))) {
    // True once depth has reached kCallStackSize, when the push below would write past the last
    // entry.
    if (e.stack.depth > kCallStackSize - 1)
      ScriptError(e, "堆栈错误", "defsub文のせいでスタックが溢れました。");
    // The position is saved before the jump so that it is the caller's.
    e.stack.entries[e.stack.depth++] = e.script.pos;
    JumpToLabel(e, name);
    return;
  }
  if (CommandFn fn = e.commands->Find(std::string_view(name, len), hash)) {
    fn(e);
    return;
  }
  if (e.voice_shortcut_hook && e.voice_shortcut_hook(e, name)) return;
  if (e.options.lenient) {
    SkipUnknownCommand(e, name);
    return;
  }
  ScriptError(e, "语法错误", Format("不正な命令\"%s\"です。", name));
}

}  // namespace tvl
