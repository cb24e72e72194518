// Selections: lists of choices shown in the text window below the current
// text (select, selgosub, selnum), the custom selection that hands its
// choices to the script's *customsel routine (csel), the system-menu style
// of the same loop and the yes/no box of the in-window system menu, with
// the menu font settings, colours and sounds they draw with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvl {

struct Engine;
struct Surface;
struct TextGrid;

// The sound-effect channel of the choice sounds (selectvoice); it also
// carries the system sounds.
constexpr int32_t kSelectionSoundChannel = 10;

// The look of the in-window system menu (menusetwindow, menuselectcolor,
// menuselectvoice).
struct MenuSettings {
  int32_t font_w = 26, font_h = 26;
  int32_t cell_w = 26, cell_h = 28;  // font size + pitch
  int32_t bold = 0, shadow = 0;
  uint32_t darken = 0x999999;  // the screen behind the menu is multiplied by it
  uint32_t highlight = 0xFFFFFF, normal = 0xAAAAAA, empty = 0x555599;
  // open, cancel, move, decide, refuse, yes, no
  std::string sounds[7];
};
enum MenuSound : int {
  kMenuOpen = 0, kMenuCancel = 1, kMenuMove = 2, kMenuDecide = 3, kMenuRefuse = 4, kMenuYes = 5, kMenuNo = 6
};

struct SelectionState {
  uint32_t highlight = 0xFFFFFF, normal = 0xAAAAAA;  // selectcolor
  std::string open_sound, move_sound, click_sound;   // selectvoice (empty: none)

  // The built-in forms' texts and the custom texts; both share the labels.
  std::vector<std::string> texts;
  std::vector<std::string> custom_texts;  // csel: read by getcselstr and the choice buttons
  std::vector<std::string> labels;

  MenuSettings menu;
  // The slot and right-click menus draw with the menu font set; while it is
  // active, selections use the system-menu style.
  bool menu_font_active = false;
};

// Runs a selection of texts (code-page bytes) starting at the text cursor
// (column, first line); returns the chosen index, or -1 when abandoned.
// system_style: the centred system-menu style with the menu settings.
int32_t RunSelection(Engine& e, const std::vector<std::string>& texts, int column, int first_line,
                     bool system_style);

// The yes/no box of the system menu: 1 yes, 0 no, -1 cancelled. With a
// backdrop (the darkened menu screen, see ShowDarkenedMenuScreen) the cells
// of its texts are restored from that picture.
int32_t YesNoBox(Engine& e, const std::string& question, const Surface* backdrop = nullptr);

// The defaults of every script load: choice colours and sounds, the menu
// settings, empty choice tables.
void SetSelectionDefaults(Engine& e);
void InitSelectionSubsystem(Engine& e);

// The screen behind the system menu: composed without the text window,
// darkened by the menu's darkening colour and shown at once; the window goes
// back into the composition as it was. The darkened picture is copied into
// *backdrop (for TextGrid::backdrop) when given.
void ShowDarkenedMenuScreen(Engine& e, Surface* backdrop);
// The positioned-string grid of the menu font set: origin (0, 0), the whole
// screen as clip, no wrapping; draw at pixel positions (column -x, line -y).
TextGrid MenuTextGrid(Engine& e);

}  // namespace tvl
