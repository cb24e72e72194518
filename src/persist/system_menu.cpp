// The right-click system menu, its actions and confirmations, and the
// rmenu and systemcall commands.
#include "persist/system_menu.h"

#include <utility>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "persist/slot_menu.h"
#include "platform/host.h"
#include "script/readers.h"
#include "text/click_wait.h"
#include "text/lookback.h"
#include "text/selection.h"
#include "text/text_window.h"

namespace tvl {

namespace {

// Runs the system menu and carries out its actions, whether picked by the player or called from a
// script. OpenSystemMenu shows the entries stored by rmenu and passes the choice to RunAction,
// while systemcall reaches the same RunAction through RunSystemMenuAction. Both hold a MenuScope,
// which marks the menu open and so blocks a second one, and a ScreenKeeper, created before
// anything is drawn, to put the picture back. Resets and loads are also reported through flags,
// reset_pending and load_happened, for the code that runs the game to act on.
constexpr const char* kError = "错误";
constexpr int32_t kChannelCount = 200;

// The screen as it was before the menu drew over it, put back exactly when
// the menu closes without changing the game.
class ScreenKeeper {
 public:
  explicit ScreenKeeper(Engine& e) : e_(e) {
    // The screen has to exist before its picture and window state are remembered.
    EnsureScreen(e);
    display_ = e.display;
    dirty_ = e.graphics.dirty;
    in_composition_ = e.text.window.in_composition;
    shown_ = e.text.window.shown;
  }
  // May be called several times, as the remembered state is not used up. The composition flag must
  // be back before Compose, which draws by it; the shown flag and the dirty area are set after the
  // drawing steps so that those cannot leave their own values behind.
  void Restore() {
    TextWindowSettings& w = e_.text.window;
    w.in_composition = in_composition_;
    // The scene again as composition makes it, the window as it was shown.
    Compose(e_, nullptr);
    w.shown = shown_;
    // The remembered picture fits only while the screen size is unchanged; after a change the
    // freshly composed scene is shown instead.
    if (display_.Valid() && display_.width == e_.screen_width && display_.height == e_.screen_height) {
      e_.display = display_;
      if (e_.host) e_.host->Present(e_.display, Rect{0, 0, e_.display.width, e_.display.height});
    } else {
      TransitionInstant(e_, nullptr);
    }
    e_.graphics.dirty = dirty_;
  }

 private:
  Engine& e_;
  Surface display_;
  DirtyRect dirty_;
  bool in_composition_ = false, shown_ = false;
};

// While the menu is up: the open flag, the menu font set.
class MenuScope {
 public:
  // The previous font state is kept rather than assumed off, so closing the menu returns to
  // whatever was active.
  explicit MenuScope(Engine& e) : e_(e), font_(e.selection.menu_font_active) {
    e.system_menu.open = true;
    e.selection.menu_font_active = true;
  }
  // Also runs when the End action leaves by throwing EngineExit.
  ~MenuScope() {
    e_.system_menu.open = false;
    e_.selection.menu_font_active = font_;
  }
  // A copy's destructor would clear the open flag while the menu is still up.
  MenuScope(const MenuScope&) = delete;
  MenuScope& operator=(const MenuScope&) = delete;

