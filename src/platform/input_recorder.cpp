/*
 * Feeds the engine from its own queue while writing the same input as script lines, with the
 * virtual clock driving both. Each clock move calls OnTime, which drains the inner host, adds feed
 * events that are due, merges in timer ticks and ends in Pace, which sleeps until the wall clock
 * catches up. Take is where one event becomes both a line and queued events, so the two must be
 * changed together. Lines gather in pending_ until Flush appends them; Start has to come first, as
 * it writes the header.
 */
#include "platform/input_recorder.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "platform/files.h"
#include "platform/signals.h"

namespace tvl {

namespace {

// A steady clock has no meaningful zero and does not jump when the system time is set, so only
// differences between two readings are used.
int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The longest the game's clock may lag the wall clock before it stops
// catching up: after a modal box or a slow load, the game goes on at its
// own pace instead of racing through the time it missed.
constexpr int64_t kMaxLagMs = 100;

}  // namespace

// Sounds play on the window's device; whether one is still playing is
// answered from the record of calls on the game's clock, as in the replay.
class InputRecorder::PlayingAudio final : public Audio {
 public:
  PlayingAudio(Audio* device, RecordingAudio& answers) : device_(device), answers_(answers) {}
  // The result comes from the record alone: a device that fails to open leaves the game with the
  // same answer and merely plays nothing.
  bool Open() override {
    if (device_ && !device_->IsOpen()) device_->Open();
    return answers_.Open();
  }
  bool IsOpen() const override { return answers_.IsOpen(); }
  // The device's own load error is thrown away; the game sees only the result and error text of
  // the record, so behaviour does not depend on the sound hardware.
  bool Load(int ch, const std::string& path, std::string* error) override {
    if (device_ && device_->IsOpen()) {
      std::string ignored;
      device_->Load(ch, path, &ignored);
    }
    return answers_.Load(ch, path, error);
  }
  void Play(int ch, bool loop) override {
    if (device_ && device_->IsOpen()) device_->Play(ch, loop);
    answers_.Play(ch, loop);
  }
  void PlayAfter(int ch, int after, bool loop) override {
    if (device_ && device_->IsOpen()) device_->PlayAfter(ch, after, loop);
    answers_.PlayAfter(ch, after, loop);
  }
  void Stop(int ch) override {
    if (device_ && device_->IsOpen()) device_->Stop(ch);
    answers_.Stop(ch);
  }
  void SetLevel(int ch, int level) override {
    if (device_ && device_->IsOpen()) device_->SetLevel(ch, level);
    answers_.SetLevel(ch, level);
  }
  bool Playing(int ch) override { return answers_.Playing(ch); }
  bool Loaded(int ch) override { return answers_.Loaded(ch); }
  bool AnyLoaded() override { return answers_.AnyLoaded(); }
  bool LoadMusic(const std::string& path, std::string* error) override {
    if (device_ && device_->IsOpen()) {
      std::string ignored;
      device_->LoadMusic(path, &ignored);
    }
    return answers_.LoadMusic(path, error);
  }
  void PlayMusic(bool loop, double loop_start) override {
    if (device_ && device_->IsOpen()) device_->PlayMusic(loop, loop_start);
    answers_.PlayMusic(loop, loop_start);
  }
  void StopMusic() override {
    if (device_ && device_->IsOpen()) device_->StopMusic();
    answers_.StopMusic();
  }
  void SetMusicLevel(int level) override {
    if (device_ && device_->IsOpen()) device_->SetMusicLevel(level);
    answers_.SetMusicLevel(level);
  }
  bool MusicPlaying() override { return answers_.MusicPlaying(); }

 private:
  Audio* device_;
  RecordingAudio& answers_;
};

// From here on every clock move runs OnTime. The wall base set here holds until Open sets it anew.
InputRecorder::InputRecorder(Host& inner, std::string path) : inner_(inner), path_(std::move(path)) {
  clock_.SetObserver([this](uint64_t now) { OnTime(now); });
  wall_base_ns_ = WallNs();
}

// TakeFeed stops at the first event that is not yet due, so the list has to be in time order. The
// stable sort keeps events of equal time in the order they were given.
void InputRecorder::SetFeed(std::vector<ScriptedEvent> events) {
  feed_.clear();
  for (ScriptedEvent& ev : events)
    if (ev.type != ScriptedEvent::Type::EndSnapshot) feed_.push_back(std::move(ev));
  std::stable_sort(feed_.begin(), feed_.end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.time < b.time; });
  next_feed_ = 0;
}

