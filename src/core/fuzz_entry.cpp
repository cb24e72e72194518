#include "core/fuzz_entry.h"

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/walker.h"
#include "platform/headless_host.h"
#include "platform/os.h"
#include "script/script_source.h"
#include "script/variables.h"

namespace tvl {

namespace {

// Loads the script from memory and runs the define block: the same steps as
// the script cycle of RunEngine (keep the two in step), with
// LoadScriptFromMemory in place of the game folder's script files.
void LoadAndDefineFromMemory(Engine& e, std::string_view bytes, bool restart) {
  e.walker.definereset_flag = false;
  e.settings.csv_file.clear();
  e.user_commands.clear();
  e.user_command_set.clear();
  ResetScriptStorage(e);
  e.rng_state = e.clock().NowMs();
  if (e.stop_music_hook) e.stop_music_hook(e);
  e.script.labels.clear();
  e.script.label_index.clear();
  LoadScriptFromMemory(e, bytes);
  if (!restart) {
    std::string error;
    if (!e.host->Open(e.screen_width, e.screen_height, &error)) throw EngineExit{1};
  } else {
    e.host->SetScreenSize(e.screen_width, e.screen_height);
  }
  e.display.Create(e.screen_width, e.screen_height);
  for (int i = 0; i < kVarCount; ++i) {
    e.vars.num[static_cast<size_t>(i)] = 0;
    e.vars.str[static_cast<size_t>(i)].clear();
  }
  if (e.load_globals_hook) e.load_globals_hook(e);
  e.display.Fill(0);
  BuildLabelIndex(e);
  e.label_logged.assign(e.script.labels.size(), 0);
  RunWalker(e, 1);
}

void RunCycleFromMemory(Engine& e, std::string_view bytes) {
  bool restart = false;
  for (;;) {
    // A reload costs 20 ms here, as a reset does (see RunScriptBytes):
    // `definereset` in the define block reloads for ever without a
    // statement of the game phase.
    if (restart) e.clock().SleepMs(20);
    LoadAndDefineFromMemory(e, bytes, restart);
    if (!e.walker.definereset_flag) {
      if (!restart) {
        e.host->Show();
        e.host->Present(e.display, Rect{0, 0, e.screen_width, e.screen_height});
        e.clock().SleepMs(500);
        e.host->StartTimer(30);
      }
      while (!e.walker.definereset_flag) {
        e.walker.leave_flag = false;
        GameReset(e);
        e.clock().SleepMs(5);
        RunWalker(e, 0);
      }
    }
    restart = true;
  }
}

}  // namespace

MemoryRunResult RunScriptBytes(std::string_view bytes, uint64_t max_ms, CodePage code_page) {
  MemoryRunResult result;
  std::string dir = MakePrivateTempDir();
  if (dir.empty()) return result;
  {
    HeadlessHost host;
    host.SetMaxMs(max_ms);
    Engine e;
    StartOptions opt;
    opt.game_dir = dir;
    opt.code_page = code_page;
    PrepareEngine(e, host, opt);
    e.temp_dir = dir;
    e.options.quiet_errors = true;
    // The virtual clock advances by statements, whatever they cost. Two
    // statements that are cheap to write but expensive to run would keep an
    // endless loop inside the time limit for minutes: a game reset (it
    // redraws the whole screen) and, while no text engine is attached,
    // recording a text line. Here a reset costs 20 ms (under the sanitizers
    // it takes about that long) and unattached text lines are dropped, so
    // every input ends within seconds.
    RegisterResetStep(e, 100, "fuzz: reset costs time", [](Engine& en) { en.clock().SleepMs(20); });
    if (!e.text_output) e.text_output = [](Engine&, const std::string&) {};
    try {
      RunCycleFromMemory(e, bytes);
    } catch (const ScriptErrorException& err) {
      result.exit_code = 2;
      result.error_title = err.title;
    } catch (const EngineExit& ex) {
      result.exit_code = ex.code;
    } catch (const HostTimeLimit&) {
      result.exit_code = 3;
    }
    // The subsystems' shutdown work runs as at the end of a real run.
    for (auto& step : e.shutdown_steps) {
      try {
        step(e);
      } catch (const ScriptErrorException&) {
      } catch (const EngineExit&) {
      } catch (const HostTimeLimit&) {
      }
    }
  }
  RemoveTree(dir);
  return result;
}

}  // namespace tvl
