// A full text page (the default window's 23 x 16 cells) laid out and drawn
// in instant mode, against composing the window area once, measured in one
// run on the headless host. For comparison it also draws the page with a
// window update per character (skip mode: no pacing, every cell shown).
// Prints the times and the ratios; exits 1 when the page does not come out
// as 16 full lines with ink in every cell row.
//
//   text_page [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/engine_run.h"
#include "graphics/composition.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/os.h"
#include "text/text_engine.h"
#include "text/text_window.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Best time of `reps` rounds of `n` calls, in ns per call.
template <typename Fn>
double Best(int reps, int n, Fn fn) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = SteadyClock::now();
    for (int i = 0; i < n; ++i) fn();
    const double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - t0).count() / n;
    best = std::min(best, ns);
  }
  return best;
}

struct Result {
  bool ran = false;
  bool ok = false;
  double page_ns = 0, compose_ns = 0, per_char_ns = 0;
};

// 368 cells of ordinary characters (nothing the kinsoku rules move), then
// "/" so that the line ends without a line feed.
std::string PageText(tvl::CodePage cp) {
  const std::string chars =
      tvl::FromUtf8("天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈",
                    cp);
  std::string page;
  for (int k = 0; k < 23 * 16; ++k) page.append(chars, static_cast<size_t>(k * 2) % chars.size(), 2);
  return page + "/";
}

void Measure(tvl::Engine& e, int n, Result* out) {
  using namespace tvl;
  out->ran = true;
  const std::string page = PageText(e.code_page);
  TextCursor& c = e.text_cursor;
  auto draw_page = [&] {
    c.column = c.line = 0;
    ShowTextLine(e, page);
  };
  draw_page();
  // 16 full lines: the cursor wrapped after the last cell; ink on every line.
  bool ok = c.line == 16 && c.column == 0;
  const TextWindowSettings& w = e.text.window;
  for (int line = 0; line < 16 && ok; ++line) {
    const int y = w.origin_y + line * w.cell_h + w.font_h / 2;
    long ink = 0;
    for (int x = w.origin_x; x < w.origin_x + 23 * w.cell_w; ++x) ink += e.text.layer.CoverageRow(y)[x] != 0;
    ok = ink > 23 * 2;
  }
  out->ok = ok;

  const int reps = 7;
  out->page_ns = Best(reps, n, draw_page);
  const DirtyRect area = TextWindowArea(e);
  out->compose_ns = Best(reps, n, [&] { Compose(e, &area); });
  // Per-character window updates: a paced speed, skip mode on (no waiting).
  const int32_t speed = e.text.window.speed;
  e.text.window.speed = 20;
  e.input.skip_mode = true;
  out->per_char_ns = Best(reps, n, draw_page);
  e.input.skip_mode = false;
  e.text.window.speed = speed;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tvl;
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string dir = MakePrivateTempDir();
  if (dir.empty()) {
    std::fprintf(stderr, "text_page: no temporary folder\n");
    return 1;
  }
  WriteHostFile(dir + "/0.txt", FromUtf8("*define\ngame\n*start\ntextspeed 0\ntexton\n开始/\nend\n", CodePage::Gbk));
  HeadlessHost host;
  Engine e;
  StartOptions opt;
  opt.game_dir = dir;
  opt.code_page = CodePage::Gbk;
  PrepareEngine(e, host, opt);
  e.options.quiet_errors = true;
  Result result;
  // The engine is set up by its own script; the benchmark runs at its first
  // text line, in place of showing it.
  e.text_output = [&](Engine& en, const std::string&) {
    if (!result.ran) Measure(en, n, &result);
  };
  const int code = RunToEnd(e);
  RemoveTree(dir);
  if (code != 0 || !result.ran) {
    std::fprintf(stderr, "text_page: the engine ended with %d: %s\n", code, e.last_error.message.c_str());
    return 1;
  }
  if (!result.ok) {
    std::fprintf(stderr, "text_page: the page did not come out as 16 full lines\n");
    return 1;
  }
  std::printf("compose the window area (640x480) once: %.1f us\n", result.compose_ns / 1000);
  std::printf("full 23x16 page, instant mode:           %.1f us\n", result.page_ns / 1000);
  std::printf("full 23x16 page, a window update per cell: %.1f us\n", result.per_char_ns / 1000);
  std::printf("ratio page/compose: %.2f; per-cell updates/instant: %.2f\n", result.page_ns / result.compose_ns,
              result.per_char_ns / result.page_ns);
  return 0;
}
