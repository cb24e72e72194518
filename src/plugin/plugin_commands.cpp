// The plug-in commands: setlayer binds a layer plug-in, exec_dll runs a
// command plug-in once. (soundpressplgin lives with the sound player,
// layermessage with the text commands, getret with the control flow.)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "plugin/plugins.h"
#include "script/readers.h"

namespace tvl {
namespace {

constexpr char kError[] = "错误";

// "<library>/<parameters>": split at the first slash; without one, all of
// it names the library.
void SplitLibrary(const std::string& arg, std::string* library, std::string* parameters) {
  const size_t slash = arg.find('/');
  *library = arg.substr(0, slash);
  *parameters = slash == std::string::npos ? std::string() : arg.substr(slash + 1);
}

void CmdSetlayer(Engine& e) {
  const int32_t n = ReadNumberArg(e);
  ExpectComma(e);
  const int32_t interval = ReadNumberArg(e);
  ExpectComma(e);
  std::string arg;
  ReadStringArg(e, &arg);
  if (n < 0 || n >= kLayerCount) ScriptError(e, kError, "レイヤ番号が不正です");
  std::string library, parameters;
  SplitLibrary(arg, &library, &parameters);
  BindLayer(e, n, interval, library, parameters);
  const LayerSlot& L = e.plugins.layers[static_cast<size_t>(n)];
  if (!L.initialize && !L.finalize && !L.timer && !L.draw && !L.message) {
    std::fprintf(stderr, "torvellan: setlayer %d: \"%s\" is no layer plug-in (no library, or none of its entries); the layer draws nothing\n",
                 n, CpText(e, library).c_str());
    std::fflush(stderr);
  }
}

void CmdExecDll(Engine& e) {
  std::string arg;
  ReadStringArg(e, &arg);
  std::string library, parameters;
  SplitLibrary(arg, &library, &parameters);
  auto fn = reinterpret_cast<TvlPlugInMainFn>(GetLibraryProc(e, library, "TvlnPlugInMain"));
  if (!fn) ScriptError(e, kError, "exec_dllへのDLL指定が不正です");

  // The return string starts as the current one; a guard tail after the
  // buffer shows a plug-in that wrote past its end.
  constexpr size_t kGuard = 64;
  std::string buffer(TVL_RETURN_STRING_MAX + kGuard, '\x5a');
  std::memset(buffer.data(), 0, TVL_RETURN_STRING_MAX);
  std::memcpy(buffer.data(), e.ret.str.data(), std::min<size_t>(e.ret.str.size(), TVL_RETURN_STRING_MAX - 1));
  int32_t number = e.ret.num;
  int32_t result = 0;
  const TvlExports* table = PluginExports(e);
  NotePluginEngine(e);
  TvlDrawTarget* window = table->TvlnGetWindow();
  PluginState& p = e.plugins;
  p.busy = true;
  struct Idle {
    bool& flag;
    ~Idle() { flag = false; }
  } idle{p.busy};
  CallPlugin(e, library, "TvlnPlugInMain", [&] { result = fn(table, window, parameters.c_str(), &number, buffer.data()); });
  if (std::any_of(buffer.begin() + TVL_RETURN_STRING_MAX, buffer.end(), [](char c) { return c != '\x5a'; }))
    ScriptError(e, kError,
                "The plug-in library \"" + CpText(e, library) + "\" wrote past the end of the " +
                    std::to_string(TVL_RETURN_STRING_MAX) + "-byte return string of its entry \"TvlnPlugInMain\".");
  buffer[TVL_RETURN_STRING_MAX - 1] = '\0';
  e.ret.num = number;
  e.ret.str.assign(buffer.c_str());
  if (result == 1) {
    MarkWholeScreen(e);
    Compose(e, nullptr);
    TransitionInstant(e, nullptr);
  }
}

const CommandDef kPluginCommands[] = {
    {"setlayer", CmdSetlayer},
    {"exec_dll", CmdExecDll},
};

}  // namespace

void RegisterPluginCommands(CommandTable& t) { t.Add(kPluginCommands); }

}  // namespace tvl
