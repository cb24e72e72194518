// Tests of the platform layer without a display: event scripts, the
// headless host on its virtual clock, the game-folder resolver, code pages,
// BMP output and the instance lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dir_tools.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/os.h"

namespace tvl {
namespace {

// Tries each platform service on its own against results written out by hand. The host tests feed
// parsed event lines to a HeadlessHost, move its virtual clock with SleepMs and then inspect the
// queue, so they can check timing to the millisecond. An event can be seen only once the clock has
// reached its time, and a poll that finds nothing moves the clock itself, which makes the order of
// sleeps and polls part of each expected number. File tests work in a TempDir, which creates a
// private folder when constructed and removes the whole tree when destroyed, so its paths are good
// only during its lifetime.
class TempDir {
 public:
  TempDir() : path_(MakePrivateTempDir()) {}
  ~TempDir() { RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Pumps until the queue is empty; the final empty poll advances time by 1 ms.
std::vector<HostEvent> Drain(HeadlessHost& host) {
  std::vector<HostEvent> out;
  HostEvent ev;
  while (host.PollEvent(&ev)) out.push_back(ev);
  return out;
}

std::vector<EventKind> Kinds(const std::vector<HostEvent>& evs) {
  std::vector<EventKind> out;
  for (const HostEvent& e : evs) out.push_back(e.kind);
  return out;
}

// Meant for scripts that should be valid. A parse error is reported with its text but does not
// stop the test, which goes on with whatever was parsed.
std::vector<ScriptedEvent> Parse(const std::string& text) {
  std::vector<ScriptedEvent> out;
  std::string error;
  EXPECT_TRUE(ParseEventScript(text, &out, &error)) << error;
  return out;
}

// ---------------------------------------------------------------------------
// Event script parsing

TEST(EventScript, ValidLines) {
  using T = ScriptedEvent::Type;
  // One row for each accepted form of line. Fields that a form does not use must come back as
  // zero, Key::Unknown or empty, so a row also catches values that land in the wrong field. For an
  // answer, text holds the answer word and answer_text the free text after it.
  struct Case {
    const char* line;
    uint64_t time;
    T type;
    int x, y, value;
    Key key;
    uint32_t ch;
    const char* text;
    const char* answer_text;
  };
  // In the free text of an answer, the spaces around it and the trailing comment are dropped,
  // while the double space inside it is kept.
  const Case cases[] = {
      {"100 click 10 20", 100, T::Click, 10, 20, 0, Key::Unknown, 0, "", ""},
      {"  5\trclick 1 2   # right", 5, T::RClick, 1, 2, 0, Key::Unknown, 0, "", ""},
      {"0 move -3 4", 0, T::Move, -3, 4, 0, Key::Unknown, 0, "", ""},
      {"6 press 10 20", 6, T::Press, 10, 20, 0, Key::Unknown, 0, "", ""},
      {"6 release 11 21", 6, T::Release, 11, 21, 0, Key::Unknown, 0, "", ""},
      {"7 wheel -120", 7, T::Wheel, 0, 0, -120, Key::Unknown, 0, "", ""},
      {"8 key f12", 8, T::Key, 0, 0, 0, Key::F12, 0, "", ""},
      {"9 keydown ctrl", 9, T::KeyDown, 0, 0, 0, Key::Ctrl, 0, "", ""},
      {"9 keyup 0", 9, T::KeyUp, 0, 0, 0, Key::D0, 0, "", ""},
      {"10 char Q", 10, T::Char, 0, 0, 0, Key::Unknown, 'Q', "", ""},
      {"11 menu 42", 11, T::Menu, 0, 0, 42, Key::Unknown, 0, "", ""},
      {"12 close", 12, T::Close, 0, 0, 0, Key::Unknown, 0, "", ""},
      {"13 answer no", 13, T::Answer, 0, 0, 0, Key::Unknown, 0, "no", ""},
      {"14 answer text  my name  is  # comment", 14, T::Answer, 0, 0, 0, Key::Unknown, 0,
       "text", "my name  is"},
      {"15 snapshot out/a.bmp", 15, T::Snapshot, 0, 0, 0, Key::Unknown, 0, "out/a.bmp", ""},
      {"end snapshot last.bmp", 0, T::EndSnapshot, 0, 0, 0, Key::Unknown, 0, "last.bmp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The byte order mark, the comment and the blank line must be skipped but still counted, which
    // puts the tested line at number 3. The carriage return after it must not end up in the last
    // argument.
    std::vector<ScriptedEvent> evs =
        Parse(std::string("\xEF\xBB\xBF# header\n\n") + c.line + "\r\n");
    ASSERT_EQ(evs.size(), 1u);
    const ScriptedEvent& e = evs[0];
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.time, c.time);
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.y, c.y);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.key, c.key);
    EXPECT_EQ(e.ch, c.ch);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.answer_text, c.answer_text);
  }
}

TEST(EventScript, MalformedLinesReportTheirLine) {
  const char* bad[] = {
      "10 jump 1 2",        // unknown event
      "x1 click 1 2",       // bad time
      "-5 click 1 2",       // negative time
      "10 click 1",         // missing argument
      "10 click 1 2 3",     // trailing garbage
      "10 click 1 b",       // bad number
      "10 wheel 99999999999",
      "10 key f13",         // unknown key
      "10 key",             // missing key
      "10 char ab",         // more than one character
      "10 answer maybe",
      "10 answer yes please",
      "10 close now",
      "10 snapshot",
      "end click 1 2",
      "10",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    std::vector<ScriptedEvent> out;
    std::string error;
    // The bad line stands third, after a valid event and a comment and before another valid event,
    // so the parser has to report where it failed and not merely the first or last line.
    EXPECT_FALSE(ParseEventScript(std::string("1 click 0 0\n# c\n") + line + "\n2 close\n", &out,
                                  &error));
    // A search that may start only at position 0 is a prefix test. The prefix is 10 characters
    // long, so the size check below demands an actual message after it.
    EXPECT_EQ(error.rfind("events:3: ", 0), 0u) << error;
    EXPECT_GT(error.size(), 10u);
  }
}

// ---------------------------------------------------------------------------
// Headless host on the virtual clock

TEST(HeadlessHost, ScriptedEventsArriveInOrderAtTheirTime) {
  HeadlessHost host;
  std::string error;
  ASSERT_TRUE(host.Open(320, 200, &error)) << error;
  // Equal times keep file order even when the file lists a later time first.
  host.SetEvents(Parse("50 key a\n20 click 5 6\n20 keydown shift\n50 key enter\n"));
  HostEvent ev;
  // The clock stops 1 ms short of the click to show that nothing arrives early.
  host.clock().SleepMs(19);
  EXPECT_FALSE(host.PeekQueued(EventKind::LeftDown));
  host.clock().SleepMs(1);
  std::vector<HostEvent> evs = Drain(host);
  // A click turns into a move, a press and a release, all at its position. It comes before the
  // shift key because both have time 20 and the file lists it first.
  EXPECT_EQ(Kinds(evs), (std::vector<EventKind>{EventKind::MouseMove, EventKind::LeftDown,
                                                 EventKind::LeftUp, EventKind::KeyDown}));
  // Both coordinates are packed into one number: 5 * 100 + 6 = 506.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(evs[i].x * 100 + evs[i].y, 506);
  int x = 0, y = 0;
  host.GetPointer(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_TRUE(host.IsKeyDown(Key::Shift));
  // The empty polls of Drain moved time by 1 ms only.
  EXPECT_EQ(host.clock().NowMs(), 21u);

  // The clock moves from 21 to 121, past both remaining key events at 50. Each key is delivered as
  // down, character and up.
  host.clock().SleepMs(100);
  evs = Drain(host);
  ASSERT_EQ(Kinds(evs), (std::vector<EventKind>{EventKind::KeyDown, EventKind::Char,
                                                 EventKind::KeyUp, EventKind::KeyDown,
                                                 EventKind::Char, EventKind::KeyUp}));
  EXPECT_EQ(evs[0].key, Key::A);
  // Shift is still held from time 20, yet the character is a small a: a scripted key does not take
  // its letter case from the modifier.
  EXPECT_EQ(evs[1].ch, static_cast<uint32_t>('a'));
  EXPECT_EQ(evs[4].ch, 13u);
  EXPECT_FALSE(host.IsKeyDown(Key::A));
  EXPECT_FALSE(host.PollEvent(&ev));
}

TEST(HeadlessHost, PollOnEmptyQueueAdvancesOneMillisecond) {
  HeadlessHost host;
  host.SetEvents(Parse("3 menu 7\n"));
  HostEvent ev;
  EXPECT_FALSE(host.PollEvent(&ev));
  EXPECT_FALSE(host.PollEvent(&ev));
  EXPECT_EQ(host.clock().NowMs(), 2u);
  // The third call finds nothing at 2 ms, moves the clock to 3 and returns the event that has just
  // come due in the same call. A loop that only polls therefore still gets ahead in time.
  ASSERT_TRUE(host.PollEvent(&ev));
  EXPECT_EQ(ev.kind, EventKind::Menu);
  EXPECT_EQ(ev.menu_id, 7);
  EXPECT_EQ(host.clock().NowMs(), 3u);
}

TEST(HeadlessHost, DroppedEventsStillMoveThePointer) {
  HeadlessHost host;
  host.SetEvents(Parse("0 click 30 40\n0 char x\n0 char y\n"));
  // The queue holds a move, a press, a release and two characters, all due at time 0. Dropping one
  // kind must leave the order of the others alone, so the press is the next event polled below.
  EXPECT_TRUE(host.DropQueued(EventKind::MouseMove));
  EXPECT_TRUE(host.DropQueued(EventKind::LeftUp));  // LeftDown is still queued before it
  host.DropAllQueued(EventKind::Char);
  EXPECT_FALSE(host.PeekQueued(EventKind::Char));
  HostEvent ev;
  ASSERT_TRUE(host.PollEvent(&ev));
  EXPECT_EQ(ev.kind, EventKind::LeftDown);
  int x = 0, y = 0;
  host.GetPointer(&x, &y);
  // The move was thrown away unread, but the pointer must still stand at 30, 40, packed as 3040.
  EXPECT_EQ(x * 100 + y, 3040);
  EXPECT_FALSE(host.PeekQueued(EventKind::LeftUp));
}

TEST(HeadlessHost, SnapshotIsWrittenAtItsTimeDuringALongSleep) {
  TempDir dir;
  HeadlessHost host;
  std::string error;
  ASSERT_TRUE(host.Open(4, 2, &error));
  host.SetEvents(Parse("500 snapshot " + (dir / "mid.bmp") + "\n3000 snapshot " +
                       (dir / "late.bmp") + "\nend snapshot " + (dir / "end.bmp") + "\n"));
  Surface frame;
  frame.Create(4, 2);
  frame.Fill(0xff0000);
  host.Present(frame, Rect{0, 0, 4, 2});
  // The sleep runs past 500, so the first snapshot has to be written on the way, without any poll.
  // The one for 3000 is not due and its file must not exist.
  host.clock().SleepMs(1000);
  std::string bmp;
  ASSERT_TRUE(ReadHostFile(dir / "mid.bmp", &bmp));
  // Four pixels take 12 bytes, already a multiple of four, so the two rows need no padding after
  // the 54 header bytes.
  ASSERT_EQ(bmp.size(), 54u + 12u * 2);
  EXPECT_EQ(bmp.substr(54, 3), std::string("\x00\x00\xff", 3)) << "red, stored blue-green-red";
  EXPECT_FALSE(HostFileExists(dir / "late.bmp"));

  frame.Fill(0x0000ff);
  // Only columns 2 and 3 of row 1 lie inside the 4 x 2 window. The rest must keep the red from the
  // first Present, although the frame passed here is blue all over.
  host.Present(frame, Rect{2, 1, 5, 5});  // clipped to the window
  host.WriteEndSnapshots();
  ASSERT_TRUE(ReadHostFile(dir / "end.bmp", &bmp));
  // Bottom row first: pixel (0,1) kept its red, (2,1) is blue.
  EXPECT_EQ(bmp.substr(54, 3), std::string("\x00\x00\xff", 3));
  // Six bytes into the bottom row is its third pixel, x = 2, the first column updated by the
  // second Present.
  EXPECT_EQ(bmp.substr(54 + 6, 3), std::string("\xff\x00\x00", 3));
}

TEST(HeadlessHost, TimeLimitThrowsOnceAndStopsEvents) {
  HeadlessHost host;
  host.SetMaxMs(100);
  host.SetEvents(Parse("100 char a\n150 char b\n"));
  host.clock().SleepMs(99);
  // The limit of 100 falls inside this sleep, which ends in the exception. Later sleeps must work
  // normally, so that code shutting down after the limit is not interrupted again.
  EXPECT_THROW(host.clock().SleepMs(500), HostTimeLimit);
  EXPECT_TRUE(host.time_limit_reached());
  EXPECT_NO_THROW(host.clock().SleepMs(10));
  std::vector<HostEvent> evs = Drain(host);
  // The event due exactly at the limit is still delivered, the one at 150 is not.
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].ch, static_cast<uint32_t>('a'));
}

