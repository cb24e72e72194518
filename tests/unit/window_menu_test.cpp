// The window menu: the default menu and its check marks, menus built by the
// define block, the font list, every command's effect, full screen, the
// close question and the order of the shutdown.
#include <gtest/gtest.h>

#include "core/window_menu.h"
#include "engine_harness.h"
#include "persist/persistent_files.h"

namespace tvl::test {
namespace {

// The cast is unchecked, so it holds only for engines whose host is a HeadlessHost, as in the runs
// of this harness.
HeadlessHost& Host(Engine& e) { return *static_cast<HeadlessHost*>(e.host); }

// Takes one level only. Every item adds an entry, whatever its type, so positions in the result
// match positions in the menu; the labels below a popup need another call on its children.
std::vector<std::string> Labels(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& m : items) out.push_back(m.label);
  return out;
}

// Depth-first search in menu order. Only Command items match, so the id of a popup is not
// compared. The result points into the given vector and is valid only while that menu exists
// unchanged.
const MenuItem* Find(const std::vector<MenuItem>& items, int id) {
  for (const MenuItem& m : items) {
    if (m.type == MenuItem::Type::Command && m.id == id) return &m;
    // An unsuccessful search of one popup must not end the loop: the wanted item can still follow
    // it on this level.
    if (m.type == MenuItem::Type::Popup)
      if (const MenuItem* f = Find(m.children, id)) return f;
  }
  return nullptr;
}

// A missing item records a test failure here and then counts as unchecked. Without that,
// EXPECT_FALSE(Checked(...)) would pass for an item that is not in the menu at all.
bool Checked(const ScriptRun& r, int id) {
  const MenuItem* m = Find(r.host->menu_bar().items, id);
  EXPECT_NE(m, nullptr) << "no menu item " << id;
  return m && m->checked;
}

// Installed families as a fake fontconfig would report them.
std::function<void(Engine&)> WithFonts(std::vector<InstalledFamily> fonts) {
  // Both lambdas hold their own copy of the list, because the hook is called during the run, after
  // this function has returned.
  return [fonts](Engine& e) {
    e.window_menu.list_fonts = [fonts](Engine&) { return fonts; };
  };
}

// Leaves every other field at its default. The events are one text with a line for each event, so
// callers can join "0 answer ..." lines and the output of EventsAfterStart with a plus sign.
RunConfig Config(std::string events = "", std::function<void(Engine&)> setup = {}) {
  RunConfig cfg;
  cfg.events = std::move(events);
  cfg.setup = std::move(setup);
  return cfg;
}

TEST(WindowMenu, DefaultMenuOnTheWindowWithItsStartChecks) {
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nend\n", Config());
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_TRUE(r.host->menu_shown());
  const auto& items = r.host->menu_bar().items;
  EXPECT_EQ(Labels(items), (std::vector<std::string>{"画面", "フォント", "表示形式", "文字速度", "ボリューム",
                                                     "選択肢まで進む", "オートモード", "CD-DA", "バージョン情報",
                                                     "終了"}));
  EXPECT_EQ(Labels(items[2].children), (std::vector<std::string>{"デフォルト", "一ページごと"}));
  EXPECT_EQ(Labels(items[3].children), (std::vector<std::string>{"低速", "普通", "高速"}));
  EXPECT_EQ(Labels(items[4].children), (std::vector<std::string>{"オン", "オフ", "ボリューム"}));
  EXPECT_EQ(Labels(items[7].children), (std::vector<std::string>{"演奏ドライブ選択", "CD-DA再生"}));
  EXPECT_EQ(Labels(items[7].children[1].children), (std::vector<std::string>{"オン", "オフ"}));
  // The ids are taken from groups in which one item holds the mark: 40003 against 40002, 40008
  // against 40007, 40015 against 40014 and 40016, 40017 against 40018, 40021 against 40022. A new
  // default has to move its id from one list to the other.
  for (int id : {40003, 40008, 40015, 40017, 40021, 40004, kMenuScaleSharp}) EXPECT_TRUE(Checked(r, id)) << id;
  for (int id : {40002, 40007, 40014, 40016, 40018, 40022, kMenuScaleSmooth}) EXPECT_FALSE(Checked(r, id)) << id;
  // The scaling items are ours, under 画面.
  EXPECT_NE(Find(items[0].children, kMenuScaleSharp), nullptr);
  // The search starts at the children of the first popup, so an item placed anywhere else in the
  // menu would not be found.
  EXPECT_NE(Find(items[0].children, kMenuScaleSmooth), nullptr);
}

TEST(WindowMenu, FontsAreListedBeforeDefaultWithTheirEnumerationPositionsAsIds) {
  // The event selects by id, not by place in the popup: "menu 2" is Gamma Mono, although it stands
  // second there. The wait keeps the game running until the event at 100 ms has come in.
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nwait 1000\nend\n",
                              Config(EventsAfterStart({{100, "menu 2"}}),
                                     WithFonts({{"Alpha Mono", true}, {"Beta", false}, {"Gamma Mono", true}})));
  ASSERT_EQ(r.exit_code, 0);
  const auto& fonts = r.host->menu_bar().items[1].children;
  ASSERT_EQ(Labels(fonts), (std::vector<std::string>{"Alpha Mono", "Gamma Mono", "デフォルト"}));
  EXPECT_EQ(fonts[0].id, 0);
  EXPECT_EQ(fonts[1].id, 2);  // Beta was reported and refused: its id is skipped
  // The chosen font is the text font, and its item is the checked one.
  EXPECT_EQ(r.engine->text.window.default_face, "Gamma Mono");
  EXPECT_TRUE(fonts[1].checked);
  EXPECT_FALSE(fonts[2].checked);
}

