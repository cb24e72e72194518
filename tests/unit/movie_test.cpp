// Whole-engine tests of the movie commands, headless: small movies made by
// the ffmpeg program at test time (one solid colour per second and a tone),
// snapshots of the window on the virtual clock, and the audio record of the
// movie stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "engine_harness.h"
#include "platform/audio.h"
#include "platform/movie_decoder.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

// The shell's "command -v" succeeds only if the program is found on the path; the tests then skip
// instead of failing on a machine without it.
bool HaveFfmpeg() { return std::system("command -v ffmpeg > /dev/null 2>&1") == 0; }

// One file format to test: the ending and the ffmpeg encoders for its pictures and its sound.
struct Codec {
  // Also decides the container, since ffmpeg picks it from the ending of the output file.
  const char* ext;
  const char* video;
  const char* audio;
};

// The tests below take entries by index and name their files to match (0 is mpg, 1 avi, 2 ogv, 3
// mp4), so the order must stay as it is.
const Codec kCodecs[] = {
    {"mpg", "mpeg1video", "mp2"},
    {"avi", "mpeg4", "libmp3lame"},
    {"ogv", "libtheora", "libvorbis"},
    {"mp4", "libx264", "aac"},
};

// Red, lime, blue: one second each, with a 440 Hz tone under all three.
constexpr uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff};

// Makes the three-colour movie once per codec and size; returns its bytes
// ("" when ffmpeg failed).
std::string MovieBytes(const Codec& c, int w = 160, int h = 120, bool sound = true) {
  // Shared by the tests of one process, so ffmpeg runs once per key. A failure is stored too, as
  // an empty string, and is not tried again.
  static std::map<std::string, std::string> made;
  const std::string key = std::string(c.ext) + std::to_string(w) + "x" + std::to_string(h) + (sound ? "s" : "");
  if (auto it = made.find(key); it != made.end()) return it->second;
  const std::string dir = MakePrivateTempDir();
  const std::string out = dir + "/m." + c.ext;
  std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin";
  const char* names[] = {"red", "lime", "blue"};
  // Three inputs of one second at 25 pictures a second, which makes the 75 pictures that later
  // tests count.
  for (const char* n : names)
    cmd += " -f lavfi -i color=c=" + std::string(n) + ":s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=25:d=1";
  if (sound) cmd += " -f lavfi -i sine=frequency=440:duration=3:sample_rate=44100";
  // The colours are inputs 0 to 2 and are joined into one video stream. The tone was added after
  // them, so it is input 3 in the -map below.
  cmd += " -filter_complex '[0][1][2]concat=n=3:v=1:a=0[v]' -map '[v]'";
  if (sound) cmd += " -map 3 -c:a " + std::string(c.audio);
  cmd += " -c:v " + std::string(c.video) + " -pix_fmt yuv420p -y '" + out + "' > /dev/null 2>&1";
  std::string bytes;
  // Bytes stays empty unless ffmpeg ended with success, so a half-written movie is never returned.
  if (std::system(cmd.c_str()) == 0) ReadHostFile(out, &bytes);
  RemoveTree(dir);
  made[key] = bytes;
  return bytes;
}

// The pixel (blue, green, red) of a 24-bit bottom-up BMP file.
bool BmpPixel(const std::string& bytes, int x, int y, uint32_t* rgb) {
  // 54 bytes are the 14-byte file header and the 40-byte info header; below that the fields read
  // next might lie outside the string.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  // Reads a little-endian 32-bit number. The cast to uint8_t comes first because a plain char may
  // be signed, and a byte such as 0xff would otherwise spread ones over the upper bits.
  auto le = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  const uint32_t off = le(10), w = le(18), h = le(22);
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16,
  // while the 1920 bytes of 640 pixels stay as they are.
  const size_t stride = (w * 3 + 3) & ~3u;
  // The rows are stored from the bottom up, so y = 0 in a picture 480 high is the stored row 479.
  const size_t at = off + (h - 1 - static_cast<uint32_t>(y)) * stride + static_cast<size_t>(x) * 3;
  if (at + 3 > bytes.size()) return false;
  *rgb = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 | static_cast<uint8_t>(bytes[at]);
  return true;
}

