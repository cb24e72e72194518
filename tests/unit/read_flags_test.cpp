// The read-text flags and their file kidoku.dat.
#include "persist/read_flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/engine.h"
#include "engine_harness.h"
#include "platform/files.h"
#include "platform/os.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;

// SetUp points the engine's file access at a fresh temporary folder and TearDown deletes it, so a
// kidoku.dat written by one test cannot be loaded by the next.
class ReadFlagsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir();
    e_.files.SetRoot(dir_);
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string dir_;
  Engine e_;
};

TEST_F(ReadFlagsFixture, OneBitPerScriptByteWithoutTheLastIncompleteByte) {
  // 1003 / 8 is 125 with a remainder of 3, so positions 1000 to 1002 have no bit.
  e_.script.buf.assign(1003, ' ');
  CreateReadFlags(e_);
  ASSERT_EQ(e_.walker.read_flags.size(), 125u);
  // The lowest bit comes first: 17 = 2 * 8 + 1, which is bit 1 of byte 2, hence 0x02.
  MarkRead(e_, 17);
  EXPECT_EQ(e_.walker.read_flags[2], 0x02);
  EXPECT_TRUE(IsRead(e_, 17));
  EXPECT_FALSE(IsRead(e_, 16));
  // 999 is the last position with a bit. The others must be ignored without growing the array or
  // failing; 1 << 40 would turn into 0 if it were cut to 32 bits.
  for (int64_t p : {int64_t{999}, int64_t{1000}, int64_t{1002}, int64_t{-1}, int64_t{1} << 40})
    MarkRead(e_, p);
  EXPECT_TRUE(IsRead(e_, 999));
  EXPECT_FALSE(IsRead(e_, 1000));
  EXPECT_FALSE(IsRead(e_, 1002));
  ASSERT_TRUE(WriteReadFlags(e_));
  std::string file;
  ASSERT_TRUE(e_.files.ReadAll("kidoku.dat", &file));
  EXPECT_EQ(file.size(), 125u);
  EXPECT_EQ(file[2], '\x02');
  EXPECT_EQ(static_cast<uint8_t>(file[124]), 0x80);  // position 999
}

TEST_F(ReadFlagsFixture, FileIsLoadedUpToTheArraySize) {
  e_.script.buf.assign(80, ' ');  // 10 bytes of flags
  struct Case {
    std::string file;
    std::string want;
  };
  // A longer file is cut to the 10 bytes of the array, and a shorter or empty one leaves the
  // remaining bytes at zero.
  const Case cases[] = {
      {std::string(40, '\xFF'), std::string(10, '\xFF')},
      {"\x01\x02\x03", std::string("\x01\x02\x03") + std::string(7, '\0')},
      {"", std::string(10, '\0')},
  };
  for (const Case& c : cases) {
    // Creating keeps marks already in memory, so without this the 0xFF bytes of the first case
    // would show up in the later ones.
    e_.walker.read_flags.clear();
    ASSERT_TRUE(e_.files.WriteAll("kidoku.dat", c.file));
    CreateReadFlags(e_);
    EXPECT_EQ(std::string(e_.walker.read_flags.begin(), e_.walker.read_flags.end()), c.want);
  }
}

TEST_F(ReadFlagsFixture, MarksOfTheSameScriptSurviveASecondCreate) {
  e_.script.buf.assign(80, ' ');
  CreateReadFlags(e_);
  MarkRead(e_, 9);
  // The file now has the bit of position 0 alone, while the mark of position 9 (byte 1, bit 1)
  // exists in memory alone. The second create must merge the two, so neither source may overwrite
  // the other.
  ASSERT_TRUE(e_.files.WriteAll("kidoku.dat", std::string("\x01", 1)));
  CreateReadFlags(e_);
  EXPECT_TRUE(IsRead(e_, 0));
  EXPECT_TRUE(IsRead(e_, 9));
}

