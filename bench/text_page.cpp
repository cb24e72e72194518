// A full text page (the default window's 23 x 16 cells) laid out and drawn
// in instant mode, against composing the window area once, measured in one
// run on the headless host, rounds interleaved, min and median. For
// comparison it also draws the page with a window update per character
// (skip mode: no pacing, every cell shown). Every page starts from a
// cleared text layer on the window composed without text. Prints the times,
// the ratios and a hash of the picture a page leaves; exits 1 when the page
// does not come out as 16 full lines with ink in every cell row, or when
// the two ways of drawing leave different pictures.
//
//   text_page [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Time of one round of `n` calls, in ns per call.
template <typename Fn>
double Round(int n, Fn fn) {
  const auto t0 = SteadyClock::now();
  for (int i = 0; i < n; ++i) fn();
  return std::chrono::duration<double, std::nano>(SteadyClock::now() - t0).count() / n;
}

struct Stats {
  double min = 0, median = 0;
};

Stats Summarize(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return Stats{v.front(), v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2};
}

// FNV-1a of the scene and the text layer: what a page draw leaves behind.
uint64_t PictureHash(const tvl::Engine& e) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const tvl::Surface& s = e.graphics.scene;
  for (int y = 0; y < s.height; ++y) mix(s.Row(y), static_cast<size_t>(s.width) * 3);
  mix(e.text.layer.coverage.data(), e.text.layer.coverage.size());
  return h;
}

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

struct Result {
  bool ran = false;
  bool ok = false;
  Stats page, compose, per_char;
  uint64_t hash = 0;
};

void Measure(tvl::Engine& e, int n, Result* out) {
  using namespace tvl;
  out->ran = true;
  const std::string page = PageText(e.code_page);
  TextCursor& c = e.text_cursor;
  const DirtyRect area = TextWindowArea(e);
  // A page starts on the window as composed without text.
  auto draw_page = [&] {
    c.column = c.line = 0;
    ClearTextLayer(e);
    Compose(e, &area);
    ShowTextLine(e, page);
  };
  const int32_t speed = e.text.window.speed;
  // Per-character window updates: a paced speed, skip mode on (no waiting).
  auto per_char = [&](bool on) {
    e.text.window.speed = on ? 20 : speed;
    e.input.skip_mode = on;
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
  out->hash = PictureHash(e);
  // Both ways of drawing leave the same picture.
  per_char(true);
  draw_page();
  per_char(false);
  ok = ok && PictureHash(e) == out->hash;
  out->ok = ok;

  // Interleaved rounds: compose, the start of a page (clear the layer,
  // compose), instant page, per-character page. The start of a page is
  // subtracted from the page figures.
  const int rounds = 9;
  std::vector<double> page_ns, compose_ns, per_char_ns;
  for (int r = 0; r < rounds; ++r) {
    compose_ns.push_back(Round(n, [&] { Compose(e, &area); }));
    const double start = Round(n, [&] {
      c.column = c.line = 0;
      ClearTextLayer(e);
      Compose(e, &area);
    });
    page_ns.push_back(Round(n, draw_page) - start);
    per_char(true);
    per_char_ns.push_back(Round(n, draw_page) - start);
    per_char(false);
  }
  out->page = Summarize(page_ns);
  out->compose = Summarize(compose_ns);
  out->per_char = Summarize(per_char_ns);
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
  auto line = [](const char* what, const Stats& s) {
    std::printf("%-44s min %8.1f us, median %8.1f us\n", what, s.min / 1000, s.median / 1000);
  };
  line("compose the window area (640x480) once:", result.compose);
  line("full 23x16 page, instant mode:", result.page);
  line("full 23x16 page, a window update per cell:", result.per_char);
  const double ratio_min = result.page.min / result.compose.min, ratio_med = result.page.median / result.compose.median;
  std::printf("page/compose: min %.2f, median %.2f (goal <= 2) %s\n", ratio_min, ratio_med,
              ratio_med <= 2 ? "ok" : "MISSED");
  std::printf("per-cell updates/instant: min %.2f, median %.2f\n", result.per_char.min / result.page.min,
              result.per_char.median / result.page.median);
  std::printf("picture hash after a page: %016llx\n", static_cast<unsigned long long>(result.hash));
  return 0;
}
