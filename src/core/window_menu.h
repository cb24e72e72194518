// The window menu: the default menu, the menus a define block builds
// (resetmenu, insertmenu, deletemenu, killmenu), the font list, the check
// marks, and the effects of every menu command.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/font_list.h"
#include "platform/ui.h"

namespace tvl {

struct Engine;

constexpr int kFontSlots = 180;
// Our own items under 画面: how the picture is scaled into a larger window
// or the full screen.
constexpr int kMenuScaleSharp = 40040;
constexpr int kMenuScaleSmooth = 40041;

struct WindowMenuState {
  // The menu as built; labels are UTF-8. Check marks are refreshed from the
  // engine's state before the menu goes to the host.
  MenuBar bar;
  bool resetmenu = false;  // this script load used resetmenu
  bool touched = false;    // ... resetmenu or deletemenu
  bool removed = false;    // deletemenu: no menu bar for the rest of the run
  // Face names of the font items (code-page bytes), by command id 0-179.
  std::vector<std::string> font_slots = std::vector<std::string>(kFontSlots);
  // The installed families in enumeration order; empty hook: fontconfig on
  // a host with a window, none headless (tests install their own list).
  std::function<std::vector<InstalledFamily>(Engine&)> list_fonts;
  // The menu is on the window (from `game` on) and what the host was given.
  bool installed = false;
  MenuBar pushed;
  bool pushed_valid = false;
};

// The default menu with its start-up check marks.
MenuBar DefaultMenuBar();
// Upper-cased keyword of insertmenu -> command id; 0 when unknown.
int MenuKeywordId(const std::string& keyword);
// Finds the command item with that id anywhere in the menu.
MenuItem* FindMenuCommand(std::vector<MenuItem>& items, int id);
// Lists the installed fonts in front of the item 40004 (searched through the
// popups of the whole menu).
void ListFontsIntoMenu(Engine& e);
// The same into one menu (a font popup of insertmenu).
void ListFontsInto(Engine& e, std::vector<MenuItem>& items);
// Refreshes the check marks and gives the menu to the host when it changed.
void SyncMenu(Engine& e);
// Carries out one window-menu command; false for ids it does not know.
bool RunMenuCommand(Engine& e, int id);

void InitWindowMenu(Engine& e);

}  // namespace tvl