// Within the codecs' tolerance of the colour.
bool Near(uint32_t a, uint32_t b, int tol = 48) {
  // The channels are compared one by one. With the default of 48, a red of 0xcf passes for 0xff
  // and 0xce, which is 49 away, does not.
  for (int s = 0; s < 24; s += 8) {
    const int d = static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff);
    if (d > tol || d < -tol) return false;
  }
  return true;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06x", v);
  return buf;
}

// Runs a game with movie files; snapshots (ms after the start of the game,
// file name) land in the game folder.
ScriptRun RunMovieGame(const std::string& body, RunConfig cfg, const std::vector<std::pair<uint32_t, std::string>>& shots = {},
                       const std::string& define = "") {
  // The snapshots are first written with a marker in place of the folder. When the engine is set
  // up and its folder is known, the marker is replaced, the text is parsed and the list is handed
  // to the headless host.
  std::vector<std::pair<uint32_t, std::string>> events;
  cfg.keep_dir = true;
  const std::string marker = "@DIR@";
  for (const auto& [ms, name] : shots) events.emplace_back(ms, "snapshot " + marker + "/" + name);
  // The caller's own events, already in text form, are kept behind the snapshots, so a test can
  // use both.
  std::string ev = test::EventsAfterStart(events) + cfg.events;
  // The caller's setup is copied into prev before cfg.setup is overwritten, and it runs last, when
  // the audio root and the temporary folder are in place.
  cfg.setup = [prev = cfg.setup](Engine& e) {
    if (auto* h = dynamic_cast<HeadlessHost*>(e.host)) h->recording_audio().SetRoot(e.files.root());
    std::filesystem::create_directories(e.temp_dir);
    if (prev) prev(e);
  };
  // The snapshots need the folder's name, known only once it is made: the
  // events are set in the setup step.
  cfg.events.clear();
  // A copy is needed: a function that called cfg.setup itself would call the new one, and so
  // itself, without end.
  auto inner = cfg.setup;
  cfg.setup = [inner, ev, marker](Engine& e) {
    inner(e);
    std::string text = ev;
    // Replaces the markers one after the other until none is found. This ends because the folder's
    // path does not contain the marker itself.
    for (size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), e.files.root());
    std::vector<ScriptedEvent> list;
    std::string error;
    // ASSERT_TRUE leaves only this function, not the test: the failure is recorded and the game
    // still runs, without its events.
    ASSERT_TRUE(ParseEventScript(text, &list, &error)) << error;
    dynamic_cast<HeadlessHost*>(e.host)->SetEvents(std::move(list));
  };
  return RunScriptWith("*define\n" + define + "game\n*start\n" + body, cfg);
}

// The records keep the order in which they were made, so index 0 is the first call of that kind.
std::vector<AudioRecord> Ops(const ScriptRun& r, const std::string& op) {
  std::vector<AudioRecord> out;
  for (const auto& x : r.host->recording_audio().record())
    if (x.op == op) out.push_back(x);
  return out;
}

std::string Dump(const ScriptRun& r) { return r.host->recording_audio().RecordText(); }

uint32_t Pixel(const ScriptRun& r, const std::string& shot, int x, int y) {
  // Stays as the result when the snapshot is missing. It is none of the colours the tests expect,
  // so the checks on it fail too instead of passing by chance.
  uint32_t rgb = 0xdeadbe;
  EXPECT_TRUE(BmpPixel(r.file(shot), x, y, &rgb)) << shot << " missing";
  return rgb;
}