TEST(WindowMenu, DefaultFontItemBringsTheStartupFaceBack) {
  // The first event switches to Alpha Mono and the second switches back. Without the first, the
  // startup face would still be set and the test would show nothing.
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nwait 1000\nend\n",
                              Config(EventsAfterStart({{100, "menu 0"}, {200, "menu 40004"}}),
                                     WithFonts({{"Alpha Mono", true}})));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.engine->text.window.default_face, "SimHei");
  EXPECT_TRUE(Checked(r, 40004));
  EXPECT_FALSE(Checked(r, 0));
}

TEST(WindowMenu, AtMost180FontSlots) {
  std::vector<InstalledFamily> many;
  // Numbering from 1000 gives all names the same length, so they sort the same way by text and by
  // number. Index 179, the last one with a slot, is "Face 1179".
  for (int i = 0; i < 200; ++i) many.push_back({"Face " + std::to_string(1000 + i), true});
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nend\n", Config("", WithFonts(many)));
  ASSERT_EQ(r.exit_code, 0);
  const auto& fonts = r.host->menu_bar().items[1].children;
  // 180 fonts with the ids 0 to 179, then the default item, which does not use up a slot.
  ASSERT_EQ(fonts.size(), 181u);
  EXPECT_EQ(fonts[179].id, 179);
  EXPECT_EQ(fonts[179].label, "Face 1179");
  EXPECT_EQ(fonts[180].id, 40004);
}

// Runs against the fonts of the machine, so it checks properties of the list instead of names.
TEST(WindowMenu, FontconfigReportsScalableCjkFamiliesInOrder) {
  const std::vector<InstalledFamily> fams = InstalledCjkFamilies(CodePage::Gbk);
  // Strictly ascending, so a family reported twice fails as well. Starting at 1 keeps an empty
  // list out of the comparison.
  for (size_t i = 1; i < fams.size(); ++i) EXPECT_LT(fams[i - 1].name, fams[i].name);
  for (const auto& f : fams) EXPECT_NE(f.name.substr(0, 1), "@");
  // The loops above hold trivially for an empty list; only the last check needs an installed font,
  // so the skip comes just before it.
  if (fams.empty()) GTEST_SKIP() << "no CJK font installed";
  EXPECT_TRUE(std::any_of(fams.begin(), fams.end(), [](const InstalledFamily& f) { return f.listed; }));
}

