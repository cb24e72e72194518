// The dialogs and boxes of the script and the window menu, answered from the
// event script: input dialogs with every check, the text field, message
// boxes, the volume, text-speed, auto-speed and CD drive dialogs.
#include <gtest/gtest.h>

#include "core/system_dialogs.h"
#include "engine_harness.h"

namespace tvl::test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

// Runs a script body, which must bring its own "end", with the given event lines. The times in
// those lines count from the start of the virtual clock, so an answer at 0 is already waiting when
// a dialog opens. Tests that need times from the start of the game use EventsAfterStart.
ScriptRun RunBody(const std::string& body, const std::string& events, CodePage cp = CodePage::Gbk) {
  RunConfig cfg;
  cfg.cp = cp;
  cfg.events = events;
  return RunScriptWith("*define\ngame\n*start\n" + body, cfg);
}

// Gives null for an unknown id, which most callers do not check, so the id must exist in that
// dialog. The pointer leads into the spec and lasts only as long as the run that holds it.
const DialogControl* Control(const DialogSpec& spec, int id) {
  for (const DialogControl& c : spec.controls)
    if (c.id == id) return &c;
  return nullptr;
}

TEST(InputDialog, TextModeChecksKeepTheDialogOpenUntilATextPasses) {
  // Maximum 6 bytes, full width: each refused answer shows its message.
  ScriptRun r = RunBody("input $1,\"名前\",\"\",6,1\nend\n",
                    "0 answer text\n0 answer text ＡＢＣＤ\n0 answer text aＡ\n0 answer text ＡbＣ\n"
                    "0 answer text ＡＢ\n");
  // Each full-width letter takes 2 bytes in GBK. The empty answer is refused first, then ＡＢＣＤ with
  // 8 bytes is too long. aＡ with 3 and ＡbＣ with 5 would fit but mix in half-width letters. ＡＢ with
  // 4 passes.
  ASSERT_EQ(r.exit_code, 0) << r.error_text;
  EXPECT_EQ(r.str(1), "ＡＢ");
  const Messages want = {{"字符串输入", "请输入字符串。"},
                         {"字符串输入", "字符串过长。"},
                         {"字符串输入", "请全部使用全角文字输入。"},
                         {"字符串输入", "请全部使用全角文字输入。"}};
  EXPECT_EQ(r.host->message_log(), want);
  // Four refusals and still one dialog: it stays open and is not opened anew for each try.
  ASSERT_EQ(r.host->dialogs_opened().size(), 1u);
  const DialogSpec& d = r.host->dialogs_opened()[0];
  EXPECT_EQ(d.title, "文字列入力");
  EXPECT_EQ(Control(d, 1002)->text, "名前");
  EXPECT_EQ(Control(d, 1000)->text, "決定");
  EXPECT_EQ(d.focus_id, 1001);
}

TEST(InputDialog, HalfWidthTextPassesWithoutTheFullWidthFlag) {
  ScriptRun r = RunBody("inputstr $1,\"p\",10,0\nend\n", "0 answer text ab c\n");
  ASSERT_EQ(r.exit_code, 0);
  // The answer takes the rest of the event line, so the space inside the text is kept.
  EXPECT_EQ(r.str(1), "ab c");
  EXPECT_TRUE(r.host->message_log().empty());
}

TEST(InputDialog, FullWidthCheckUsesTheGameCodePage) {
  // Shift-JIS: a half-width katakana is one byte, not a lead byte.
  ScriptRun r = RunBody("inputstr $1,\"p\",10,1\nend\n", "0 answer text ｱｲ\n0 answer text アイ\n", CodePage::Sjis);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.str(1), "アイ");
  // Exactly one message: the half-width pair was refused and the full-width pair, two bytes a
  // letter, passed.
  ASSERT_EQ(r.host->message_log().size(), 1u);
  EXPECT_EQ(r.host->message_log()[0].second, "请全部使用全角文字输入。");
}