TEST(MovieDecoding, EveryCodecShowsTheFrameOfItsTimeAndPlaysItsSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  for (const Codec& c : kCodecs) {
    const std::string bytes = MovieBytes(c);
    ASSERT_FALSE(bytes.empty()) << c.ext << ": ffmpeg made no movie";
    RunConfig cfg;
    cfg.files[std::string("m.") + c.ext] = bytes;
    const uint32_t t0 = test::GameStart();
    // With 0 as its second argument mpegplay holds the script until the movie ends at about 3000
    // ms. The wait of 1000 then keeps the game alive for the snapshot at 3500.
    ScriptRun r = RunMovieGame(std::string("mpegplay \"m.") + c.ext + "\",0\nwait 1000\nend\n", cfg,
                               {{500, "a.bmp"}, {1500, "b.bmp"}, {2500, "c.bmp"}, {3500, "after.bmp"}});
    ASSERT_EQ(r.exit_code, 0) << c.ext << ": " << r.error_message;
    const char* shots[] = {"a.bmp", "b.bmp", "c.bmp"};
    // Snapshot i is taken at i * 1000 + 500 ms, the middle of colour i, far from the changes. The
    // three points near two corners and in the centre show that the 160 x 120 movie is stretched
    // over the whole 640 x 480 window.
    for (int i = 0; i < 3; ++i) {
      for (auto [x, y] : {std::pair{10, 10}, std::pair{320, 240}, std::pair{630, 470}}) {
        const uint32_t px = Pixel(r, shots[i], x, y);
        EXPECT_TRUE(Near(px, kColours[i])) << c.ext << " " << shots[i] << " (" << x << "," << y << "): " << Hex(px);
      }
    }
    // The movie ended with its sound (3 s) and the screen (black) came back.
    EXPECT_EQ(Pixel(r, "after.bmp", 320, 240), 0u) << c.ext;
    auto open = Ops(r, "stream-open"), close = Ops(r, "stream-close");
    ASSERT_EQ(open.size(), 1u) << c.ext << "\n" << Dump(r);
    ASSERT_EQ(close.size(), 1u) << c.ext << "\n" << Dump(r);
    EXPECT_NEAR(static_cast<double>(open[0].time), t0, 5.0) << c.ext;
    EXPECT_NEAR(static_cast<double>(close[0].time - open[0].time), 3000.0, 120.0) << c.ext;
    // Three seconds at 44100 frames are 132300; 5 percent, or 2205 frames, are allowed for what
    // the encoders add or cut at the ends.
    EXPECT_NEAR(static_cast<double>(close[0].frames), 3.0 * 44100, 0.05 * 44100) << c.ext;
    // The tone (ffmpeg's sine at 1/8 of full scale, mono spread on two channels).
    EXPECT_GT(close[0].peak, 2000) << c.ext << ": the tone is heard";
    EXPECT_EQ(open[0].level, 0) << c.ext;
  }
}

TEST(MovieDecoding, ASlowMachineDropsLatePicturesAndDoesNotDrift) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  const uint32_t t0 = test::GameStart();
  for (bool slow : {false, true}) {
    RunConfig cfg;
    cfg.files["m.mpg"] = MovieBytes(kCodecs[0]);
    // Every maintenance tick costs 100 ms: the pictures fall behind their
    // times unless the late ones are passed over.
    if (slow)
      cfg.setup = [](Engine& e) {
        // The hook that was there is kept and called first, so the engine's own maintenance goes
        // on while the delay is added.
        auto prev = e.timer_hook;
        e.timer_hook = [prev](Engine& en) {
          if (prev) prev(en);
          // Sleeps on the engine's clock, the one the movie is timed by, so each tick moves the
          // game 100 ms on.
          en.clock().SleepMs(100);
        };
      };
    ScriptRun r = RunMovieGame("mpegplay \"m.mpg\",0\nend\n", cfg, {{1500, "b.bmp"}, {2500, "c.bmp"}});
    ASSERT_EQ(r.exit_code, 0) << r.error_message;
    // The colour must fit the time even on the slow run: showing all pictures late would still
    // give red here.
    EXPECT_TRUE(Near(Pixel(r, "b.bmp", 5, 5), kColours[1])) << slow;
    EXPECT_TRUE(Near(Pixel(r, "c.bmp", 5, 5), kColours[2])) << slow;
    auto close = Ops(r, "stream-close");
    ASSERT_EQ(close.size(), 1u);
    // The slow run notices the end only at a tick, up to 100 ms late, hence the wider limit.
    EXPECT_NEAR(static_cast<double>(close[0].time), t0 + 3000, slow ? 130.0 : 60.0) << slow;
    const MovieState& m = r.engine->movie;
    // Three seconds of 25 pictures; each is counted once, as shown or as dropped.
    EXPECT_EQ(m.frames_shown + m.frames_dropped, 75u) << slow;
    if (slow) {
      // With 100 ms per tick about 30 pictures can be shown in 3 seconds, which leaves about 45 of
      // the 75 to drop.
      EXPECT_GT(m.frames_dropped, 40u);
    } else {
      EXPECT_EQ(m.frames_dropped, 0u);
    }
  }
}