TEST(HeadlessHost, AutoClickEveryPeriodAtTheCentre) {
  HeadlessHost host;
  std::string error;
  ASSERT_TRUE(host.Open(200, 100, &error));
  host.SetAutoClick(100);
  host.clock().SleepMs(99);
  EXPECT_FALSE(host.PeekQueued(EventKind::LeftUp));
  host.clock().SleepMs(1);
  std::vector<HostEvent> evs = Drain(host);  // leaves time at 101
  ASSERT_EQ(Kinds(evs), (std::vector<EventKind>{EventKind::MouseMove, EventKind::LeftDown,
                                                 EventKind::LeftUp}));
  EXPECT_EQ(evs[2].x, 100);
  EXPECT_EQ(evs[2].y, 50);
  // The period counts on from 100 and not from the drain that ended at 101: 101 + 98 = 199 has no
  // click yet, and the next millisecond has.
  host.clock().SleepMs(98);
  EXPECT_FALSE(host.PeekQueued(EventKind::LeftUp));
  host.clock().SleepMs(1);
  EXPECT_TRUE(host.PeekQueued(EventKind::LeftUp));
  // A long sleep queues no more than one pending click.
  host.clock().SleepMs(10000);
  EXPECT_EQ(Drain(host).size(), 3u);
}