TEST(InputDialog, NumericMode) {
  struct Case {
    const char* answers;
    int32_t value;
    int refusals;
  };
  // Each row gives the answers, the final value and the number of refusals. A minus sign is
  // accepted only in front. Empty text and a lone "-" count as 0, and a number too large for 32
  // bits becomes the largest one, 2147483647.
  const Case cases[] = {
      {"0 answer text -12\n", -12, 0},
      {"0 answer text 1-2\n0 answer text 34\n", 34, 1},
      {"0 answer text \n", 0, 0},
      {"0 answer text 12a\n0 answer text -\n", 0, 1},
      {"0 answer text 99999999999\n", 2147483647, 0},
  };
  for (const Case& c : cases) {
    // The variable starts at 5, so a result of 0 must come from the dialog and not from a variable
    // left alone.
    ScriptRun r = RunBody("mov %1,5\ninputnum %1,\"数\"\nend\n", c.answers);
    ASSERT_EQ(r.exit_code, 0) << c.answers;
    EXPECT_EQ(r.num(1), c.value) << c.answers;
    ASSERT_EQ(r.host->message_log().size(), static_cast<size_t>(c.refusals)) << c.answers;
    for (const auto& m : r.host->message_log()) EXPECT_EQ(m, (std::pair<std::string, std::string>{"数值输入", "请输入数值。"}));
    EXPECT_EQ(r.host->dialogs_opened().at(0).title, "数值输入");
  }
}

TEST(InputDialog, EscapeGivesTheDefaultAndDoesNothingWithoutOne) {
  // The third argument of input is the default, and Escape stores it without any message.
  ScriptRun with = RunBody("input $1,\"p\",\"既定\",10,0\nend\n", "0 answer escape\n");
  ASSERT_EQ(with.exit_code, 0);
  EXPECT_EQ(with.str(1), "既定");
  ScriptRun typed = RunBody("input $1,\"p\",\"既定\",10,0\nend\n", "0 answer text abc\n");
  EXPECT_EQ(typed.str(1), "abc");
  // inputstr has no default: Escape leaves the dialog open.
  ScriptRun without = RunBody("inputstr $1,\"p\",10,0\nend\n", "0 answer escape\n500 answer text later\n");
  ASSERT_EQ(without.exit_code, 0);
  EXPECT_EQ(without.str(1), "later");
  EXPECT_TRUE(without.host->message_log().empty());
  // The dialog waited for the answer on the virtual clock.
  EXPECT_GE(without.host->clock().NowMs(), 500u);
}

TEST(InputDialog, GeometryInPointsBecomesPixels) {
  ScriptRun r = RunBody("inputstr $1,\"p\",10,0,200,100,150,20\nend\n", "0 answer text x\n");
  ASSERT_EQ(r.exit_code, 0);
  const DialogSpec& d = r.host->dialogs_opened().at(0);
  EXPECT_EQ(d.width, 267);   // 200 x 96 / 72 = 266.7
  EXPECT_EQ(d.height, 133);  // 133.3
  // 150 points are 150 x 96 / 72 = 200 pixels exactly.
  EXPECT_EQ(Control(d, 1001)->width, 200);
  EXPECT_EQ(Control(d, 1001)->height, 27);  // 26.7
  // The button takes the height given for the text field.
  EXPECT_EQ(Control(d, 1000)->height, 27);
  ScriptRun plain = RunBody("inputstr $1,\"p\",10,0\nend\n", "0 answer text x\n");
  // Without size arguments the width stays 0, which stands for no size given by the script.
  EXPECT_EQ(plain.host->dialogs_opened().at(0).width, 0);
}

TEST(InputDialog, ArgumentErrors) {
  struct Case {
    const char* line;
    const char* text;
  };
  // Every line has the wrong kind of variable as its first argument. The error comes before a
  // dialog opens, so no answers are needed.
  const Case cases[] = {
      {"input %1,\"p\",\"d\",1,0\n", "inputの第一引数は文字変数です。"},
      {"inputstr %1,\"p\",1,0\n", "inputstrの第一引数は文字変数です。"},
      {"inputnum $1,\"p\"\n", "inputnumの第一引数は数字変数です。"},
      {"yesnobox $1,\"t\",\"t\"\n", "yesnoboxの引数は数字変数です。"},
      {"okcancelbox $1,\"t\",\"t\"\n", "okcancelboxの引数は数字変数です。"},
  };
  for (const Case& c : cases) {
    ScriptRun r = RunBody(std::string(c.line) + "end\n", "");
    EXPECT_EQ(r.exit_code, 2) << c.line;
    EXPECT_EQ(r.error_title, "语法错误") << c.line;
    EXPECT_EQ(r.error_text, c.text) << c.line;
  }
  // textfield reports the same mistake under another title, so it is checked apart from the table.
  ScriptRun tf = RunBody("textfield %1,0,0,10,10,8,8,0\nend\n", "");
  EXPECT_EQ(tf.error_title, "错误");
  EXPECT_EQ(tf.error_text, "textfield命令の第一引数は文字列変数です");
}

