// The files that outlive a game: the global variables, the name logs and
// the environment data, against hand-made bytes written from their layouts;
// damaged files at start-up; the writes at exit.
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"
#include "graphics/save_bmp.h"
#include "persist/persistent_files.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

struct Bytes {
  std::string b;
  Bytes& I(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
    return *this;
  }
  Bytes& S(const std::string& s) {
    b += s;
    b.push_back('\0');
    return *this;
  }
};

std::string Scramble(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ kNameLogKey);
  return out;
}

TEST(GlobalFile, HandMadeFileIsReadAndTheExitWritesEveryGlobalPair) {
  RunConfig cfg;
  cfg.files["gloval.sav"] = Bytes().I(7).S("seven").I(-1).S("").I(0x01020304).S("x").b;  // 200, 201, 202
  ScriptRun r = RunScriptWith(
      "*define\nglobalon\ngame\n*start\n"
      "mov %1,%200\nmov $1,$200\nmov %2,%201\nmov %3,%202\nmov %4,%203\n"
      "mov %4095,9\nmov $4095,\"last\"\n"
      "end\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 7);
  EXPECT_EQ(r.str(1), "seven");
  EXPECT_EQ(r.num(2), -1);
  EXPECT_EQ(r.num(3), 0x01020304);
  EXPECT_EQ(r.num(4), 0);  // past the end of a shorter file
  // 3896 pairs for variables 200-4095: the three read, then zeros, the last set.
  Bytes want;
  want.I(7).S("seven").I(-1).S("").I(0x01020304).S("x");
  for (int i = 203; i < 4095; ++i) want.I(0).S("");
  want.I(9).S("last");
  EXPECT_EQ(r.file("gloval.sav"), want.b);
}

TEST(GlobalFile, WithoutGlobalonNothingIsWritten) {
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nmov %300,1\nend\n");
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.file("gloval.sav"), "");
}

TEST(GlobalFile, DamagedFileIsKeptAsideAndTheGameStartsWithDefaults) {
  const std::string damaged = Bytes().I(7).S("seven").b + std::string("\x05\x00", 2);  // ends inside a value
  RunConfig cfg;
  cfg.files["gloval.sav"] = damaged;
  testing::internal::CaptureStderr();
  ScriptRun r = RunScriptWith("*define\nglobalon\ngame\n*start\nmov %1,%200\nmov $1,$200\nend\n", cfg);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.str(1), "");
  EXPECT_EQ(r.file("gloval.sav.bad"), damaged);
  size_t said = 0;
  for (size_t p = err.find("gloval.sav is damaged"); p != std::string::npos; p = err.find("gloval.sav is damaged", p + 1))
    ++said;
  EXPECT_EQ(said, 1u) << err;
  // The exit wrote a good file over it.
  EXPECT_EQ(r.file("gloval.sav").size(), 3896u * 5);
}

TEST(NameLog, HandMadeLogDecodesAndEncodesByteForByte) {
  const std::string text = "2\n\"" + Scramble("BG\\A.BMP") + "\"\"" + Scramble("*START") + "\"";
  NameSet log;
  ASSERT_TRUE(DecodeNameLog(text, &log));
  ASSERT_EQ(log.names().size(), 2u);
  EXPECT_TRUE(log.Has("bg/a.bmp"));
  EXPECT_TRUE(log.Has("*start"));
  EXPECT_EQ(EncodeNameLog(log), text);
  // The key never makes a quote out of an entry's byte: entries are upper case.
  EXPECT_NE(static_cast<uint8_t>('"') ^ kNameLogKey, 0);
  for (int c = 'A'; c <= 'Z'; ++c) EXPECT_NE(c ^ kNameLogKey, '"');
  EXPECT_NE('\\' ^ kNameLogKey, '"');
}

TEST(NameLog, DamagedLogsAreRefused) {
  const char* cases[] = {"", "x", "2\n\"abc\"", "1\nabc", "1\n\"abc", "-1\n", "10001\n"};
  for (const char* c : cases) {
    NameSet log;
    EXPECT_FALSE(DecodeNameLog(c, &log)) << c;
  }
  NameSet empty;
  EXPECT_TRUE(DecodeNameLog("0\n", &empty));
}

