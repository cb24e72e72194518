// Save images, slots and the persistent files: hand-made byte fixtures
// written from the layouts (not our own writer's output), refusals of
// damaged images that leave the game untouched, and whole-engine save and
// load runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "graphics/bmp.h"
#include "graphics/save_bmp.h"
#include "persist/persistent_files.h"
#include "persist/save_image.h"
#include "persist/save_slots.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

// Little-endian integers and zero-terminated strings, written by hand.
struct Bytes {
  std::string b;
  Bytes& I(int32_t v) {
    // Shifting the unsigned copy gives the two's complement bytes of negative values, so -1
    // becomes four 0xFF bytes.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
    return *this;
  }
  // An empty string still takes one byte, its terminator. Returning the object lets a whole row of
  // the layout be written as one chain.
  Bytes& S(const std::string& s) {
    b += s;
    b.push_back('\0');
    return *this;
  }
};

// An image written row by row from the layout table, with a distinct value
// in every kind of row. format 0 leaves out rows 60-61.
std::string FixtureImage(int32_t format = 1, int32_t line = 4, int32_t colons = 2) {
  Bytes x;
  x.I(format);                                       // 1
  x.I(0).I(1);                                       // 2-3 bold, shadow
  x.I(12);                                           // 4 log length
  x.I(1);                                            // 5 rmode
  x.I(0x112233).I(0x332211).I(0xFFFFFF);             // 6-8
  x.S("cur0.bmp").S("");                             // 9-10
  x.I(10).I(500).S("mask.bmp");                      // 11-13
  x.I(8).I(16).I(20).I(10).I(24).I(24).I(2).I(4);    // 14-21
  x.I(-1).I(30);                                     // 22-23
  x.I(5).I(6).I(630).I(470);                         // 24-27
  x.S("win.bmp");                                    // 28
  x.I(1).I(0).I(100).I(200).I(110).I(210);           // 29-34
  x.S("#102030");                                    // 35
  x.S("").S("c.bmp").S("");                          // 36-38
  x.I(0).I(300).I(0);                                // 39-41
  x.I(0).I(100).I(0);                                // 42-44
  x.I(0).I(1).I(0);                                  // 45-47
  x.I(-1).I(128).I(-1);                              // 48-50
  // The row has no count in front: 1000 sprites are expected, and an unused one takes 21 bytes (an
  // empty string and five integers). Filling just number 7 makes a reader that is off by one
  // sprite fail the field checks.
  for (int k = 0; k < 1000; ++k) {                   // 51
    if (k == 7) x.S("s7.bmp").I(11).I(12).I(1).I(0).I(200);
    else x.S("").I(0).I(0).I(0).I(0).I(-1);
  }
  // Number and string alternate for each variable. The 200 pairs must agree with var_border in
  // FixtureShape; the last number is 199 * 3 = 597.
  for (int i = 0; i < 200; ++i) x.I(i * 3).S(i == 5 ? "five" : "");  // 52
  x.I(2).I(100).I(-200);                             // 53
  x.I(1).I(0x10).I(0x20).I(0x30);                    // 54-57
  x.I(1);                                            // 58
  x.S("m.mid").S("").I(-1).I(1).I(0).I(0).I(1).I(0).S("");  // 59a-59i
  x.I(1).I(1);                                       // 59j-59k
  // These two rows take 100 * 7 * 4 + 100 * 6 * 4 = 5200 bytes, and the format number in row 1
  // tells the reader whether they are there.
  if (format != 0) {
    for (int k = 0; k < 100; ++k)                    // 60
      for (int f = 0; f < 7; ++f) x.I(k == 3 ? f + 1 : 0);
    for (int k = 0; k < 100; ++k)                    // 61
      for (int f = 0; f < 6; ++f) x.I(k == 4 ? 10 + f : 0);
  }
  x.I(0).I(1).I(1).S("btn.bmp");                     // 62-65
  // No element count is stored, so the reader has to be told through ImageShape how many integers
  // belong to the arrays.
  x.I(7).I(8).I(9);                                  // 66: one array of three elements
  x.I(2).I(2);                                       // 67-68
  x.S("intro.ogg").S("loop.ogg");                    // 69-70
  x.I(1).I(12).I(13).S("Ruby").I(0);                 // 71-75
  for (int k = 0; k < 256; ++k) {                    // 76
    x.S(k == 4 ? "x.bmp" : "");
    for (int f = 0; f < 8; ++f) x.I(k == 4 ? f + 1 : 0);
  }
  x.I(0).I(1).I(0).I(0).I(1).I(0);                   // 77-82
  x.I(1).S("44100");                                 // 83-84
  x.I(2).S("page one").S("page two");                // 85
  x.I(0);                                            // 86
  // The script position closes the image; a slot's description, if it has one, follows these eight
  // bytes.
  x.I(line).I(colons);                               // 87-88
  return x.b;
}

