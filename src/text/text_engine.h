// The text output engine: takes one text line (from the statement walker,
// `puttext` or a re-issued wait) and puts it into the text window. It reads
// the inline markers, places each cell on the window's grid, breaks lines by
// the kinsoku rules, lays out ruby, draws each glyph, paces the output on
// the clock, runs the click and page waits (or hands them to the script's
// text subroutine), feeds the text log of the current page and records the
// text links of the page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvl {

struct Engine;

constexpr int32_t kLinkIdNotStarted = -2000;  // the next link takes the base id

// One text link of the current page ("<" ... ">").
struct TextLink {
  int32_t id = 0;
  int32_t start_x = 0, start_y = 0;
  int32_t end_x = 0;  // pen x after the last character - 1
  std::string text;   // at most 255 bytes
  std::string slot;   // textexbtn
};

// The text log: committed pages (oldest first) with their tags, and the
// page being written.
struct TextLog {
  std::vector<std::string> pages;
  std::vector<std::string> tags;
  std::string current;  // text of the current page
  bool committed = false;
  bool enabled = true;   // lookbackon / lookbackoff
  int32_t page_limit = 16;  // maxkaisoupage
};

struct TextEngineState {
  // Speed: the menu table (slow, normal, fast) and the menu choice, used
  // while the text speed is -1.
  int32_t speed_table[3] = {40, 10, 0};
  int32_t menu_speed = 1;
  // insertmenu put in the TEXTSPEED item: "speed back to default" takes the
  // first table entry instead of -1.
  bool dialog_speed = false;
  int32_t speed_min = 0, speed_max = 100;  // settextspeed (the speed dialog's range)

  bool clickskippage = false;
  std::string clickstr;  // double-byte characters; the margin is the walker's linepage2 margin
  bool page_at_a_time = false;  // window menu "一ページごと": '@' waits are not performed

  // The text subroutine took over a wait: its kind (0 '@', 1 '\\') and, for
  // '@', whether the read position was at a line end. ispage and texec read
  // them.
  bool textgosub_pending = false;
  int32_t textgosub_kind = 0;
  bool textgosub_at_line_end = false;

  // Links of the current page and the automatic numbering. A link is added
  // at its ">"; until then it is the open link (it may span text lines).
  std::vector<TextLink> links;
  TextLink open_link;
  bool link_open = false;
  int32_t next_link_id = kLinkIdNotStarted;
  int32_t link_base = 0;  // textbtnstart

  TextLog log;
};

// Sets e.text_output, the text hooks (log, links, re-issue), the menu items
// of speed and page display, the script-load defaults and the reset steps.
void InitTextEngine(Engine& e);

// Shows one text line (NUL-terminated bytes in the game's code page); the
// transcript is the caller's business.
void ShowTextLine(Engine& e, const std::string& line);

// The resolved text speed: the window's speed, or the menu table's entry
// while it is -1.
int32_t ResolvedTextSpeed(const Engine& e);
// textspeeddefault and "!sd": -1, or the first table entry while the
// speed dialog item exists.
void ResetTextSpeed(Engine& e);

// The text log of the current page.
void LogAppend(Engine& e, const char* bytes, size_t n);
void CommitLogPage(Engine& e);
void ResetLog(Engine& e);

// The window menu items of this engine: 40007/40008 page-at-a-time display
// on/off, 40014-40016 the menu speed. True when the id was one of them.
bool TextEngineMenuCommand(Engine& e, int id);

// texec: ends a wait that the text subroutine took over.
void FinishTextSubroutineWait(Engine& e);

}  // namespace tvl
