#include "platform/headless_host.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/files.h"
#include "platform/signals.h"

namespace tvl {

// ---------------------------------------------------------------------------
// Event script

namespace {

struct Token {
  std::string text;
  size_t end = 0;  // position behind the token in the line
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

bool ParseTime(const std::string& s, uint64_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

bool ParseInt(const std::string& s, int* out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (neg) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Parses one non-empty line (comment already removed) into *ev; returns the
// reason on failure, "" on success.
std::string ParseLine(const std::string& line, ScriptedEvent* ev) {
  std::vector<Token> tok = Tokenize(line);
  if (tok.size() < 2) return tok.empty() ? "empty event" : "missing event after the time";
  const std::string& name = tok[1].text;
  size_t nargs = tok.size() - 2;
  auto arg = [&](size_t i) -> const std::string& { return tok[2 + i].text; };
  auto expect = [&](size_t n) -> std::string {
    if (nargs < n) return "missing arguments for '" + name + "'";
    if (nargs > n) return "trailing garbage '" + arg(n) + "'";
    return "";
  };
  auto number = [&](size_t i, int* out) -> std::string {
    return ParseInt(arg(i), out) ? "" : "bad number '" + arg(i) + "'";
  };

  if (tok[0].text == "end") {
    if (name != "snapshot") return "'end' takes only 'snapshot', not '" + name + "'";
    if (std::string e = expect(1); !e.empty()) return e;
    ev->type = ScriptedEvent::Type::EndSnapshot;
    ev->text = arg(0);
    return "";
  }
  if (!ParseTime(tok[0].text, &ev->time)) return "bad time '" + tok[0].text + "'";

  using T = ScriptedEvent::Type;
  if (name == "click" || name == "rclick" || name == "move" || name == "press" || name == "release") {
    ev->type = name == "click"     ? T::Click
               : name == "rclick"  ? T::RClick
               : name == "press"   ? T::Press
               : name == "release" ? T::Release
                                   : T::Move;
    if (std::string e = expect(2); !e.empty()) return e;
    if (std::string e = number(0, &ev->x); !e.empty()) return e;
    return number(1, &ev->y);
  }
  if (name == "wheel" || name == "menu") {
    ev->type = name == "wheel" ? T::Wheel : T::Menu;
    if (std::string e = expect(1); !e.empty()) return e;
    return number(0, &ev->value);
  }
  if (name == "key" || name == "keydown" || name == "keyup") {
    ev->type = name == "key" ? T::Key : name == "keydown" ? T::KeyDown : T::KeyUp;
    if (std::string e = expect(1); !e.empty()) return e;
    ev->key = KeyFromName(arg(0));
    if (ev->key == Key::Unknown) return "unknown key '" + arg(0) + "'";
    return "";
  }
  if (name == "char") {
    ev->type = T::Char;
    if (std::string e = expect(1); !e.empty()) return e;
    const std::string& c = arg(0);
    if (c.size() != 1 || static_cast<unsigned char>(c[0]) < 0x21 ||
        static_cast<unsigned char>(c[0]) > 0x7e)
      return "bad character '" + c + "'";
    ev->ch = static_cast<unsigned char>(c[0]);
    return "";
  }
  if (name == "charcode") {
    // A character by its code: ASCII or the game's code-page bytes, also
    // those "char" cannot spell (space, Enter, '#').
    ev->type = T::Char;
    if (std::string e = expect(1); !e.empty()) return e;
    int code = 0;
    if (!ParseInt(arg(0), &code) || code <= 0 || code > 0xffff) return "bad character code '" + arg(0) + "'";
    ev->ch = static_cast<uint32_t>(code);
    return "";
  }
  if (name == "close") {
    ev->type = T::Close;
    return expect(0);
  }
  if (name == "answer") {
    ev->type = T::Answer;
    if (nargs < 1) return "missing arguments for 'answer'";
    const std::string& word = arg(0);
    ev->text = word;
    if (word == "text" || word == "tab" || word == "type") {
      ev->answer_text = Trim(line.substr(tok[2].end));
      return "";
    }
    if (word == "slider" || word == "choice") {
      if (std::string e = expect(3); !e.empty()) return e;
      if (std::string e = number(1, &ev->value); !e.empty()) return e;
      return number(2, &ev->answer_value);
    }
    if (word == "button") {
      if (std::string e = expect(2); !e.empty()) return e;
      return number(1, &ev->value);
    }
    if (word != "yes" && word != "no" && word != "ok" && word != "cancel" && word != "escape")
      return "bad answer '" + word + "'";
    return expect(1);
  }
  if (name == "debugstep") {
    ev->type = T::DebugStep;
    if (std::string e = expect(1); !e.empty()) return e;
    if (arg(0) != "on" && arg(0) != "off") return "debugstep takes 'on' or 'off', not '" + arg(0) + "'";
    ev->value = arg(0) == "on";
    return "";
  }
  if (name == "snapshot") {
    ev->type = T::Snapshot;
    if (std::string e = expect(1); !e.empty()) return e;
    ev->text = arg(0);
    return "";
  }
  return "unknown event '" + name + "'";
}

// The character a key press types, 0 for keys that type none.
uint32_t KeyChar(Key k) {
  int i = static_cast<int>(k);
  if (k >= Key::A && k <= Key::Z) return 'a' + (i - static_cast<int>(Key::A));
  if (k >= Key::D0 && k <= Key::D9) return '0' + (i - static_cast<int>(Key::D0));
  if (k == Key::Space) return ' ';
  if (k == Key::Enter) return 13;
  return 0;
}

}  // namespace

bool ParseEventScript(const std::string& text, std::vector<ScriptedEvent>* out,
                      std::string* error) {
  std::vector<ScriptedEvent> events;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // UTF-8 byte order mark
  int line_no = 0;
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    ++line_no;
    pos = eol + 1;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (Trim(line).empty()) continue;
    ScriptedEvent ev;
    ev.line = line_no;
    std::string reason = ParseLine(line, &ev);
    if (!reason.empty()) {
      if (error) *error = "events:" + std::to_string(line_no) + ": " + reason;
      return false;
    }
    events.push_back(std::move(ev));
  }
  *out = std::move(events);
  return true;
}

// ---------------------------------------------------------------------------
// BMP

namespace {
void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xff));
  s->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}
}  // namespace

