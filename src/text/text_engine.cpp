/*
 * Turns one line of script text into glyphs in the text window. A line arrives through the
 * text_output hook or the wait re-issue hook and is walked from left to right by a short-lived
 * LineRun, which treats inline markers as commands and other bytes as two-byte cells. Cursor,
 * window settings, open link and log live in the engine records, so they outlast the line and are
 * shared with the hooks and menu handlers installed at start-up. A marker that waits may end the
 * walk early; the script read position is then left where the rest of the line begins, so the
 * walker can read it again. InitTextEngine has to run first, because it installs the hooks and
 * reset steps.
 */
#include "text/text_engine.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "core/walker.h"
#include "graphics/composition.h"
#include "platform/encoding.h"
#include "script/readers.h"
#include "script/variables.h"
#include "text/click_wait.h"
#include "text/glyph_renderer.h"
#include "text/text_window.h"

namespace tvl {

namespace {

// A page of text is a few kilobytes; a game that never commits its page
// (no page waits, no textclear) must not grow the log without bound.
constexpr size_t kLogPageMax = 64 * 1024;
constexpr size_t kLinkTextMax = 255;
constexpr size_t kRubyTextMax = 99;
constexpr int kLookAheadSteps = 128;

// Two-byte cells compared against a list of double-byte characters.
bool InList(const char* cell, const std::string& list) {
  // Steps by whole pairs, so a match cannot straddle two neighbouring characters. An odd last byte
  // in the list is ignored.
  for (size_t k = 0; k + 1 < list.size(); k += 2)
    if (list[k] == cell[0] && list[k + 1] == cell[1]) return true;
  return false;
}

// Positions are computed in 64 bits and clamped here on the way back, so extreme window settings
// give a far-off position instead of a signed overflow.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Packs the colour as red, green, blue from the high byte down. Channels outside 0 to 255 are
// clamped first, so they cannot spill into a neighbour.
uint32_t WindowRgb(const TextWindowSettings& w) {
  auto ch = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return ch(w.text_r) << 16 | ch(w.text_g) << 8 | ch(w.text_b);
}

// The reverse of WindowRgb: 0xFF8000 becomes 255, 128, 0.
void SetRgb(TextWindowSettings& w, int32_t rgb) {
  w.text_r = (rgb >> 16) & 0xff;
  w.text_g = (rgb >> 8) & 0xff;
  w.text_b = rgb & 0xff;
}

bool AtLineEndByte(uint8_t b) { return b == '\n' || b == '\r' || b == 0; }

// One text line on its way into the window. Lives for one call of
// ShowTextLine; everything that outlasts the line is in the engine records.
class LineRun {
 public:
  // s_ points into the caller's string, so that string must outlive the run and stay unchanged
  // while it lasts.
  LineRun(Engine& e, const std::string& line)
      : e_(e), w_(e.text.window), c_(e.text_cursor), st_(e.text_engine), s_(line.c_str()) {}

  void Run();

 private:
  enum class Ruby { Outside, Base, Text };

  // Markers and cells; each returns true when the engine must return now
  // (the line ended, or a wait handed control elsewhere).
  bool WaitMarker(char marker);
  bool Wait(char marker);
  bool Bang();
  void RubyStart();
  void RubySeparator();
  void RubyEnd();
  void LinkStart();
  void LinkEnd();
  void InlineAssignments();
  bool DrawCell();
  void Pace(uint32_t start);
  void LookAhead();
  int GluedBytes() const;
  void Wrap();
  void EndOfLine(bool line_feed);

  void Pen() { CursorPen(e_, c_.column, c_.line, ruby_line_, &pen_x_, &pen_y_); }
  int32_t Digits();
  // Where the rest of the line (from i_) starts in the script, so that the
  // walker reads it again after a subroutine or an interrupted wait.
  bool ResumePosition(int32_t* pos) const;
  // In instant mode: shows what was drawn since the last copy.
  void CopyDrawn();
  void Grow(const Rect& r);
  const std::string& FullWidthSpace();

  Engine& e_;
  TextWindowSettings& w_;
  TextCursor& c_;
  TextEngineState& st_;
  const char* s_;
  size_t i_ = 0;

  int32_t line_end_ = 0;  // the read position when the line was handed over
  bool english_ = false;
  bool vertical_ = false;
  bool ruby_line_ = false;
  bool instant_ = false;
  bool hurry_ = false;
  bool page_cleared_ = false;
  bool exempt_ = false;  // "_": the next cell is no clickstr wait
  int pen_x_ = 0, pen_y_ = 0;
  GlyphFont font_;
  ClipBox clip_;

  // Ruby group.
  Ruby ruby_ = Ruby::Outside;
  // Offsets into s_ of the first base byte and the first ruby byte of the open group.
  size_t ruby_base_at_ = 0, ruby_text_at_ = 0;
  int ruby_x_ = 0, ruby_y_ = 0;
  // Pixels by which the ruby is longer than its base; half goes before the base and half after it.
  int64_t ruby_extra_ = 0;
  int64_t ruby_base_width_ = 0;

  // Look-ahead of the following double-byte characters.
  char ahead_[2 * kLookAheadSteps];
  // Counted in bytes, two for each character. The look-ahead takes at most 128 steps of two bytes,
  // so the 256 bytes cannot overflow.
  int ahead_n_ = 0;
  bool wait_follows_ = false;