// Due events are appended to taken_ behind the window's own, so both pass through Take and get
// recorded alike. Answers and snapshots are handled on the spot and never enter that list.
void InputRecorder::TakeFeed(uint64_t now) {
  using T = ScriptedEvent::Type;
  while (next_feed_ < feed_.size() && feed_[next_feed_].time <= now) {
    const ScriptedEvent& ev = feed_[next_feed_++];
    auto put = [&](EventKind kind) {
      HostEvent h;
      h.kind = kind;
      h.x = ev.x;
      h.y = ev.y;
      h.key = ev.key;
      h.ch = ev.ch;
      h.menu_id = ev.value;
      h.wheel = ev.value;
      taken_.push_back(h);
    };
    switch (ev.type) {
      case T::Click: put(EventKind::MouseMove), put(EventKind::LeftDown), put(EventKind::LeftUp); break;
      case T::RClick: put(EventKind::MouseMove), put(EventKind::RightDown), put(EventKind::RightUp); break;
      case T::Move: put(EventKind::MouseMove); break;
      case T::Press: put(EventKind::MouseMove), put(EventKind::LeftDown); break;
      case T::Release: put(EventKind::MouseMove), put(EventKind::LeftUp); break;
      case T::Wheel: put(EventKind::Wheel); break;
      // One key entry becomes press, character and release. The character is there only for
      // letters (lower case), digits, space and Enter (13); for instance the key D0 + 7 gives '7',
      // while an arrow key gives no Char event.
      case T::Key: {
        put(EventKind::KeyDown);
        const int i = static_cast<int>(ev.key);
        uint32_t c = 0;
        if (ev.key >= Key::A && ev.key <= Key::Z) c = 'a' + (i - static_cast<int>(Key::A));
        else if (ev.key >= Key::D0 && ev.key <= Key::D9) c = '0' + (i - static_cast<int>(Key::D0));
        else if (ev.key == Key::Space) c = ' ';
        else if (ev.key == Key::Enter) c = 13;
        if (c) {
          HostEvent h;
          h.kind = EventKind::Char;
          h.ch = c;
          taken_.push_back(h);
        }
        put(EventKind::KeyUp);
        break;
      }
      case T::KeyDown: put(EventKind::KeyDown); break;
      case T::KeyUp: put(EventKind::KeyUp); break;
      case T::Char: put(EventKind::Char); break;
      case T::Menu: put(EventKind::Menu); break;
      case T::Close: put(EventKind::Close); break;
      // Answers wait in a list of their own until MessageBox asks for one, whatever events are
      // queued by then.
      case T::Answer: feed_answers_.push_back(ev.text); break;
      case T::Snapshot: {
        Surface shown;
        std::string error;
        if (!inner_.WindowPicture(&shown) || !WriteBmp24(ev.text, shown, &error))
          std::fprintf(stderr, "snapshot: cannot write %s: %s\n", ev.text.c_str(), error.c_str());
        break;
      }
      case T::EndSnapshot: break;
      case T::DebugStep: break;  // in a window the debug window's own check box decides
    }
  }
}

// The observer holds this object's address, so it is removed before the members go away; then the
// remaining lines are written.
InputRecorder::~InputRecorder() {
  clock_.SetObserver(nullptr);
  Flush();
}

bool InputRecorder::Start(std::string* error) {
  std::string why;
  const std::string header =
      "# Input recorded by torvellan --record, on the game's clock (ms).\n"
      "# Replay: torvellan --headless --events THIS_FILE GAME_DIR\n";
  if (!WriteHostFile(path_, header, &why)) {
    if (error) *error = "--record: cannot write " + path_ + ": " + why;
    return false;
  }
  return true;
}

// Line(1200, "move 10 20") adds "1200 move 10 20" and a line end to the buffer; nothing reaches
// the file before Flush.
void InputRecorder::Line(uint64_t now, const std::string& text) {
  pending_ += std::to_string(now) + " " + text + "\n";
}

// The first failed write sets failed_, after which lines are discarded, so the failure is reported
// once and the buffer cannot grow. An empty path discards them too.
void InputRecorder::Flush() {
  if (path_.empty() || failed_) pending_.clear();
  if (pending_.empty()) return;
  std::string why;
  if (!AppendHostFile(path_, pending_, &why)) {
    ReportWriteFailure(path_, why);
    failed_ = true;
  }
  pending_.clear();
}

Audio* InputRecorder::audio() {
  if (!audio_) audio_ = std::make_unique<PlayingAudio>(inner_.audio(), answers_);
  return audio_.get();
}

// Sets the base so that wall and game time agree at this moment. With the clock at 250 ms the base
// lies 250 ms in the past, and time spent before opening does not count as lag.
bool InputRecorder::Open(int width, int height, std::string* error) {
  wall_base_ns_ = WallNs() - static_cast<int64_t>(clock_.Now64()) * 1000000;
  return inner_.Open(width, height, error);
}