TEST(HeadlessHost, TimerKeepsAtMostOneEventPending) {
  HeadlessHost host;
  host.StartTimer(30);
  host.clock().SleepMs(29);
  EXPECT_FALSE(host.PeekQueued(EventKind::Timer));
  host.clock().SleepMs(1000);
  host.clock().SleepMs(1000);
  EXPECT_EQ(Kinds(Drain(host)), std::vector<EventKind>{EventKind::Timer});
  // Draining the pending event makes room for another, which must come within one more period of
  // 30 ms.
  host.clock().SleepMs(30);
  EXPECT_TRUE(host.PeekQueued(EventKind::Timer));
  // Stopping the timer does not take back an event that is already queued, so the drop below must
  // still find one. After that no new event may appear.
  host.StopTimer();
  EXPECT_TRUE(host.DropQueued(EventKind::Timer));
  host.clock().SleepMs(1000);
  EXPECT_FALSE(host.PeekQueued(EventKind::Timer));
}

TEST(HeadlessHost, MessageBoxAnswers) {
  HeadlessHost host;
  // Answers are used in file order, one for each box. An answer that does not name a button of the
  // box is mapped to one that fits: yes on an OK/Cancel box counts as OK, and a text on a Yes/No
  // box is used up as Yes.
  host.SetEvents(Parse("0 answer no\n0 answer cancel\n0 answer yes\n0 answer text hello world\n"
                       "0 answer ok\n0 answer text Bob\n"));
  EXPECT_EQ(host.MessageBox("t", "q1", MsgKind::YesNo, MsgIcon::Question), MsgAnswer::No);
  EXPECT_EQ(host.MessageBox("t", "q2", MsgKind::OkCancel, MsgIcon::None), MsgAnswer::Cancel);
  EXPECT_EQ(host.MessageBox("t", "q3", MsgKind::OkCancel, MsgIcon::None), MsgAnswer::Ok);
  EXPECT_EQ(host.MessageBox("t", "q4", MsgKind::YesNo, MsgIcon::None), MsgAnswer::Yes);
  std::string text;
  EXPECT_FALSE(host.NextTextAnswer(&text));  // "ok" is next, not a text
  // The refused text request left the ok answer in place, so this box gets it and the text behind
  // it becomes the next answer.
  EXPECT_EQ(host.MessageBox("t", "q5", MsgKind::Ok, MsgIcon::None), MsgAnswer::Ok);
  EXPECT_TRUE(host.NextTextAnswer(&text));
  EXPECT_EQ(text, "Bob");
  // Defaults once the answers are used up.
  EXPECT_EQ(host.MessageBox("t", "q6", MsgKind::YesNo, MsgIcon::None), MsgAnswer::Yes);
  EXPECT_EQ(host.MessageBox("t", "q7", MsgKind::OkCancel, MsgIcon::None), MsgAnswer::Ok);
  // Seven boxes were shown, including those answered by default. The two text requests are not
  // logged.
  ASSERT_EQ(host.message_log().size(), 7u);
  EXPECT_EQ(host.message_log()[3].second, "q4");
}