TEST_F(ReadFlagsFixture, AbsentArrayWritesNothing) {
  // 7 / 8 gives zero flag bytes. Writing then still reports success but creates no file.
  e_.script.buf.assign(7, ' ');  // shorter than one flag byte
  CreateReadFlags(e_);
  EXPECT_TRUE(e_.walker.read_flags.empty());
  EXPECT_TRUE(WriteReadFlags(e_));
  EXPECT_FALSE(e_.files.Exists("kidoku.dat"));
}

TEST_F(ReadFlagsFixture, FileLivesInTheSaveFolder) {
  ASSERT_TRUE(e_.files.MakeDirectory("save"));
  e_.save_dir = "save";
  EXPECT_EQ(ReadFlagsFileName(e_), "save\\kidoku.dat");
  e_.script.buf.assign(16, ' ');
  CreateReadFlags(e_);
  MarkRead(e_, 8);
  ASSERT_TRUE(WriteReadFlags(e_));
  std::string file;
  ASSERT_TRUE(ReadHostFile(dir_ + "/save/kidoku.dat", &file));
  // The length is given because the first byte is zero and would end a plain literal. Position 8
  // is bit 0 of byte 1.
  EXPECT_EQ(file, std::string("\x00\x01", 2));
}

// ------------------------------------------------------- whole engine

TEST(ReadFlags, WrittenAtExitAndReadAtTheNextStart) {
  const std::string script =
      "*define\nkidokuskip\nkidokumode 1\ngame\n*start\nwait 100\nisskip %0\nend\n*never\nmov %1,1\n";
  // Skip mode asked for while the wait runs: only on text already read.
  RunConfig cfg;
  cfg.events = "550 menu 40006\n";
  ScriptRun first = RunScriptWith(script, cfg);
  ASSERT_EQ(first.error_text, "");
  // Nothing had been read before this run, so the request for skip mode has no effect at isskip.
  EXPECT_EQ(first.num(0), 0);
  const std::string file = first.file("kidoku.dat");
  const ScriptBuffer& buf = first.engine->script.buf;
  ASSERT_EQ(file.size(), buf.size() / 8);
  auto bit = [&](const std::string& f, size_t p) { return (static_cast<uint8_t>(f[p / 8]) >> (p % 8)) & 1; };
  EXPECT_EQ(bit(file, buf.find("isskip")), 1);
  EXPECT_EQ(bit(file, buf.find("end\n*never")), 1);
  // The statement after end is not reached, so its bit stays clear.
  EXPECT_EQ(bit(file, buf.find("mov %1")), 0);

  cfg.files["kidoku.dat"] = file;
  ScriptRun second = RunScriptWith(script, cfg);
  ASSERT_EQ(second.error_text, "");
  EXPECT_EQ(second.num(0), 1);
}

TEST(ReadFlags, UnreadTextEndsSkipMode) {
  // The second line after the wait was never read.
  const std::string script =
      "*define\nkidokuskip\nkidokumode 1\ngame\n*start\nwait 100\nisskip %0\nisskip %1\nend\n";
  RunConfig cfg;
  cfg.events = "550 menu 40006\n";
  ScriptRun first = RunScriptWith(script, cfg);
  ASSERT_EQ(first.error_text, "");
  std::string file = first.file("kidoku.dat");
  const ScriptBuffer& buf = first.engine->script.buf;
  // The bit of the statement's first byte is enough: clearing it makes the second run meet unread
  // text there. The first isskip still reports 1, the next one 0.
  const size_t unread = buf.find("isskip %1");
  file[unread / 8] = static_cast<char>(static_cast<uint8_t>(file[unread / 8]) & ~(1u << (unread % 8)));
  cfg.files["kidoku.dat"] = file;
  ScriptRun second = RunScriptWith(script, cfg);
  ASSERT_EQ(second.error_text, "");
  EXPECT_EQ(second.num(0), 1);
  EXPECT_EQ(second.num(1), 0);
}

}  // namespace
}  // namespace tvl
