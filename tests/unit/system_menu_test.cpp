// The right-click system menu and the slot menus, run headless on the
// virtual clock with a saver that keeps its slots in memory: opening and
// leaving the menu, saving and loading through it, the confirmations, the
// slot lines, the screen put back as it was, systemcall and the errors.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "engine_harness.h"
#include "graphics/bmp.h"
#include "graphics_testing.h"
#include "persist/slot_menu.h"
#include "persist/slot_service.h"
#include "persist/system_menu.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/os.h"

namespace tvl {
namespace {

using gfxtest::At;
using test::RunConfig;
using test::RunScriptWith;
using test::ScriptRun;
constexpr auto& Events = test::EventsAfterStart;
using EventList = std::vector<std::pair<uint32_t, std::string>>;

// A window at (10, 10) of 20 cells by 10 lines over the whole (black)
// screen, instant text.
constexpr char kWindow[] = "setwindow 10,10,20,10,20,20,0,0,0,0,0,#000000,0,0,639,479\n";
constexpr char kVoices[] = "menuselectvoice \"o\",\"c\",\"m\",\"d\",\"r\",\"y\",\"n\"\n";
constexpr char kColours[] = "menuselectcolor #FF0000,#00FF00,#0000FF\n";

// Four entries of four bytes: x from 320 - 4 * 26 / 4 = 294, entry k on
// y 184 + 28 k ... 211 + 28 k.
std::string Entry(int k) { return "300 " + std::to_string(190 + 28 * k); }
// Nine slot lines of 32 bytes: x 112 ... 528, line i (from 0) on
// y 128 + 28 i ... 155 + 28 i.
std::string SlotLine(int i) { return "200 " + std::to_string(134 + 28 * i); }
// The yes/no box: "是　" from x 216, "否" from x 372, on y 268 ... 295.
constexpr char kYes[] = "230 275";
constexpr char kNo[] = "380 275";

// The saver as the menus see it: slots in memory, every call recorded.
struct FakeSaver {
  std::map<int32_t, SlotInfo> slots;
  std::vector<std::string> calls;
};
using Saver = std::shared_ptr<FakeSaver>;

void AttachSaver(Engine& e, const Saver& f) {
  e.slots.save = [f](Engine&, int32_t s) {
    f->calls.push_back("save " + std::to_string(s));
    SlotInfo info;
    info.exists = true;
    info.month = 12;
    info.day = 19;
    info.hour = 8;
    info.minute = 5;
    f->slots[s] = info;
    return true;
  };
  e.slots.load = [f](Engine& en, int32_t s) {
    f->calls.push_back("load " + std::to_string(s));
    if (!f->slots.count(s)) return false;
    en.vars.num[5] = 40 + s;
    return true;
  };
  e.slots.info = [f](Engine&, int32_t s, SlotInfo* out) {
    auto it = f->slots.find(s);
    if (it == f->slots.end()) return false;
    *out = it->second;
    return true;
  };
}

using SoundLog = std::shared_ptr<std::vector<std::string>>;

struct MenuRun {
  ScriptRun r;
  Saver saver = std::make_shared<FakeSaver>();
  SoundLog sounds = std::make_shared<std::vector<std::string>>();
};

// The game: the menu of `define`, then a click wait; %1 := 1 after it.
MenuRun Game(const std::string& define, const std::string& body, const EventList& events,
         const std::map<int32_t, SlotInfo>& slots = {}, uint64_t max_ms = 60000) {
  MenuRun run;
  run.saver->slots = slots;
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.events = Events(events);
  cfg.max_ms = max_ms;
  Saver saver = run.saver;
  SoundLog log = run.sounds;
  cfg.setup = [saver, log](Engine& e) {
    AttachSaver(e, saver);
    e.sound.play_system = [log](Engine&, const std::string& file) { log->push_back(file); };
  };
  run.r = RunScriptWith("*define\n" + define + "game\n*start\n" + kWindow + kVoices + kColours + body, cfg);
  return run;
}

constexpr char kMenu[] = "rmenu \"■■\",save,\"■■\",load,\"■■\",lookback,\"■■\",end\n";
constexpr char kWaitBody[] = "あ@\nmov %1,1\nend\n";

// Pixels of a rectangle close to one colour.
int CountNear(const Surface& s, int x0, int y0, int x1, int y1, uint32_t rgb) {
  int n = 0;
  auto near = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) < 16; };
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = At(s, x, y);
      if (near(p >> 16, rgb >> 16) && near((p >> 8) & 0xff, (rgb >> 8) & 0xff) && near(p & 0xff, rgb & 0xff)) ++n;
    }
  return n;
}

