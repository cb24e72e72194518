/*
 * Holds the window menu as a tree of items, carries out its commands and keeps its check marks in
 * line with the engine's settings. InitWindowMenu sets the default tree and installs the hooks;
 * from then on a command id passes through `menu_hook`, first to the handlers already there, then
 * to RunMenuCommand, and ends in SyncMenu. The settings live in the engine, not in the menu:
 * SyncMenu derives the marks from them and hands the host a copy when it differs from the last
 * one. No menu is pushed before GameMenu marks it installed.
 */
#include "core/window_menu.h"

#include <algorithm>
#include <cctype>

#include "core/engine.h"
#include "core/engine_run.h"
#include "core/system_dialogs.h"
#include "platform/encoding.h"
#include "text/click_wait.h"
#include "text/text_engine.h"

namespace tvl {

namespace {

MenuItem Item(const char* label, int id, bool checked = false) {
  MenuItem m;
  m.type = MenuItem::Type::Command;
  m.label = label;
  m.id = id;
  m.checked = checked;
  return m;
}

MenuItem Popup(const char* label, std::vector<MenuItem> children) {
  MenuItem m;
  m.type = MenuItem::Type::Popup;
  m.label = label;
  m.children = std::move(children);
  return m;
}

MenuItem Separator() {
  MenuItem m;
  m.type = MenuItem::Type::Separator;
  return m;
}

struct KeywordId {
  const char* keyword;
  int id;
};

// Keywords stand in upper case because MenuKeywordId upper-cases its argument before comparing.
// Some ids, such as 40014 and 40017, are unknown to RunMenuCommand and depend on a handler chained
// earlier in `menu_hook`.
constexpr KeywordId kKeywords[] = {
    {"RESET", 40028},      {"END", 40001},        {"FULL", 40002},       {"WINDOW", 40003},
    {"VERSION", 40005},    {"SKIP", 40006},       {"AUTO", 40019},       {"CDDRIVE", 40020},
    {"DWAVEVOLUME", 40024}, {"WAVEON", 40017},    {"WAVEOFF", 40018},    {"CDON", 40021},
    {"CDOFF", 40022},      {"TEXTSLOW", 40014},   {"TEXTMIDDLE", 40015}, {"TEXTFAST", 40016},
    {"CLICKDEF", 40008},   {"CLICKPAGE", 40007},  {"KIDOKUON", 40025},   {"KIDOKUOFF", 40026},
    {"TEXTSPEED", 40030},  {"AUTOSPEED", 40031},
};

// Inserts item in front of the command item `anchor`, searched through the
// popups; false when the menu has no such item.
bool InsertBefore(std::vector<MenuItem>& items, int anchor, const MenuItem& item) {
  for (size_t i = 0; i < items.size(); ++i) {
    MenuItem& m = items[i];
    if (m.type == MenuItem::Type::Command && m.id == anchor) {
      // The insertion shifts the items and may reallocate the vector, so `m` must not be used
      // after it.
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), item);
      return true;
    }
    if (m.type == MenuItem::Type::Popup && InsertBefore(m.children, anchor, item)) return true;
  }
  return false;
}

// `check` answers per command id: a negative value leaves the mark as built, 0 clears it, a
// positive value sets it. Popups are only descended into.
void SetChecks(std::vector<MenuItem>& items, const std::function<int(int)>& check) {
  for (MenuItem& m : items) {
    if (m.type == MenuItem::Type::Popup) SetChecks(m.children, check);
    if (m.type != MenuItem::Type::Command) continue;
    const int c = check(m.id);
    if (c >= 0) m.checked = c != 0;
  }
}

bool SameItems(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const MenuItem& x = a[i];
    const MenuItem& y = b[i];
    if (x.type != y.type || x.label != y.label || x.id != y.id || x.checked != y.checked ||
        x.enabled != y.enabled || !SameItems(x.children, y.children))
      return false;
  }
  return true;
}

