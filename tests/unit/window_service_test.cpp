// The window stays alive while a script runs without waiting: close
// requests are honoured from a wait-free loop and from long screen shakes,
// on the virtual clock (which serving never moves) and on a real clock; the
// shakes show at most one frame per millisecond of their time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/engine_run.h"
#include "engine_harness.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/os.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

ScriptRun Game(const std::string& body, RunConfig cfg = {}) {
  return RunScriptWith("*define\ngame\n*start\n" + body + "\nend\n", cfg);
}

const std::pair<std::string, std::string> kQuitQuestion{"退出确认", "要退出游戏吗？"};

TEST(WindowService, CloseDuringLoopsWithoutWaits) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"goto loop", "*l\ninc %1\ngoto *l"},
      {"for loop with step 0", "for %2=1 to 2 step 0\ninc %1\nnext"},
      {"long shake", "inc %1\nquakex 10,1000000"},
      {"endless 1 ms shakes", "*l\ninc %1\nquakey 2147483647,1\ngoto *l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunConfig cfg;
    cfg.events = "3000 close\n";
    ScriptRun run = Game(c.body, cfg);
    EXPECT_EQ(run.exit_code, 0) << run.error_message;  // the question is answered yes
    EXPECT_GT(run.num(1), 0);
    ASSERT_EQ(run.host->message_log().size(), 1u);
    EXPECT_EQ(run.host->message_log()[0], kQuitQuestion);
    // Served within 50 ms of virtual time (plus the statements of one check).
    const uint64_t now = static_cast<VirtualClock&>(run.host->clock()).Now64();
    EXPECT_GE(now, 3000u);
    EXPECT_LE(now, 3000u + kServeWindowMs + 1);
  }
}

TEST(WindowService, ServingLeavesVirtualTimeAndOtherInputAlone) {
  // The same loop with a close answered "no" mid-way, and without it: the
  // loop ends at the same virtual time, and the click made meanwhile is
  // still queued for a later wait.
  const std::string body = "resettimer\nfor %1=1 to 300000\nnext\ngettimer %2";
  ScriptRun plain = Game(body);
  ASSERT_EQ(plain.exit_code, 0) << plain.error_message;
  RunConfig served;
  served.events = "600 close\n600 answer no\n620 click 5 5\n";
  served.max_ms = 600000;
  ScriptRun run = Game(body, served);
  EXPECT_EQ(run.exit_code, 0) << run.error_message;
  EXPECT_GT(plain.num(2), 100);
  EXPECT_EQ(run.num(2), plain.num(2));
  EXPECT_EQ(run.host->message_log().size(), 1u);
  EXPECT_TRUE(run.host->PeekQueued(EventKind::LeftUp));
}

TEST(WindowService, ShakesShowAtMostOneFramePerMillisecond) {
  struct Case {
    const char* body;
    int32_t ms;  // virtual time the shake takes
  };
  const Case cases[] = {
      {"quakex 2,320", 320},    // 32 frames of 10 ms, as ever
      {"quakey 1,16", 16},      // 16 frames of 1 ms
      {"quakex 10000,500", 500},  // 160000 frames: 500 of them, 1 ms each
      {"quakey 5,40", 40},      // 80 frames in 40 ms: 40 of them
      {"quakex 3,0", 0},        // one frame, no time
      {"quakey 2147483647,1", 1},
      {"quakex 0,1000", 0},     // no amplitude: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptRun run = Game(std::string("resettimer\n") + c.body + "\ngettimer %1");
    ASSERT_EQ(run.exit_code, 0) << run.error_message;
    EXPECT_EQ(run.num(1), c.ms);
  }
}

TEST(WindowService, TimeLimitEndsEndlessShakes) {
  for (const char* body : {"*l\nquakey 2147483647,1\ngoto *l", "quakey 2147483647,2147483647",
                           "quakex 10000,2147483647"}) {
    SCOPED_TRACE(body);
    RunConfig cfg;
    cfg.max_ms = 3000;
    const auto start = std::chrono::steady_clock::now();
    ScriptRun run = Game(body, cfg);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exit_code, 3) << run.error_message;
    EXPECT_LT(took, std::chrono::seconds(20));
  }
}

// A window host on the real clock: the player closes the window 300 ms
// after it is shown. Counts how often the engine looks for urgent events.
class ClosingHost final : public Host {
 public:
  Clock& clock() override { return clock_; }
  bool IsHeadless() const override { return false; }
  bool Open(int, int, std::string*) override { return true; }
  void Show() override { shown_at_ = clock_.NowMs(); shown_ = true; }
  void SetScreenSize(int, int) override {}
  void SetTitle(const std::string&) override {}
  bool PollEvent(HostEvent*) override { return false; }
  bool PeekQueued(EventKind) override { return false; }
  bool DropQueued(EventKind) override { return false; }
  void DropAllQueued(EventKind) override {}
  bool TakeUrgent(HostEvent* ev) override {
    ++looks_;
    if (!shown_ || closed_ || clock_.NowMs() - shown_at_ < 800) return false;
    closed_ = true;
    closed_at_ = clock_.NowMs();
    ev->kind = EventKind::Close;
    return true;
  }
  bool IsKeyDown(Key) override { return false; }
  void GetPointer(int* x, int* y) override { *x = *y = 0; }
  void SetPointer(int, int) override {}
  void StartTimer(uint32_t) override {}
  void StopTimer() override {}
  void Present(const Surface&, const Rect&) override {}
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgKind, MsgIcon) override {
    asked_.emplace_back(title, text);
    answered_at_ = clock_.NowMs();
    return MsgAnswer::Yes;
  }

  RealClock clock_;
  bool shown_ = false, closed_ = false;
  uint32_t shown_at_ = 0, closed_at_ = 0, answered_at_ = 0;
  int looks_ = 0;
  std::vector<std::pair<std::string, std::string>> asked_;
};

TEST(WindowService, RealClockWindowIsServedDuringALoop) {
  const std::string dir = MakePrivateTempDir();
  ASSERT_TRUE(WriteHostFile(dir + "/0.txt", "*define\ngame\n*start\n*l\ninc %1\ngoto *l\n"));
  ClosingHost host;
  Engine e;
  StartOptions opt;
  opt.game_dir = dir;
  opt.code_page = CodePage::Sjis;
  PrepareEngine(e, host, opt);
  e.temp_dir = dir + "/.tmp";
  e.options.quiet_errors = true;
  const int code = RunToEnd(e);
  RemoveTree(dir);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(host.closed_);
  ASSERT_EQ(host.asked_.size(), 1u);
  EXPECT_EQ(host.asked_[0], kQuitQuestion);
  EXPECT_GT(e.vars.num[1], 0);
  // The close was taken at once, and the host was asked about every 50 ms,
  // not at every statement (the start-up sleep takes 500 ms of the time).
  EXPECT_LE(host.answered_at_ - host.closed_at_, 50u);
  const uint32_t ran = host.closed_at_ - host.shown_at_;
  EXPECT_GE(ran, 800u);
  EXPECT_LE(host.looks_, static_cast<int>(ran / kServeWindowMs) + 5);
  EXPECT_GE(host.looks_, 2);
}

}  // namespace
}  // namespace tvl
