// The headless host: no display, a virtual clock, input from an event script,
// presented frames kept in memory and written as BMP files on request.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/input_queue.h"
#include "platform/recording_audio.h"

namespace tvl {

// One line of the event script.
struct ScriptedEvent {
  enum class Type {
    Click, RClick, Move, Press, Release, Wheel, Key, KeyDown, KeyUp, Char, Menu, Close,
    Answer, Snapshot, EndSnapshot, DebugStep
  };
  uint64_t time = 0;
  Type type = Type::Click;
  int x = 0, y = 0;
  int value = 0;      // wheel delta, menu id, the control id of an answer; debugstep 1/0
  Key key = Key::Unknown;
  uint32_t ch = 0;
  // Snapshot file; answer word: "yes", "no", "ok", "cancel", "escape", "text",
  // "tab", "type", "slider", "choice", "button".
  std::string text;
  std::string answer_text;  // the STRING of "answer text|tab|type STRING"
  int answer_value = 0;     // the VALUE of "answer slider ID VALUE" / "choice ID INDEX"
  int line = 0;
};

// Parses an event script; on a malformed line returns false with
// "events:LINE: reason" in *error.
bool ParseEventScript(const std::string& text, std::vector<ScriptedEvent>* out,
                      std::string* error);

// Writes a 24-bit bottom-up BMP of the surface.
bool WriteBmp24(const std::string& path, const Surface& s, std::string* error = nullptr);

class HeadlessHost final : public Host {
 public:
  HeadlessHost();
  ~HeadlessHost() override;

  // Configuration (before the run).
  bool LoadEvents(const std::string& path, std::string* error);
  void SetEvents(std::vector<ScriptedEvent> events);
  // A left click at the screen centre every period_ms from now (0: off).
  void SetAutoClick(uint32_t period_ms) {
    auto_click_ms_ = period_ms;
    next_auto_click_ = clock_.Now64() + period_ms;
  }
  void SetMaxMs(uint64_t ms) { max_ms_ = ms; }
  // Ends the run like the time limit once the walker has run about
  // ticks * 1000 statements (the clock's statement ticks; 0: no limit).
  void SetMaxStatementTicks(uint64_t ticks) { max_statement_ticks_ = ticks; }

  // Writes the "end snapshot" files (called at the end of the run).
  void WriteEndSnapshots();
  // What the window shows: the picture last presented to it.
  const Surface& window_picture() {
    ResolveDeferred();
    return window_;
  }
  // Off: every deferred frame is drawn as it is presented (for comparing).
  void SetDeferFrames(bool on) { defer_frames_ = on; }
  // Queued answers not yet used, and the message boxes shown (title, text).
  const std::vector<std::pair<std::string, std::string>>& message_log() const { return messages_; }
  const std::string& title() const { return title_; }
  size_t pending_answers() const { return answers_.size(); }
  // For input dialogs: takes the next queued answer if it is a "text" answer.
  bool NextTextAnswer(std::string* text);
  // Takes the next queued answer of any kind: *word is "yes", "no", "ok",
  // "cancel" or "text" (then *text holds its string). False when none.
  bool NextAnswer(std::string* word, std::string* text);
  // True once the run reached the --max-ms limit (no more events follow).
  bool time_limit_reached() const { return limit_reached_; }

  // Host
  Clock& clock() override { return clock_; }
  bool IsHeadless() const override { return true; }
  bool Open(int width, int height, std::string* error) override;
  void Show() override {}
  void SetScreenSize(int width, int height) override;
  void SetTitle(const std::string& utf8) override { title_ = utf8; }
  bool PollEvent(HostEvent* ev) override;
  bool PeekQueued(EventKind kind) override;
  bool DropQueued(EventKind kind) override;
  void DropAllQueued(EventKind kind) override;
  bool TakeUrgent(HostEvent* ev) override;
  bool IsKeyDown(Key key) override;
  void GetPointer(int* x, int* y) override;
  void SetPointer(int x, int y) override;
  bool IsLeftButtonDown() override { return input_.IsLeftButtonDown(); }
  void SetPointerImage(const Surface* image, int hot_x, int hot_y) override;
  // The pointer picture set last (nullptr: the standard arrow) and its hot spot.
  const Surface* pointer_image() const { return has_pointer_image_ ? &pointer_image_ : nullptr; }
  int pointer_hot_x() const { return pointer_hot_x_; }
  int pointer_hot_y() const { return pointer_hot_y_; }
  void StartTimer(uint32_t period_ms) override;
  void StopTimer() override { timer_period_ = 0; }
  void Present(const Surface& display, const Rect& area) override;
  bool DefersFrames() const override { return defer_frames_; }
  void PresentDeferred(FrameSource* src, const Rect& area) override;
  void ResolveDeferred() override;
  bool WindowPicture(Surface* out) override {
    ResolveDeferred();
    *out = window_;
    return true;
  }
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgKind kind,
                       MsgIcon icon) override;
  // The host's own interface, answered from the event script.
  void SetMenuBar(const MenuBar* bar) override;
  void RunDialog(DialogSpec& spec, const DialogHandlers& handlers) override;
  bool BeginTextField(const TextFieldSpec& spec) override;
  TextFieldEnd PollTextField(std::string* text) override;
  void SetTextFieldText(const std::string& text) override { field_text_ = text; }
  void EndTextField() override { field_active_ = false; }
  void ShowDebugWindow(bool shown) override { debug_shown_ = shown; }
  void SetDebugText(const std::string& text) override { debug_text_ = text; }
  bool DebugStepChecked() override { return debug_step_; }
  bool SetFullScreen(bool on) override;
  bool IsFullScreen() override { return full_screen_; }
  void Minimize() override { ++minimize_count_; }
  void SetScaleMode(ScaleMode mode) override { scale_mode_ = mode; }

