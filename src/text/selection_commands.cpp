// (work in progress)
#include "commands/command_table.h"
namespace tvl {
void RegisterSelectionCommands(CommandTable&) {}
}  // namespace tvl