// Holds the sizes that the image does not record itself. They have to match the 200 variables and
// three array elements written by FixtureImage, or the rows behind them are read from the wrong
// offsets.
ImageShape FixtureShape() {
  ImageShape s;
  s.var_border = 200;
  s.array_elements = 3;
  return s;
}

TEST(SaveImage, HandMadeImageReadsIntoTheRightFieldsAndWritesBackByteForByte) {
  // A quoted description with a closing star may follow the image, and the reader accepts it as
  // such.
  const std::string bytes = FixtureImage() + "\"desc\"*";
  SaveImage im;
  std::string reason;
  ASSERT_TRUE(ReadImage(bytes, FixtureShape(), &im, &reason)) << reason;
  EXPECT_EQ(im.bold, 0);
  EXPECT_EQ(im.shadow, 1);
  EXPECT_EQ(im.log_length, 12);
  EXPECT_EQ(im.text_color[0], 0x112233);
  EXPECT_EQ(im.cursor_spec[0], "cur0.bmp");
  EXPECT_EQ(im.window_effect_ms, 500);
  EXPECT_EQ(im.window_effect_mask, "mask.bmp");
  EXPECT_EQ(im.window_layout[2], 20);
  EXPECT_EQ(im.window_layout[7], 4);
  EXPECT_EQ(im.window_color, -1);
  EXPECT_EQ(im.window_rect[3], 470);
  EXPECT_EQ(im.window_image, "win.bmp");
  EXPECT_EQ(im.cursors[5], 210);
  EXPECT_EQ(im.background, "#102030");
  EXPECT_EQ(im.standing_spec[1], "c.bmp");
  EXPECT_EQ(im.standing_x[1], 300);
  EXPECT_EQ(im.standing_alpha[1], 128);
  ASSERT_EQ(im.sprites.size(), 1000u);
  EXPECT_EQ(im.sprites[7].spec, "s7.bmp");
  EXPECT_EQ(im.sprites[7].y, 12);
  EXPECT_EQ(im.sprites[7].alpha, 200);
  EXPECT_EQ(im.nums[199], 597);
  EXPECT_EQ(im.strs[5], "five");
  EXPECT_EQ(im.stack, (std::vector<int32_t>{100, -200}));
  EXPECT_EQ(im.monocro[3], 0x30);
  EXPECT_EQ(im.music.midi_file, "m.mid");
  EXPECT_EQ(im.music.cd_track, -1);
  EXPECT_EQ(im.music.stream_loop, 1);
  EXPECT_EQ(im.music.intro_file, "intro.ogg");
  EXPECT_EQ(im.music.loop_point_text, "44100");
  EXPECT_EQ(im.kept.bars[3].v[6], 7);
  // Entry 4 was written as 10 + f, so its last field, f = 5, is 15.
  EXPECT_EQ(im.kept.numbers[4].v[5], 15);
  EXPECT_EQ(im.button_picture, "btn.bmp");
  EXPECT_EQ(im.arrays, (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(im.erase_mode, 2);
  EXPECT_EQ(im.ruby_face, "Ruby");
  EXPECT_EQ(im.kept.extended[4].spec, "x.bmp");
  EXPECT_EQ(im.kept.extended[4].v[7], 8);
  EXPECT_EQ(im.pretextgosub_done, 1);
  EXPECT_EQ(im.all_hidden, 1);
  EXPECT_EQ(im.log_pages, (std::vector<std::string>{"page one", "page two"}));
  EXPECT_EQ(im.line, 4);
  EXPECT_EQ(im.colons, 2);

  // Head and tail are written into the same string, in that order. The description is not part of
  // the image, so the result is compared with the bare fixture.
  std::string out;
  WriteImageHead(im, &out);
  WriteImageTail(im, &out);
  EXPECT_EQ(out, FixtureImage());
}

TEST(SaveImage, OlderImageWithoutBarRowsReads) {
  const std::string bytes = FixtureImage(0);
  EXPECT_EQ(bytes.size() + 100 * 7 * 4 + 100 * 6 * 4, FixtureImage(1).size());
  SaveImage im;
  std::string reason;
  ASSERT_TRUE(ReadImage(bytes, FixtureShape(), &im, &reason)) << reason;
  EXPECT_EQ(im.button_picture, "btn.bmp");
  EXPECT_EQ(im.line, 4);
  std::string out;
  WriteImageHead(im, &out);
  WriteImageTail(im, &out);
  // The image keeps its format number, so writing it back leaves out the bar rows again instead of
  // upgrading the layout.
  EXPECT_EQ(out, bytes);
}

TEST(SaveImage, DamagedImagesAreRefused) {
  const std::string good = FixtureImage();
  std::string unterminated = good.substr(0, good.size() - 12);  // cut into row 85's last string
  Bytes depth;
  depth.I(1001);
  std::string deep = good;
  // Row 53 starts after rows 1-52; find it by its known values (2, 100, -200).
  const std::string marker = Bytes().I(2).I(100).I(-200).b;
  const size_t at = deep.find(marker);
  ASSERT_NE(at, std::string::npos);
  deep.replace(at, 4, depth.b);
  std::string future = good;
  // The first byte is the low byte of the little-endian format number, so this turns format 1 into
  // format 2.
  future[0] = 2;
  std::string huge_log = good;
  const std::string log_marker = Bytes().I(2).S("page one").b;
  const size_t log_at = huge_log.rfind(log_marker);
  ASSERT_NE(log_at, std::string::npos);
  // The count claims over two thousand million pages while two strings follow, so the reader has
  // to refuse it by running out of bytes or by checking the count.
  huge_log.replace(log_at, 4, Bytes().I(0x7fffffff).b);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"three bytes", good.substr(0, 3)},
      {"cut in the sprites", good.substr(0, 4000)},
      {"cut before the position", good.substr(0, good.size() - 4)},
      {"cut in the last byte", good.substr(0, good.size() - 1)},
      {"unterminated string", unterminated},
      {"stack deeper than 1000", deep},
      {"newer layout", future},
      {"log count beyond the file", huge_log},
      {"bytes after the image", good + "xyz"},
  };
  for (const Case& c : cases) {
    SaveImage im;
    std::string reason;
    EXPECT_FALSE(ReadImage(c.bytes, FixtureShape(), &im, &reason)) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
  }
  // Arrays declared otherwise than in the game that saved: the rows after
  // them fall in the wrong places and the image does not end where it
  // should (a check, not a proof: strings can swallow a shift of a few bytes).
  for (size_t elements : {size_t{0}, size_t{2}, size_t{40}}) {
    // With two elements, for example, the third value, 9, would be taken for row 67 and everything
    // after it would be read four bytes too early.
    ImageShape shape = FixtureShape();
    shape.array_elements = elements;
    SaveImage im;
    std::string reason;
    EXPECT_FALSE(ReadImage(good, shape, &im, &reason)) << elements << " elements";
  }
}