TEST(Keys, NamesRoundTrip) {
  // Value 0 is left out, and the loop relies on Count being the last enumerator. A key whose name
  // does not lead back to it fails here.
  for (int i = 1; i < static_cast<int>(Key::Count); ++i) {
    Key k = static_cast<Key>(i);
    EXPECT_EQ(KeyFromName(KeyName(k)), k) << KeyName(k);
  }
  EXPECT_EQ(KeyFromName("pagedown"), Key::PageDown);
  EXPECT_EQ(KeyFromName("7"), Key::D7);
  EXPECT_EQ(KeyFromName("f0"), Key::Unknown);
  EXPECT_EQ(KeyFromName(""), Key::Unknown);
}

// ---------------------------------------------------------------------------
// BMP

TEST(Bmp, HeaderFieldsAndPaddedBottomUpRows) {
  TempDir dir;
  Surface s;
  s.Create(3, 2);  // 9 bytes a row, padded to 12
  // Three marked bytes are enough to check the layout: the first byte of each row tells which row
  // is stored first, and byte 8 of the lower row is the last one before the padding.
  s.Row(0)[0] = 0x11;
  s.Row(1)[0] = 0x22;
  s.Row(1)[8] = 0x33;
  ASSERT_TRUE(WriteBmp24(dir / "a.bmp", s));
  std::string b;
  ASSERT_TRUE(ReadHostFile(dir / "a.bmp", &b));
  // Each char goes through uint8_t first, because a signed char above 127 would be sign-extended
  // and set the higher bits of the result.
  auto u32 = [&](size_t o) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[o])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[o + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[o + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[o + 3])) << 24;
  };
  auto u16 = [&](size_t o) { return u32(o) & 0xffff; };
  // The offsets read below lie inside these 78 bytes, so a wrong size has to end the test here.
  ASSERT_EQ(b.size(), 54u + 24u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), 78u);   // file size
  EXPECT_EQ(u32(6), 0u);    // reserved
  EXPECT_EQ(u32(10), 54u);  // pixel offset
  EXPECT_EQ(u32(14), 40u);  // info header size
  EXPECT_EQ(u32(18), 3u);
  EXPECT_EQ(u32(22), 2u);  // positive: bottom-up
  EXPECT_EQ(u16(26), 1u);
  EXPECT_EQ(u16(28), 24u);
  EXPECT_EQ(u32(30), 0u);  // uncompressed
  EXPECT_EQ(u32(34), 24u);
  EXPECT_EQ(static_cast<uint8_t>(b[54]), 0x22);       // bottom row first
  EXPECT_EQ(static_cast<uint8_t>(b[54 + 8]), 0x33);
  EXPECT_EQ(b.substr(54 + 9, 3), std::string(3, '\0'));  // padding
  EXPECT_EQ(static_cast<uint8_t>(b[54 + 12]), 0x11);
}

