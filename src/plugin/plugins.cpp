/*
 * Drives plug-in code on behalf of the engine. InitPluginSubsystem installs hooks for drawing,
 * timers, messages, game start and shutdown; each finds the layer's slot, checks it and calls the
 * bound entry through CallPlugin. That leads to Guarded, which makes the engine current for the
 * exported functions, catches faults and exceptions, and raises any error an export kept. A
 * library that faults is noted by name and not entered again. A layer runs from BindLayer through
 * Initialize to Finalize, and the flags in its slot keep either from running twice for one
 * binding.
 */
#include "plugin/plugins.h"

#include "graphics/transformed.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "archive/archive.h"
#include "core/engine.h"
#include "core/script_error.h"
#include "graphics/composition.h"
#include "graphics/transformed.h"
#include "platform/fault_guard.h"

namespace tvl {

// Defined with the exported functions (plugin/exports.cpp).
void FillExportTable(TvlExports* table);
namespace plugin_detail {
Engine*& CurrentEngine();
std::exception_ptr& PendingError();
}  // namespace plugin_detail

using plugin_detail::CurrentEngine;
using plugin_detail::PendingError;

// Clears this thread's current engine if it is the one going away, so a later export finds none
// instead of a dangling pointer. The blocks come from malloc in ExAllocDIB, hence free.
PluginState::~PluginState() {
  Engine*& current = CurrentEngine();
  if (current && &current->plugins == this) current = nullptr;
  for (void* block : dibs) std::free(block);  // pictures a plug-in never released
}

namespace {

constexpr char kError[] = "错误";

// Carries the function, its argument and the outcome through the single void pointer that
// RunGuarded passes on.
struct Call {
  void (*fn)(void*);
  void* context;
  bool threw;
};

// Stops a C++ exception before it can unwind into RunGuarded. Only the fact is kept, not the
// exception itself; Guarded words the error.
void CallCatching(void* c) {
  auto* call = static_cast<Call*>(c);
  try {
    call->fn(call->context);
  } catch (...) {
    call->threw = true;
  }
}

std::string Describe(Engine& e, const std::string& library) {
  const std::string path = e.archive.libraries.PathOf(library);
  std::string text = "\"" + CpText(e, library) + "\"";
  if (!path.empty()) text += " (" + path + ")";
  return text;
}

}  // namespace

void NotePluginEngine(Engine& e) { CurrentEngine() = &e; }

// The slot is emptied before the throw: an error left in it would make later exports on this
// thread do nothing.
void RethrowPluginError(Engine& e) {
  std::exception_ptr& pending = PendingError();
  if (!pending) return;
  std::exception_ptr error = std::move(pending);
  pending = nullptr;
  std::rethrow_exception(error);
}

namespace plugin_detail {

// A library that faulted is skipped silently, so results the caller set beforehand stand: a
// timer's answer stays 0. Calls may nest, which is why the engine that was current is saved first.
void Guarded(Engine& e, const std::string& library, const char* entry, void (*fn)(void*), void* context) {
  if (PluginFaulted(e, library)) return;
  Engine* const outer = CurrentEngine();
  CurrentEngine() = &e;
  Call call{fn, context, false};
  const int sig = RunGuarded(CallCatching, &call);
  // Without an outer engine, e stays current instead of null, so exports called between guarded
  // calls still find it.
  CurrentEngine() = outer ? outer : &e;
  if (sig != 0 || call.threw) {
    // Both steps come before ScriptError, which does not return. The library is marked first so
    // that no later Finalize enters it, and a kept export error is dropped so that it does not
    // block the exports of other plug-ins.
    e.plugins.faulted.insert(library);
    PendingError() = nullptr;
    const std::string what = sig != 0 ? std::string("crashed with ") + FaultName(sig)
                                      : std::string("let an exception escape");
    ScriptError(e, kError,
                "The plug-in library " + Describe(e, library) + " " + what + " in its entry \"" + entry +
                    "\". The game cannot go on; the library is not called again.");
  }
  // Reached when the entry returned normally; an error that an export kept on the way is raised
  // here, outside the plug-in's frames.
  RethrowPluginError(e);
}

}  // namespace plugin_detail

bool PluginFaulted(const Engine& e, const std::string& library) {
  return e.plugins.faulted.count(library) != 0;
}

const TvlExports* PluginExports(Engine& e) {
  TvlExports& t = e.plugins.exports;
  // Filled once and then reused, so the address given to a library stays the same for the engine's
  // lifetime.
  if (t.size == 0) FillExportTable(&t);
  return &t;
}

// Copies the surface's description, not its pixels: drawing through the handle changes the surface
// directly. The callbacks and host in the slot are left as they were.
TvlDrawTarget* LendTarget(TvlDrawTarget& slot, Surface& s) {
  slot.width = s.width;
  slot.height = s.height;
  slot.stride = s.stride;
  slot.pixels = s.pixels.size() ? s.pixels.data() : nullptr;
  return &slot;
}

// ------------------------------------------------------------------ layers

namespace {

// Gives null when the library lacks the entry; callers test the pointer before each use.
template <class Fn>
Fn Entry(Engine& e, const std::string& library, const char* name) {
  return reinterpret_cast<Fn>(GetLibraryProc(e, library, name));
}

void InitializeLayer(Engine& e, int n) {
  LayerSlot& L = e.plugins.layers[static_cast<size_t>(n)];
  if (!L.bound || L.initialized) return;
  // Set before the call, so an Initialize that fails is not tried again. It is also set for a
  // layer without an Initialize, which therefore still gets its Finalize.
  L.initialized = true;
  if (!L.initialize) return;
  const std::string params = L.parameters;
  TvlLayerInitializeFn fn = L.initialize;
  CallPlugin(e, L.library, "Initialize", [&] { fn(params.c_str()); });
}

void InitializeLayers(Engine& e) {
  for (int n = 0; n < kLayerCount; ++n) InitializeLayer(e, n);
}

void DrawLayer(Engine& e, int layer, Surface& scene, const Rect& area) {
  if (layer < 0 || layer >= kLayerCount) return;
  LayerSlot& L = e.plugins.layers[static_cast<size_t>(layer)];
  if (!L.bound || !L.draw) return;
  // Hiding counts only while a transition runs; otherwise a hidden layer is drawn as usual.
  if (L.hidden && e.graphics.transition_running) return;
  if (area.w <= 0 || area.h <= 0 || !scene.Valid() || scene.bits != 24) return;
  TvlDrawTarget* target = LendTarget(e.plugins.scene, scene);
  // The area clipped to the surface, inclusive.
  const int l = std::max(area.x, 0), t = std::max(area.y, 0);
  // The right and bottom edges are inclusive: x = 600 with w = 100 on a 640 wide surface gives 600
  // to 639. An area wholly outside ends with l > r or t > b and is dropped.
  const int r = std::min(area.x + area.w, scene.width) - 1, b = std::min(area.y + area.h, scene.height) - 1;
  if (l > r || t > b) return;
  const TvlRect rect{l, t, r, b};
  TvlLayerDrawFn fn = L.draw;
  CallPlugin(e, L.library, "Draw", [&] { fn(target, &rect); });
}

bool TimeLayer(Engine& e, int layer, uint32_t now) {
  if (layer < 0 || layer >= kLayerCount) return false;
  PluginState& p = e.plugins;
  LayerSlot& L = p.layers[static_cast<size_t>(layer)];
  if (!L.bound || L.interval == 0 || !L.timer || p.in_timer || p.busy) return false;
  // More than the interval since the last call (unsigned clock arithmetic).
  if (!(now - L.last_call > static_cast<uint32_t>(L.interval))) return false;
  // Taken before the call, so the time the entry itself uses counts towards the next interval.
  // With an interval of 100 and a last call at 1000, 1100 is too early and 1101 fires. The
  // unsigned difference stays right when the clock wraps past its maximum.
  L.last_call = now;
  int32_t answer = 0;
  TvlLayerTimerFn fn = L.timer;
  const int32_t interval = L.interval;
  // A timer entry may pump events through the exports; this flag keeps that from starting another
  // layer's timer inside it. The guard object clears it even if the call throws.
  p.in_timer = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{p.in_timer};
  CallPlugin(e, L.library, "Timer", [&] { answer = fn(interval); });
  return answer != 0;
}

// False means that no layer took the message; the answer and the engine's return values are then
// untouched.
bool MessageLayer(Engine& e, int32_t layer, const std::string& message, int32_t* answer) {
  if (layer < 0 || layer >= kLayerCount) return false;
  LayerSlot& L = e.plugins.layers[static_cast<size_t>(layer)];
  if (!L.bound || !L.message) return false;
  // The reply buffer has a guard tail: a plug-in that writes past the end
  // it was told is reported, not trusted.
  constexpr size_t kGuard = 64;
  std::string reply(TVL_RETURN_STRING_MAX + kGuard, '\x5a');
  std::memset(reply.data(), 0, TVL_RETURN_STRING_MAX);
  // Points at the engine's own colour table, not at a copy.
  const int32_t* colours = e.text.window.color_table.data();
  TvlLayerMessageFn fn = L.message;
  int32_t result = 0;
  CallPlugin(e, L.library, "Message", [&] { result = fn(message.c_str(), colours, reply.data()); });
  if (std::any_of(reply.begin() + TVL_RETURN_STRING_MAX, reply.end(), [](char c) { return c != '\x5a'; }))
    ScriptError(e, kError,
                "The plug-in library " + Describe(e, L.library) + " wrote past the end of the " +
                    std::to_string(TVL_RETURN_STRING_MAX) + "-byte reply buffer of its entry \"Message\".");
  // Forces an end within the buffer, so the assignment below stops there even if the plug-in
  // filled it without a closing zero.
  reply[TVL_RETURN_STRING_MAX - 1] = '\0';
  e.ret.num = result;
  e.ret.str.assign(reply.c_str());
  *answer = result;
  return true;
}

}  // namespace

// The slot is indexed without a check, so the caller must have made sure that n is from 0 to 31,
// as setlayer does.
void BindLayer(Engine& e, int32_t n, int32_t interval, const std::string& library, const std::string& parameters) {
  LayerSlot& L = e.plugins.layers[static_cast<size_t>(n)];
  // The binding it replaces was initialised: it is finalised first, so that
  // every Initialize has its Finalize (a definereset binds the layers anew).
  if (L.bound && L.initialized && L.finalize && !PluginFaulted(e, L.library)) {
    TvlLayerFinalizeFn fn = L.finalize;
    // Cleared before the call, so that if Finalize raises an error, the shutdown does not finalise
    // the same binding again.
    L.initialized = false;
    CallPlugin(e, L.library, "Finalize", [&] { fn(); });
  }
  // Starts from an empty slot, so nothing of the old binding remains: the hidden flag, the last
  // timer call and the old entry pointers all go.
  L = LayerSlot();
  L.bound = true;
  L.interval = interval;
  L.library = library;
  L.parameters = parameters;
  L.initialize = Entry<TvlLayerInitializeFn>(e, library, "Initialize");
  L.finalize = Entry<TvlLayerFinalizeFn>(e, library, "Finalize");
  L.timer = Entry<TvlLayerTimerFn>(e, library, "Timer");
  L.draw = Entry<TvlLayerDrawFn>(e, library, "Draw");
  L.message = Entry<TvlLayerMessageFn>(e, library, "Message");
  // Bound once the game runs: nothing else would initialise it.
  if (e.walker.game_flag) InitializeLayer(e, n);
}

void FinalizeLayers(Engine& e) {
  PluginState& p = e.plugins;
  if (p.finalized) return;
  // Set before the loop, so a second call, even one made from within a Finalize, does nothing.
  p.finalized = true;
  for (LayerSlot& L : p.layers) {
    if (!L.bound || !L.initialized || !L.finalize || PluginFaulted(e, L.library)) continue;
    L.initialized = false;
    TvlLayerFinalizeFn fn = L.finalize;
    try {
      CallPlugin(e, L.library, "Finalize", [&] { fn(); });
    } catch (const ScriptErrorException& err) {
      // The engine is ending already: say it and finalise the others.
      std::fprintf(stderr, "%s\n", err.text.c_str());
    }
  }
}

void InitPluginSubsystem(Engine& e) {
  PluginExports(e);
  e.plugins.transformed_draw = [](Engine&, ImageRecord& img, Surface& dst, int32_t x, int32_t y, int32_t sx,
                                  int32_t sy, int32_t rot) { DrawImageTransformed(img, dst, x, y, sx, sy, rot, false); };
  NotePluginEngine(e);
  // Gives a newly loaded library the export table if it has a TvlnSetExports entry; one without it
  // is left alone. The hook holds a reference to the engine, so the engine must stay at its
  // address as long as the hook is installed.
  e.archive.libraries.on_load = [&e](void* handle, const std::string& name, const std::string& /*path*/) {
    auto fn = reinterpret_cast<TvlSetExportsFn>(LibraryCache::Symbol(handle, "TvlnSetExports"));
    if (!fn) return;
    const TvlExports* table = PluginExports(e);
    CallPlugin(e, name, "TvlnSetExports", [&] { fn(table); });
  };
  e.graphics.layer_draw = [](Engine& en, int layer, Surface& scene, const Rect& area) {
    DrawLayer(en, layer, scene, area);
  };
  e.graphics.layer_timer = [](Engine& en, int layer, uint32_t now) { return TimeLayer(en, layer, now); };
  e.text.layer_message = [](Engine& en, int32_t layer, const std::string& message, int32_t* answer) {
    return MessageLayer(en, layer, message, answer);
  };
  // Layers bound before the game starts are initialised by this step; those bound later are
  // initialised by BindLayer itself.
  e.game_steps.push_back([](Engine& en) { InitializeLayers(en); });
  // First of the shutdown: the layers may still use the engine.
  RegisterShutdownStep(e, kShutdownFinaliseLibraries, "finalise the layer plug-ins", [](Engine& en) { FinalizeLayers(en); });
}

}  // namespace tvl