TEST(SaveImage, PositionsAreLinesAndColons) {
  const std::string script = "a\nb\nc\nd\nmov %1,1:mov %2,2:mov %3,3\nend\n";
  const int32_t third = static_cast<int32_t>(script.find("mov %3"));
  int32_t line = -1, colons = -1;
  PositionToLineColons(script, third, &line, &colons);
  EXPECT_EQ(line, 4);
  EXPECT_EQ(colons, 2);
  int32_t pos = -1;
  ASSERT_TRUE(LineColonsToPosition(script, 4, 2, &pos));
  EXPECT_EQ(pos, third);
  // A statement that starts a line has no colons.
  PositionToLineColons(script, static_cast<int32_t>(script.find("end")), &line, &colons);
  EXPECT_EQ(line, 5);
  EXPECT_EQ(colons, 0);
  // Positions that the script does not have.
  EXPECT_FALSE(LineColonsToPosition(script, 40, 0, &pos));
  EXPECT_FALSE(LineColonsToPosition(script, 5, 1, &pos));
}

// ---------------------------------------------------------- the slot commands

std::string TinyBmp(uint32_t rgb, int w = 8, int h = 6) {
  // A flat 24-bit picture lets later checks compare pixels with one known colour.
  ImageRecord r;
  CreateSurface(r, w, h, 24);
  r.surface.Fill(rgb);
  return EncodeBmp(r);
}