Surface ReadShot(const std::string& path) {
  std::string data;
  Surface s;
  BmpHeaderInfo info;
  if (ReadHostFile(path, &data)) DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &s, &info);
  return s;
}

bool SamePixels(const Surface& a, const Surface& b) {
  if (!a.Valid() || a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}

// ------------------------------------------------------------ the menu

TEST(SystemMenu, ARightClickOpensTheMenuWithItsLines) {
  MenuRun run = Game(kMenu, kWaitBody, {{1000, "rclick 5 5"}}, {}, test::GameStart() + 3000);
  ASSERT_EQ(run.r.exit_code, 3) << run.r.error_message;  // still in the menu at the time limit
  const Surface& s = run.r.host->window_picture();
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_GT(CountNear(s, 294, 184 + 28 * k, 347, 212 + 28 * k, 0x00FF00), 300);  // normal colour
    EXPECT_EQ(CountNear(s, 294, 184 + 28 * k, 347, 212 + 28 * k, 0xFF0000), 0);
  }
  EXPECT_EQ((*run.sounds)[0], "o");
  EXPECT_FALSE(run.r.engine->system_menu.open) << "cleared on every way out";
}

TEST(SystemMenu, SavingThroughTheMenuSavesTheChosenSlot) {
  MenuRun run = Game(kMenu, kWaitBody,
                 {{1000, "rclick 5 5"}, {1300, "click " + Entry(0)}, {1600, "click " + SlotLine(2)},
                  {1900, std::string("click ") + kYes}, {2300, "click 5 5"}});
  ASSERT_EQ(run.r.exit_code, 0) << run.r.error_message;
  EXPECT_EQ(run.saver->calls, (std::vector<std::string>{"save 3"}));
  EXPECT_EQ(run.r.num(1), 1);  // the click wait went on after the menu
  EXPECT_FALSE(run.r.engine->system_menu.open);
}

TEST(SystemMenu, LoadingThroughTheMenuLoadsTheChosenSlotAndEndsTheWait) {
  SlotInfo two;
  two.exists = true;
  two.month = 3;
  two.day = 7;
  two.hour = 9;
  two.minute = 5;
  MenuRun run = Game(kMenu, kWaitBody,
                 {{1000, "rclick 5 5"},
                  {1300, "click " + Entry(1)},
                  {1800, "click " + SlotLine(0)},  // an empty slot: refused
                  {2100, "click " + SlotLine(1)},
                  {2400, std::string("click ") + kYes}},
                 {{2, two}});
  ASSERT_EQ(run.r.exit_code, 0) << run.r.error_message;
  EXPECT_EQ(run.saver->calls, (std::vector<std::string>{"load 2"}));
  EXPECT_EQ(run.r.num(5), 42);
  EXPECT_EQ(run.r.num(1), 1);
  const std::vector<std::string>& snd = *run.sounds;
  EXPECT_NE(std::find(snd.begin(), snd.end(), "r"), snd.end()) << "the refuse sound for the empty slot";
}

