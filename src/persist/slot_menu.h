// The in-window slot menu of saving and loading: a title and one line per
// save slot with its number and the time of its file (or dashes for an
// empty slot), over the darkened screen; the pointer, the arrow keys and
// the wheel pick a line.
#pragma once
#include <cstdint>
#include <string>

#include "persist/slot_service.h"

namespace tvl {

struct Engine;

enum class SlotMenuMode { Save, Load };

// The text of slot i's line (from 1): the label prefix, the slot number in
// full-width digits (one full-width space before it when there are more than
// nine slots and i <= 9), a full-width space, then the file's time as
// "%2d月%2d日%2d时%02d分" in full-width characters or twelve full-width
// dashes. Code-page bytes.
std::string SlotLineText(const Engine& e, int32_t i, const SlotInfo& info);

// Runs the slot menu; returns the chosen slot index from 0, or -1 when the
// player cancelled. A slot without a file cannot be chosen for loading.
int32_t RunSlotMenu(Engine& e, SlotMenuMode mode);

}  // namespace tvl