bool WriteBmp24(const std::string& path, const Surface& s, std::string* error) {
  if (s.width < 0 || s.height < 0) return false;
  const size_t row_bytes = static_cast<size_t>(s.width) * 3;
  if (s.height > 0 && (static_cast<size_t>(s.stride) < row_bytes ||
                       s.pixels.size() < static_cast<size_t>(s.stride) * s.height))
    return false;
  const size_t padded = (row_bytes + 3) & ~static_cast<size_t>(3);
  const uint64_t image = static_cast<uint64_t>(padded) * s.height;
  if (image + 54 > 0xffffffffull) return false;
  std::string out;
  out.reserve(54 + image);
  // BITMAPFILEHEADER
  out += "BM";
  Put32(&out, static_cast<uint32_t>(54 + image));
  Put32(&out, 0);
  Put32(&out, 54);
  // BITMAPINFOHEADER; a positive height means bottom-up rows.
  Put32(&out, 40);
  Put32(&out, static_cast<uint32_t>(s.width));
  Put32(&out, static_cast<uint32_t>(s.height));
  Put16(&out, 1);
  Put16(&out, 24);
  Put32(&out, 0);  // BI_RGB
  Put32(&out, static_cast<uint32_t>(image));
  Put32(&out, 2835);  // 72 dpi
  Put32(&out, 2835);
  Put32(&out, 0);
  Put32(&out, 0);
  for (int y = s.height - 1; y >= 0; --y) {
    out.append(reinterpret_cast<const char*>(s.Row(y)), row_bytes);
    out.append(padded - row_bytes, '\0');
  }
  return WriteHostFile(path, out, error);
}

// ---------------------------------------------------------------------------
// HeadlessHost

// The window picture is made by Open (at the script's screen size), not
// here: a second screen-sized picture would only be zero-filled and dropped.
HeadlessHost::HeadlessHost() {
  clock_.SetObserver([this](uint64_t now) { OnTime(now); });
}

HeadlessHost::~HeadlessHost() { clock_.SetObserver(nullptr); }

bool HeadlessHost::LoadEvents(const std::string& path, std::string* error) {
  std::string text;
  if (!ReadHostStream(path, &text)) {
    if (error) *error = "events: cannot read " + path;
    return false;
  }
  std::vector<ScriptedEvent> events;
  if (!ParseEventScript(text, &events, error)) return false;
  SetEvents(std::move(events));
  return true;
}