TEST(WindowMenu, InsertedItemsAppearInReverseOrderAndDepthReachesTheLastPopup) {
  // Each insertion goes to the front of its level: A, B, X become X, B, A. Depth 1 puts Y and then
  // Z into X, giving Z, Y, and depth 2 puts W into Z, the popup added last on the level above.
  // FULL and window show that keywords match in either case.
  ScriptRun r = RunScriptWith(
      "*define\nresetmenu\ninsertmenu \"A\",FULL\ninsertmenu \"B\",window\ninsertmenu \"X\",sub\n"
      "insertmenu \"Y\",RESET,1\ninsertmenu \"Z\",sub,1\ninsertmenu \"W\",end,2\ngame\n*start\nend\n",
      Config());
  ASSERT_EQ(r.exit_code, 0) << r.error_text;
  const auto& items = r.host->menu_bar().items;
  ASSERT_EQ(Labels(items), (std::vector<std::string>{"X", "B", "A"}));
  EXPECT_EQ(items[1].id, 40003);
  EXPECT_EQ(items[2].id, 40002);
  ASSERT_EQ(Labels(items[0].children), (std::vector<std::string>{"Z", "Y"}));
  EXPECT_EQ(items[0].children[1].id, 40028);
  ASSERT_EQ(items[0].children[0].children.size(), 1u);
  EXPECT_EQ(items[0].children[0].children[0].id, 40001);
  // A script menu is not given the fonts of the default menu.
  EXPECT_EQ(Find(items, 40004), nullptr);
}

TEST(WindowMenu, TextSpeedKeywordInsertsTheDialogItemAndSetsTheFlag) {
  // The label comes from the script, the id from the keyword. The second run, with autospeed,
  // shows that the flag belongs to this keyword and is not set by every script menu.
  ScriptRun r = RunScriptWith("*define\nresetmenu\ninsertmenu \"速度\",TextSpeed\ngame\n*start\nend\n", Config());
  ASSERT_EQ(r.exit_code, 0) << r.error_text;
  ASSERT_EQ(r.host->menu_bar().items.size(), 1u);
  EXPECT_EQ(r.host->menu_bar().items[0].id, 40030);
  EXPECT_EQ(r.host->menu_bar().items[0].label, "速度");
  EXPECT_TRUE(r.engine->text_engine.dialog_speed);
  ScriptRun plain = RunScriptWith("*define\nresetmenu\ninsertmenu \"速度\",autospeed\ngame\n*start\nend\n", Config());
  EXPECT_FALSE(plain.engine->text_engine.dialog_speed);
  EXPECT_EQ(plain.host->menu_bar().items[0].id, 40031);
}

TEST(WindowMenu, FontPopupOfAScriptMenu) {
  ScriptRun r = RunScriptWith("*define\nresetmenu\ninsertmenu \"字体\",font\ngame\n*start\nend\n",
                              Config("", WithFonts({{"Alpha Mono", true}})));
  ASSERT_EQ(r.exit_code, 0) << r.error_text;
  // at() throws when the menu is empty, which fails the test instead of reading past the end.
  const auto& popup = r.host->menu_bar().items.at(0);
  EXPECT_EQ(popup.type, MenuItem::Type::Popup);
  // The popup is filled as in the default menu, fonts first, but its default item has a different
  // label here: 默认 instead of デフォルト. The id 40004 is the same for both.
  ASSERT_EQ(Labels(popup.children), (std::vector<std::string>{"Alpha Mono", "默认"}));
  EXPECT_EQ(popup.children[1].id, 40004);
  EXPECT_TRUE(popup.children[1].checked);
}

TEST(WindowMenu, MenuScriptErrors) {
  struct Case {
    const char* define;
    const char* text;
  };
  // In order: a second resetmenu, insertmenu without a resetmenu before it, and an unknown keyword
  // after a valid resetmenu.
  const Case cases[] = {
      {"resetmenu\nresetmenu\n", "resetmenuは一度だけしか使えません。"},
      {"insertmenu \"A\",full\n", "resetmenuを使わないとメニューをカスタムできません。"},
      {"resetmenu\ninsertmenu \"A\",nosuch\n", "メニューカスタマイズ指定が間違っています。"},
  };
  for (const Case& c : cases) {
    ScriptRun r = RunScriptWith(std::string("*define\n") + c.define + "game\n*start\nend\n", Config());
    EXPECT_EQ(r.exit_code, 2) << c.define;
    EXPECT_EQ(r.error_title, "错误") << c.define;
    EXPECT_EQ(r.error_text, c.text) << c.define;
  }
}