// Uses the decoder alone, without an engine: it opens a host file, reads the pictures to the end,
// then the sound, and starts over.
TEST(MovieDecoding, DecoderGivesPicturesInOrderSoundAndRewinds) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  const std::string bytes = MovieBytes(kCodecs[0]);
  ASSERT_FALSE(bytes.empty());
  const std::string dir = MakePrivateTempDir();
  WriteHostFile(dir + "/m.mpg", bytes);
  MovieDecoder d;
  std::string error;
  ASSERT_TRUE(d.Open(dir + "/m.mpg", &error)) << error;
  EXPECT_TRUE(d.HasVideo());
  EXPECT_TRUE(d.HasAudio());
  EXPECT_EQ(d.Width(), 160);
  EXPECT_EQ(d.FrameDurationMs(), 40);
  // 75 pictures at 40 ms steps (the pictures of an MPEG program stream
  // start a little after its sound); the sound is 3 s of stereo frames.
  int n = 0;
  int64_t last = -1, first = -1;
  // An empty result marks the end of the pictures. They must come exactly 40 ms apart, counted
  // from the first, so a missing or doubled one shows at once.
  while (auto f = d.NextFrame()) {
    if (first < 0) first = f->pts_ms;
    EXPECT_EQ(f->pts_ms, first + n * 40) << n;
    EXPECT_GT(f->pts_ms, last);
    last = f->pts_ms;
    ++n;
  }
  EXPECT_EQ(n, 75);
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 40);
  // The sound is read after the last picture, so reading the pictures to the end must not have
  // lost it. ReadAudio appends to s and returns 0 at the end; a frame is two samples, left and
  // right.
  std::vector<int16_t> s;
  size_t frames = 0;
  while (size_t k = d.ReadAudio(&s, 10000, nullptr)) frames += k;
  EXPECT_NEAR(static_cast<double>(frames), 3.0 * 44100, 2000.0);
  EXPECT_EQ(s.size(), frames * 2);
  // Rewound, the same first picture comes again.
  ASSERT_TRUE(d.Rewind());
  auto f = d.NextFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pts_ms, first);
  Surface out;
  out.Create(20, 10);
  // The rectangle covers x -5 to 14 and y 2 to 11, so on this 20 x 10 surface only columns 0 to 14
  // and rows 2 to 9 are painted. Row 0 lies outside and row 5 inside. Byte 2 of a row is the red
  // of its first pixel.
  f->DrawInto(&out, Rect{-5, 2, 20, 10});  // partly outside: clipped
  EXPECT_EQ(out.Row(0)[2], 0);             // above the picture: untouched
  EXPECT_GT(out.Row(5)[2], 200);           // red
  RemoveTree(dir);
}

