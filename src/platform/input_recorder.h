// Input recording (--record FILE): a host in front of another that writes
// the player's input as an event script, which a headless run
// (--headless --events FILE) replays to the same end.
//
// The recorded run keeps the game's time as the headless host does: a
// virtual clock that moves only when the engine sleeps, pumps an empty
// queue or walks, here paced so that it follows the wall clock. Input is
// taken from the window only when that clock moves and is stamped with its
// time; events are queued, dropped and taken exactly as the headless host
// does with its event script, the 30 ms timer ticks on the same clock, and
// sounds answer "playing?" from the same record of calls. Both runs
// therefore see the same events at the same statements.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/headless_host.h"
#include "platform/host.h"
#include "platform/input_queue.h"
#include "platform/recording_audio.h"

namespace tvl {

class InputRecorder final : public Host {
 public:
  // inner: the window host the player uses (it stays owned by the caller).
  InputRecorder(Host& inner, std::string path);
  ~InputRecorder() override;
  // Creates the file (with its header); false with the reason.
  bool Start(std::string* error);
  // Writes what is still buffered.
  void Flush();
  // Scripted input played as if the player gave it (an event script, as the
  // headless host reads it); recorded like the player's own.
  void SetFeed(std::vector<ScriptedEvent> events);

  Clock& clock() override { return clock_; }
  bool IsHeadless() const override { return inner_.IsHeadless(); }
  bool Open(int width, int height, std::string* error) override;
  void Show() override { inner_.Show(); }
  void SetScreenSize(int width, int height) override;
  void SetTitle(const std::string& utf8) override { inner_.SetTitle(utf8); }
  bool PollEvent(HostEvent* ev) override;
  bool PeekQueued(EventKind kind) override;
  bool DropQueued(EventKind kind) override;
  void DropAllQueued(EventKind kind) override;
  bool TakeUrgent(HostEvent* ev) override;
  bool IsKeyDown(Key key) override;
  void GetPointer(int* x, int* y) override;
  void SetPointer(int x, int y) override;
  bool IsLeftButtonDown() override { return input_.IsLeftButtonDown(); }
  void SetPointerImage(const Surface* image, int hot_x, int hot_y) override {
    inner_.SetPointerImage(image, hot_x, hot_y);
  }
  void StartTimer(uint32_t period_ms) override;
  void StopTimer() override { timer_period_ = 0; }
  void Present(const Surface& display, const Rect& area) override { inner_.Present(display, area); }
  bool DefersFrames() const override { return inner_.DefersFrames(); }
  void PresentDeferred(FrameSource* src, const Rect& area) override { inner_.PresentDeferred(src, area); }
  void ResolveDeferred() override { inner_.ResolveDeferred(); }
  bool WindowPicture(Surface* out) override { return inner_.WindowPicture(out); }
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgKind kind, MsgIcon icon) override;
  // A controller cannot be replayed: the recorded run has none.
  Audio* audio() override;

 private:
  class PlayingAudio;
  // The clock moved to `now`: take the window's input, tick the timer, keep pace.
  void OnTime(uint64_t now);
  // Turns a window event into event-script lines and queues what they
  // stand for (as the headless host would deliver them).
  void Take(const HostEvent& ev, uint64_t now);
  // The feed's events due by now, as the window would report them.
  void TakeFeed(uint64_t now);
  void Queue(const HostEvent& ev) { input_.Push(ev); }
  void Line(uint64_t now, const std::string& text);
  void Pace(uint64_t now);

  Host& inner_;
  std::string path_;
  std::string pending_;  // lines not yet written
  bool failed_ = false;
  VirtualClock clock_;
  RecordingAudio answers_{clock_};
  std::unique_ptr<PlayingAudio> audio_;
  InputQueue input_;
  std::vector<HostEvent> taken_;  // window events of this clock step
  std::vector<ScriptedEvent> feed_;
  size_t next_feed_ = 0;
  std::deque<std::string> feed_answers_;
  uint32_t timer_period_ = 0;
  uint64_t next_timer_ = 0;
  bool in_time_ = false;
  int64_t wall_base_ns_ = 0;  // wall time of virtual time 0 (moved on after a long stall)
};

}  // namespace tvl