TEST(WindowMenu, DeletemenuTakesTheBarAwayAndKillmenuRemovesOneTopItem) {
  ScriptRun gone = RunScriptWith("*define\ndeletemenu\ngame\n*start\nend\n", Config());
  ASSERT_EQ(gone.exit_code, 0);
  EXPECT_FALSE(gone.host->menu_shown());
  EXPECT_TRUE(gone.engine->window_menu.removed);

  // killmenu counts positions from 0, so 1 removes フォント. Of the ten top items nine remain, and
  // 表示形式 moves up to index 1.
  ScriptRun killed = RunScriptWith("*define\ngame\n*start\nkillmenu 1\nend\n", Config());
  ASSERT_EQ(killed.exit_code, 0);
  const auto labels = Labels(killed.host->menu_bar().items);
  ASSERT_EQ(labels.size(), 9u);
  EXPECT_EQ(labels[0], "画面");
  EXPECT_EQ(labels[1], "表示形式");
}

// Each command id with the state it changes and the check marks it moves.
TEST(WindowMenu, CommandsReachTheirEffects) {
  struct Case {
    int id;
    std::function<bool(Engine&)> effect;
    // Ids whose marks are looked at after the command. Both lists stay empty for skip and auto
    // mode, where only the engine state is compared.
    std::vector<int> checked, unchecked;
  };
  const std::vector<Case> cases = {
      {40007, [](Engine& e) { return e.text_engine.page_at_a_time; }, {40007}, {40008}},
      {40014, [](Engine& e) { return e.text_engine.menu_speed == 0; }, {40014}, {40015, 40016}},
      {40016, [](Engine& e) { return e.text_engine.menu_speed == 2; }, {40016}, {40014, 40015}},
      {40018, [](Engine& e) { return !e.sound_state.sound_on; }, {40018}, {40017}},
      {40022, [](Engine& e) { return !e.sound_state.cd_on; }, {40022}, {40021}},
      {40019, [](Engine& e) { return e.input.auto_mode; }, {}, {}},
      {40006, [](Engine& e) { return e.input.skip_mode; }, {}, {}},
      {kMenuScaleSmooth, [](Engine& e) { return Host(e).scale_mode() == ScaleMode::Smooth; }, {kMenuScaleSmooth},
       {kMenuScaleSharp}},
  };
  // Each case gets a fresh engine, so a command starts from the default marks and cannot pass on
  // the effect of the one before.
  for (const Case& c : cases) {
    bool seen = false;
    // The state is looked at while the game still waits (the menu command
    // came in during the wait); skip and auto end at the next click wait.
    RunConfig cfg = Config(EventsAfterStart({{100, "menu " + std::to_string(c.id)}}));
    ScriptRun r = RunScriptWith("*define\ngame\n*start\nwait 500\nend\n", cfg);
    ASSERT_EQ(r.exit_code, 0) << c.id;
    // The run result keeps the engine, so the state left at `end` can still be read. The script
    // has no click wait, which would have ended skip or auto mode before this point.
    seen = c.effect(*r.engine);
    EXPECT_TRUE(seen) << c.id;
    for (int id : c.checked) EXPECT_TRUE(Checked(r, id)) << c.id << " checks " << id;
    for (int id : c.unchecked) EXPECT_FALSE(Checked(r, id)) << c.id << " unchecks " << id;
  }
}

TEST(WindowMenu, ReadFlagItemsAndTheirChecks) {
  // The script menu holds both read-flag items because Checked also fails for an item that is
  // missing; the unchecked one has to be there too.
  ScriptRun r = RunScriptWith("*define\nresetmenu\ninsertmenu \"off\",kidokuoff\ninsertmenu \"on\",kidokuon\ngame\n"
                              "*start\nwait 500\nend\n",
                              Config(EventsAfterStart({{100, "menu 40025"}})));
  ASSERT_EQ(r.exit_code, 0) << r.error_text;
  EXPECT_TRUE(r.engine->walker.read_flag_mode);
  EXPECT_TRUE(Checked(r, 40025));
  EXPECT_FALSE(Checked(r, 40026));
}

TEST(WindowMenu, ScaleChoiceIsRememberedInTheEnvironmentData) {
  // Two runs share nothing but the envdata file. The second gets no menu event, so smooth scaling
  // can only come from the data written by the first.
  ScriptRun first = RunScriptWith("*define\ngame\n*start\nwait 500\nend\n",
                                  Config(EventsAfterStart({{100, "menu 40041"}})));
  ASSERT_EQ(first.exit_code, 0);
  const std::string env = first.file("envdata");
  // An empty file would make the second run start with defaults and fail far from the cause.
  ASSERT_FALSE(env.empty());
  RunConfig cfg;
  cfg.files["envdata"] = env;
  ScriptRun second = RunScriptWith("*define\ngame\n*start\nend\n", cfg);
  ASSERT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.host->scale_mode(), ScaleMode::Smooth);
  EXPECT_TRUE(Checked(second, kMenuScaleSmooth));
  EXPECT_FALSE(Checked(second, kMenuScaleSharp));
}