TEST(SystemMenu, TheLoadedGameIsShown) {
  // The saver's load takes the (black, full-screen) window away, as a game
  // saved without it would: the screen then shows the background.
  SlotInfo one;
  one.exists = true;
  const std::string dir = MakePrivateTempDir();
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.max_ms = 60000;
  cfg.events = Events({{900, "snapshot " + dir + "/a.bmp"}, {1000, "rclick 5 5"}, {1300, "click " + Entry(1)},
                       {1600, "click " + SlotLine(0)}, {1900, std::string("click ") + kYes},
                       {2200, "snapshot " + dir + "/b.bmp"}});
  cfg.setup = [one](Engine& e) {
    e.slots.info = [one](Engine&, int32_t s, SlotInfo* out) {
      if (s != 1) return false;
      *out = one;
      return true;
    };
    e.slots.load = [](Engine& en, int32_t) {
      en.text.window.in_composition = false;
      en.vars.num[5] = 1;
      return true;
    };
  };
  ScriptRun r = RunScriptWith(std::string("*define\n") + kMenu + "game\n*start\n" + kWindow +
                                  "bg #306090,1\nあ@\nwait 1000\nend\n",
                              cfg);
  ASSERT_EQ(r.exit_code, 0) << r.error_message;
  EXPECT_EQ(r.num(5), 1);
  EXPECT_EQ(At(ReadShot(dir + "/a.bmp"), 320, 240), 0x000000u);
  EXPECT_EQ(At(ReadShot(dir + "/b.bmp"), 320, 240), 0x306090u);
  RemoveTree(dir);
}

TEST(SystemMenu, SlotLinesShowTheSlotsInTheirColours) {
  SlotInfo two;
  two.exists = true;
  two.month = 3;
  two.day = 7;
  const std::string dir = MakePrivateTempDir();
  const std::string shot = dir + "/slots.bmp";
  // The pointer stays where the load entry was clicked: line 3.
  MenuRun run = Game(kMenu, kWaitBody,
                 {{1000, "rclick 5 5"}, {1300, "click " + Entry(1)}, {1600, "snapshot " + shot},
                  {1800, "key escape"}, {2100, "click 5 5"}},
                 {{2, two}});
  ASSERT_EQ(run.r.exit_code, 0) << run.r.error_message;
  const Surface s = ReadShot(shot);
  ASSERT_TRUE(s.Valid());
  auto band = [&](int i, uint32_t rgb) { return CountNear(s, 112, 128 + 28 * i, 529, 156 + 28 * i, rgb); };
  EXPECT_GT(band(0, 0x0000FF), 150);  // empty: the empty colour
  EXPECT_EQ(band(0, 0x00FF00), 0);
  EXPECT_GT(band(1, 0x00FF00), 150);  // slot 2 has a file: the normal colour
  EXPECT_EQ(band(1, 0x0000FF), 0);
  EXPECT_GT(band(3, 0xFF0000), 150);  // under the pointer: the highlight
  EXPECT_GT(band(8, 0x0000FF), 150);
  EXPECT_TRUE(run.saver->calls.empty());
  RemoveTree(dir);
}

TEST(SystemMenu, NoToAConfirmationGoesBack) {
  // No to "end" shows the menu again; Escape then leaves it.
  MenuRun end = Game(kMenu, kWaitBody,
                 {{1000, "rclick 5 5"}, {1300, "click " + Entry(3)}, {1600, std::string("click ") + kNo},
                  {1900, "key escape"}, {2300, "click 5 5"}});
  ASSERT_EQ(end.r.exit_code, 0) << end.r.error_message;
  EXPECT_EQ(end.r.num(1), 1) << "the game went on";
  const std::vector<std::string> want = {"o", "m", "d", "o", "m", "n", "o", "c"};
  EXPECT_EQ(*end.sounds, want);

  // No to a save shows the slot menu again; another slot, then yes.
  MenuRun save = Game(kMenu, kWaitBody,
                  {{1000, "rclick 5 5"}, {1300, "click " + Entry(0)}, {1600, "click " + SlotLine(2)},
                   {1900, std::string("click ") + kNo}, {2200, "click " + SlotLine(3)},
                   {2500, std::string("click ") + kYes}, {2900, "click 5 5"}});
  ASSERT_EQ(save.r.exit_code, 0) << save.r.error_message;
  EXPECT_EQ(save.saver->calls, (std::vector<std::string>{"save 4"}));

  // Yes to "end" ends the game at once.
  MenuRun yes = Game(kMenu, kWaitBody,
                 {{1000, "rclick 5 5"}, {1300, "click " + Entry(3)}, {1600, std::string("click ") + kYes}});
  ASSERT_EQ(yes.r.exit_code, 0) << yes.r.error_message;
  EXPECT_EQ(yes.r.num(1), 0);
}

