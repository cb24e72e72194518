// Commands of the window menu and the host's own dialogs: building the menu
// (resetmenu, insertmenu, deletemenu, killmenu), pressing its items from the
// script (menu_*), message boxes, input dialogs, the text field over the
// game picture and the window queries.
#include <string>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "core/system_dialogs.h"
#include "core/window_menu.h"
#include "graphics/composition.h"
#include "platform/encoding.h"
#include "script/readers.h"
#include "script/variables.h"

namespace tvl {

namespace {

// ------------------------------------------------------------ the menu

void CmdResetmenu(Engine& e) {
  WindowMenuState& m = e.window_menu;
  if (m.resetmenu) ScriptError(e, "错误", "resetmenuは一度だけしか使えません。");
  // The bar is emptied here without a SyncMenu call; insertmenu and killmenu make that call after
  // their own changes.
  m.touched = m.resetmenu = true;
  m.bar.items.clear();
  m.font_slots.assign(kFontSlots, std::string());
}

void CmdInsertmenu(Engine& e) {
  WindowMenuState& m = e.window_menu;
  if (!m.resetmenu) ScriptError(e, "错误", "resetmenuを使わないとメニューをカスタムできません。");
  std::string caption;
  ReadStringArg(e, &caption);
  ExpectComma(e);
  std::string keyword;
  ReadWord(e, &keyword);
  // Depth N: N times into the popup of the first item; a first item without
  // a popup leaves nowhere to insert.
  std::vector<MenuItem>* menu = &m.bar.items;
  if (PeekComma(e)) {
    ExpectComma(e);
    const int32_t depth = ReadNumberArg(e);
    // Depth 0 is the bar itself, and depth 2 is the popup of the first item within the first
    // item's popup. A negative depth acts like 0.
    for (int32_t i = 0; i < depth && menu; ++i)
      menu = !menu->empty() && menu->front().type == MenuItem::Type::Popup ? &menu->front().children : nullptr;
  }
  if (keyword == "textspeed") e.text_engine.dialog_speed = true;
  MenuItem item;
  item.label = CpText(e, caption);
  // An id of 0 means that the keyword is no plain menu item, so the popup keywords are tried next.
  if (const int id = MenuKeywordId(keyword)) {
    item.id = id;
  } else if (keyword == "font") {
    // The font popup starts with the checked default entry, and the listed fonts are added behind
    // it.
    item.type = MenuItem::Type::Popup;
    MenuItem def;
    def.label = "默认";
    def.id = 40004;
    def.checked = true;
    item.children.push_back(def);
    ListFontsInto(e, item.children);
  } else if (keyword == "sub") {
    item.type = MenuItem::Type::Popup;
  } else {
    ScriptError(e, "错误", "メニューカスタマイズ指定が間違っています。");
  }
  // New items go to the front, so a script adds them in reverse order: A, then B, gives B, A. A
  // fresh "sub" is therefore the first item, and the next insertmenu with depth 1 lands inside it.
  if (menu) menu->insert(menu->begin(), std::move(item));
  SyncMenu(e);
}

void CmdDeletemenu(Engine& e) {
  WindowMenuState& m = e.window_menu;
  // The removed mark is set even when no bar is installed. The items in m.bar are kept; only the
  // host's bar is taken away.
  m.removed = m.touched = true;
  if (m.installed) {
    m.installed = false;
    m.pushed_valid = false;
    e.host->SetMenuBar(nullptr);
  }
}

void CmdKillmenu(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  std::vector<MenuItem>& bar = e.window_menu.bar.items;
  // Counts from 0, and an index outside the bar is ignored. Later items move up, so killing item 0
  // twice removes the first two.
  if (n < 0 || static_cast<size_t>(n) >= bar.size()) return;
  bar.erase(bar.begin() + n);
  SyncMenu(e);
}

// Presses a window-menu item as the player would: the window's messages are
// handled for a while before and after, so the command has been carried out
// before the next script line.
void PressMenu(Engine& e, int id, bool sleep_if_idle) {
  auto rounds = [&] {
    // 50 rounds before and 50 after the press. Without sleep_if_idle each round also sleeps 1 ms,
    // so a press takes at least about 100 ms.
    for (int i = 0; i < 50; ++i) {
      if (sleep_if_idle) {
        PumpSleepIfIdle(e);
      } else {
        PumpSleepFirst(e);
        e.clock().SleepMs(1);
      }
    }
  };
  rounds();
  HostEvent ev;
  ev.kind = EventKind::Menu;
  ev.menu_id = id;
  // The event goes straight to the handler instead of the host's queue, so it is handled between
  // the two sets of rounds.
  HandleHostEvent(e, ev);
  rounds();
}

void CmdMenuFull(Engine& e) { PressMenu(e, 40002, false); }
void CmdMenuWindow(Engine& e) { PressMenu(e, 40003, false); }
void CmdMenuClickDef(Engine& e) { PressMenu(e, 40008, false); }
void CmdMenuClickPage(Engine& e) { PressMenu(e, 40007, false); }
void CmdMenuAutomode(Engine& e) { PressMenu(e, 40019, false); }
void CmdMenuDwavvol(Engine& e) { PressMenu(e, 40024, false); }
void CmdMenuCdOn(Engine& e) { PressMenu(e, 40021, false); }
// The one item pressed with the idle-sleeping pump; the others use the pump with a fixed 1 ms
// sleep.
void CmdMenuCdOff(Engine& e) { PressMenu(e, 40022, true); }
void CmdMenuEnd(Engine& e) { PressMenu(e, 40001, false); }

// ------------------------------------------------------- message boxes

// The window's timer stops while the box is open.
MsgAnswer ScriptMessageBox(Engine& e, const std::string& text, const std::string& title, MsgKind kind) {
  e.host->StopTimer();
  // The host takes the title first, while the script and this function have the text first.
  const MsgAnswer a = e.host->MessageBox(CpText(e, title), CpText(e, text), kind, MsgIcon::None);
  e.host->StartTimer(30);
  return a;
}

void ReadTextAndTitle(Engine& e, std::string* text, std::string* title) {
  ReadStringArg(e, text);
  ExpectComma(e);
  ReadStringArg(e, title);
}

void CmdMesbox(Engine& e) {
  std::string text, title;
  ReadTextAndTitle(e, &text, &title);
  ScriptMessageBox(e, text, title, MsgKind::Ok);
}

void CmdYesnobox(Engine& e) {
  // The variable comes first in the script, so its number is read and kept until the box has been
  // answered.
  const int32_t v = ReadNumVarRef(e, "语法错误", "yesnoboxの引数は数字変数です。");
  ExpectComma(e);
  std::string text, title;
  ReadTextAndTitle(e, &text, &title);
  // Any answer other than Yes stores 0.
  NumVar(e, v) = ScriptMessageBox(e, text, title, MsgKind::YesNo) == MsgAnswer::Yes ? 1 : 0;
}

void CmdOkcancelbox(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "okcancelboxの引数は数字変数です。");
  ExpectComma(e);
  std::string text, title;
  ReadTextAndTitle(e, &text, &title);
  NumVar(e, v) = ScriptMessageBox(e, text, title, MsgKind::OkCancel) == MsgAnswer::Ok ? 1 : 0;
}

// ------------------------------------------------------- input dialogs

// The optional dialog and edit sizes in points.
void ReadGeometry(Engine& e, InputRequest* req) {
  // All or nothing: a comma here makes all four sizes required. geometry tells the dialog that
  // sizes were given, which zeros alone could not show.
  if (!PeekComma(e)) return;
  ExpectComma(e);
  req->w = ReadNumberArg(e);
  ExpectComma(e);
  req->h = ReadNumberArg(e);
  ExpectComma(e);
  req->ew = ReadNumberArg(e);
  ExpectComma(e);
  req->eh = ReadNumberArg(e);
  req->geometry = true;
}

void CmdInput(Engine& e) {
  const int32_t v = ReadStrVarRef(e, "语法错误", "inputの第一引数は文字変数です。");
  InputRequest req;
  ExpectComma(e);
  ReadStringArg(e, &req.prompt);
  ExpectComma(e);
  ReadStringArg(e, &req.default_text);
  ExpectComma(e);
  req.max_length = ReadNumberArg(e);
  ExpectComma(e);
  req.full_width = ReadNumberArg(e) != 0;
  ReadGeometry(e, &req);
  // The variable is written after the dialog has closed, so the default text may come from that
  // same variable.
  StrVar(e, v) = RunInputDialog(e, req);
}

// The same as input but without a default text, which stays empty.
void CmdInputstr(Engine& e) {
  const int32_t v = ReadStrVarRef(e, "语法错误", "inputstrの第一引数は文字変数です。");
  InputRequest req;
  ExpectComma(e);
  ReadStringArg(e, &req.prompt);
  ExpectComma(e);
  req.max_length = ReadNumberArg(e);
  ExpectComma(e);
  req.full_width = ReadNumberArg(e) != 0;
  ReadGeometry(e, &req);
  StrVar(e, v) = RunInputDialog(e, req);
}

void CmdInputnum(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "inputnumの第一引数は数字変数です。");
  InputRequest req;
  // Selects the numeric mode; inputnum takes neither a length nor a full-width flag from the
  // script.
  req.max_length = -1;
  ExpectComma(e);
  ReadStringArg(e, &req.prompt);
  ReadGeometry(e, &req);
  NumVar(e, v) = InputNumber(e, req);
}

