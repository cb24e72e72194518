// Commands that configure the archives: tva, tv2, tv3, tvadir, addtvadir, arc.
#include "archive/archive.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "script/readers.h"

namespace tvl {
namespace {

// A directory argument without one trailing separator ("data\" → "data").
std::string ReadDirectoryArg(Engine& e) {
  std::string s;
  ReadStringArg(e, &s);
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

void CmdTva(Engine& e) { e.archive.mode = true; }

void CmdTv2(Engine& e) {
  e.archive.mode = true;
  e.archive.one_lead_byte = true;
}

void CmdTv3(Engine& e) {
  e.archive.mode = true;
  e.archive.two_lead_bytes = true;
}

void CmdTvadir(Engine& e) { e.archive.dir = ReadDirectoryArg(e); }

void CmdAddtvadir(Engine& e) { e.archive.add_dir = ReadDirectoryArg(e); }

// "archive|library": a further archive read by an extractor library.
void CmdArc(Engine& e) {
  std::string s;
  ReadStringArg(e, &s);
  if (e.archive.extractors.size() >= kExtractorMax)
    ScriptError(e, "错误", "SPI設定が多すぎます。");
  e.archive.extractors.push_back(LowerAscii(s));
}

constexpr CommandDef kArchiveCommands[] = {
    {"tva", CmdTva},       {"tv2", CmdTv2}, {"tv3", CmdTv3},
    {"tvadir", CmdTvadir}, {"addtvadir", CmdAddtvadir}, {"arc", CmdArc},
};

}  // namespace

void RegisterArchiveCommands(CommandTable& t) { t.Add(kArchiveCommands); }

}  // namespace tvl
