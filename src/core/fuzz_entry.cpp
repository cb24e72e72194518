#include "core/fuzz_entry.h"

#include <map>
#include <memory>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/walker.h"
#include "platform/dir_tools.h"
#include "platform/fonts.h"
#include "platform/headless_host.h"
#include "platform/os.h"
#include "script/script_source.h"
#include "script/variables.h"

namespace tvl {

namespace {

uint64_t PictureHash(const Surface& s) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (int v : {s.width, s.height, s.bits})
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  const int row_bytes = s.width * (s.bits / 8);
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = s.pixels.data() + static_cast<size_t>(y) * s.stride;
    for (int x = 0; x < row_bytes; ++x) mix(row[x]);
  }
  return h;
}

// The font rasterisers by code page, with the glyph coverages made with
// them. Setting one up reads the font configuration and opens the font
// files, which costs more than most whole runs; what they hold depends only
// on the code page (faces found by name, rasters of characters at a size),
// never on the game, so every run may use what the runs before made.
struct KeptFont {
  std::unique_ptr<FontRasterizer> fonts;
  CoverageCache coverage;
};
std::map<CodePage, KeptFont>& KeptFonts() {
  static auto* fonts = new std::map<CodePage, KeptFont>;
  return *fonts;
}

}  // namespace

MemoryRunResult RunScriptBytes(std::string_view bytes, uint64_t max_ms, CodePage code_page,
                               uint64_t max_statement_ticks, bool capture_state) {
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
  // Every run makes the same screen-sized surfaces: their bytes are used
  // again rather than faulted in fresh from the system each time.
  static const bool recycling = [] {
    SetPixelBlockRecycling(true);
    return true;
  }();
  (void)recycling;
  {
    HeadlessHost host;
    host.SetMaxMs(max_ms);
    host.SetMaxStatementTicks(max_statement_ticks);
    Engine e;
    StartOptions opt;
    opt.game_dir = dir;
    opt.code_page = code_page;
    PrepareEngine(e, host, opt);
    e.temp_dir = dir;
    e.options.quiet_errors = true;
    auto kept = KeptFonts().find(code_page);
    if (kept != KeptFonts().end() && kept->second.fonts) {
      e.text.fonts = std::move(kept->second.fonts);
      e.text.coverage_cache = std::move(kept->second.coverage);
    }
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
    if (capture_state) {
      result.error_message = e.last_error.message;
      result.variables = VariableDumpText(e);
      result.picture_hash = PictureHash(host.window_picture());
    }
    if (e.text.fonts && e.text.fonts->ready()) {
      KeptFont& k = KeptFonts()[e.text.fonts->code_page()];
      k.fonts = std::move(e.text.fonts);
      k.coverage = std::move(e.text.coverage_cache);
    }
  }
  EmptyDirectory(dir);
  return result;
}

}  // namespace tvl
