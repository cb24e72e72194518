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
// 1000 ms of virtual time: start-up takes 505 ms of it, the rest allows
// about 495 ms of waits, so the seeds that wait (button timeouts, text
// shown character by character) reach their end. Every input that waits
// for a click runs into this limit (no clicks come); waits cost little,
// wait-free loops are cut by the statement limit below.
constexpr uint64_t kMaxMs = 1000;
// About 8000 statements (the clock's statement ticks stand for 1000 each;
// a game reset counts as one). A wait-free loop would reach the time limit
// only after about half a million statements, each costing about a
// microsecond under the sanitizers, and an endless loop is what many
// mutated scripts turn into.
// Loops of more turns add no new code, only time; 8000 still lets a
// timertrap of a few milliseconds fire inside a wait-free loop.
constexpr uint64_t kMaxStatementTicks = 8;

tvl::CodePage CodePageFor(size_t size) {
  // Both code pages get fuzzed; the length decides, so a reproducer always
  // runs the same way.
  return size % 2 ? tvl::CodePage::Gbk : tvl::CodePage::Sjis;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What the runs keep (the font rasterisers, the recycled surface bytes)
  // is made here, once per code page, and not inside the first inputs: an
  // input that leaves more memory allocated than it found makes libFuzzer
  // run it again with a leak check.
  for (tvl::CodePage cp : {tvl::CodePage::Sjis, tvl::CodePage::Gbk})
    tvl::RunScriptBytes("*define\ngame\n*start\n\x82\xa0\nend\n", kMaxMs, cp, kMaxStatementTicks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tvl::MemoryRunResult r = tvl::RunScriptBytes(bytes, kMaxMs, CodePageFor(size), kMaxStatementTicks);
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
