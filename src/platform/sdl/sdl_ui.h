// State of the SDL host's own user interface, drawn with Dear ImGui over the
// game picture at the window's resolution: the menu bar, modal dialogs and
// message boxes, the text field over the picture and the debug window.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/ui.h"

struct ImGuiContext;

namespace tvl {

// One modal layer: a dialog of RunDialog or a message box.
struct UiModal {
  bool is_message = false;
  DialogSpec* spec = nullptr;
  const DialogHandlers* handlers = nullptr;
  // Message box.
  std::string title, text;
  MsgKind msg_kind = MsgKind::Ok;
  MsgIcon msg_icon = MsgIcon::None;
  MsgAnswer answer = MsgAnswer::Ok;
  // Filled while a frame is drawn, acted on after it (handlers may open
  // further modal layers, which cannot happen inside a frame).
  std::vector<int> pressed;   // button ids, kDialogEscape for Escape / close box
  std::vector<int> changed;   // control ids whose value or text changed
  bool done = false;
  bool first_frame = true;
  int serial = 0;
};

struct SdlUi {
  ImGuiContext* ctx = nullptr;
  bool ready = false;

  // The CJK face (read once; the atlas holds only the characters in use).
  std::vector<uint8_t> font_data;
  int font_index = 0;
  std::string font_path;
  float ui_scale = 1.0f;
  float font_px = 16.0f;
  std::set<uint32_t> glyphs;  // characters the atlas must hold
  bool glyphs_dirty = true;
  std::vector<uint16_t> ranges;

  Uint64 last_counter = 0;
  std::deque<SDL_Event> pending;  // input not yet handed to ImGui
  int settle = 0;                 // frames still to draw after input

  // Menu bar.
  bool has_menu = false;
  MenuBar menu;
  bool fs_bar_shown = false;  // full screen: the pointer is at the top edge
  bool popup_open = false;    // a menu of the bar is open (last frame)
  bool bar_drawn = false;     // the last frame drew the bar
  float bar_px = 0;           // height of the bar in output pixels

  // Modal layers, lowest first.
  std::vector<UiModal*> modals;
  int modal_serial = 0;

  // Text field over the picture.
  bool field_active = false;
  TextFieldSpec field;
  std::string field_text;
  TextFieldEnd field_end = TextFieldEnd::None;
  bool field_set_pending = false;
  std::string field_set_text;
  bool field_focus = false;
  SDL_Rect field_rect{0, 0, 0, 0};  // output pixels

  // Debug window.
  bool debug_shown = false;
  std::string debug_text;
  bool debug_step = false;
  bool debug_scroll = false;
  bool debug_dirty = false;  // new text, drawn at the next frame (at most ~30 a second)
  Uint64 last_frame_ms = 0;
  SDL_Rect debug_rect{0, 0, 0, 0};  // output pixels, last frame
  bool want_keyboard = false;       // ImGui wanted the keyboard last frame

  // The pointer in window points, as the last mouse event left it.
  int last_wx = -1, last_wy = -1;
  bool alt_alone = false;
  std::set<SDL_Keycode> ui_keys;  // keys pressed into the interface: their releases are its too  // Alt is held and no other key went down since

  // Text being composed in the input method, drawn at the caret.
  std::string preedit;
  int ime_x = 0, ime_y = 0;

  // The characters of a text join the atlas at the next frame.
  void NoteText(const std::string& utf8);
  void NoteMenu(const std::vector<MenuItem>& items);
};

}  // namespace tvl
