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
// 1000 ms of virtual time: start-up takes 500 ms of it, the rest allows
// about half a million statements, enough for any loop a seed exercises
// while endless loops stay cheap.
constexpr uint64_t kMaxMs = 1000;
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