void InputRecorder::SetScreenSize(int width, int height) { inner_.SetScreenSize(width, height); }

// Button events queue a move to their place first, so the reader finds the pointer there before
// the button changes, just as TakeFeed expands a click. For a live click the script gets a press
// line and a release line.
void InputRecorder::Take(const HostEvent& ev, uint64_t now) {
  HostEvent h = ev;
  auto at = [&](const char* name) { Line(now, std::string(name) + " " + std::to_string(ev.x) + " " + std::to_string(ev.y)); };
  auto mouse = [&](EventKind kind) {
    HostEvent m;
    m.kind = kind;
    m.x = ev.x;
    m.y = ev.y;
    Queue(m);
  };
  switch (ev.kind) {
    case EventKind::MouseMove:
      at("move");
      mouse(EventKind::MouseMove);
      break;
    case EventKind::LeftDown:
      at("press");
      mouse(EventKind::MouseMove);
      mouse(EventKind::LeftDown);
      break;
    case EventKind::LeftUp:
      at("release");
      mouse(EventKind::MouseMove);
      mouse(EventKind::LeftUp);
      break;
    case EventKind::RightDown:
      break;  // the event script has the whole right click, at its release
    case EventKind::RightUp:
      at("rclick");
      mouse(EventKind::MouseMove);
      mouse(EventKind::RightDown);
      mouse(EventKind::RightUp);
      break;
    case EventKind::Wheel:
      Line(now, "wheel " + std::to_string(ev.wheel));
      // The script line carries no position, so none is queued either; InputQueue fills in the
      // pointer's place when the event is read.
      h.x = h.y = 0;
      Queue(h);
      break;
    case EventKind::KeyDown:
    case EventKind::KeyUp:
      // An unknown key has no name to write, so it is not queued either; otherwise the game would
      // see input that the script lacks.
      if (ev.key == Key::Unknown) break;
      Line(now, std::string(ev.kind == EventKind::KeyDown ? "keydown " : "keyup ") + KeyName(ev.key));
      Queue(h);
      break;
    case EventKind::Char:
      // Visible ASCII is written as itself, the rest as a number: 'a' gives "char a", a space
      // "charcode 32" and '#' "charcode 35".
      if (ev.ch >= 0x21 && ev.ch <= 0x7e && ev.ch != '#')
        Line(now, std::string("char ") + static_cast<char>(ev.ch));
      else
        Line(now, "charcode " + std::to_string(ev.ch));
      Queue(h);
      break;
    case EventKind::Menu:
      Line(now, "menu " + std::to_string(ev.menu_id));
      Queue(h);
      break;
    case EventKind::Close:
      Line(now, "close");
      Queue(h);
      break;
    default:
      break;
  }
}

// Compares both clocks in milliseconds since the base. With the game at 500 and the wall at 700
// the lag is 200, so the base moves on by 100 and a lag of 100 remains to be caught up. With the
// game at 530 and the wall at 500 it sleeps 30 ms.
void InputRecorder::Pace(uint64_t now) {
  const int64_t wall_ms = (WallNs() - wall_base_ns_) / 1000000;
  const int64_t game_ms = static_cast<int64_t>(now);
  if (wall_ms > game_ms + kMaxLagMs) {
    wall_base_ns_ += (wall_ms - game_ms - kMaxLagMs) * 1000000;
    return;
  }
  if (game_ms <= wall_ms) return;
  const int64_t ms = game_ms - wall_ms;
  // An interrupted nanosleep stores the remaining time back into left, so the loop sleeps only
  // what is missing and looks for a shutdown request after each signal.
  struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) CheckShutdownSignal();
}