// The font item checked: the slot holding the current default face, else
// the default item.
int CheckedFontId(const Engine& e) {
  // Faces are compared as code-page bytes, the form ListFontsInto stores, and the lowest matching
  // slot wins. Empty slots are passed over so that an empty default face gives 40004, not an
  // unused slot.
  const std::string& face = e.text.window.default_face;
  const WindowMenuState& m = e.window_menu;
  for (int i = 0; i < kFontSlots; ++i)
    if (!m.font_slots[static_cast<size_t>(i)].empty() && m.font_slots[static_cast<size_t>(i)] == face) return i;
  return 40004;
}

void EnterFullScreen(Engine& e) {
  if (e.host->IsFullScreen()) return;
  // A host that cannot switch stays in window mode without a message.
  e.host->SetFullScreen(true);
  // Reads the state back from the host, so a refused switch stores 0 and not a full screen that
  // never came.
  e.saves.env.full_screen = e.host->IsFullScreen() ? 1 : 0;
}

void LeaveFullScreen(Engine& e) {
  if (!e.host->IsFullScreen()) return;
  e.host->SetFullScreen(false);
  e.saves.env.full_screen = e.host->IsFullScreen() ? 1 : 0;
}

void SetFont(Engine& e, const std::string& face) {
  TextWindowSettings& w = e.text.window;
  w.default_face = w.current_face = face;
}

void AskReset(Engine& e) {
  if (e.host->MessageBox("重置确认", "要重置吗？", MsgKind::YesNo, MsgIcon::Question) == MsgAnswer::Yes)
    e.walker.reset_immediate = true;
}

void ApplyScaleMode(Engine& e) {
  e.host->SetScaleMode(e.saves.env.scale_mode == 1 ? ScaleMode::Smooth : ScaleMode::Sharp);
}

std::vector<InstalledFamily> ListFonts(Engine& e) {
  WindowMenuState& m = e.window_menu;
  // The hook is asked before the headless test, so an installed list also works without a window.
  if (m.list_fonts) return m.list_fonts(e);
  // Headless there is nobody to choose a font from a menu, and asking
  // fontconfig for every family costs more than a whole small run.
  if (e.host->IsHeadless()) return {};
  return InstalledCjkFamilies(e.code_page);
}

// `game`: the menu bar in line with the define block, then the commands that
// match the current settings.
void GameMenu(Engine& e) {
  WindowMenuState& m = e.window_menu;
  if (m.removed) {
    m.installed = false;
    m.pushed_valid = false;
    e.host->SetMenuBar(nullptr);
  } else {
    if (!m.touched) ListFontsIntoMenu(e);
    m.installed = true;
  }
  ApplyScaleMode(e);
  RunMenuCommand(e, e.saves.env.full_screen ? 40002 : 40003);
  // RunMenuCommand does not know the sound and page display ids, so they take the whole hook
  // chain. The wrapper from InitWindowMenu syncs by itself, so the host may get the menu at the
  // first of these calls.
  if (e.menu_hook) {
    e.menu_hook(e, e.sound_state.sound_on ? 40017 : 40018);
    e.menu_hook(e, e.sound_state.cd_on ? 40021 : 40022);
    e.menu_hook(e, e.text_engine.page_at_a_time ? 40007 : 40008);
  }
  RunMenuCommand(e, e.walker.read_flag_mode ? 40025 : 40026);
  SyncMenu(e);
}

}  // namespace