// ---------------------------------------------------------------------------
// Game folder resolver

class GameFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the folders below would be created at the root of the host, as /Data, so
    // the set-up stops first.
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(mkdir((dir_ / "Data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "Data/BGM").c_str(), 0755), 0);
    ASSERT_TRUE(WriteHostFile(dir_ / "Data/BGM/Title.MP3", "tune"));
    // This name differs from the one above only in case, so the fixture needs a case-sensitive
    // file system; elsewhere the second write would replace the first file.
    ASSERT_TRUE(WriteHostFile(dir_ / "Data/BGM/title.mp3", "exact"));
    ASSERT_TRUE(WriteHostFile(dir_ / "readme.TXT", "r"));
    // The root is given with a trailing slash, while the expected paths have a single slash after
    // it, so the resolver must not double it.
    files_.SetRoot(dir_.path() + "/");
  }
  TempDir dir_;
  GameFiles files_;
};

TEST_F(GameFilesTest, MatchesExactlyThenIgnoringCase) {
  struct Case {
    const char* name;
    const char* expect;  // relative to the root, "" when not found
  };
  // For data\bgm\TITLE.mp3 neither file matches exactly. Capital T sorts before small t, so
  // Title.MP3 is chosen whatever order the folder is listed in. Both kinds of slash separate
  // folders, and empty parts and single dots are skipped. A name with a double dot is refused even
  // where it would lead back inside the root.
  const Case cases[] = {
      {"data\\bgm\\TITLE.mp3", "Data/BGM/Title.MP3"},  // smallest name among case variants
      {"Data/BGM/title.mp3", "Data/BGM/title.mp3"},     // exact name wins
      {"DATA//bgm/./Title.MP3", "Data/BGM/Title.MP3"},
      {"README.txt", "readme.TXT"},
      {"data", "Data"},
      {"data\\missing.mp3", ""},
      {"readme.txt\\x", ""},  // a file is no folder
      {"data\\..\\readme.txt", ""},
      {"..\\readme.txt", ""},
      {"/etc/passwd", ""},
      {"\\etc\\passwd", ""},
      {"c:\\readme.txt", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expect = *c.expect ? dir_ / c.expect : "";
    EXPECT_EQ(files_.Resolve(c.name), expect);
  }
  EXPECT_TRUE(files_.IsDirectory("DATA\\bgm"));
  // The upper-case name picks Title.MP3 with its 4 bytes, not title.mp3 with 5. A folder has no
  // size and gives -1.
  EXPECT_EQ(files_.Size("data/bgm/TITLE.MP3"), 4);
  EXPECT_EQ(files_.Size("data"), -1);
  std::string content;
  EXPECT_TRUE(files_.ReadAll("DATA/BGM/title.mp3", &content));
  EXPECT_EQ(content, "exact");
}

TEST_F(GameFilesTest, WrittenFilesAreFoundAndReuseExistingNames) {
  EXPECT_EQ(files_.Resolve("data\\save\\s1.dat"), "");  // caches the listing of Data
  // Parts that exist take their spelling from the disk, here Data; parts that do not exist yet
  // keep the caller's spelling.
  EXPECT_EQ(files_.PathForWrite("DATA\\Save\\S1.dat"), dir_ / "Data/Save/S1.dat");
  EXPECT_FALSE(files_.WriteAll("data\\save\\s1.dat", "x"));  // no such folder
  ASSERT_TRUE(files_.MakeDirectory("DATA\\Save"));
  ASSERT_TRUE(files_.WriteAll("data\\SAVE\\S1.dat", "one"));
  // The listing of Data was cached before Save existed, so this lookup works only if creating the
  // folder and the file also updates what is remembered.
  EXPECT_EQ(files_.Resolve("data/save/s1.DAT"), dir_ / "Data/Save/S1.dat");
  ASSERT_TRUE(files_.Append("data/save/s1.dat", "+two"));  // same file, other spelling
  std::string content;
  ASSERT_TRUE(ReadHostFile(dir_ / "Data/Save/S1.dat", &content));
  EXPECT_EQ(content, "one+two");
  // The append used another spelling. On a case-sensitive system a resolver that took it literally
  // would have split the data over two files.
  EXPECT_FALSE(HostFileExists(dir_ / "Data/Save/s1.dat"));
  ASSERT_TRUE(files_.Remove("DATA/SAVE/S1.DAT"));
  EXPECT_FALSE(files_.Exists("data/save/s1.dat"));
  EXPECT_EQ(files_.PathForWrite("../evil.txt"), "");
  EXPECT_FALSE(files_.WriteAll("/tmp/evil.txt", "x"));
}

TEST_F(GameFilesTest, DoubleByteNamesWithACodePage) {
  // "ソ" is 0x83 0x5C in CP932: its second byte is a backslash.
  const std::string so_sjis = "\x83\x5c";
  ASSERT_TRUE(WriteHostFile(dir_ / (so_sjis + "A.txt"), "raw"));
  ASSERT_TRUE(WriteHostFile(dir_ / "\xe3\x82\xbd" "B.txt", "utf8"));  // "ソB.txt" in UTF-8
  EXPECT_EQ(files_.Resolve(so_sjis + "A.txt"), "");  // without a code page the 0x5C splits
  files_.SetCodePage(CodePage::Sjis);
  // With the code page set, 83 5C is read as one character and no longer splits the name, while
  // the ASCII letters after it still match in either case.
  EXPECT_EQ(files_.Resolve(so_sjis + "a.TXT"), dir_ / (so_sjis + "A.txt"));
  // The file on disk has a UTF-8 name, but the request is still in CP932 bytes, so the lookup must
  // also try the converted name.
  EXPECT_EQ(files_.Resolve(so_sjis + "b.txt"), dir_ / "\xe3\x82\xbd" "B.txt");
}

// ---------------------------------------------------------------------------
// Code pages

TEST(Encoding, ToUtf8) {
  struct Case {
    CodePage cp;
    std::string in, out;
  };
  // Bad input never stops the conversion: it becomes U+FFFD, bytes EF BF BD, and reading goes on.
  // In 82 41 only the lead byte is lost and the A stays, whereas 82 FF gives a single replacement
  // for both bytes. The row with a zero byte shows that the length decides the end, not a
  // terminator.
  const Case cases[] = {
      {CodePage::Sjis, "\x82\xa0", "\xe3\x81\x82"},             // あ
      {CodePage::Gbk, "\xc4\xe3", "\xe4\xbd\xa0"},              // 你
      {CodePage::Sjis, "a\\b", "a\\b"},                          // backslash, not yen
      {CodePage::Sjis, "\x83\x5c", "\xe3\x82\xbd"},             // ソ, trail byte 0x5C
      {CodePage::Gbk, std::string("x\0y", 3), std::string("x\0y", 3)},
      {CodePage::Gbk, "\xff" "a", "\xef\xbf\xbd" "a"},           // invalid byte
      {CodePage::Gbk, "a\xc4", "a\xef\xbf\xbd"},                 // lead byte cut off at the end
      {CodePage::Sjis, "\x82" "A", "\xef\xbf\xbd" "A"},          // bad pair keeps the letter
      {CodePage::Sjis, "\x82\xff\x82\xa0", "\xef\xbf\xbd\xe3\x81\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.in, c.cp), c.out) << c.in;
}

TEST(Encoding, FromUtf8) {
  // The literal is split before the b because a hex escape takes in all hex digits that follow,
  // and b is one.
  EXPECT_EQ(FromUtf8("\xe3\x81\x82" "b", CodePage::Sjis), "\x82\xa0" "b");
  EXPECT_EQ(FromUtf8("\xe4\xbd\xa0", CodePage::Gbk), "\xc4\xe3");
  // A question mark stands for a lost character, not for each of its bytes: the four bytes of the
  // emoji give one.
  EXPECT_EQ(FromUtf8("a\xf0\x9f\x98\x80z", CodePage::Sjis), "a?z");  // unmappable emoji
  EXPECT_EQ(FromUtf8("a\xff\xe3\x81", CodePage::Gbk), "a??");        // bad and truncated UTF-8
  std::string long_text(10000, 'x');
  EXPECT_EQ(FromUtf8(long_text, CodePage::Gbk), long_text);
}

// ---------------------------------------------------------------------------
// OS services

TEST(Os, PrivateTempDirAndRemoveTree) {
  std::string dir = MakePrivateTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.find("/torvellan-"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteHostFile(dir + "/sub/f", "x"));
  RemoveTree(dir);
  EXPECT_FALSE(IsDirectoryPath(dir));
  // The folder does not exist, so the path has to be tidied as text alone: the single dot goes,
  // and dir is cancelled by the double dot.
  EXPECT_EQ(AbsolutePath("/no/such/./dir/../x"), "/no/such/x");
}

// Emptying a folder removes files, links and whole sub-folders, but never
// what a link points to.
TEST(Os, EmptyDirectoryKeepsTheFolderAndWhatLinksName) {
  std::string dir = MakePrivateTempDir(), outside = MakePrivateTempDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_FALSE(outside.empty());
  ASSERT_TRUE(WriteHostFile(outside + "/kept", "x"));
  ASSERT_EQ(mkdir((outside + "/keptdir").c_str(), 0755), 0);
  ASSERT_TRUE(WriteHostFile(outside + "/keptdir/f", "y"));
  ASSERT_TRUE(WriteHostFile(dir + "/file", "a"));
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/sub/deeper").c_str(), 0755), 0);
  ASSERT_TRUE(WriteHostFile(dir + "/sub/deeper/f", "b"));
  ASSERT_EQ(symlink((outside + "/kept").c_str(), (dir + "/filelink").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keptdir").c_str(), (dir + "/dirlink").c_str()), 0);
  // Following a link to a folder would delete keptdir/f outside. One such link lies at the top and
  // one in a sub-folder, so the first level and the descent are both tested.
  ASSERT_EQ(symlink((outside + "/keptdir").c_str(), (dir + "/sub/dirlink").c_str()), 0);
  // Enough long names that the entries take several reads.
  const std::string stem(150, 'n');
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(WriteHostFile(dir + "/" + stem + std::to_string(i), "z"));
  std::vector<std::string> names;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(ForEachDirEntry(fd, [&](const char* name, unsigned char) { names.push_back(name); }));
  close(fd);
  // Both adjacent_find, used to spot duplicates, and binary_search need the names in sorted order.
  std::sort(names.begin(), names.end());
  // 300 long names plus file, sub, filelink and dirlink make 304, which leaves no room for the dot
  // entries.
  EXPECT_EQ(names.size(), 304u);
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "no entry twice";
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), stem + "299"));
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "dirlink"));
  EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "."));
  EmptyDirectory(dir);
  names.clear();
  const int fd2 = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd2, 0);
  EXPECT_TRUE(ForEachDirEntry(fd2, [&](const char* name, unsigned char) { names.push_back(name); }));
  close(fd2);
  EXPECT_TRUE(names.empty()) << names.size() << " entries left";
  EXPECT_TRUE(IsDirectoryPath(dir));
  for (const char* name : {"/file", "/sub", "/filelink", "/dirlink"}) {
    struct stat st;
    // lstat asks about the link itself, so a link left behind is noticed even if its target has
    // gone.
    EXPECT_NE(lstat((dir + name).c_str(), &st), 0) << name;
  }
  std::string text;
  EXPECT_TRUE(ReadHostFile(outside + "/kept", &text));
  EXPECT_EQ(text, "x");
  EXPECT_TRUE(ReadHostFile(outside + "/keptdir/f", &text));
  EXPECT_EQ(text, "y");
  RemoveTree(dir);
  RemoveTree(outside);
}

TEST(Os, InstanceLockIsExclusivePerFolder) {
  TempDir game, other;
  InstanceLock first, second, third;
  ASSERT_TRUE(first.Acquire(game.path()));
  // The extra /. names the same folder, so the lock must depend on the folder and not on the text
  // of the path.
  EXPECT_FALSE(second.Acquire(game.path() + "/."));  // same folder, other spelling
  EXPECT_TRUE(second.held_by_other());
  EXPECT_TRUE(third.Acquire(other.path()));
  struct stat st;
  ASSERT_EQ(stat(InstanceLock::LockPathFor(game.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  first.Release();
  // The earlier refusal must not spoil the object: the same InstanceLock succeeds once the holder
  // has let go.
  EXPECT_TRUE(second.Acquire(game.path()));
  unlink(InstanceLock::LockPathFor(game.path()).c_str());
  unlink(InstanceLock::LockPathFor(other.path()).c_str());
}

}  // namespace
}  // namespace tvl