TEST(MovieCommands, ClickEndsOnlyAClickableMovie) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  const uint32_t t0 = test::GameStart();
  struct Case {
    const char* body;
    double end_ms;  // when the movie's sound stream closed
  };
  // All cases get the same click at 1000 ms. An end at 1000 means the click stopped the movie, an
  // end at 3000 that the movie ran its full length.
  const Case cases[] = {
      {"mpegplay \"m.mpg\",1", 1000},
      {"mpegplay \"m.mpg\",0", 3000},
      {"avi \"m.avi\",0", 3000},  // cannot be interrupted
      {"avi \"m.avi\",1", 1000},
      {"movie \"m.mpg\",click", 1000},
      {"movie \"m.mpg\"", 3000},
      {"mpegplay2 %1,\"m.mpg\",1", 1000},
  };
  for (const Case& c : cases) {
    RunConfig cfg;
    cfg.files["m.mpg"] = MovieBytes(kCodecs[0]);
    cfg.files["m.avi"] = MovieBytes(kCodecs[1]);
    cfg.events = test::EventsAfterStart({{1000, "click 10 10"}});
    // The click ends the movie or is dropped: the click wait after it waits
    // until the time limit.
    cfg.max_ms = t0 + 6000;
    ScriptRun r = RunMovieGame(std::string(c.body) + "\nmov %2,1\nclick\nmov %3,1\nend\n", cfg);
    // Exit code 3 is the time limit. It is the expected end here, because the script must still be
    // waiting at its click command.
    EXPECT_EQ(r.exit_code, 3) << c.body << ": " << r.error_message;
    auto close = Ops(r, "stream-close");
    ASSERT_EQ(close.size(), 1u) << c.body << "\n" << Dump(r);
    EXPECT_NEAR(static_cast<double>(close[0].time), t0 + c.end_ms, 60.0) << c.body;
    // The script went on past the movie, so the limit was not reached inside it.
    EXPECT_EQ(r.num(2), 1) << c.body;
    EXPECT_EQ(r.num(3), 0) << c.body << ": the movie's click reached the next wait";
  }
}

TEST(MovieCommands, AsyncLoopRunsUnderTheScriptUntilStopped) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  const uint32_t t0 = test::GameStart();
  RunConfig cfg;
  cfg.files["m.ogv"] = MovieBytes(kCodecs[2]);
  // The movie lasts 3 s and starts again: 1500 is green in the first round, 3200 is 200 ms into
  // the second and red, 4500 is green again. bgmvol runs at 4500 and the stop at 5500, so 5800
  // shows the empty screen. The second movie stop finds nothing playing and must do no harm.
  ScriptRun r = RunMovieGame(
      "movie \"m.ogv\",loop,async\nmov %1,7\nwait 4500\nbgmvol 40\nwait 1000\nmovie stop\nwait 500\nmovie stop\nend\n", cfg,
      {{1500, "first.bmp"}, {4500, "second.bmp"}, {3200, "rewound.bmp"}, {5800, "stopped.bmp"}});
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 7);
  EXPECT_TRUE(Near(Pixel(r, "first.bmp", 100, 100), kColours[1])) << Hex(Pixel(r, "first.bmp", 100, 100));
  EXPECT_TRUE(Near(Pixel(r, "rewound.bmp", 100, 100), kColours[0])) << Hex(Pixel(r, "rewound.bmp", 100, 100));
  EXPECT_TRUE(Near(Pixel(r, "second.bmp", 100, 100), kColours[1])) << Hex(Pixel(r, "second.bmp", 100, 100));
  EXPECT_EQ(Pixel(r, "stopped.bmp", 100, 100), 0u);
  // The flush at 3000 ms belongs to the rewind: the same stream goes on, which is why only one
  // stream-close is expected below.
  auto flush = Ops(r, "stream-flush");
  ASSERT_GE(flush.size(), 1u) << Dump(r);
  EXPECT_NEAR(static_cast<double>(flush[0].time), t0 + 3000, 60.0);
  auto level = Ops(r, "stream-level");
  ASSERT_EQ(level.size(), 1u) << Dump(r);
  // The level is taken from the distance to full volume, 100 - 40 = 60.
  EXPECT_EQ(level[0].level, VolumeLevel(60));  // the music volume 40
  auto close = Ops(r, "stream-close");
  ASSERT_EQ(close.size(), 1u);
  EXPECT_NEAR(static_cast<double>(close[0].time), t0 + 5500, 40.0);
  EXPECT_FALSE(r.engine->movie.playing);
}