 private:
  Engine& e_;
  bool font_;
};

// Again means the player said no to a confirmation: OpenSystemMenu then shows its list once more,
// while RunSystemMenuAction, having no list, restores the screen.
enum class Outcome { Done, Again };

// The yes/no box over the darkened screen (what the menu drew is gone).
int32_t Confirm(Engine& e, const std::string& question) {
  Surface backdrop;
  ShowDarkenedMenuScreen(e, &backdrop);
  return YesNoBox(e, question, &backdrop);
}

void StopAllSound(Engine& e) {
  // The music hook is optional; the channels are stopped one by one, and only those playing.
  if (e.stop_music_hook) e.stop_music_hook(e);
  for (int32_t ch = 0; ch < kChannelCount; ++ch)
    if (ChannelPlaying(e, e.sound, ch)) StopChannel(e, e.sound, ch);
}

void RequestReset(Engine& e) {
  StopAllSound(e);
  // Only requests the reset, since menu code is still on the call stack here; CmdSystemcall, for
  // one, calls GameReset after the action has returned.
  e.walker.reset_pending = true;
}

// Hides the text window until the next click (or key), then shows the
// screen as it was.
void EraseWindowUntilClick(Engine& e, ScreenKeeper& keep) {
  TextWindowSettings& w = e.text.window;
  keep.Restore();
  // Read after Restore, so that it is the game's own value and not one the menu left.
  const bool was_in = w.in_composition;
  DirtyRect area = TextWindowArea(e);
  // The chips and the window are taken out just long enough to draw one picture without them.
  // Their state is put back right after the transition, so the records stay as the game had them
  // while the screen shows the bare scene.
  SetWindowChipsVisible(e, 0, &area);
  w.in_composition = false;
  Compose(e, nullptr);
  TransitionInstant(e, nullptr);
  SetWindowChipsVisible(e, was_in ? 1 : 0, &area);
  w.in_composition = was_in;
  Host& host = *e.host;
  InputState& in = e.input;
  host.DropAllQueued(EventKind::LeftUp);
  host.DropAllQueued(EventKind::Char);
  // Flags left from choosing the menu entry would end the wait at once.
  in.left_click_seen = in.right_click_seen = false;
  for (;;) {
    const bool handled = PumpNoSleep(e);
    if (!handled) e.clock().SleepMs(5);
    if (in.left_click_seen || in.right_click_seen || host.IsKeyDown(Key::Escape)) break;
    if (handled && in.last_event == EventKind::KeyDown) break;
    // Sprites keep moving while the window is hidden, unlike in the slot menu.
    AnimationTick(e);
  }
  while (host.IsKeyDown(Key::Escape)) PumpSleepIfIdle(e);
  // The click that ended the wait is used up here, so it does not also advance the text.
  in.left_click_seen = in.right_click_seen = false;
  keep.Restore();
}

// Save or load through the slot menu: a slot, then yes or no; no shows the
// slot menu again, a cancelled slot menu ends the action.
void SaveOrLoad(Engine& e, bool save, ScreenKeeper& keep) {
  for (;;) {
    const int32_t s = RunSlotMenu(e, save ? SlotMenuMode::Save : SlotMenuMode::Load);
    if (s < 0) {
      keep.Restore();
      return;
    }
    // The menu counts slots from 0, the slot service from 1: choice 0 asks for slot 1.
    const SlotInfo info = QuerySlot(e, e.slots, s + 1);
    const std::string line = SlotLineText(e, s + 1, info);
    const std::string question = MenuText(e, save ? "要保存到" : "要读取") + line + MenuText(e, "，可以吗？");
    // Any answer but yes goes back to the slot menu, which is built anew.
    if (Confirm(e, question) != 1) continue;
    if (save) {
      SaveSlot(e, e.slots, s + 1);
      keep.Restore();
      return;
    }
    if (LoadSlot(e, e.slots, s + 1)) {
      // The old picture belongs to the game just replaced, so it is not restored; the whole screen
      // is marked and drawn from the loaded state.
      e.waits.load_happened = true;
      // The loaded game's screen.
      MarkWholeScreen(e);
      Compose(e, nullptr);
      TransitionInstant(e, nullptr);
    } else {
      // A failed load leaves the player on the screen from before the menu.
      keep.Restore();
    }
    return;
  }
}

// Each action decides itself when the screen goes back: those that go on to show or run the game
// restore it first, those that ask a question do so only after a yes.
Outcome RunAction(Engine& e, MenuAction action, ScreenKeeper& keep) {
  switch (action) {
    case MenuAction::Lookback:
    case MenuAction::Lookback2:
      keep.Restore();
      if (ShowLookback(e)) keep.Restore();
      return Outcome::Done;
    case MenuAction::WindowErase:
      EraseWindowUntilClick(e, keep);
      return Outcome::Done;
    case MenuAction::Reset:
      if (Confirm(e, MenuText(e, "要重置，可以吗？")) != 1) return Outcome::Again;
      keep.Restore();
      RequestReset(e);
      return Outcome::Done;
    case MenuAction::ResetDialog:
      // Asks through the host's own message box, which does not draw on the game screen.
      if (e.host->MessageBox("返回标题", "要返回标题，可以吗？", MsgKind::YesNo, MsgIcon::Question) != MsgAnswer::Yes)
        return Outcome::Again;
      keep.Restore();
      RequestReset(e);
      return Outcome::Done;
    case MenuAction::Skip:
      keep.Restore();
      StartSkipMode(e);
      return Outcome::Done;
    case MenuAction::Load:
    case MenuAction::Save:
      SaveOrLoad(e, action == MenuAction::Save, keep);
      return Outcome::Done;
    case MenuAction::End:
      if (Confirm(e, MenuText(e, "要退出，可以吗？")) != 1) return Outcome::Again;
      // Leaves through the exception rather than a return, so the scopes on the way out are
      // unwound.
      throw EngineExit{0};
    case MenuAction::Menu:
      // Does nothing while a menu is already open, as it is whenever RunAction runs under a
      // MenuScope.
      OpenSystemMenu(e);
      return Outcome::Done;
    case MenuAction::AutoMode: {
      // Makes up a host menu event and handles it directly, so auto mode is switched by the same
      // path as a pick from the window's menu.
      HostEvent ev;
      ev.kind = EventKind::Menu;
      ev.menu_id = 40019;
      HandleHostEvent(e, ev);
      return Outcome::Done;
    }
    case MenuAction::LoadDialog:
    case MenuAction::SaveDialog: {
      const bool save = action == MenuAction::SaveDialog;
      // The dialog only shows itself; it changes nothing.
      e.host->MessageBox(save ? "存档菜单" : "读档菜单", save ? "存档" : "读档", MsgKind::OkCancel, MsgIcon::None);
      return Outcome::Done;
    }
  }
  return Outcome::Done;
}

struct Keyword {
  const char* word;
  MenuAction action;
};
// Words a script may put in the menu. lookback2 and end are accepted only here; rmenu, automode
// and the two dialog words only by systemcall.
constexpr Keyword kMenuKeywords[] = {
    {"lookback", MenuAction::Lookback}, {"lookback2", MenuAction::Lookback2},
    {"windowerase", MenuAction::WindowErase}, {"reset", MenuAction::Reset},
    {"resetdlg", MenuAction::ResetDialog}, {"skip", MenuAction::Skip},
    {"load", MenuAction::Load}, {"save", MenuAction::Save},
    {"end", MenuAction::End},
};
constexpr Keyword kCallKeywords[] = {
    {"rmenu", MenuAction::Menu}, {"lookback", MenuAction::Lookback},
    {"windowerase", MenuAction::WindowErase}, {"reset", MenuAction::Reset},
    {"resetdlg", MenuAction::ResetDialog}, {"skip", MenuAction::Skip},
    {"automode", MenuAction::AutoMode}, {"load", MenuAction::Load},
    {"save", MenuAction::Save}, {"loaddlg", MenuAction::LoadDialog},
    {"savedlg", MenuAction::SaveDialog},
};

template <size_t N>
bool FindKeyword(const Keyword (&table)[N], const std::string& word, MenuAction* out) {
  // The match is exact; when no word fits, out is left unset.
  for (const Keyword& k : table) {
    if (word == k.word) {
      *out = k.action;
      return true;
    }
  }
  return false;
}

void CmdRmenu(Engine& e) {
  // Collected aside and stored only after the whole command has been read; the new list replaces
  // the old one rather than adding to it.
  std::vector<SystemMenuEntry> entries;
  SkipBlanksAndNewlines(e);
  for (;;) {
    SystemMenuEntry entry;
    ReadStringArg(e, &entry.label);
    ExpectComma(e);
    SkipBlanksAndNewlines(e);
    std::string word;
    ReadWord(e, &word);
    if (!FindKeyword(kMenuKeywords, word, &entry.action))
      ScriptError(e, kError, "rmenu命令へのパラメータが間違っています。");
    // Entries past the limit are still read, so the script position ends up behind the command,
    // but they are dropped.
    if (entries.size() < kSystemMenuMax) entries.push_back(std::move(entry));
    if (!PeekComma(e)) break;
    ExpectComma(e);
    SkipBlanksAndNewlines(e);
  }
  e.system_menu.entries = std::move(entries);
  e.walker.rmode = 1;
}

void CmdSystemcall(Engine& e) {
  e.host->DropAllQueued(EventKind::LeftUp);
  std::string word;
  ReadWord(e, &word);
  MenuAction action;
  if (!FindKeyword(kCallKeywords, word, &action)) ScriptError(e, kError, "systemcall命令へのパラメータが間違っています。");
  // Only savedlg takes a further argument, and it is optional.
  if (action == MenuAction::SaveDialog && PeekComma(e)) {
    ExpectComma(e);
    ReadStringArg(e, &e.system_menu.dialog_text);
  }
  // Clears the flag even when the action throws, as End does when picked from a menu opened
  // through systemcall.
  struct Flag {
    bool& f;
    ~Flag() { f = false; }
  } flag{e.system_menu.system_call};
  e.system_menu.system_call = true;
  RunSystemMenuAction(e, action);
  // Cleared by hand as well, because the guard acts only at the end of the function and GameReset
  // below must already see the flag off.
  e.system_menu.system_call = false;
  if (e.walker.reset_pending) GameReset(e);
  e.waits.load_happened = false;
}

const CommandDef kSystemMenuCommands[] = {
    {"rmenu", CmdRmenu},
    {"systemcall", CmdSystemcall},
};

// Characters of the engine's texts that Shift-JIS lacks, and the forms it has.
struct Fallback {
  // One UTF-8 character each; the second is tried only when the first has no form in the game's
  // code page.
  const char* simplified;
  const char* traditional;
};
constexpr Fallback kFallbacks[] = {
    {"时", "時"}, {"读", "読"}, {"书", "書"}, {"签", "簽"}, {"档", "檔"}, {"吗", "嗎"}, {"标", "標"}, {"题", "題"},
};

}  // namespace

std::string MenuText(const Engine& e, std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    // The lead byte gives the length of the character: 时 begins with 0xE6, below 0xF0, so three
    // bytes are taken. The text must be valid UTF-8.
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string_view ch = utf8.substr(i, n);
    i += n;
    std::string bytes = FromUtf8(ch, e.code_page);
    // A lone "?" from a multi-byte character means the conversion failed; a real ASCII question
    // mark has n == 1 and is kept. The full-width mark stays if the traditional form fails too.
    if (n > 1 && bytes == "?") {
      bytes = FromUtf8("？", e.code_page);
      for (const Fallback& f : kFallbacks) {
        if (ch != f.simplified) continue;
        const std::string alt = FromUtf8(f.traditional, e.code_page);
        if (alt != "?") bytes = alt;
        break;
      }
    }
    out += bytes;
  }
  return out;
}

