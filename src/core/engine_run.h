// Start-up, the script cycle and shutdown.
#pragma once
#include <string>

#include "platform/encoding.h"

#include <exception>

namespace tvl {

struct Engine;
class Host;

struct StartOptions {
  std::string game_dir;
  CodePage code_page = CodePage::Gbk;
  bool detect_code_page = false;  // guess code_page from the script at the first load
  std::string trace_text_path;
  std::string dump_vars_path;
  // Author and player aids.
  bool placeholders = false;
  bool lenient = false;
  bool author = false;
  std::string warp_label;  // as given (the script's code page is not known yet)
};

// Runs the game until it ends; returns the process exit code:
// 0 normal end, 2 script error, 3 headless time limit, 1 start-up failure,
// 128 + N after the shutdown signal N (see platform/signals.h).
int RunGame(Host& host, const StartOptions& options);

// Pieces of the cycle, usable by tests on an engine they set up themselves.
void PrepareEngine(Engine& e, Host& host, const StartOptions& options);
void RunEngine(Engine& e);
// Runs a prepared engine to its end (the top of the engine: every script
// error and exit lands here) and returns the exit code.
int RunToEnd(Engine& e);
void WriteVariableDump(Engine& e, const std::string& path);
// What WriteVariableDump writes (JSON of the non-zero and non-empty variables).
std::string VariableDumpText(const Engine& e);
// The one line shown for an exception that ended the run.
std::string DescribeFailure(const std::exception& ex);

// The message pumps: each handles at most one window event.
bool PumpSleepFirst(Engine& e);
bool PumpSleepIfIdle(Engine& e);
bool PumpNoSleep(Engine& e);
// The host window procedure: turns one event into engine state.
void HandleHostEvent(Engine& e, const struct HostEvent& ev);
// The player closes the window: the quit question, and on Yes the orderly
// shutdown (EngineExit with code 0); on No the game goes on unchanged.
void RequestClose(Engine& e);

// Keeps the window alive while the script runs without waiting (a loop with
// no wait, the frames of a long shake): at most every kServeWindowMs of the
// clock, a close request and repaints are handled at once; other input stays
// queued for the next wait. Only reads the clock otherwise, so it is cheap
// enough for every few statements. On the virtual clock it changes no time.
constexpr uint32_t kServeWindowMs = 50;
void ServeWindow(Engine& e);

}  // namespace tvl