void HeadlessHost::SetEvents(std::vector<ScriptedEvent> events) {
  events_.clear();
  end_snapshots_.clear();
  for (ScriptedEvent& ev : events) {
    if (ev.type == ScriptedEvent::Type::EndSnapshot)
      end_snapshots_.push_back(ev.text);
    else
      events_.push_back(std::move(ev));
  }
  std::stable_sort(events_.begin(), events_.end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.time < b.time; });
  next_event_ = 0;
}

void HeadlessHost::WriteEndSnapshots() {
  ResolveDeferred();
  if (!end_snapshots_.empty() && !window_.Valid()) window_.Create(width_, height_);  // never opened: black
  for (const std::string& path : end_snapshots_) {
    std::string error;
    if (!WriteBmp24(path, window_, &error)) fprintf(stderr, "snapshot: cannot write %s: %s\n", path.c_str(), error.c_str());
  }
}

bool HeadlessHost::Open(int width, int height, std::string* error) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    if (error) *error = "bad screen size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  SetScreenSize(width, height);
  return true;
}

void HeadlessHost::SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return;
  deferred_ = nullptr;  // the window is made anew
  width_ = width;
  height_ = height;
  window_.Create(width, height);
}

void HeadlessHost::Queue(const HostEvent& ev) { input_.Push(ev); }

bool HeadlessHost::HasQueued(EventKind kind) const { return input_.Has(kind); }

void HeadlessHost::Deliver(const ScriptedEvent& ev) {
  using T = ScriptedEvent::Type;
  HostEvent h;
  auto mouse = [&](EventKind kind) {
    HostEvent m;
    m.kind = kind;
    m.x = ev.x;
    m.y = ev.y;
    Queue(m);
  };
  switch (ev.type) {
    case T::Click:
      mouse(EventKind::MouseMove);
      mouse(EventKind::LeftDown);
      mouse(EventKind::LeftUp);
      break;
    case T::RClick:
      mouse(EventKind::MouseMove);
      mouse(EventKind::RightDown);
      mouse(EventKind::RightUp);
      break;
    case T::Move:
      mouse(EventKind::MouseMove);
      break;
    case T::Press:
      mouse(EventKind::MouseMove);
      mouse(EventKind::LeftDown);
      break;
    case T::Release:
      mouse(EventKind::MouseMove);
      mouse(EventKind::LeftUp);
      break;
    case T::Wheel:
      h.kind = EventKind::Wheel;
      h.wheel = ev.value;
      Queue(h);
      break;
    case T::Key: {
      h.kind = EventKind::KeyDown;
      h.key = ev.key;
      Queue(h);
      if (uint32_t c = KeyChar(ev.key)) {
        HostEvent ch;
        ch.kind = EventKind::Char;
        ch.ch = c;
        Queue(ch);
      }
      h.kind = EventKind::KeyUp;
      Queue(h);
      break;
    }
    case T::KeyDown:
    case T::KeyUp:
      h.kind = ev.type == T::KeyDown ? EventKind::KeyDown : EventKind::KeyUp;
      h.key = ev.key;
      Queue(h);
      break;
    case T::Char:
      h.kind = EventKind::Char;
      h.ch = ev.ch;
      Queue(h);
      break;
    case T::Menu:
      h.kind = EventKind::Menu;
      h.menu_id = ev.value;
      Queue(h);
      break;
    case T::Close:
      h.kind = EventKind::Close;
      Queue(h);
      break;
    case T::Answer:
      answers_.push_back(ev);
      break;
    case T::Snapshot:
    {
      ResolveDeferred();
      if (!window_.Valid()) window_.Create(width_, height_);
      std::string error;
      if (!WriteBmp24(ev.text, window_, &error))
        fprintf(stderr, "snapshot: cannot write %s: %s\n", ev.text.c_str(), error.c_str());
    }
      break;
    case T::EndSnapshot:
      end_snapshots_.push_back(ev.text);
      break;
    case T::DebugStep:
      debug_step_ = ev.value != 0;
      break;
  }
}

