// Aids for game authors and players that a valid game never depends on:
// stand-ins for missing files, skipping unknown commands, starting at a
// label, reloading the script, screenshots.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tvl {

struct Engine;
struct ImageRecord;

struct AuthorState {
  // What was already reported on standard error ("picture:NAME", ...).
  std::unordered_set<std::string> reported;
  // The picture being loaded is the background (its stand-in fills the screen).
  bool loading_background = false;
  // The label the next game start jumps to instead of *start (code page,
  // lower case); empty: *start.
  std::string start_label;
  // The window title as the game set it, and until when a note replaces it.
  std::string title;
  bool title_set = false;
  bool note_shown = false;
  uint32_t note_until = 0;
};

// Thrown from the event handling when the author asks for a reload; the
// script cycle loads the script again and starts at start_label.
struct ScriptReload {};

// Writes the line on standard error the first time `key` is reported.
void ReportOnce(Engine& e, const std::string& key, const std::string& line);

// A stand-in for a picture file that exists nowhere: magenta with its name
// on it, the screen size for a background, else a quarter of the screen's
// width by half its height (per cell; with a mask half in the alpha layout).
void MakePlaceholderPicture(Engine& e, ImageRecord& r, std::string_view file);

// An unknown command in lenient mode: reported once per name with its file
// and line, and its statement skipped to the next ':' or the line's end.
void SkipUnknownCommand(Engine& e, const char* name);

// The label whose lines hold the script position (lower case; "" when
// the position is before every label).
std::string LabelAt(const Engine& e, int32_t pos);

// The window title: the game's title, with " [author]" in author mode; a
// note (the screenshot's place) stands in it for a few seconds.
void SetGameTitle(Engine& e, const std::string& utf8);
void ShowTitleNote(Engine& e, const std::string& utf8);
void ExpireTitleNote(Engine& e);

// F12: a PNG of the game picture in screenshots/ beside the saves; returns
// the host path written ("" on failure, which is reported).
std::string SaveScreenshot(Engine& e);

// F5 in author mode: remember the running label and unwind to the reload.
[[noreturn]] void RequestReload(Engine& e);

}  // namespace tvl
