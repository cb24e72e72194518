// What the engine asks of the host's own user interface: the window menu,
// modal dialogs, the text field over the game picture, the debug window and
// full screen. The engine describes what to show; the host draws it (the SDL
// host with Dear ImGui at the window's resolution) or answers it from the
// event script (the headless host). All texts are UTF-8.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tvl {

// One entry of the window menu. A command item posts EventKind::Menu with its
// id when the player chooses it; a popup opens its children.
struct MenuItem {
  enum class Type { Command, Popup, Separator };
  Type type = Type::Command;
  std::string label;
  int id = 0;
  bool checked = false;
  bool enabled = true;
  std::vector<MenuItem> children;  // Popup only
};

// The whole menu bar, top level left to right.
struct MenuBar {
  std::vector<MenuItem> items;
};

// One control of a modal dialog, laid out top to bottom in the order given
// (controls with the same non-zero row share a line, left to right).
struct DialogControl {
  enum class Kind {
    Label,   // text
    Slider,  // value in [min, max]; vertical sliders have min at the top
    Edit,    // text, at most max_bytes bytes in the game's code page
    Choice,  // drop-down list: choices, value = the chosen index
    Button,  // text is the caption; pressing it calls on_button(id)
  };
  Kind kind = Kind::Label;
  int id = 0;
  std::string text;
  int min = 0, max = 100, value = 0;
  bool vertical = false;
  bool enabled = true;
  int max_bytes = 255;
  std::vector<std::string> choices;
  int row = 0;
  // Preferred size in pixels of the window (0: the host decides).
  int width = 0, height = 0;
};

struct DialogSpec {
  std::string title;
  // Preferred size in pixels of the window (0: the host decides).
  int width = 0, height = 0;
  std::vector<DialogControl> controls;
  // The control that has the focus when the dialog opens (0: none).
  int focus_id = 0;
};

// The id handed to on_button when the player closes the dialog with Escape
// or its close box.
constexpr int kDialogEscape = -1;

struct DialogHandlers {
  // A control's value or text changed (sliders while they move, so the
  // engine can act live). The DialogSpec holds the new values.
  std::function<void(DialogSpec&, int control_id)> on_change;
  // A button was pressed (or kDialogEscape). Return true to close the
  // dialog; false keeps it open (after a check failed and the handler showed
  // its message box through Host::MessageBox).
  std::function<bool(DialogSpec&, int button_id)> on_button;
  // Called about every 30 ms while the dialog is open: the window's timer
  // keeps running under a modal dialog.
  std::function<void()> on_timer;
};

// The single-line edit field laid over the game picture.
struct TextFieldSpec {
  int x = 0, y = 0, width = 0, height = 0;  // screen pixels
  int font_width = 0, font_height = 0;      // screen pixels
  std::string text;                          // shown at the start
  int max_bytes = 255;
};

// How a text field input ended.
enum class TextFieldEnd { None, Enter, Tab, Escape, Click };

// How the game picture is scaled into a larger window or a full screen.
enum class ScaleMode { Sharp, Smooth };

}  // namespace tvl