// Covers both accepted lengths: with the scaling value as the last four bytes, and without it. The
// text speed is set to show that the values before it are read alike in both.
TEST(WindowMenu, EnvironmentDataOfFourteenValuesStillReads) {
  EnvironmentData env;
  env.scale_mode = 1;
  env.text_speed_menu = 2;
  const std::string bytes = EncodeEnvironment(env);
  EnvironmentData back;
  std::string reason;
  ASSERT_TRUE(DecodeEnvironment(bytes, &back, &reason)) << reason;
  EXPECT_EQ(back.scale_mode, 1);
  // The file of an older engine: the same rows without the last one. The
  // default scaling writes exactly those fourteen rows.
  ASSERT_TRUE(DecodeEnvironment(bytes.substr(0, bytes.size() - 4), &back, &reason)) << reason;
  // `back` still held 1 from the decoding above, so the decoder must set the missing value to 0
  // and not leave the field as it was.
  EXPECT_EQ(back.scale_mode, 0);
  EXPECT_EQ(back.text_speed_menu, 2);
  EnvironmentData sharp = env;
  sharp.scale_mode = 0;
  EXPECT_EQ(EncodeEnvironment(sharp), bytes.substr(0, bytes.size() - 4));
  // Four bytes more than the longest known form are refused: the decoder does not ignore data it
  // has no field for.
  EXPECT_FALSE(DecodeEnvironment(bytes + "xxxx", &back, &reason));
}

// isfull after each of two Alt+Enter presses (menu command 40029).
TEST(WindowMenu, FullScreenTogglesTwiceAndBack) {
  const std::string script = "*define\ngame\n*start\nwait 1000\nisfull %1\nwait 1000\nisfull %2\nend\n";
  // Each press falls into its own wait: 100 ms into the first, 1100 ms into the second. The isfull
  // after each wait then reads 1 and 0.
  ScriptRun r = RunScriptWith(script, Config(EventsAfterStart({{100, "menu 40029"}, {1100, "menu 40029"}})));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.num(2), 0);
  EXPECT_EQ(r.host->full_screen_switches(), 2);
  EXPECT_TRUE(Checked(r, 40003));
  EXPECT_FALSE(Checked(r, 40002));

  // A host that cannot switch stays in window mode, without a message.
  ScriptRun no = RunScriptWith(script, Config(EventsAfterStart({{100, "menu 40029"}}), [](Engine& e) {
                                 Host(e).SetFullScreenAvailable(false);
                               }));
  ASSERT_EQ(no.exit_code, 0);
  EXPECT_EQ(no.num(1), 0);
  EXPECT_TRUE(no.host->message_log().empty());
  EXPECT_TRUE(Checked(no, 40003));
}

TEST(WindowMenu, FullScreenIsRememberedAndRestoredAtTheNextStart) {
  ScriptRun first = RunScriptWith("*define\ngame\n*start\nmenu_full\nisfull %1\nend\n", Config());
  ASSERT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.num(1), 1);
  // The shutdown gave the desktop its display mode back.
  EXPECT_FALSE(first.host->IsFullScreen());
  RunConfig cfg;
  // The file says full screen although the host had left it by the end of the run: the shutdown
  // writes the persistent files before it restores the display mode.
  cfg.files["envdata"] = first.file("envdata");
  // The first isfull comes before any menu command, so its 1 shows the restored state; menu_window
  // then leads back to 0.
  ScriptRun second = RunScriptWith("*define\ngame\n*start\nisfull %1\nmenu_window\nisfull %2\nend\n", cfg);
  ASSERT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.num(1), 1);
  EXPECT_EQ(second.num(2), 0);
}

TEST(WindowMenu, PressingCommandsPumpFiftyRoundsBeforeAndAfter) {
  // No events are given: the script commands press the menu items themselves, and the time spent
  // is read from the host's clock.
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nmov %1,%0\nmenu_click_page\nmenu_automode\nend\n", Config());
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.engine->text_engine.page_at_a_time);
  EXPECT_TRUE(r.engine->input.auto_mode);
  // Two presses of 2 x 50 rounds of 2 + 1 ms.
  EXPECT_GE(r.host->clock().NowMs() - GameStart(), 600u);
}

