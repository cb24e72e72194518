// (work in progress)
#include "commands/command_table.h"
namespace tvl {
void RegisterButtonCommands(CommandTable&) {}
}  // namespace tvl