TEST(MessageBoxes, AnswersBecomeTheVariables) {
  ScriptRun r = RunBody("mesbox \"本文\",\"题\"\nyesnobox %1,\"q1\",\"t1\"\nyesnobox %2,\"q2\",\"t2\"\n"
                    "okcancelbox %3,\"q3\",\"t3\"\nokcancelbox %4,\"q4\",\"t4\"\nend\n",
                    "0 answer ok\n0 answer yes\n0 answer no\n0 answer cancel\n0 answer ok\n");
  // mesbox uses up the first "ok" and stores nothing. The other four answers go to %1 to %4 in
  // order: yes and ok become 1, no and cancel become 0.
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.num(2), 0);
  EXPECT_EQ(r.num(3), 0);
  EXPECT_EQ(r.num(4), 1);
  // The log holds title and then text, while the commands take the text first.
  const Messages want = {{"题", "本文"}, {"t1", "q1"}, {"t2", "q2"}, {"t3", "q3"}, {"t4", "q4"}};
  EXPECT_EQ(r.host->message_log(), want);
}

TEST(TextField, EnterTabEscapeAndClickEndTheInput) {
  struct Case {
    const char* before;  // script lines before the field
    const char* events;
    const char* text;
    int32_t ret;
  };
  // getret tells how the input ended: 1 after Tab, 0 in the other cases.
  const Case cases[] = {
      {"", "0 answer text abc\n", "abc", 0},
      {"", "0 answer tab abc\n", "abc", 1},
      // Escape empties the field, a second Escape ends it.
      {"mov $1,\"old\"\n", "0 answer escape\n0 answer escape\n", "", 0},
      {"mov $1,\"old\"\n", "0 answer ok\n", "old", 0},
      // Typed, then a click on the game window ends it.
      {"", "0 answer type zz\n", "zz", 0},
  };
  for (const Case& c : cases) {
    std::string events = c.events;
    // "type" only fills the field and leaves it open, so this case alone needs the click that ends
    // it. The point 5,5 lies outside the field, which starts at 10,20.
    if (std::string(c.events).find("type") != std::string::npos) events += EventsAfterStart({{300, "click 5 5"}});
    ScriptRun r = RunBody(std::string(c.before) + "textfield $1,10,20,109,49,12,24,0\ngetret %2\nend\n", events);
    ASSERT_EQ(r.exit_code, 0) << c.events;
    EXPECT_EQ(r.str(1), c.text) << c.events;
    EXPECT_EQ(r.num(2), c.ret) << c.events;
  }
  ScriptRun r = RunBody("mov $1,\"初\"\ntextfield $1,10,20,109,49,12,24,0\nend\n", "0 answer text x\n");
  ASSERT_EQ(r.host->text_fields().size(), 1u);
  const TextFieldSpec& f = r.host->text_fields()[0];
  EXPECT_EQ(f.x, 10);
  EXPECT_EQ(f.y, 20);
  // The script gives two corners, both included: 109 - 10 + 1 = 100 wide and 49 - 20 + 1 = 30
  // high.
  EXPECT_EQ(f.width, 100);
  EXPECT_EQ(f.height, 30);
  EXPECT_EQ(f.font_width, 12);
  EXPECT_EQ(f.font_height, 24);
  // The field opens with the text the variable already holds.
  EXPECT_EQ(f.text, "初");
}

TEST(TextField, FullWidthCheckRefusesAndKeepsTheField) {
  ScriptRun r = RunBody("textfield $1,0,0,99,29,12,24,1\nend\n", "0 answer text ab\n0 answer ok\n0 answer text ＡＢ\n");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.str(1), "ＡＢ");
  // One message only, although two answers come before the text that passes: "ok" must not lead to
  // a second refusal.
  const Messages want = {{"字符串输入", "请全部使用全角文字输入。"}};
  EXPECT_EQ(r.host->message_log(), want);
}

