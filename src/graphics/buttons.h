// Buttons and the button wait: the button table that graphical menus are
// built from (image, sprite, extended sprite and choice buttons), its
// settings, the wait that lights buttons under the pointer and returns the
// number of the clicked one (it also serves text links and custom choices),
// and the button-state strings that extended buttons run when they light up.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/image.h"

namespace tvl {

struct Engine;
class CommandTable;

// The table has 512 entries; the entry that would make the count reach 512
// is the overflow error, so at most 511 buttons are usable.
constexpr int kButtonTableSize = 512;

enum class ButtonKind : int { Image = 0, Sprite = 1, ExtSprite = 2, Choice = 3 };

struct Button {
  int32_t id = 0;
  ButtonKind kind = ButtonKind::Image;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t right = 0, bottom = 0;  // inclusive: left + width - 1, top + height - 1
  int32_t src_x = 0, src_y = 0;   // image button: its lit picture in the btndef picture
  int32_t sprite = 0;             // sprite buttons
  int32_t choice = 0;             // choice button: index into the custom choices
  std::string state;              // extended sprite button: its button-state string
};

// Press modes of btndown / btn0down.
constexpr int32_t kPressModeButton0 = -9999;

// Wait results of the wait itself (button and link ids are returned as they are).
constexpr int32_t kBtnOutside = 0;
constexpr int32_t kBtnRightClick = -1;
constexpr int32_t kBtnTimeout = -2;  // also: wheel away from the player (wheel reports on)
constexpr int32_t kBtnWheelToward = -3;
constexpr int32_t kBtnPointerBand = -4;
constexpr int32_t kBtnTimeoutWheel = -5;
constexpr int32_t kBtnEscape = -10;
constexpr int32_t kBtnSpace = -11;
constexpr int32_t kBtnPageUp = -12;
constexpr int32_t kBtnPageDown = -13;
constexpr int32_t kBtnEnter = -19;
constexpr int32_t kBtnTab = -20;
constexpr int32_t kBtnF1 = -21;  // ... F12 = -32
constexpr int32_t kBtnUp = -40, kBtnRight = -41, kBtnDown = -42, kBtnLeft = -43;
constexpr int32_t kBtnInsert = -50;
constexpr int32_t kBtnZ = -51, kBtnX = -52, kBtnC = -53;
constexpr int32_t kBtnSkipChanged = -60;
constexpr int32_t kBtnAutoChanged = -61;

struct ButtonState {
  std::vector<Button> table;  // the button count is table.size()

  ImageRecord picture;       // the btndef picture
  std::string picture_name;  // kept in the saved state; cleared by the game reset

  bool text_link_mode = false;  // btndef on, textbtnoff off: links take part in the wait
  std::string default_state;    // exbtn_d
  int32_t mask_threshold = 0;   // only ids greater than it can be hit
  int32_t hover_min = 0, hover_max = 0;
  int32_t timeout = -1;         // ms; -1 off
  bool wait_voice = false;      // btntime2: a time-out waits for the voice
  int32_t pointer_band = 0;     // btnarea
  int32_t press_mode = 0;       // btndown, btn0down
  bool transparent_hit = false; // transbtn
  bool space_click = false;     // spclclk
  // Stay on for the rest of the run once set.
  bool keep_window = false;        // btnnowindowerase
  bool esc_space_reports = false;  // useescspc
  bool wheel_reports = false;      // usewheel

  int32_t timer_value = 0;  // getbtntimer
  int32_t last_link = -1;   // index of the link whose id the wait returned
};

// Appends a button (right and bottom computed here); the entry that would
// bring the count to kButtonTableSize is the overflow error.
void AddButton(Engine& e, Button b);
// The overflow error itself (cselbtn and the button commands).
[[noreturn]] void ButtonOverflowError(Engine& e);

// Runs the button wait and returns its result. btnwait and btnwait2 call it
// with both flags off, textbtnwait with text_link_wait, selectbtnwait with
// both.
int32_t ButtonWait(Engine& e, bool text_link_wait, bool selection_wait);

// Runs a button-state string (hide, hide range, move, cell and sound
// commands on sprites); nothing is composed or shown.
void ApplyButtonString(Engine& e, std::string_view text);

// Draws choice button b's text (the custom choice it covers) at its
// position in the normal or the highlighted choice colour, and shows it.
void DrawChoiceButton(Engine& e, const Button& b, bool highlighted);

// The settings btndef resets, and the engine reset of the table.
void ResetButtonSettings(Engine& e);
void InitButtonSubsystem(Engine& e);

}  // namespace tvl