TEST(MovieCommands, PositionPlacesThePicturesOverTheScreen) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  RunConfig cfg;
  cfg.files["m.mp4"] = MovieBytes(kCodecs[3]);
  // The pictures cover x 100 to 419 and y 50 to 289. The first two points checked lie just inside
  // opposite corners, the other two just outside, where the white background must be untouched.
  ScriptRun r = RunMovieGame("bg white,1\nmovie \"m.mp4\",pos,100,50,320,240\nend\n", cfg, {{1500, "p.bmp"}});
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_TRUE(Near(Pixel(r, "p.bmp", 101, 51), kColours[1])) << Hex(Pixel(r, "p.bmp", 101, 51));
  EXPECT_TRUE(Near(Pixel(r, "p.bmp", 418, 288), kColours[1])) << Hex(Pixel(r, "p.bmp", 418, 288));
  EXPECT_EQ(Pixel(r, "p.bmp", 99, 49), 0xffffffu);
  EXPECT_EQ(Pixel(r, "p.bmp", 421, 291), 0xffffffu);
}

TEST(MovieCommands, ArchivedMoviePlaysFromATemporaryCopyDeletedAfterwards) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  const std::string bytes = MovieBytes(kCodecs[0]);
  std::vector<ArchiveInput> in(1);
  // The script names the movie by this same path, with the backslash.
  in[0].name = "movie\\op.mpg";
  in[0].data.assign(bytes.begin(), bytes.end());
  in[0].unpacked = static_cast<uint32_t>(bytes.size());
  std::vector<uint8_t> arc;
  std::string err;
  ASSERT_TRUE(BuildArchive(in, ArchiveFormat::Resource, 0, &arc, &err)) << err;
  RunConfig cfg;
  cfg.files["arc.tva"] = std::string(arc.begin(), arc.end());
  // The "tva" line in the define block makes the game read the archive; the movie is not in the
  // game folder as a file of its own.
  ScriptRun r = RunMovieGame("movie \"movie\\op.mpg\",async\nwait 500\nmov %1,1\nmovie stop\nend\n", cfg, {{1000, "x.bmp"}}, "tva\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(Ops(r, "stream-open").size(), 1u) << Dump(r);
  // Stopped at 500 ms, yet about 0.8 s of sound was handed over, because the stream is filled some
  // 300 ms ahead of what is heard.
  EXPECT_NEAR(static_cast<double>(Ops(r, "stream-close")[0].frames), 0.8 * 44100, 0.1 * 44100);
  // No file is left in the temporary folder.
  size_t left = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(r.engine->temp_dir))
    if (entry.is_regular_file()) ++left;
  EXPECT_EQ(left, 0u);
}