MenuBar DefaultMenuBar() {
  // Built once: every engine takes it at start and at every script load, and
  // the nested lists would otherwise be made twice over each time.
  static const MenuBar kDefault = [] {
  MenuBar b;
  b.items = {
      Popup("画面", {Item("フルスクリーン", 40002), Item("ウィンドウ", 40003, true), Separator(),
                     Item("拡大：シャープ（整数倍）", kMenuScaleSharp, true),
                     Item("拡大：スムーズ（線形）", kMenuScaleSmooth)}),
      Popup("フォント", {Item("デフォルト", 40004)}),
      Popup("表示形式", {Item("デフォルト", 40008, true), Item("一ページごと", 40007)}),
      Popup("文字速度", {Item("低速", 40014), Item("普通", 40015, true), Item("高速", 40016)}),
      Popup("ボリューム", {Item("オン", 40017, true), Item("オフ", 40018), Item("ボリューム", 40024)}),
      Item("選択肢まで進む", 40006),
      Item("オートモード", 40019),
      Popup("CD-DA", {Item("演奏ドライブ選択", 40020),
                      Popup("CD-DA再生", {Item("オン", 40021, true), Item("オフ", 40022)})}),
      Item("バージョン情報", 40005),
      Item("終了", 40001),
  };
  return b;
  }();
  // Returned by value, so fonts and marks put into an engine's bar leave the shared default
  // unchanged.
  return kDefault;
}

int MenuKeywordId(const std::string& keyword) {
  std::string up = keyword;
  // The cast to unsigned char is needed: toupper is undefined for the negative values that bytes
  // from 0x80 give where char is signed.
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const KeywordId& k : kKeywords)
    if (up == k.keyword) return k.id;
  return 0;
}

// The pointer refers into the vector holding the item, so it lasts only until that list is
// inserted into, cleared or replaced.
MenuItem* FindMenuCommand(std::vector<MenuItem>& items, int id) {
  for (MenuItem& m : items) {
    if (m.type == MenuItem::Type::Command && m.id == id) return &m;
    if (m.type == MenuItem::Type::Popup)
      if (MenuItem* f = FindMenuCommand(m.children, id)) return f;
  }
  return nullptr;
}

void ListFontsIntoMenu(Engine& e) { ListFontsInto(e, e.window_menu.bar.items); }

void ListFontsInto(Engine& e, std::vector<MenuItem>& items) {
  WindowMenuState& m = e.window_menu;
  // Counts enumeration positions, not listed fonts: with A listed, B not listed and C listed, A
  // gets id 0, C gets id 2 and slot 1 is not written. Stopping at kFontSlots keeps font ids within
  // 0..179.
  int counter = 0;
  for (const InstalledFamily& f : ListFonts(e)) {
    if (counter >= kFontSlots) break;
    if (f.listed) {
      m.font_slots[static_cast<size_t>(counter)] = FromUtf8(f.name, e.code_page);
      MenuItem item;
      item.label = f.name;
      item.id = counter;
      // Going directly in front of 40004 each time leaves the fonts in enumeration order. Without
      // a 40004 in `items` nothing is inserted, though the slot is filled.
      InsertBefore(items, 40004, item);
    }
    ++counter;
  }
}

void SyncMenu(Engine& e) {
  WindowMenuState& m = e.window_menu;
  if (!e.host) return;
  const bool full = e.host->IsFullScreen();
  const int font_id = CheckedFontId(e);
  const TextEngineState& t = e.text_engine;
  const SoundState& s = e.sound_state;
  const bool smooth = e.saves.env.scale_mode == 1;
  SetChecks(m.bar.items, [&](int id) -> int {
    switch (id) {
      case 40002: return full;
      case 40003: return !full;
      case 40007: return t.page_at_a_time;
      case 40008: return !t.page_at_a_time;
      case 40014:
      case 40015:
      // Speeds 0, 1 and 2 belong to 40014, 40015 and 40016: menu_speed 1 marks 40015 and clears
      // the other two.
      case 40016: return t.menu_speed == id - 40014;
      case 40017: return s.sound_on;
      case 40018: return !s.sound_on;
      case 40021: return s.cd_on;
      case 40022: return !s.cd_on;
      case 40025: return e.walker.read_flag_mode;
      case 40026: return !e.walker.read_flag_mode;
      case kMenuScaleSharp: return !smooth;
      case kMenuScaleSmooth: return smooth;
      case 40004: return font_id == 40004;
      default: return id >= 0 && id < kFontSlots ? font_id == id : -1;
    }
  });
  // The marks are refreshed even while no menu is shown, so the tree is right when `game` installs
  // it.
  if (!m.installed || m.removed) return;
  if (m.pushed_valid && SameItems(m.pushed.items, m.bar.items)) return;
  // The host is handed the address of this copy, so later edits of `bar` stay apart from it until
  // a sync finds a difference.
  m.pushed = m.bar;
  m.pushed_valid = true;
  e.host->SetMenuBar(&m.pushed);
}