TEST(SystemMenu, LeavingPutsTheScreenBackExactly) {
  const std::string dir = MakePrivateTempDir();
  auto shot = [&](const char* n) { return dir + "/" + n + ".bmp"; };
  MenuRun run = Game(kMenu, "bg #306090,1\nあいう@\nmov %1,1\nend\n",
                 {{900, "snapshot " + shot("before")},
                  {1000, "rclick 5 5"},
                  {1200, "snapshot " + shot("menu")},
                  {1400, "rclick 300 190"},  // a second right click leaves
                  {1700, "snapshot " + shot("after_rclick")},
                  {2000, "rclick 5 5"},
                  {2300, "move " + Entry(1)},
                  {2500, "key escape"},  // so does Escape
                  {2800, "snapshot " + shot("after_escape")},
                  {3100, "rclick 5 5"},
                  {3400, "click " + Entry(0)},  // the save menu, cancelled
                  {3700, "rclick 5 5"},
                  {4000, "snapshot " + shot("after_slots")},
                  {4300, "click 5 5"}});
  ASSERT_EQ(run.r.exit_code, 0) << run.r.error_message;
  EXPECT_EQ(run.r.num(1), 1);
  const Surface before = ReadShot(shot("before"));
  ASSERT_TRUE(before.Valid());
  EXPECT_FALSE(SamePixels(before, ReadShot(shot("menu")))) << "the menu was shown";
  for (const char* n : {"after_rclick", "after_escape", "after_slots"}) EXPECT_TRUE(SamePixels(before, ReadShot(shot(n)))) << n;
  EXPECT_TRUE(run.saver->calls.empty());
  RemoveTree(dir);
}

TEST(SystemMenu, OtherActions) {
  // Skip: skip mode runs to the next wait and past it.
  MenuRun skip = Game("rmenu \"■■\",skip\n", "あ@\nisskip %2\nmov %1,1\nend\n",
                  {{1000, "rclick 5 5"}, {1300, "click 300 250"}});
  ASSERT_EQ(skip.r.exit_code, 0) << skip.r.error_message;
  EXPECT_EQ(skip.r.num(1), 1);
  EXPECT_EQ(skip.r.num(2), 1);

  // Reset: yes restarts the game (%200 is global and counts the starts).
  MenuRun reset = Game("rmenu \"■■\",reset\n", "inc %200\nif %200>1 goto *again\nあ@\nmov %1,1\nend\n*again\nmov %3,1\nend\n",
                   {{1000, "rclick 5 5"}, {1300, "click 300 250"}, {1600, std::string("click ") + kYes}});
  ASSERT_EQ(reset.r.exit_code, 0) << reset.r.error_message;
  EXPECT_EQ(reset.r.num(200), 2);
  EXPECT_EQ(reset.r.num(3), 1);
  EXPECT_EQ(reset.r.num(1), 0);

  // The platform dialog form of reset: answered no, the menu again.
  MenuRun dlg = Game("rmenu \"■■\",resetdlg\n", kWaitBody,
                 {{900, "answer no"}, {1000, "rclick 5 5"}, {1300, "click 300 250"}, {1600, "key escape"},
                  {1900, "click 5 5"}});
  ASSERT_EQ(dlg.r.exit_code, 0) << dlg.r.error_message;
  EXPECT_EQ(dlg.r.num(1), 1);

  // Window erase: the window goes until the next click, then the screen is back.
  const std::string dir = MakePrivateTempDir();
  MenuRun erase = Game("rmenu \"■■\",windowerase\n", "bg #306090,1\nあいう@\nmov %1,1\nend\n",
                   {{900, "snapshot " + dir + "/a.bmp"}, {1000, "rclick 5 5"}, {1300, "click 300 250"},
                    {1600, "snapshot " + dir + "/b.bmp"}, {1900, "click 5 5"}, {2200, "snapshot " + dir + "/c.bmp"},
                    {2500, "click 5 5"}});
  ASSERT_EQ(erase.r.exit_code, 0) << erase.r.error_message;
  const Surface a = ReadShot(dir + "/a.bmp"), b = ReadShot(dir + "/b.bmp"), c = ReadShot(dir + "/c.bmp");
  EXPECT_EQ(At(b, 320, 240), 0x306090u) << "the window is gone";
  EXPECT_EQ(At(a, 320, 240), 0x000000u) << "the black window was there";
  EXPECT_TRUE(SamePixels(a, c));
  EXPECT_EQ(erase.r.num(1), 1);
  RemoveTree(dir);
}

