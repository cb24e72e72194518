// torvellan [OPTIONS] [GAME_DIR]: runs a game in a window, or headless on a
// virtual clock for tests and tools.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/engine_run.h"
#include "core/lint.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/input_recorder.h"
#include "platform/os.h"
#include "platform/signals.h"
#include "platform/window_module.h"

#ifndef TVL_VERSION
// Applies only when the build does not define TVL_VERSION itself.
#define TVL_VERSION "0.0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: torvellan [OPTIONS] [GAME_DIR]\n"
    "Runs the visual-novel game in GAME_DIR (default: the current directory).\n"
    "\n"
    "Options:\n"
    "  --headless          run without a window on a virtual clock\n"
    "  --events FILE       event script to feed as input (headless, or see --record)\n"
    "  --auto-click MS     (headless) left click at the screen centre every MS ms\n"
    "  --max-ms N          (headless) stop when virtual time reaches N (exit code 3)\n"
    "  --dump-vars FILE    write the variables as JSON at exit\n"
    "  --trace-text FILE   append every text line shown, in UTF-8\n"
    "  --audio-log FILE    (headless) write every audio call with its virtual time\n"
    "  --encoding CP       the game's code page: auto (default: guessed from the\n"
    "                      script), gbk or sjis\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "Author and player options:\n"
    "  --placeholders      a missing picture shows as a labelled magenta stand-in,\n"
    "                      a missing sound is silent; each is reported once\n"
    "  --warp LABEL        after the define block, start the game at LABEL, not *start\n"
    "  --author            author mode: F5 reloads the script from the disk and\n"
    "                      restarts at the label that was running\n"
    "  --lenient           report an unknown command once and skip its statement\n"
    "                      instead of stopping with a script error\n"
    "  --record FILE       (window) write the player's input as an event script\n"
    "                      that --headless --events FILE replays to the same end;\n"
    "                      with --events, a window plays that script as the input\n"
    "  --lint              check the script without running it: report problems as\n"
    "                      FILE:LINE: message (exit 1 when any, 0 when clean)\n"
    "\n"
    "Playing:\n"
    "  advance             left click, Enter or Space\n"
    "  skip                hold Ctrl (read and unread text alike)\n"
    "  to the next choice  N (skips until a choice or a click)\n"
    "  auto mode           right-click menu (a click ends it)\n"
    "  lookback            mouse wheel up (down pages forward, right click leaves)\n"
    "  system menu         right click or Escape\n"
    "  full screen         Alt+Enter or F11\n"
    "  screenshot          F12: a PNG in screenshots/ beside the saves\n"
    "  quit                close the window (asks first)\n"
    "\n"
    "Exit codes: 0 normal end, 1 bad usage or start-up failure, 2 script error,\n"
    "3 headless time limit, 128+N ended by signal N (130 SIGINT, 143 SIGTERM,\n"
    "129 SIGHUP; the game still ends in order).\n";

// Any one of the four names makes a folder a game folder. Main asks this only to choose a default
// folder; a folder given on the command line is not tested here.
bool HasScript(const std::string& dir) {
  tvl::GameFiles f(dir);
  return f.Exists("0.txt") || f.Exists("00.txt") || f.Exists("tvlnsrc.zat") || f.Exists("tvlnsrc.dat");
}

// Returns 1, the exit code for bad usage and start-up failures, so that a caller can print and
// leave in one statement.
int Fail(const std::string& msg) {
  std::fprintf(stderr, "torvellan: %s\n", msg.c_str());
  return 1;
}

// Takes a null string as a failure, so the result of Main's value() can be passed in unchecked. On
// failure *out keeps its old value.
bool ParseUnsigned(const char* s, uint64_t* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a value left by an
  // earlier call would reject a good number.
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  // *end refuses trailing characters, as in "500ms". The '-' test is needed because strtoull
  // accepts a sign and wraps: "-1" would come back as the largest 64-bit value.
  if (errno || *end || s[0] == '-') return false;
  *out = v;
  return true;
}

}  // namespace

