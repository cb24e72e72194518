// The dialogs the engine shows through the host's own interface: the input
// dialog, the volume, text-speed, auto-speed and CD drive dialogs, and the
// version box.
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

struct Engine;

// What input, inputstr and inputnum ask for. Texts are code-page bytes.
struct InputRequest {
  std::string prompt;
  std::string default_text;
  int32_t max_length = 0;  // bytes; -1: numeric mode
  bool full_width = false;
  bool geometry = false;   // the four sizes below were given (points)
  int32_t w = 0, h = 0, ew = 0, eh = 0;
};

// Pixels per inch the dialog sizes in points are converted with.
constexpr int kDialogDpi = 96;

// The checks of the input dialog's button on a text (code-page bytes):
// the message to show, or "" when the text is accepted.
std::string CheckInputText(const Engine& e, const InputRequest& req, const std::string& text);
// A text with at least one byte at an even position that is not the first
// byte of a double-byte character.
bool HasHalfWidth(const Engine& e, const std::string& text);

// Runs the input dialog until it closes; returns the text (code-page bytes).
std::string RunInputDialog(Engine& e, const InputRequest& req);
// The numeric mode's result: the decimal value of the text (0 when empty).
int32_t InputNumber(Engine& e, const InputRequest& req);

void RunVolumeDialog(Engine& e);
void RunTextSpeedDialog(Engine& e);
void RunAutoSpeedDialog(Engine& e);
void RunCdDriveDialog(Engine& e);
// The version box, or with the script debug flag the two input dialogs that
// set a numeric variable.
void RunVersionBox(Engine& e);

}  // namespace tvl