// ---------------------------------------------------------- text field

void CmdTextfield(Engine& e) {
  const int32_t v = ReadStrVarRef(e, "错误", "textfield命令の第一引数は文字列変数です");
  int32_t a[7];
  // In order: left, top, right, bottom, font width, font height and the full-width flag.
  for (int32_t& n : a) {
    ExpectComma(e);
    n = ReadNumberArg(e);
  }
  const bool full_width = a[6] != 0;
  // The command's result is 1 when Tab ends the field. Set to 0 first, it also covers a host that
  // offers no field.
  e.ret.num = 0;
  TextFieldSpec spec;
  spec.x = a[0];
  spec.y = a[1];
  // The right and bottom edges belong to the field: from 100 to 299 is a width of 200.
  spec.width = a[2] - a[0] + 1;
  spec.height = a[3] - a[1] + 1;
  spec.font_width = a[4];
  spec.font_height = a[5];
  // The field opens with the variable's present text, converted from code-page bytes for the host.
  spec.text = CpText(e, StrVar(e, v));
  spec.max_bytes = 255;
  if (!e.host->BeginTextField(spec)) return;  // a host without one: nothing typed
  // The field goes whichever way the command ends (a close ends the run).
  struct Field {
    Host* host;
    ~Field() { host->EndTextField(); }
  } field{e.host};
  InputState& in = e.input;
  // Forgets a click made before the field opened, which would otherwise close it on the first
  // pass.
  in.left_click_seen = false;
  std::string text;
  for (;;) {
    const bool handled = PumpSleepFirst(e);
    const TextFieldEnd end = e.host->PollTextField(&text);
    // An end reported by the field is turned into a click, so that both ways of finishing share
    // the checks below.
    if (end != TextFieldEnd::None) {
      if (end == TextFieldEnd::Tab) e.ret.num = 1;
      in.left_click_seen = true;
    }
    if (in.left_click_seen) {
      // The click is used up here, so it does not also count for the script that follows.
      in.left_click_seen = false;
      // Converted before it is cut, because the limit of 255 counts code-page bytes.
      const std::string bytes = FromUtf8(text, e.code_page).substr(0, 255);
      if (full_width && HasHalfWidth(e, bytes)) {
        e.host->MessageBox("字符串输入", "请全部使用全角文字输入。", MsgKind::Ok, MsgIcon::Error);
        // A refused text leaves the field open and the variable unchanged; the player goes on
        // typing.
        continue;
      }
      StrVar(e, v) = bytes;
      return;
    }
    // Animations and the 1 ms sleep are left to idle passes; after a handled message the loop
    // pumps again at once.
    if (!handled) {
      AnimationTick(e);
      e.clock().SleepMs(1);
    }
  }
}

