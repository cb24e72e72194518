// The slot menu: drawn on the darkened screen without the text window with
// the menu font; the line under the pointer is lit.
#include "persist/slot_menu.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "commands/fullwidth.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "persist/system_menu.h"
#include "text/glyph_renderer.h"
#include "text/selection.h"

namespace tvl {

namespace {

// Lets the player pick a save slot with the mouse, arrow keys or wheel. RunSlotMenu builds a
// SlotMenu, whose Run darkens the screen, prepares the text grid and calls Build to turn each slot
// into a Line holding its text, position and hit band. The grid and backdrop must be ready before
// Build and any drawing. Pointer moves, key steps and wheel steps all end in PointerAt, the one
// place that changes the lit line, and a click then takes that line.
constexpr uint32_t kKeyRepeatMs = 125;
constexpr uint32_t kIdleSleepMs = 5;

// Layout is computed in 64 bits, while the host takes 32-bit pointer positions, so out-of-range
// values are pinned to the limits instead of wrapping.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Digits and spaces of ASCII text turned into their full-width forms.
std::string FullWidthUtf8(const std::string& ascii_and_more) {
  static const char* kDigits[10] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string out;
  // Going byte by byte is sound for UTF-8: bytes of a multi-byte character are 0x80 or above, so
  // they never match a digit or space and pass through unchanged.
  for (char c : ascii_and_more) {
    if (c >= '0' && c <= '9')
      out += kDigits[c - '0'];
    else if (c == ' ')
      out += "　";
    else
      out += c;
  }
  return out;
}

struct Line {
  // Code-page bytes, not UTF-8; Build uses the byte count as a measure of width, two bytes per
  // full-width character.
  std::string text;
  bool exists = false;
  int64_t x = 0, y = 0;  // top-left of the text
  int64_t left = 0, right = 0, top = 0, bottom = 0;  // hit band: left < x <= right, top <= y < bottom
};

class SlotMenu {
 public:
  SlotMenu(Engine& e, SlotMenuMode mode) : e_(e), m_(e.selection.menu), mode_(mode) {}
  int32_t Run();

 private:
  void Build();
  void DrawText(const std::string& text, int64_t x, int64_t y, uint32_t rgb);
  void Draw(int k, bool lit);
  int HitTest(int x, int y) const;
  void PointerAt(int x, int y);
  void MovePointerTo(int k);

