// The command families that live with their subsystems, registered in the
// one command table.
#include "commands/command_table.h"

namespace tvl {

void RegisterSubsystemCommands(CommandTable& t) {
  RegisterArchiveCommands(t);
  RegisterSpriteCommands(t);
  RegisterWaitCommands(t);
  RegisterGraphicsCommands(t);
  RegisterPictureToolCommands(t);
  RegisterTextCommands(t);
  RegisterTextEngineCommands(t);
  RegisterButtonCommands(t);
  RegisterTextLinkCommands(t);
  RegisterSelectionCommands(t);
  RegisterSoundCommands(t);
  RegisterMovieCommands(t);
  RegisterLookbackCommands(t);
  RegisterSystemMenuCommands(t);
  RegisterSaveCommands(t);
  RegisterFileCommands(t);
  RegisterTransformedCommands(t);
  RegisterDirectDrawCommands(t);
}

}  // namespace tvl
