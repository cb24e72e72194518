// The lookback: the player pages back through the committed pages of the
// text log, drawn inside the text window in the lookback colour with page
// buttons (pictures at the window's right corners, or two sprites of the
// script), until a click elsewhere, Escape or a right click. Also the
// readers of the log (page and tag k: 0 the current page, 1 the last
// committed one) and the lookback and log commands.
#pragma once
#include <cstdint>
#include <string>

#include "graphics/image.h"

namespace tvl {

struct Engine;

enum LookbackButton : int { kLookUpOn = 0, kLookUpOff = 1, kLookDownOn = 2, kLookDownOff = 3 };

struct LookbackSettings {
  uint32_t color = 0xFFFF40;  // lookbackcolor
  // lookbackbutton: up-on, up-off, down-on, down-off
  std::string button_specs[4] = {"uoncur.bmp", "uoffcur.bmp", "doncur.bmp", "doffcur.bmp"};
  ImageRecord buttons[4];
  bool buttons_loaded = false;
  // lookbacksp: the page buttons are these sprites (cell 1 while pointed at).
  bool sprite_mode = false;
  int32_t up_sprite = -1, down_sprite = -1;
  std::string page_sound;  // lookbackvoice
};

// Shows the lookback; 0 (after the no-log sound) when no page was
// committed, else 1 once the player left it.
int ShowLookback(Engine& e);

// Page k of the log (0 the current page, k >= 1 the k-th most recent
// committed one): its text or its tag; false (and *out empty) when there is
// no such page.
bool ReadLogPage(const Engine& e, int32_t k, std::string* out);
bool ReadLogTag(const Engine& e, int32_t k, std::string* out);

// The lookback hook of the waits, the script-load defaults.
void InitLookbackSubsystem(Engine& e);

}  // namespace tvl
