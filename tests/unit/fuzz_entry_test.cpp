// The in-memory run of the script fuzz target: one run leaves nothing behind
// that the next one could see (each gets a new engine; only the font
// rasterisers and recycled pixel bytes are kept), and the statement limit
// ends wait-free loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fuzz_entry.h"
#include "graphics/graphics_state.h"
#include "platform/surface.h"

namespace tvl {
namespace {

constexpr uint64_t kMaxMs = 1000;
constexpr uint64_t kTicks = 8;

MemoryRunResult RunFull(const std::string& script, CodePage cp = CodePage::Sjis) {
  return RunScriptBytes(script, kMaxMs, cp, kTicks, /*capture_state=*/true);
}

void ExpectSame(const MemoryRunResult& a, const MemoryRunResult& b, const std::string& what) {
  EXPECT_EQ(a.exit_code, b.exit_code) << what;
  EXPECT_EQ(a.error_title, b.error_title) << what;
  EXPECT_EQ(a.error_message, b.error_message) << what;
  EXPECT_EQ(a.variables, b.variables) << what;
  EXPECT_EQ(a.picture_hash, b.picture_hash) << what;
}

// Scripts that read what a run before could have left: variables, global
// variables, the screen with a sprite and text, an error, a loop cut short.
const std::vector<std::string> kObservers = {
    "*define\ngame\n*start\nlsp 1,\":s/20,20,0;#ffffff#ff0000AB\",10,10\nprint 1\n"
    "\x82\xa0\x82\xa2\\\nend\n",
    "*define\nglobalon\ngame\n*start\nmov %1,%200\nmov %2,%250\nmov $3,$200\nmov %4,%5\nend\n",
    "*define\ngame\n*start\nmov %1,5\ndiv %1,0\n",
    "*define\ngame\n*start\n*l\ninc %1\ngoto *l\n",
    "*define\ngame\n*start\n\x82\xa0@\x82\xa2\\\n\x82\xa4\nend\n",
};

// Scripts that change many kinds of state, ending every way a run ends.
const std::vector<std::string> kChangers = {
    "*define\ngame\n*start\nmov %1,7\nmov $1,\"x\"\nmov %200,9\nmov %5,1\nend\n",
    "*define\nglobalon\ngame\n*start\nmov %200,11\nmov $200,\"g\"\nmov %250,3\nend\n",
    ";mode800\n*define\ngame\n*start\nlsp 3,\":s/40,40,0;#00ff00AB\",50,50\nprint 1\nend\n",
    "*define\nnumalias n,7\nstralias s,\"x\"\ndefsub f\nenglish\ntextgosub *tg\ngame\n*start\nf\nmov %n,1\nend\n"
    "*f\nreturn\n*tg\nreturn\n",
    "*define\ngame\n*start\ntrap *t\ntimertrap *u,3\n*l\ninc %1\ngoto *l\n*u\n*t\nend\n",
    "*define\ngame\n*start\nlsp 999,\":s/30,30,0;#0000ffCD\",5,5\nlsp 500,\":s/30,30,0;#ffff00EF\",40,40\n"
    "amsp 999,70,70,128\nprint 1\nend\n",
    "*define\ngame\n*start\nbgm \"x.ogg\"\ndwave 1,\"y.wav\"\nend\n",
    "*define\nrmenu \"A\",save,\"B\",load\nsavenumber 5\ngame\n*start\nmov %1,3\nsavegame 1\nend\n",
    "*define\nkidokuskip\ngame\n*start\n\x82\xa0\n\x82\xa2@\nend\n",
    "*define\nsetwindow 10,10,5,2,30,30,1,2,20,1,1,#ff0000,0,0,300,200\ngame\n*start\n\x82\xa0\x82\xa2@\nend\n",
    "*define\ngame\n*start\nbtndef \"\"\nlsp 1,\":s/20,20,0;#ffffff#ff0000AB\",10,10\nspbtn 1,1\nbtntime 10\n"
    "btnwait %0\nend\n",
    "*define\ngame\n*start\nmenusetwindow 20,20,2,2,0,0,#808080\nselnum %0,\"X\",\"Y\"\nend\n",
    "*define\ngame\n*start\ninc %300\nif %300<3 definereset\nend\n",
    "*define\ngame\n*start\nreset\n",
    "*define\ngame\n*start\nmov $1,\"abc\"\nunknowncommand\n",
    "\xff\xfe garbage without a define block",
};

TEST(FuzzEntry, ARunBeforeChangesNothingTheNextRunSees) {
  // Each observer alone, after one run that made the kept state.
  RunFull(kObservers[0]);
  RunFull(kObservers[0], CodePage::Gbk);
  std::vector<MemoryRunResult> alone;
  for (const std::string& b : kObservers) alone.push_back(RunFull(b));
  // The observers end in different ways, so their results mean something.
  EXPECT_EQ(alone[0].exit_code, 3);  // waits for a click
  EXPECT_EQ(alone[1].exit_code, 0);
  EXPECT_EQ(alone[2].exit_code, 2);
  EXPECT_FALSE(alone[2].error_title.empty());
  EXPECT_EQ(alone[3].exit_code, 3);  // the statement limit
  EXPECT_NE(alone[0].picture_hash, alone[4].picture_hash);
  for (size_t i = 0; i < kChangers.size(); ++i) {
    for (CodePage cp : {CodePage::Sjis, CodePage::Gbk}) {
      const MemoryRunResult a = RunFull(kChangers[i], cp);
      EXPECT_TRUE(a.exit_code == 0 || a.exit_code == 2 || a.exit_code == 3) << "changer " << i;
      for (size_t j = 0; j < kObservers.size(); ++j) {
        // Run the changer again before each observer: the observer comes
        // right after it.
        if (j > 0) RunFull(kChangers[i], cp);
        ExpectSame(alone[j], RunFull(kObservers[j]),
                   "observer " + std::to_string(j) + " after changer " + std::to_string(i) +
                       (cp == CodePage::Gbk ? " (GBK)" : " (Shift-JIS)"));
      }
    }
  }
  // And the changers themselves give the same result twice in a row.
  for (size_t i = 0; i < kChangers.size(); ++i) ExpectSame(RunFull(kChangers[i]), RunFull(kChangers[i]), "changer " + std::to_string(i));
}

TEST(FuzzEntry, StatementLimitEndsAWaitFreeLoopEarly) {
  const std::string loop = "*define\ngame\n*start\n*l\ninc %1\ngoto *l\n";
  // Three statements a turn (the label line counts); the define block and
  // the game reset take about one tick.
  for (uint64_t ticks : {4u, 8u, 20u}) {
    const MemoryRunResult r = RunScriptBytes(loop, kMaxMs, CodePage::Sjis, ticks, true);
    EXPECT_EQ(r.exit_code, 3) << ticks;
    const size_t at = r.variables.find("\"1\": ");
    ASSERT_NE(at, std::string::npos) << r.variables;
    const long turns = std::stol(r.variables.substr(at + 5));
    EXPECT_GT(3 * turns, static_cast<long>(ticks - 2) * 1000) << ticks;
    EXPECT_LE(3 * turns, static_cast<long>(ticks) * 1000) << ticks;
  }
  // Without it the time limit alone ends the loop, much later (start-up
  // and the game reset take 525 ms of the 600).
  const MemoryRunResult r = RunScriptBytes(loop, 600, CodePage::Sjis, 0, true);
  EXPECT_EQ(r.exit_code, 3);
  const size_t at = r.variables.find("\"1\": ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stol(r.variables.substr(at + 5)), 10000);
}

TEST(PixelBlockRecycling, ReusedBytesStartAsAskedFor) {
  SetPixelBlockRecycling(true);
  const size_t n = 1000003;  // a size no surface of the other tests has
  const uint8_t* first = nullptr;
  {
    PixelBuffer b;
    b.assign(n, 0xab);
    first = b.data();
  }
  {
    PixelBuffer zero;
    zero.assign(n, 0);  // the same bytes again, zeroed
    const PixelBuffer& seen = zero;
    EXPECT_EQ(seen.data(), first);
    size_t nonzero = 0;
    for (size_t i = 0; i < n; ++i) nonzero += seen.data()[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    PixelBuffer other;
    other.assign(n, 7);  // a second block of the same size is a new one
    EXPECT_NE(other.data(), first);
    EXPECT_EQ(other.data()[n - 1], 7);
    // Blank buffers of one size share their zeros until one is written; the
    // one written gets bytes of its own, blank as well.
    PixelBuffer blank;
    blank.assign(n, 0);
    const PixelBuffer& blank_seen = blank;
    EXPECT_EQ(blank_seen.data(), seen.data());
    {
      PixelBuffer junk;  // leaves the recycler written bytes of the size
      junk.assign(n, 0xcd);
    }
    uint8_t* mine = blank.data();
    EXPECT_NE(mine, seen.data());
    nonzero = 0;
    for (size_t i = 0; i < n; ++i) nonzero += mine[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    mine[0] = 5;
    mine[n - 1] = 6;
    EXPECT_EQ(seen.data()[0], 0);
    EXPECT_EQ(seen.data()[n - 1], 0);
    PixelBuffer later;
    later.assign(n, 0);
    const PixelBuffer& later_seen = later;
    EXPECT_EQ(later_seen.data(), seen.data());
    EXPECT_EQ(later_seen.data()[0], 0) << "the shared zeros stay zero";
  }
  SetPixelBlockRecycling(false);
  PixelBuffer b;
  b.assign(n, 1);
  EXPECT_EQ(b.data()[0], 1);
}

// Blocks known to be blank skip their zeroing and their black fills; a
// block written even once must lose that, kept or not, and whole-surface
// writes into a shared block leave the other holder its bytes.
TEST(PixelBlockRecycling, BlankBlocksAndWholeSurfaceWrites) {
  SetPixelBlockRecycling(true);
  const size_t n = 1000005;  // a size no surface of the other tests has
  auto all = [](const PixelBuffer& b, uint8_t v) {
    for (size_t i = 0; i < b.size(); ++i)
      if (b.data()[i] != v) return false;
    return true;
  };
  {
    PixelBuffer b;
    b.assign(n, 0);
    b.data()[n / 2] = 9;  // written once through the mutable access
  }
  {
    PixelBuffer b;
    b.assign(n, 0);  // the kept bytes again: zeroed, since one was written
    EXPECT_TRUE(all(b, 0));
    b.data()[7] = 1;
    b.assign(n, 0);  // the same block in place
    EXPECT_TRUE(all(b, 0));
  }
  // Fill: black on a blank surface, colours and grey on a shared one.
  Surface s;
  s.Create(333, 301);  // rows padded to a multiple of four bytes
  ASSERT_GT(s.stride, 333 * 3);
  s.Fill(0);
  EXPECT_TRUE(s.pixels.KnownZero());
  {
    Surface junk;  // leaves the recycler written bytes of the same size
    junk.Create(333, 301);
    junk.Fill(0xffffff);
  }
  Surface copy = s;
  s.Fill(0x102030);  // into new bytes: the kept ones, padding and all
  EXPECT_TRUE(all(copy.pixels, 0)) << "the copy keeps its bytes";
  for (int y : {0, 150, 300}) {
    for (int x : {0, 1, 332}) {
      const uint8_t* p = s.Row(y) + x * 3;
      EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], 0x302010) << x << "," << y;
    }
    for (int i = 333 * 3; i < s.stride; ++i) EXPECT_EQ(s.Row(y)[i], 0) << "padding of row " << y;
  }
  copy = s;
  s.Fill(0);  // written: a real fill
  EXPECT_TRUE(all(s.pixels, 0));
  EXPECT_FALSE(all(copy.pixels, 0));
  SetPixelBlockRecycling(false);
}


// While blocks are recycled, an ended engine's sprite table goes to the next
// one: it must come as new, whatever was written into it. Only writable
// access counts as handing an entry out.
TEST(PixelBlockRecycling, ASpriteTableComesToTheNextEngineAsNew) {
  SetPixelBlockRecycling(true);
  for (int round = 0; round < 3; ++round) {
    GraphicsState g;
    const GraphicsState& seen = g;
    for (size_t i = 0; i < seen.sprites.size(); ++i) {
      const Sprite& s = seen.sprites[i];
      const ImageRecord& r = s.image;
      const bool as_new = s.spec.empty() && s.visible == 0 && s.x == 0 && s.y == 0 && r.spec.empty() &&
                          !r.has_surface && r.surface.pixels.empty() && r.mask.pixels.empty() &&
                          r.key_red == 0 && r.key_index == 0 && r.cell_step == 1 && r.cell_count == 1 &&
                          r.alpha == -1 && r.cell_intervals.empty() && r.trans_mode == kTransCopy;
      ASSERT_TRUE(as_new) << "round " << round << ", sprite " << i;
    }
    EXPECT_EQ(g.sprites.touched_end(), 0u) << "reading hands nothing out";
    Sprite& s = g.sprites[700 + static_cast<size_t>(round)];
    EXPECT_EQ(g.sprites.touched_end(), 701u + static_cast<size_t>(round));
    s.spec = "x.bmp";
    s.visible = 1;
    s.x = 5;
    s.y = -6;
    s.image.spec = "x.bmp";
    s.image.key_red = 9;
    s.image.key_index = 3;
    s.image.cell_step = -1;
    s.image.cell_count = 2;
    s.image.alpha = 128;
    s.image.trans_mode = kTransLeftUp;
    s.image.cell_intervals = {10, 20};
    CreateSurface(s.image, 8, 4);
    s.image.mask.Create(4, 4);
    g.sprites[2].x = 1;
  }
  SetPixelBlockRecycling(false);
}

}  // namespace
}  // namespace tvl
