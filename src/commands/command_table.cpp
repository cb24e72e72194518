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
    if (!table_.emplace(defs[i].name, defs[i].fn).second) {
      std::fprintf(stderr, "internal error: command %s registered twice\n", defs[i].name);
      std::abort();
    }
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

void ExecuteCommand(Engine& e, const char* word) {
  if (e.walker.reset_pending) {
    GameReset(e);
    return;
  }
  if (e.debug.log_flag || e.debug.window_open) TraceCommand(e, word);
  const char* name = word;
  if (name[0] == '_') {
    ++name;
  } else if (!e.user_command_set.empty() && e.user_command_set.count(std::string_view(name))) {
    if (e.stack.depth > kCallStackSize - 1)
      ScriptError(e, "堆栈错误", "defsub文のせいでスタックが溢れました。");
    e.stack.entries[e.stack.depth++] = e.script.pos;
    JumpToLabel(e, name);
    return;
  }
  if (CommandFn fn = e.commands->Find(name)) {
    fn(e);
    return;
  }
  if (e.voice_shortcut_hook && e.voice_shortcut_hook(e, name)) return;
  ScriptError(e, "语法错误", Format("不正な命令\"%s\"です。", name));
}

}  // namespace tvl