void HeadlessHost::OnTime(uint64_t now) {
  // Nothing happens after the time limit: the run is ending.
  if (in_time_ || limit_reached_) return;
  CheckShutdownSignal();
  in_time_ = true;
  struct Leave {
    bool* flag;
    ~Leave() { *flag = false; }
  } leave{&in_time_};

  // Events beyond the limit never happen, even when one sleep jumps past it.
  const uint64_t horizon = max_ms_ > 0 ? std::min(now, max_ms_) : now;
  constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  // A periodic source whose event is still queued: the ticks up to the
  // horizon would be no-ops, so step past them at once.
  auto skip_ticks = [horizon](uint64_t* next, uint32_t period) {
    if (*next <= horizon) *next += ((horizon - *next) / period + 1) * period;
  };
  for (;;) {
    uint64_t t_event = next_event_ < events_.size() ? events_[next_event_].time : kNever;
    uint64_t t_click = auto_click_ms_ ? next_auto_click_ : kNever;
    uint64_t t_timer = timer_period_ ? next_timer_ : kNever;
    uint64_t t = std::min({t_event, t_click, t_timer});
    if (t == kNever || t > horizon) break;
    if (t_event == t) {
      Deliver(events_[next_event_++]);
    } else if (t_click == t) {
      // One pending automatic click at a time, so a long sleep does not pile
      // up clicks that would then skip through the game.
      if (!HasQueued(EventKind::LeftUp)) {
        ScriptedEvent click;
        click.type = ScriptedEvent::Type::Click;
        click.x = width_ / 2;
        click.y = height_ / 2;
        Deliver(click);
      }
      next_auto_click_ += auto_click_ms_;
      skip_ticks(&next_auto_click_, auto_click_ms_);
    } else {
      if (!HasQueued(EventKind::Timer)) {
        HostEvent h;
        h.kind = EventKind::Timer;
        Queue(h);
      }
      next_timer_ += timer_period_;
      skip_ticks(&next_timer_, timer_period_);
    }
  }
  if ((max_ms_ > 0 && now >= max_ms_) ||
      (max_statement_ticks_ > 0 && clock_.statement_ticks() >= max_statement_ticks_)) {
    limit_reached_ = true;
    throw HostTimeLimit{};
  }
}

bool HeadlessHost::PollEvent(HostEvent* ev) {
  if (input_.empty()) clock_.Advance(1);
  return input_.Pop(ev);
}

bool HeadlessHost::PeekQueued(EventKind kind) {
  OnTime(clock_.Now64());
  return input_.Has(kind);
}

bool HeadlessHost::DropQueued(EventKind kind) {
  OnTime(clock_.Now64());
  return input_.DropFirst(kind);
}

void HeadlessHost::DropAllQueued(EventKind kind) {
  OnTime(clock_.Now64());
  input_.DropAll(kind);
}

// Delivers what is due and takes the first close request (the headless
// window is never repainted); the clock does not move.
bool HeadlessHost::TakeUrgent(HostEvent* ev) {
  OnTime(clock_.Now64());
  return input_.TakeFirst({EventKind::Close, EventKind::Paint}, ev);
}

bool HeadlessHost::IsKeyDown(Key key) { return input_.IsKeyDown(key); }

void HeadlessHost::GetPointer(int* x, int* y) { input_.GetPointer(x, y); }

// Moving the pointer makes a pointer-move event at the new place, as the
// warp of a real window does.
void HeadlessHost::SetPointer(int x, int y) { input_.WarpPointer(x, y); }

void HeadlessHost::SetPointerImage(const Surface* image, int hot_x, int hot_y) {
  has_pointer_image_ = image != nullptr;
  pointer_image_ = image ? *image : Surface();
  pointer_hot_x_ = image ? hot_x : 0;
  pointer_hot_y_ = image ? hot_y : 0;
}

void HeadlessHost::StartTimer(uint32_t period_ms) {
  timer_period_ = period_ms;
  next_timer_ = clock_.Now64() + period_ms;
}

// Clipped to the window; empty when nothing of it is inside.
static Rect ClipToWindow(const Rect& area, int w, int h) {
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.w, w), y1 = std::min(area.y + area.h, h);
  return x0 < x1 && y0 < y1 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{0, 0, 0, 0};
}

void HeadlessHost::PresentDeferred(FrameSource* src, const Rect& area) {
  if (!src) return;
  if (!defer_frames_) {
    src->DrawFrame(&deferred_frame_);
    Present(deferred_frame_, area);
    return;
  }
  const Rect a = ClipToWindow(area, window_.width, window_.height);
  if (a.w <= 0) return;
  // The frame before, if it was never drawn, is covered only where the new
  // one covers it.
  if (deferred_) {
    const Rect& d = deferred_area_;
    if (!(a.x <= d.x && a.y <= d.y && a.x + a.w >= d.x + d.w && a.y + a.h >= d.y + d.h)) ResolveDeferred();
  }
  deferred_ = src;
  deferred_area_ = a;
}