// ------------------------------------------------------- window queries

void CmdIsfull(Engine& e) {
  const int32_t v = ReadNumVarRef(e, "语法错误", "isfullの引数は数字変数です。");
  StoreNum(e, v, e.host->IsFullScreen() ? 1 : 0);
}

void CmdGetwindowsize(Engine& e) {
  const int32_t w = ReadNumVarRef(e, "语法错误", "getwindowsizeの引数は数字変数です。");
  ExpectComma(e);
  const int32_t h = ReadNumVarRef(e, "语法错误", "getwindowsizeの引数は数字変数です。");
  // These are the engine's screen sizes, not a size asked from the host. Both variables are read
  // before either is written.
  StoreNum(e, w, e.screen_width);
  StoreNum(e, h, e.screen_height);
}

void CmdMinimizewindow(Engine& e) { e.host->Minimize(); }

const CommandDef kWindowCommands[] = {
    {"resetmenu", CmdResetmenu},
    {"insertmenu", CmdInsertmenu},
    {"deletemenu", CmdDeletemenu},
    {"killmenu", CmdKillmenu},
    {"menu_full", CmdMenuFull},
    {"menu_window", CmdMenuWindow},
    {"menu_click_def", CmdMenuClickDef},
    {"menu_click_page", CmdMenuClickPage},
    {"menu_automode", CmdMenuAutomode},
    {"menu_dwavvol", CmdMenuDwavvol},
    {"menu_cd_on", CmdMenuCdOn},
    {"menu_cd_off", CmdMenuCdOff},
    {"menu_end", CmdMenuEnd},
    {"mesbox", CmdMesbox},
    {"yesnobox", CmdYesnobox},
    {"okcancelbox", CmdOkcancelbox},
    {"input", CmdInput},
    {"inputstr", CmdInputstr},
    {"inputnum", CmdInputnum},
    {"textfield", CmdTextfield},
    {"isfull", CmdIsfull},
    {"getwindowsize", CmdGetwindowsize},
    {"minimizewindow", CmdMinimizewindow},
};

}  // namespace

// The handlers are local to this file, so the table is how the script's command names reach them.
void RegisterWindowCommands(CommandTable& t) { t.Add(kWindowCommands); }

}  // namespace tvl
