// (work in progress)
#include "text/text_links.h"
#include "commands/command_table.h"
namespace tvl {
void RegisterTextLinkCommands(CommandTable&) {}
}  // namespace tvl