  // What the run showed, for tests: the menu bar last given (and whether a
  // bar is on the window now), every dialog as it opened and as it closed,
  // the text fields begun, the debug window, full screen.
  const MenuBar& menu_bar() const { return menu_bar_; }
  bool menu_shown() const { return menu_shown_; }
  int menu_bar_sets() const { return menu_bar_sets_; }
  const std::vector<DialogSpec>& dialogs_opened() const { return dialogs_opened_; }
  const std::vector<DialogSpec>& dialogs_closed() const { return dialogs_closed_; }
  const std::vector<TextFieldSpec>& text_fields() const { return text_fields_; }
  bool debug_shown() const { return debug_shown_; }
  const std::string& debug_text() const { return debug_text_; }
  // Off: SetFullScreen fails, as on a display whose mode cannot be set.
  void SetFullScreenAvailable(bool on) { full_screen_available_ = on; }
  int full_screen_switches() const { return full_screen_switches_; }
  int minimize_count() const { return minimize_count_; }
  ScaleMode scale_mode() const { return scale_mode_; }
  Audio* audio() override { return external_audio_ ? external_audio_ : &audio_; }
  // Plays through another audio (a real mixer, for offline mixing and the
  // benchmarks) instead of only recording; nullptr returns to recording.
  void UseAudio(Audio* a) { external_audio_ = a; }
  // Every audio call of the run with its virtual time.
  RecordingAudio& recording_audio() { return audio_; }

 private:
  void OnTime(uint64_t now);  // delivers due events, snapshots, the time limit
  void Deliver(const ScriptedEvent& ev);
  void Queue(const HostEvent& ev);
  bool HasQueued(EventKind kind) const;

  VirtualClock clock_;
  RecordingAudio audio_{clock_};
  Audio* external_audio_ = nullptr;
  std::vector<ScriptedEvent> events_;  // sorted by time (stable)
  size_t next_event_ = 0;
  InputQueue input_;
  std::deque<ScriptedEvent> answers_;
  std::vector<std::string> end_snapshots_;
  std::vector<std::pair<std::string, std::string>> messages_;
  bool has_pointer_image_ = false;
  Surface pointer_image_;
  int pointer_hot_x_ = 0, pointer_hot_y_ = 0;
  uint32_t auto_click_ms_ = 0;
  uint64_t next_auto_click_ = 0;
  uint64_t max_ms_ = 0;  // 0: no limit
  uint64_t max_statement_ticks_ = 0;  // 0: no limit
  uint32_t timer_period_ = 0;
  uint64_t next_timer_ = 0;
  int width_ = 640, height_ = 480;
  Surface window_;
  // A frame presented but not drawn yet (nullptr: none), its area, and the
  // surface it is drawn into.
  FrameSource* deferred_ = nullptr;
  Rect deferred_area_{};
  Surface deferred_frame_;
  bool defer_frames_ = true;
  std::string title_;
  bool in_time_ = false;
  bool limit_reached_ = false;

  MenuBar menu_bar_;
  bool menu_shown_ = false;
  int menu_bar_sets_ = 0;
  int modal_depth_ = 0;  // dialogs open (message boxes inside them take only "ok")
  std::vector<DialogSpec> dialogs_opened_, dialogs_closed_;
  std::vector<TextFieldSpec> text_fields_;
  bool field_active_ = false;
  std::string field_text_;
  bool debug_shown_ = false;
  std::string debug_text_;
  bool debug_step_ = false;
  bool full_screen_ = false;
  bool full_screen_available_ = true;
  int full_screen_switches_ = 0;
  int minimize_count_ = 0;
  ScaleMode scale_mode_ = ScaleMode::Sharp;
};

}  // namespace tvl
