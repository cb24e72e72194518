// The plug-in drivers: the layer table and its calls, command plug-ins,
// the export table, and the one way every plug-in entry is called.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "plugin/plugin_state.h"

namespace tvl {

struct Engine;

// Hooks the layers into composition, the animation pass and layermessage,
// their Initialize into `game` and their Finalize into the shutdown, and
// the export table into the library cache.
void InitPluginSubsystem(Engine& e);

// The engine the exported functions work on while plug-in code runs (the
// library cache sets it on every lookup; the guarded calls on every call).
void NotePluginEngine(Engine& e);

// An error raised inside an exported function (the window closed, a script
// error) cannot unwind through the plug-in: it is kept and raised here,
// once the plug-in's entry has returned.
void RethrowPluginError(Engine& e);

namespace plugin_detail {
// Calls fn(context) guarded: a fault in the library ends the game with a
// script error naming library, path and entry; an exception leaving the
// library is refused the same way. Also raises a kept export error.
void Guarded(Engine& e, const std::string& library, const char* entry, void (*fn)(void*), void* context);
}  // namespace plugin_detail

// Runs f() (a call of one entry of the library) through the guard. A
// library that faulted before is not called again.
template <class F>
void CallPlugin(Engine& e, const std::string& library, const char* entry, F&& f) {
  auto trampoline = [](void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(); };
  plugin_detail::Guarded(e, library, entry, trampoline, &f);
}

// True when a library faulted (its entries are no longer called).
bool PluginFaulted(const Engine& e, const std::string& library);

// Finalize of every initialised layer, once (the engine ends).
void FinalizeLayers(Engine& e);

// The export table of the engine (filled on first use).
const TvlExports* PluginExports(Engine& e);
// The drawing handle of a surface, kept in storage of the plug-in record.
TvlDrawTarget* LendTarget(TvlDrawTarget& slot, struct Surface& s);

// Binds layer n (0-31) to the library: the five entries are looked up now.
void BindLayer(Engine& e, int32_t n, int32_t interval, const std::string& library, const std::string& parameters);

}  // namespace tvl