void OpenSystemMenu(Engine& e) {
  SystemMenuState& st = e.system_menu;
  // The open check keeps a menu from opening over itself, for instance from a right click during
  // one of its waits.
  if (st.open || st.entries.empty() || !e.host) return;
  MenuScope scope(e);
  ScreenKeeper keep(e);
  std::vector<std::string> labels;
  // Labels keep the order of the entries, so the index the selection returns picks the action
  // directly.
  for (const SystemMenuEntry& m : st.entries) labels.push_back(m.label);
  for (;;) {
    const int32_t k = RunSelection(e, labels, 0, 0, true);
    if (k < 0 || static_cast<size_t>(k) >= st.entries.size()) {
      keep.Restore();
      return;
    }
    // After Again the loop shows the same list, still with the first saved screen in keep.
    if (RunAction(e, st.entries[static_cast<size_t>(k)].action, keep) == Outcome::Done) return;
  }
}

void RunSystemMenuAction(Engine& e, MenuAction action) {
  if (!e.host) return;
  // Has to come before MenuScope: that sets the open flag, and OpenSystemMenu would then return
  // without showing anything.
  if (action == MenuAction::Menu) {
    OpenSystemMenu(e);
    return;
  }
  if (e.system_menu.open) return;
  MenuScope scope(e);
  ScreenKeeper keep(e);
  if (RunAction(e, action, keep) == Outcome::Again) keep.Restore();
}

void SetSlotMenuDefaults(Engine& e) {
  SlotService& s = e.slots;
  s.slot_count = 9;
  s.save_title = MenuText(e, "＜存档＞");
  s.load_title = MenuText(e, "＜读档＞");
  s.slot_prefix = MenuText(e, "书签");
}

void InitSystemMenuSubsystem(Engine& e) {
  // Each script load starts with no menu entries and with titles converted anew for the code page
  // then in use, so nothing set by an earlier rmenu or savename carries over.
  e.script_load_steps.push_back([](Engine& en) {
    en.system_menu.entries.clear();
    SetSlotMenuDefaults(en);
  });
  e.waits.system_menu_hook = [](Engine& en) { OpenSystemMenu(en); };
}

void RegisterSystemMenuCommands(CommandTable& t) { t.Add(kSystemMenuCommands); }

}  // namespace tvl