TEST(SaveSlots, DescriptionExistenceAndIdenticalSavesWithoutASavePoint) {
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\n"
      "mov %1,5\n"
      "表示された文章\n"
      "savegame2 1,\"Chapter one\"\n"
      "mov %1,6\n"
      "savegame 2\n"
      "getsavestr $1,1\n"
      "getsavestr $2,2\n"
      "savefileexist %2,1\n"
      "savefileexist %3,3\n"
      "getsavestr $3,3\n"
      "end\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  const std::string one = r.file("save1.dat"), two = r.file("save2.dat");
  ASSERT_FALSE(two.empty());
  // %1 changed from 5 to 6 between the two saves, yet the images are equal: a save writes the
  // state of the last save point, not the variables as they are at the command. The description is
  // simply appended in quotes with a star behind it.
  EXPECT_EQ(one, two + "\"Chapter one\"*");
  EXPECT_EQ(r.str(1), "Chapter one");
  EXPECT_EQ(r.str(2), "");
  EXPECT_EQ(r.num(2), 1);
  EXPECT_EQ(r.num(3), 0);
  EXPECT_EQ(r.str(3), "");
  EXPECT_EQ(r.engine->saves.file_error, 1);  // the missing slot of getsavestr
}

TEST(SaveSlots, SaveTimeOfASlotWrittenIn2007) {
  RunConfig cfg;
  cfg.files["save1.dat"] = FixtureImage();
  cfg.setup = [](Engine& e) {
    // The slot's time is the modification time of its file. tm_year counts from 1900 and tm_mon
    // from 0, so this is 6 May 2007, 07:08 local time; tm_isdst = -1 lets mktime work out daylight
    // saving, which would otherwise shift the hour.
    struct tm tm = {};
    tm.tm_year = 107;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_isdst = -1;
    struct utimbuf times;
    times.actime = times.modtime = mktime(&tm);
    ASSERT_EQ(utime((e.files.root() + "/save1.dat").c_str(), &times), 0);
  };
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\n"
      "savetime2 1,%1,%2,%3,%4,%5\n"
      "savetime 1,%6,%7,%8,%9\n"
      "mov %12,4:mov %13,4\n"
      "savetime 3,%11,%12,%13,%14\n"
      "end\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  // The script sees the month counted from 1, but the year still as years since 1900, hence 5 and
  // 107. The plain savetime has no year argument, so its fourth variable, %9, is the minute.
  EXPECT_EQ(r.num(1), 5);
  EXPECT_EQ(r.num(2), 6);
  EXPECT_EQ(r.num(3), 7);
  EXPECT_EQ(r.num(4), 8);
  EXPECT_EQ(r.num(5), 107);
  EXPECT_EQ(r.num(6), 5);
  EXPECT_EQ(r.num(9), 8);
  EXPECT_EQ(r.num(11), 0);  // a missing slot: month 0, the rest untouched
  EXPECT_EQ(r.num(12), 4);
  EXPECT_EQ(r.num(13), 4);
}

TEST(SaveSlots, SavefileexistWantsANumericVariable) {
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nsavefileexist $1,1\nend\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error_text, "savefileexistの第一引数は数字変数です。");
}