TEST(WindowMenu, EveryPressingCommandReachesItsItem) {
  // The first answer closes the volume dialog opened by menu_dwavvol, the second confirms the
  // question of menu_end. Another dialog or question added to this script needs its answer at the
  // matching place.
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nmenu_click_page\nmenu_click_def\nmenu_cd_off\nmov %1,%0\n"
                              "menu_cd_on\nmenu_dwavvol\nmenu_full\nmenu_window\nisfull %2\nmenu_end\nmov %3,1\nend\n",
                              Config("0 answer escape\n0 answer yes\n", [](Engine& e) {
                                // Wraps the installed hook. The old one is captured before the
                                // assignment replaces it, and it must still be called with its
                                // result passed on, or no command would take effect.
                                e.menu_hook = [prev = e.menu_hook](Engine& en, int id) {
                                  // What the CD switch is when the next command starts.
                                  if (id == 40021) en.vars.num[4] = en.sound_state.cd_on ? 1 : 2;
                                  return prev(en, id);
                                };
                              }));
  ASSERT_EQ(r.exit_code, 0) << r.error_text;
  EXPECT_FALSE(r.engine->text_engine.page_at_a_time);
  // The hook writes 1 for on and 2 for off, so 0 would mean that 40021 never reached it.
  EXPECT_EQ(r.num(4), 2);  // menu_cd_off had switched CD audio off
  EXPECT_TRUE(r.engine->sound_state.cd_on);
  EXPECT_EQ(r.host->dialogs_opened().size(), 1u);
  EXPECT_EQ(r.host->dialogs_opened()[0].title, "　　音量设置　　");
  EXPECT_EQ(r.host->full_screen_switches(), 2);
  EXPECT_EQ(r.num(2), 0);
  // menu_end asked and ended the game before the next line.
  EXPECT_EQ(r.num(3), 0);
  EXPECT_EQ(r.host->message_log().back().first, "退出确认");
}

TEST(WindowMenu, WindowSizeAndMinimize) {
  // The ;mode800 line stands before *define and sets the window to 800 by 600, which getwindowsize
  // then reports.
  ScriptRun r = RunScriptWith(";mode800\n*define\ngame\n*start\ngetwindowsize %1,%2\nminimizewindow\nend\n", Config());
  ASSERT_EQ(r.exit_code, 0) << r.error_text;
  EXPECT_EQ(r.num(1), 800);
  EXPECT_EQ(r.num(2), 600);
  EXPECT_EQ(r.host->minimize_count(), 1);
  // Both commands need number variables; a string variable such as $1 stops the script with an
  // error.
  ScriptRun bad = RunScript("getwindowsize $1,%2\n");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.error_title, "语法错误");
  ScriptRun badfull = RunScript("isfull $1\n");
  EXPECT_EQ(badfull.error_text, "isfullの引数は数字変数です。");
}

TEST(WindowMenu, VersionBoxShowsTheTwoLines) {
  ScriptRun r = RunScriptWith("*define\nversionstr \"My Game 1.0\",\"by us\"\ngame\n*start\nwait 500\nend\n",
                              Config(EventsAfterStart({{100, "menu 40005"}})));
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.host->message_log().size(), 1u);
  EXPECT_EQ(r.host->message_log()[0].first, "版本信息");
  EXPECT_EQ(r.host->message_log()[0].second, "My Game 1.0\nby us");
}

TEST(WindowMenu, VersionItemWithScriptDebuggingSetsAVariable) {
  // With trace.868 among the files, item 40005 opens two input dialogs instead of the version box.
  // The answers are the variable number and then its new value: 7 and -42 set %7 to -42.
  RunConfig cfg = Config("0 answer text 7\n0 answer text -42\n" + EventsAfterStart({{100, "menu 40005"}}));
  cfg.files["trace.868"] = "";
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nwait 500\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.num(7), -42);
  ASSERT_EQ(r.host->dialogs_opened().size(), 2u);
  EXPECT_EQ(r.host->dialogs_opened()[0].title, "数值输入");
}