TEST(NameLog, FileLogRecordsEachPictureOnceUpperCasedWithBackslashes) {
  ImageRecord pic;
  CreateSurface(pic, 4, 4, 24);
  RunConfig cfg;
  const std::string bmp = EncodeBmp(pic);
  cfg.setup = [bmp](Engine& e) {
    ASSERT_TRUE(e.files.MakeDirectory("pic"));
    ASSERT_TRUE(e.files.WriteAll("pic/Face.bmp", bmp));
  };
  cfg.files["Tvlnllog.dat"] = "1\n\"" + Scramble("OLDLABEL") + "\"";
  ScriptRun r = RunScriptWith(
      "*define\nfilelog\nlabellog\ngame\n*start\n"
      "lsp 1,\"pic/face.bmp\",0,0\nlsp 2,\"PIC\\face.bmp\",0,0\nlsp 3,\"pic/face.bmp\",0,0\n"
      "goto *next\n*next\n"
      "end\n",
      cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  const std::string flog = r.file("Tvlnflog.dat");
  const std::string entry = "\"" + Scramble("PIC\\FACE.BMP") + "\"";
  ASSERT_NE(flog.find(entry), std::string::npos) << flog;
  EXPECT_EQ(flog.find(entry), flog.rfind(entry));  // once
  NameSet files;
  ASSERT_TRUE(DecodeNameLog(flog, &files));
  EXPECT_TRUE(files.Has("pic/face.bmp"));
  // The wait cursors loaded by the game reset are pictures too.
  EXPECT_EQ(flog.substr(0, 2), std::to_string(files.names().size()) + "\n");
  NameSet labels;
  ASSERT_TRUE(DecodeNameLog(r.file("Tvlnllog.dat"), &labels));
  EXPECT_TRUE(labels.Has("OLDLABEL"));  // read at start, kept
  EXPECT_TRUE(labels.Has("NEXT"));
}

std::string FixtureEnvironment(int32_t auto_time_stored) {
  return Bytes()
      .I(0)            // 1 full screen
      .I(1)            // 2 sound on
      .I(2)            // 3 text speed: fast
      .I(1)            // 4 one page at a time
      .S("SimHei")     // 5 font
      .I(1)            // 6 CD audio
      .S("E:\\")       // 7 CD drive
      .I(10)           // 8 voice attenuation
      .I(20)           // 9 effect attenuation
      .I(30)           // 10 music attenuation
      .I(0)            // 11 read-text skip
      .I(1)            // 12 lowering mode
      .S("sv")         // 13 save folder
      .I(auto_time_stored)  // 14 auto mode wait
      .b;
}

TEST(EnvironmentFile, HandMadeFileIsAppliedAndWrittenBackUnchanged) {
  RunConfig cfg;
  cfg.files["envdata"] = FixtureEnvironment(99999);
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nsavegame 1\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  const Engine& e = *r.engine;
  EXPECT_EQ(e.text_engine.menu_speed, 2);
  EXPECT_TRUE(e.text_engine.page_at_a_time);
  EXPECT_EQ(e.save_dir, "sv");
  EXPECT_EQ(e.waits.auto_time, 0);  // 99999 stands for 0
  EXPECT_EQ(e.saves.settings.voice_attenuation, 10);
  EXPECT_EQ(e.saves.settings.cd_drive, "E:\\");
  EXPECT_FALSE(r.file("sv/save1.dat").empty());  // the save folder came from the file
  EXPECT_EQ(r.file("envdata"), FixtureEnvironment(99999));
}

TEST(EnvironmentFile, AutoTimeRows) {
  EnvironmentData env;
  env.auto_time = 0;
  std::string bytes = EncodeEnvironment(env);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), Bytes().I(99999).b);
  EnvironmentData back;
  std::string reason;
  ASSERT_TRUE(DecodeEnvironment(bytes, &back, &reason)) << reason;
  EXPECT_EQ(back.auto_time, 0);
  EXPECT_TRUE(back.auto_time_given);
  // A stored 0 leaves the current value.
  ASSERT_TRUE(DecodeEnvironment(FixtureEnvironment(0), &back, &reason)) << reason;
  EXPECT_FALSE(back.auto_time_given);
  ASSERT_TRUE(DecodeEnvironment(FixtureEnvironment(1500), &back, &reason)) << reason;
  EXPECT_EQ(back.auto_time, 1500);
}

TEST(EnvironmentFile, DamagedFilesAreRefused) {
  const std::string good = FixtureEnvironment(99999);
  std::string bad_speed = good;
  bad_speed[8] = 7;
  const std::string cases[] = {good.substr(0, 6), good.substr(0, good.size() - 1), good + "x", bad_speed,
                               good.substr(0, 18)};  // inside the font name
  for (const std::string& c : cases) {
    EnvironmentData env;
    std::string reason;
    EXPECT_FALSE(DecodeEnvironment(c, &env, &reason)) << c.size();
  }
}

TEST(EnvironmentFile, DamagedFileAtStartIsKeptAsideOnce) {
  const std::string damaged = FixtureEnvironment(99999).substr(0, 30);
  RunConfig cfg;
  cfg.files["envdata"] = damaged;
  testing::internal::CaptureStderr();
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nend\n", cfg);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.file("envdata.bad"), damaged);
  EXPECT_EQ(r.engine->text_engine.menu_speed, 1);  // defaults
  EXPECT_EQ(r.engine->save_dir, "");
  EXPECT_NE(err.find("envdata is damaged"), std::string::npos);
  EnvironmentData env;
  std::string reason;
  EXPECT_TRUE(DecodeEnvironment(r.file("envdata"), &env, &reason)) << reason;
}


// Counts the writes the file layer starts once the engine runs (every
// replace opens a temporary file first).
int g_write_opens = 0;
int CountOpens(const char* step) {
  if (std::string(step) == "open") ++g_write_opens;
  return 0;
}

TEST(PersistentFiles, AnExitWithNothingChangedWritesNothing) {
  const std::string script = "*define\nglobalon\ngame\n*start\nmov %300,5\nend\n";
  RunConfig cfg;
  cfg.setup = [](Engine&) {
    g_write_opens = 0;
    SetWriteFaultHookForTest(CountOpens);
  };
  ScriptRun first = RunScriptWith(script, cfg);
  const int first_opens = g_write_opens;
  SetWriteFaultHookForTest(nullptr);
  ASSERT_EQ(first.exit_code, 0) << first.error_message;
  const std::string env = first.file("envdata"), globals = first.file("gloval.sav");
  ASSERT_FALSE(env.empty());
  ASSERT_FALSE(globals.empty());

  cfg.files["envdata"] = env;
  cfg.files["gloval.sav"] = globals;
  ScriptRun second = RunScriptWith(script, cfg);
  const int second_opens = g_write_opens;
  SetWriteFaultHookForTest(nullptr);
  ASSERT_EQ(second.exit_code, 0) << second.error_message;
  EXPECT_GE(first_opens, 2);   // both files were new
  EXPECT_EQ(second_opens, 0);  // the same bytes are already there
  EXPECT_EQ(second.file("envdata"), env);
  EXPECT_EQ(second.file("gloval.sav"), globals);
}

}  // namespace
}  // namespace tvl
