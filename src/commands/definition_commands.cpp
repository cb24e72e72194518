// Game-definition and engine-setting commands. Most stand in the define
// block and set a switch that another subsystem reads later; `game` ends the
// define block. None of them checks where it stands.
#include <string>

#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "platform/encoding.h"
#include "script/readers.h"
#include "script/variables.h"

namespace tvl {
namespace {

constexpr size_t kMaxSpi = 50;

void CmdGame(Engine& e) {
  e.walker.game_flag = true;
  for (const auto& step : e.game_steps) step(e);
  // Menu bar, custom menu and the menu postings that match the settings.
  if (e.game_menu_hook) e.game_menu_hook(e);
}

void CmdCaption(Engine& e) {
  std::string caption;
  ReadStringArg(e, &caption);
  e.settings.caption = caption;
  if (e.host != nullptr) SetGameTitle(e, CpText(e, caption));
}

void CmdVersionstr(Engine& e) {
  std::string line1, line2;
  ReadStringArg(e, &line1);
  ExpectComma(e);
  ReadStringArg(e, &line2);
  e.settings.version_line1 = std::move(line1);
  e.settings.version_line2 = std::move(line2);
}

void CmdBgalia(Engine& e) {
  Rect r;
  r.x = ReadNumberArg(e);
  ExpectComma(e);
  r.y = ReadNumberArg(e);
  ExpectComma(e);
  r.w = ReadNumberArg(e);
  ExpectComma(e);
  r.h = ReadNumberArg(e);
  e.settings.bg_area = r;
  e.settings.bg_area_set = true;
}

void CmdSpi(Engine& e) {
  std::string name;
  ReadStringArg(e, &name);
  if (e.settings.spi_list.size() >= kMaxSpi) ScriptError(e, "错误", "SPI設定が多すぎます。");
  // Lower-case the single-byte letters only: the second byte of a
  // double-byte character may look like an ASCII capital.
  for (size_t i = 0; i < name.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(name[i]);
    if (IsLeadByte(c, e.code_page)) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      name[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  e.settings.spi_list.push_back(std::move(name));
}

void CmdChkdbg(Engine& e) {
  if (SkipBlanks(e) != '%') ScriptError(e, "语法错误", "chkdbgの第一引数は数字変数です。");
  ++e.script.pos;
  const int32_t n = ReadNumberTerm(e);
  StoreNum(e, n, e.files.Exists("58027704") ? 1 : 0);
}

void CmdErrorsave(Engine& e) { e.settings.error_save = true; }
void CmdNoloaderror(Engine& e) { e.settings.no_load_error = true; }
void CmdNodv(Engine& e) { e.settings.no_dv_error = true; }
void CmdCtrlalt(Engine& e) { e.settings.ctrl_alt_skip = true; }
void CmdNoteraseman(Engine& e) { e.settings.no_erase_man = true; }
void CmdModeWaveDemo(Engine& e) { e.settings.mode_wave_demo = true; }
void CmdModeVesk(Engine& e) { e.settings.mode_vesk = true; }
void CmdModePellix(Engine& e) { e.settings.mode_pellix = true; }
// A switch kept for old scripts; nothing reads it.
void CmdModeExt(Engine& e) { e.settings.mode_ext = true; }

const CommandDef kCommands[] = {
    {"bgalia", CmdBgalia},
    {"caption", CmdCaption},
    {"chkdbg", CmdChkdbg},
    {"ctrlalt", CmdCtrlalt},
    {"errorsave", CmdErrorsave},
    {"game", CmdGame},
    {"mode_ext", CmdModeExt},
    {"mode_pellix", CmdModePellix},
    {"mode_vesk", CmdModeVesk},
    {"mode_wave_demo", CmdModeWaveDemo},
    {"nodv", CmdNodv},
    {"noloaderror", CmdNoloaderror},
    {"noteraseman", CmdNoteraseman},
    {"spi", CmdSpi},
    {"versionstr", CmdVersionstr},
};

}  // namespace

void RegisterDefinitionCommands(CommandTable& t) { t.Add(kCommands); }

}  // namespace tvl