TEST(MovieCommands, MissingDamagedAndNonMovieFiles) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  const std::string mpg = MovieBytes(kCodecs[0]);
  std::string damaged = mpg;
  // Overwrites 4000 bytes from one third of the file on. The start stays whole, so the file still
  // opens, and the pattern is computed from the index, so every run gets the same damage.
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 4000 && i < damaged.size(); ++i)
    damaged[i] = static_cast<char>(i * 131 + 7);
  struct Case {
    const char* define;
    const char* body;
    const char* title;  // nullptr: the game goes on
    // With a title but no text here, only the title of the error is compared.
    const char* text;
    int played;  // %1 after mpegplay2 (-1: not used)
  };
  // A missing file is an error unless noloaderror is set, when mpegplay2 gives 0. A file that is
  // no movie is passed over by movie and mpegplay2, but avi reports it. Cut or damaged movies
  // count as played. Wrong parameters are errors, while movie stop without a movie and swf let the
  // game go on.
  const Case cases[] = {
      {"", "mpegplay \"nope.mpg\",0", "读取错误", "无法打开文件nope.mpg。", -1},
      {"", "movie \"nope.mpg\",async", "读取错误", "无法打开文件nope.mpg。", -1},
      {"", "avi \"nope.avi\",0", "读取错误", "无法打开文件nope.avi。", -1},
      {"noloaderror\n", "mpegplay2 %1,\"nope.mpg\",0", nullptr, nullptr, 0},
      {"", "mpegplay2 %1,\"text.mpg\",0", nullptr, nullptr, 0},
      {"", "mpegplay2 %1,\"empty.mpg\",0", nullptr, nullptr, 0},
      {"", "movie \"text.mpg\"", nullptr, nullptr, -1},
      {"", "avi \"text.mpg\",0", "AVI Error 1", nullptr, -1},
      {"", "mpegplay2 %1,\"cut.mpg\",0", nullptr, nullptr, 1},
      {"", "mpegplay2 %1,\"damaged.mpg\",0", nullptr, nullptr, 1},
      {"", "movie \"m.mpg\",fast", "错误", "movie命令に与えるパラメータが間違っています。", -1},
      {"", "movie \"m.mpg\",pos,1,2,3", "语法错误", nullptr, -1},
      {"", "movie halt", "错误", "movie命令への指定が間違っています。", -1},
      {"", "movie stop\nswf \"intro.swf\"", nullptr, nullptr, -1},
  };
  for (const Case& c : cases) {
    RunConfig cfg;
    cfg.files["m.mpg"] = mpg;
    cfg.files["text.mpg"] = "This is not a movie, only some text that says so.\n";
    cfg.files["empty.mpg"] = "";
    cfg.files["cut.mpg"] = mpg.substr(0, mpg.size() / 2);
    cfg.files["damaged.mpg"] = damaged;
    ScriptRun r = RunMovieGame(std::string(c.body) + "\nmov %2,5\nend\n", cfg, {}, c.define);
    if (c.title) {
      EXPECT_EQ(r.exit_code, 2) << c.body;
      EXPECT_EQ(r.error_title, c.title) << c.body << ": " << r.error_message;
      if (c.text) {
        EXPECT_EQ(r.error_text, c.text) << c.body;
      }
      // The error ended the game, so the checks below, which need a script that ran to its end, do
      // not apply.
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << c.body << ": " << r.error_message;
    EXPECT_EQ(r.num(2), 5) << c.body << ": the game went on";
    if (c.played >= 0) {
      EXPECT_EQ(r.num(1), c.played) << c.body;
    }
    EXPECT_FALSE(r.engine->movie.playing) << c.body;
  }
}

TEST(MovieCommands, ResetStopsAnAsyncMovie) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg program";
  const uint32_t t0 = test::GameStart();
  RunConfig cfg;
  cfg.files["m.mpg"] = MovieBytes(kCodecs[0]);
  // After reset the script starts again from the top, and %300 has kept its 1, so the second pass
  // jumps to *done and does not start the movie again. The snapshot at 600 falls into the wait of
  // 200 there.
  ScriptRun r = RunMovieGame(
      "if %300 == 1 goto *done\nmov %300,1\nmovie \"m.mpg\",async,loop\nwait 500\nreset\n*done\nwait 200\nend\n", cfg,
      {{600, "after.bmp"}});
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  auto close = Ops(r, "stream-close");
  // One close at 500 ms shows that reset itself ended the looping movie, and not the end of the
  // game at about 700 ms.
  ASSERT_EQ(close.size(), 1u) << Dump(r);
  EXPECT_NEAR(static_cast<double>(close[0].time), t0 + 500, 30.0);
  EXPECT_EQ(Pixel(r, "after.bmp", 50, 50), 0u);
}

}  // namespace
}  // namespace tvl