TEST(SystemMenu, ARightClickInASelection) {
  // The menu opens over the choices and leaves them as they were; a choice
  // is then taken as usual. Saving from there saves too.
  const std::string dir = MakePrivateTempDir();
  MenuRun run = Game(kMenu, "selnum %0,\"■■\",\"■■\"\nmov %1,1\nend\n",
                     {{900, "snapshot " + dir + "/a.bmp"}, {1000, "rclick 5 400"}, {1300, "click " + Entry(0)},
                      {1600, "click " + SlotLine(0)}, {1900, std::string("click ") + kYes},
                      {2200, "snapshot " + dir + "/b.bmp"}, {2500, "click 15 35"}});
  ASSERT_EQ(run.r.exit_code, 0) << run.r.error_message;
  EXPECT_EQ(run.saver->calls, (std::vector<std::string>{"save 1"}));
  EXPECT_EQ(run.r.num(0), 1);
  EXPECT_EQ(run.r.num(1), 1);
  EXPECT_TRUE(SamePixels(ReadShot(dir + "/a.bmp"), ReadShot(dir + "/b.bmp")));
  RemoveTree(dir);
}

TEST(SystemMenu, NothingToOpen) {
  // No entries: a right click does nothing, the wait goes on.
  MenuRun none = Game("", kWaitBody, {{1000, "rclick 5 5"}, {1300, "click 5 5"}});
  ASSERT_EQ(none.r.exit_code, 0) << none.r.error_message;
  EXPECT_EQ(none.r.num(1), 1);
  EXPECT_TRUE(none.sounds->empty());
  // roff and rmode 0 keep the menu shut.
  for (const char* off : {"roff\n", "rmode 0\n"}) {
    MenuRun r = Game(kMenu, std::string(off) + kWaitBody, {{1000, "rclick 5 5"}, {1300, "click 5 5"}});
    ASSERT_EQ(r.r.exit_code, 0) << r.r.error_message;
    EXPECT_EQ(r.r.num(1), 1) << off;
    EXPECT_TRUE(r.sounds->empty()) << off;
  }
}

// ------------------------------------------------------------ slot lines