// A damaged slot is refused with its name and the game goes on as it was.
TEST(SaveSlots, DamagedSlotLeavesTheRunningGameAsItWas) {
  // The copies after loadgame show both that execution went on and what it found. A load that got
  // through in part would be noticed, since the fixture holds 3 in %1, an empty $1 and 8 in
  // element 1. dim ?0[2] allows subscripts 0 to 2, the three elements the fixture carries.
  const std::string script =
      "*define\ngame\n*start\n"
      "dim ?0[2]\n"
      "mov ?0[1],44\n"
      "mov %1,5\nmov $1,\"kept\"\n"
      "loadgame 1\n"
      "mov %2,%1\nmov $2,$1\nmov %3,?0[1]\n"
      "end\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", FixtureImage().substr(0, 5000)},
      {"future layout", [] {
         std::string s = FixtureImage();
         s[0] = 9;
         return s;
       }()},
      {"position beyond this script", FixtureImage(1, 400, 0)},
      {"colons this line does not have", FixtureImage(1, 4, 3)},
  };
  for (const Case& c : cases) {
    RunConfig cfg;
    cfg.files["save1.dat"] = c.bytes;
    // The refusal is reported on stderr and does not stop the script, so the exit code stays 0 and
    // the text has to be captured to be checked.
    testing::internal::CaptureStderr();
    ScriptRun r = RunScriptWith(script, cfg);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.error_message;
    EXPECT_EQ(r.num(2), 5) << c.what;
    EXPECT_EQ(r.str(2), "kept") << c.what;
    EXPECT_EQ(r.num(3), 44) << c.what;
    EXPECT_NE(err.find("save1.dat"), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("存档数据已损坏。"), std::string::npos) << c.what;
    EXPECT_EQ(r.engine->saves.file_error, 1) << c.what;
  }
}

TEST(SaveSlots, SaveDirStaysInsideTheGameFolder) {
  // The trailing backslash of the first name is dropped. The two names outside the game folder are
  // refused with a warning and leave the earlier setting in force, so slots 2 and 3 land in saves
  // as well.
  testing::internal::CaptureStderr();
  ScriptRun r = RunScriptWith(
      "*define\ngame\n*start\n"
      "savedir \"saves\\\"\n"
      "savegame 1\n"
      "savedir \"..\\outside\"\n"
      "savegame 2\n"
      "savedir \"/tmp\"\n"
      "savegame 3\n"
      "end\n");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.engine->save_dir, "saves");
  EXPECT_FALSE(r.file("saves/save1.dat").empty());
  EXPECT_FALSE(r.file("saves/save2.dat").empty());
  EXPECT_FALSE(r.file("saves/save3.dat").empty());
  EXPECT_NE(err.find("leaves the game folder"), std::string::npos);
}

TEST(SaveSlots, ErrorSaveWritesSlot999BeforeTheMessage) {
  ScriptRun r = RunScriptWith("*define\nerrorsave\ngame\n*start\nmov %1,42\nnosuchcommand\nend\n");
  EXPECT_EQ(r.exit_code, 2);
  const std::string image = r.file("save999.dat");
  ASSERT_FALSE(image.empty());
  SaveImage im;
  std::string reason;
  // The script declares no arrays and leaves the variable border alone, so the default shape fits
  // its image.
  ImageShape shape;
  ASSERT_TRUE(ReadImage(image, shape, &im, &reason)) << reason;
  EXPECT_EQ(im.nums[1], 42);
  EXPECT_EQ(im.line, 5);  // the failing statement's own save point
}

