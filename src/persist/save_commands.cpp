// The save commands: savegame, savegame2, loadgame, savefileexist,
// getsavestr, savetime, savetime2, savedir, saveon, saveoff, savenumber,
// savename, and the switches of the persistent files: globalon, filelog,
// labellog.
#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "persist/persistent_files.h"
#include "persist/save_slots.h"
#include "script/readers.h"
#include "script/variables.h"

namespace tvl {
namespace {

constexpr char kSyntax[] = "语法错误";

// The result of SaveSlot is dropped, so a script learns of a failed write only through e.ret.num,
// which SaveSlot sets to 1.
void CmdSavegame(Engine& e) { SaveSlot(e, ReadNumberArg(e)); }

// The text goes to SaveSlot by pointer and is appended to the image between quotes and a closing
// star: abc is stored as "abc"*, the form SlotDescription looks for.
void CmdSavegame2(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  ExpectComma(e);
  std::string text;
  ReadStringArg(e, &text);
  SaveSlot(e, n, &text);
}

void CmdLoadgame(Engine& e) { LoadSlot(e, ReadNumberArg(e)); }

// Only the presence of the slot's file is tested. The image is not opened, so a 1 does not promise
// that loadgame will accept it.
void CmdSavefileexist(Engine& e) {
  const int32_t var = ReadNumVarRef(e, kSyntax, "savefileexistの第一引数は数字変数です。");
  ExpectComma(e);
  const int32_t n = ReadNumberArg(e);
  StoreNum(e, var, SlotExists(e, n) ? 1 : 0);
}

void CmdGetsavestr(Engine& e) {
  const int32_t var = ReadStrVarRef(e, kSyntax, "getsavestrの第一引数は文字列変数です。");
  ExpectComma(e);
  const int32_t n = ReadNumberArg(e);
  StrVar(e, var) = SlotDescription(e, n);
}

// The variable references are all read before the slot is looked up, so the whole argument list is
// consumed whether or not the slot has a time. vars[4] is set and used only when with_year is
// true.
void SaveTime(Engine& e, bool with_year) {
  const char* text = with_year ? "savetime2の第二引数以降は数字変数です。" : "savetimeの第二引数以降は数字変数です。";
  const int32_t n = ReadNumberArg(e);
  int32_t vars[5];
  const int count = with_year ? 5 : 4;
  for (int i = 0; i < count; ++i) {
    ExpectComma(e);
    vars[i] = ReadNumVarRef(e, kSyntax, text);
  }
  LocalDateTime t;
  // Without a time only the first variable is written, with 0; the others keep their old values.
  if (!SlotTime(e, n, &t)) {
    StoreNum(e, vars[0], 0);
    return;
  }
  StoreNum(e, vars[0], t.month);
  StoreNum(e, vars[1], t.day);
  StoreNum(e, vars[2], t.hour);
  StoreNum(e, vars[3], t.minute);
  // The year is stored last and counted from 1900: 2024 gives 124. The slot menus get it in the
  // same form.
  if (with_year) StoreNum(e, vars[4], t.year - 1900);
}

void CmdSavetime(Engine& e) { SaveTime(e, false); }
void CmdSavetime2(Engine& e) { SaveTime(e, true); }

void CmdSavedir(Engine& e) {
  std::string dir;
  ReadStringArg(e, &dir);
  SetSaveDir(e, dir);
}

void CmdSaveon(Engine& e) { e.walker.save_point_armed = true; }

void CmdSaveoff(Engine& e) {
  CloseSavePoint(e);
  e.walker.save_point_armed = false;
}

// The slot menus read these from e.slots; their defaults are set at every
// script load (SetSlotMenuDefaults).
void CmdSavenumber(Engine& e) { e.slots.slot_count = ReadNumberArg(e); }

void CmdSavename(Engine& e) {
  SlotService& s = e.slots;
  ReadStringArg(e, &s.save_title);
  ExpectComma(e);
  ReadStringArg(e, &s.load_title);
  ExpectComma(e);
  ReadStringArg(e, &s.slot_prefix);
}

// These three switches only go on; no command in the table below clears them.
void CmdGlobalon(Engine& e) { e.saves.global_on = true; }
void CmdFilelog(Engine& e) { e.file_log_on = true; }
void CmdLabellog(Engine& e) { e.label_log_on = true; }

const CommandDef kSaveCommands[] = {
    {"filelog", CmdFilelog},
    {"getsavestr", CmdGetsavestr},
    {"globalon", CmdGlobalon},
    {"labellog", CmdLabellog},
    {"loadgame", CmdLoadgame},
    {"savedir", CmdSavedir},
    {"savefileexist", CmdSavefileexist},
    {"savegame", CmdSavegame},
    {"savegame2", CmdSavegame2},
    {"savename", CmdSavename},
    {"savenumber", CmdSavenumber},
    {"saveoff", CmdSaveoff},
    {"saveon", CmdSaveon},
    {"savetime", CmdSavetime},
    {"savetime2", CmdSavetime2},
};

}  // namespace

void RegisterSaveCommands(CommandTable& t) { t.Add(kSaveCommands); }

}  // namespace tvl