TEST(VolumeDialog, SlidersActLiveAndOnClosing) {
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  // The slider answers wait from time 0 and are used when the menu command opens the dialog 100 ms
  // into the game, in the middle of the script's wait. They are given as control id, then
  // position.
  cfg.events = "0 answer slider 1006 30\n0 answer slider 1007 45\n0 answer slider 1008 60\n0 answer escape\n" +
               EventsAfterStart({{100, "menu 40024"}});
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nvoicevol 90\nwait 500\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0);
  const SoundState& s = r.engine->sound_state;
  // The sliders count attenuation and not volume, so the positions appear in the state unchanged.
  EXPECT_EQ(s.voice_attenuation, 30);
  EXPECT_EQ(s.effect_attenuation, 45);
  EXPECT_EQ(s.music_attenuation, 60);
  // The music slider has to move the base value along with the current one.
  EXPECT_EQ(s.base_music_attenuation, 60);
  const DialogSpec& d = r.host->dialogs_opened().at(0);
  EXPECT_EQ(d.title, "　　音量设置　　");
  // The spec keeps the values from the opening, so this is the volume set by the script and not
  // the later slider position 30.
  EXPECT_EQ(Control(d, 1006)->value, 10);  // voicevol 90 is attenuation 10
  EXPECT_TRUE(Control(d, 1006)->vertical);
  EXPECT_TRUE(Control(d, 1008)->enabled);
  EXPECT_EQ(d.width, 0);
}

TEST(VolumeDialog, LiveChangeReachesTheSoundRecordBeforeTheDialogCloses) {
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  // The effect slider moves at once; the dialog closes 2 s later.
  const uint32_t open = GameStart() + 100;
  // The closing answer needs an absolute time, so the start of the game is added by hand: the
  // dialog opens at 100 ms and closes at 2100 ms of the game. The wait of 3000 ms covers both.
  cfg.events = "0 answer slider 1007 70\n" + std::to_string(open + 2000) + " answer escape\n" +
               EventsAfterStart({{100, "menu 40024"}});
  // -1 means nothing seen yet, as an attenuation is not negative. If the dialog were never found
  // open, the value would stay -1 and the last check would fail.
  int seen_during = -1;
  cfg.setup = [&seen_during](Engine& e) {
    // The hook that was there before is called first, so the engine's timer work goes on as usual.
    e.timer_hook = [prev = e.timer_hook, &seen_during](Engine& en) {
      if (prev) prev(en);
      // Only the first tick with a dialog opened and none closed is recorded. Without the check
      // for closed dialogs, a value applied on closing would pass as a live one.
      if (seen_during < 0 && !static_cast<HeadlessHost*>(en.host)->dialogs_opened().empty() &&
          static_cast<HeadlessHost*>(en.host)->dialogs_closed().empty())
        seen_during = en.sound_state.effect_attenuation;
    };
  };
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nwait 3000\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(seen_during, 70);
}

TEST(VolumeDialog, DelbgmvolNarrowsTheBoxAndDisablesTheMusicSlider) {
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.events = "0 answer slider 1008 80\n0 answer escape\n" + EventsAfterStart({{100, "menu 40024"}});
  ScriptRun r = RunScriptWith("*define\ndelbgmvol\ngame\n*start\nwait 500\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0);
  const DialogSpec& d = r.host->dialogs_opened().at(0);
  EXPECT_EQ(d.width, 140);
  EXPECT_FALSE(Control(d, 1008)->enabled);
  // The answer moves the music slider to 80, but the slider is disabled, so the base attenuation
  // must stay 0.
  EXPECT_EQ(r.engine->sound_state.base_music_attenuation, 0);
}

TEST(SpeedDialogs, TextSpeedClampsIntoItsRangeAndSetsTheTable) {
  // Speed -1 (the menu speed) opens at the minimum.
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.events = "0 answer escape\n" + EventsAfterStart({{100, "menu 40030"}});
  ScriptRun open = RunScriptWith("*define\ngame\n*start\nsettextspeed 5,80\ntextspeed -1\nwait 500\nend\n", cfg);
  ASSERT_EQ(open.exit_code, 0);
  // The dialog is closed without moving the slider. Still, the speed -1 becomes 5, the minimum set
  // by settextspeed, because opening clamps it and the result is stored.
  EXPECT_EQ(open.engine->text.window.speed, 5);
  EXPECT_EQ(open.engine->text_engine.speed_table[0], 5);
  const DialogSpec& d = open.host->dialogs_opened().at(0);
  EXPECT_EQ(d.title, "文字表示設定");
  EXPECT_EQ(Control(d, 1006)->min, 5);
  EXPECT_EQ(Control(d, 1006)->max, 80);
  EXPECT_FALSE(Control(d, 1006)->vertical);

  cfg.events = "0 answer slider 1006 33\n0 answer escape\n" + EventsAfterStart({{100, "menu 40030"}});
  ScriptRun moved = RunScriptWith("*define\ngame\n*start\ntextspeed 200\nwait 500\nend\n", cfg);
  ASSERT_EQ(moved.exit_code, 0);
  EXPECT_EQ(Control(moved.host->dialogs_opened().at(0), 1006)->value, 100);  // 200 clamped to the maximum
  EXPECT_EQ(moved.engine->text.window.speed, 33);
  // The new speed must reach both the window and the first entry of the speed table.
  EXPECT_EQ(moved.engine->text_engine.speed_table[0], 33);
}

TEST(SpeedDialogs, AutoSpeedWithoutItsRangeSetsZero) {
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.events = "0 answer escape\n" + EventsAfterStart({{100, "menu 40031"}});
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nwait 500\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0);
  // Opening and closing the dialog is enough to set the time to 0 when the script has given no
  // range.
  EXPECT_EQ(r.engine->waits.auto_time, 0);
  EXPECT_EQ(r.host->dialogs_opened().at(0).title, "オートモード速度設定");
  cfg.events = "0 answer slider 1006 700\n0 answer escape\n" + EventsAfterStart({{100, "menu 40031"}});
  ScriptRun ranged = RunScriptWith("*define\ngame\n*start\nautomode_time2 100,1000,2000\nwait 500\nend\n", cfg);
  ASSERT_EQ(ranged.exit_code, 0);
  // The script asks for 2000, but the slider opens at 1000, the upper end of the range.
  EXPECT_EQ(Control(ranged.host->dialogs_opened().at(0), 1006)->value, 1000);
  EXPECT_EQ(ranged.engine->waits.auto_time, 700);
}