TEST(SaveSlots, LoadgosubRunsAfterALoadAndTheScreenCopyComesBack) {
  // Both runs use this script: without a slot 1 it draws and saves, with one it jumps to *loadit.
  // There the background is first set to black, so the picture checked at the end cannot be left
  // over from before the load.
  const std::string script =
      "*define\ngame\n*start\n"
      "loadgosub *afterload\n"
      "savefileexist %199,1\n"
      "if %199 == 1 goto *loadit\n"
      "bg \"back.bmp\",1\n"
      "bgcpy\n"
      "savegame 1\n"
      "end\n"
      "*afterload\n"
      "mov %5,%5+1\n"
      "return\n"
      "*loadit\n"
      "bg black,1\n"
      "loadgame 1\n"
      "end\n";
  RunConfig first;
  first.files["back.bmp"] = TinyBmp(0x405060, 640, 480);
  ScriptRun a = RunScriptWith(script, first);
  ASSERT_EQ(a.exit_code, 0) << a.error_message;
  // The slot has a second file for the copied screen, because a background made by bgcpy has no
  // picture file to load it from again.
  ASSERT_FALSE(a.file("save1.ss").empty());
  EXPECT_EQ(a.engine->graphics.background_spec, "*bgcpy");

  RunConfig second = first;
  second.files.erase("back.bmp");  // the background can only come from the screen copy
  second.files["save1.dat"] = a.file("save1.dat");
  second.files["save1.ss"] = a.file("save1.ss");
  ScriptRun b = RunScriptWith(script, second);
  ASSERT_EQ(b.exit_code, 0) << b.error_message;
  // The saved %5 is 0, and the load puts it back before the subroutine adds 1. Two calls would
  // give 2, and a call before the variables were restored would give 0.
  EXPECT_EQ(b.num(5), 1);  // the load subroutine ran once
  EXPECT_EQ(b.engine->graphics.background_spec, "*bgcpy");
  const Surface& bg = b.engine->graphics.background.surface;
  ASSERT_TRUE(b.engine->graphics.background.has_surface);
  // Pixels take three bytes in the order blue, green, red, so 0x405060 has its 0x40 in px[2].
  const uint8_t* px = bg.Row(100) + 100 * 3;
  EXPECT_EQ(px[2], 0x40);
  EXPECT_EQ(px[1], 0x50);
  EXPECT_EQ(px[0], 0x60);
}

