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
};

// Runs `bytes` as the whole script (the single-file form, already decoded)
// in an empty private game folder that is emptied afterwards (one folder per
// process, removed at exit). The headless
// clock stops the run at max_ms of virtual time; the walker advances it by
// 1 ms every 1000 statements, so this bounds the number of statements too.
MemoryRunResult RunScriptBytes(std::string_view bytes, uint64_t max_ms,
                               CodePage code_page = CodePage::Sjis);

}  // namespace tvl