void HeadlessHost::ResolveDeferred() {
  if (!deferred_) return;
  FrameSource* src = deferred_;
  deferred_ = nullptr;
  src->DrawFrame(&deferred_frame_);
  Present(deferred_frame_, deferred_area_);
  // The window may share the drawn frame: the next one is drawn into a
  // fresh surface instead of detaching it.
  deferred_frame_ = Surface();
}

void HeadlessHost::Present(const Surface& display, const Rect& area) {
  const bool valid = display.stride >= display.width * 3 &&
                     display.pixels.size() >= static_cast<size_t>(display.stride) * display.height;
  if (deferred_) {
    const Rect a = ClipToWindow(area, std::min(display.width, window_.width), std::min(display.height, window_.height));
    const Rect& d = deferred_area_;
    if (valid && a.w > 0 && a.x <= d.x && a.y <= d.y && a.x + a.w >= d.x + d.w && a.y + a.h >= d.y + d.h)
      deferred_ = nullptr;  // every pixel of it is replaced
    else
      ResolveDeferred();
  }
  if (!valid) return;
  int x0 = std::max(area.x, 0);
  int y0 = std::max(area.y, 0);
  int x1 = std::min({area.x + area.w, display.width, window_.width});
  int y1 = std::min({area.y + area.h, display.height, window_.height});
  if (x0 >= x1 || y0 >= y1) return;
  // The whole window from a surface of its size: the window shares the
  // surface's pixels (copied only when one of them is written later).
  if (x0 == 0 && y0 == 0 && x1 == window_.width && y1 == window_.height && display.width == window_.width &&
      display.height == window_.height && display.bits == 24 && window_.bits == 24) {
    window_ = display;
    return;
  }
  for (int y = y0; y < y1; ++y)
    std::memcpy(window_.Row(y) + x0 * 3, display.Row(y) + x0 * 3, static_cast<size_t>(x1 - x0) * 3);
}

MsgAnswer HeadlessHost::MessageBox(const std::string& title, const std::string& text,
                                   MsgKind kind, MsgIcon icon) {
  OnTime(clock_.Now64());
  messages_.emplace_back(title, text);
  bool positive = true;
  // A box that a dialog or the text field shows over itself (a check that
  // failed) has one button: it takes an answer only when that answer is
  // "ok", so the dialog's own answers stay for the dialog.
  const bool over_input = modal_depth_ > 0 || field_active_;
  if (!answers_.empty() && (!over_input || (kind == MsgKind::Ok && answers_.front().text == "ok"))) {
    const std::string word = answers_.front().text;
    answers_.pop_front();
    positive = word == "yes" || word == "ok" || word == "text" || word == "tab";
  }
  // The answer is one of the buttons the box has.
  switch (kind) {
    case MsgKind::Ok: return MsgAnswer::Ok;
    case MsgKind::YesNo: return positive ? MsgAnswer::Yes : MsgAnswer::No;
    case MsgKind::OkCancel: return positive ? MsgAnswer::Ok : MsgAnswer::Cancel;
  }
  return MsgAnswer::Ok;
}

bool HeadlessHost::NextTextAnswer(std::string* text) {
  OnTime(clock_.Now64());
  if (answers_.empty() || answers_.front().text != "text") return false;
  if (text) *text = answers_.front().answer_text;
  answers_.pop_front();
  return true;
}

bool HeadlessHost::NextAnswer(std::string* word, std::string* text) {
  OnTime(clock_.Now64());
  if (answers_.empty()) return false;
  if (word) *word = answers_.front().text;
  if (text) *text = answers_.front().answer_text;
  answers_.pop_front();
  return true;
}

// ---------------------------------------------------------------------------
// The host's own interface

void HeadlessHost::SetMenuBar(const MenuBar* bar) {
  ++menu_bar_sets_;
  menu_shown_ = bar != nullptr;
  if (bar) menu_bar_ = *bar;
}

bool HeadlessHost::SetFullScreen(bool on) {
  if (on && !full_screen_available_) return false;
  if (full_screen_ != on) ++full_screen_switches_;
  full_screen_ = on;
  return true;
}