// The whole round trip: a running scene saved in the middle of a loop inside
// two subroutines, loaded in a fresh engine; the screen right after the load
// and every variable at the end match the run that saved.
TEST(SaveSlots, RoundTripOfARunningGameInAFreshEngine) {
  // The first run finds no slot and plays the scene. At %2 = 2 it calls *saveit, so the save
  // happens with two gosub returns and an open for loop pending, all of which the loaded game
  // needs to finish the script. The second run finds the slot, jumps to *loadit and takes up the
  // scene from there.
  const std::string script =
      "*define\ngame\n*start\n"
      "dim ?0[3]\n"
      "savefileexist %199,1\n"
      "if %199 == 1 goto *loadit\n"
      "bg \"back.bmp\",1\n"
      "lsp 10,\":c;red.bmp\",40,50\n"
      "lsp 11,\":c;blue.bmp\",300,200,128\n"
      "ld c,\":c;stand.bmp\",1\n"
      "mov ?0[1],77\n"
      "mov %1,11\nmov $1,\"a string\"\n"
      "最初のページの文章\n"
      "textclear\n"
      "gosub *scene\n"
      "getscreenshot 160,120\nsavescreenshot \"end.bmp\"\n"
      "end\n"
      "*scene\n"
      "for %2 = 1 to 3\n"
      "if %2 == 2 gosub *saveit\n"
      "next\n"
      "mov %3,%1+%2\n"
      "return\n"
      "*saveit\n"
      "vsp 10,0\n"
      "print 1\n"
      "savegame 1\n"
      "getscreenshot 160,120\nsavescreenshot \"shot.bmp\"\n"
      "mov %7,%7+1\n"
      "return\n"
      "*loadit\n"
      "loadgame 1\n"
      "end\n";
  RunConfig first;
  first.files["back.bmp"] = TinyBmp(0x203040, 640, 480);
  first.files["red.bmp"] = TinyBmp(0xff0000, 30, 20);
  first.files["blue.bmp"] = TinyBmp(0x0000ff, 40, 30);
  first.files["stand.bmp"] = TinyBmp(0x00ff00, 50, 100);
  ScriptRun a = RunScriptWith(script, first);
  ASSERT_EQ(a.exit_code, 0) << a.error_message;
  const std::string image = a.file("save1.dat");
  ASSERT_FALSE(image.empty());
  {
    // The screen saved holds the scene: the background, the blended blue
    // sprite and the standing picture are all there (the red one is hidden).
    const std::string shot = a.file("shot.bmp");
    Surface s;
    BmpHeaderInfo info;
    ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(shot.data()), shot.size(), &s, &info));
    std::set<uint32_t> colours;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const uint8_t* p = s.Row(y) + x * 3;
        // The blue, green, red bytes are packed as 0xRRGGBB, so that they compare directly with
        // the values given to TinyBmp.
        colours.insert(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
      }
    // The blended blue has no exact value here; it is covered by the count of at least three
    // colours. Without this check, comparing the shots of both runs could pass on two blank
    // screens.
    EXPECT_GE(colours.size(), 3u);
    EXPECT_TRUE(colours.count(0x203040));
    EXPECT_FALSE(colours.count(0xff0000));
  }

  // The pictures are supplied again, because the image stores sprites, background and standing
  // pictures by their names.
  RunConfig second = first;
  second.files["save1.dat"] = image;
  ScriptRun b = RunScriptWith(script, second);
  ASSERT_EQ(b.exit_code, 0) << b.error_message;
  EXPECT_EQ(b.file("shot.bmp"), a.file("shot.bmp"));
  EXPECT_EQ(b.file("end.bmp"), a.file("end.bmp"));
  // The loaded game saved again at the same point writes the same image.
  EXPECT_EQ(b.file("save1.dat"), image);
  for (int i = 0; i < 199; ++i) {
    EXPECT_EQ(b.num(i), a.num(i)) << "%" << i;
    EXPECT_EQ(b.str(i), a.str(i)) << "$" << i;
  }
  EXPECT_EQ(a.num(1), 11);
  // The loop leaves its counter one past the end, at 4, so %3 is 11 + 4 = 15. %7 is raised after
  // the save, so the loaded game starts from 0 again and also ends with 1.
  EXPECT_EQ(a.num(2), 4);
  EXPECT_EQ(a.num(3), 15);
  EXPECT_EQ(a.num(7), 1);
  ASSERT_EQ(b.engine->vars.arrays.size(), 1u);
  EXPECT_EQ(b.engine->vars.arrays[0].elements[1], 77);
  EXPECT_EQ(b.engine->graphics.sprites[11].image.alpha, 128);
  // Sprite 10 was hidden by vsp before the save; it must come back loaded but invisible.
  EXPECT_EQ(b.engine->graphics.sprites[10].visible, 0);
  EXPECT_EQ(b.engine->text_engine.log.pages, a.engine->text_engine.log.pages);
  // Equal logs would prove nothing if both were empty.
  EXPECT_FALSE(a.engine->text_engine.log.pages.empty());

  // The reserved rows of a loaded image go into the images saved after it.
  SaveImage im;
  std::string reason;
  // The shape is taken from the engine that saved, since it knows how many elements dim ?0[3]
  // declared.
  ASSERT_TRUE(ReadImage(image, ShapeOf(*a.engine), &im, &reason)) << reason;
  EXPECT_EQ(im.kept.reserved77, 0);
  // A normal image has 0 in row 77, so nonzero marks can reach the new save only by way of the
  // loaded image. The third run loads the marked slot, carries on and overwrites it at the
  // savegame in *saveit.
  im.kept.reserved77 = 5;
  im.kept.reserved79 = 6;
  std::string marked;
  WriteImageHead(im, &marked);
  WriteImageTail(im, &marked);
  RunConfig third = first;
  third.files["save1.dat"] = marked;
  ScriptRun c = RunScriptWith(script, third);
  ASSERT_EQ(c.exit_code, 0) << c.error_message;
  SaveImage again;
  ASSERT_TRUE(ReadImage(c.file("save1.dat"), ShapeOf(*c.engine), &again, &reason)) << reason;
  EXPECT_EQ(again.kept.reserved77, 5);
  EXPECT_EQ(again.kept.reserved79, 6);
}

}  // namespace
}  // namespace tvl