  Engine& e_;
  const MenuSettings& m_;
  SlotMenuMode mode_;
  // The darkened picture; grid_ keeps a pointer to it, so it has to live as long as text is drawn.
  Surface backdrop_;
  TextGrid grid_;
  std::vector<Line> lines_;
  // Index of the lit line, from 0; -1 when none is lit.
  int hl_ = -1;
};

void SlotMenu::Build() {
  SlotService& svc = e_.slots;
  // A negative count is taken as zero, which gives a menu with only its title.
  const int32_t n = std::max(svc.slot_count, 0);
  const int64_t W = e_.screen_width, H = e_.screen_height;
  lines_.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    Line& l = lines_[static_cast<size_t>(i)];
    const SlotInfo info = QuerySlot(e_, svc, i + 1);
    l.exists = info.exists;
    l.text = SlotLineText(e_, i + 1, info);
    const int64_t bytes = static_cast<int64_t>(l.text.size());
    // Centres the text: half of bytes / 2 characters of font_w each is bytes * font_w / 4. With a
    // width of 640, 44 bytes and font_w 26, x is 320 - 286 = 34. Text too wide for the screen
    // starts at 0.
    l.x = std::max<int64_t>(W / 2 - bytes * m_.font_w / 4, 0);
    // Line n / 2 starts at mid-height. With nine lines, a height of 480 and cells of 30, the first
    // is at 240 - 4 * 30 = 120 and the last at 360.
    l.y = H / 2 - (int64_t{n} / 2 - i) * grid_.cell_h;
    l.left = l.x;
    l.right = l.x + bytes / 2 * grid_.cell_w;
    l.top = l.y;
    l.bottom = l.y + grid_.cell_h;
  }
}

void SlotMenu::DrawText(const std::string& text, int64_t x, int64_t y, uint32_t rgb) {
  // Positions before the screen's corner cannot be drawn (and are off it).
  if (x < 0 || y < 0 || x > INT_MAX || y > INT_MAX) return;
  // The pixel position is handed over negated, in the arguments that otherwise carry a column and
  // line.
  int column = -static_cast<int>(x), line = -static_cast<int>(y);
  DrawPositionedString(e_, grid_, text, &column, &line, rgb);
}

void SlotMenu::Draw(int k, bool lit) {
  if (k < 0 || k >= static_cast<int>(lines_.size())) return;
  const Line& l = lines_[static_cast<size_t>(k)];
  DrawText(l.text, l.x, l.y, lit ? m_.highlight : l.exists ? m_.normal : m_.empty);
}

int SlotMenu::HitTest(int x, int y) const {
  for (size_t k = 0; k < lines_.size(); ++k) {
    const Line& l = lines_[k];
    // The half-open vertical band keeps adjoining lines from both claiming their shared edge.
    if (l.left < x && x <= l.right && l.top <= y && y < l.bottom) return static_cast<int>(k);
  }
  return -1;
}

void SlotMenu::PointerAt(int x, int y) {
  const int k = HitTest(x, y);
  if (k == hl_) return;
  // The old line goes back to its plain colour first; with hl_ at -1, Draw ignores the call.
  // Leaving all lines makes no sound.
  Draw(hl_, false);
  if (k >= 0) {
    PlaySystemSound(e_, e_.sound, m_.sounds[kMenuMove]);
    Draw(k, true);
  }
  hl_ = k;
}

void SlotMenu::MovePointerTo(int k) {
  if (k < 0 || k >= static_cast<int>(lines_.size())) return;
  const Line& l = lines_[static_cast<size_t>(k)];
  // The left edge lies outside the hit band, so one pixel is added; otherwise the HitTest in
  // PointerAt would miss the line.
  const int x = Clamp32(l.left + 1), y = Clamp32(l.top);
  e_.host->SetPointer(x, y);
  // The input record is set by hand so that it agrees with the moved pointer before any move event
  // arrives.
  e_.input.mouse_x = x;
  e_.input.mouse_y = y;
  PointerAt(x, y);
}

int32_t SlotMenu::Run() {
  Host& host = *e_.host;
  InputState& in = e_.input;
  ShowDarkenedMenuScreen(e_, &backdrop_);
  PlaySystemSound(e_, e_.sound, m_.sounds[kMenuOpen]);
  grid_ = MenuTextGrid(e_);
  grid_.backdrop = &backdrop_;
  Build();

  const SlotService& svc = e_.slots;
  const std::string& title = mode_ == SlotMenuMode::Save ? svc.save_title : svc.load_title;
  const int64_t W = e_.screen_width;
  // An empty list has no first line to sit above, so the title is placed relative to mid-height.
  const int64_t first_y = lines_.empty() ? e_.screen_height / 2 : lines_.front().y;
  DrawText(title, std::max<int64_t>(W / 2 - static_cast<int64_t>(title.size()) * m_.font_w / 4, 0),
           std::max<int64_t>(first_y - 2 * int64_t{grid_.cell_h}, 0), m_.highlight);
  for (int k = 0; k < static_cast<int>(lines_.size()); ++k) Draw(k, false);

  // Clicks and characters queued before the menu appeared are dropped, so that the click that
  // opened it cannot also choose a slot.
  host.DropAllQueued(EventKind::LeftUp);
  host.DropAllQueued(EventKind::Char);
  in.left_click_seen = in.right_click_seen = false;
  if (!e_.settings.mode_pellix) {
    int x = 0, y = 0;
    host.GetPointer(&x, &y);
    PointerAt(x, y);
  }
  const int n = static_cast<int>(lines_.size());
  bool key_armed = false;
  // Sprite animation stands still while the menu shows: a redraw would
  // undo the darkened picture it is drawn on.
  uint32_t last_key = 0;
  for (;;) {
    const bool handled = PumpNoSleep(e_);
    if (!handled) e_.clock().SleepMs(kIdleSleepMs);
    // last_event belongs to this pass only when an event was handled; without that check an old
    // move would be applied again.
    if (handled && in.last_event == EventKind::MouseMove) PointerAt(in.mouse_x, in.mouse_y);
    int step = 0;
    const uint32_t now = e_.clock().NowMs();
    // The first key press acts at once, later ones at most every 125 ms. The unsigned difference
    // stays right when the clock wraps.
    if (!key_armed || now - last_key >= kKeyRepeatMs) {
      if (host.IsKeyDown(Key::Up)) step = -1;
      else if (host.IsKeyDown(Key::Down)) step = 1;
      if (step != 0) {
        key_armed = true;
        last_key = now;
      }
    }
    // The wheel steps like the arrows: away from the player up, toward down.
    if (handled && in.last_event == EventKind::Wheel && in.last_wheel != 0) step = in.last_wheel > 0 ? -1 : 1;
    if (step != 0 && n > 0) {
      const int target = step < 0 ? (hl_ <= 0 ? n - 1 : hl_ - 1) : (hl_ < 0 || hl_ + 1 >= n ? 0 : hl_ + 1);
      MovePointerTo(target);
    }
    if (in.left_click_seen) {
      in.left_click_seen = false;
      // The lit line is brought up to date with the release position before it is taken as the
      // choice.
      if (handled && in.last_event == EventKind::LeftUp) PointerAt(in.mouse_x, in.mouse_y);
      if (hl_ >= 0) {
        // Refusing an empty slot leaves the loop running, so the player can pick another.
        if (mode_ == SlotMenuMode::Load && !lines_[static_cast<size_t>(hl_)].exists) {
          PlaySystemSound(e_, e_.sound, m_.sounds[kMenuRefuse]);
        } else {
          PlaySystemSound(e_, e_.sound, m_.sounds[kMenuDecide]);
          return hl_;
        }
      }
    }
    // Escape is waited out until released; otherwise the same press would also cancel the menu or
    // wait that follows.
    if (in.right_click_seen || host.IsKeyDown(Key::Escape)) {
      while (host.IsKeyDown(Key::Escape)) PumpSleepIfIdle(e_);
      in.right_click_seen = false;
      PlaySystemSound(e_, e_.sound, m_.sounds[kMenuCancel]);
      return -1;
    }
  }
}

}  // namespace

std::string SlotLineText(const Engine& e, int32_t i, const SlotInfo& info) {
  std::string utf8;
  // Pads one-digit numbers so that they line up with two-digit ones once there are ten slots or
  // more.
  if (e.slots.slot_count > 9 && i <= 9) utf8 += "　";
  std::string out = e.slots.slot_prefix;
  out += MenuText(e, utf8);
  out += FullWidthNumber(e, i);
  std::string rest = "　";
  if (info.exists) {
    rest += FullWidthUtf8(Format("%2d月%2d日%2d时%02d分", info.month, info.day, info.hour, info.minute));
  } else {
    for (int k = 0; k < 12; ++k) rest += "－";
  }
  out += MenuText(e, rest);
  return out;
}

int32_t RunSlotMenu(Engine& e, SlotMenuMode mode) {
  // Without a host nothing can be shown, and the caller sees the same result as a cancelled menu.
  if (!e.host) return -1;
  SlotMenu menu(e, mode);
  return menu.Run();
}

}  // namespace tvl