// The result says whether the id was recognised, not whether anything changed: a full-screen
// switch the host refuses still returns true.
bool RunMenuCommand(Engine& e, int id) {
  switch (id) {
    case 40001: RequestClose(e); return true;
    case 40002: EnterFullScreen(e); return true;
    case 40003: LeaveFullScreen(e); return true;
    case 40029:
      if (e.host->IsFullScreen()) LeaveFullScreen(e);
      else EnterFullScreen(e);
      return true;
    // When the startup face also fills a font slot, SyncMenu marks that slot's item instead of
    // 40004.
    case 40004: SetFont(e, e.text.window.startup_face); return true;
    case 40005: RunVersionBox(e); return true;
    case 40006: StartSkipMode(e); return true;
    case 40019: e.input.auto_mode = true; return true;
    case 40020: RunCdDriveDialog(e); return true;
    case 40024: RunVolumeDialog(e); return true;
    case 40025: e.walker.read_flag_mode = true; return true;
    case 40026: e.walker.read_flag_mode = false; return true;
    case 40028: AskReset(e); return true;
    case 40030: RunTextSpeedDialog(e); return true;
    case 40031: RunAutoSpeedDialog(e); return true;
    case kMenuScaleSharp:
    case kMenuScaleSmooth:
      e.saves.env.scale_mode = id == kMenuScaleSmooth ? 1 : 0;
      ApplyScaleMode(e);
      return true;
    default:
      // The range test guards the index and must come first. An id in range with an empty slot
      // counts as unknown.
      if (id >= 0 && id < kFontSlots && !e.window_menu.font_slots[static_cast<size_t>(id)].empty()) {
        SetFont(e, e.window_menu.font_slots[static_cast<size_t>(id)]);
        return true;
      }
      return false;
  }
}

void InitWindowMenu(Engine& e) {
  e.window_menu.bar = DefaultMenuBar();
  // Every script load starts from the default menu; deletemenu stays.
  e.script_load_steps.push_back([](Engine& en) {
    WindowMenuState& m = en.window_menu;
    // Clearing `touched` lets the next `game` list the fonts again. `installed` and `pushed` are
    // kept, so a menu already on the window is replaced at the next sync that finds a difference.
    m.resetmenu = m.touched = false;
    m.bar = DefaultMenuBar();
    m.font_slots.assign(kFontSlots, std::string());
  });
  // The subsystems' own menu handlers (sound, text display) come first.
  e.menu_hook = [previous = std::move(e.menu_hook)](Engine& en, int id) {
    bool handled = previous && previous(en, id);
    if (!handled) handled = RunMenuCommand(en, id);
    SyncMenu(en);
    return handled;
  };
  e.game_menu_hook = [](Engine& en) { GameMenu(en); };
  RegisterShutdownStep(e, kShutdownFreeMenu, "free the menu", [](Engine& en) {
    WindowMenuState& m = en.window_menu;
    m.bar.items.clear();
    // Emptied but kept at kFontSlots entries, because CheckedFontId indexes the full range.
    m.font_slots.assign(kFontSlots, std::string());
  });
  RegisterShutdownStep(e, kShutdownDisplayMode, "restore the display mode", [](Engine& en) {
    // Goes to the host directly: LeaveFullScreen would also store 0 in `full_screen` and lose the
    // player's setting.
    if (en.host && en.host->IsFullScreen()) en.host->SetFullScreen(false);
  });
  // Script commands change the settings behind check marks too (kidokumode,
  // defaultspeed, autoclick): the timer keeps the marks right.
  e.timer_hook = [previous = std::move(e.timer_hook)](Engine& en) {
    if (previous) previous(en);
    SyncMenu(en);
  };
}

}  // namespace tvl
