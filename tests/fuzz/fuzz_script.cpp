// Fuzz target: arbitrary bytes run as a whole script. Every input must end in
// a normal end, a script error or the time limit; a crash, a hang or an
// escaping exception is a fault.
//
//   fuzz_script -max_total_time=600 -rss_limit_mb=2048 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/fuzz_entry.h"

namespace {
// 600 ms of virtual time: start-up takes 505 ms of it, the rest allows
// about 95000 statements or 95 ms of waits, enough for any loop a seed
// exercises. Every input without a wait-free end runs into this limit (no
// clicks come), so it sets the cost of most inputs: with the earlier 1000 ms
// an endless loop cost half a million statements.
constexpr uint64_t kMaxMs = 600;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Both code pages get fuzzed; the length decides, so a reproducer always
  // runs the same way.
  tvl::CodePage cp = size % 2 ? tvl::CodePage::Gbk : tvl::CodePage::Sjis;
  tvl::MemoryRunResult r = tvl::RunScriptBytes(bytes, kMaxMs, cp);
  if (r.exit_code != 0 && r.exit_code != 2 && r.exit_code != 3) {
    std::fprintf(stderr, "fuzz_script: unexpected exit code %d\n", r.exit_code);
    std::abort();
  }
  if (r.exit_code == 2 && r.error_title.empty()) {
    std::fprintf(stderr, "fuzz_script: script error without a title\n");
    std::abort();
  }
  return 0;
}