  // Instant mode: the area drawn but not yet shown.
  int64_t dl_ = 0, dt_ = 0, dr_ = 0, db_ = 0;
  bool dirty_ = false;

  std::string fullwidth_space_;
};

// Converted to the game's code page on first use and kept for the rest of the line.
const std::string& LineRun::FullWidthSpace() {
  if (fullwidth_space_.empty()) fullwidth_space_ = FromUtf8("　", e_.code_page);
  return fullwidth_space_;
}

int32_t LineRun::Digits() {
  // Too many digits saturate at INT32_MAX but are still consumed, so none is left over to be
  // drawn. Without a digit the result is 0 and i_ stays put.
  int64_t n = 0;
  while (s_[i_] >= '0' && s_[i_] <= '9') {
    n = std::min<int64_t>(n * 10 + (s_[i_] - '0'), INT32_MAX);
    ++i_;
  }
  return static_cast<int32_t>(n);
}

void LineRun::Grow(const Rect& r) {
  if (r.w <= 0 || r.h <= 0) return;
  // The area is kept as edges, right and bottom exclusive, so that joining two areas is a plain
  // min and max.
  const int64_t l = r.x, t = r.y, rr = int64_t(r.x) + r.w, b = int64_t(r.y) + r.h;
  if (!dirty_) {
    dl_ = l, dt_ = t, dr_ = rr, db_ = b;
    dirty_ = true;
    return;
  }
  dl_ = std::min(dl_, l), dt_ = std::min(dt_, t), dr_ = std::max(dr_, rr), db_ = std::max(db_, b);
}

// In paced mode DrawCell copies each glyph itself, so this does nothing there. Clearing the flag
// lets the next glyph start a new area.
void LineRun::CopyDrawn() {
  if (!instant_ || !dirty_) return;
  dirty_ = false;
  CopySceneToWindow(e_, Rect{Sat(dl_), Sat(dt_), Sat(dr_ - dl_), Sat(db_ - dt_)});
}

// Finds the place by comparing the unread bytes with the script bytes just before line_end_. When
// they differ, for instance because the text was built elsewhere, it returns false and leaves *pos
// alone.
bool LineRun::ResumePosition(int32_t* pos) const {
  const char* rest = s_ + i_;
  const size_t len = std::strlen(rest);
  if (len == 0) {
    *pos = line_end_;
    return true;
  }
  // A line that ends at its line feed may carry the markers of linepage
  // and linepage2, which are not in the script.
  const int added = (e_.walker.linepage_mode ? 1 : 0) + (e_.walker.linepage2_mode ? 1 : 0);
  const ScriptState& s = e_.script;
  // Tries first without the added markers, then with the line as it is. With one added marker and
  // "AB@" left, the "@" is set aside and "AB" must stand right before line_end_; failing that,
  // "AB@" must.
  for (int a : {added, 0}) {
    if (static_cast<size_t>(a) > len) continue;
    bool markers = true;
    for (size_t k = len - a; k < len; ++k) markers = markers && (rest[k] == '@' || rest[k] == '\\');
    if (!markers) continue;
    const size_t n = len - a;
    // Just added markers are left, so the script's own text is used up and reading resumes at its
    // end.
    if (n == 0) {
      *pos = line_end_;
      return true;
    }
    // Both bounds are tested before the compare, so it cannot read before the start of the buffer
    // or past its end.
    if (static_cast<size_t>(line_end_) >= n && static_cast<size_t>(line_end_) <= s.buf.size() &&
        std::memcmp(s.data() + line_end_ - n, rest, n) == 0) {
      *pos = line_end_ - static_cast<int32_t>(n);
      return true;
    }
    // Without added markers both rounds would be the same, so one is enough.
    if (a == 0) break;
  }
  return false;
}

void LineRun::Run() {
  line_end_ = e_.script.pos;
  english_ = e_.walker.english_mode;
  // pagetag: a leading "[tag]" names the log page and is not shown.
  if (e_.walker.pagetag_mode && s_[0] == '[') {
    // Without a closing bracket the line is left whole and "[" goes on as ordinary text.
    if (const char* close = std::strchr(s_ + 1, ']')) {
      e_.current_tag.assign(s_ + 1, close);
      i_ = static_cast<size_t>(close - s_) + 1;
    }
  }
  // Must be known before Pen(), which passes it on to place the cursor. With ruby2 the rest of the
  // line has to contain "(".
  ruby_line_ = w_.ruby1 || (w_.ruby2 && std::strchr(s_ + i_, '(') != nullptr);
  // A requested change of orientation is taken up just at the top of an empty page, so that one
  // page does not mix both directions.
  if (c_.column == 0 && c_.line == 0) w_.orientation = w_.pending_orientation;
  vertical_ = w_.orientation == 1;
  if (e_.debug.window_open && e_.host) e_.host->SetTitle(SkipActive(e_) ? "---" : CpText(e_, e_.settings.caption));
  Pen();
  const int W = e_.screen_width, H = e_.screen_height;
  // The box is inclusive, hence the clamp to the last pixel rather than to the screen size.
  clip_ = ClipBox{std::clamp(w_.x1, 0, std::max(W - 1, 0)), std::clamp(w_.y1, 0, std::max(H - 1, 0)),
                  std::clamp(w_.x2, 0, std::max(W - 1, 0)), std::clamp(w_.y2, 0, std::max(H - 1, 0))};
  // An inverted box ends the line here, before its markers are read, so its waits do not run
  // either.
  if (clip_.r < clip_.l || clip_.b < clip_.t) return;
  if (!w_.shown) ShowTextWindow(e_);
  font_ = WindowGlyphFont(e_, vertical_);
  // Fixed for the whole line: a "!s" further on changes the pacing of a paced line but does not
  // switch between instant and paced drawing.
  instant_ = ResolvedTextSpeed(e_) == 0;
  e_.waits.line_chars = static_cast<int32_t>(std::strlen(s_ + i_) / 2);

  // Each pass must either move i_ forward or return, otherwise the loop would not end. A branch
  // that uses continue has consumed its marker.
  for (;;) {
    const uint8_t ch = static_cast<uint8_t>(s_[i_]);
    if (ch == 0) {
      EndOfLine(true);
      return;
    }
    if (ch == '\t') {
      ++i_;
      continue;
    }
    // Tested before the English-mode check, so the wait markers work in both modes.
    if (ch == '@' || ch == '\\') {
      ++i_;
      if (WaitMarker(static_cast<char>(ch))) return;
      continue;
    }
    if (!english_) {
      switch (ch) {
        case ' ':
          ++i_;
          continue;
        case '/':
          // Inside a ruby base "/" separates base from ruby. Elsewhere it ends the line without a
          // line feed, so the next text continues on the same row.
          if (ruby_ == Ruby::Base) {
            RubySeparator();
            continue;
          }
          if (s_[i_ + 1] != 0) ScriptError(e_, "错误", "显示文本中的、/后面必须是换行符。");
          EndOfLine(false);
          return;
        case '!':
          if (Bang()) return;
          continue;
        case '#':
          SetRgb(w_, ParseColor(e_, s_ + i_ + 1));
          i_ += 7;
          continue;
        case '&': {
          ++i_;
          const int32_t n = Digits();
          // Digits() cannot be negative, so the upper bound is the one test needed. An index past
          // the table keeps the current colour.
          if (n < kColorTableSize) SetRgb(w_, w_.color_table[static_cast<size_t>(n)]);
          continue;
        }
        case '(':
          RubyStart();
          continue;
        case ')':
          // Outside a group ")" is no marker and is drawn as the first byte of a cell; ">" without
          // an open link is treated alike.
          if (ruby_ != Ruby::Outside) {
            RubyEnd();
            continue;
          }
          break;
        case '<':
          LinkStart();
          continue;
        case '>':
          if (st_.link_open) {
            LinkEnd();
            continue;
          }
          break;
        case '{':
          InlineAssignments();
          continue;
        case '_':
          ++i_;
          exempt_ = true;
          // A wait marker right after "_" is swallowed, so that wait does not take place.
          if (s_[i_] == '@' || s_[i_] == '\\') ++i_;
          continue;
        default:
          break;
      }
    }
    if (DrawCell()) return;
  }
}

void LineRun::EndOfLine(bool line_feed) {
  // After a page wait with no text behind it, or at column 0, a line feed would leave an empty
  // row, so it is left out.
  if (line_feed && !page_cleared_ && c_.column != 0) ExplicitLineFeed(e_);
  CopyDrawn();
}

// ------------------------------------------------------------------ waits

bool LineRun::WaitMarker(char marker) {
  if (marker == '@') {
    // Returning false means the marker is dropped and the line goes on. "@" yields to the hurry to
    // the page end and to page-at-a-time display; the page marker below does not.
    if (e_.text.skip_to_page_end || st_.page_at_a_time || w_.textmode == 0) return false;
  } else {
    if (w_.textmode == 0) return false;
    // The hurry lasts up to the page wait. The new orientation must be set before Wait() opens the
    // next page and computes the pen from it.
    e_.text.skip_to_page_end = false;
    w_.orientation = w_.pending_orientation;
  }
  return Wait(marker);
}

bool LineRun::Wait(char marker) {
  // In instant mode the glyphs drawn so far are not on screen yet; without this copy the player
  // would wait in front of missing text.
  CopyDrawn();
  hurry_ = false;
  const bool page = marker == '\\';
  WalkerState& wk = e_.walker;
  int32_t resume = line_end_;
  const bool mapped = ResumePosition(&resume);
  // The handover needs a known place in the script, since the rest of the line is read again from
  // there. Text that cannot be located gets the ordinary wait below.
  if (wk.textgosub_mode && mapped) {
    // The script's text subroutine takes the wait over; `texec` finishes it
    // and the rest of the line is read again after its `return`.
    if (e_.stack.depth >= kCallStackSize) ScriptError(e_, "堆栈错误", "textgosub处理导致堆栈溢出。");
    st_.textgosub_kind = page ? 1 : 0;
    st_.textgosub_pending = true;
    // Returning early skips EndOfLine(), so this notes that a line feed is still owed;
    // FinishTextSubroutineWait() makes it up.
    st_.textgosub_at_line_end = !page && AtLineEndByte(e_.script.At(resume));
    e_.script.pos = resume;
    // The resume position is the return address, so it has to be pushed before the jump changes
    // the read position.
    e_.stack.entries[e_.stack.depth++] = resume;
    JumpToLabel(e_, wk.textgosub_label);
    wk.save_point_armed = false;
    return true;
  }
  // While the wait runs, the read position stands at the rest of the line:
  // a subroutine started from the wait returns there.
  const int32_t saved = e_.script.pos;
  if (mapped) e_.script.pos = resume;
  // Compared after the wait: a deeper stack means that the wait itself started a subroutine.
  const int depth = e_.stack.depth;
  const bool abandoned = TextClickWait(e_, marker, pen_x_, pen_y_);
  if (abandoned || WaitInterrupted(e_)) {
    if (e_.stack.depth > depth) {
      // `return` from that subroutine shows the wait again.
      wk.textgosub_active = true;
      wk.textgosub_trigger = marker;
    }
    ClearWaitCancel(e_);
    return true;
  }
  // The wait ended normally and the rest of the line is still in s_. Leaving the position at
  // resume would make the walker show that rest a second time.
  e_.script.pos = saved;
  if (page) {
    // The finished page goes to the log, so text after the marker starts a new log page. The pen
    // is then recomputed, because the old one belongs to the cleared page.
    CommitLogPage(e_);
    NewPage(e_);
    vertical_ = w_.orientation == 1;
    page_cleared_ = true;
    Pen();
  }
  return false;
}

bool LineRun::Bang() {
  // "!s50" sets the speed to 50, "!sd" restores the default, "!w" and "!d" pause for the given
  // number of milliseconds. Before another character the "!" is dropped and the character is
  // handled as usual.
  const char next = s_[i_ + 1];
  if (next == 's') {
    if (s_[i_ + 2] == 'd') {
      i_ += 3;
      ResetTextSpeed(e_);
    } else {
      i_ += 2;
      w_.speed = Digits();
    }
    return false;
  }
  if (next != 'w' && next != 'd') {
    ++i_;
    return false;
  }
  i_ += 2;
  const int32_t ms = Digits();
  CopyDrawn();
  const int32_t saved = e_.script.pos;
  int32_t resume = line_end_;
  // As in Wait(), the read position stands at the rest of the line during the pause and is put
  // back after a normal end.
  if (ResumePosition(&resume)) e_.script.pos = resume;
  if (TimedDelay(e_, static_cast<uint32_t>(ms), next == 'd') == DelayEnd::Abandoned) {
    ClearWaitCancel(e_);
    return true;
  }
  e_.script.pos = saved;
  return false;
}

// ------------------------------------------------------------------- ruby

void LineRun::RubyStart() {
  // Measures the whole group ahead of drawing, because the room before the base depends on the
  // length of the ruby behind it. Lengths are byte counts halved, one character being two bytes.
  ++i_;
  size_t j = i_;
  while (s_[j] != 0 && s_[j] != '/' && s_[j] != ')') ++j;
  const int64_t bases = static_cast<int64_t>(j - i_) / 2;
  int64_t rubies = 0;
  if (s_[j] == '/') {
    size_t k = j + 1;
    while (s_[k] != 0 && s_[k] != ')') ++k;
    rubies = static_cast<int64_t>(k - j - 1) / 2;
  }
  int n = 0, h = 0;
  RubyCellSize(e_, &n, &h);
  int64_t extra = 0;
  if (!vertical_) {
    const int64_t width = rubies * n;
    const int64_t right = int64_t(w_.origin_x) + int64_t(w_.cell_w) * c_.chars_per_line;
    // With one base character, font and cell width 24 and three ruby characters of 12, the ruby
    // takes 36 and the excess is 12: the pen moves 6 now and 6 more in RubyEnd(). The wrap tests
    // keep one cell in reserve at the right edge.
    if (width > bases * w_.cell_w) {
      if (pen_x_ + int64_t(w_.cell_w) + width >= right) Wrap();
      extra = width - bases * w_.font_w;
    } else if (pen_x_ + int64_t(w_.cell_w) * (bases + 1) >= right) {
      Wrap();
    }
    // Taken after a possible wrap and before the shift: the ruby starts at the left end of the
    // group, the base is centred under it.
    ruby_x_ = pen_x_, ruby_y_ = pen_y_;
    pen_x_ = Sat(pen_x_ + extra / 2);
  } else {
    const int64_t height = rubies * h;
    if (height > bases * w_.font_h) extra = height - bases * w_.font_h;
    ruby_x_ = pen_x_, ruby_y_ = pen_y_;
    pen_y_ = Sat(pen_y_ + extra / 2);
  }
  // Logged after a wrap, so that the group stays in one line of the log.
  LogAppend(e_, "(", 1);
  ruby_ = Ruby::Base;
  ruby_base_at_ = i_;
  ruby_extra_ = extra;
  // Provisional; the real width is set at "/" or, in a group without one, at ")".
  ruby_base_width_ = extra;
}

void LineRun::RubySeparator() {
  LogAppend(e_, "/", 1);
  const int64_t cell = vertical_ ? w_.cell_h : w_.cell_w;
  // Two bytes make one cell, so four base bytes with a cell of 26 and no excess give 52.
  ruby_base_width_ = ruby_extra_ + static_cast<int64_t>(i_ - ruby_base_at_) * cell / 2;
  ++i_;
  ruby_ = Ruby::Text;
  ruby_text_at_ = i_;
}

void LineRun::RubyEnd() {
  const bool with_text = ruby_ == Ruby::Text;
  if (!with_text) {
    // No "/": the whole group is its base.
    const int64_t cell = vertical_ ? w_.cell_h : w_.cell_w;
    ruby_base_width_ = ruby_extra_ + static_cast<int64_t>(i_ - ruby_base_at_) * cell / 2;
  }
  LogAppend(e_, ")", 1);
  // A view into s_, not a copy, cut at 99 bytes. Without "/" it is empty and the group ends after
  // the bookkeeping, with no ruby drawn.
  const std::string_view ruby =
      with_text ? std::string_view(s_ + ruby_text_at_, std::min(i_ - ruby_text_at_, kRubyTextMax)) : std::string_view();
  ++i_;
  // The column counts cells, so the excess is added as whole cells; the test avoids a division by
  // zero.
  if (w_.cell_w != 0) c_.column = Sat(c_.column + ruby_extra_ / w_.cell_w);
  if (vertical_)
    pen_y_ = Sat(pen_y_ + ruby_extra_ / 2);
  else
    pen_x_ = Sat(pen_x_ + ruby_extra_ / 2);
  ruby_ = Ruby::Outside;
  if (ruby.size() < 2) return;
  // Drawn when the group closes, from the saved start of the group, because the base's full width
  // is known just then.
  const Rect area = DrawRuby(e_, ruby_x_, ruby_y_, Sat(ruby_base_width_), ruby, true, WindowRgb(w_), vertical_,
                             !instant_);
  if (instant_) Grow(area);
}

// ------------------------------------------------------------------ links

void LineRun::LinkStart() {
  ++i_;
  int32_t id;
  if (s_[i_] >= '0' && s_[i_] <= '9') {
    id = Digits();
    st_.next_link_id = id;
  } else {
    // The first link without a number takes link_base and later ones count up; at INT32_MAX the
    // number stays put.
    id = st_.next_link_id == kLinkIdNotStarted ? st_.link_base : st_.next_link_id;
    st_.next_link_id = id == INT32_MAX ? id : id + 1;
  }
  TextLink& link = st_.open_link;
  link = TextLink();
  link.id = id;
  link.start_x = pen_x_;
  link.start_y = pen_y_;
  // The text is copied ahead from the raw line, while the cells are still drawn by the main loop.
  // A single last byte is taken alone and ends the copy, so the step of two cannot jump over the
  // terminator.
  for (size_t j = i_; s_[j] != 0 && s_[j] != '>'; j += 2) {
    const size_t n = s_[j + 1] == 0 ? 1 : 2;
    if (link.text.size() + n > kLinkTextMax) break;
    link.text.append(s_ + j, n);
    if (n == 1) break;
  }
  st_.link_open = true;
  // LinkEnd() puts this colour back, so colour changes made inside the link end with it.
  w_.saved_r = w_.text_r, w_.saved_g = w_.text_g, w_.saved_b = w_.text_b;
  SetRgb(w_, w_.link_color);
}

void LineRun::LinkEnd() {
  ++i_;
  TextLink link = std::move(st_.open_link);
  st_.link_open = false;
  link.end_x = Sat(int64_t(pen_x_) - 1);
  // A link whose last character filled the row has wrapped, and the pen is back at the origin.
  // With origin 10, cell 20 and 30 characters per line, 9 lies left of 10, so the end becomes 609,
  // the last pixel of the previous row.
  if (link.end_x < w_.origin_x) link.end_x = Sat(int64_t(w_.origin_x) + int64_t(w_.cell_w) * c_.chars_per_line - 1);
  link.slot.clear();
  w_.text_r = w_.saved_r, w_.text_g = w_.saved_g, w_.text_b = w_.saved_b;
  st_.links.push_back(std::move(link));
}

// ------------------------------------------------------ inline assignments

void LineRun::InlineAssignments() {
  // The group is a list of pairs: "{$1,abc,%2,-5}" puts "abc" into string variable 1 and -5 into
  // number variable 2. Separators are skipped before each target, and a missing "}" ends the group
  // with the line.
  auto bad = [this] { ScriptError(e_, "错误", "显示文本中的{}指定有误。"); };
  if (s_[i_] != '{') bad();
  ++i_;
  const CodePage cp = e_.code_page;
  for (;;) {
    while (s_[i_] == ',' || s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r') ++i_;
    const char c = s_[i_];
    if (c == 0) return;
    if (c == '}') {
      ++i_;
      return;
    }
    if (c != '$' && c != '%') bad();
    ++i_;
    if (s_[i_] < '0' || s_[i_] > '9') bad();
    const int32_t n = Digits();
    if (s_[i_] != ',') bad();
    ++i_;
    if (c == '$') {
      const size_t from = i_;
      while (s_[i_] != 0 && s_[i_] != ',' && s_[i_] != '}') {
        // A two-byte character is skipped whole, since its second byte may have the value of "}"
        // and would cut the string short.
        if (IsLeadByte(static_cast<uint8_t>(s_[i_]), cp) && s_[i_ + 1] != 0)
          i_ += 2;
        else
          ++i_;
      }
      StrVar(e_, n).assign(s_ + from, i_ - from);
    } else {
      const bool negative = s_[i_] == '-';
      if (negative) ++i_;
      // Digits() stops at INT32_MAX, so the negated value still fits in 32 bits.
      const int64_t v = Digits();
      StoreNum(e_, n, static_cast<int32_t>(negative ? -v : v));
    }
  }
}

// ------------------------------------------------------------------ cells

bool LineRun::DrawCell() {
  if (s_[i_ + 1] == 0) {
    // The cell's partner byte is the end: the line ends without a line feed.
    EndOfLine(false);
    return true;
  }
  const char cell[2] = {s_[i_], s_[i_ + 1]};
  i_ += 2;
  // Ruby characters just go to the log here; RubyEnd() draws them together.
  if (ruby_ == Ruby::Text) {
    LogAppend(e_, cell, 2);
    return false;
  }
  if (w_.textmode == 0) ScriptError(e_, "错误！", "textmode为隐藏设置却试图写入文字。");
  // A wrap may have left the cursor below the window: text there overflows.
  if (c_.line >= (vertical_ ? c_.chars_per_line : c_.lines))
    ScriptError(e_, "错误", "文字が枠をはみ出してしまいました。");
  const int64_t px = pen_x_, py = pen_y_;
  if (px < 0 || py < 0 || px + w_.font_w >= e_.screen_width || py + w_.font_h >= e_.screen_height || px < w_.x1 ||
      py < w_.y1 || px + w_.font_w >= w_.x2 || py + w_.font_h >= w_.y2)
    ScriptError(e_, "错误！", "文字超出了窗口");
  // A cell outside the clip box is neither logged nor drawn, yet the cursor below still moves on.
  if (px + w_.cell_w >= clip_.l && py + w_.cell_h >= clip_.t && px <= clip_.r && py <= clip_.b) {
    LogAppend(e_, cell, 2);
    InputState& in = e_.input;
    const bool timed = !instant_ && !in.skip_mode;
    // Read before drawing, so the time spent on the glyph counts towards its delay.
    const uint32_t start = timed ? e_.clock().NowMs() : 0;
    DrawWindowGlyph(e_, font_, cell, pen_x_, pen_y_, WindowRgb(w_));
    const Rect area = WindowGlyphArea(e_, pen_x_, pen_y_);
    if (instant_)
      Grow(area);
    else
      CopySceneToWindow(e_, area);
    if (timed && !e_.text.skip_to_page_end) Pace(start);
  }
  page_cleared_ = false;

  // Must follow the step past this cell and precede the wrap and clickstr tests, which both use
  // its result.
  LookAhead();
  if (vertical_)
    pen_y_ = Sat(int64_t(pen_y_) + w_.cell_h);
  else
    pen_x_ = Sat(int64_t(pen_x_) + w_.cell_w);
  c_.column = Sat(int64_t(c_.column) + 1);
  const int64_t glued = GluedBytes() / 2;
  // The pen already stands after the cell. With origin 0, cell 20 and 30 characters per line, the
  // last cell starts at 580: a pen at 580 stays, but with one glued character 600 is compared and
  // the line wraps early, taking that pair along.
  const bool wrap = vertical_ ? int64_t(w_.origin_y) + int64_t(w_.cell_h) * (c_.lines - 1) < pen_y_ + glued * w_.cell_h
                              : int64_t(w_.origin_x) + int64_t(w_.cell_w) * (c_.chars_per_line - 1) <
                                    pen_x_ + glued * w_.cell_w;
  if (wrap) Wrap();

  // The exemption covers one cell, so it is cleared whether or not that cell is in clickstr.
  const bool exempt = exempt_;
  exempt_ = false;
  // No automatic wait when the script puts its own marker next, and in a run of clickstr
  // characters just the last one waits: for a full stop and a closing bracket, both listed, the
  // wait comes after the bracket.
  if (!st_.clickstr.empty() && !exempt && !wait_follows_ && InList(cell, st_.clickstr) &&
      !(ahead_n_ >= 2 && InList(ahead_, st_.clickstr))) {
    // Uses the row after a possible wrap. With 10 rows and a margin of 1, rows 0 to 8 get a click
    // wait and row 9 a page wait.
    const char marker = c_.line < int64_t(c_.lines) - e_.walker.linepage2_margin ? '@' : '\\';
    if (WaitMarker(marker)) return true;
  }
  return false;
}

void LineRun::Pace(uint32_t start) {
  InputState& in = e_.input;
  Clock& clock = e_.clock();
  while (!hurry_ && !in.skip_mode) {
    // Read again in each round, so a speed chosen from the menu during the delay takes effect at
    // once.
    const int32_t speed = ResolvedTextSpeed(e_);
    const uint32_t deadline = start + static_cast<uint32_t>(std::max(speed, 0));
    // The signed difference stays correct when the millisecond counter wraps around. A negative
    // speed means no delay.
    if (speed < 0 || static_cast<int32_t>(clock.NowMs() - deadline) > 0) return;
    const bool handled = PumpNoSleep(e_);
    if (handled && (in.left_click_seen || SkipKeyHeld(e_) || (in.last_event == EventKind::Char && in.last_char == 13))) {
      // Drops the delay up to the next wait, where Wait() clears the flag. With clickskippage the
      // hurry reaches on to the page wait, across lines.
      hurry_ = true;
      if (st_.clickskippage) e_.text.skip_to_page_end = true;
      return;
    }
    AnimationTick(e_);
    // Idle: rest a millisecond while the deadline is not that close.
    if (!handled && static_cast<int32_t>(deadline - clock.NowMs()) >= 2) clock.SleepMs(1);
  }
}

void LineRun::LookAhead() {
  ahead_n_ = 0;
  wait_follows_ = false;
  // A copy of the ruby state is followed ahead, so the real group is not disturbed. Ruby text is
  // left out because it takes no cells on the row.
  Ruby state = ruby_;
  const std::string& glue = w_.kinsoku_end;
  size_t j = i_;
  for (int step = 0; step < kLookAheadSteps; ++step) {
    const uint8_t b = static_cast<uint8_t>(s_[j]);
    if (b == 0) break;
    if (!english_) {
      if (b == '(') {
        state = Ruby::Base;
        ++j;
        continue;
      }
      if (b == '/' && state == Ruby::Base) {
        state = Ruby::Text;
        ++j;
        continue;
      }
      if (b == ')' && state != Ruby::Outside) {
        state = Ruby::Outside;
        ++j;
        continue;
      }
    }
    // Counts just while no character has been collected, so a marker further along the line does
    // not suppress the clickstr wait.
    if ((b == '@' || b == '\\') && ahead_n_ == 0) wait_follows_ = true;
    if (b >= 0x81 && b <= 0xFE && s_[j + 1] != 0) {
      if (state != Ruby::Text) {
        // A ruby base is glued together: each of its characters counts as
        // one that may not end a line.
        const char* src = state == Ruby::Base && glue.size() >= 2 ? glue.data() : s_ + j;
        // Standing in for a base character, the first kinsoku_end entry makes GluedBytes() hold
        // the base together.
        ahead_[ahead_n_++] = src[0];
        ahead_[ahead_n_++] = src[1];
      }
      j += 2;
    } else {
      ++j;
    }
  }
}

int LineRun::GluedBytes() const {
  if (!w_.kinsoku) return 0;
  int m = 0;
  // Needs two characters in hand and glues the first when it may not end a row or the second may
  // not start one. For "A", full stop, "B", with the full stop in kinsoku_start, the result is 2
  // bytes: "A" must not be parted from the stop.
  while (m + 4 <= ahead_n_) {
    if (InList(ahead_ + m, w_.kinsoku_end) || InList(ahead_ + m + 2, w_.kinsoku_start))
      m += 2;
    else
      break;
  }
  return m;
}

void LineRun::Wrap() {
  c_.column = 0;
  c_.line = Sat(int64_t(c_.line) + 1);
  // Indented rows get a line break and as many full-width spaces in the log, so the logged page
  // matches the window. The size test ends the loop once the log page is full.
  if (w_.indent > 0) {
    LogAppend(e_, "\n", 1);
    c_.column = w_.indent;
    const std::string& space = FullWidthSpace();
    for (int32_t k = 0; k < w_.indent && st_.log.current.size() < kLogPageMax; ++k)
      LogAppend(e_, space.data(), space.size());
  }
  Pen();
}

}  // namespace

// ------------------------------------------------------------------ speed

int32_t ResolvedTextSpeed(const Engine& e) {
  const int32_t speed = e.text.window.speed;
  if (speed != -1) return speed;
  const TextEngineState& st = e.text_engine;
  // The clamp keeps an odd menu value inside the three-entry table.
  return st.speed_table[std::clamp(st.menu_speed, 0, 2)];
}

void ResetTextSpeed(Engine& e) {
  const TextEngineState& st = e.text_engine;
  e.text.window.speed = st.dialog_speed ? st.speed_table[0] : -1;
}

// -------------------------------------------------------------------- log

void LogAppend(Engine& e, const char* bytes, size_t n) {
  TextLog& log = e.text_engine.log;
  if (!log.enabled) return;
  // The inner min keeps the unsigned subtraction from going below zero. Text past the cap is cut
  // off.
  n = std::min(n, kLogPageMax - std::min(log.current.size(), kLogPageMax));
  log.current.append(bytes, n);
  log.committed = false;
}

void CommitLogPage(Engine& e) {
  TextLog& log = e.text_engine.log;
  // An empty page leaves no entry, and a second commit without new text in between does nothing.
  if (!log.enabled || log.current.empty() || log.committed) return;
  log.committed = true;
  // Pages and tags are pushed and dropped in step, so one index fits both. The moved-from strings
  // are cleared because their content is unspecified after the move.
  log.pages.push_back(std::move(log.current));
  log.tags.push_back(std::move(e.current_tag));
  log.current.clear();
  e.current_tag.clear();
  // A negative limit counts as 0 and keeps no page. With a limit of 16, the seventeenth page
  // pushes out the oldest.
  const size_t limit = static_cast<size_t>(std::max(log.page_limit, 0));
  if (log.pages.size() > limit) {
    const auto drop = static_cast<std::ptrdiff_t>(log.pages.size() - limit);
    log.pages.erase(log.pages.begin(), log.pages.begin() + drop);
    log.tags.erase(log.tags.begin(), log.tags.begin() + drop);
  }
}

void ResetLog(Engine& e) {
  TextLog& log = e.text_engine.log;
  log.pages.clear();
  log.tags.clear();
  log.current.clear();
  log.committed = false;
  e.current_tag.clear();
}

// ------------------------------------------------------------ the engine

void ShowTextLine(Engine& e, const std::string& line) {
  CloseSavePoint(e);
  LineRun run(e, line);
  run.Run();
}

void FinishTextSubroutineWait(Engine& e) {
  TextEngineState& st = e.text_engine;
  if (!st.textgosub_pending) return;
  // Cleared first, so a second call finds nothing pending and cannot turn the page twice.
  st.textgosub_pending = false;
  if (st.textgosub_kind == 1) {
    // Does what Wait() would have done after a page marker: the cursor goes home, the page is
    // logged and a new one begins.
    e.text_cursor.column = e.text_cursor.line = 0;
    CommitLogPage(e);
    NewPage(e);
  } else if (st.textgosub_at_line_end && e.text_cursor.column != 0) {
    // The line feed that EndOfLine() could not make, because the line was left at its last marker.
    ExplicitLineFeed(e);
  }
}

bool TextEngineMenuCommand(Engine& e, int id) {
  TextEngineState& st = e.text_engine;
  switch (id) {
    case 40007:
      st.page_at_a_time = true;
      return true;
    case 40008:
      st.page_at_a_time = false;
      return true;
    case 40014:
    case 40015:
    case 40016:
      // The ids are consecutive, so the difference is the index into speed_table: 40015 gives 1.
      st.menu_speed = id - 40014;
      return true;
    default:
      return false;
  }
}

void InitTextEngine(Engine& e) {
  e.text_output = [](Engine& en, const std::string& line) {
    RecordTextLine(en, line);
    ShowTextLine(en, line);
  };
  // `return` from a subroutine that a wait started: the wait again. When
  // the rest of the line follows, it goes on in the same line ("/").
  e.text_reissue_hook = [](Engine& en, char marker) {
    // The trailing "/" makes the re-issued line end without a line feed, so the text that follows
    // stays on its row. The transcript is not written again, since ShowTextLine() is called
    // directly.
    std::string line(1, marker);
    if (!AtLineEndByte(en.script.Cur())) line += '/';
    ShowTextLine(en, line);
  };
  TextState& t = e.text;
  t.commit_log_page = [](Engine& en) { CommitLogPage(en); };
  t.reset_log = [](Engine& en) { ResetLog(en); };
  t.log_append = [](Engine& en, std::string_view bytes) { LogAppend(en, bytes.data(), bytes.size()); };
  t.clear_links = [](Engine& en) {
    TextEngineState& st = en.text_engine;
    st.links.clear();
    st.link_open = false;
    st.next_link_id = kLinkIdNotStarted;
  };
  // The window menu's display and speed items; other ids go on to the
  // handler installed before.
  e.menu_hook = [previous = std::move(e.menu_hook)](Engine& en, int id) {
    if (TextEngineMenuCommand(en, id)) {
      // The earlier handler also sees the ids handled here, but its answer is ignored and the id
      // is reported as handled.
      if (previous) previous(en, id);
      return true;
    }
    return previous ? previous(en, id) : false;
  };
  // A script load starts from the defaults; the player's menu choices and
  // the speed dialog item stay.
  e.script_load_steps.push_back([](Engine& en) {
    TextEngineState& st = en.text_engine;
    // Starting from a fresh record and copying back the three kept fields means that a newly added
    // field is reset by default.
    TextEngineState fresh;
    fresh.menu_speed = st.menu_speed;
    fresh.page_at_a_time = st.page_at_a_time;
    fresh.dialog_speed = st.dialog_speed;
    st = std::move(fresh);
  });

  RegisterResetStep(e, 4, "lookback on", [](Engine& en) { en.text_engine.log.enabled = true; });
  // Old pages go first, then the page being written is committed, so it stays as the sole entry if
  // it holds uncommitted text and the page limit allows one.
  RegisterResetStep(e, 7, "text log", [](Engine& en) {
    TextLog& log = en.text_engine.log;
    log.pages.clear();
    log.tags.clear();
    CommitLogPage(en);
  });
  // Besides dropping the links, this restarts their numbering and forgets a wait that a text
  // subroutine had taken over, so a later texec finds nothing to finish.
  RegisterResetStep(e, 11, "text links", [](Engine& en) {
    TextEngineState& st = en.text_engine;
    st.links.clear();
    st.link_open = false;
    st.next_link_id = kLinkIdNotStarted;
    st.textgosub_pending = false;
  });
  // The call stack is emptied: no subroutine returns into an old wait.
  RegisterResetStep(e, 14, "text waits", [](Engine& en) { en.walker.textgosub_active = false; });
}

}  // namespace tvl
