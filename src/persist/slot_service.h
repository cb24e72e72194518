// What the system menu and the slot menus ask of the saver: save or load a
// numbered slot, and what a slot holds (whether its file exists, its time
// and description). The saver fills the functions in; while one is empty
// the request fails (and a slot counts as empty). The slot menu's settings
// (slot count, titles, slot label prefix) live here too, beside the
// service that gives them meaning.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tvl {

struct Engine;

// One slot as the slot menu shows it.
struct SlotInfo {
  bool exists = false;  // the slot file is there
  // The file's modification time, local time.
  int32_t year = 0;  // years since 1900
  int32_t month = 0, day = 0, hour = 0, minute = 0;  // month 1-12
  std::string description;  // code-page bytes; empty when none
};

struct SlotService {
  // Slots are numbered from 1. save/load: true when the slot was written or
  // read. A load puts the saved game in place; the caller marks that a
  // load happened.
  std::function<bool(Engine&, int32_t slot)> save;
  std::function<bool(Engine&, int32_t slot)> load;
  std::function<bool(Engine&, int32_t slot, SlotInfo* info)> info;

  // The slot menu's settings, code-page bytes (savenumber, savename).
  int32_t slot_count = 9;
  std::string save_title, load_title, slot_prefix;
};

// The slot menu's default titles and prefix ("＜存档＞", "＜读档＞", "书签")
// in the game's code page, and the default slot count.
void SetSlotMenuDefaults(Engine& e);

inline bool SaveSlot(Engine& e, SlotService& s, int32_t slot) { return s.save && s.save(e, slot); }
inline bool LoadSlot(Engine& e, SlotService& s, int32_t slot) { return s.load && s.load(e, slot); }
inline SlotInfo QuerySlot(Engine& e, SlotService& s, int32_t slot) {
  SlotInfo info;
  if (!s.info || !s.info(e, slot, &info)) info = SlotInfo();
  return info;
}

}  // namespace tvl