TEST(WindowMenu, ResetItemAsksAndResetsOnYes) {
  // %300 is global: it counts the starts of *start.
  const std::string script = "*define\ngame\n*start\nadd %300,1\nwait 1000\nend\n";
  // On yes the game starts again, adds 1 a second time and runs to `end` undisturbed, since no
  // event is left: %300 is 2. On no the first wait simply goes on and it stays 1.
  ScriptRun yes = RunScriptWith(script, Config("0 answer yes\n" + EventsAfterStart({{100, "menu 40028"}})));
  ASSERT_EQ(yes.exit_code, 0);
  EXPECT_EQ(yes.num(300), 2);
  ASSERT_FALSE(yes.host->message_log().empty());
  EXPECT_EQ(yes.host->message_log()[0], (std::pair<std::string, std::string>{"重置确认", "要重置吗？"}));
  ScriptRun no = RunScriptWith(script, Config("0 answer no\n" + EventsAfterStart({{100, "menu 40028"}})));
  ASSERT_EQ(no.exit_code, 0);
  EXPECT_EQ(no.num(300), 1);
}

TEST(WindowMenu, CloseWithNoGoesOnUnchanged) {
  const std::string script = "*define\ngame\n*start\nmov %1,1\nwait 1000\nmov %2,2\nend\n";
  ScriptRun r = RunScriptWith(script, Config("0 answer no\n" + EventsAfterStart({{100, "close"}})));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.num(2), 2);
  ASSERT_EQ(r.host->message_log().size(), 1u);
  EXPECT_EQ(r.host->message_log()[0], (std::pair<std::string, std::string>{"退出确认", "要退出游戏吗？"}));
  // The wait ran its full time: the question did not end it early.
  EXPECT_GE(r.host->clock().NowMs() - GameStart(), 1000u);
  // The end item asks the same question.
  ScriptRun end = RunScriptWith(script, Config("0 answer yes\n" + EventsAfterStart({{100, "menu 40001"}})));
  EXPECT_EQ(end.exit_code, 0);
  // %2 is set after the wait, so 0 shows that the game ended during it.
  EXPECT_EQ(end.num(2), 0);
}

TEST(WindowMenu, CloseWithYesShutsDownInOrder) {
  // menu_full gives the last shutdown step a display mode to restore. The press itself pumps for
  // about 300 ms, so the close at 500 ms arrives in the wait that follows.
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nmenu_full\nwait 1000\nmov %2,2\nend\n",
                              Config("0 answer yes\n" + EventsAfterStart({{500, "close"}})));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.num(2), 0);
  // The whole trace is compared, so a step that is added, dropped or moved in the shutdown has to
  // be changed here too.
  const std::vector<std::string> want = {
      "close: leave flag",          "close: auto and skip off",   "close: release the instance lock",
      "finalise the layer plug-ins", "release the movie",
      "release the music player",   "close the CSV file",         "release the sound channels",
      "write the persistent files", "write the read flags",       "free the menu",
      "stop all sound",             "close CD audio",             "restore the display mode",
  };
  EXPECT_EQ(r.engine->shutdown_trace, want);
  EXPECT_FALSE(r.file("envdata").empty());
  EXPECT_FALSE(r.host->IsFullScreen());
}

TEST(WindowMenu, DebugWindowShowsTheTraceAndSingleSteps) {
  ScriptRun r = RunScript("createdebugwindow\nmov %1,5\nend\n");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.host->debug_shown());
  EXPECT_NE(r.host->debug_text().find("命令:end"), std::string::npos) << r.host->debug_text();

  // Here the script has no createdebugwindow: the d key alone opens the window.
  RunConfig cfg = Config(EventsAfterStart({{100, "char d"}}));
  ScriptRun key = RunScriptWith("*define\ngame\n*start\nwait 500\nend\n", cfg);
  EXPECT_TRUE(key.host->debug_shown());

  ScriptRun step = RunScriptWith("*define\ngame\n*start\ncreatedebugwindow\nwait 10\nmov %1,1\nend\n",
                                 Config("0 debugstep on\n"));
  ASSERT_EQ(step.exit_code, 0);
  int boxes = 0;
  // Adds 1 for each box whose title and text both match, so other messages in the log do not
  // count.
  for (const auto& [title, text] : step.host->message_log()) boxes += title == "单步执行" && text == "单步执行中";
  EXPECT_GE(boxes, 2);
}

}  // namespace
}  // namespace tvl::test
