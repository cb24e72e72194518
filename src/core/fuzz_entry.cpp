#include "core/fuzz_entry.h"

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/walker.h"
#include "platform/dir_tools.h"
#include "platform/headless_host.h"
#include "platform/os.h"
#include "script/script_source.h"
#include "script/variables.h"

namespace tvl {


MemoryRunResult RunScriptBytes(std::string_view bytes, uint64_t max_ms, CodePage code_page) {
  MemoryRunResult result;
  // One private folder for the whole process, emptied after every run: a
  // folder made and removed per input costs more than most inputs. In
  // memory: every run ends by writing the global save file, flushed to
  // disk, which on a disk folder cost a tenth of a trivial run.
  static const std::string dir = MakePrivateTempDir(/*prefer_memory=*/true);
  static const struct Remover {
    ~Remover() { RemoveTree(dir); }
  } remover;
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
    e.options.script_from_memory = true;
    e.options.script_bytes.assign(bytes);
    // The same cycle and shutdown as a real run.
    result.exit_code = RunToEnd(e);
    result.error_title = e.last_error.title;
  }
  EmptyDirectory(dir);
  return result;
}

}  // namespace tvl
