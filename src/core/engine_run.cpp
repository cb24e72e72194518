/*
 * Runs a game from the instance lock to the process exit code. RunGame takes the lock and a
 * temporary folder, PrepareEngine fills the engine, and RunToEnd runs the script cycle and then
 * the shutdown. The cycle in RunEngine has no normal end: closing, script errors, time limits and
 * signals leave it as exceptions, which RunToEnd turns into exit codes. While the script runs, the
 * pump functions pass host events to HandleHostEvent, which records clicks and keys in the input
 * state and may itself throw to close or reload.
 */
#include "core/engine_run.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "commands/command_table.h"
#include "core/debug.h"
#include "core/engine.h"
#include "core/subsystems.h"
#include "core/walker.h"
#include "platform/codepage_detect.h"
#include "platform/os.h"
#include "platform/signals.h"
#include "script/readers.h"
#include "text/click_wait.h"

namespace tvl {

namespace {

// A missing config.txt leaves the settings as they are. Only the first nine bytes of a line are
// compared, so text after the word does not matter, but a leading space prevents the match.
void ReadConfig(Engine& e) {
  std::string text;
  if (!e.files.ReadAll("config.txt", &text)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, std::min<size_t>(end - start, 255));
    if (line.substr(0, 9) == "cdfadeoff") e.settings.cd_fade_off = true;
    start = end + 1;
  }
}

// The loop variable must be unsigned: as a negative char, a UTF-8 byte from 0x80 up would pass the
// test for control characters. Such bytes are copied unchanged.
void JsonEscape(std::string* out, const std::string& s) {
  for (unsigned char c : s) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20) *out += Format("\\u%04x", c);
        else out->push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

// Zero numbers and empty strings are left out. With only number 3 set to 7 the result is {"num":
// {"3": 7}, "str": {}} and a line feed.
std::string VariableDumpText(const Engine& e) {
  std::string out = "{\"num\": {";
  bool first = true;
  for (int i = 0; i < kVarCount; ++i) {
    int32_t v = e.vars.num[static_cast<size_t>(i)];
    if (v == 0) continue;
    out += Format("%s\"%d\": %d", first ? "" : ", ", i, v);
    first = false;
  }
  out += "}, \"str\": {";
  first = true;
  for (int i = 0; i < kVarCount; ++i) {
    const std::string& v = e.vars.str[static_cast<size_t>(i)];
    if (v.empty()) continue;
    out += Format("%s\"%d\": \"", first ? "" : ", ", i);
    JsonEscape(&out, ToUtf8(v, e.code_page));
    out += "\"";
    first = false;
  }
  out += "}}\n";
  return out;
}

void WriteVariableDump(Engine& e, const std::string& path) {
  std::string error;
  if (!WriteHostFile(path, VariableDumpText(e), &error)) ReportWriteFailure(path, error);
}

// The engine keeps a pointer to the host, so the host must outlive it. The subsystems are set up
// last, when the host, the files, the options and the command table are in place.
void PrepareEngine(Engine& e, Host& host, const StartOptions& options) {
  e.host = &host;
  e.code_page = options.code_page;
  e.files.SetRoot(options.game_dir);
  e.files.SetCodePage(options.code_page);
  e.options.trace_text_path = options.trace_text_path;
  e.options.dump_vars_path = options.dump_vars_path;
  e.options.detect_code_page = options.detect_code_page;
  e.options.placeholders = options.placeholders;
  e.options.lenient = options.lenient;
  e.options.author = options.author;
  e.options.warp_label = options.warp_label;
  e.commands = &BuiltinCommands();
  InitSubsystems(e);
}

// Steps 9 to 16 of the script cycle: load the script and run the define block.
static void LoadAndDefine(Engine& e, bool restart) {
  WalkerState& w = e.walker;
  w.definereset_flag = false;
  e.settings.csv_file.clear();
  e.user_commands.clear();
  e.user_command_set.clear();
  ResetScriptStorage(e);
  e.rng_state = e.clock().NowMs();
  if (e.stop_music_hook) e.stop_music_hook(e);
  e.script.labels.clear();
  e.script.label_index.clear();
  if (e.options.script_from_memory) LoadScriptFromMemory(e, e.options.script_bytes);
  else LoadScript(e);
  // Detection runs on the first load only, and a reload keeps the page found then. It has to come
  // before the load steps and the --warp conversion, which rely on the code page.
  if (!restart && e.options.detect_code_page && !e.script.from_utf8) {
    // The first megabytes decide: a whole 20 MB script adds nothing but time.
    constexpr size_t kSample = 512u << 10;
    e.code_page = DetectCodePage(std::string_view(e.script.buf).substr(0, kSample));
    e.files.SetCodePage(e.code_page);
  }
  for (const auto& step : e.script_load_steps) step(e);
  if (!restart) {
    // The window opens once, at the screen size of the first script load.
    std::string error;
    // This failure ends in RunToEnd with exit code 1 and without the shutdown steps.
    if (!e.host->Open(e.screen_width, e.screen_height, &error)) throw StartupFailure{"cannot open the window: " + error};
    if (e.options.author) SetGameTitle(e, "");
  } else {
    e.host->SetScreenSize(e.screen_width, e.screen_height);
    e.clock().StatementTick();  // a reload counts on the virtual clock
  }
  e.display.Create(e.screen_width, e.screen_height);
  // Variables: locals cleared, globals read from the global save file.
  ClearVariables(e.vars, 0, kVarCount);
  // The globals are read after the clearing, which would otherwise wipe them.
  if (e.load_globals_hook) e.load_globals_hook(e);
  // The screen is black: Create made it so.
  BuildLabelIndex(e);
  e.label_logged.assign(e.script.labels.size(), 0);
  // The label is brought to the form it is looked up in: "*Scene2" becomes "scene2". An unknown
  // label here stops the start-up, while a label lost in a reload only falls back to *start, since
  // the game is already running.
  if (!restart && !e.options.warp_label.empty()) {
    std::string label = FromUtf8(e.options.warp_label, e.code_page);
    if (!label.empty() && label[0] == '*') label.erase(0, 1);
    for (char& ch : label)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (!LabelExists(e, label)) throw StartupFailure{"--warp: the script has no label *" + CpText(e, label)};
    e.author.start_label = label;
  } else if (restart && !e.author.start_label.empty() && !LabelExists(e, e.author.start_label)) {
    std::fprintf(stderr, "torvellan: the reloaded script has no label *%s: the game starts at *start\n",
                 CpText(e, e.author.start_label).c_str());
    e.author.start_label.clear();
  }
  // Set before the define block runs, so that a failure inside it counts as a script failure (2)
  // and not as a start-up failure (1).
  e.script_started = true;
  RunWalker(e, 1);
}

// Each pass of the outer loop loads the script and runs its define block. If that block sets
// definereset_flag, the next pass loads again without a game phase. Otherwise the inner loop
// resets and runs the game on the loaded script until the flag is set. The first pass alone counts
// as a start; later ones are restarts and keep the window open.
void RunEngine(Engine& e) {
  ReadConfig(e);
  if (e.files.Exists("trace.868")) e.settings.script_debug = true;
  bool restart = false;
  bool shown = false;
  for (;;) {
    try {
      LoadAndDefine(e, restart);
      if (!e.walker.definereset_flag) {
        if (!shown) {
          e.host->Show();
          e.host->Present(e.display, Rect{0, 0, e.screen_width, e.screen_height});
          e.clock().SleepMs(500);
          e.host->StartTimer(30);
          shown = true;
        }
        while (!e.walker.definereset_flag) {
          e.walker.leave_flag = false;
          GameReset(e);
          e.clock().SleepMs(5);
          RunWalker(e, 0);
        }
      }
    } catch (const ScriptReload&) {
      // F5 in author mode: the script is read again from the disk and the
      // game starts at the label that was running (AuthorState::start_label).
      std::fprintf(stderr, "torvellan: reloading the script, starting at *%s\n",
                   CpText(e, e.author.start_label).c_str());
      std::fflush(stderr);
      e.host->StartTimer(30);
    }
    restart = true;
  }
}

// The result tells whether an event was handled. The sleep comes first even when events are
// waiting.
bool PumpSleepFirst(Engine& e) {
  e.clock().SleepMs(2);
  return PumpNoSleep(e);
}

// Sleeps only when the queue was empty, so a run of waiting events is handled without delay.
bool PumpSleepIfIdle(Engine& e) {
  if (PumpNoSleep(e)) return true;
  e.clock().SleepMs(5);
  return false;
}

// Takes at most one event. An exception from the handler, such as a close or a reload, passes
// through to the caller.
bool PumpNoSleep(Engine& e) {
  HostEvent ev;
  if (!e.host->PollEvent(&ev)) return false;
  HandleHostEvent(e, ev);
  return true;
}

// Returns only when the player does not answer yes, and then restarts the timer that was stopped
// for the question. On yes it throws EngineExit with code 0, so no code after a call may count on
// being reached.
void RequestClose(Engine& e) {
  e.host->StopTimer();
  MsgAnswer a = e.host->MessageBox("退出确认", "要退出游戏吗？", MsgKind::YesNo, MsgIcon::Question);
  if (a != MsgAnswer::Yes) {
    e.host->StartTimer(30);
    return;
  }
  // The close handler's part of the shutdown; the rest runs in Shutdown.
  e.walker.leave_flag = true;
  e.shutdown_trace.push_back("close: leave flag");
  e.input.auto_mode = e.input.skip_mode = e.input.auto_click = false;
  e.shutdown_trace.push_back("close: auto and skip off");
  if (e.instance_lock) e.instance_lock->Release();
  e.shutdown_trace.push_back("close: release the instance lock");
  throw EngineExit{0};
}

static void PaintWindow(Engine& e) {
  if (e.paint_hook && e.paint_hook(e)) return;
  e.host->Present(e.display, Rect{0, 0, e.display.width, e.display.height});
}

void ServeWindow(Engine& e) {
  if (!e.host) return;
  const uint32_t now = e.clock().NowMs();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it gives 32
  // ms.
  if (now - e.walker.window_served_ms < kServeWindowMs) return;
  e.walker.window_served_ms = now;
  HostEvent ev;
  // Urgent events of other kinds than close and paint are taken and dropped.
  while (e.host->TakeUrgent(&ev)) {
    if (ev.kind == EventKind::Close) RequestClose(e);
    else if (ev.kind == EventKind::Paint) PaintWindow(e);
  }
}

void HandleHostEvent(Engine& e, const HostEvent& ev) {
  InputState& in = e.input;
  WalkerState& w = e.walker;
  in.last_event = ev.kind;
  switch (ev.kind) {
    case EventKind::MouseMove:
    case EventKind::LeftDown:
    case EventKind::RightDown:
      in.mouse_x = ev.x;
      in.mouse_y = ev.y;
      break;
    case EventKind::LeftUp:
      // A click during auto or skip mode only ends the mode. It is not recorded as a click, does
      // not stop a voice and leaves an armed lr value waiting.
      if (in.auto_mode || in.skip_mode) {
        in.auto_mode = in.skip_mode = false;
        break;
      }
      in.left_click_seen = true;
      if (in.voice_wave) {
        if (e.stop_wave_hook) e.stop_wave_hook(e);
        in.voice_wave = false;
      }
      // One click answers an armed lr value, 1 for left and -1 for right, and disarms it, so a
      // second click leaves the variable alone.
      if (w.lr_value_armed) {
        StoreNum(e, w.lr_value_var, 1);
        w.lr_value_armed = false;
      }
      in.mouse_x = in.click_x = ev.x;
      in.mouse_y = in.click_y = ev.y;
      break;
    case EventKind::RightUp:
      if (in.auto_mode || in.skip_mode) {
        in.auto_mode = in.skip_mode = false;
        break;
      }
      in.right_click_seen = true;
      if (w.lr_value_armed) {
        StoreNum(e, w.lr_value_var, -1);
        w.lr_value_armed = false;
      }
      in.mouse_x = ev.x;
      in.mouse_y = ev.y;
      break;
    case EventKind::Wheel:
      in.last_wheel = ev.wheel;
      break;
    case EventKind::Char:
      // Any character ends skip mode. This must come before the test for 'n', which may start it
      // again.
      in.skip_mode = false;
      in.last_char = ev.ch;
      if (ev.ch == 'n') {
        // The key acts as menu entry 40006: the hook is asked first, and skip mode starts here
        // only if there is no hook or it declines.
        if (!e.menu_hook || !e.menu_hook(e, 40006)) StartSkipMode(e);
      } else if (ev.ch == ' ') {
        in.left_click_seen = true;
      } else if (ev.ch == 13) {
        // With getenter on, Enter is kept in last_char but does not count as a click.
        if (!in.getenter) in.left_click_seen = true;
      } else if (ev.ch == 'd') {
        if (e.script.numbered) OpenDebugWindow(e);
      }
      break;
    case EventKind::Menu:
      // An entry the hook accepts goes no further; the built-in entries below serve as the
      // fallback.
      if (e.menu_hook && e.menu_hook(e, ev.menu_id)) break;
      if (ev.menu_id == 40001) RequestClose(e);
      else if (ev.menu_id == 40006) StartSkipMode(e);
      else if (ev.menu_id == 40019) in.auto_mode = true;
      break;
    case EventKind::Close:
      RequestClose(e);
      break;
    case EventKind::Timer:
      ExpireTitleNote(e);
      if (e.timer_hook) e.timer_hook(e);
      break;
    case EventKind::KeyDown:
      // F12 works in any mode. F5 needs author mode and a started script outside the define phase,
      // because the reload unwinds to RunEngine and resumes at a label of the running game.
      if (ev.key == Key::F12) {
        const std::string path = SaveScreenshot(e);
        if (!path.empty()) ShowTitleNote(e, "screenshot saved: " + path);
      } else if (ev.key == Key::F5 && e.options.author && e.script_started && e.walker.define_phase == 0) {
        RequestReload(e);
      }
      break;
    case EventKind::Paint:
      PaintWindow(e);
      break;
    default:
      break;
  }
}

namespace {

void ReportError(Engine& e, const ScriptErrorException& err) {
  // The lock is given up first, so it is not held while the message box waits for an answer.
  if (e.instance_lock) e.instance_lock->Release();
  if (e.settings.error_save && e.error_save_hook) {
    try {
      e.error_save_hook(e);
    } catch (...) {
      // A failing error save must not hide the original error.
    }
  }
  if (!e.options.quiet_errors) {
    std::fprintf(stderr, "%s\n%s\n", err.title.c_str(), err.message.c_str());
    std::fflush(stderr);
  }
  if (!e.host->IsHeadless()) e.host->MessageBox(err.title, err.message, MsgKind::Ok, MsgIcon::Error);
}

// Runs the ordered steps, then the variable dump, which therefore shows the values the steps left
// behind.
void Shutdown(Engine& e) {
  // A signal now changes nothing: the shutdown is already under way.
  SetShutdownInProgress(true);
  struct Done {
    ~Done() { SetShutdownInProgress(false); }
  } done;
  auto run = [&e](const std::string& name, const std::function<void(Engine&)>& fn) {
    // The name is noted before the call, so a step that fails still appears in the trace.
    e.shutdown_trace.push_back(name);
    try {
      fn(e);
    } catch (...) {
      // One failing step must not keep the others (the saves) from running.
    }
  };
  // Steps registered without an order run right after the persistent files.
  bool unordered_done = false;
  auto run_unordered = [&] {
    if (unordered_done) return;
    unordered_done = true;
    for (auto& step : e.shutdown_steps) run("other", step);
  };
  for (const ResetStep& step : e.ordered_shutdown.Ordered()) {
    // With orders 100, 500 and 600, the unordered steps run between 500 and 600. If no order is
    // above 500, the call after the loop runs them; the flag keeps them from running twice.
    if (step.order > kShutdownPersistentFiles) run_unordered();
    run(step.name, step.fn);
  }
  run_unordered();
  if (!e.options.dump_vars_path.empty()) WriteVariableDump(e, e.options.dump_vars_path);
}

}  // namespace

std::string DescribeFailure(const std::exception& ex) {
  if (dynamic_cast<const std::bad_alloc*>(&ex)) return "out of memory (an allocation failed)";
  std::string what = ex.what();
  return what.empty() ? "unexpected failure" : what;
}

// Exit codes: 0 for a normal close, 1 for a start-up failure, 2 for a script failure, 3 for the
// time limit, and 128 plus the signal number, so signal 15 gives 143. A StartupFailure returns at
// once; the other handled ends go through Shutdown.
int RunToEnd(Engine& e) {
  int code = 0;
  try {
    RunEngine(e);
  } catch (const StartupFailure& f) {
    std::fprintf(stderr, "torvellan: %s\n", f.reason.c_str());
    return 1;
  } catch (const ScriptErrorException& err) {
    code = 2;
    e.last_error = err;
    // The error save or the message box can run into the time limit or a signal. Either is
    // swallowed here, so the code stays 2 and the shutdown still runs.
    try {
      ReportError(e, err);
    } catch (const HostTimeLimit&) {
    } catch (const ShutdownSignal&) {
    }
  } catch (const EngineExit& ex) {
    code = ex.code;
  } catch (const HostTimeLimit&) {
    code = 3;
  } catch (const ShutdownSignal& s) {
    code = 128 + s.signal;  // as a shell reports a process ended by the signal
  } catch (const std::exception& ex) {
    // Anything else (memory exhausted, a file refused): one line, then the
    // same end as any other.
    code = e.script_started ? 2 : 1;
    std::fprintf(stderr, "torvellan: %s\n", DescribeFailure(ex).c_str());
    std::fflush(stderr);
  }
  // The code is already decided, and an exception from the shutdown cannot change it.
  try {
    Shutdown(e);
  } catch (...) {
  }
  return code;
}

int RunGame(Host& host, const StartOptions& options) {
  Engine e;
  InstanceLock lock;
  if (!lock.Acquire(options.game_dir)) {
    // A lock held by another copy and a lock that cannot be used get different messages, but both
    // return 1 before a temporary folder exists.
    if (!lock.held_by_other()) {
      // Not a second copy: the lock itself is unusable.
      std::fprintf(stderr, "torvellan: %s\n", lock.failure().c_str());
      if (!host.IsHeadless()) host.MessageBox("启动错误", lock.failure(), MsgKind::Ok, MsgIcon::Error);
      return 1;
    }
    std::fprintf(stderr, "启动错误\n请勿同时运行两个程序\n");
    if (!host.IsHeadless()) host.MessageBox("启动错误", "请勿同时运行两个程序", MsgKind::Ok, MsgIcon::Error);
    return 1;
  }
  e.instance_lock = &lock;
  e.temp_dir = MakePrivateTempDir();
  if (e.temp_dir.empty()) {
    std::fprintf(stderr, "torvellan: cannot create the temporary folder\n");
    return 1;
  }
  // Stays 1 when PrepareEngine throws, since RunToEnd then never sets it.
  int code = 1;
  try {
    PrepareEngine(e, host, options);
    code = RunToEnd(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "torvellan: %s\n", DescribeFailure(ex).c_str());
  }
  // Removed after RunToEnd has returned, so the shutdown steps still find the folder.
  RemoveTree(e.temp_dir);
  return code;
}

}  // namespace tvl
