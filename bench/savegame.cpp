// savegame and loadgame of a full state (every variable and string set,
// 500 sprites, a full text page and a long text log) against writing and
// reading a file of the same size with the same steps (a temporary file
// flushed and renamed over the old one, then read back whole), interleaved
// in one run. Prints the minimum and median of each and the ratios (goal:
// at most 1.5 each), and the image size against the sum of its rows. Exit
// code 1 when the loaded game differs from the saved one.
//
//   savegame [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/engine_run.h"
#include "graphics/save_bmp.h"
#include "persist/persistent_files.h"
#include "persist/save_image.h"
#include "persist/save_slots.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/os.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double Ms(SteadyClock::time_point a, SteadyClock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Stats {
  std::vector<double> v;
  double Min() const { return *std::min_element(v.begin(), v.end()); }
  double Median() const {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tvl;
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;  // at least 3: the check needs two loads
  const std::string dir = MakePrivateTempDir();
  ImageRecord pic;
  CreateSurface(pic, 16, 16, 24);
  pic.surface.Fill(0x336699);
  WriteHostFile(dir + "/spr.bmp", EncodeBmp(pic));
  WriteHostFile(dir + "/0.txt", "*define\ngame\n*start\nend\n");

  HeadlessHost host;
  Engine e;
  StartOptions opt;
  opt.game_dir = dir;
  opt.code_page = CodePage::Sjis;
  PrepareEngine(e, host, opt);
  e.temp_dir = dir + "/.tmp";
  e.options.quiet_errors = true;
  RunToEnd(e);  // the engine is set up and the game has ended at "end"

  // The state: every variable and string, 500 sprites, a text page and log.
  for (int i = 0; i < kVarCount; ++i) {
    e.vars.num[static_cast<size_t>(i)] = i * 7 - 1000;
    e.vars.str[static_cast<size_t>(i)] = "string value " + std::to_string(i);
  }
  for (int k = 0; k < 500; ++k) {
    Sprite& s = e.graphics.sprites[static_cast<size_t>(k)];
    s.spec = ":c;spr.bmp";
    LoadImage(e, s.image, s.spec);
    s.x = k;
    s.y = k / 2;
    s.visible = 1;
    s.image.alpha = k % 256;
  }
  const std::string line(2 * 23, '\x82');  // 23 two-byte cells per line
  e.text_engine.log.current.clear();
  for (int l = 0; l < 16; ++l) e.text_engine.log.current += line + "\n";
  for (int p = 0; p < 16; ++p) e.text_engine.log.pages.push_back(e.text_engine.log.current);
  e.saves.snapshot_pending = true;
  e.saves.pending_pos = 0;
  TakeSnapshot(e);

  // The sum of the rows: what the image holds, counted field by field.
  SaveImage im;
  CaptureImage(e, &im);
  size_t rows = 0;
  auto S = [&](const std::string& s) { rows += s.size() + 1; };
  // Integer rows: 1, 2-3, 4, 5, 6-8, 11-12, 14-21, 22, 23, 24-27, 29-34,
  // 39-50, 54-57, 58, 59c-59h, 59j-59k, 60, 61, 62-64, 67-68, 71-73, 75,
  // 76, 77-83, the counts of 85 and 86, 87-88.
  rows += 4 * (1 + 2 + 1 + 1 + 3 + 2 + 8 + 1 + 1 + 4 + 6 + 12 + 4 + 1 + 6 + 2 + 700 + 600 + 3 + 2 + 3 + 1 +
               256 * 8 + 7 + 1 + 1 + 2);
  for (const std::string& s : im.cursor_spec) S(s);
  S(im.window_effect_mask);
  S(im.window_image);
  S(im.background);
  for (const std::string& s : im.standing_spec) S(s);
  for (const SavedSprite& sp : im.sprites) {
    S(sp.spec);
    rows += 20;
  }
  for (size_t i = 0; i < im.nums.size(); ++i) {
    rows += 4;
    S(im.strs[i]);
  }
  rows += 4 * (1 + im.stack.size()) + 4 * im.arrays.size();
  S(im.music.midi_file);
  S(im.music.wave_file);
  S(im.music.stream_file);
  S(im.music.intro_file);
  S(im.music.loop_file);
  S(im.music.loop_point_text);
  S(im.button_picture);
  S(im.ruby_face);
  for (const SavedExtendedSprite& x : im.kept.extended) S(x.spec);
  for (const std::string& p : e.text_engine.log.pages) S(p);

  Stats save, save_base, load, load_base;
  std::string first;
  const std::string base_name = "baseline.dat";
  for (int r = 0; r < rounds; ++r) {
    auto t0 = SteadyClock::now();
    if (!SaveSlot(e, 1)) {
      std::fprintf(stderr, "savegame failed\n");
      return 1;
    }
    auto t1 = SteadyClock::now();
    std::string image;
    e.files.ReadAll("save1.dat", &image);
    // The baseline: the same bytes through the same writer, then read back.
    auto t2 = SteadyClock::now();
    e.files.WriteAll(base_name, image);
    auto t3 = SteadyClock::now();
    std::string back;
    e.files.ReadAll(base_name, &back);
    auto t4 = SteadyClock::now();
    if (!LoadSlot(e, 1)) {
      std::fprintf(stderr, "loadgame failed\n");
      return 1;
    }
    auto t5 = SteadyClock::now();
    save.v.push_back(Ms(t0, t1));
    save_base.v.push_back(Ms(t2, t3));
    load_base.v.push_back(Ms(t3, t4));
    load.v.push_back(Ms(t4, t5));
    if (back != image) return 1;
    // The first load empties the current page (row 4 becomes 0); from then
    // on every round saves the image it loaded.
    if (r <= 1) first = image;
    else if (image != first) {
      std::fprintf(stderr, "the image changed between rounds: the load did not restore the saved state\n");
      return 1;
    }
  }
  // The loaded state is the saved one.
  for (int i = 0; i < 200; ++i)
    if (e.vars.num[static_cast<size_t>(i)] != i * 7 - 1000 ||
        e.vars.str[static_cast<size_t>(i)] != "string value " + std::to_string(i))
      return 1;
  if (e.graphics.sprites[499].image.alpha != 499 % 256 || e.text_engine.log.pages.size() != 16) return 1;

  std::printf("savegame: image %zu bytes, its rows add up to %zu bytes\n", first.size(), rows);
  std::printf("savegame: save %.3f ms min, %.3f ms median; baseline write %.3f / %.3f ms; ratio %.2f (min) %.2f (median), goal <= 1.5\n",
              save.Min(), save.Median(), save_base.Min(), save_base.Median(), save.Min() / save_base.Min(),
              save.Median() / save_base.Median());
  std::printf("savegame: load %.3f ms min, %.3f ms median; baseline read %.3f / %.3f ms; ratio %.2f (min) %.2f (median), goal <= 1.5\n",
              load.Min(), load.Median(), load_base.Min(), load_base.Median(), load.Min() / load_base.Min(),
              load.Median() / load_base.Median());
  RemoveTree(dir);
  return 0;
}
