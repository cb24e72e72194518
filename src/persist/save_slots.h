// Save slots: the snapshot of the last save point, saving it to a slot
// file ("save%d.dat", with the screen copy "save%d.ss" beside it), loading
// a slot back into the running game, and the facts of a slot the save and
// load menus show. The slot commands (savegame ... savename) live here too.
#pragma once
#include <cstdint>
#include <string>

#include "platform/os.h"

namespace tvl {

struct Engine;

// The walker's save point: remembers the position; the rows are taken when
// the save point closes (TakeSnapshot) or a save needs them, so a run of
// save points costs nothing until one matters.
void MarkSavePoint(Engine& e);

// Saves slot n (the description, when given, is appended as "\"text\"*").
// False when the file could not be written (the file-error flag is set).
bool SaveSlot(Engine& e, int32_t n, const std::string* description = nullptr);
// Loads slot n. A missing slot does nothing (false). A slot that cannot be
// read back is refused with a message that names it, and the running game
// is left as it was (false). True when the game now runs from the slot.
bool LoadSlot(Engine& e, int32_t n);

// What the slot menus show.
bool SlotExists(Engine& e, int32_t n);
// The description of a savegame2 slot; "" when none.
std::string SlotDescription(Engine& e, int32_t n);
// The slot file's modification time in local time; false when missing.
bool SlotTime(Engine& e, int32_t n, LocalDateTime* out);

// The name of a slot's image or screen-copy file in the save folder.
std::string SlotFileName(const Engine& e, int32_t n, const char* ext);

// Reset steps, the walker's save-point hook, the error save.
void InitSaveSubsystem(Engine& e);

}  // namespace tvl
