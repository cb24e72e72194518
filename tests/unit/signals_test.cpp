// A shutdown signal received while a game runs ends it in order: the exit
// code is 128 + the signal and the exit writes happen.
#include <gtest/gtest.h>
#include <signal.h>

#include "engine_harness.h"
#include "platform/signals.h"

namespace tvl {
namespace {

TEST(ShutdownSignal, EndsABusyLoopInOrder) {
  InstallShutdownSignals();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    test::RunConfig cfg;
    // Without the signal the loop would end at the time limit (exit 3).
    // The signal comes when the text line is shown; the handler only
    // records it, and the loop after the line notices it.
    cfg.setup = [sig](Engine& e) { e.text_output = [sig](Engine&, const std::string&) { raise(sig); }; };
    test::ScriptRun r = test::RunScriptWith(
        "*define\nkidokuskip\ngame\n*start\nmov %1,7\nテスト\nmov %3,1\n*l\ninc %2\ngoto *l\n", cfg);
    EXPECT_EQ(r.exit_code, 128 + sig) << r.error_message;
    EXPECT_EQ(r.num(1), 7);
    EXPECT_EQ(r.num(3), 1);
    EXPECT_GT(r.num(2), 0);
    EXPECT_FALSE(r.file("kidoku.dat").empty());
    ClearShutdownSignalForTest();
  }
  // Without a signal nothing is thrown.
  EXPECT_EQ(PendingShutdownSignal(), 0);
  EXPECT_NO_THROW(CheckShutdownSignal());
}

}  // namespace
}  // namespace tvl