TEST(SlotMenu, LineTexts) {
  Engine e;
  e.code_page = CodePage::Gbk;
  SetSlotMenuDefaults(e);
  SlotInfo empty, full;
  full.exists = true;
  full.month = 3;
  full.day = 17;
  full.hour = 9;
  full.minute = 5;
  struct Case {
    int32_t count, slot;
    const SlotInfo* info;
    const char* want;
  };
  const Case cases[] = {
      {9, 3, &empty, "书签３　－－－－－－－－－－－－"},
      {12, 3, &empty, "书签　３　－－－－－－－－－－－－"},
      {12, 11, &full, "书签１１　　３月１７日　９时０５分"},
      {9, 1, &full, "书签１　　３月１７日　９时０５分"},
  };
  for (const Case& c : cases) {
    e.slots.slot_count = c.count;
    EXPECT_EQ(ToUtf8(SlotLineText(e, c.slot, *c.info), CodePage::Gbk), c.want) << c.count << " " << c.slot;
  }
  EXPECT_EQ(ToUtf8(e.slots.save_title, CodePage::Gbk), "＜存档＞");
  EXPECT_EQ(ToUtf8(e.slots.load_title, CodePage::Gbk), "＜读档＞");

  // A Shift-JIS game: characters the code page lacks take the form it has,
  // or a full-width question mark; the texts keep their two-byte cells.
  Engine j;
  j.code_page = CodePage::Sjis;
  SetSlotMenuDefaults(j);
  EXPECT_EQ(ToUtf8(j.slots.load_title, CodePage::Sjis), "＜読档＞");
  EXPECT_EQ(ToUtf8(SlotLineText(j, 2, full), CodePage::Sjis), "書簽２　　３月１７日　９時０５分");
  EXPECT_EQ(ToUtf8(MenuText(j, "要退出，可以吗？"), CodePage::Sjis), "要退出，可以？？");
}

// Window menu command 40900 runs `run` from inside a wait; %7 := its result.
RunConfig Probe(std::function<int32_t(Engine&)> run, const EventList& events, const Saver& saver) {
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  EventList all = events;
  all.insert(all.begin(), {1000, "menu 40900"});
  cfg.events = Events(all);
  cfg.setup = [run = std::move(run), saver](Engine& e) {
    AttachSaver(e, saver);
    e.menu_hook = [run, previous = e.menu_hook](Engine& en, int id) {
      if (id != 40900) return previous ? previous(en, id) : false;
      en.vars.num[7] = run(en);
      return true;
    };
  };
  return cfg;
}

