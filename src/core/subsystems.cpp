/*
 * Sets up an engine by handing it callbacks, so most of the code here runs later than the call
 * that installs it. InitSubsystems calls one init function per subsystem, the core first. The
 * core's part passes RegisterResetStep a number, a name and a lambda that puts one piece of game
 * state back to its starting value.
 */
#include "core/subsystems.h"

#include "archive/archive.h"
#include "commands/file_commands.h"
#include "core/engine.h"
#include "graphics/buttons.h"
#include "graphics/composition.h"
#include "persist/persistent_files.h"
#include "persist/read_flags.h"
#include "persist/system_menu.h"
#include "persist/save_slots.h"
#include "graphics/effects.h"
#include "graphics/transformed.h"
#include "sound/movie.h"
#include "sound/sound_player.h"
#include "text/lookback.h"
#include "text/selection.h"
#include "text/text_engine.h"
#include "text/text_window.h"

namespace tvl {

// No state is reset during this call. The lambdas capture nothing and work on the engine passed to
// them as en, so none holds a reference to e.
void InitCoreSubsystem(Engine& e) {
  RegisterResetStep(e, 1, "walker flags", [](Engine& en) { en.walker.pretextgosub_done = false; });
  RegisterResetStep(e, 4, "click value", [](Engine& en) { en.walker.lr_value_armed = false; });
  // Not a plain switch-off: save_point_armed returns to true and rmode to 1, while the other flags
  // go false.
  RegisterResetStep(e, 6, "modes", [](Engine& en) {
    en.walker.save_point_armed = true;
    en.walker.rmode = 1;
    en.walker.reset_immediate = en.walker.reset_pending = false;
    en.input.skip_mode = en.input.auto_mode = en.input.auto_click = false;
  });
  RegisterResetStep(e, 8, "traps", [](Engine& en) {
    en.walker.click_trap_label.clear();
    en.walker.timer_trap_label.clear();
  });
  RegisterResetStep(e, 10, "text cursor", [](Engine& en) {
    en.text_cursor.column = en.text_cursor.line = 0;
    en.text_cursor.lines = 16;
    en.text_cursor.chars_per_line = 23;
  });
  RegisterResetStep(e, 12, "local variables", [](Engine& en) { ClearLocalVariables(en); });
  RegisterResetStep(e, 13, "start", [](Engine& en) {
    // --warp and a reload start once at their label; a reset later goes to *start.
    if (en.author.start_label.empty()) return JumpToLabel(en, "start");
    // A moved-from string has an unspecified value, so clear() is what guarantees that the next
    // reset finds the field empty and takes the *start branch. The local copy keeps the label for
    // the jump.
    const std::string label = std::move(en.author.start_label);
    en.author.start_label.clear();
    JumpToLabel(en, label);
  });
  // Only the depth is zeroed; this step leaves any stored entries as they are.
  RegisterResetStep(e, 14, "call stack", [](Engine& en) { en.stack.depth = 0; });
}

// A second call on the same engine would register the core steps again, as nothing here checks for
// an earlier one.
void InitSubsystems(Engine& e) {
  InitCoreSubsystem(e);
  InitArchiveSubsystem(e);
  InitGraphicsSubsystem(e);
  InitTransformedSubsystem(e);
  InitWaitSubsystem(e);
  InitReadFlagsSubsystem(e);
  InitEffectsSubsystem(e);
  InitTextSubsystem(e);
  InitTextEngine(e);
  InitButtonSubsystem(e);
  InitSelectionSubsystem(e);
  InitSoundSubsystem(e);
  InitMovieSubsystem(e);
  InitLookbackSubsystem(e);
  InitSystemMenuSubsystem(e);
  InitSaveSubsystem(e);
  InitPersistentFiles(e);
  InitFileCommands(e);
}

}  // namespace tvl
