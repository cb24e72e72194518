// Runs a script held in memory on a fresh headless engine, without a script
// file: the entry point of the script fuzz target.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace tvl {

struct MemoryRunResult {
  int exit_code = 1;  // 0 normal end, 2 script error, 3 time limit, 1 no window
  std::string error_title;  // UTF-8, empty unless exit_code is 2
  // Filled only when asked for (capture_state): what the run left behind.
  std::string error_message;  // UTF-8
  std::string variables;      // the variable dump (as --dump-vars writes it)
  uint64_t picture_hash = 0;  // FNV-1a of the window's last picture (size and pixels)
};

// Runs `bytes` as the whole script (the single-file form, already decoded)
// in an empty private game folder that is emptied afterwards (one folder per
// process, removed at exit). The headless clock stops the run at max_ms of
// virtual time; the walker advances it by 1 ms every 1000 statements, so
// this bounds the number of statements too. max_statement_ticks (not 0)
// ends the run the same way (exit code 3) after about that many thousand
// statements, whatever the clock says.
//
// Every run gets a new engine; only what is the same for every game is kept
// from one run to the next: the font rasterisers (per code page) and, once
// this is called, the recycled bytes of large pixel blocks.
MemoryRunResult RunScriptBytes(std::string_view bytes, uint64_t max_ms, CodePage code_page = CodePage::Sjis,
                               uint64_t max_statement_ticks = 0, bool capture_state = false);

}  // namespace tvl
