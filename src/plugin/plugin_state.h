// The plug-in drivers' record: the layer table, the export table handed to
// every library, the drawing handles lent to plug-ins, and the pictures
// AllocDIB handed out.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "plugin/torvellan_plugin.h"

namespace tvl {

struct Engine;
struct ImageRecord;
struct Surface;

constexpr int kLayerCount = 32;

struct LayerSlot {
  int32_t interval = 0;     // ms between timer calls; 0: no timer
  uint32_t last_call = 0;   // clock time of the last timer call
  bool hidden = false;      // not drawn while a transition composes
  bool bound = false;
  bool initialized = false;  // Initialize was called for this binding
  std::string library;
  std::string parameters;
  TvlLayerInitializeFn initialize = nullptr;
  TvlLayerFinalizeFn finalize = nullptr;
  TvlLayerTimerFn timer = nullptr;
  TvlLayerDrawFn draw = nullptr;
  TvlLayerMessageFn message = nullptr;
};

struct PluginState {
  std::array<LayerSlot, kLayerCount> layers;
  bool busy = false;       // a command plug-in runs (exec_dll)
  bool in_timer = false;   // a layer timer runs: no nested timer calls
  bool finalized = false;  // the layers were finalised (the engine ends)
  TvlExports exports{};
  // Drawing handles lent to plug-ins, refreshed whenever one is asked for.
  TvlDrawTarget window{}, dest{}, source{}, scene{};
  // Pixel blocks of AllocDIB pictures not yet released.
  std::set<void*> dibs;
  // Libraries that faulted: none of their entries is called again.
  std::set<std::string> faulted;
  // Scaled and rotated drawing of a picture onto a surface (the engine's
  // transformed-sprite renderer): centre x, y, scale x, y (percent),
  // rotation (degrees). Unset: DrawSP2 and DrawBG2 draw nothing.
  std::function<void(Engine&, ImageRecord&, Surface&, int32_t cx, int32_t cy, int32_t scale_x, int32_t scale_y,
                     int32_t rotation)>
      transformed_draw;

  PluginState() = default;
  ~PluginState();
  PluginState(const PluginState&) = delete;
  PluginState& operator=(const PluginState&) = delete;
};

}  // namespace tvl