TEST(CdDriveDialog, ListsTheDefaultDriveOnly) {
  RunConfig cfg;
  cfg.cp = CodePage::Gbk;
  cfg.events = "0 answer ok\n" + EventsAfterStart({{100, "menu 40020"}});
  ScriptRun r = RunScriptWith("*define\ngame\n*start\nwait 500\nend\n", cfg);
  ASSERT_EQ(r.exit_code, 0);
  const DialogSpec& d = r.host->dialogs_opened().at(0);
  EXPECT_EQ(d.title, "ＣＤドライブ選択");
  EXPECT_EQ(Control(d, 1003)->choices, (std::vector<std::string>{"默认"}));
  EXPECT_EQ(r.host->dialogs_closed().size(), 1u);
  // Confirming the default entry stores an empty drive name and not the text shown in the list.
  EXPECT_TRUE(r.engine->saves.settings.cd_drive.empty());
}

TEST(Dialogs, NoAnswerAndNoMoreEventsClosesInsteadOfHanging) {
  // With no events at all nothing could ever answer the dialog. The run must close it by itself
  // and go on to the next line, which sets %1.
  ScriptRun r = RunBody("inputstr $1,\"p\",10,0\nmov %1,1\nend\n", "");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.host->dialogs_closed().size(), 1u);
  ScriptRun field = RunBody("mov $1,\"as is\"\ntextfield $1,0,0,99,29,12,24,0\nmov %1,1\nend\n", "");
  ASSERT_EQ(field.exit_code, 0);
  EXPECT_EQ(field.num(1), 1);
  // A field closed this way leaves the variable with its old text.
  EXPECT_EQ(field.str(1), "as is");
}

TEST(EventScript, AnswerWordsOfTheDialogs) {
  std::vector<ScriptedEvent> ev;
  std::string error;
  ASSERT_TRUE(ParseEventScript("0 answer tab a b\n1 answer type x\n2 answer slider 1006 30\n3 answer choice 1003 0\n"
                               "4 answer button 1000\n5 answer escape\n6 debugstep on\n",
                               &ev, &error))
      << error;
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].text, "tab");
  // After the word "tab" the rest of the line is one text, spaces included.
  EXPECT_EQ(ev[0].answer_text, "a b");
  // For a slider, value holds the control id and answer_value the position; for a button, value
  // holds the id alone.
  EXPECT_EQ(ev[2].value, 1006);
  EXPECT_EQ(ev[2].answer_value, 30);
  EXPECT_EQ(ev[4].value, 1000);
  EXPECT_EQ(ev[6].type, ScriptedEvent::Type::DebugStep);
  EXPECT_EQ(ev[6].value, 1);
  // Refused are, in order: a slider without a position, a button without an id, an id that is not
  // a number, an unknown switch word, and an extra word after "escape".
  for (const char* bad : {"0 answer slider 1006\n", "0 answer button\n", "0 answer slider x 3\n",
                          "0 debugstep maybe\n", "0 answer escape now\n"})
    EXPECT_FALSE(ParseEventScript(bad, &ev, &error)) << bad;
}

}  // namespace
}  // namespace tvl::test