// Calls made below may move the clock again; the flag makes such a nested call return at once,
// which keeps taken_ from being changed while it is being walked. Leave clears the flag on every
// way out.
void InputRecorder::OnTime(uint64_t now) {
  if (in_time_) return;
  CheckShutdownSignal();
  in_time_ = true;
  struct Leave {
    bool* flag;
    ~Leave() { *flag = false; }
  } leave{&in_time_};

  // What the window has now, stamped with this moment of the game's clock.
  taken_.clear();
  HostEvent ev;
  while (inner_.PollEvent(&ev)) {
    // Repainting is answered here from the window's last picture. It is not input, so it is
    // neither recorded nor queued.
    if (ev.kind == EventKind::Paint) {
      Surface shown;
      if (inner_.WindowPicture(&shown) && shown.Valid()) inner_.Present(shown, Rect{0, 0, shown.width, shown.height});
      continue;
    }
    if (ev.kind == EventKind::Timer) continue;  // the timer ticks on the game's clock below
    // Of pointer moves in a row only the last one counts.
    if (ev.kind == EventKind::MouseMove && !taken_.empty() && taken_.back().kind == EventKind::MouseMove)
      taken_.back() = ev;
    else
      taken_.push_back(ev);
  }
  TakeFeed(now);
  // The same order as the headless host: timer ticks before now, then the
  // events of now, then a tick due now.
  constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  size_t next = 0;
  for (;;) {
    const uint64_t t_event = next < taken_.size() ? now : kNever;
    const uint64_t t_timer = timer_period_ ? next_timer_ : kNever;
    const uint64_t t = std::min(t_event, t_timer);
    if (t == kNever || t > now) break;
    // On a tie the event goes first, which puts a tick due exactly now behind the events of now.
    if (t_event == t) {
      Take(taken_[next++], now);
    } else {
      // At most one tick waits in the queue; further ones are merged into it while the due time
      // still moves on.
      if (!input_.Has(EventKind::Timer)) {
        HostEvent h;
        h.kind = EventKind::Timer;
        Queue(h);
      }
      next_timer_ += timer_period_;
      // Skips the periods already missed and keeps the rhythm. With a period of 30, a tick due at
      // 60 and now at 200, the due time becomes 90, then gains (110 / 30 + 1) * 30 = 120 and ends
      // at 210.
      if (next_timer_ <= now) next_timer_ += ((now - next_timer_) / timer_period_ + 1) * timer_period_;
    }
  }
  if (!taken_.empty()) Flush();
  Pace(now);
}

// Polling an empty queue costs one millisecond of game time. That move runs OnTime, which may fill
// the queue before Pop looks, so a loop that only polls still receives input and ticks.
bool InputRecorder::PollEvent(HostEvent* ev) {
  if (input_.empty()) clock_.Advance(1);
  return input_.Pop(ev);
}

bool InputRecorder::PeekQueued(EventKind kind) { return input_.Has(kind); }

bool InputRecorder::DropQueued(EventKind kind) { return input_.DropFirst(kind); }

void InputRecorder::DropAllQueued(EventKind kind) { input_.DropAll(kind); }

// Only a close request may overtake events that are still waiting.
bool InputRecorder::TakeUrgent(HostEvent* ev) { return input_.TakeFirst({EventKind::Close}, ev); }

bool InputRecorder::IsKeyDown(Key key) { return input_.IsKeyDown(key); }

void InputRecorder::GetPointer(int* x, int* y) { input_.GetPointer(x, y); }

// As in the headless host, moving the pointer queues a move to the new place.
void InputRecorder::SetPointer(int x, int y) {
  input_.WarpPointer(x, y);
  inner_.SetPointer(x, y);
}

// The first tick comes a full period from now. A period of 0 means no timer, which also keeps
// OnTime from dividing by zero.
void InputRecorder::StartTimer(uint32_t period_ms) {
  timer_period_ = period_ms;
  next_timer_ = clock_.Now64() + period_ms;
}

MsgAnswer InputRecorder::MessageBox(const std::string& title, const std::string& text, MsgKind kind, MsgIcon icon) {
  // Error reports are shown only in a window, never to a headless run: they
  // take no answer, neither from the feed nor for the replay.
  if (kind == MsgKind::Ok && icon == MsgIcon::Error) return inner_.MessageBox(title, text, kind, icon);
  MsgAnswer a;
  if (!feed_answers_.empty()) {
    // The scripted player answers, as in a headless run.
    const bool positive = feed_answers_.front() == "yes" || feed_answers_.front() == "ok" ||
                          feed_answers_.front() == "text";
    feed_answers_.pop_front();
    // A box with only an OK button gives Ok whatever the word was. Elsewhere "no" or an unlisted
    // word gives No for a yes/no box and Cancel for the others.
    a = kind == MsgKind::Ok ? MsgAnswer::Ok
        : kind == MsgKind::YesNo ? (positive ? MsgAnswer::Yes : MsgAnswer::No)
                                 : (positive ? MsgAnswer::Ok : MsgAnswer::Cancel);
  } else {
    a = inner_.MessageBox(title, text, kind, icon);
  }
  const char* word = a == MsgAnswer::Yes ? "yes" : a == MsgAnswer::No ? "no" : a == MsgAnswer::Cancel ? "cancel" : "ok";
  // Recorded for scripted and real answers alike, so a replay finds one answer for each box that
  // asks for one.
  Line(clock_.Now64(), std::string("answer ") + word);
  Flush();
  // The box held the wall clock; the game's clock does not race after it.
  Pace(clock_.Now64());
  return a;
}

}  // namespace tvl