TEST(SlotMenu, SlotCountsAndKeys) {
  struct Case {
    const char* name;
    int32_t count;
    SlotMenuMode mode;
    EventList events;
    int32_t want;
  };
  // With 12 slots of 32 bytes (a full-width space before 1 ... 9), line i
  // lies on 72 + 28 i ... 99 + 28 i.
  const Case cases[] = {
      {"the last of twelve", 12, SlotMenuMode::Save, {{1200, "click 200 390"}}, 11},
      {"below the last line nothing", 12, SlotMenuMode::Save, {{1200, "click 200 420"}, {1400, "key escape"}}, -1},
      {"up from nothing wraps to the last", 12, SlotMenuMode::Save, {{1200, "move 5 5"}, {1400, "key up"}, {1600, "key enter"}}, 11},
      {"down twice", 12, SlotMenuMode::Save, {{1200, "move 5 5"}, {1400, "key down"}, {1600, "key down"}, {1800, "key enter"}}, 1},
      {"the wheel toward the player steps down", 12, SlotMenuMode::Save,
       {{1200, "move 5 5"}, {1400, "wheel -1"}, {1600, "wheel -1"}, {1800, "key enter"}}, 1},
      {"a right click cancels", 12, SlotMenuMode::Save, {{1200, "rclick 200 90"}}, -1},
      {"no slots: nothing to pick", 0, SlotMenuMode::Save, {{1200, "click 320 240"}, {1400, "key down"}, {1600, "key escape"}}, -1},
      {"loading an empty slot is refused", 12, SlotMenuMode::Load, {{1200, "click 200 90"}, {1400, "key escape"}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Saver saver = std::make_shared<FakeSaver>();
    const int32_t count = c.count;
    const SlotMenuMode mode = c.mode;
    RunConfig cfg = Probe([count, mode](Engine& e) {
      e.slots.slot_count = count;
      return RunSlotMenu(e, mode);
    }, c.events, saver);
    cfg.max_ms = 60000;
    ScriptRun r = RunScriptWith(std::string("*define\ngame\n*start\n") + kWindow + "wait 3000\nend\n", cfg);
    EXPECT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(r.num(7), c.want);
  }
}

// ------------------------------------------------------------ commands

TEST(SystemMenu, Systemcall) {
  // save from the script: the slot menu, then yes.
  MenuRun save = Game("", "systemcall save\nmov %1,1\nend\n",
                  {{1000, "click " + SlotLine(4)}, {1300, std::string("click ") + kYes}});
  ASSERT_EQ(save.r.exit_code, 0) << save.r.error_message;
  EXPECT_EQ(save.saver->calls, (std::vector<std::string>{"save 5"}));
  EXPECT_EQ(save.r.num(1), 1);
  EXPECT_FALSE(save.r.engine->system_menu.system_call);

  // rmenu: the script's menu even with right clicks off.
  MenuRun menu = Game(kMenu, "roff\nsystemcall rmenu\nmov %1,1\nend\n",
                  {{1000, "click " + Entry(1)}, {1300, "click " + SlotLine(0)}, {1600, "key escape"}, {1900, "key escape"}},
                  {{1, SlotInfo{true, 100, 1, 1, 1, 1, ""}}});
  ASSERT_EQ(menu.r.exit_code, 0) << menu.r.error_message;
  EXPECT_EQ(menu.r.num(1), 1);
  EXPECT_TRUE(menu.saver->calls.empty()) << "Escape in the yes/no box";

  // reset after yes: the game starts again.
  MenuRun reset = Game("", "inc %200\nif %200>1 goto *again\nsystemcall reset\nmov %1,1\nend\n*again\nmov %3,1\nend\n",
                   {{1000, std::string("click ") + kYes}});
  ASSERT_EQ(reset.r.exit_code, 0) << reset.r.error_message;
  EXPECT_EQ(reset.r.num(200), 2);
  EXPECT_EQ(reset.r.num(3), 1);

  // automode, and the dialog forms, which change nothing.
  MenuRun a = Game("", "systemcall automode\nsystemcall savedlg,\"x\"\nsystemcall loaddlg\nmov %1,1\nend\n", {});
  ASSERT_EQ(a.r.exit_code, 0) << a.r.error_message;
  EXPECT_TRUE(a.r.engine->input.auto_mode);
  EXPECT_EQ(a.r.num(1), 1);
  EXPECT_TRUE(a.saver->calls.empty());
}

TEST(SystemMenu, CommandErrors) {
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {"rmenu \"a\",save,\"b\",quit", "rmenu命令へのパラメータが間違っています。"},
      {"systemcall end", "systemcall命令へのパラメータが間違っています。"},
      {"systemcall bogus", "systemcall命令へのパラメータが間違っています。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    MenuRun run = Game("", std::string(c.body) + "\nend\n", {});
    EXPECT_EQ(run.r.exit_code, 2);
    EXPECT_EQ(run.r.error_title, "错误");
    EXPECT_EQ(run.r.error_text, c.text);
  }
  // rmenu sets the right-click mode to the menu; labels may run over lines.
  MenuRun ok = Game("", "rgosub *x\nrmenu \"a\",save,\n  \"b\",lookback2\nend\n*x\nreturn\n", {});
  ASSERT_EQ(ok.r.exit_code, 0) << ok.r.error_message;
  EXPECT_EQ(ok.r.engine->walker.rmode, 1);
  ASSERT_EQ(ok.r.engine->system_menu.entries.size(), 2u);
  EXPECT_EQ(ok.r.engine->system_menu.entries[1].action, MenuAction::Lookback2);
}

}  // namespace
}  // namespace tvl