// Reads all options first, then checks how they combine, settles the game folder, and ends in one
// of three ways: lint, a headless run or a window run. The result is the process exit code;
// exceptions are left to main().
int Main(int argc, char** argv) {
  bool headless = false;
  bool lint = false;
  std::string events, game_dir, audio_log;
  uint64_t auto_click = 0, max_ms = 0;
  bool have_max = false;
  tvl::StartOptions opt;
  // Detection is the default; --encoding gbk or sjis switches it off, --encoding auto keeps it on.
  opt.detect_code_page = true;
  std::string record;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns the argument after the option and moves i onto it, so the loop does not take it for
    // an option or a folder. When the option is the last argument the result is null and i stays.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("torvellan %s\n", TVL_VERSION);
      return 0;
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--events") {
      const char* v = value("--events");
      if (!v) return Fail("--events needs a file");
      events = v;
    } else if (a == "--auto-click") {
      // Zero is refused because auto_click == 0 stands for "not given" in the check after the
      // loop.
      if (!ParseUnsigned(value(a.c_str()), &auto_click) || auto_click == 0)
        return Fail("--auto-click needs a positive number of milliseconds");
    } else if (a == "--max-ms") {
      if (!ParseUnsigned(value(a.c_str()), &max_ms)) return Fail("--max-ms needs a number of milliseconds");
      // A flag of its own, since 0 is accepted as a limit and so cannot mean "not given".
      have_max = true;
    } else if (a == "--dump-vars") {
      const char* v = value(a.c_str());
      if (!v) return Fail("--dump-vars needs a file");
      opt.dump_vars_path = tvl::AbsolutePath(v);
    } else if (a == "--trace-text") {
      const char* v = value(a.c_str());
      if (!v) return Fail("--trace-text needs a file");
      opt.trace_text_path = tvl::AbsolutePath(v);
    } else if (a == "--audio-log") {
      const char* v = value(a.c_str());
      if (!v) return Fail("--audio-log needs a file");
      audio_log = tvl::AbsolutePath(v);
    } else if (a == "--encoding") {
      const char* v = value(a.c_str());
      // A missing value becomes an empty string, which matches none of the three names and so ends
      // in the same error as a wrong one.
      std::string cp = v ? v : "";
      opt.detect_code_page = cp == "auto";
      if (cp == "gbk") opt.code_page = tvl::CodePage::Gbk;
      else if (cp == "sjis") opt.code_page = tvl::CodePage::Sjis;
      else if (cp != "auto") return Fail("--encoding must be auto, gbk or sjis");
    } else if (a == "--placeholders") {
      opt.placeholders = true;
    } else if (a == "--lenient") {
      opt.lenient = true;
    } else if (a == "--author") {
      opt.author = true;
    } else if (a == "--warp") {
      const char* v = value(a.c_str());
      // A lone "*" is the label mark without a name, so it counts as missing.
      if (!v || !*v || std::strcmp(v, "*") == 0) return Fail("--warp needs a label");
      opt.warp_label = v;
    } else if (a == "--record") {
      const char* v = value(a.c_str());
      if (!v || !*v) return Fail("--record needs a file");
      record = tvl::AbsolutePath(v);
    } else if (a == "--lint") {
      // Only noted here, so that options later on the line, such as --encoding, still reach the
      // linter.
      lint = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" does not get here: it has one character and is taken as the game folder.
      return Fail("unknown option " + a + " (see --help)");
    } else if (game_dir.empty()) {
      game_dir = a;
    } else {
      return Fail("more than one game folder given");
    }
  }
  // Checked after the loop, so the options may come in any order: --max-ms 5000 may stand before
  // --headless.
  if (!headless && (auto_click || have_max || !audio_log.empty()))
    return Fail("--auto-click, --max-ms and --audio-log need --headless");
  if (headless && !record.empty()) return Fail("--record records a window run (without --headless)");

  // Without a folder argument the current directory wins if it holds a script, then the program's
  // own folder. When neither does, the current directory stays.
  if (game_dir.empty()) {
    game_dir = tvl::CurrentDirectory();
    if (!HasScript(game_dir)) {
      std::string prog = tvl::ProgramDirectory();
      if (!prog.empty() && HasScript(prog)) game_dir = prog;
    }
  }
  if (!tvl::IsDirectoryPath(game_dir)) return Fail("game folder not found: " + game_dir);
  opt.game_dir = tvl::AbsolutePath(game_dir);
  // Lint gets the folder and the code page choice only, and returns before the signal handlers and
  // any host are set up.
  if (lint) {
    tvl::LintOptions lo;
    lo.game_dir = opt.game_dir;
    lo.code_page = opt.code_page;
    lo.detect_code_page = opt.detect_code_page;
    return tvl::RunLint(lo, stdout, stderr);
  }
  tvl::InstallShutdownSignals();

  if (headless) {
    tvl::HeadlessHost host;
    if (!events.empty()) {
      std::string error;
      if (!host.LoadEvents(events, &error)) return Fail(error);
    }
    // Called without the option too; the value is then 0.
    host.SetAutoClick(static_cast<uint32_t>(auto_click));
    if (have_max) host.SetMaxMs(max_ms);
    host.recording_audio().SetRoot(opt.game_dir);
    // The code is held back because the snapshots and the audio log can be written only once the
    // game has ended. A log that cannot be written is reported but leaves the exit code as it was.
    int code = tvl::RunGame(host, opt);
    host.WriteEndSnapshots();
    if (!audio_log.empty() && !host.recording_audio().WriteRecord(audio_log))
      std::fprintf(stderr, "torvellan: cannot write %s\n", audio_log.c_str());
    return code;
  }
  // The window host is a module loaded only now: runs without a window
  // never load SDL.
  std::string error;
  tvl::WindowHostPtr host = tvl::LoadWindowHost(&error);
  if (!host) return Fail(error);
  // A plain window run talks to the host directly; the recorder is put in between only when input
  // is recorded or scripted.
  if (record.empty() && events.empty()) return tvl::RunGame(*host, opt);
  // Recorded or scripted input: the game runs on the replay's clock.
  std::vector<tvl::ScriptedEvent> feed;
  // Parsed before the recorder starts, so an unreadable or malformed script ends the run with no
  // recording begun.
  if (!events.empty()) {
    std::string text;
    if (!tvl::ReadHostStream(events, &text)) return Fail("events: cannot read " + events);
    if (!tvl::ParseEventScript(text, &feed, &error)) return Fail(error);
  }
  // The recorder works on *host, so the host has to outlive it; being declared earlier, it is
  // destroyed later.
  tvl::InputRecorder recorder(*host, record);
  // With --events alone record is empty and Start is not called; with --record alone the feed
  // passed next is empty.
  if (!record.empty() && !recorder.Start(&error)) return Fail(error);
  recorder.SetFeed(std::move(feed));
  return tvl::RunGame(recorder, opt);
}

// Turns a standard exception from start-up or the running game into one line on stderr and exit
// code 1.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "torvellan: %s\n", tvl::DescribeFailure(ex).c_str());
    return 1;
  }
}
