// The right-click system menu: the entries the script gives with `rmenu`
// (a label and an action each), the menu itself (the labels as a selection
// in the system-menu style over the darkened screen), its actions (lookback,
// window erase, save, load, reset, skip, end, with their confirmations) and
// `systemcall`, which runs one action from the script.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvl {

struct Engine;

constexpr size_t kSystemMenuMax = 50;

enum class MenuAction : int {
  Lookback,
  Lookback2,
  WindowErase,
  Reset,
  ResetDialog,
  Skip,
  Load,
  Save,
  End,
  // systemcall only
  Menu,
  AutoMode,
  LoadDialog,
  SaveDialog,
};

struct SystemMenuEntry {
  std::string label;  // code-page bytes
  MenuAction action = MenuAction::Lookback;
};

struct SystemMenuState {
  std::vector<SystemMenuEntry> entries;
  bool open = false;         // never entered twice
  bool system_call = false;  // systemcall is running
  std::string dialog_text;   // the string of `systemcall savedlg`
};

// Right-click mode 1: the system menu (nothing while it is open already or
// when it has no entries).
void OpenSystemMenu(Engine& e);
// Runs one action as if it had been chosen from the menu, without the menu.
void RunSystemMenuAction(Engine& e, MenuAction action);

// A text of the engine (UTF-8) in the game's code page; a character the
// code page lacks becomes its traditional form when the code page has that,
// else a full-width question mark, so that the text keeps its two-byte cells.
std::string MenuText(const Engine& e, std::string_view utf8);

// The right-click hook of the waits, the script-load defaults of the menu
// and the slot menu.
void InitSystemMenuSubsystem(Engine& e);

}  // namespace tvl