namespace {

DialogControl* FirstOfKind(DialogSpec& spec, DialogControl::Kind kind) {
  for (DialogControl& c : spec.controls)
    if (c.kind == kind) return &c;
  return nullptr;
}

DialogControl* ControlById(DialogSpec& spec, int id) {
  for (DialogControl& c : spec.controls)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

// Answers, in the order they come: "text"/"tab" put the string into the
// first edit field and press the first button (or close the dialog when it
// has none), "type" only types it; "slider ID VALUE" and "choice ID INDEX"
// move a control (the engine sees the change at once); "button ID" presses
// that button; "ok" and "yes" press the first button (or close); "cancel",
// "no" and "escape" are Escape. The dialog waits for its answers on the
// virtual clock, with the window timer running; when no answer is queued
// and no event is left to come, it is closed with Escape (then with its
// first button) so that a run never hangs in a dialog.
void HeadlessHost::RunDialog(DialogSpec& spec, const DialogHandlers& handlers) {
  OnTime(clock_.Now64());
  dialogs_opened_.push_back(spec);
  ++modal_depth_;
  struct Depth {
    int* d;
    ~Depth() { --*d; }
  } depth{&modal_depth_};
  auto press = [&](int id) { return handlers.on_button ? handlers.on_button(spec, id) : true; };
  auto first_button = [&]() -> int {
    const DialogControl* b = FirstOfKind(spec, DialogControl::Kind::Button);
    return b ? b->id : kDialogEscape;
  };
  auto changed = [&](int id) {
    if (handlers.on_change) handlers.on_change(spec, id);
  };
  uint64_t last_timer = clock_.Now64();
  for (;;) {
    if (!answers_.empty()) {
      const ScriptedEvent a = answers_.front();
      answers_.pop_front();
      const std::string& w = a.text;
      bool closed = false;
      if (w == "text" || w == "tab" || w == "type") {
        if (DialogControl* edit = FirstOfKind(spec, DialogControl::Kind::Edit)) {
          edit->text = a.answer_text;
          changed(edit->id);
        }
        if (w != "type") closed = press(first_button());
      } else if (w == "slider" || w == "choice") {
        if (DialogControl* c = ControlById(spec, a.value)) {
          if (c->enabled) {
            if (w == "slider") c->value = std::clamp(a.answer_value, std::min(c->min, c->max), std::max(c->min, c->max));
            else if (a.answer_value >= 0 && a.answer_value < static_cast<int>(c->choices.size())) c->value = a.answer_value;
            changed(c->id);
          }
        }
      } else if (w == "button") {
        closed = press(a.value);
      } else if (w == "ok" || w == "yes") {
        closed = press(first_button());
      } else {
        closed = press(kDialogEscape);
      }
      if (closed) break;
      continue;
    }
    if (next_event_ >= events_.size() && auto_click_ms_ == 0) {
      if (!press(kDialogEscape) && first_button() != kDialogEscape) press(first_button());
      break;
    }
    clock_.SleepMs(1);
    if (clock_.Now64() - last_timer >= 30) {
      last_timer = clock_.Now64();
      if (handlers.on_timer) handlers.on_timer();
    }
  }
  dialogs_closed_.push_back(spec);
}

bool HeadlessHost::BeginTextField(const TextFieldSpec& spec) {
  text_fields_.push_back(spec);
  field_active_ = true;
  field_text_ = spec.text;
  return true;
}

// Answers of the text field: "text STRING" (typed, then Enter), "tab
// STRING" (typed, then Tab), "type STRING" (typed only), "escape" and "ok"
// (Enter). Other answers wait for their message box. With no answer queued
// and no event left to come, the input ends with Enter.
TextFieldEnd HeadlessHost::PollTextField(std::string* text) {
  OnTime(clock_.Now64());
  TextFieldEnd end = TextFieldEnd::None;
  if (field_active_ && !answers_.empty()) {
    const ScriptedEvent& a = answers_.front();
    const std::string& w = a.text;
    bool used = true;
    if (w == "text") {
      field_text_ = a.answer_text;
      end = TextFieldEnd::Enter;
    } else if (w == "tab") {
      field_text_ = a.answer_text;
      end = TextFieldEnd::Tab;
    } else if (w == "type") {
      field_text_ = a.answer_text;
    } else if (w == "ok") {
      end = TextFieldEnd::Enter;
    } else if (w == "escape") {
      // Escape empties a field that holds text and ends an empty one.
      if (field_text_.empty()) end = TextFieldEnd::Escape;
      else field_text_.clear();
    } else {
      used = false;
    }
    if (used) answers_.pop_front();
  } else if (field_active_ && answers_.empty() && next_event_ >= events_.size() && auto_click_ms_ == 0) {
    // Nothing can type or click any more: the field is left as it stands.
    end = TextFieldEnd::Enter;
  }
  if (text) *text = field_text_;
  return end;
}

}  // namespace tvl
